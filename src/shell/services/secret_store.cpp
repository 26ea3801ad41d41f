/*
 * Keeps one secret in the Secret Service through libsecret, with its own unlock path for locked
 * items and collections. Each public call first obtains the service and then builds a shared Run
 * that the asynchronous steps pass along. get and remove search by the service and account
 * attributes and split the hits into readable items of this schema and locked items whose owner is
 * unknown. Locked hits are unlocked at most once per Run before searching again. set unlocks the
 * default collection itself before storing, so libsecret never has to prompt; callback data is
 * boxed on the heap and unboxed by the one callback that receives it.
 */
#include "shell/services/secret_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "shell/services/secret_unlock.h"
#include "shell/support/gobject_ptr.h"

namespace shell {
namespace {

// Besides naming the schema, this is compared with each found item's schema name to tell this
// app's items from other programs' items that carry the same attributes.
constexpr const char* kSchemaName = "app.horvant.desktop.Secret";

// What our item is stored under: its schema name goes along as xdg:schema.
const SecretSchema* schema() {
  // A function-local static, so the schema outlives every asynchronous store call that points to
  // it; the entry with a null name ends the attribute list.
  static const SecretSchema value = {kSchemaName,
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

// Takes ownership of `error` and frees it, so callers must neither use nor free it afterwards.
std::string take_message(GError* error) {
  std::unique_ptr<GError, decltype(&g_error_free)> owned(error, &g_error_free);
  // "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: ..." reads better without the prefix.
  g_dbus_error_strip_remote_error(owned.get());
  return owned->message ? owned->message : "Secret Service error";
}

using ServicePtr = GObjectPtr<SecretService>;
using ItemPtr = GObjectPtr<SecretItem>;

// The items under service and account, as far as they can be told apart now.
struct Found {
  std::vector<ItemPtr> ours;         // readable and of our schema, the newest first
  std::vector<std::string> unknown;  // locked: whose they are shows only once unlocked
};

// One call of the store: the steps below hand it on until one of them calls `end`.
struct Run {
  ServicePtr service;
  std::string service_name;
  std::string account;
  // False only for get without prompting; set and remove always build their Run with true.
  bool may_prompt = true;
  bool unlocked_once = false;  // the user was asked (or the service unlocked) once already
};
using RunPtr = std::shared_ptr<Run>;

// Moves a value to the heap to travel as a GIO callback's gpointer; each box here is paired with
// exactly one unbox in the callback it is passed to.
template <class T>
gpointer box(T value) {
  return new T(std::move(value));
}
template <class T>
std::unique_ptr<T> unbox(gpointer data) {
  // The returned owner deletes the boxed value when the callback's scope ends, on every return
  // path.
  return std::unique_ptr<T>(static_cast<T*>(data));
}

// The SecretService object is a GDBusProxy, so the raw D-Bus calls for unlocking go over the same
// connection libsecret uses.
GDBusConnection* bus_of(const RunPtr& run) {
  return g_dbus_proxy_get_connection(G_DBUS_PROXY(run->service.get()));
}

// A null service without a GError still reports failure as text, so `done` always gets either a
// service or a message.
void with_service(std::function<void(Outcome<ServicePtr>)> done) {
  using Done = std::function<void(Outcome<ServicePtr>)>;
  secret_service_get(
      SECRET_SERVICE_NONE, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto done = unbox<Done>(data);
        GError* error = nullptr;
        ServicePtr service(secret_service_get_finish(result, &error));
        if (!service) return (*done)(error ? take_message(error) : "no Secret Service");
        (*done)(std::move(service));
      },
      box<Done>(std::move(done)));
}

void find(const RunPtr& run, std::function<void(Outcome<Found>)> done) {
  using Done = std::function<void(Outcome<Found>)>;
  // The table neither copies nor frees its keys and values; the literals and the strings in run
  // outlive it, since it is released when find returns.
  std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attributes(
      g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                      const_cast<char*>(run->service_name.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                      const_cast<char*>(run->account.c_str()));
  // Any schema, locked or not, never unlocking: what is found is sorted below.
  secret_service_search(
      run->service.get(), nullptr, attributes.get(), SECRET_SEARCH_ALL, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto done = unbox<Done>(data);
        GError* error = nullptr;
        // A failed search ends with the error before any item is looked at.
        GList* items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
        if (error) return (*done)(take_message(error));
        Found found;
        for (GList* item = items; item; item = item->next) {
          auto* one = SECRET_ITEM(item->data);
          // A locked item is kept only by its object path, for unlock_once, and is not yet counted
          // as ours.
          if (secret_item_get_locked(one)) {
            found.unknown.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(one)));
            continue;
          }
          std::unique_ptr<gchar, decltype(&g_free)> name(secret_item_get_schema_name(one), &g_free);
          // g_strcmp0 treats a null schema name as different, so an item without a schema name is
          // never taken as ours.
          if (g_strcmp0(name.get(), kSchemaName) == 0)
            found.ours.emplace_back(SECRET_ITEM(g_object_ref(one)));
        }
        // Releases the list and its references; the items kept in ours hold their own.
        g_list_free_full(items, g_object_unref);
        // Newest first by modification time; the stable sort keeps search order among equal times,
        // and get_step reads only the front.
        std::stable_sort(found.ours.begin(), found.ours.end(), [](const auto& a, const auto& b) {
          return secret_item_get_modified(a.get()) > secret_item_get_modified(b.get());
        });
        (*done)(std::move(found));
      },
      box<Done>(std::move(done)));
}

// Unlocks the items that may be ours, asking the user at most once per call; `then`
// runs after it with false when they stay locked.
void unlock_once(const RunPtr& run, const std::vector<std::string>& paths,
                 std::function<void(Outcome<bool>)> then) {
  // Returns false instead of prompting when prompting is off or a prompt already ran for this Run,
  // which is what stops get_step from looping.
  if (!run->may_prompt || run->unlocked_once) return then(false);
  // Set before the call, so a failed or dismissed unlock also counts as the one try.
  run->unlocked_once = true;
  unlock_secret_objects(bus_of(run), paths, std::move(then));
}

// Loads the secret into the item and copies its bytes with their length, so a secret containing
// NUL bytes is kept whole.
void read_secret(const ItemPtr& item,
                 std::function<void(Outcome<std::optional<std::string>>)> done) {
  using Done = std::function<void(Outcome<std::optional<std::string>>)>;
  struct Read {
    ItemPtr item;
    Done done;
  };
  SecretItem* raw = item.get();
  secret_item_load_secret(
      raw, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // The boxed Read holds its own item reference, keeping the item alive until loading ends
        // even after the caller's Found is gone.
        auto read = unbox<Read>(data);
        GError* error = nullptr;
        if (!secret_item_load_secret_finish(read->item.get(), result, &error))
          return read->done(error ? take_message(error) : SecretStore::kLockedMessage);
        SecretValue* value = secret_item_get_secret(read->item.get());
        // A null value after a successful load is reported as the locked message.
        if (!value) return read->done(std::string(SecretStore::kLockedMessage));
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string secret(bytes, length);
        // The value is released once its bytes have been copied into `secret`.
        secret_value_unref(value);
        read->done(std::optional<std::string>(std::move(secret)));
      },
      box<Read>(Read{ItemPtr(SECRET_ITEM(g_object_ref(raw))), std::move(done)}));
}

