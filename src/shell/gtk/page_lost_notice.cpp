/*
 * Replaces a web view with a notice, made of a heading, an explanation and a retry button, inside
 * the view's own GtkBox, and swaps them back when retry is clicked. The notice is built once per
 * view and stored as data on the view under kDataKey; its destroy notify deletes it together with
 * the view. Later calls reuse the notice and only replace the retry callback. The notice box is
 * packed after the view, and each swap hides one and shows the other.
 */
#include "shell/gtk/page_lost_notice.h"

#include <memory>

namespace shell::gtk {

namespace {

constexpr const char* kHeading = "Horvant kann seine Ansicht gerade nicht anzeigen";
constexpr const char* kText =
    "Die Ansicht wurde mehrmals kurz nach dem Laden beendet. Bis sie wieder läuft, ist "
    "Stempeln nicht möglich; was schon gespeichert ist, bleibt erhalten.";
constexpr const char* kRetry = "Erneut versuchen";
constexpr const char* kDataKey = "horvant-page-lost-notice";

// Owned by the view through g_object_set_data_full; the click handler holds a plain pointer to it.
struct Notice {
  WebKitWebView* view;  // not owned
  GtkWidget* box;       // owned by its parent container
  std::function<void()> retry;
};

void on_retry(GtkButton*, gpointer data) {
  auto* notice = static_cast<Notice*>(data);
  // The view is shown again before retry runs, so whatever retry loads appears in the view, and
  // focus moves from the button back to the view.
  gtk_widget_hide(notice->box);
  gtk_widget_show(GTK_WIDGET(notice->view));
  gtk_widget_grab_focus(GTK_WIDGET(notice->view));
  if (notice->retry) notice->retry();
}

GtkWidget* make_box(Notice* notice) {
  // Centred vertically, expanding, with 28-pixel side margins, so the text sits in the middle of
  // the space the hidden view left.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(box, TRUE);
  gtk_widget_set_margin_start(box, 28);
  gtk_widget_set_margin_end(box, 28);

  GtkWidget* heading = gtk_label_new(kHeading);
  gtk_label_set_line_wrap(GTK_LABEL(heading), TRUE);
  gtk_label_set_justify(GTK_LABEL(heading), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(heading), 30);
  gtk_style_context_add_class(gtk_widget_get_style_context(heading), "title");
  PangoAttrList* bold = pango_attr_list_new();
  pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(heading), bold);
  pango_attr_list_unref(bold);

  GtkWidget* text = gtk_label_new(kText);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 40);

  GtkWidget* retry = gtk_button_new_with_label(kRetry);
  gtk_widget_set_halign(retry, GTK_ALIGN_CENTER);
  // Needed so that show_page_lost_notice can make the button the default widget.
  gtk_widget_set_can_default(retry, TRUE);
  g_signal_connect(retry, "clicked", G_CALLBACK(on_retry), notice);

  gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), retry, FALSE, FALSE, 6);
  gtk_widget_show_all(box);
  // Stored on the box so that a reuse can find the button again without walking the box's
  // children.
  g_object_set_data(G_OBJECT(box), "retry-button", retry);
  return box;
}

}  // namespace

void show_page_lost_notice(WebKitWebView* view, std::function<void()> retry) {
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
  // A view that is not in a GtkBox gets no notice, and its retry is not stored, so it never runs.
  if (!parent || !GTK_IS_BOX(parent)) return;
  auto* notice = static_cast<Notice*>(g_object_get_data(G_OBJECT(view), kDataKey));
  if (!notice) {
    // box starts null because make_box needs the Notice's address for the click handler.
    auto owned = std::make_unique<Notice>(Notice{view, nullptr, nullptr});
    owned->box = make_box(owned.get());
    gtk_box_pack_start(GTK_BOX(parent), owned->box, TRUE, TRUE, 0);
    notice = owned.get();
    // From here the view owns the Notice, which is deleted when the view is destroyed or the key
    // is set again.
    g_object_set_data_full(G_OBJECT(view), kDataKey, owned.release(),
                           [](gpointer p) { delete static_cast<Notice*>(p); });
  }
  // Each call replaces the callback, so only the latest retry runs.
  notice->retry = std::move(retry);
  gtk_widget_hide(GTK_WIDGET(view));
  gtk_widget_show(notice->box);
  auto* button = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(notice->box), "retry-button"));
  gtk_widget_grab_focus(button);
  // As the default widget, the button is activated by Enter.
  gtk_widget_grab_default(button);
}

}  // namespace shell::gtk
