#pragma once

#include <webkit2/webkit2.h>

namespace shell::gtk {

// The view's own context menu only where text is edited, and there only cut, copy and
// paste: the page menu's reload and navigation would go past the shell's own rules.
void limit_context_menu(WebKitWebView* view);

}  // namespace shell::gtk
