#pragma once

#include <gio/gio.h>

#include "shell/gtk/desktop_appearance.h"

namespace shell::gtk {

// Hands the desktop's light or dark preference (the one the status icon follows) to the
// web views from start on and at every change: their prefers-color-scheme, form controls
// and pop-up menus follow it without a reload. Main thread; lives while the views do.
class ViewColourScheme final {
 public:
  explicit ViewColourScheme(GDBusConnection* connection);

 private:
  void apply() const;

  DesktopAppearance appearance_;
};

}  // namespace shell::gtk
