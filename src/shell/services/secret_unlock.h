#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/support/outcome.h"

namespace shell {

// Asks the Secret Service on `bus` to unlock the objects at `paths` (items or
// collections), with its prompt where it shows one. `done` runs exactly once on
// the main thread: true when the service unlocked them, false when the prompt was
// dismissed, an error text when the service failed or left the bus meanwhile.
// Done here rather than through libsecret, whose unlock never ends when its
// prompt is dismissed.
void unlock_secret_objects(GDBusConnection* bus, const std::vector<std::string>& paths,
                           std::function<void(Outcome<bool>)> done);

}  // namespace shell
