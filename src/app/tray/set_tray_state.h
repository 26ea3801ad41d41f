#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "app/tray/tray_pictures.h"
#include "shell/bridge/bridge_types.h"
#include "shell/core/application.h"

namespace horvant {

// The arguments of set_tray_state; connected absent or null counts as true.
struct TrayStateArgs {
  bool running = false;
  bool paused = false;
  std::optional<bool> connected;
  // Applied once the store's writes asked for before it have ended (the file holds what the
  // state shows), and every later state after it.
  bool after_write = false;
};

// Reads the call's JSON object; other keys are ignored. On failure the text
// names the command and the key.
std::variant<TrayStateArgs, std::string> decode_tray_state_args(const nlohmann::json& args);

// Sets the status icon's picture and tooltip and the clock items from the
// document's flags, then records paused in TrayState. Steps run in order and
// the first failure ends the call: what ran before it stays done.
std::optional<std::string> set_tray_state(shell::Application& app, bool running, bool paused,
                                          std::optional<bool> connected,
                                          const TrayPictures& pictures = embedded_tray_pictures());

// No document listens for the status menu's choices: the clock items are disabled and the
// tooltip says that the app cannot punch now, until the next set_tray_state. The picture
// and the pause item's text stay. Failures are ignored: the next call sets every item again.
void set_tray_unavailable(shell::Application& app);

// The bridge command "set_tray_state": decodes, runs in the order the calls came (see
// TrayStateOrder), answers null or the error.
void set_tray_state_command(shell::Application& app, const shell::BridgeCall& call,
                            const shell::Responder& respond);

}  // namespace horvant
