/*
 * Holds the application's configuration, arguments, windows, event emitter, exit state, launch
 * listeners and services, and handlers reach these through its methods. An exit request keeps only
 * its first code, and services stop in reverse order when the object is destroyed.
 */
#include "shell/application.h"

#include "shell/service.h"

namespace shell {

Application::Application(AppConfig config, std::vector<std::string> args)
    : config_(std::move(config)), args_(std::move(args)) {}

Application::~Application() { stop_services(); }

std::shared_ptr<Window> Application::window(std::string_view label) const {
  for (const auto& w : windows_) {
    // Linear search: the first window with the label wins, so a later window with a duplicate
    // label is never found.
    if (w->label() == label) return w;
  }
  return nullptr;
}

void Application::add_window(std::shared_ptr<Window> window) {
  windows_.push_back(std::move(window));
}

bool Application::emit(std::string_view event, const nlohmann::json& payload) {
  return emitter_ && emitter_->emit(event, payload);
}

void Application::request_exit(int code) {
  // Only the first requested code is kept; every call still reaches the exit handler.
  if (!exit_code_) exit_code_ = code;
  if (exit_handler_) exit_handler_(code);
}

void Application::add_launch_listener(LaunchListener listener) {
  launch_listeners_.push_back(std::move(listener));
}

void Application::notify_second_launch(const std::vector<std::string>& args,
                                       const std::string& cwd) {
  for (const auto& listener : launch_listeners_) listener(args, cwd);
}

void Application::dispatch_window_event(Window& window, WindowEvent& event) {
  if (window_event_handler_) window_event_handler_(window, event);
}

void Application::adopt_service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
}

void Application::stop_services() {
  // Goes back to front, so each service stops before the ones started earlier; popping after
  // stop() keeps the service alive during its own stop.
  while (!services_.empty()) {
    services_.back()->stop(*this);
    services_.pop_back();
  }
}

}  // namespace shell
