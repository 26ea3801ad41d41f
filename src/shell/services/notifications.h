#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/core/service.h"

namespace shell {

// System notifications through org.freedesktop.Notifications on the session
// bus. Permission counts as granted while such a server is on the bus.
class NotificationService : public Service {
 public:
  explicit NotificationService(std::string app_name = "Horvant") : app_name_(std::move(app_name)) {}
  std::string_view name() const override { return "notifications"; }
  StartResult start(Application& app) override;

  // Whether a notification server is present (owned or activatable).
  static void server_present(std::function<void(bool)> done);
  // Shows one notification; nullopt on success, else the error text.
  void notify(const std::string& title, const std::string& body,
              std::function<void(std::optional<std::string>)> done) const;

 private:
  std::string app_name_;
  std::string desktop_entry_;
};

}  // namespace shell
