#include "app/permissions.h"

namespace horvant {
namespace {

// Each array holds one group's operation names. DocumentPermissions only views an array through a
// span, so these arrays have static storage and outlive that table.
constexpr std::string_view kApp[] = {
    "app.name",
    "app.version",
    "app.identifier",
    "app.shell_version",
    "app.bundle_type",
    "app.supports_multiple_windows",
    "app.register_listener",
    "app.remove_listener",
};

constexpr std::string_view kEvent[] = {
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
};

// The query names only read window state. The actions are limited to five calls: show, hide,
// focus, unminimise and always-on-top.
constexpr std::string_view kWindow[] = {
    // queries
    "window.title",
    "window.theme",
    "window.inner_position",
    "window.outer_position",
    "window.inner_size",
    "window.outer_size",
    "window.scale_factor",
    "window.current_monitor",
    "window.primary_monitor",
    "window.available_monitors",
    "window.monitor_from_point",
    "window.cursor_position",
    "window.get_all_windows",
    "window.is_always_on_top",
    "window.is_closable",
    "window.is_decorated",
    "window.is_enabled",
    "window.is_focused",
    "window.is_fullscreen",
    "window.is_maximizable",
    "window.is_maximized",
    "window.is_minimizable",
    "window.is_minimized",
    "window.is_resizable",
    "window.is_visible",
    "window.activity_name",
    "window.scene_identifier",
    "window.internal_toggle_maximize",
    // actions
    "window.show",
    "window.hide",
    "window.set_focus",
    "window.unminimize",
    "window.set_always_on_top",
};

constexpr std::string_view kWebview[] = {
    "webview.get_all_webviews",
    "webview.position",
    "webview.size",
    "webview.internal_toggle_devtools",
};

constexpr std::string_view kImage[] = {
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
};

constexpr std::string_view kMenu[] = {
    "menu.new",
    "menu.append",
    "menu.prepend",
    "menu.insert",
    "menu.remove",
    "menu.remove_at",
    "menu.items",
    "menu.get",
    "menu.popup",
    "menu.create_default",
    "menu.set_as_app_menu",
    "menu.set_as_window_menu",
    "menu.set_as_help_menu_for_nsapp",
    "menu.set_as_windows_menu_for_nsapp",
    "menu.text",
    "menu.set_text",
    "menu.is_enabled",
    "menu.set_enabled",
    "menu.is_checked",
    "menu.set_checked",
    "menu.set_accelerator",
    "menu.set_icon",
};

constexpr std::string_view kStatusIcon[] = {
    "status_icon.new",
    "status_icon.get_by_id",
    "status_icon.remove_by_id",
    "status_icon.set_icon",
    "status_icon.set_icon_as_template",
    "status_icon.set_icon_with_as_template",
    "status_icon.set_menu",
    "status_icon.set_show_menu_on_left_click",
    "status_icon.set_temp_dir_path",
    "status_icon.set_title",
    "status_icon.set_tooltip",
    "status_icon.set_visible",
};

constexpr std::string_view kPath[] = {
    "path.resolve_directory", "path.resolve", "path.normalize", "path.join",
    "path.dirname",           "path.extname", "path.basename",  "path.is_absolute",
};

constexpr std::string_view kResources[] = {"resources.close"};

constexpr std::string_view kStore[] = {
    "store.load",    "store.get_store", "store.get",    "store.set",  "store.has",
    "store.delete",  "store.clear",     "store.reset",  "store.keys", "store.values",
    "store.entries", "store.length",    "store.reload", "store.save",
};

constexpr std::string_view kHttp[] = {
    "http.fetch",        "http.fetch_send",        "http.fetch_read_body",
    "http.fetch_cancel", "http.fetch_cancel_body",
};

constexpr std::string_view kNotification[] = {
    "notification.permission_state",
    "notification.check_permissions",
    "notification.request_permission",
    "notification.is_permission_granted",
    "notification.notify",
    "notification.show",
    "notification.batch",
    "notification.cancel",
    "notification.get_pending",
    "notification.get_active",
    "notification.remove_active",
    "notification.register_action_types",
    "notification.register_listener",
    "notification.create_channel",
    "notification.delete_channel",
    "notification.list_channels",
};

constexpr std::string_view kAutostart[] = {
    "autostart.enable",
    "autostart.disable",
    "autostart.is_enabled",
};

constexpr std::string_view kLinks[] = {"links.get_current"};

constexpr std::string_view kOpener[] = {
    "opener.open_url",
    "opener.reveal_item_in_dir",
};

}  // namespace

// The order of these groups is the order document_bridge_permissions walks them. The size 15 must
// equal the number of initialisers, or the extra entries get an empty name and an empty span.
const std::array<PermissionGroup, 15> DocumentPermissions{{
    {"application information", kApp},
    {"events", kEvent},
    {"windows", kWindow},
    {"web views", kWebview},
    {"images", kImage},
    {"menus", kMenu},
    {"status icons", kStatusIcon},
    {"paths", kPath},
    {"resource handles", kResources},
    {"key-value store", kStore},
    {"HTTP client", kHttp},
    {"notifications", kNotification},
    {"start at login", kAutostart},
    {"connection links", kLinks},
    {"URL opener", kOpener},
}};

shell::BridgePermissions document_bridge_permissions() {
  shell::BridgePermissions permissions;
  // The origin and the window name the one document these permissions are built for.
  permissions.origin = "app://localhost";
  permissions.window = "main";
  for (const auto& group : DocumentPermissions) {
    for (auto operation : group.operations) {
      // Every listed operation starts with UrlScope::none; the two assignments after the loop
      // overwrite the scope of the only operations that take a URL.
      permissions.operations.emplace(std::string(operation), shell::UrlScope::none);
    }
  }
  // These run after the loop, so the two keys already exist as UrlScope::none and their scope is
  // replaced, matching the allow lists set just below.
  permissions.operations["http.fetch"] = shell::UrlScope::http;
  permissions.operations["opener.open_url"] = shell::UrlScope::opener;
  // The same header lists also build the HTTP and opener services' own AllowList in make_builder,
  // so the bridge and the services use one set of patterns.
  permissions.http = shell::AllowList({HttpAllowList.begin(), HttpAllowList.end()});
  permissions.opener = shell::AllowList({OpenerAllowList.begin(), OpenerAllowList.end()});
  return permissions;
}

}  // namespace horvant
