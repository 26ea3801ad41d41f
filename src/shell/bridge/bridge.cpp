/*
 * Routes document calls to command or operation handlers after checking origin, window, argument
 * shape, grant and URL, and answers each refusal at once. The user script turns every reply into a
 * promise result by reading the text that reply_text produces. event_script delivers events to the
 * listeners that the script keeps.
 */
#include "shell/bridge/bridge.h"

#include <glib.h>

#include <memory>
#include <optional>

namespace shell {

void Bridge::add_command(std::string name, BridgeHandler handler) {
  commands_.insert_or_assign(std::move(name), std::move(handler));
}

void Bridge::add_operation(std::string name, BridgeHandler handler) {
  operations_.insert_or_assign(std::move(name), std::move(handler));
}

void Bridge::set_permissions(BridgePermissions permissions) {
  // Replaces the whole permission set: origin, window, grants and both allow lists.
  permissions_ = std::move(permissions);
}

namespace {

// The URL argument of a scoped operation, checked on its parsed form.
std::optional<std::string> refuse_url(const BridgeCall& call, UrlScope scope,
                                      const BridgePermissions& permissions) {
  // An operation with no URL scope passes without its args being inspected.
  if (scope == UrlScope::none) return std::nullopt;
  auto it = call.args.find("url");
  // A missing or non-string url is refused before any parsing.
  if (it == call.args.end() || !it->is_string()) return "refused: " + call.command + " needs a url";
  const auto& url = it->get_ref<const std::string&>();
  bool allowed = false;
  // A URL that fails to parse leaves allowed false and is refused, just like one the allow list
  // rejects.
  if (scope == UrlScope::http) {
    if (auto parts = parse_http_url(url)) allowed = permissions.http.allows(*parts);
  } else {
    if (auto parts = parse_uri(url)) allowed = permissions.opener.allows(*parts);
  }
  if (allowed) return std::nullopt;
  return "refused: URL not allowed: " + url;
}

}  // namespace

void Bridge::dispatch(const BridgeCall& call, Responder respond) const {
  if (call.origin != permissions_.origin || call.window_label != permissions_.window) {
    respond(BridgeReply::failure("refused: " + call.command + " is not allowed from " +
                                 call.origin + " in window \"" + call.window_label + "\""));
    return;
  }
  // This is checked here as well, so a call built without decode_bridge_message cannot reach a
  // handler with non-object args.
  if (!call.args.is_object()) {
    respond(
        BridgeReply::failure("refused: the arguments of " + call.command + " must be an object"));
    return;
  }
  // Program commands need no grant and skip the URL check; only operations go through the
  // permission table.
  if (auto it = commands_.find(call.command); it != commands_.end()) {
    it->second(call, std::move(respond));
    return;
  }
  const UrlScope* scope = permissions_.find(call.command);
  // A registered operation handler whose name is missing from the grant table is refused here.
  if (!scope) {
    respond(BridgeReply::failure("refused: " + call.command + " is not allowed"));
    return;
  }
  if (auto refusal = refuse_url(call, *scope, permissions_)) {
    respond(BridgeReply::failure(std::move(*refusal)));
    return;
  }
  if (auto it = operations_.find(call.command); it != operations_.end()) {
    it->second(call, std::move(respond));
    return;
  }
  // A granted name with no registered handler ends up here.
  respond(BridgeReply::failure("unknown command"));
}

std::string_view Bridge::user_script() {
  // invoke treats a resolved postMessage as "no answer". The reply arrives as the rejection's
  // message: "=" followed by JSON to parse, or "!" followed by an error text. Any other text
  // becomes the error, and empty text becomes "no answer".
  return R"JS((() => {
  if (window.horvantShell) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.horvant;
  if (!handler) return;
  const listeners = new Map();
  let nextId = 1;
  const shell = {
    // Every reply comes back as the message's error text (see reply_text); a plain
    // value means no answer was given.
    invoke(command, args) {
      return handler.postMessage(JSON.stringify({ command, args: args ?? {} })).then(
        () => { throw new Error("no answer"); },
        (error) => {
          const text = error && typeof error.message === "string" ? error.message : "";
          if (text[0] === "=") return JSON.parse(text.slice(1));
          throw new Error(text[0] === "!" ? text.slice(1) : text || "no answer");
        });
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

std::string Bridge::reply_text(const BridgeReply& reply) {
  // Text that is not UTF-8 would not cross to the page: it is replaced, never dropped.
  if (!reply.ok) {
    // g_utf8_make_valid returns a newly allocated copy with invalid bytes replaced by U+FFFD; the
    // unique_ptr frees it with g_free.
    std::unique_ptr<gchar, decltype(&g_free)> valid(
        g_utf8_make_valid(reply.error.data(), static_cast<gssize>(reply.error.size())), &g_free);
    return std::string("!") + valid.get();
  }
  // error_handler_t::replace makes dump substitute invalid UTF-8 instead of throwing, and
  // non-ASCII stays unescaped. For example, success(42) gives "=42" and success() gives "=null".
  return "=" + reply.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Bridge::event_script(std::string_view event, const nlohmann::json& payload) {
  // Serialised JSON is a valid JavaScript expression; ASCII-only output also
  // escapes U+2028/U+2029.
  nlohmann::json message{{"event", event}, {"payload", payload}};
  return "window.horvantShell && window.horvantShell.__emit(" + message.dump(-1, ' ', true) + ");";
}

}  // namespace shell
