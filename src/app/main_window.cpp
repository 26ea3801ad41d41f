#include "app/main_window.h"

namespace horvant {

void show_main_window(shell::Application& app) {
  auto window = app.main_window();
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

void on_window_event(shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::close_requested) return;
  event.prevent_close();
  (void)window.hide();
}

void on_second_instance(shell::Application& app, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {
  show_main_window(app);
}

}  // namespace horvant
