#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/bridge.h"
#include "shell/core/app_config.h"
#include "shell/core/event_emitter.h"
#include "shell/core/state_map.h"
#include "shell/core/window.h"
#include "shell/core/window_event.h"

namespace shell {

class Service;

// The running application as handlers see it: configuration, state map,
// bridge, windows, events to the document and the way out. Lives for the
// whole process. Everything but state() is meant for the main thread.
class Application {
 public:
  using SetupHook = std::function<std::optional<std::string>(Application&)>;  // error text or none
  using WindowEventHandler = std::function<void(Application&, Window&, WindowEvent&)>;
  using LaunchListener =
      std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
  using ExternalLinkHandler = std::function<void(const std::string& url)>;

  Application(AppConfig config, std::vector<std::string> args);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const AppConfig& config() const { return config_; }
  // The process arguments, the executable's path first.
  const std::vector<std::string>& args() const { return args_; }

  StateMap& state() { return state_; }
  Bridge& bridge() { return bridge_; }
  const Bridge& bridge() const { return bridge_; }

  // Windows by label; nullptr when there is none.
  std::shared_ptr<Window> window(std::string_view label) const;
  std::shared_ptr<Window> main_window() const { return window("main"); }
  void add_window(std::shared_ptr<Window> window);

  // Sends an event to the document; false when it cannot be delivered (also while no
  // page is there to take it).
  bool emit(std::string_view event, const nlohmann::json& payload);
  void set_emitter(std::shared_ptr<EventEmitter> emitter) { emitter_ = std::move(emitter); }

  // The document's page ended (its web process ended, or a new load replaces it): no
  // listener hears anything until page_started(). Listeners run on the main thread.
  void add_page_gone_listener(std::function<void()> listener);
  void page_gone();
  void page_started() { page_present_ = true; }
  bool page_present() const { return page_present_; }

  // Asks the event loop to end; the process then ends with `code`.
  void request_exit(int code);
  // Runs `listener` at every exit request and once more right before the
  // services stop: work that must not wait for its own service's turn to stop
  // (another service's stop may never return). The id removes it again.
  std::uint64_t add_exit_listener(std::function<void()> listener);
  void remove_exit_listener(std::uint64_t id);
  std::optional<int> exit_requested() const { return exit_code_; }
  void set_exit_handler(std::function<void(int)> handler) { exit_handler_ = std::move(handler); }

  // A later launch of the program handed over its arguments and working
  // directory. Listeners run on the main thread, in the order added.
  void add_launch_listener(LaunchListener listener);
  void notify_second_launch(const std::vector<std::string>& args, const std::string& cwd);

  // Links that the document opens in a new window (target "_blank", or a
  // modifier click) go here instead of into the window.
  void set_external_link_handler(ExternalLinkHandler handler) {
    external_link_handler_ = std::move(handler);
  }
  const ExternalLinkHandler& external_link_handler() const { return external_link_handler_; }

  // Keeps the application out of task bars and pagers (an accessory of the
  // desktop, reached through its status icon). False when that failed.
  bool make_accessory() { return accessory_handler_ && accessory_handler_(); }
  void set_accessory_handler(std::function<bool()> handler) {
    accessory_handler_ = std::move(handler);
  }

  void set_setup_hook(SetupHook hook) { setup_hook_ = std::move(hook); }
  const SetupHook& setup_hook() const { return setup_hook_; }
  void set_window_event_handler(WindowEventHandler handler) {
    window_event_handler_ = std::move(handler);
  }
  // Hands a window event to the program's handler.
  void dispatch_window_event(Window& window, WindowEvent& event);

  // Services, in the order they started; stopped in reverse order.
  void adopt_service(std::unique_ptr<Service> service);
  void stop_services();

 private:
  void notify_exit_listeners();

  AppConfig config_;
  std::vector<std::string> args_;
  StateMap state_;
  Bridge bridge_;
  std::vector<std::shared_ptr<Window>> windows_;
  std::shared_ptr<EventEmitter> emitter_;
  bool page_present_ = true;
  std::vector<std::function<void()>> page_gone_listeners_;
  std::optional<int> exit_code_;
  std::function<void(int)> exit_handler_;
  std::map<std::uint64_t, std::function<void()>> exit_listeners_;
  std::uint64_t next_exit_listener_ = 1;
  std::vector<LaunchListener> launch_listeners_;
  ExternalLinkHandler external_link_handler_;
  std::function<bool()> accessory_handler_;
  SetupHook setup_hook_;
  WindowEventHandler window_event_handler_;
  std::vector<std::unique_ptr<Service>> services_;
};

}  // namespace shell
