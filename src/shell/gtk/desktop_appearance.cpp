/*
 * Works out whether the panel's template icons should be drawn light or dark, and reports each
 * change. DesktopAppearance reads the portal's color-scheme setting at start, follows its
 * SettingChanged signal, and watches GTK's theme name and prefer-dark flag. Every source feeds
 * update(), which calls the changed callback only when the chosen colour moves. The portal's
 * choice wins; without one, the GTK theme is measured. The program may drive the prefer-dark flag
 * itself. The file-wide prefer_dark record lets the measurements and notifications set that flag
 * aside and see the desktop's own value.
 */
#include "shell/gtk/desktop_appearance.h"

#include <gtk/gtk.h>

#include <cstring>

namespace shell::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

GtkSettings* gtk_settings() { return gtk_settings_get_default(); }

// The prefer-dark flag as the program drives it (main thread only).
struct PreferDark {
  bool driven = false;   // the program has set it
  bool desktop = false;  // its value before that
  bool writing = false;  // a write of the program's own is being told
};
// One record for the whole process, shared by drive_prefer_dark and every DesktopAppearance.
PreferDark prefer_dark;

bool prefer_dark_now(GtkSettings* settings) {
  gboolean value = FALSE;
  g_object_get(settings, kPreferDark, &value, nullptr);
  return value;
}

void write_prefer_dark(GtkSettings* settings, bool value) {
  // An equal value is not written, which avoids a needless notification. writing is raised around
  // the set so that on_theme_notify, run by GTK inside g_object_set, ignores the program's own
  // write.
  if (prefer_dark_now(settings) == value) return;
  prefer_dark.writing = true;
  g_object_set(settings, kPreferDark, value ? TRUE : FALSE, nullptr);
  prefer_dark.writing = false;
}

// The colour of text in a plain window, as the theme paints it now.
bool measured_dark() {
  // A style context for a window-background path with no widget, so the text colour comes from the
  // theme's style sheet alone.
  GtkWidgetPath* path = gtk_widget_path_new();
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  gtk_widget_path_iter_set_object_name(path, -1, "window");
  gtk_widget_path_iter_add_class(path, -1, "background");
  GtkStyleContext* style = gtk_style_context_new();
  gtk_style_context_set_path(style, path);
  GdkRGBA colour{};
  gtk_style_context_get_color(style, GTK_STATE_FLAG_NORMAL, &colour);
  g_object_unref(style);
  gtk_widget_path_unref(path);
  // Light text marks a dark theme: white text (1,1,1) gives 1.0 > 0.5 and counts as dark, while
  // black text gives 0.
  const double luminance = 0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue;
  return luminance > 0.5;
}

// The reply, or none when the call failed (no portal, an old one, cancelled).
GVariant* finish_call(GObject* connection, GAsyncResult* result, bool& cancelled) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
  // On error the reply is null. cancelled is set only here, so callers must start it false.
  if (error) {
    cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
  }
  return reply;
}

}  // namespace

ColorScheme color_scheme_from_portal(std::uint32_t value) {
  switch (value) {
    case 1:
      return ColorScheme::prefer_dark;
    case 2:
      return ColorScheme::prefer_light;
    default:
      return ColorScheme::no_preference;
  }
}

PanelColour template_colour(std::optional<ColorScheme> portal, std::optional<bool> theme_is_dark) {
  // Portal prefer_dark gives the light foreground. Portal prefer_light with a dark GTK theme still
  // gives the dark foreground. With no portal value or no preference, an unknown theme counts as
  // light.
  if (portal == ColorScheme::prefer_dark) return kLightForeground;
  if (portal == ColorScheme::prefer_light) return kDarkForeground;
  return theme_is_dark.value_or(false) ? kLightForeground : kDarkForeground;
}

std::optional<bool> gtk_theme_is_dark() {
  GtkSettings* settings = gtk_settings();
  if (!settings) return std::nullopt;
  const bool now = prefer_dark_now(settings);
  if (!prefer_dark.driven || now == prefer_dark.desktop) return measured_dark();
  // GTK loads the style sheet anew as the flag is set, so the theme is measured as the
  // desktop has it and the program's value put back at once.
  write_prefer_dark(settings, prefer_dark.desktop);
  const bool dark = measured_dark();
  write_prefer_dark(settings, now);
  return dark;
}

void drive_prefer_dark(bool dark) {
  GtkSettings* settings = gtk_settings();
  if (!settings) return;
  // The desktop's value is recorded once, at the first drive. Later desktop changes of the flag
  // reach it through on_theme_notify.
  if (!prefer_dark.driven) {
    prefer_dark.desktop = prefer_dark_now(settings);
    prefer_dark.driven = true;
  }
  write_prefer_dark(settings, dark);
}

