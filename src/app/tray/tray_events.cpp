/*
 * Routes status-icon clicks and status-menu choices. Clicks toggle window "main". Menu choices
 * reach the document as "tray:action" string events; pause reads TrayState to choose the break
 * word, and quit also ends the process.
 */
#include "app/tray/tray_events.h"

#include <mutex>
#include <string>

#include "app/main_window.h"

namespace horvant {

void on_tray_icon_event(shell::Application& app, const shell::StatusIconEvent& event) {
  using E = shell::StatusIconEvent;
  if (event.kind != E::Kind::click || event.button != E::Button::left ||
      event.state != E::State::released) {
    return;
  }
  auto window = app.main_window();
  if (!window) return;
  // The window is hidden only when it is both visible and focused; a visible but unfocused window
  // is brought forward instead.
  if (window->is_visible() && window->is_focused()) {
    (void)window->hide();
    return;
  }
  show_main_window(app);
}

void on_tray_menu_event(shell::Application& app, std::string_view id) {
  if (id == "clock_in" || id == "clock_out") {
    (void)emit_tray_action(app, id);
  } else if (id == "pause") {
    bool paused = false;
    if (auto state = tray_state(app)) {
      std::lock_guard lock(state->mutex);
      paused = state->paused;
    }
    (void)emit_tray_action(app, paused ? "break_end" : "break_start");
  } else if (id == "open") {
    show_main_window(app);
    (void)emit_tray_action(app, "open");
  } else if (id == "quit") {
    (void)emit_tray_action(app, "quit");
    // The quit word is emitted first, so the document receives it before the exit is requested.
    app.request_exit(0);
  }
}

bool emit_tray_action(shell::Application& app, std::string_view word) {
  return app.emit("tray:action", nlohmann::json(std::string(word)));
}

std::shared_ptr<TrayState> tray_state(shell::Application& app) {
  return app.state().get<TrayState>();
}

}  // namespace horvant
