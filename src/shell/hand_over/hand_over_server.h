#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "shell/hand_over/hand_over.h"
#include "shell/support/unique_fd.h"

namespace shell {

// Serves hand-over frames on a listening Unix-domain socket, on a thread of its
// own. Connections are read side by side, none waits for another, and each
// must bring its whole frame within `deadline` of being accepted or it is
// closed: a client that trickles or stalls holds up nobody but itself.
class HandOverServer {
 public:
  // Called on the server's thread for each well-formed frame, after its ack.
  using Receiver = std::function<void(HandOver)>;
  // Called on the server's thread with a line about a fault of the listening
  // socket: once when it cannot take connections for a while (out of
  // descriptors), and once when it fails for good and serving ends.
  using Reporter = std::function<void(const std::string&)>;

  static constexpr auto kDeadline = std::chrono::seconds(3);
  static constexpr std::size_t kMaxConnections = 32;

  // The default reporter writes the line to standard error.
  HandOverServer(UniqueFd listener, Receiver receiver,
                 std::chrono::milliseconds deadline = kDeadline, Reporter reporter = {});
  // Stops serving and joins the thread; no receiver call runs after it.
  ~HandOverServer();
  HandOverServer(const HandOverServer&) = delete;
  HandOverServer& operator=(const HandOverServer&) = delete;

  // False when the thread or its wake-up could not be made.
  bool running() const { return thread_.joinable(); }

 private:
  void serve();

  UniqueFd listener_;
  UniqueFd wake_;
  Receiver receiver_;
  std::chrono::milliseconds deadline_;
  Reporter reporter_;
  std::thread thread_;
};

}  // namespace shell
