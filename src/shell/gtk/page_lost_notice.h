#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace shell::gtk {

// Shown in the web view's place once the program gave up loading its document: says
// so in German and offers to try again. `retry` runs on "Erneut versuchen", after the
// notice has given the place back to the view. The view must already sit in a GtkBox.
void show_page_lost_notice(WebKitWebView* view, std::function<void()> retry);

}  // namespace shell::gtk
