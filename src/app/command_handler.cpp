/*
 * Registers the program's own bridge commands: set_tray_state and the API key commands.
 */
#include "app/command_handler.h"

#include "app/api_key_commands.h"
#include "app/tray/set_tray_state.h"

namespace horvant {

void install_command_handler(shell::Application& app) {
  // The handler captures app by reference, so app must outlive the bridge.
  app.bridge().add_command("set_tray_state",
                           [&app](const shell::BridgeCall& call, shell::Responder respond) {
                             set_tray_state_command(app, call, respond);
                           });
  install_api_key_commands(app);
}

}  // namespace horvant
