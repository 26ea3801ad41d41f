#pragma once

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/status_icon.h"
#include "shell/support/gobject_ptr.h"

namespace shell::gtk {

// Where a menu's items report a choice: the id of the chosen item. Shared by
// the menu and its items, set when the menu is given to a status icon.
using MenuChoiceSink = std::shared_ptr<std::function<void(std::string_view id)>>;

// One text item of a com.canonical.dbusmenu menu.
class DbusMenuItem final : public MenuItem {
 public:
  DbusMenuItem(std::string id, const std::string& text, bool enabled,
               const std::optional<std::vector<std::string>>& shortcut);
  ~DbusMenuItem() override;
  DbusMenuItem(const DbusMenuItem&) = delete;
  DbusMenuItem& operator=(const DbusMenuItem&) = delete;

  const std::string& id() const override { return id_; }
  Failure set_enabled(bool enabled) override;
  Failure set_text(std::string_view text) override;

  DbusmenuMenuitem* item() const { return item_.get(); }
  void report_to(MenuChoiceSink sink) { sink_ = std::move(sink); }

 private:
  static void on_activated(DbusmenuMenuitem*, guint timestamp, gpointer self);

  std::string id_;
  bool enabled_;
  GObjectPtr<DbusmenuMenuitem> item_;
  MenuChoiceSink sink_;
};

class DbusMenuSeparator final : public MenuEntry {
 public:
  DbusMenuSeparator();
  bool is_separator() const override { return true; }
  DbusmenuMenuitem* item() const { return item_.get(); }

 private:
  GObjectPtr<DbusmenuMenuitem> item_;
};

// A menu exported on the session bus at `object_path` by libdbusmenu.
class DbusMenu final : public Menu {
 public:
  explicit DbusMenu(std::string object_path);
  ~DbusMenu() override;
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Appends one entry; the error text when libdbusmenu refuses it.
  Failure append(std::shared_ptr<MenuEntry> entry);
  // Choices of enabled items go to `handler` from now on.
  void set_choice_handler(std::function<void(std::string_view id)> handler);
  const std::string& object_path() const { return object_path_; }

 private:
  std::string object_path_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<DbusmenuMenuitem> root_;
  std::vector<std::shared_ptr<MenuEntry>> entries_;
  MenuChoiceSink sink_;
};

}  // namespace shell::gtk
