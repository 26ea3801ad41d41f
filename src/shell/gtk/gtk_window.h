#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/core/app_config.h"
#include "shell/core/application.h"
#include "shell/core/window.h"

namespace shell::gtk {

// A GTK top-level window holding one web view. Created hidden; lives until
// the process ends. Main thread only.
class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(Application& app, const WindowSettings& settings, const RgbaImage& icon,
                 WebKitWebView* view);
  ~GtkShellWindow() override;
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;

  const std::string& label() const override { return label_; }
  bool show() override;
  bool hide() override;
  bool unminimize() override;
  bool set_focus() override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool set_always_on_top(bool on) override;

  // Keeps the window out of task bars and pagers.
  bool set_accessory();

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_popup_key(GSignalInvocationHint*, guint count, const GValue* values,
                               gpointer self);
  void request_quit();
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  Application& app_;
  std::string label_;
  bool maximizable_;
  bool resizable_;
  bool above_;         // kept above others: the window manager forgets it while the window is away
  GtkWindow* window_;  // our reference; null once destroyed
  WebKitWebView* view_;
  guint key_signal_ = 0;
  gulong popup_key_hook_ = 0;
};

}  // namespace shell::gtk
