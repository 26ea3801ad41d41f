/*
 * Window-side entry points: bringing window "main" forward, turning a close request into hiding,
 * sending a quit request through the status menu's quit path, and raising the window on a later
 * launch.
 */
#include "app/main_window.h"

#include "app/tray/tray_events.h"

namespace horvant {

void show_main_window(shell::Application& app) {
  auto window = app.main_window();
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

void on_window_event(shell::Application& app, shell::Window& window, shell::WindowEvent& event) {
  switch (event.kind) {
    case shell::WindowEvent::Kind::close_requested:
      // The close is cancelled so the process keeps running behind the status icon.
      event.prevent_close();
      (void)window.hide();
      return;
    case shell::WindowEvent::Kind::quit_requested:
      on_tray_menu_event(app, "quit");
      return;
    default:
      return;
  }
}

void on_second_instance(shell::Application& app, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {
  show_main_window(app);
}

}  // namespace horvant
