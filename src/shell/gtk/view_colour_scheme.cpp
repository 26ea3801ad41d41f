#include "shell/gtk/view_colour_scheme.h"

namespace shell::gtk {

ViewColourScheme::ViewColourScheme(GDBusConnection* connection)
    : appearance_(connection, [this] { apply(); }) {
  apply();
}

void ViewColourScheme::apply() const {
  // A light template colour stands out on a dark desktop.
  drive_prefer_dark(appearance_.colour() == kLightForeground);
}

}  // namespace shell::gtk
