#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/application.h"
#include "shell/core/service.h"

namespace shell {

// What building the application gave: the application, or an exit code (a
// service ended the start, e.g. a second instance), or an error.
struct BuildResult {
  std::unique_ptr<Application> app;
  std::optional<int> exit_code;
  std::string error;  // why the build failed, or why a service ended the start
};

// Collects services, state and handlers; build() makes the application and
// starts the services in the order they were registered.
class Builder {
 public:
  Builder& service(std::unique_ptr<Service> service);

  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    steps_.push_back([value](Application& app) { app.state().manage<T>(value); });
    return *this;
  }

  // Runs against the new application before the services start; the command
  // handler installs its commands on the bridge this way.
  Builder& install(std::function<void(Application&)> step);
  Builder& on_window_event(Application::WindowEventHandler handler);
  Builder& setup(Application::SetupHook hook);

  BuildResult build(AppConfig config, std::vector<std::string> args);

 private:
  std::vector<std::unique_ptr<Service>> services_;
  std::vector<std::function<void(Application&)>> steps_;
  Application::WindowEventHandler window_event_handler_;
  Application::SetupHook setup_hook_;
};

}  // namespace shell
