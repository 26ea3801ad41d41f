#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/support/outcome.h"

namespace shell {

// One secret of the app in the Secret Service's default collection, named by
// the attributes service = <app id> and account = <account>. Every call is
// asynchronous; callbacks run on the main thread with the service's own
// error text on failure. The secret is never logged.
class SecretStore {
 public:
  SecretStore(std::string service, std::string account, std::string label);

  // The failure of get when the item exists but its collection stays locked.
  static constexpr const char* kLockedMessage = "the keyring that holds the secret is locked";

  // nullopt when there is no item; an item that cannot be read is a failure.
  void get(std::function<void(Outcome<std::optional<std::string>>)> done) const;
  // Adds the item or replaces its secret. nullopt on success, else the error.
  void set(const std::string& secret, std::function<void(std::optional<std::string>)> done) const;
  // Removes the item; no item counts as success.
  void remove(std::function<void(std::optional<std::string>)> done) const;

 private:
  std::string service_;
  std::string account_;
  std::string label_;
};

}  // namespace shell
