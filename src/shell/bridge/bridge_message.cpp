/*
 * Parses one bridge message into a BridgeCall tagged with the given origin and window, or into an
 * error text; bad input never throws.
 */
#include "shell/bridge/bridge_message.h"

namespace shell {

std::variant<BridgeCall, std::string> decode_bridge_message(std::string_view text,
                                                            std::string origin,
                                                            std::string window_label) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
  // fails the check below.
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    return std::string("invalid message");
  }
  BridgeCall call;
  call.origin = std::move(origin);
  call.window_label = std::move(window_label);
  call.command = message["command"].get<std::string>();
  // value() supplies {} when args is absent, and an explicit null becomes {} too, while a value
  // such as args: [1] is rejected.
  call.args = message.value("args", nlohmann::json::object());
  if (call.args.is_null()) call.args = nlohmann::json::object();
  if (!call.args.is_object()) return std::string("invalid arguments");
  return call;
}

}  // namespace shell
