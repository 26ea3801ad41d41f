#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/core/application.h"

namespace horvant {

inline constexpr const char* kMinimizedArgument = "--minimized";

// True when one of the process arguments is exactly "--minimized".
bool started_minimized(const std::vector<std::string>& args);

// Runs once when the event loop is ready; an error text ends the process.
std::optional<std::string> setup_shell(shell::Application& app);

}  // namespace horvant
