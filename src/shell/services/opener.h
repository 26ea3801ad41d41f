#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/service.h"
#include "shell/url_match.h"

namespace shell {

// Opens URLs with the desktop's default handler of their scheme (GIO), never
// through a shell. Only URLs inside the allow list are opened.
class OpenerService : public Service {
 public:
  explicit OpenerService(AllowList allow) : allow_(std::move(allow)) {}
  std::string_view name() const override { return "opener"; }
  StartResult start(Application& app) override;

  bool allows(const std::string& url) const;
  // nullopt on success, else the error text; `done` runs on the main thread.
  void open(const std::string& url, std::function<void(std::optional<std::string>)> done) const;

 private:
  AllowList allow_;
};

}  // namespace shell
