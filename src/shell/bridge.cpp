/*
 * Routes document calls by name, to registered commands first and then to operations. It also
 * supplies the page script that defines window.horvantShell and the scripts that deliver events to
 * it. Registering a name twice replaces its handler, and an unknown name is answered with a
 * failure.
 */
#include "shell/bridge.h"

namespace shell {

void Bridge::add_command(std::string name, BridgeHandler handler) {
  commands_.insert_or_assign(std::move(name), std::move(handler));
}

void Bridge::add_operation(std::string name, BridgeHandler handler) {
  operations_.insert_or_assign(std::move(name), std::move(handler));
}

void Bridge::dispatch(const BridgeCall& call, Responder respond) const {
  // Commands are looked up first, so a command shadows an operation of the same name.
  if (auto it = commands_.find(call.command); it != commands_.end()) {
    it->second(call, std::move(respond));
    return;
  }
  if (auto it = operations_.find(call.command); it != operations_.end()) {
    it->second(call, std::move(respond));
    return;
  }
  respond(BridgeReply::failure("unknown command"));
}

std::string_view Bridge::user_script() {
  // Installs horvantShell once and posts JSON {command, args} to the webkit handler, then parses
  // the reply text. Listeners are keyed by increasing ids, and __emit iterates a copy so that a
  // listener may unlisten during delivery.
  return R"JS((() => {
  if (window.horvantShell) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.horvant;
  if (!handler) return;
  const listeners = new Map();
  let nextId = 1;
  const shell = {
    invoke(command, args) {
      return handler.postMessage(JSON.stringify({ command, args: args ?? {} })).then((text) => JSON.parse(text));
    },
    listen(event, fn) {
      const id = nextId++;
      listeners.set(id, { event, fn });
      return id;
    },
    unlisten(id) {
      listeners.delete(id);
    },
    __emit(message) {
      for (const { event, fn } of [...listeners.values()]) {
        if (event === message.event) {
          try { fn(message.payload); } catch (e) { console.error(e); }
        }
      }
    },
  };
  Object.defineProperty(window, "horvantShell", { value: Object.freeze(shell) });
})();)JS";
}

std::string Bridge::event_script(std::string_view event, const nlohmann::json& payload) {
  // Serialised JSON is a valid JavaScript expression; ASCII-only output also
  // escapes U+2028/U+2029.
  nlohmann::json message{{"event", event}, {"payload", payload}};
  // When the page has no horvantShell, the expression does nothing and the event is dropped.
  return "window.horvantShell && window.horvantShell.__emit(" +
         message.dump(-1, ' ', true) + ");";
}

}  // namespace shell
