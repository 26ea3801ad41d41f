#pragma once

#include <memory>
#include <string>

#include "shell/core/service.h"
#include "shell/services/http/http_client.h"
#include "shell/url/url_match.h"

namespace shell {

// The HTTP client service: operations http.* on the bridge. Bodies cross the
// bridge as base64, so any bytes survive.
class HttpService : public Service {
 public:
  // `cookie_jar` empty: $XDG_CACHE_HOME/<app id>/.cookies
  explicit HttpService(AllowList allow, std::string cookie_jar = {});
  ~HttpService() override;
  std::string_view name() const override { return "http"; }
  StartResult start(Application& app) override;
  void stop(Application& app) override;

  HttpClient* client() { return client_.get(); }

 private:
  AllowList allow_;
  std::string cookie_jar_;
  std::shared_ptr<HttpClient> client_;
};

}  // namespace shell
