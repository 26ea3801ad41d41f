/*
 * Turns the registered steps, handlers and services into a running Application. build() runs the
 * install and manage steps against the new application, then hands it the window-event handler and
 * setup hook. It then starts each service in registration order, and the application takes
 * ownership of every service that starts. A service answering exit or failed ends the build at
 * once with a result that holds no application.
 */
#include "shell/core/builder.h"

namespace shell {

Builder& Builder::service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::install(std::function<void(Application&)> step) {
  steps_.push_back(std::move(step));
  return *this;
}

Builder& Builder::on_window_event(Application::WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(Application::SetupHook hook) {
  setup_hook_ = std::move(hook);
  return *this;
}

BuildResult Builder::build(AppConfig config, std::vector<std::string> args) {
  BuildResult result;
  auto app = std::make_unique<Application>(std::move(config), std::move(args));
  for (auto& step : steps_) step(*app);
  app->set_window_event_handler(std::move(window_event_handler_));
  app->set_setup_hook(std::move(setup_hook_));
  for (auto& service : services_) {
    StartResult started = service->start(*app);
    switch (started.kind) {
      case StartResult::Kind::ok:
        app->adopt_service(std::move(service));
        break;
      case StartResult::Kind::exit:
        result.exit_code = started.exit_code;
        if (!started.error.empty())
          result.error = std::string(service->name()) + ": " + started.error;
        return result;  // later services never start; earlier ones stop with app
      case StartResult::Kind::failed:
        result.error = std::string(service->name()) + ": " + started.error;
        return result;
    }
  }
  // Once every service was adopted, only moved-from null pointers remain here.
  services_.clear();
  result.app = std::move(app);
  return result;
}

}  // namespace shell
