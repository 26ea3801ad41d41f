/*
 * Holds the running application's state and listeners. emit delivers only while a page is present;
 * page_gone clears that flag and notifies its listeners. An exit request notifies the exit
 * listeners before the exit handler. Destruction stops the services, running the exit listeners
 * first and then each service in reverse start order.
 */
#include "shell/core/application.h"

#include "shell/core/service.h"

namespace shell {

Application::Application(AppConfig config, std::vector<std::string> args)
    : config_(std::move(config)), args_(std::move(args)) {}

Application::~Application() { stop_services(); }

std::shared_ptr<Window> Application::window(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

void Application::add_window(std::shared_ptr<Window> window) {
  windows_.push_back(std::move(window));
}

bool Application::emit(std::string_view event, const nlohmann::json& payload) {
  // page_present_ starts true and only page_started() sets it again, so events sent after
  // page_gone are reported as undelivered.
  return page_present_ && emitter_ && emitter_->emit(event, payload);
}

void Application::add_page_gone_listener(std::function<void()> listener) {
  page_gone_listeners_.push_back(std::move(listener));
}

void Application::page_gone() {
  // The flag drops before the listeners run, so an emit from inside a listener already returns
  // false.
  page_present_ = false;
  for (const auto& listener : page_gone_listeners_) listener();
}

void Application::request_exit(int code) {
  // Keeps the first code, but every request still notifies the listeners and the handler.
  if (!exit_code_) exit_code_ = code;
  notify_exit_listeners();
  if (exit_handler_) exit_handler_(code);
}

std::uint64_t Application::add_exit_listener(std::function<void()> listener) {
  // Ids start at 1 and only increase, so a removed id is never handed out again.
  const auto id = next_exit_listener_++;
  exit_listeners_.emplace(id, std::move(listener));
  return id;
}

void Application::remove_exit_listener(std::uint64_t id) { exit_listeners_.erase(id); }

void Application::notify_exit_listeners() {
  // A copy: a listener may remove itself or others.
  auto listeners = exit_listeners_;
  // Listeners run in id order, which is the order they were added. One removed during this pass
  // still runs, because the copy holds it.
  for (auto& [id, listener] : listeners) listener();
}

void Application::add_launch_listener(LaunchListener listener) {
  launch_listeners_.push_back(std::move(listener));
}

void Application::notify_second_launch(const std::vector<std::string>& args,
                                       const std::string& cwd) {
  for (const auto& listener : launch_listeners_) listener(args, cwd);
}

void Application::dispatch_window_event(Window& window, WindowEvent& event) {
  if (window_event_handler_) window_event_handler_(*this, window, event);
}

void Application::adopt_service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
}

void Application::stop_services() {
  // Exit listeners run here too, so they run even without an exit request, and before any
  // service's stop, which may never return.
  notify_exit_listeners();
  while (!services_.empty()) {
    services_.back()->stop(*this);
    services_.pop_back();
  }
}

}  // namespace shell
