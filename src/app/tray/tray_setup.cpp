/*
 * Builds the status menu and icon during set-up through a StatusIconService. Five items and two
 * separators are made in menu order, and the three clock items are stored as TrayMenu for
 * set_tray_state. An icon description with the idle picture, the disconnected tooltip and the
 * event handlers is then built and registered under its id. The first failing step returns its
 * error text and nothing after it runs. Last, a page-gone listener makes the tray unavailable.
 */
#include "app/tray/tray_setup.h"

#include <memory>
#include <vector>

#include "app/tray/set_tray_state.h"
#include "app/tray/tray_events.h"
#include "app/tray/tray_menu.h"
#include "app/tray/tray_pictures.h"
#include "app/tray/tray_texts.h"
#include "shell/gtk/status_notifier_item.h"

namespace horvant {

namespace {

using shell::Made;
using shell::MenuEntry;
using shell::MenuItem;

// Registers the icon with the shell under its id.
void register_icon(shell::Application& app, std::shared_ptr<shell::StatusIcon> icon) {
  // The registry is made on first use; set_tray_state and set_tray_unavailable look the icon up
  // there by kIconId.
  auto registry = app.state().get<shell::StatusIconRegistry>();
  if (!registry) {
    registry = std::make_shared<shell::StatusIconRegistry>();
    app.state().manage(registry);
  }
  registry->add(std::move(icon));
}

}  // namespace

std::optional<std::string> build_status_icon(shell::Application& app) {
  // Uses the app's identifier and product name; the overload below does the work with any
  // StatusIconService.
  shell::gtk::StatusNotifierService service(app.config().identifier, app.config().product_name);
  return build_status_icon(app, service);
}

std::optional<std::string> build_status_icon(shell::Application& app,
                                             shell::StatusIconService& service) {
  namespace t = tray_text;

  // The items, then the separators, in the menu's order.
  std::shared_ptr<MenuItem> items[5];
  // The clock items start disabled, and set_tray_state enables them from the document's state.
  // quit is the only item with an accelerator.
  const struct {
    const char* id;
    const char* text;
    bool enabled;
    const char* accelerator;
  } specs[] = {
      {"clock_in", t::kClockIn, false, nullptr},     {"clock_out", t::kClockOut, false, nullptr},
      {"pause", t::kPauseStart, false, nullptr},     {"open", t::kOpen, true, nullptr},
      {"quit", t::kQuit, true, t::kQuitAccelerator},
  };
  for (std::size_t i = 0; i < std::size(specs); ++i) {
    const auto& s = specs[i];
    auto made = service.new_menu_item(
        s.id, s.text, s.enabled,
        s.accelerator ? std::optional<std::string>(s.accelerator) : std::nullopt);
    // An item that fails ends the build; the items already made are dropped with the local array.
    if (!made) return made.error;
    items[i] = made.value;
  }
  std::shared_ptr<MenuEntry> separators[2];
  for (auto& separator : separators) {
    auto made = service.new_separator();
    if (!made) return made.error;
    separator = made.value;
  }

  // The menu order is clock_in, clock_out, pause, separator, open, separator, quit.
  auto menu = service.new_menu(
      {items[0], items[1], items[2], separators[0], items[3], separators[1], items[4]});
  if (!menu) return menu.error;

  // TrayMenu is stored before the icon is built, so a later failure still leaves it in the state
  // map.
  app.state().manage(std::make_shared<TrayMenu>(TrayMenu{items[0], items[1], items[2]}));

  shell::StatusIconDescription description;
  description.id = t::kIconId;
  const auto& idle = embedded_tray_pictures().idle;
  auto decoded = shell::decode_png(idle.data(), idle.size());
  if (!decoded.picture) return decoded.error;
  description.picture = std::move(decoded.picture);
  description.picture->theme_name = kTrayIdleIcon;
  description.picture_is_template = true;
  // An empty result from tray_icon_folder leaves icon_theme_path unset.
  if (auto folder = tray_icon_folder(); !folder.empty()) description.icon_theme_path = folder;
  description.tooltip = t::kTooltipDisconnected;
  description.menu = menu.value;
  description.menu_on_left_click = false;
  // Both handlers capture app by reference, so the application must outlive the icon.
  description.on_menu_event = [&app](std::string_view id) { on_tray_menu_event(app, id); };
  description.on_icon_event = [&app](const shell::StatusIconEvent& event) {
    on_tray_icon_event(app, event);
  };

  auto icon = service.build(std::move(description));
  if (!icon) return icon.error;
  register_icon(app, icon.value);
  // When the page goes away, the clock items are disabled until the next set_tray_state.
  app.add_page_gone_listener([&app] { set_tray_unavailable(app); });
  return std::nullopt;
}

}  // namespace horvant