// Example: one readable item of ours gives its secret; no hits give nullopt; only locked hits lead
// to one unlock and a second search, where items that turn out to be other programs' leave nothing
// and give nullopt.
void get_step(const RunPtr& run, std::function<void(Outcome<std::optional<std::string>>)> done) {
  find(run, [run, done = std::move(done)](Outcome<Found> outcome) mutable {
    if (auto* error = std::get_if<std::string>(&outcome)) return done(*error);
    auto& found = std::get<Found>(outcome);
    // With several items of ours, only the newest is read.
    if (!found.ours.empty()) return read_secret(found.ours.front(), std::move(done));
    if (found.unknown.empty()) return done(std::optional<std::string>());
    unlock_once(run, found.unknown, [run, done = std::move(done)](Outcome<bool> unlocked) mutable {
      if (auto* error = std::get_if<std::string>(&unlocked)) return done(*error);
      // A dismissed prompt, or a Run that may not prompt, ends here with the locked message.
      if (!std::get<bool>(unlocked)) return done(std::string(SecretStore::kLockedMessage));
      get_step(run, std::move(done));  // now they show whose they are
    });
  });
}

// Deletes the items one at a time from the back, starting the next from each completion; the first
// error stops the rest and is what `done` receives.
void delete_all(std::vector<ItemPtr> items, std::function<void(std::optional<std::string>)> done) {
  if (items.empty()) return done(std::nullopt);
  using Done = std::function<void(std::optional<std::string>)>;
  struct Delete {
    std::vector<ItemPtr> rest;
    Done done;
  };
  ItemPtr item = std::move(items.back());
  items.pop_back();
  secret_item_delete(
      item.get(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto next = unbox<Delete>(data);
        GError* error = nullptr;
        // A failed delete that reports no GError is passed over, and the loop goes on.
        if (!secret_item_delete_finish(SECRET_ITEM(source), result, &error) && error)
          return next->done(take_message(error));
        delete_all(std::move(next->rest), std::move(next->done));
      },
      box<Delete>(Delete{std::move(items), std::move(done)}));
}

