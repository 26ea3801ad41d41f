#pragma once

#include <optional>
#include <string>

#include "shell/core/application.h"
#include "shell/core/status_icon.h"

namespace horvant {

// Builds the status menu, places TrayMenu in the state map and builds the
// status icon "main" with its handlers, through the desktop's status-icon
// service. The first failure is the result; nothing is built a second time.
std::optional<std::string> build_status_icon(shell::Application& app);

// The same through the given service.
std::optional<std::string> build_status_icon(shell::Application& app,
                                             shell::StatusIconService& service);

}  // namespace horvant
