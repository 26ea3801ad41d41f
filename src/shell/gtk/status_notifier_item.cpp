/*
 * Publishes a tray icon over D-Bus as an org.kde.StatusNotifierItem object and registers it with
 * the status notifier watcher; the service builds these items and their dbus menus. start()
 * registers the object, then owns an item bus name and watches for the watcher. Registration with
 * the watcher waits until both the name and the watcher are known and, when there is a menu, until
 * the menu object answers or the probing gives up. The picture and tooltip are stored in the item
 * and served by the property getter, with a change signal after each update. A template picture is
 * repainted in DesktopAppearance's colour when the desktop turns light or dark.
 */
#include "shell/gtk/status_notifier_item.h"

#include <unistd.h>

#include "shell/gtk/dbus_menu.h"
#include "shell/gtk/dbus_menu_shortcut.h"

namespace shell::gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// The pause after a failed menu probe; each probe call may also take up to its 1000 ms timeout, so
// the whole wait can run longer than 5 s.
constexpr guint kProbeIntervalMs = 20;
constexpr int kMaxProbes = 250;  // 5 s; then the watcher is told all the same

// The one interface registered; the property getter must answer each property listed here.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown D-Bus failure";
  if (error) g_error_free(error);
  return text;
}

// An empty a(iiay), used for every pixmap the item does not set and for IconPixmap before any
// picture is painted.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// --- the item -------------------------------------------------------------

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, StatusNotifierSettings settings,
                                       std::shared_ptr<Menu> menu,
                                       std::function<void(const StatusIconEvent&)> on_event)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      settings_(std::move(settings)),
      menu_(std::move(menu)),
      on_event_(std::move(on_event)),
      appearance_(std::make_unique<DesktopAppearance>(connection, [this] {
        // When the desktop turns light or dark, the stored picture is repainted in the new colour
        // and NewIcon asks hosts to read IconPixmap again; before any picture is set, paint does
        // nothing.
        paint();
        (void)emit("NewIcon");
      })) {}

StatusNotifierItem::~StatusNotifierItem() {
  // Cancelling first makes a pending menu probe finish as cancelled, and on_menu_probed then
  // returns without touching this object.
  g_cancellable_cancel(cancellable_.get());
  if (probe_again_) g_source_remove(probe_again_);
  if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_) g_bus_unown_name(name_owner_);
  if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
}

Failure StatusNotifierItem::start() {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!node) return take_message(error);
  // Static because GDBus keeps a pointer to the vtable for as long as the object is registered; no
  // property setter is offered.
  static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
  registration_ = g_dbus_connection_register_object(
      connection_.get(), kItemPath, node->interfaces[0], &vtable, this, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!registration_) return take_message(error);

  // With DO_NOT_QUEUE, a name already held elsewhere goes straight to on_name_lost, which falls
  // back to the connection's unique name.
  name_owner_ = g_bus_own_name_on_connection(connection_.get(), settings_.bus_name.c_str(),
                                             G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                             on_name_lost, this, nullptr);
  // on_watcher_appeared runs whenever a watcher owns its name, including one that already does.
  watcher_watch_ =
      g_bus_watch_name_on_connection(connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, this, nullptr);
  return std::nullopt;
}

Failure StatusNotifierItem::set_picture(const RgbaPicture& picture, bool as_template) {
  // The byte count must be exactly width × height × 4, e.g. 1024 for a 16×16 picture.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() !=
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
    return "the picture's pixels do not match its size";
  }
  // Stored and painted before the signal, so a host that reads IconPixmap after NewIcon gets the
  // new picture.
  picture_ = picture;
  as_template_ = as_template;
  paint();
  return emit("NewIcon");
}

void StatusNotifierItem::paint() {
  // Without a picture argb_ stays empty, and IconPixmap answers with an empty array.
  if (picture_.rgba.empty()) return;
  // The colour is the desktop appearance's current one.
  argb_ = sni_pixmap_bytes(picture_, as_template_, appearance_->colour());
}

Failure StatusNotifierItem::set_tooltip(std::string_view text) {
  tooltip_ = std::string(text);
  return emit("NewToolTip");
}

