#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace shell {

class Application;

// What a service's start asks of the shell.
struct StartResult {
  enum class Kind { ok, exit, failed };
  Kind kind = Kind::ok;
  int exit_code = 0;
  std::string error;  // why it failed, or why it ends the start (may be empty)

  static StartResult ok() { return {}; }
  // End the process with `code` now, before later services start; a reason
  // given is written to standard error.
  static StartResult exit(int code, std::string reason = {}) {
    return {Kind::exit, code, std::move(reason)};
  }
  static StartResult failed(std::string error) { return {Kind::failed, 0, std::move(error)}; }
};

// A shell service. Services start in the order they were registered, when the
// application is built, and stop in reverse order when the event loop ends.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual StartResult start(Application& app) = 0;
  virtual void stop(Application& /*app*/) {}
};

}  // namespace shell
