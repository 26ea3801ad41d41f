#pragma once

#include <map>
#include <string>
#include <string_view>

#include "shell/bridge/bridge_permissions.h"
#include "shell/bridge/bridge_types.h"

namespace shell {

// Routes the document's calls to the program's commands and to the shell's
// service operations. Every call is checked before its handler runs.
class Bridge {
 public:
  // One of the program's own commands (open to the main window's document).
  void add_command(std::string name, BridgeHandler handler);
  // A service operation named "service.operation"; callable only when granted.
  void add_operation(std::string name, BridgeHandler handler);
  // What the document may call. Until set, only the program's own commands
  // are open (to app://localhost in window "main").
  void set_permissions(BridgePermissions permissions);

  // Checks the call and runs its handler; a refused call is answered at once.
  void dispatch(const BridgeCall& call, Responder respond) const;

  // The script injected at document start: defines window.horvantShell.
  static std::string_view user_script();
  // A reply as the user script reads it: "=" and the value's JSON, or "!" and the error text.
  static std::string reply_text(const BridgeReply& reply);
  // A script that hands one event to the document's listeners.
  static std::string event_script(std::string_view event, const nlohmann::json& payload);

 private:
  std::map<std::string, BridgeHandler, std::less<>> commands_;
  std::map<std::string, BridgeHandler, std::less<>> operations_;
  BridgePermissions permissions_;
};

}  // namespace shell
