#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "shell/gtk/status_notifier_pixmap.h"
#include "shell/support/gobject_ptr.h"

namespace shell::gtk {

// org.freedesktop.appearance color-scheme as the desktop portal reports it.
enum class ColorScheme { no_preference, prefer_dark, prefer_light };

// The portal's value (0, 1, 2); anything else counts as no preference.
ColorScheme color_scheme_from_portal(std::uint32_t value);

// The colour in which a template picture stands out on the desktop: light on
// a dark one, dark on a light one. The portal's preference wins; without one
// the GTK theme in effect decides; when nothing tells, the desktop is light.
PanelColour template_colour(std::optional<ColorScheme> portal, std::optional<bool> theme_is_dark);

// Whether the GTK theme as the desktop sets it is dark: its foreground colour is light.
// Measured with the desktop's own prefer-dark flag, whatever the program drives it to.
// None when GTK has no display.
std::optional<bool> gtk_theme_is_dark();

// Sets the GTK settings' gtk-application-prefer-dark-theme, which WebKit's
// prefers-color-scheme and GTK's own widgets and pop-ups follow. The desktop's value is
// remembered at the first call; the program's own writes are not a change of the desktop.
void drive_prefer_dark(bool dark);

// Follows the desktop's light or dark preference: the portal's color-scheme
// where a portal answers (also its later changes), else the GTK theme (and
// its changes). `changed` runs on the main thread whenever colour() may have
// changed.
class DesktopAppearance final {
 public:
  DesktopAppearance(GDBusConnection* connection, std::function<void()> changed);
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

  PanelColour colour() const { return template_colour(portal_, theme_is_dark_); }

 private:
  static void on_read_one(GObject* connection, GAsyncResult* result, gpointer self);
  static void on_read(GObject* connection, GAsyncResult* result, gpointer self);
  static void on_setting_changed(GDBusConnection*, const gchar* sender, const gchar* path,
                                 const gchar* interface, const gchar* signal, GVariant* parameters,
                                 gpointer self);
  static void on_theme_notify(GObject* settings, GParamSpec* spec, gpointer self);
  static gboolean on_theme_settled(gpointer self);

  void read_portal(const char* method, GAsyncReadyCallback done);
  void take_reply(GVariant* reply, bool nested);
  void update(std::optional<ColorScheme> portal, std::optional<bool> theme_is_dark);

  GObjectPtr<GDBusConnection> connection_;
  std::function<void()> changed_;
  std::optional<ColorScheme> portal_;
  std::optional<bool> theme_is_dark_;
  guint subscription_ = 0;
  gulong theme_name_handler_ = 0;
  gulong prefer_dark_handler_ = 0;
  guint theme_idle_ = 0;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
};

}  // namespace shell::gtk
