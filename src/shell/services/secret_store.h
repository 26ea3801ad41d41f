#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/support/outcome.h"

namespace shell {

// One secret of the app in the Secret Service's default collection, named by
// the attributes service = <app id> and account = <account> under the app's own
// schema. An item with the same two attributes under another schema is another
// program's: it is never read nor removed. Every call is asynchronous and ends
// exactly once; callbacks run on the main thread with the service's own error
// text on failure. The secret is never logged.
class SecretStore {
 public:
  SecretStore(std::string service, std::string account, std::string label);

  // The failure of get when the item exists but its collection stays locked.
  static constexpr const char* kLockedMessage = "the keyring that holds the secret is locked";

  // nullopt when there is no item of ours; an item that cannot be read is a
  // failure. Only with `may_prompt` does a locked keyring ask the user to unlock
  // it (once per call); without, a locked item that may be ours is a failure.
  void get(bool may_prompt, std::function<void(Outcome<std::optional<std::string>>)> done) const;
  // Adds the item or replaces its secret. nullopt on success, else the error.
  void set(const std::string& secret, std::function<void(std::optional<std::string>)> done) const;
  // Removes our item; no item counts as success. May ask to unlock.
  void remove(std::function<void(std::optional<std::string>)> done) const;

 private:
  std::string service_;
  std::string account_;
  std::string label_;
};

}  // namespace shell
