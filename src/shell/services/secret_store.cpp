#include "shell/services/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace shell {
namespace {

// Our item's schema: service and account, with `flags` saying whether its name must match.
constexpr SecretSchema schema_with(SecretSchemaFlags flags) {
  return {"app.horvant.desktop.Secret",
          flags,
          {
              {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
          },
          0,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr};
}

// What the item is stored under.
const SecretSchema* schema() {
  static const SecretSchema value = schema_with(SECRET_SCHEMA_NONE);
  return &value;
}

// What the item is found by: service and account alone. A keyring loaded locked from its
// file shows gnome-keyring's generic schema name instead of ours, so matching the name
// would take a locked item for no item and never ask the user to unlock it.
const SecretSchema* match() {
  static const SecretSchema value = schema_with(SECRET_SCHEMA_DONT_MATCH_NAME);
  return &value;
}

// The callback travels through libsecret as a boxed pointer.
template <class Done>
gpointer box(Done done) {
  return new Done(std::move(done));
}
template <class Done>
std::unique_ptr<Done> unbox(gpointer data) {
  return std::unique_ptr<Done>(static_cast<Done*>(data));
}

std::string take_message(GError* error) {
  std::unique_ptr<GError, decltype(&g_error_free)> owned(error, &g_error_free);
  // "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: ..." reads better without the prefix.
  g_dbus_error_strip_remote_error(owned.get());
  return owned->message ? owned->message : "Secret Service error";
}

// Calls `done` with nothing when no item of ours is left, or with the locked text when one
// stays in a collection that could not be unlocked.
void when_not_locked(const std::string& service, const std::string& account,
                     std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  secret_password_search(
      match(), SECRET_SEARCH_NONE, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto done = unbox<Done>(data);
        GError* error = nullptr;
        GList* items = secret_password_search_finish(result, &error);
        if (error) return (*done)(take_message(error));
        const bool locked = items != nullptr;
        g_list_free_full(items, g_object_unref);
        (*done)(locked ? std::optional<std::string>(SecretStore::kLockedMessage) : std::nullopt);
      },
      box<Done>(std::move(done)), "service", service.c_str(), "account", account.c_str(), nullptr);
}

}  // namespace

SecretStore::SecretStore(std::string service, std::string account, std::string label)
    : service_(std::move(service)), account_(std::move(account)), label_(std::move(label)) {}

void SecretStore::get(std::function<void(Outcome<std::optional<std::string>>)> done) const {
  using Done = std::function<void(Outcome<std::optional<std::string>>)>;
  struct Lookup {
    Done done;
    std::string service;
    std::string account;
  };
  secret_password_lookup(
      match(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto lookup = unbox<Lookup>(data);
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_finish(result, &error);
        if (error) return lookup->done(take_message(error));
        if (secret) {
          std::string value(secret);
          secret_password_free(secret);
          return lookup->done(std::optional<std::string>(std::move(value)));
        }
        // Nothing read: no item, or one in a collection that stayed locked (its unlock
        // prompt dismissed or impossible). Only the first is "no key".
        when_not_locked(lookup->service, lookup->account,
                        [done = std::move(lookup->done)](std::optional<std::string> failure) {
                          if (failure) return done(std::move(*failure));
                          done(std::optional<std::string>());
                        });
      },
      box<Lookup>(Lookup{std::move(done), service_, account_}), "service", service_.c_str(),
      "account", account_.c_str(), nullptr);
}

void SecretStore::set(const std::string& secret,
                      std::function<void(std::optional<std::string>)> done) const {
  using Done = std::function<void(std::optional<std::string>)>;
  secret_password_store(
      schema(), SECRET_COLLECTION_DEFAULT, label_.c_str(), secret.c_str(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto done = unbox<Done>(data);
        GError* error = nullptr;
        if (!secret_password_store_finish(result, &error)) {
          return (*done)(error ? take_message(error) : std::string("the secret was not stored"));
        }
        (*done)(std::nullopt);
      },
      box<Done>(std::move(done)), "service", service_.c_str(), "account", account_.c_str(),
      nullptr);
}

void SecretStore::remove(std::function<void(std::optional<std::string>)> done) const {
  struct Remove {
    std::function<void(std::optional<std::string>)> done;
    std::string service;
    std::string account;
  };
  secret_password_clear(
      match(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto remove = unbox<Remove>(data);
        GError* error = nullptr;
        const bool removed = secret_password_clear_finish(result, &error);
        if (error) return remove->done(take_message(error));
        if (removed) return remove->done(std::nullopt);
        // Nothing removed: there was no item, or it stays in a locked collection.
        when_not_locked(remove->service, remove->account, std::move(remove->done));
      },
      box<Remove>(Remove{std::move(done), service_, account_}), "service", service_.c_str(),
      "account", account_.c_str(), nullptr);
}

}  // namespace shell
