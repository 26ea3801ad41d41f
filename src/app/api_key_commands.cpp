/*
 * Registers three bridge commands that read, write and delete one secret through a shared
 * SecretStore. Every handler captures the store's shared_ptr, keeping it alive while the handlers
 * exist, and answers asynchronously by passing its Responder into the store's callback. The
 * one-argument overload builds that store from the app identifier and kApiKeyAccount.
 */
#include "app/api_key_commands.h"

namespace horvant {

void install_api_key_commands(shell::Application& app, std::shared_ptr<shell::SecretStore> store) {
  using shell::BridgeCall;
  using shell::BridgeReply;
  using shell::Responder;
  auto& bridge = app.bridge();

  bridge.add_command("get_api_key", [store](const BridgeCall& call, Responder respond) {
    // Only a read the user's own action asked for may show the keyring's unlock prompt.
    auto unlock = call.args.find("unlock");
    // True only when unlock is present and a JSON boolean true; a missing member, the string
    // "true" or the number 1 all give false.
    const bool may_prompt =
        unlock != call.args.end() && unlock->is_boolean() && unlock->get<bool>();
    store->get(may_prompt, [respond](shell::Outcome<std::optional<std::string>> outcome) {
      // A string alternative in the outcome is the store's error; otherwise a missing key is
      // answered as JSON null, not as a failure.
      if (auto* error = std::get_if<std::string>(&outcome)) {
        return respond(BridgeReply::failure(*error));
      }
      const auto& key = std::get<std::optional<std::string>>(outcome);
      respond(BridgeReply::success(key ? nlohmann::json(*key) : nlohmann::json(nullptr)));
    });
  });

  bridge.add_command("set_api_key", [store](const BridgeCall& call, Responder respond) {
    auto it = call.args.find("apiKey");
    // A missing or non-string apiKey is refused before the store is touched.
    if (it == call.args.end() || !it->is_string()) {
      return respond(BridgeReply::failure("set_api_key needs apiKey as a string"));
    }
    // The store reports an optional error; an empty one means success.
    store->set(it->get<std::string>(), [respond](std::optional<std::string> error) {
      respond(error ? BridgeReply::failure(*error) : BridgeReply::success());
    });
  });

  bridge.add_command("delete_api_key", [store](const BridgeCall&, Responder respond) {
    store->remove([respond](std::optional<std::string> error) {
      respond(error ? BridgeReply::failure(*error) : BridgeReply::success());
    });
  });
}

void install_api_key_commands(shell::Application& app) {
  install_api_key_commands(app, std::make_shared<shell::SecretStore>(
                                    app.config().identifier, kApiKeyAccount, "Horvant API key"));
}

}  // namespace horvant