void remove_step(const RunPtr& run, std::function<void(std::optional<std::string>)> done) {
  find(run, [run, done = std::move(done)](Outcome<Found> outcome) mutable {
    if (auto* error = std::get_if<std::string>(&outcome)) return done(*error);
    auto& found = std::get<Found>(outcome);
    // Unlocks only while a prompt is still allowed; whatever the unlock answers, the retry skips
    // this branch because unlocked_once is now set.
    if (!found.unknown.empty() && run->may_prompt && !run->unlocked_once) {
      // Locked items may be ours or another's: unlocked first, they say which.
      return unlock_once(run, found.unknown,
                         [run, done = std::move(done)](Outcome<bool> unlocked) mutable {
                           if (auto* error = std::get_if<std::string>(&unlocked))
                             return done(*error);
                           remove_step(run, std::move(done));
                         });
    }
    // Example: two readable items of ours and one that stays locked: both are deleted, then `done`
    // gets kLockedMessage rather than success.
    const bool some_locked = !found.unknown.empty();
    delete_all(std::move(found.ours), [some_locked,
                                       done = std::move(done)](std::optional<std::string> error) {
      if (error) return done(std::move(error));
      // One that stays locked may be ours: not gone for sure.
      done(some_locked ? std::optional<std::string>(SecretStore::kLockedMessage) : std::nullopt);
    });
  });
}

