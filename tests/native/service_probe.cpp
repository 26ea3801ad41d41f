// Started with HORVANT_PROBE set, the test binary drives the real services
// through the bridge instead of running tests: system tests use it inside a
// private session (Secret Service, notification server). HORVANT_PROBE holds
// a JSON list of [command, args] pairs; one JSON line per reply goes to stdout.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "lib/api_key_commands.h"
#include "service_test_support.h"
#include "shell/services/notifications.h"

namespace {

[[noreturn]] void probe(const char* steps_text) {
  auto steps = nlohmann::json::parse(steps_text, nullptr, false);
  if (!steps.is_array()) {
    std::cerr << "HORVANT_PROBE must be a JSON list\n";
    _exit(2);
  }
  auto app = test_support::make_app();
  horvant::install_api_key_commands(*app);
  shell::NotificationService notifications;
  notifications.start(*app);
  for (const auto& step : steps) {
    auto reply = test_support::call(*app, step.at(0).get<std::string>(),
                                    step.size() > 1 ? step.at(1) : nlohmann::json::object());
    nlohmann::json line = reply.ok ? nlohmann::json{{"ok", true}, {"value", reply.value}}
                                   : nlohmann::json{{"ok", false}, {"error", reply.error}};
    std::cout << line.dump() << std::endl;
  }
  std::fflush(nullptr);
  _exit(0);
}

const bool probed = [] {
  if (const char* steps = std::getenv("HORVANT_PROBE")) probe(steps);
  return false;
}();

}  // namespace