DesktopAppearance::DesktopAppearance(GDBusConnection* connection, std::function<void()> changed)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      changed_(std::move(changed)),
      theme_is_dark_(gtk_theme_is_dark()) {
  if (GtkSettings* settings = gtk_settings()) {
    theme_name_handler_ =
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_notify), this);
    prefer_dark_handler_ = g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                                            G_CALLBACK(on_theme_notify), this);
  }
  subscription_ = g_dbus_connection_signal_subscribe(
      connection_.get(), kPortalName, kSettings, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, this, nullptr);
  // The read is asynchronous. Its callbacks get this, and cancelling in the destructor keeps them
  // from touching it.
  read_portal("ReadOne", on_read_one);
}

DesktopAppearance::~DesktopAppearance() {
  // Cancelling first makes pending portal calls finish as cancelled. The idle source and signal
  // handlers also hold this, so they are removed too.
  g_cancellable_cancel(cancellable_.get());
  if (theme_idle_) g_source_remove(theme_idle_);
  if (subscription_) g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
  if (GtkSettings* settings = gtk_settings()) {
    if (theme_name_handler_) g_signal_handler_disconnect(settings, theme_name_handler_);
    if (prefer_dark_handler_) g_signal_handler_disconnect(settings, prefer_dark_handler_);
  }
}

void DesktopAppearance::read_portal(const char* method, GAsyncReadyCallback done) {
  g_dbus_connection_call(connection_.get(), kPortalName, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), done, this);
}

// Takes ownership of reply and releases it. Only a uint32 value changes the scheme; any other type
// is ignored.
void DesktopAppearance::take_reply(GVariant* reply, bool nested) {
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  // Read wraps the value in one more variant.
  if (nested && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    update(color_scheme_from_portal(g_variant_get_uint32(value)), theme_is_dark_);
  }
  g_variant_unref(value);
}

void DesktopAppearance::on_read_one(GObject* connection, GAsyncResult* result, gpointer data) {
  bool cancelled = false;
  GVariant* reply = finish_call(connection, result, cancelled);
  if (cancelled) return;  // we are gone
  auto* self = static_cast<DesktopAppearance*>(data);
  // If ReadOne fails, for example on an older portal, the older Read method is tried, whose reply
  // nests the value one level deeper.
  if (reply) {
    self->take_reply(reply, false);
  } else {
    self->read_portal("Read", on_read);
  }
}

void DesktopAppearance::on_read(GObject* connection, GAsyncResult* result, gpointer data) {
  bool cancelled = false;
  GVariant* reply = finish_call(connection, result, cancelled);
  if (reply) static_cast<DesktopAppearance*>(data)->take_reply(reply, true);
}

void DesktopAppearance::on_setting_changed(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant* parameters,
                                           gpointer data) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0 &&
      g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    auto* self = static_cast<DesktopAppearance*>(data);
    self->update(color_scheme_from_portal(g_variant_get_uint32(value)), self->theme_is_dark_);
  }
  // The v value is a new reference whatever the namespace, so it is released on every path.
  g_variant_unref(value);
}

void DesktopAppearance::on_theme_notify(GObject* settings, GParamSpec* spec, gpointer data) {
  if (prefer_dark.writing) return;  // the program's own, no change of the desktop's
  // A change of a driven flag that is not the program's own write becomes the desktop's value to
  // measure against.
  if (prefer_dark.driven && std::strcmp(spec->name, kPreferDark) == 0) {
    prefer_dark.desktop = prefer_dark_now(GTK_SETTINGS(settings));
  }
  // GTK loads the new style sheet after telling of the new name.
  auto* self = static_cast<DesktopAppearance*>(data);
  // Notifications that arrive before the idle runs share one idle source and one measurement.
  if (!self->theme_idle_) self->theme_idle_ = g_idle_add(on_theme_settled, self);
}

gboolean DesktopAppearance::on_theme_settled(gpointer data) {
  auto* self = static_cast<DesktopAppearance*>(data);
  self->theme_idle_ = 0;
  self->update(self->portal_, gtk_theme_is_dark());
  return G_SOURCE_REMOVE;
}

void DesktopAppearance::update(std::optional<ColorScheme> portal,
                               std::optional<bool> theme_is_dark) {
  const PanelColour before = colour();
  portal_ = portal;
  theme_is_dark_ = theme_is_dark;
  // Only a change of the resulting colour is reported; a new scheme that picks the same colour
  // calls nothing.
  if (colour() != before && changed_) changed_();
}

}  // namespace shell::gtk
