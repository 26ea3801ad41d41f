#include "shell/gtk/event_loop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "shell/gtk/context_menu.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/uri_scheme.h"
#include "shell/gtk/view_colour_scheme.h"
#include "shell/gtk/web_process_recovery.h"
#include "shell/gtk/web_view.h"
#include "shell/services/links.h"

namespace shell::gtk {

namespace {

[[noreturn]] void setup_failed(const std::string& description) {
  std::fprintf(stderr, "Failed to setup app: %s\n", description.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string content_uri(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  return std::string(kScheme) + "://" + kHost + "/" + url;
}

gboolean on_terminate(gpointer data) {
  static_cast<Application*>(data)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run_event_loop(Application& app) {
  g_set_prgname(app.config().identifier.c_str());
  g_set_application_name(app.config().product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    // Not a fault of the program but of where it was started: said, and a plain failure.
    std::fprintf(stderr, "Failed to setup app: cannot open the display\n");
    return kNoDisplayExitCode;
  }

  // The web views follow the desktop's light or dark preference from their first paint on.
  std::unique_ptr<ViewColourScheme> colour_scheme;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    colour_scheme = std::make_unique<ViewColourScheme>(bus);
    g_object_unref(bus);
  }

  WebKitWebContext* context = webkit_web_context_get_default();
  register_resource_scheme(context, app.config());

  std::vector<std::shared_ptr<GtkShellWindow>> windows;
  for (const auto& settings : app.config().windows) {
    WebKitWebView* view = create_web_view(app, context, settings.label);
    auto window =
        std::make_shared<GtkShellWindow>(app, settings, app.config().default_window_icon, view);
    if (!window->gtk_window()) setup_failed("cannot create window " + settings.label);
    limit_context_menu(view);
    const bool main = settings.label == "main";
    reload_when_web_process_ends(
        view, content_uri(settings.url), [&app] { return app.exit_requested().has_value(); },
        [&app, main] {
          if (!main) return;
          // The links are the main page's: its successor is a new page to them.
          if (auto links = app.state().get<Links>()) links->new_page();
          app.page_gone();
        },
        [&app, main] {
          if (main) app.page_started();
        });
    webkit_web_view_load_uri(view, content_uri(settings.url).c_str());
    if (settings.label == "main") app.set_emitter(std::make_shared<WebViewEmitter>(view));
    windows.push_back(window);
    app.add_window(window);
    if (settings.visible) window->show();
  }
  app.set_accessory_handler([windows] {
    bool ok = true;
    for (const auto& w : windows) ok = w->set_accessory() && ok;
    return ok;
  });

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  app.set_exit_handler([loop](int) { g_main_loop_quit(loop); });
  // A hang-up (the terminal or the session gone) ends the program like SIGTERM,
  // not by the signal's default that would lose what is still unwritten.
  std::vector<guint> signal_sources;
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources.push_back(g_unix_signal_add(signum, on_terminate, &app));
  }

  if (const auto& hook = app.setup_hook()) {
    if (auto error = hook(app)) setup_failed("error encountered during setup hook: " + *error);
  }

  if (!app.exit_requested()) g_main_loop_run(loop);

  for (guint source : signal_sources) g_source_remove(source);
  app.set_exit_handler(nullptr);
  app.stop_services();
  g_main_loop_unref(loop);
  return app.exit_requested().value_or(0);
}

}  // namespace shell::gtk
