#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/service.h"
#include "shell/url/url_match.h"

namespace shell {

// Opens URLs with the desktop's default handler of their scheme (GIO), never
// through a shell. Only URLs inside the allow list are opened. The programs it
// starts inherit the process's environment without the variables named in
// `not_inherited` (those the process set for itself only).
class OpenerService : public Service {
 public:
  explicit OpenerService(AllowList allow, std::vector<std::string> not_inherited = {})
      : allow_(std::move(allow)), not_inherited_(std::move(not_inherited)) {}
  std::string_view name() const override { return "opener"; }
  StartResult start(Application& app) override;

  bool allows(const std::string& url) const;
  // nullopt on success, else the error text; `done` runs on the main thread.
  void open(const std::string& url, std::function<void(std::optional<std::string>)> done) const;

 private:
  AllowList allow_;
  std::vector<std::string> not_inherited_;
};

}  // namespace shell
