/*
 * Trims WebKit's context menu: outside editable content no menu opens, and inside it only the cut,
 * copy and paste entries remain.
 */
#include "shell/gtk/context_menu.h"

namespace shell::gtk {

namespace {

bool kept_in_text_field(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;  // no menu at all
  // From the end, so that removing keeps the positions still to look at.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (!kept_in_text_field(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  // TRUE tells WebKit the signal is handled and no menu shows, so an editable field that has none
  // of the three kept entries opens nothing.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void limit_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace shell::gtk
