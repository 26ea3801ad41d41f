/*
 * Puts one web view in a GTK top-level window and turns the window's GTK signals into the
 * application's window events. The constructor applies the settings, packs the view into a
 * vertical box and connects every window handler with this object as its data. It also adds one
 * emission hook that sees key presses on all widgets, so Ctrl+Q in a pop-up that belongs to this
 * window still asks to quit. Close requests, focus changes and quit keys all go through
 * Application::dispatch_window_event. Keep-above is set again on each map and the title-bar
 * controls on realize; once GTK destroys the window, window_ is null and every action method
 * returns false.
 */
#include "shell/gtk/gtk_window.h"

namespace shell::gtk {
namespace {

// Only the default accelerator modifiers count, so Caps Lock or Num Lock do not stop a match while
// Ctrl+Shift+Q fails the equality; lowering the keyval lets Caps Lock's uppercase Q still match.
bool is_quit_key(const GdkEventKey* key) {
  const guint modifiers = key->state & gtk_accelerator_get_default_mod_mask();
  return modifiers == GDK_CONTROL_MASK && gdk_keyval_to_lower(key->keyval) == GDK_KEY_q;
}

}  // namespace

GtkShellWindow::GtkShellWindow(Application& app, const WindowSettings& settings,
                               const RgbaImage& icon, WebKitWebView* view)
    : app_(app),
      label_(settings.label),
      maximizable_(settings.maximizable),
      resizable_(settings.resizable),
      above_(settings.always_on_top),
      window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      view_(view) {
  // GTK owns the new top-level; the reference added here is this object's own, dropped in
  // on_destroy or in the destructor, so window_ stays a valid pointer until one of them runs.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_decorated(window_, settings.decorations);
  gtk_window_set_deletable(window_, settings.closable);
  gtk_window_set_keep_above(window_, settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, settings.skip_taskbar);
  gtk_window_set_accept_focus(window_, settings.focus);
  if (settings.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // The icon is used only when the byte count is exactly width × height × 4, e.g. a 16×16 icon
  // needs 1024 bytes; anything else leaves the window without this icon.
  if (icon.width > 0 && icon.rgba.size() == static_cast<size_t>(icon.width * icon.height * 4)) {
    // Wraps icon.rgba without copying it, as packed RGBA with 8 bits per sample, alpha, and a row
    // stride of width * 4.
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    gtk_window_set_icon(window_, pixbuf);
    // Both are released here because the window keeps its own reference to the pixbuf, and the
    // pixbuf keeps one to the bytes.
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  // In a box, so that a notice can take the view's place when it cannot be shown.
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Expand and fill give the view all of the box; show_page_lost_notice later packs its notice
  // into this same box.
  gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), content);
  // The content is shown now, but the window itself stays hidden until show().
  gtk_widget_show(content);
  gtk_widget_show(GTK_WIDGET(view_));

  // Each handler gets this object as its data, so the destructor and on_destroy can disconnect
  // them all in one call by that pointer.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  // A select's pop-up is a window of WebKit's own that grabs the keyboard and keeps every
  // key: a hook sees the key before that window's handlers do.
  key_signal_ = g_signal_lookup("key-press-event", GTK_TYPE_WIDGET);
  // The hook runs for key-press-event on every widget in the process, not only on this window;
  // on_popup_key does the filtering, and key_signal_ is kept so the destructor can remove the
  // hook.
  popup_key_hook_ = g_signal_add_emission_hook(key_signal_, 0, on_popup_key, this, nullptr);
}

GtkShellWindow::~GtkShellWindow() {
  // The hook outlives no object: it is removed first, so on_popup_key is never called with this
  // pointer once it is gone.
  if (popup_key_hook_) g_signal_remove_emission_hook(key_signal_, popup_key_hook_);
  // window_ is already null when GTK destroyed the window earlier; on_destroy then released the
  // reference and the handlers.
  if (window_) {
    // Disconnecting before the destroy stops on_destroy from running for this object, so the unref
    // below is the only release of the reference.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }
}

bool GtkShellWindow::show() {
  if (!window_) return false;
  // Keep-above is sent again before showing because window managers drop it while a window is
  // hidden; on_map sends it once more when the window is mapped.
  gtk_window_set_keep_above(window_, above_);
  gtk_widget_show(GTK_WIDGET(window_));
  return true;
}

bool GtkShellWindow::hide() {
  if (!window_) return false;
  gtk_widget_hide(GTK_WIDGET(window_));
  return true;
}

bool GtkShellWindow::unminimize() {
  if (!window_) return false;
  gtk_window_deiconify(window_);
  return true;
}

bool GtkShellWindow::set_focus() {
  if (!window_) return false;
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  return true;
}

bool GtkShellWindow::is_visible() const {
  return window_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}

bool GtkShellWindow::is_focused() const { return window_ && gtk_window_is_active(window_); }

bool GtkShellWindow::set_always_on_top(bool on) {
  if (!window_) return false;
  // Stored so that show() and on_map can send it again after the window manager forgets it.
  above_ = on;
  gtk_window_set_keep_above(window_, on);
  return true;
}

bool GtkShellWindow::set_accessory() {
  if (!window_) return false;
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  return true;
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Handlers may set close_prevented on the event; its value after dispatch decides whether GTK
  // goes on to destroy the window.
  WindowEvent event{WindowEvent::Kind::close_requested};
  self->app_.dispatch_window_event(*self, event);
  return event.close_prevented;  // TRUE keeps the window
}

gboolean GtkShellWindow::on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  WindowEvent event{focus->in ? WindowEvent::Kind::focused : WindowEvent::Kind::unfocused};
  self->app_.dispatch_window_event(*self, event);
  // FALSE lets GTK's own focus handling go on.
  return FALSE;
}

void GtkShellWindow::request_quit() {
  // Used by on_key and by the pop-up hook; what a quit request does is up to the application.
  WindowEvent event{WindowEvent::Kind::quit_requested};
  app_.dispatch_window_event(*this, event);
}

gboolean GtkShellWindow::on_popup_key(GSignalInvocationHint*, guint count, const GValue* values,
                                      gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // GLib removes a hook that returns FALSE, so every exit returns TRUE. Fewer than two values
  // means there is no key event to read, and a destroyed window has no pop-ups of its own.
  if (count < 2 || !self->window_) return TRUE;
  // values[0] is the widget the signal is emitted on and values[1] the GdkEventKey.
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
  auto* key = static_cast<GdkEventKey*>(g_value_get_boxed(&values[1]));
  // Only a pop-up that belongs to this window; the window's own keys reach on_key.
  if (!GTK_IS_WINDOW(widget) || !key) return TRUE;
  GtkWindow* popup = GTK_WINDOW(widget);
  // Only pop-up windows transient for this window are handled, so a key in this window itself is
  // not turned into a second quit request.
  if (gtk_window_get_window_type(popup) != GTK_WINDOW_POPUP ||
      gtk_window_get_transient_for(popup) != self->window_) {
    return TRUE;
  }
  // A hook cannot stop the emission: the pop-up still gets the key, and the quit request is made
  // in addition.
  if (is_quit_key(key)) self->request_quit();
  return TRUE;  // stay hooked
}

gboolean GtkShellWindow::on_key(GtkWidget*, GdkEventKey* key, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // TRUE ends the emission here, so the web page never sees Ctrl+Q.
  if (is_quit_key(key)) {
    self->request_quit();
    return TRUE;
  }
  const guint modifiers = key->state & gtk_accelerator_get_default_mod_mask();
  // Plain keys and Ctrl together with Shift or Alt go on to the web view.
  if (modifiers != GDK_CONTROL_MASK) return FALSE;
  switch (gdk_keyval_to_lower(key->keyval)) {
    case GDK_KEY_w:
      // The same request as the title bar's close button.
      gtk_window_close(self->window_);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean GtkShellWindow::on_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  // Window managers drop the state of a window that was hidden, and some of one that was
  // minimised; each time it is back it is told again, whichever way the setting stands.
  auto* self = static_cast<GtkShellWindow*>(data);
  // Set on the GDK window, which exists once the window is mapped.
  gdk_window_set_keep_above(gtk_widget_get_window(widget), self->above_);
  // FALSE lets other map-event handlers run.
  return FALSE;
}

void GtkShellWindow::on_realize(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Tell the window manager which title-bar controls apply.
  int functions = GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE;
  if (self->resizable_) functions |= GDK_FUNC_RESIZE;
  // Maximising is offered only when the window can be resized as well; with resizable false and
  // maximizable true the window gets move, minimise and close only.
  if (self->maximizable_ && self->resizable_) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
  // Some window managers draw their buttons from the decorations alone.
  if (!gtk_window_get_decorated(self->window_)) return;
  // The same rule as for the functions above, expressed as decoration bits, so the drawn buttons
  // match what the window manager allows.
  int decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU | GDK_DECOR_MINIMIZE;
  if (self->resizable_) decorations |= GDK_DECOR_RESIZEH;
  if (self->maximizable_ && self->resizable_) decorations |= GDK_DECOR_MAXIMIZE;
  gdk_window_set_decorations(gtk_widget_get_window(widget),
                             static_cast<GdkWMDecoration>(decorations));
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  GtkWindow* window = self->window_;
  // Cleared first, so every method from now on returns false and the destructor skips its destroy
  // and unref.
  self->window_ = nullptr;
  // With the handlers gone, none of them runs again for a window that this object no longer
  // tracks.
  g_signal_handlers_disconnect_by_data(window, self);
  // Releases the reference taken in the constructor; GTK's destroy finishes the window itself.
  g_object_unref(window);
}

}  // namespace shell::gtk
