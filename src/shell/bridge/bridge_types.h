#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace shell {

// One call from the document: `command` is either one of the program's own
// commands or a service operation named "service.operation".
struct BridgeCall {
  std::string origin;        // e.g. "app://localhost"
  std::string window_label;  // e.g. "main"
  std::string command;
  nlohmann::json args;  // always an object (empty when none given)
};

struct BridgeReply {
  bool ok = true;
  nlohmann::json value;  // the result when ok
  std::string error;     // the error text when not ok

  static BridgeReply success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
  static BridgeReply failure(std::string message) { return {false, nullptr, std::move(message)}; }
};

// Called exactly once per call, on the main thread.
using Responder = std::function<void(BridgeReply)>;

// A command or operation implementation. It may answer later (after work on
// another thread) but must answer through post_to_main.
using BridgeHandler = std::function<void(const BridgeCall&, Responder)>;

}  // namespace shell
