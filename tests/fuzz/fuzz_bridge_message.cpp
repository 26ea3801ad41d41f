// A message as a web view hands it to the shell: the page's origin on the
// first line, the window's label on the second, the script's message text after.
// It is decoded into a call and dispatched through the bridge with the
// document's permissions; no handler may run for a call the checks refuse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "app/permissions.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/bridge_message.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

const std::set<std::string, std::less<>> kOwnCommands{"set_tray_state", "get_api_key",
                                                      "set_api_key", "delete_api_key"};

struct Dispatcher {
  Dispatcher() : permissions(horvant::document_bridge_permissions()) {
    bridge.set_permissions(permissions);
    auto record = [this](const shell::BridgeCall& call, shell::Responder respond) {
      ran.push_back(call);
      respond(shell::BridgeReply::success());
    };
    for (const auto& name : kOwnCommands) bridge.add_command(name, record);
    for (const auto& [name, scope] : permissions.operations) bridge.add_operation(name, record);
  }
  shell::BridgePermissions permissions;
  shell::Bridge bridge;
  std::vector<shell::BridgeCall> ran;
};

std::string_view line(std::string_view& rest) {
  const auto end = rest.find('\n');
  const auto head = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Dispatcher dispatcher;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string origin(line(rest));
  const std::string window(line(rest));
  // The view hands the message over as a C string.
  const std::string text(rest.substr(0, rest.find('\0')));

  auto decoded = shell::decode_bridge_message(text, origin, window);
  if (auto* error = std::get_if<std::string>(&decoded)) {
    require(*error == "invalid message" || *error == "invalid arguments");
    return 0;
  }
  const auto& call = std::get<shell::BridgeCall>(decoded);
  require(call.origin == origin && call.window_label == window && call.args.is_object());

  dispatcher.ran.clear();
  int replies = 0;
  shell::BridgeReply reply;
  dispatcher.bridge.dispatch(call, [&](shell::BridgeReply r) {
    ++replies;
    reply = std::move(r);
  });
  require(replies == 1);
  require(reply.ok || !reply.error.empty());
  if (dispatcher.ran.empty()) {
    require(!reply.ok);
    return 0;
  }
  // It ran: the call passed every check, and the handler saw the call as decoded.
  require(dispatcher.ran.size() == 1 && reply.ok);
  const auto& ran = dispatcher.ran.front();
  require(ran.origin == "app://localhost" && ran.window_label == "main");
  require(ran.command == call.command && ran.args == call.args);
  const auto* scope = dispatcher.permissions.find(ran.command);
  require(kOwnCommands.count(ran.command) == 1 || scope != nullptr);
  if (scope && *scope != shell::UrlScope::none && !kOwnCommands.count(ran.command)) {
    const auto url = ran.args.find("url");
    require(url != ran.args.end() && url->is_string());
    const auto& text_url = url->get_ref<const std::string&>();
    auto parts = *scope == shell::UrlScope::http ? shell::parse_http_url(text_url)
                                                 : shell::parse_uri(text_url);
    require(parts.has_value());
    // Plain http only to the local development servers.
    if (*scope == shell::UrlScope::http && parts->scheme == "http") {
      require(parts->host == "localhost" || parts->host == "127.0.0.1");
      require(parts->port == 3000 || parts->port == 3999);
    }
    if (*scope == shell::UrlScope::http)
      require(parts->scheme == "http" || parts->scheme == "https");
  }
  return 0;
}
