/*
 * Registers the program's bridge commands; of these, it installs the API-key commands.
 */
#include "lib/command_handler.h"

#include "lib/api_key_commands.h"

namespace horvant {

void install_command_handler(shell::Application& app) {
  (void)app;
  // SET_TRAY_STATE: app.bridge().add_command("set_tray_state", ...);
  install_api_key_commands(app);
}

}  // namespace horvant
