#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace shell::gtk {

// Loads `uri` into `view` again whenever the view's web process ends unasked (a crash,
// a kill, the memory limit), so the document boots anew from what the shell's services
// hold; the ends are said on standard error. While `exiting` gives true nothing is loaded.
// Every load after the first goes this way. `page_gone` runs as soon as a page has ended
// (the process's end, or any later load starting) and `page_started` when the next one is
// committed.
void reload_when_web_process_ends(WebKitWebView* view, std::string uri,
                                  std::function<bool()> exiting, std::function<void()> page_gone,
                                  std::function<void()> page_started);

}  // namespace shell::gtk
