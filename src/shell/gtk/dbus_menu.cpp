/*
 * Builds the libdbusmenu objects behind the status-icon menu. Each DbusMenuItem and
 * DbusMenuSeparator wraps one DbusmenuMenuitem. DbusMenu owns a server that exports a root item at
 * its object path; it appends entries as children of that root and keeps a reference to each. A
 * choice flows from a panel's activation signal through the item to a sink. The sink is a shared
 * function that the menu hands to every text item it appends and fills through set_choice_handler.
 */
#include "shell/gtk/dbus_menu.h"

namespace shell::gtk {

namespace {

GObjectPtr<DbusmenuMenuitem> new_item() { return adopt(dbusmenu_menuitem_new()); }

// Packs one combination into the "aas" shape: {"Control","q"} becomes [["Control","q"]], a list
// holding a single key list.
GVariant* shortcut_variant(const std::vector<std::string>& combination) {
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  for (const auto& key : combination) g_variant_builder_add(&keys, "s", key.c_str());
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&all, g_variant_builder_end(&keys));
  return g_variant_builder_end(&all);
}

}  // namespace

DbusMenuItem::DbusMenuItem(std::string id, const std::string& text, bool enabled,
                           const std::optional<std::vector<std::string>>& shortcut)
    : id_(std::move(id)), enabled_(enabled), item_(new_item()) {
  dbusmenu_menuitem_property_set(item_.get(), DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
  dbusmenu_menuitem_property_set_bool(item_.get(), DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
  if (shortcut) {
    dbusmenu_menuitem_property_set_variant(item_.get(), DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                           shortcut_variant(*shortcut));
  }
  // The raw this is the signal data, and the destructor disconnects by that same pointer.
  g_signal_connect(item_.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_activated),
                   this);
}

DbusMenuItem::~DbusMenuItem() { g_signal_handlers_disconnect_by_data(item_.get(), this); }

Failure DbusMenuItem::set_enabled(bool enabled) {
  // libdbusmenu drops a property that equals its default and reports that as
  // "not set"; the item still shows the value asked for.
  dbusmenu_menuitem_property_set_bool(item_.get(), DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
  if (dbusmenu_menuitem_property_get_bool(item_.get(), DBUSMENU_MENUITEM_PROP_ENABLED) !=
      static_cast<gboolean>(enabled)) {
    return "cannot " + std::string(enabled ? "enable" : "disable") + " menu item " + id_;
  }
  // enabled_ changes only after the check passes, so a refused change keeps activations filtered
  // by the old state.
  enabled_ = enabled;
  return std::nullopt;
}

Failure DbusMenuItem::set_text(std::string_view text) {
  const std::string label(text);
  if (!g_utf8_validate(label.data(), static_cast<gssize>(label.size()), nullptr)) {
    return "menu item text is not UTF-8";
  }
  dbusmenu_menuitem_property_set(item_.get(), DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
  const gchar* now = dbusmenu_menuitem_property_get(item_.get(), DBUSMENU_MENUITEM_PROP_LABEL);
  if (!now || label != now) return "cannot set the text of menu item " + id_;
  return std::nullopt;
}

void DbusMenuItem::on_activated(DbusmenuMenuitem*, guint, gpointer data) {
  auto* self = static_cast<DbusMenuItem*>(data);
  // Panels send events for greyed-out items too; those are no choice.
  if (!self->enabled_) return;
  // Nothing is reported while there is no sink, before the item is appended, or while the sink
  // holds an empty function. Nothing is reported after the menu's destructor clears the sink.
  if (self->sink_ && *self->sink_) (*self->sink_)(self->id_);
}

DbusMenuSeparator::DbusMenuSeparator() : item_(new_item()) {
  dbusmenu_menuitem_property_set(item_.get(), DBUSMENU_MENUITEM_PROP_TYPE,
                                 DBUSMENU_CLIENT_TYPES_SEPARATOR);
}

DbusMenu::DbusMenu(std::string object_path)
    : object_path_(std::move(object_path)),
      server_(adopt(dbusmenu_server_new(object_path_.c_str()))),
      root_(new_item()),
      sink_(std::make_shared<std::function<void(std::string_view)>>()) {
  dbusmenu_server_set_root(server_.get(), root_.get());
}

DbusMenu::~DbusMenu() {
  // Stop reporting before the items can outlive the menu in other hands.
  *sink_ = nullptr;
}

Failure DbusMenu::append(std::shared_ptr<MenuEntry> entry) {
  DbusmenuMenuitem* item = nullptr;
  if (auto* text = dynamic_cast<DbusMenuItem*>(entry.get())) {
    item = text->item();
    // report_to replaces the item's sink, so an item appended to a second menu reports there from
    // then on.
    text->report_to(sink_);
  } else if (auto* separator = dynamic_cast<DbusMenuSeparator*>(entry.get())) {
    item = separator->item();
  }
  // Entries made by another menu service match neither class and are refused.
  if (!item) return "the entry does not belong to this menu service";
  if (!dbusmenu_menuitem_child_append(root_.get(), item)) {
    return "cannot append an entry to the menu";
  }
  // The entry is kept only after libdbusmenu accepted it.
  entries_.push_back(std::move(entry));
  return std::nullopt;
}

void DbusMenu::set_choice_handler(std::function<void(std::string_view id)> handler) {
  *sink_ = std::move(handler);
}

}  // namespace shell::gtk
