#include "lib/command_handler.h"

namespace horvant {

void install_command_handler(shell::Application& app) {
  (void)app;
  // SET_TRAY_STATE: app.bridge().add_command("set_tray_state", ...);
  // API KEY: app.bridge().add_command("get_api_key" / "set_api_key" / "delete_api_key", ...);
}

}  // namespace horvant
