#pragma once

#include <memory>
#include <string_view>

#include "app/tray/tray_state.h"
#include "shell/core/application.h"
#include "shell/core/status_icon.h"

namespace horvant {

// A left click (released) hides the window the user is looking at and
// brings it forward otherwise; every other event is ignored.
void on_tray_icon_event(shell::Application& app, const shell::StatusIconEvent& event);

// A menu choice, by the item's id: clock words go to the document, "open"
// shows the window first, "quit" ends the process with code 0.
void on_tray_menu_event(shell::Application& app, std::string_view id);

// Sends "tray:action" with `word` as a JSON string; false when it could not.
bool emit_tray_action(shell::Application& app, std::string_view word);

// The shell's TrayState (null only when it was never placed).
std::shared_ptr<TrayState> tray_state(shell::Application& app);

}  // namespace horvant
