#include "lib/setup.h"

#include <algorithm>

#include "lib/main_window.h"

namespace horvant {

bool started_minimized(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == kMinimizedArgument; });
}

std::optional<std::string> setup_shell(shell::Application& app) {
  // 1. No task-bar or pager entry; the status icon is the way in.
  (void)app.make_accessory();

  // 2. Status menu and icon. A failure ends the set-up with it.
  // STATUS ICON: call the tray's builder here, e.g.
  //   if (auto error = build_status_icon(app)) return error;

  // 3. The window, unless started for the background.
  if (!started_minimized(app.args())) show_main_window(app);

  // 4. Links present at start go to the link handler; a failure of the links
  //    service ends the set-up.
  // LINKS AT START: ask the links service here and pass a non-empty list to
  //   handle_connect_links(app, links).

  // 5. Links that arrive later.
  // LATER LINKS: register on_new_url with the links service here.

  return std::nullopt;
}

}  // namespace horvant
