// The arguments of set_tray_state as the document may send them (JSON text).
// The command answers exactly once; it either shows the flags it was given
// or refuses them and changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/tray/set_tray_state.h"
#include "tray_test_support.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The flag is read under the state's own mutex.
bool paused_flag(tray_fake::TrayApp& t) {
  std::lock_guard lock(t.state->mutex);
  return t.state->paused;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tray_fake::TrayApp tray;
  // allow_exceptions is false, so malformed JSON yields a discarded value instead of throwing, and
  // such input is skipped.
  auto args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;

  // The tray is static across inputs, so the log is cleared to hold only this call's effects.
  tray.log->calls.clear();
  const bool paused_before = paused_flag(tray);
  int replies = 0;
  shell::BridgeReply reply;
  horvant::set_tray_state_command(tray.app, {"app://localhost", "main", "set_tray_state", args},
                                  [&](shell::BridgeReply r) {
                                    ++replies;
                                    reply = std::move(r);
                                  });
  require(replies == 1);

  // This returns null unless args is an object with a boolean at key. Non-object args therefore
  // always count as refused.
  auto boolean = [&](const char* key) -> const nlohmann::json* {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() ? &*it : nullptr;
  };
  const auto* running = boolean("running");
  const auto* paused = boolean("paused");
  // "connected" may be absent, null or boolean, and any other type must be refused.
  const bool connected_ok = !args.is_object() || !args.contains("connected") ||
                            args["connected"].is_null() || args["connected"].is_boolean();
  if (!running || !paused || !connected_ok) {
    require(!reply.ok && reply.error.find("set_tray_state") != std::string::npos);
    require(tray.log->calls.empty() && paused_flag(tray) == paused_before);
    return 0;
  }
  require(reply.ok && reply.value.is_null());
  const bool r = running->get<bool>(), p = paused->get<bool>();
  // A missing or null "connected" counts as connected. For example,
  // {"running":true,"paused":false} gives picture "running", clock_in disabled, and clock_out and
  // pause enabled.
  const bool c =
      !args.contains("connected") || args["connected"].is_null() || args["connected"].get<bool>();
  const auto& service = tray.service;
  require(service.icon->picture == (!r ? "idle" : p ? "paused" : "running"));
  // Being disconnected takes precedence over the running and paused flags in the tooltip.
  require(service.icon->tooltip == (!c   ? "Horvant – nicht verbunden"
                                    : !r ? "Horvant – ausgestempelt"
                                    : p  ? "Horvant – Pause"
                                         : "Horvant – eingestempelt"));
  // All three clock items are disabled while disconnected, whatever the other flags say.
  require(service.item("clock_in").enabled == (c && !r));
  require(service.item("clock_out").enabled == (c && r));
  require(service.item("pause").enabled == (c && r));
  require(service.item("pause").text == (p ? "Pause beenden" : "Pause beginnen"));
  require(paused_flag(tray) == p);
  return 0;
}
