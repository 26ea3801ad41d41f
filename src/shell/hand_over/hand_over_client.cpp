/*
 * Connects to a running instance's Unix-domain socket, sends one hand-over frame and waits for the
 * one-byte ack. A single deadline spans the connect, every send and the receive. Before each
 * blocking call, wait_at_most_until shrinks the socket's send and receive time-outs to the time
 * left, so the exchange cannot outlast the deadline. Both the socket file (by lstat) and the
 * connected peer (by SO_PEERCRED) must belong to this user.
 */
#include "shell/hand_over/hand_over_client.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/hand_over/hand_over.h"
#include "shell/support/unique_fd.h"

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;

// Lets the next blocking call on `fd` wait only for what is left of the time;
// false when nothing is left.
bool wait_at_most_until(int fd, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  // At or past the deadline no call is made, and the caller gives up.
  if (left.count() <= 0) return false;
  timeval tv{};
  // For example, 2.5 s left becomes tv_sec 2 and tv_usec 500000.
  tv.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000);
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

bool socket_of_this_user(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid();
}

}  // namespace

bool send_hand_over(const std::string& socket_path, const std::string& frame,
                    Clock::time_point deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path, hence the >= test.
  if (socket_path.size() >= sizeof addr.sun_path || !socket_of_this_user(socket_path)) return false;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);

  const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A full backlog makes connect wait, bounded by the send time-out.
  if (!fd || !wait_at_most_until(fd.get(), deadline) ||
      connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      !peer_is_this_user(fd.get())) {
    return false;
  }

  const char* p = frame.data();
  std::size_t size = frame.size();
  while (size > 0) {
    if (!wait_at_most_until(fd.get(), deadline)) return false;
    // With MSG_NOSIGNAL, a peer that has closed yields an error instead of a SIGPIPE that would
    // end the process.
    const ssize_t n = send(fd.get(), p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Zero or any other error ends the attempt; a short send advances p and loops for the rest.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }

  for (;;) {
    if (!wait_at_most_until(fd.get(), deadline)) return false;
    unsigned char ack = 0;
    const ssize_t n = recv(fd.get(), &ack, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    // Anything but exactly the ack byte, end of stream included, counts as refused.
    return n == 1 && ack == kHandOverAck;
  }
}

}  // namespace shell
