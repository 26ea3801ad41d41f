#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/service.h"
#include "shell/hand_over/hand_over.h"
#include "shell/support/unique_fd.h"

namespace shell {

class HandOverServer;

// Where the socket and its lock file live: $XDG_RUNTIME_DIR when it is a
// private folder of this user, else /tmp with the uid in the name. `guard`
// is the lock file that earlier versions held in the data folder.
struct InstancePaths {
  std::string socket;
  std::string lock;
  std::string guard;
};
InstancePaths instance_paths(std::string_view app_id, std::string_view data_folder);

// One instance per data folder. The first holds a lock on the data folder
// itself for its lifetime (and on the lock file inside it where that can be
// used), whatever lies in it or in the shared folders, so no two processes
// ever run on one store; a launch that can have neither ends with exit code 1
// and says why. While it also holds the lock file beside the socket it listens
// on that Unix-domain socket (0600, peers of other users refused); a later
// launch hands over its arguments and working directory and the start ends
// with exit code 0 before any later service or window. A launch that cannot
// hand over within 10 s in all ends with exit code 1 and says why.
class SingleInstance final : public Service {
 public:
  using Callback = std::function<void(Application&, const std::vector<std::string>& args,
                                      const std::string& cwd)>;

  static constexpr int kRefusedExitCode = 1;

  // `data_folder` overrides the app's data folder ($XDG_DATA_HOME/<app id>; for tests).
  explicit SingleInstance(Callback on_second_instance, std::string data_folder = {});
  ~SingleInstance() override;

  std::string_view name() const override { return "single instance"; }
  StartResult start(Application& app) override;
  // Ends serving; hand-overs still waiting for the main loop are dropped.
  void stop(Application& app) override;

 private:
  struct Delivery;
  // Who may run on the store: this process, another one that holds the
  // guard, or none can tell, since no guard can be had (`error` says why).
  enum class Guard { ours, held, unavailable };
  Guard take_guard(int& error);
  StartResult become_primary(Application& app);
  // Serves hand-overs while the lock file beside the socket is ours.
  StartResult listen_for_hand_overs(Application& app);

  Callback callback_;
  std::string data_folder_;
  InstancePaths paths_;
  UniqueFd guard_;       // the data folder
  UniqueFd guard_file_;  // instance.lock inside it
  UniqueFd lock_;
  bool listening_ = false;
  // Owned here, reached weakly by hand-overs queued on the main loop.
  std::shared_ptr<Delivery> delivery_;
  std::unique_ptr<HandOverServer> server_;
};

}  // namespace shell
