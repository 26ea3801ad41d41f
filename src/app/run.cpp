#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/build_context.h"
#include "app/command_handler.h"
#include "app/main_window.h"
#include "app/permissions.h"
#include "app/setup.h"
#include "app/tray/tray_state.h"
#include "shell/core/builder.h"
#include "shell/gtk/event_loop.h"
#include "shell/gtk/web_process_environment.h"
#include "shell/hand_over/single_instance.h"
#include "shell/services/autostart.h"
#include "shell/services/http/http_service.h"
#include "shell/services/links.h"
#include "shell/services/notifications.h"
#include "shell/services/opener.h"
#include "shell/services/store/store_service.h"
#include "shell/services/window_operations.h"

namespace horvant {

namespace {

constexpr size_t kConfigStackSize = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// build_context on a one-shot thread with an 8 MiB stack, joined at once.
AppConfig build_context_on_worker() {
  std::optional<AppConfig> result;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kConfigStackSize) != 0 ||
      pthread_create(
          &thread, &attr,
          [](void* out) -> void* {
            *static_cast<std::optional<AppConfig>*>(out) = build_context();
            return nullptr;
          },
          &result) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  if (pthread_join(thread, nullptr) != 0 || !result) fatal("building the configuration failed");
  return std::move(*result);
}

void second_instance(shell::Application& app, const std::vector<std::string>& args,
                     const std::string& cwd) {
  on_second_instance(app, args, cwd);
  // The arguments may carry links for the links service.
  app.notify_second_launch(args, cwd);
}

}  // namespace

shell::Builder make_builder(std::vector<std::string> own_environment) {
  shell::Builder builder;

  // Services, started in this order when the application is built.
  // 1. single instance
  builder.service(std::make_unique<shell::SingleInstance>(second_instance));
  // 2. start at login: per-user entry named after the product, launch argument "--minimized"
  builder.service(std::make_unique<shell::AutostartService>(
      std::string(), std::vector<std::string>{kMinimizedArgument}));
  // 3. connection links
  builder.service(std::make_unique<shell::LinksService>());
  // 4. key-value store
  builder.service(std::make_unique<shell::StoreService>());
  // 5. notifications
  builder.service(std::make_unique<shell::NotificationService>());
  // 6. HTTP client
  builder.service(std::make_unique<shell::HttpService>(
      shell::AllowList({HttpAllowList.begin(), HttpAllowList.end()})));
  // 7. URL opener
  builder.service(std::make_unique<shell::OpenerService>(
      shell::AllowList({OpenerAllowList.begin(), OpenerAllowList.end()}),
      std::move(own_environment)));

  builder.manage(std::make_shared<TrayState>());
  builder.install([](shell::Application& app) {
    app.bridge().set_permissions(document_bridge_permissions());
    shell::install_window_operations(app);
  });
  builder.install(install_command_handler);
  builder.on_window_event(on_window_event);
  builder.setup(setup_shell);
  return builder;
}

void run(int argc, char** argv) {
  // First, while the process has one thread: the environment of our web process.
  shell::Builder builder = make_builder(shell::gtk::prepare_web_process_environment());

  AppConfig config = build_context_on_worker();

  shell::BuildResult built =
      builder.build(std::move(config), std::vector<std::string>(argv, argv + argc));
  if (built.exit_code) {
    // A second launch ends here: handed over, or refused with its reason.
    if (!built.error.empty()) std::fprintf(stderr, "%s\n", built.error.c_str());
    std::exit(*built.exit_code);
  }
  if (!built.app) fatal("error while building the application: " + built.error);

  const int code = shell::gtk::run_event_loop(*built.app);
  built.app.reset();
  std::exit(code);
}

}  // namespace horvant
