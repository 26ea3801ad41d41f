#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/status_icon.h"
#include "shell/gtk/desktop_appearance.h"
#include "shell/gtk/status_notifier_pixmap.h"
#include "shell/support/gobject_ptr.h"

namespace shell::gtk {

// What a StatusNotifierItem shows and whom it tells; fixed when it is made.
struct StatusNotifierSettings {
  std::string id;         // the shell's id of the icon
  std::string app_id;     // the item's Id on the bus
  std::string title;      // its Title
  std::string bus_name;   // the well-known name it owns
  std::string menu_path;  // the dbusmenu object, "/" for none
  bool item_is_menu = false;
  std::string icon_theme_path;  // IconThemePath; IconName is set only with one
};

// Our own org.kde.StatusNotifierItem at /StatusNotifierItem. It registers
// with org.kde.StatusNotifierWatcher whenever a watcher appears, so a panel
// that starts (or restarts) later still finds it; without one it waits.
// A template picture is offered twice: by its theme name, for hosts that
// paint symbolic icons in their own colour, and as pixels painted light or
// dark to stand out on the desktop, repainted when the desktop changes.
class StatusNotifierItem final : public StatusIcon {
 public:
  // The item keeps `menu` alive: its items report the choices.
  StatusNotifierItem(GDBusConnection* connection, StatusNotifierSettings settings,
                     std::shared_ptr<Menu> menu,
                     std::function<void(const StatusIconEvent&)> on_event);
  ~StatusNotifierItem() override;
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Exports the object and asks for the bus name; the error text on failure.
  Failure start();

  const std::string& id() const override { return settings_.id; }
  Failure set_picture(const RgbaPicture& picture, bool as_template) override;
  Failure set_tooltip(std::string_view text) override;

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* property, GError** error,
                                   gpointer self);
  static void on_name_acquired(GDBusConnection*, const gchar* name, gpointer self);
  static void on_name_lost(GDBusConnection*, const gchar* name, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner,
                                  gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self);
  static void on_menu_probed(GObject* connection, GAsyncResult* result, gpointer self);
  static gboolean on_probe_again(gpointer self);

  void paint();
  GVariant* pixmap_variant() const;
  GVariant* tooltip_variant() const;
  Failure emit(const char* signal, GVariant* parameters = nullptr);
  void register_with_watcher();
  void probe_menu();

  GObjectPtr<GDBusConnection> connection_;
  StatusNotifierSettings settings_;
  std::shared_ptr<Menu> menu_;
  std::function<void(const StatusIconEvent&)> on_event_;
  RgbaPicture picture_;
  bool as_template_ = false;
  std::vector<std::uint8_t> argb_;
  std::unique_ptr<DesktopAppearance> appearance_;
  std::string tooltip_;
  guint registration_ = 0;
  guint name_owner_ = 0;
  guint watcher_watch_ = 0;
  std::string registered_name_;  // the name we tell the watcher; empty until we have one
  bool watcher_present_ = false;
  // The menu library exports its object once its own bus lookup returns; a panel
  // that reads the menu before that gets nothing. The watcher hears of us after
  // the menu answers on the bus.
  bool menu_ready_ = false;
  bool probing_ = false;
  int probes_ = 0;
  guint probe_again_ = 0;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
};

// Menus over com.canonical.dbusmenu and icons as StatusNotifierItems on the
// session bus.
class StatusNotifierService final : public StatusIconService {
 public:
  StatusNotifierService(std::string app_id, std::string title);

  Made<MenuItem> new_menu_item(std::string id, std::string text, bool enabled,
                               std::optional<std::string> accelerator) override;
  Made<MenuEntry> new_separator() override;
  Made<Menu> new_menu(const std::vector<std::shared_ptr<MenuEntry>>& entries) override;
  Made<StatusIcon> build(StatusIconDescription description) override;

 private:
  std::string app_id_;
  std::string title_;
  int menus_made_ = 0;
  int icons_made_ = 0;
};

}  // namespace shell::gtk
