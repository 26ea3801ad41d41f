#pragma once

#include "shell/core/application.h"

namespace horvant {

// The program's own bridge commands: set_tray_state, get_api_key,
// set_api_key and delete_api_key.
void install_command_handler(shell::Application& app);

}  // namespace horvant
