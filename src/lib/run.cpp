#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_config.h"
#include "lib/command_handler.h"
#include "lib/main_window.h"
#include "lib/setup.h"
#include "lib/tray_state.h"
#include "shell/builder.h"
#include "shell/gtk/event_loop.h"
#include "shell/single_instance.h"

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

void run(int argc, char** argv) {
  shell::Builder builder;

  // Services, started in this order when the application is built.
  // 1. single instance
  builder.service(std::make_unique<shell::SingleInstance>(second_instance));
  // 2. start at login: per-user entry, launch argument "--minimized"
  // AUTOSTART SERVICE HERE
  // 3. connection links
  // LINKS SERVICE HERE
  // 4. key-value store
  // STORE SERVICE HERE
  // 5. notifications
  // NOTIFICATIONS SERVICE HERE
  // 6. HTTP client
  // HTTP SERVICE HERE
  // 7. URL opener
  // OPENER SERVICE HERE

  builder.manage(std::make_shared<TrayState>());
  builder.install(install_command_handler);
  builder.on_window_event(on_window_event);
  builder.setup(setup_shell);

  AppConfig config = build_context_on_worker();

  shell::BuildResult built =
      builder.build(std::move(config), std::vector<std::string>(argv, argv + argc));
  if (built.exit_code) std::exit(*built.exit_code);
  if (!built.app) fatal("error while building the application: " + built.error);

  const int code = shell::gtk::run_event_loop(*built.app);
  built.app.reset();
  std::exit(code);
}

}  // namespace horvant