// Whether the default collection is locked, unlocked first when it is (a store into a
// locked collection would go through libsecret's unlock, which hangs on a dismissed prompt).
void unlock_default_collection(const RunPtr& run,
                               std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  struct Step {
    RunPtr run;
    Done done;
  };
  // Reads the path behind the default alias directly over D-Bus instead of asking libsecret.
  g_dbus_connection_call(
      bus_of(run), "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto step = unbox<Step>(data);
        GError* error = nullptr;
        GVariant* alias = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!alias) return step->done(take_message(error));
        const char* path = nullptr;
        // The "&o" form borrows the string from alias, so it is copied into collection before
        // alias is released.
        g_variant_get(alias, "(&o)", &path);
        const std::string collection = path;
        g_variant_unref(alias);
        if (collection == "/") return step->done(std::nullopt);  // the store makes one
        // The collection path is boxed with the step, since the Get reply alone does not say which
        // collection to unlock.
        g_dbus_connection_call(
            bus_of(step->run), "org.freedesktop.secrets", collection.c_str(),
            "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto step = unbox<std::pair<Step, std::string>>(data);
              GError* error = nullptr;
              GVariant* reply =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
              if (!reply) return step->first.done(take_message(error));
              GVariant* value = nullptr;
              g_variant_get(reply, "(v)", &value);
              // A Locked property that is not a boolean counts as unlocked.
              const bool locked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                                  g_variant_get_boolean(value);
              g_variant_unref(value);
              g_variant_unref(reply);
              if (!locked) return step->first.done(std::nullopt);
              // Runs with set's Run, whose prompt is still unused, so the user is asked here.
              unlock_once(step->first.run, {step->second},
                          [done = std::move(step->first.done)](Outcome<bool> unlocked) {
                            if (auto* error = std::get_if<std::string>(&unlocked))
                              return done(*error);
                            // A dismissed prompt fails the store with the locked message instead
                            // of storing.
                            done(std::get<bool>(unlocked)
                                     ? std::nullopt
                                     : std::optional<std::string>(SecretStore::kLockedMessage));
                          });
            },
            box<std::pair<Step, std::string>>(
                {Step{step->run, std::move(step->done)}, collection}));
      },
      box<Step>(Step{run, std::move(done)}));
}

}  // namespace

SecretStore::SecretStore(std::string service, std::string account, std::string label)
    : service_(std::move(service)), account_(std::move(account)), label_(std::move(label)) {}

void SecretStore::get(bool may_prompt,
                      std::function<void(Outcome<std::optional<std::string>>)> done) const {
  // Service and account are captured by value, so the callback never touches this.
  with_service([may_prompt, service = service_, account = account_,
                done = std::move(done)](Outcome<ServicePtr> outcome) mutable {
    if (auto* error = std::get_if<std::string>(&outcome)) return done(*error);
    auto run = std::make_shared<Run>(
        Run{std::move(std::get<ServicePtr>(outcome)), service, account, may_prompt, false});
    // The service is now known; the search and read steps take over from here.
    get_step(run, std::move(done));
  });
}

void SecretStore::set(const std::string& secret,
                      std::function<void(std::optional<std::string>)> done) const {
  // The secret and label are captured by value and stay in memory until the store completes.
  with_service([secret, service = service_, account = account_, label = label_,
                done = std::move(done)](Outcome<ServicePtr> outcome) mutable {
    if (auto* error = std::get_if<std::string>(&outcome)) return done(*error);
    auto run = std::make_shared<Run>(
        Run{std::move(std::get<ServicePtr>(outcome)), service, account, true, false});
    // Makes sure the default collection is open before secret_password_store runs, so that store
    // never has to prompt.
    unlock_default_collection(
        run, [run, secret, label, done = std::move(done)](std::optional<std::string> error) {
          if (error) return done(std::move(error));
          using Done = std::function<void(std::optional<std::string>)>;
          // Under our schema, the service replaces our item and no other program's.
          secret_password_store(
              schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
              [](GObject*, GAsyncResult* result, gpointer data) {
                auto done = unbox<Done>(data);
                GError* error = nullptr;
                // A failure with no GError still reports text, so success is only ever reported as
                // nullopt.
                if (!secret_password_store_finish(result, &error)) {
                  return (*done)(error ? take_message(error)
                                       : std::string("the secret was not stored"));
                }
                (*done)(std::nullopt);
              },
              box<Done>(std::move(done)), "service", run->service_name.c_str(), "account",
              run->account.c_str(), nullptr);
        });
  });
}

// Removal always builds its Run with prompting allowed.
void SecretStore::remove(std::function<void(std::optional<std::string>)> done) const {
  with_service([service = service_, account = account_,
                done = std::move(done)](Outcome<ServicePtr> outcome) mutable {
    if (auto* error = std::get_if<std::string>(&outcome)) return done(*error);
    auto run = std::make_shared<Run>(
        Run{std::move(std::get<ServicePtr>(outcome)), service, account, true, false});
    remove_step(run, std::move(done));
  });
}

}  // namespace shell
