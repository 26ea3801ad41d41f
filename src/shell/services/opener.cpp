/*
 * Checks each URL against the allow list and hands it to GIO's default handler for its scheme,
 * reporting the result through a callback. start routes both the bridge operation opener.open_url
 * and the external link handler into open, so every URL from either path passes the same allow
 * check. A launch context is built for each call with the not-inherited variables unset. The heap
 * copy of `done` belongs to the launch callback until that callback runs.
 */
#include "shell/services/opener.h"

#include <gio/gio.h>

#include <memory>

#include "shell/core/application.h"

namespace shell {

bool OpenerService::allows(const std::string& url) const {
  // A URL that does not parse is refused just as one the allow list rejects.
  auto parts = parse_uri(url);
  return parts && allow_.allows(*parts);
}

void OpenerService::open(const std::string& url,
                         std::function<void(std::optional<std::string>)> done) const {
  // A refused URL calls `done` at once, before any launch is attempted.
  if (!allows(url)) return done("URL not allowed: " + url);
  using Done = std::function<void(std::optional<std::string>)>;
  std::unique_ptr<GAppLaunchContext, decltype(&g_object_unref)> context(g_app_launch_context_new(),
                                                                        &g_object_unref);
  for (const auto& name : not_inherited_)
    g_app_launch_context_unsetenv(context.get(), name.c_str());
  g_app_info_launch_default_for_uri_async(
      url.c_str(), context.get(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Retakes the callback boxed below, so it is freed after running on either branch.
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) return (*done)(std::nullopt);
        // A failure with no GError still yields text, so `done` never receives nullopt for a
        // failed launch.
        std::string message = error ? error->message : "cannot open the URL";
        if (error) g_error_free(error);
        (*done)(message);
      },
      new Done(std::move(done)));
}

StartResult OpenerService::start(Application& app) {
  app.bridge().add_operation("opener.open_url", [this](const BridgeCall& call, Responder respond) {
    auto url = call.args.find("url");
    if (url == call.args.end() || !url->is_string()) {
      return respond(BridgeReply::failure("open_url needs a url"));
    }
    // respond is copied into the callback because the launch completes after this handler returns.
    open(url->get<std::string>(), [respond](std::optional<std::string> error) {
      respond(error ? BridgeReply::failure(*error) : BridgeReply::success());
    });
  });
  // Links the document's window does not follow itself go to the browser.
  app.set_external_link_handler(
      [this](const std::string& url) { open(url, [](std::optional<std::string>) {}); });
  return StartResult::ok();
}

}  // namespace shell
