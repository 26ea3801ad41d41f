// The test binary doubles as a probe for system tests, inside a private session:
//
//   HORVANT_PROBE='[[command, args], ...]'  drives the real services through
//       the bridge (Secret Service, notifications); one JSON reply a line.
//   HORVANT_PAGE_PROBE=file.js  starts the whole program (minimized, plus the
//       JSON list of arguments in HORVANT_PAGE_PROBE_ARGS) and, once
//       the document has loaded, runs the file's text as the body of an async
//       function in the page; its result is printed as JSON and the program ends.
//
// Neither exists in the product: only this binary can run script in the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/api_key_commands.h"
#include "app/build_context.h"
#include "app/run.h"
#include "service_test_support.h"
#include "shell/gtk/event_loop.h"
#include "shell/services/notifications.h"

namespace {

[[noreturn]] void bridge_probe(const char* steps_text) {
  auto steps = nlohmann::json::parse(steps_text, nullptr, false);
  if (!steps.is_array()) {
    std::cerr << "HORVANT_PROBE must be a JSON list\n";
    _exit(2);
  }
  auto app = test_support::make_app();
  horvant::install_api_key_commands(*app);
  shell::NotificationService notifications;
  notifications.start(*app);
  for (const auto& step : steps) {
    auto reply = test_support::call(*app, step.at(0).get<std::string>(),
                                    step.size() > 1 ? step.at(1) : nlohmann::json::object());
    nlohmann::json line = reply.ok ? nlohmann::json{{"ok", true}, {"value", reply.value}}
                                   : nlohmann::json{{"ok", false}, {"error", reply.error}};
    std::cout << line.dump() << std::endl;
  }
  std::fflush(nullptr);
  _exit(0);
}

struct PageProbe {
  shell::Application* app;
  std::string script;
  bool ran = false;
};

void run_in_page(WebKitWebView* view, PageProbe* probe) {
  if (probe->ran) return;
  probe->ran = true;
  webkit_web_view_call_async_javascript_function(
      view, probe->script.c_str(), -1, nullptr, nullptr, "probe.js", nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* probe = static_cast<PageProbe*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::cout << nlohmann::json{{"probe_error", error->message}}.dump() << std::endl;
          g_error_free(error);
        } else {
          char* json = jsc_value_to_json(value, 0);
          std::cout << (json ? json : "null") << std::endl;
          g_free(json);
          g_object_unref(value);
        }
        std::fflush(nullptr);
        probe->app->request_exit(0);
      },
      probe);
}

WebKitWebView* web_view_in(GtkWidget* widget) {
  if (!widget) return nullptr;
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* item = children; item && !found; item = item->next) {
    found = web_view_in(GTK_WIDGET(item->data));
  }
  g_list_free(children);
  return found;
}

WebKitWebView* find_web_view() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* item = windows; item && !found; item = item->next) {
    found = web_view_in(GTK_WIDGET(item->data));
  }
  g_list_free(windows);
  return found;
}

[[noreturn]] void page_probe(const char* script_path) {
  PageProbe probe{nullptr, test_support::read_file(script_path)};
  if (probe.script.empty()) {
    std::cerr << "cannot read " << script_path << "\n";
    _exit(2);
  }
  shell::Builder builder = horvant::make_builder();
  std::vector<std::string> args{"horvant", "--minimized"};
  if (const char* extra = std::getenv("HORVANT_PAGE_PROBE_ARGS")) {
    for (const auto& arg : nlohmann::json::parse(extra)) args.push_back(arg.get<std::string>());
  }
  shell::BuildResult built = builder.build(horvant::build_context(), args);
  if (!built.app) {
    std::cerr << "build failed: " << built.error << "\n";
    _exit(3);
  }
  probe.app = built.app.get();
  auto setup = built.app->setup_hook();
  built.app->set_setup_hook([setup, &probe](shell::Application& app) -> std::optional<std::string> {
    if (auto error = setup(app)) return error;
    WebKitWebView* view = find_web_view();
    if (!view) return std::string("no web view");
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED)
                         run_in_page(v, static_cast<PageProbe*>(data));
                     }),
                     &probe);
    return std::nullopt;
  });
  const int code = shell::gtk::run_event_loop(*built.app);
  std::fflush(nullptr);
  _exit(code);
}

// Runs inside main, after every static object of the program exists.
class ProbeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* steps = std::getenv("HORVANT_PROBE")) bridge_probe(steps);
    if (const char* script = std::getenv("HORVANT_PAGE_PROBE")) page_probe(script);
  }
};

::testing::Environment* const probe_environment =
    ::testing::AddGlobalTestEnvironment(new ProbeEnvironment);

}  // namespace
