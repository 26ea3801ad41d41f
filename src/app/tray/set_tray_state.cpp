/*
 * Implements the set_tray_state bridge command, which keeps the status icon in step with the
 * document's clock state. set_tray_state_command decodes the JSON with decode_tray_state_args,
 * then queues the update on a shared TrayStateOrder so that calls apply in arrival order, after
 * pending store writes when asked. set_tray_state picks the picture, theme icon name and tooltip
 * from running, paused and connected, enables the clock items, and records paused in TrayState for
 * the pause menu handler. set_tray_unavailable disables the clock items once the page is gone.
 */
#include "app/tray/set_tray_state.h"

#include <mutex>

#include "app/tray/tray_events.h"
#include "app/tray/tray_menu.h"
#include "app/tray/tray_state_order.h"
#include "app/tray/tray_texts.h"
#include "shell/core/status_icon.h"

namespace horvant {

namespace {

constexpr const char* kCommand = "set_tray_state";

std::string argument_error(const char* key, const char* problem) {
  return std::string("invalid argument `") + key + "` of command `" + kCommand + "`: " + problem;
}

// Not running wins over paused: running=false with paused=true still shows the idle picture.
std::span<const std::uint8_t> picture_for(const TrayPictures& pictures, bool running, bool paused) {
  if (!running) return pictures.idle;
  return paused ? pictures.paused : pictures.running;
}

const char* icon_name_for(bool running, bool paused) {
  if (!running) return kTrayIdleIcon;
  return paused ? kTrayPausedIcon : kTrayRunningIcon;
}

// Disconnected is checked first, so connected=false shows the disconnected tooltip whatever the
// clock flags say.
const char* tooltip_for(bool connected, bool running, bool paused) {
  if (!connected) return tray_text::kTooltipDisconnected;
  if (!running) return tray_text::kTooltipOut;
  return paused ? tray_text::kTooltipBreak : tray_text::kTooltipIn;
}

}  // namespace

std::variant<TrayStateArgs, std::string> decode_tray_state_args(const nlohmann::json& args) {
  TrayStateArgs out;
  const bool object = args.is_object();
  // running and paused are required and checked in this order, so with both missing the error
  // names running. A non-object argument fails on running before any lookup is made.
  for (auto [key, target] : {std::pair{"running", &out.running}, {"paused", &out.paused}}) {
    auto it = object ? args.find(key) : args.end();
    if (!object || it == args.end()) return argument_error(key, "missing required key");
    if (!it->is_boolean()) return argument_error(key, "expected a boolean");
    *target = it->get<bool>();
  }
  // Absent or null optional keys keep their defaults (after_write false, connected nullopt). args
  // is surely an object here, because the loop above returns otherwise.
  if (auto it = args.find("afterWrite"); it != args.end() && !it->is_null()) {
    if (!it->is_boolean()) return argument_error("afterWrite", "expected a boolean or null");
    out.after_write = it->get<bool>();
  }
  if (auto it = args.find("connected"); it != args.end() && !it->is_null()) {
    if (!it->is_boolean()) return argument_error("connected", "expected a boolean or null");
    out.connected = it->get<bool>();
  }
  return out;
}

std::optional<std::string> set_tray_state(shell::Application& app, bool running, bool paused,
                                          std::optional<bool> connected,
                                          const TrayPictures& pictures) {
  // An absent connected counts as connected.
  const bool c = connected.value_or(true);

  auto registry = app.state().get<shell::StatusIconRegistry>();
  auto icon = registry ? registry->find(tray_text::kIconId) : nullptr;
  if (!icon) return "tray not found";

  const auto png = picture_for(pictures, running, paused);
  auto decoded = shell::decode_png(png.data(), png.size());
  if (!decoded.picture) return decoded.error;
  decoded.picture->theme_name = icon_name_for(running, paused);
  if (auto error = icon->set_picture(*decoded.picture, /*as_template=*/true)) return error;

  (void)icon->set_tooltip(tooltip_for(c, running, paused));

  auto menu = app.state().get<TrayMenu>();
  if (!menu) return "tray menu not found";
  // Example: connected with running=false enables clock_in only; connected with running=true
  // enables clock_out and pause; disconnected disables all three.
  if (auto error = menu->clock_in->set_enabled(c && !running)) return error;
  if (auto error = menu->clock_out->set_enabled(c && running)) return error;
  if (auto error = menu->pause->set_enabled(c && running)) return error;
  // The pause item shows the end-of-break text while paused. on_tray_menu_event reads the paused
  // flag stored below to send break_end or break_start.
  if (auto error = menu->pause->set_text(paused ? tray_text::kPauseEnd : tray_text::kPauseStart)) {
    return error;
  }

  // The flag is written under the state's mutex because the menu handler reads it. Without a
  // TrayState the flag is not recorded, but the changes above still stand.
  if (auto state = tray_state(app)) {
    std::lock_guard lock(state->mutex);
    state->paused = paused;
  }
  return std::nullopt;
}

void set_tray_unavailable(shell::Application& app) {
  auto registry = app.state().get<shell::StatusIconRegistry>();
  if (auto icon = registry ? registry->find(tray_text::kIconId) : nullptr) {
    (void)icon->set_tooltip(tray_text::kTooltipCannotPunch);
  }
  if (auto menu = app.state().get<TrayMenu>()) {
    for (const auto& item : {menu->clock_in, menu->clock_out, menu->pause}) {
      (void)item->set_enabled(false);
    }
  }
}

void set_tray_state_command(shell::Application& app, const shell::BridgeCall& call,
                            const shell::Responder& respond) {
  auto decoded = decode_tray_state_args(call.args);
  if (auto* error = std::get_if<std::string>(&decoded)) {
    respond(shell::BridgeReply::failure(*error));
    return;
  }
  // The order object is made on the first call and placed in the state map, so every later call
  // shares one queue.
  auto order = app.state().get<TrayStateOrder>();
  if (!order) {
    order = std::make_shared<TrayStateOrder>();
    app.state().manage(order);
  }
  const auto args = std::get<TrayStateArgs>(decoded);
  // The store's write tracker is handed to the order only when afterWrite was true; otherwise a
  // null pointer is passed.
  auto writes = args.after_write ? app.state().get<shell::StoreWrites>() : nullptr;
  order->add(
      [&app, args, respond] {
        // The pictures come from the default argument, the ones embedded in the executable.
        auto error = set_tray_state(app, args.running, args.paused, args.connected);
        respond(error ? shell::BridgeReply::failure(*error) : shell::BridgeReply::success(nullptr));
      },
      writes.get());
}

}  // namespace horvant
