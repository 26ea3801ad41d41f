/*
 * Provides the notification.* bridge operations over the session bus's
 * org.freedesktop.Notifications service. call_bus performs one asynchronous method call in two
 * steps: get the bus, then call, and pass the reply or error to a callback. server_present checks
 * whether the name has an owner, and falls back to whether the bus can activate it. notify asks
 * for the server's capabilities, escapes the body when markup is read, then sends Notify. start
 * registers the operations, and both permission operations answer from server presence alone.
 */
#include "shell/services/notifications.h"

#include <gio/gio.h>

#include <memory>

#include "shell/core/application.h"

namespace shell {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Takes ownership of the error, strips the remote-error prefix D-Bus adds, and returns the
// message. Callers pass a copy, since call_bus frees the error it gave them.
std::string take_message(GError* error) {
  std::unique_ptr<GError, decltype(&g_error_free)> owned(error, &g_error_free);
  g_dbus_error_strip_remote_error(owned.get());
  return owned->message;
}

using Reply = std::function<void(GVariant* result, GError* error)>;

// One asynchronous method call on the session bus; `reply` owns nothing it gets.
void call_bus(const char* name, const char* path, const char* interface, const char* method,
              GVariant* parameters, const GVariantType* reply_type, Reply reply) {
  // Lives on the heap across both async steps. Each callback rebuilds the unique_ptr, and the last
  // one frees the Call.
  struct Call {
    std::string name, path, interface, method;
    GVariant* parameters;
    const GVariantType* reply_type;
    Reply reply;
  };
  // ref_sink takes over a floating variant such as the one g_variant_new returns. The Call then
  // owns it and unrefs it after the call or after a bus failure.
  auto* call = new Call{name,
                        path,
                        interface,
                        method,
                        parameters ? g_variant_ref_sink(parameters) : nullptr,
                        reply_type,
                        std::move(reply)};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        // Without a bus, `reply` gets the error directly and the method is never called.
        if (!bus) {
          call->reply(nullptr, error);
          g_error_free(error);
          if (call->parameters) g_variant_unref(call->parameters);
          return;
        }
        // Released again because the method callback now owns the Call. The call times out after
        // 10000 ms.
        Call* raw = call.release();
        g_dbus_connection_call(
            bus, raw->name.c_str(), raw->path.c_str(), raw->interface.c_str(), raw->method.c_str(),
            raw->parameters, raw->reply_type, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Call> call(static_cast<Call*>(data));
              GError* error = nullptr;
              GVariant* value =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
              call->reply(value, error);
              if (value) g_variant_unref(value);
              if (error) g_error_free(error);
              if (call->parameters) g_variant_unref(call->parameters);
            },
            raw);
        g_object_unref(bus);
      },
      call);
}

// Looks for an exact string in an "(as)" reply. A null reply, as after an error, gives false.
bool contains(GVariant* strings, const char* wanted) {
  if (!strings) return false;
  GVariantIter* iter = nullptr;
  const char* item = nullptr;
  bool found = false;
  g_variant_get(strings, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &item)) {
    if (g_strcmp0(item, wanted) == 0) found = true;
  }
  g_variant_iter_free(iter);
  return found;
}

}  // namespace

// Only if no running server owns the name does it ask whether the bus can start one. An error at
// either step counts as absent.
void NotificationService::server_present(std::function<void(bool)> done) {
  call_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
           g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"),
           [done = std::move(done)](GVariant* result, GError*) {
             gboolean owned = FALSE;
             if (result) g_variant_get(result, "(b)", &owned);
             if (owned) return done(true);
             call_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
                      [done](GVariant* names, GError*) { done(contains(names, kName)); });
           });
}

void NotificationService::notify(const std::string& title, const std::string& body,
                                 std::function<void(std::optional<std::string>)> done) const {
  // Servers that read markup in the body get it escaped, so the text shows as written.
  call_bus(kName, kPath, kName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
           [title, body, done = std::move(done), app_name = app_name_, entry = desktop_entry_](
               GVariant* capabilities, GError* error) {
             // A failed GetCapabilities ends the notify with its error, and nothing is shown.
             if (error) return done(take_message(g_error_copy(error)));
             std::string shown = body;
             if (contains(capabilities, "body-markup")) {
               std::unique_ptr<gchar, decltype(&g_free)> escaped(
                   g_markup_escape_text(body.c_str(), -1), &g_free);
               shown = escaped.get();
             }
             GVariantBuilder hints;
             g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
             if (!entry.empty()) {
               g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                                     g_variant_new_string(entry.c_str()));
             }
             // The application's icon is installed under the name of its desktop entry.
             GVariant* parameters =
                 g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, entry.c_str(),
                               title.c_str(), shown.c_str(), nullptr, &hints, -1);
             // Notify's arguments in order: app name, replaces-id 0 for a new notification, the
             // desktop entry as icon, summary, body, no actions, hints, and a timeout of -1 for
             // the server's default.
             call_bus(kName, kPath, kName, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                      [done](GVariant*, GError* error) {
                        if (error) return done(take_message(g_error_copy(error)));
                        done(std::nullopt);
                      });
           });
}

StartResult NotificationService::start(Application& app) {
  // The identifier serves as both the desktop-entry hint and the icon name.
  desktop_entry_ = app.config().identifier;
  Bridge& bridge = app.bridge();
  bridge.add_operation(
      "notification.is_permission_granted", [](const BridgeCall&, Responder respond) {
        server_present([respond](bool present) { respond(BridgeReply::success(present)); });
      });
  bridge.add_operation("notification.request_permission", [](const BridgeCall&, Responder respond) {
    server_present(
        [respond](bool present) { respond(BridgeReply::success(present ? "granted" : "denied")); });
  });
  // A missing or non-string title fails; a missing body becomes empty.
  bridge.add_operation("notification.notify", [this](const BridgeCall& call, Responder respond) {
    auto title = call.args.find("title");
    if (title == call.args.end() || !title->is_string()) {
      return respond(BridgeReply::failure("notify needs a title"));
    }
    auto body = call.args.find("body");
    const std::string body_text =
        body != call.args.end() && body->is_string() ? body->get<std::string>() : "";
    notify(title->get<std::string>(), body_text, [respond](std::optional<std::string> error) {
      respond(error ? BridgeReply::failure(*error) : BridgeReply::success());
    });
  });
  return StartResult::ok();
}

}  // namespace shell
