/*
 * Drives the Secret Service's Unlock method over raw D-Bus. The Unlock call comes first; when the
 * service answers with a prompt path, the code subscribes to that prompt's Completed signal and to
 * owner changes of the service name, then calls Prompt. Pending calls and subscriptions each hold
 * their own heap copy of a shared Unlock record, so it lives until the last of them is done.
 * finish delivers the first outcome, drops both subscriptions and makes any later answer a no-op.
 * When no prompt is needed, the number of objects unlocked is compared with the number asked for.
 */
#include "shell/services/secret_unlock.h"

#include <memory>
#include <utility>

#include "shell/support/gobject_ptr.h"

namespace shell {
namespace {

constexpr const char* kName = "org.freedesktop.secrets";
constexpr const char* kPath = "/org/freedesktop/secrets";

// Takes ownership of `error` and frees it after copying out its message without the remote-error
// prefix.
std::string text_of(GError* error) {
  std::unique_ptr<GError, decltype(&g_error_free)> owned(error, &g_error_free);
  g_dbus_error_strip_remote_error(owned.get());
  return owned->message ? owned->message : "Secret Service error";
}

// One unlock under way; `finish` ends it once, whichever answer comes first.
struct Unlock {
  GObjectPtr<GDBusConnection> bus;
  // The number of paths requested, compared with the count unlocked when no prompt is needed.
  std::size_t wanted = 0;
  std::function<void(Outcome<bool>)> done;
  // Subscription ids, with 0 meaning not subscribed; finish zeroes them so it never unsubscribes
  // twice.
  guint completed = 0;
  guint owner_changed = 0;

  void finish(Outcome<bool> outcome) {
    // Unsubscribing lets GLib free the copies the subscriptions hold through release.
    if (completed) g_dbus_connection_signal_unsubscribe(bus.get(), completed);
    if (owner_changed) g_dbus_connection_signal_unsubscribe(bus.get(), owner_changed);
    completed = owner_changed = 0;
    if (!done) return;
    // done is moved out and cleared before it is called, so a second finish, even one reached from
    // inside the call, finds it empty.
    auto call = std::move(done);
    done = nullptr;
    call(std::move(outcome));
  }
};
using UnlockPtr = std::shared_ptr<Unlock>;

// Each hold is matched by one take in a call callback or by release as a subscription's free
// function.
gpointer hold(const UnlockPtr& unlock) { return new UnlockPtr(unlock); }
UnlockPtr take(gpointer data) {
  std::unique_ptr<UnlockPtr> held(static_cast<UnlockPtr*>(data));
  return *held;
}
void release(gpointer data) { delete static_cast<UnlockPtr*>(data); }

void on_completed(GDBusConnection*, const char*, const char*, const char*, const char*,
                  GVariant* parameters, gpointer data) {
  // A Completed signal with unexpected arguments is ignored, leaving the unlock waiting for
  // another answer.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
  gboolean dismissed = TRUE;
  g_variant_get_child(parameters, 0, "b", &dismissed);
  (*static_cast<UnlockPtr*>(data))->finish(!dismissed);
}

void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GVariant* parameters, gpointer data) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  // An empty new owner means the service left the bus, which ends the wait that its Completed
  // signal would otherwise never end.
  if (!*new_owner)
    (*static_cast<UnlockPtr*>(data))->finish(std::string("the Secret Service left the bus"));
}

void on_prompted(GObject* source, GAsyncResult* result, gpointer data) {
  UnlockPtr unlock = take(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  // The answer itself comes with the prompt's Completed signal.
  if (error) unlock->finish(text_of(error));
}

void on_unlock_called(GObject* source, GAsyncResult* result, gpointer data) {
  UnlockPtr unlock = take(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A failed Unlock call ends at once with the service's error text.
  if (!reply) return unlock->finish(text_of(error));
  GVariant* unlocked = nullptr;
  const char* prompt = nullptr;
  g_variant_get(reply, "(@ao&o)", &unlocked, &prompt);
  const std::size_t count = g_variant_n_children(unlocked);
  g_variant_unref(unlocked);
  // A prompt path of "/" means no user step is needed; example: asking for 3 paths and getting 2
  // back unlocked gives false.
  if (g_strcmp0(prompt, "/") == 0) {
    g_variant_unref(reply);
    return unlock->finish(count >= unlock->wanted);
  }
  GDBusConnection* bus = unlock->bus.get();
  // Both subscriptions are in place before Prompt is called, so a Completed signal sent right
  // after it cannot be missed.
  unlock->completed = g_dbus_connection_signal_subscribe(
      bus, nullptr, "org.freedesktop.Secret.Prompt", "Completed", prompt, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_completed, hold(unlock), release);
  unlock->owner_changed = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", kName, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, hold(unlock),
      release);
  // The prompt may wait for the user as long as it takes: no time-out of our own.
  g_dbus_connection_call(bus, kName, prompt, "org.freedesktop.Secret.Prompt", "Prompt",
                         g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_prompted, hold(unlock));
  g_variant_unref(reply);
}

}  // namespace

void unlock_secret_objects(GDBusConnection* bus, const std::vector<std::string>& paths,
                           std::function<void(Outcome<bool>)> done) {
  auto unlock = std::make_shared<Unlock>();
  // The Unlock keeps its own reference to the connection for the unsubscribe calls finish makes
  // later.
  unlock->bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  unlock->wanted = paths.size();
  unlock->done = std::move(done);
  GVariantBuilder objects;
  g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
  // With no paths, `wanted` is 0, so an answer that needs no prompt counts as success.
  for (const auto& path : paths) g_variant_builder_add(&objects, "o", path.c_str());
  g_dbus_connection_call(bus, kName, kPath, "org.freedesktop.Secret.Service", "Unlock",
                         g_variant_new("(ao)", &objects), G_VARIANT_TYPE("(aoo)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_unlock_called, hold(unlock));
}

}  // namespace shell
