/*
 * Runs the server's own thread as one poll loop. The loop watches the eventfd used to stop it, the
 * listener while fewer than kMaxConnections are open, and every accepted connection. Each readable
 * connection is read without blocking into its own buffer until its frame is whole, rejected or
 * cut off. A connection is dropped once done or once past its accept time plus deadline_. The
 * destructor writes to the eventfd and joins, so receiver calls happen only on that thread and end
 * before destruction completes. A fatal poll or accept error reports, closes the listener and ends
 * the loop.
 */
#include "shell/hand_over/hand_over_server.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;

// One accepted connection and what it has sent so far.
struct Connection {
  UniqueFd fd;
  Clock::time_point deadline;
  std::string data;
  // Set when the frame was acked, rejected or cut off; the connection is then erased after the
  // current pass.
  bool done = false;
};

// Reads what is there without blocking; on a complete frame acks it and
// passes it on. Marks the connection done when it is finished either way.
void read_from(Connection& c, const HandOverServer::Receiver& receiver) {
  char chunk[16 * 1024];
  // The byte count to aim for: first the header, then the header plus the announced length, so
  // recv never reads past one frame.
  std::size_t want = kHandOverHeaderBytes;
  for (;;) {
    if (c.data.size() >= kHandOverHeaderBytes) {
      const std::size_t length =
          hand_over_length(reinterpret_cast<const unsigned char*>(c.data.data()));
      // A length of zero or above 64 KiB ends the connection without an ack.
      if (length == 0 || length > kMaxHandOverBytes) break;
      want = kHandOverHeaderBytes + length;
      if (c.data.size() == want) {
        auto hand_over = decode_hand_over(std::string_view(c.data).substr(kHandOverHeaderBytes));
        if (hand_over) {
          // The ack is sent without waiting and before the receiver runs. A malformed body gets no
          // ack, and its client sees failure.
          send(c.fd.get(), &kHandOverAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (receiver) receiver(std::move(*hand_over));
        }
        break;
      }
    }
    // For example, if the header announces 300 and 104 bytes are held, this asks for at most 200
    // more.
    const ssize_t n = recv(c.fd.get(), chunk, std::min(want - c.data.size(), sizeof chunk), 0);
    if (n < 0 && errno == EINTR) continue;
    // No more data for now: return with done still false, so poll waits for the rest.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) break;  // closed before the frame was whole
    c.data.append(chunk, static_cast<std::size_t>(n));
  }
  c.done = true;
}

int poll_timeout(const std::vector<Connection>& connections, Clock::time_point now) {
  // With no connections there is no time-out; only the wake-up or the listener ends the wait.
  if (connections.empty()) return -1;
  auto first = connections.front().deadline;
  for (const auto& c : connections) first = std::min(first, c.deadline);
  if (first <= now) return 0;
  // Rounding up keeps poll from waking just before a deadline and spinning. The wait is capped at
  // 60 s.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - now).count();
  return static_cast<int>(std::min<std::int64_t>(wait, 60 * 1000));
}

}  // namespace

HandOverServer::HandOverServer(UniqueFd listener, Receiver receiver,
                               std::chrono::milliseconds deadline, Reporter reporter)
    : listener_(std::move(listener)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      receiver_(std::move(receiver)),
      deadline_(deadline),
      reporter_(reporter ? std::move(reporter) : Reporter([](const std::string& line) {
        g_printerr("%s\n", line.c_str());
      })) {
  // On failure no thread is started, and running() reports false.
  if (!listener_ || !wake_) return;
  const int flags = fcntl(listener_.get(), F_GETFL);
  // A non-blocking listener lets the accept loop end on EAGAIN instead of blocking the thread.
  if (flags < 0 || fcntl(listener_.get(), F_SETFL, flags | O_NONBLOCK) != 0) return;
  thread_ = std::thread([this] { serve(); });
}

HandOverServer::~HandOverServer() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  // Retries when interrupted; a nonzero eventfd counter makes fds[0] readable.
  while (write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
}

void HandOverServer::serve() {
  std::vector<Connection> connections;
  std::vector<pollfd> fds;
  bool told_of_shortage = false;
  // Later launches would wait for an answer that never comes: say why, and let
  // them be refused at once rather than queue on a socket nobody accepts on.
  const auto fail = [this](const std::string& why) {
    reporter_("hand-overs from later launches stopped: " + why);
    listener_.reset();
  };
  for (;;) {
    const bool accepting = connections.size() < kMaxConnections;
    fds.clear();
    fds.push_back({wake_.get(), POLLIN, 0});
    // A descriptor of -1 makes poll ignore the entry while full, which keeps connections at fixed
    // indexes from 2 on.
    fds.push_back({accepting ? listener_.get() : -1, POLLIN, 0});
    for (const auto& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});

    if (poll(fds.data(), fds.size(), poll_timeout(connections, Clock::now())) < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("poll: ") + std::strerror(errno));
    }
    // Stopping takes precedence over any pending data.
    if (fds[0].revents) return;  // asked to stop

    const auto now = Clock::now();
    for (std::size_t i = 0; i < connections.size(); ++i) {
      auto& c = connections[i];
      if (fds[i + 2].revents) read_from(c, receiver_);
      // The deadline is checked after reading, so a frame completed in this pass still counts.
      if (now >= c.deadline) c.done = true;
    }
    // Erasing happens only after the pass, because fds indexes must match connections while
    // reading.
    std::erase_if(connections, [](const Connection& c) { return c.done; });

    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      return fail("the listening socket failed");
    }
    if (fds[1].revents & POLLIN) {
      while (connections.size() < kMaxConnections) {
        UniqueFd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
          const int error = errno;
          if (error == EINTR || error == ECONNABORTED) continue;
          if (error == EAGAIN || error == EWOULDBLOCK) break;
          if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) {
            return fail(std::string("accept: ") + std::strerror(error));
          }
          // Out of descriptors or memory: breathe instead of spinning on the listener.
          if (!told_of_shortage) {
            reporter_(std::string("hand-overs from later launches wait: ") + std::strerror(error));
            told_of_shortage = true;
          }
          // This pause also delays a stop request by up to 100 ms.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          break;
        }
        // A peer of another user is closed as fd leaves scope at continue.
        if (!peer_is_this_user(fd.get())) continue;
        connections.push_back({std::move(fd), now + deadline_, {}, false});
      }
    }
  }
}

}  // namespace shell
