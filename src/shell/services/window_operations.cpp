/*
 * Registers the bridge operation window.set_always_on_top: it checks that the call carries a
 * boolean value, finds the calling window and answers with success or a failure text.
 */
#include "shell/services/window_operations.h"

namespace shell {

void install_window_operations(Application& app) {
  app.bridge().add_operation("window.set_always_on_top", [&app](const BridgeCall& call,
                                                                Responder respond) {
    auto value = call.args.find("value");
    if (value == call.args.end() || !value->is_boolean()) {
      return respond(BridgeReply::failure("set_always_on_top needs value as a boolean"));
    }
    // The label comes from the call itself, so the operation acts on the window the document runs
    // in.
    auto window = app.window(call.window_label);
    if (!window) return respond(BridgeReply::failure("window not found"));
    if (!window->set_always_on_top(value->get<bool>())) {
      return respond(BridgeReply::failure("Das Fenster lässt sich nicht im Vordergrund halten"));
    }
    respond(BridgeReply::success());
  });
}

}  // namespace shell