GVariant* StatusNotifierItem::pixmap_variant() const {
  if (argb_.empty()) return empty_pixmaps();
  // The bytes are copied into the variant, so later changes to argb_ do not touch a reply already
  // built.
  GVariant* bytes =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb_.data(), argb_.size(), sizeof(guint8));
  // A single (width, height, bytes) entry; only one size is offered.
  GVariant* one = g_variant_new("(ii@ay)", picture_.width, picture_.height, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

GVariant* StatusNotifierItem::tooltip_variant() const {
  // Fields are icon name, icon pixmaps, title and description; only the title carries the text.
  return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip_.c_str(), "");
}

Failure StatusNotifierItem::emit(const char* signal, GVariant* parameters) {
  if (!registration_) return std::nullopt;  // nobody can have read the old value yet
  GError* error = nullptr;
  // A null destination broadcasts the signal from the item path.
  if (!g_dbus_connection_emit_signal(connection_.get(), nullptr, kItemPath, kItemInterface, signal,
                                     parameters, &error)) {
    return take_message(error);
  }
  return std::nullopt;
}

void StatusNotifierItem::register_with_watcher() {
  // Needs both a bus name and a watcher; on_name_acquired, on_name_lost and on_watcher_appeared
  // all call here, so whichever of them comes last does the registration.
  if (!watcher_present_ || registered_name_.empty()) return;
  // A menu path of "/" means there is no menu, so nothing needs to be waited for.
  if (!menu_ready_ && settings_.menu_path != "/") {
    probe_menu();  // registers when the menu answers
    return;
  }
  // Fire and forget: a watcher that refuses us leaves the item as it is.
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem",
                         g_variant_new("(s)", registered_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void StatusNotifierItem::probe_menu() {
  // At most one probe is in flight or one retry timer pending at any time.
  if (probing_ || probe_again_) return;
  probing_ = true;
  // Reads the menu's Version property through this connection's own unique name, which answers
  // only once the menu object is exported at menu_path.
  g_dbus_connection_call(connection_.get(), g_dbus_connection_get_unique_name(connection_.get()),
                         settings_.menu_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 1000, cancellable_.get(),
                         on_menu_probed, this);
}

void StatusNotifierItem::on_menu_probed(GObject* connection, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
  if (reply) g_variant_unref(reply);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;  // the item is gone
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->probing_ = false;
  // Any reply counts, and so does the 250th failure; ++probes_ runs only when there is no reply,
  // and the item then registers without the menu answering.
  if (reply || ++self->probes_ >= kMaxProbes) {
    self->menu_ready_ = true;
    self->register_with_watcher();
    return;
  }
  // register_with_watcher probes again after the pause only if the watcher is still present and
  // the name is still known.
  self->probe_again_ = g_timeout_add(kProbeIntervalMs, on_probe_again, self);
}

gboolean StatusNotifierItem::on_probe_again(gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Cleared before the call so that probe_menu's guard lets a new probe start.
  self->probe_again_ = 0;
  self->register_with_watcher();
  return G_SOURCE_REMOVE;
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant*,
                                        GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = method;
  // Every method, Scroll included, gets an empty reply at once, before any event runs.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  using E = StatusIconEvent;
  // Activate, ContextMenu and SecondaryActivate map to released left, right and middle clicks;
  // Scroll gives no event.
  std::optional<E> event;
  if (name == "Activate") {
    event = E{E::Kind::click, E::Button::left, E::State::released};
  } else if (name == "ContextMenu") {
    event = E{E::Kind::click, E::Button::right, E::State::released};
  } else if (name == "SecondaryActivate") {
    event = E{E::Kind::click, E::Button::middle, E::State::released};
  }
  if (event && self->on_event_) self->on_event_(*event);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* property, GError** error,
                                              gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = property;
  const auto& s = self->settings_;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(s.app_id.c_str());
  if (name == "Title") return g_variant_new_string(s.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return self->pixmap_variant();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
  if (name == "IconThemePath") return g_variant_new_string(s.icon_theme_path.c_str());
  if (name == "IconName") {
    // A theme name is offered only for a template picture when an icon theme path is set;
    // otherwise IconName is empty and IconPixmap is the only picture.
    const bool themed = !s.icon_theme_path.empty() && self->as_template_;
    return g_variant_new_string(themed ? self->picture_.theme_name.c_str() : "");
  }
  if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") return self->tooltip_variant();
  if (name == "ItemIsMenu") return g_variant_new_boolean(s.item_is_menu);
  if (name == "Menu") return g_variant_new_object_path(s.menu_path.c_str());
  // A property missing from the getter but listed in kIntrospection would fail here as unknown.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const gchar* name, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // The name asked for in start() was granted; registration goes ahead if a watcher is already
  // known.
  self->registered_name_ = name;
  self->register_with_watcher();
}

void StatusNotifierItem::on_name_lost(GDBusConnection* connection, const gchar*, gpointer data) {
  // Someone else holds the name: the watcher can still reach us by our
  // unique name. Without a connection there is nothing to tell.
  auto* self = static_cast<StatusNotifierItem*>(data);
  const gchar* unique = connection ? g_dbus_connection_get_unique_name(connection) : nullptr;
  // Skips a second registration when the unique name is already the one in use.
  if (!unique || self->registered_name_ == unique) return;
  self->registered_name_ = unique;
  self->register_with_watcher();
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*,
                                             gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->watcher_present_ = true;
  self->register_with_watcher();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  // Only the flag is cleared; when a watcher appears again, on_watcher_appeared registers the item
  // again.
  static_cast<StatusNotifierItem*>(data)->watcher_present_ = false;
}

// --- the service ----------------------------------------------------------

StatusNotifierService::StatusNotifierService(std::string app_id, std::string title)
    : app_id_(std::move(app_id)), title_(std::move(title)) {}

Made<MenuItem> StatusNotifierService::new_menu_item(std::string id, std::string text, bool enabled,
                                                    std::optional<std::string> accelerator) {
  // D-Bus strings must be valid UTF-8, so other text is refused here rather than failing later on
  // the bus.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return Made<MenuItem>::failed("menu item text is not UTF-8");
  }
  std::optional<std::vector<std::string>> shortcut;
  if (accelerator) shortcut = parse_accelerator(*accelerator);
  return Made<MenuItem>::ok(std::make_shared<DbusMenuItem>(std::move(id), text, enabled, shortcut));
}

Made<MenuEntry> StatusNotifierService::new_separator() {
  return Made<MenuEntry>::ok(std::make_shared<DbusMenuSeparator>());
}

Made<Menu> StatusNotifierService::new_menu(const std::vector<std::shared_ptr<MenuEntry>>& entries) {
  ++menus_made_;
  std::string path = "/MenuBar";
  // The first menu gets /MenuBar, the next ones /MenuBar/2, /MenuBar/3 and so on.
  if (menus_made_ > 1) path += "/" + std::to_string(menus_made_);
  auto menu = std::make_shared<DbusMenu>(path);
  for (const auto& entry : entries) {
    if (auto error = menu->append(entry)) return Made<Menu>::failed(*error);
  }
  return Made<Menu>::ok(std::move(menu));
}

Made<StatusIcon> StatusNotifierService::build(StatusIconDescription description) {
  GError* error = nullptr;
  // The item takes its own reference; this one is released when build returns.
  auto connection = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!connection) return Made<StatusIcon>::failed("no session bus: " + take_message(error));

  // Only a DbusMenu made by a menu service of this kind can be exported; a menu of any other kind
  // fails the build.
  auto* menu = dynamic_cast<DbusMenu*>(description.menu.get());
  if (description.menu && !menu) {
    return Made<StatusIcon>::failed("the menu does not belong to this menu service");
  }
  if (menu) menu->set_choice_handler(std::move(description.on_menu_event));

  ++icons_made_;
  StatusNotifierSettings settings;
  settings.id = description.id;
  settings.app_id = app_id_;
  settings.title = title_;
  // Unique per process and icon, e.g. the second icon of process 4211 is
  // org.kde.StatusNotifierItem-4211-2.
  settings.bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(icons_made_);
  settings.menu_path = menu ? menu->object_path() : "/";
  settings.item_is_menu = description.menu_on_left_click;
  settings.icon_theme_path = description.icon_theme_path.value_or("");

  auto item = std::make_shared<StatusNotifierItem>(connection.get(), std::move(settings),
                                                   std::move(description.menu),
                                                   std::move(description.on_icon_event));
  // Picture and tooltip are set before start(), while registration_ is still zero, so emit sends
  // no signal.
  if (description.picture) {
    if (auto failure = item->set_picture(*description.picture, description.picture_is_template)) {
      return Made<StatusIcon>::failed(*failure);
    }
  }
  // The result can be ignored because, before start(), emit always returns no failure.
  if (description.tooltip) (void)item->set_tooltip(*description.tooltip);
  // A failed start drops the item, and its destructor releases whatever start had already set up.
  if (auto failure = item->start()) return Made<StatusIcon>::failed(*failure);
  return Made<StatusIcon>::ok(std::move(item));
}

}  // namespace shell::gtk
