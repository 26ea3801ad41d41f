#pragma once

#include <memory>

#include "shell/core/application.h"
#include "shell/services/secret_store.h"

namespace horvant {

// The secure store of the API key: the item's attributes.
inline constexpr const char* kApiKeyAccount = "apiKey";

// Installs get_api_key, set_api_key and delete_api_key on the bridge.
void install_api_key_commands(shell::Application& app, std::shared_ptr<shell::SecretStore> store);

// The same over the Secret Service item of this app (service = app id).
void install_api_key_commands(shell::Application& app);

}  // namespace horvant
