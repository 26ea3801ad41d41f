#include "shell/gtk/web_process_recovery.h"

#include <cstdio>
#include <memory>

#include "shell/gtk/page_lost_notice.h"
#include "shell/gtk/reload_backoff.h"

namespace shell::gtk {

namespace {

struct Recovery {
  WebKitWebView* view;  // not owned; the recovery dies with the view
  std::string uri;
  std::function<bool()> exiting;
  std::function<void()> page_gone;
  std::function<void()> page_started;
  ReloadBackoff backoff;
  guint pending = 0;  // the timer of the next load
  bool first = true;  // no page has started loading yet

  ~Recovery() {
    if (pending) g_source_remove(pending);
  }
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the program";
  }
  return "ended";
}

gboolean load_again(gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  recovery->pending = 0;
  if (recovery->exiting()) return G_SOURCE_REMOVE;
  webkit_web_view_load_uri(recovery->view, recovery->uri.c_str());
  return G_SOURCE_REMOVE;
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  // Ended on purpose, or on the way out: nothing to bring back.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || recovery->exiting()) return;
  // From now until the next page, nothing hears the shell's events.
  recovery->page_gone();
  const auto pause = recovery->backoff.ended(ReloadBackoff::Clock::now());
  if (!pause) {
    std::fprintf(stderr,
                 "The web view's process %s, %d times in a row soon after loading; the document "
                 "is not loaded again\n",
                 reason_text(reason), ReloadBackoff::kMaxLoadsInARow + 1);
    std::fflush(stderr);
    // The window says so too, and a try again starts afresh.
    show_page_lost_notice(recovery->view, [recovery] {
      recovery->backoff = ReloadBackoff();
      if (recovery->pending) g_source_remove(recovery->pending);
      recovery->pending = 0;
      load_again(recovery);
    });
    return;
  }
  std::fprintf(stderr, "The web view's process %s; loading the document again\n",
               reason_text(reason));
  std::fflush(stderr);
  if (recovery->pending) g_source_remove(recovery->pending);
  recovery->pending = g_timeout_add(static_cast<guint>(pause->count()), load_again, recovery);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // A later load replaces a page that may still run (a reload, wherever it came
      // from): that page is gone to the shell from here on.
      if (!recovery->first) recovery->page_gone();
      recovery->first = false;
      break;
    case WEBKIT_LOAD_COMMITTED:
      recovery->page_started();
      break;
    case WEBKIT_LOAD_FINISHED:
      recovery->backoff.loaded(ReloadBackoff::Clock::now());
      break;
    default:
      break;
  }
}

}  // namespace

void reload_when_web_process_ends(WebKitWebView* view, std::string uri,
                                  std::function<bool()> exiting, std::function<void()> page_gone,
                                  std::function<void()> page_started) {
  auto owned = std::make_unique<Recovery>(Recovery{view,
                                                   std::move(uri),
                                                   std::move(exiting),
                                                   std::move(page_gone),
                                                   std::move(page_started),
                                                   {},
                                                   0,
                                                   true});
  auto* recovery = owned.get();
  g_object_set_data_full(G_OBJECT(view), "horvant-web-process-recovery", owned.release(),
                         [](gpointer p) { delete static_cast<Recovery*>(p); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), recovery);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), recovery);
}

}  // namespace shell::gtk
