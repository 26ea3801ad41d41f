#include "app/setup.h"

#include <algorithm>

#include "app/link_intake.h"
#include "app/main_window.h"
#include "app/tray/tray_setup.h"
#include "shell/services/links.h"

namespace horvant {

bool started_minimized(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == kMinimizedArgument; });
}

std::optional<std::string> setup_shell(shell::Application& app) {
  // 1. No task-bar or pager entry; the status icon is the way in.
  (void)app.make_accessory();

  // 2. Status menu and icon. A failure ends the set-up with it.
  if (auto error = build_status_icon(app)) return error;

  // 3. The window, unless started for the background.
  if (!started_minimized(app.args())) show_main_window(app);

  // 4. Links present at start go to the link handler; a failure of the links
  //    service ends the set-up.
  auto links = app.state().get<shell::Links>();
  if (!links) return std::string("the connection-link service is not running");
  if (const auto& present = links->current()) handle_connect_links(app, *present);

  // 5. Links that arrive later.
  links->on_new_url([&app](const std::vector<shell::ParsedUrl>& later) { on_new_url(app, later); });

  return std::nullopt;
}

}  // namespace horvant
