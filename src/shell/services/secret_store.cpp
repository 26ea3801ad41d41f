#include "shell/services/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace shell {
namespace {

const SecretSchema* schema() {
  static const SecretSchema value = {"app.horvant.desktop.Secret",
                                     SECRET_SCHEMA_NONE,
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

}  // namespace

SecretStore::SecretStore(std::string service, std::string account, std::string label)
    : service_(std::move(service)), account_(std::move(account)), label_(std::move(label)) {}

void SecretStore::get(std::function<void(Outcome<std::optional<std::string>>)> done) const {
  using Done = std::function<void(Outcome<std::optional<std::string>>)>;
  secret_password_lookup(
      schema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto done = unbox<Done>(data);
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_finish(result, &error);
        if (error) return (*done)(take_message(error));
        if (!secret) return (*done)(std::optional<std::string>());
        std::string value(secret);
        secret_password_free(secret);
        (*done)(std::optional<std::string>(std::move(value)));
      },
      box<Done>(std::move(done)), "service", service_.c_str(), "account", account_.c_str(),
      nullptr);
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
  using Done = std::function<void(std::optional<std::string>)>;
  secret_password_clear(
      schema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto done = unbox<Done>(data);
        GError* error = nullptr;
        secret_password_clear_finish(result, &error);  // false without error: nothing to remove
        if (error) return (*done)(take_message(error));
        (*done)(std::nullopt);
      },
      box<Done>(std::move(done)), "service", service_.c_str(), "account", account_.c_str(),
      nullptr);
}

}  // namespace shell
