#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "shell/bridge/bridge_types.h"

namespace shell {

// A message of the document's bridge script, JSON text {"command": string,
// "args": object}, as a call from that origin and window; an absent or null
// args is the empty object. Otherwise the error text to answer with.
std::variant<BridgeCall, std::string> decode_bridge_message(std::string_view text,
                                                            std::string origin,
                                                            std::string window_label);

}  // namespace shell
