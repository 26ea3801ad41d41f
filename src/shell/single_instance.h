#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/service.h"

namespace shell {

// What a later launch hands to the running one.
struct HandOver {
  std::string cwd;
  std::vector<std::string> args;  // the executable's path first
};

// Frame: 4-byte big-endian length, then that many bytes of JSON
// {"cwd": string, "args": [string, ...]}.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
std::string encode_hand_over(const HandOver& hand_over);
// The JSON body of a frame; nullopt when it is not exactly that shape.
std::optional<HandOver> decode_hand_over(std::string_view body);

// Where the socket and its lock file live: $XDG_RUNTIME_DIR when it is a
// private folder of this user, else /tmp with the uid in the name.
struct InstancePaths {
  std::string socket;
  std::string lock;
};
InstancePaths instance_paths(std::string_view app_id);

// One instance per user. The first holds a lock file for its lifetime and
// listens on a Unix-domain socket (0600, peers of other users refused); a
// later launch hands over its arguments and working directory and the start
// ends with exit code 0 before any later service or window.
class SingleInstance final : public Service {
 public:
  using Callback = std::function<void(Application&, const std::vector<std::string>& args,
                                      const std::string& cwd)>;

  explicit SingleInstance(Callback on_second_instance);
  ~SingleInstance() override;

  std::string_view name() const override { return "single instance"; }
  StartResult start(Application& app) override;
  void stop(Application& app) override;

 private:
  StartResult become_primary(Application& app);
  void listen_loop(Application& app);
  void serve(Application& app, int connection);

  Callback callback_;
  InstancePaths paths_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::thread listener_;
};

}  // namespace shell
