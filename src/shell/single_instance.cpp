/*
 * Keeps one running instance per user by racing for an exclusive flock on a per-user lock file.
 * The process that gets the lock binds a 0600 Unix socket and runs a HandOverServer. Each
 * hand-over it receives is posted to the main loop and reaches the callback through a weak pointer
 * to Delivery. A later launch encodes its working directory and arguments into one frame, sends
 * it, and waits for an acknowledgement byte. It retries every 100 ms until it succeeds, takes the
 * lock itself, or kHandOverPatience runs out. stop and the destructor tear down in a fixed order:
 * server, then delivery, then socket.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "shell/application.h"
#include "shell/hand_over_server.h"
#include "shell/main_thread.h"

namespace shell {

namespace {

// Bounds each send and recv on a hand-over connection, so a primary that stalls cannot hang this
// launch for longer than 5 s per call.
constexpr auto kIoTimeout = std::chrono::seconds(5);
// How long a later launch keeps retrying the lock and the hand-over before it gives up with
// kRefusedExitCode.
constexpr auto kHandOverPatience = std::chrono::seconds(10);

void set_timeouts(int fd) {
  timeval tv{};
  tv.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kIoTimeout).count();
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// send may write only part of the buffer, so the loop advances until everything is sent.
// MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and a send timeout also ends
// in false.
bool write_all(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// True only when exactly one byte arrived; a closed peer (0) or a receive timeout gives false,
// while EINTR is retried.
bool read_byte(int fd, unsigned char& byte) {
  for (;;) {
    const ssize_t n = recv(fd, &byte, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

// The path must fit in sun_path together with its terminating NUL. A path whose size equals sizeof
// sun_path is refused.
bool fill_address(sockaddr_un& addr, const std::string& path) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when `path` is absent, or is a socket of this user (which we may
// replace); false for anything else, e.g. another user's file.
bool ours_or_absent(const std::string& path, bool& exists) {
  // lstat judges a symlink itself rather than its target. Any failure other than ENOENT counts as
  // not ours.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    exists = false;
    return errno == ENOENT;
  }
  exists = true;
  return S_ISSOCK(st.st_mode) && st.st_uid == getuid();
}

// Needs an absolute path to an existing directory owned by this user with no group or other bits
// set; for example 0700 passes and 0750 fails.
bool private_folder(const char* dir) {
  struct stat st {};
  return dir && dir[0] == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Connects to the running instance; empty when nobody (of this user) listens.
UniqueFd connect_to_primary(const std::string& path) {
  // Gives up unless a socket of this user already exists at the path. After connecting, the peer
  // must also pass peer_is_this_user.
  bool exists = false;
  if (!ours_or_absent(path, exists) || !exists) return {};
  sockaddr_un addr;
  if (!fill_address(addr, path)) return {};
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  set_timeouts(fd.get());
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      !peer_is_this_user(fd.get())) {
    return {};
  }
  return fd;
}

std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // Empty when the working directory cannot be determined, and the hand-over carries that empty
  // string.
  return ec ? std::string() : cwd.string();
}

}  // namespace

// The callback and the application, for hand-overs that reach the main loop.
// Gone at stop, so a hand-over still queued then finds nothing to call.
struct SingleInstance::Delivery {
  Callback callback;
  Application& app;
};

InstancePaths instance_paths(std::string_view app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base;
  if (private_folder(runtime)) {
    base = std::string(runtime) + "/" + std::string(app_id);
  }
  // 6 covers ".sock" plus the terminating NUL. With a 108-byte sun_path, a 102-character base
  // passes (102 + 6 = 108) and a 103-character one falls back to /tmp.
  if (base.empty() || base.size() + 6 > sizeof(sockaddr_un::sun_path)) {
    base = "/tmp/" + std::string(app_id) + "-" + std::to_string(getuid());
  }
  return {base + ".sock", base + ".lock"};
}

SingleInstance::SingleInstance(Callback on_second_instance)
    : callback_(std::move(on_second_instance)) {}

// Same order as stop: the server goes first so no server thread posts a hand-over after delivery_
// is gone.
SingleInstance::~SingleInstance() {
  server_.reset();
  delivery_.reset();
  if (listening_) unlink(paths_.socket.c_str());
}

StartResult SingleInstance::start(Application& app) {
  paths_ = instance_paths(app.config().identifier);

  // O_NOFOLLOW refuses a symlink planted at the lock's name. The fstat check then requires a
  // regular file owned by this user.
  lock_.reset(open(paths_.lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat st {};
  if (!lock_ || fstat(lock_.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    // Someone else's file holds the name: run on our own rather than trust it.
    lock_.reset();
    // Returns without the lock or a socket, so this launch runs as an independent instance.
    return StartResult::ok();
  }

  // Built once, because the working directory and arguments do not change between retries.
  const std::string frame = encode_hand_over({current_dir(), app.args()});
  const auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
  for (;;) {
    // LOCK_NB never blocks. Success means no other process holds the lock, for example because the
    // primary quit while this launch was retrying, so this launch becomes the primary itself.
    if (flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) return become_primary(app);
    // The header is subtracted so that the limit applies to the JSON body alone.
    if (frame.size() - kHandOverHeaderBytes > kMaxHandOverBytes) {
      return StartResult::exit(kRefusedExitCode,
                               "the arguments are too long to hand over to the running instance");
    }
    // Another instance holds the lock; it may still be getting ready to listen.
    if (const UniqueFd fd = connect_to_primary(paths_.socket)) {
      unsigned char ack = 0;
      // Exit code 0 only once the primary answers with kHandOverAck. A short write, a timeout or
      // another byte leads to another try.
      if (write_all(fd.get(), frame.data(), frame.size()) && read_byte(fd.get(), ack) &&
          ack == kHandOverAck) {
        return StartResult::exit(0);
      }
    }
    // Checked after each attempt, so at least one attempt is made; at 100 ms per round that is
    // roughly a hundred tries.
    if (std::chrono::steady_clock::now() > deadline) {
      return StartResult::exit(kRefusedExitCode, "the running instance did not take the hand-over");
    }
    usleep(100 * 1000);
  }
}

StartResult SingleInstance::become_primary(Application& app) {
  bool exists = false;
  // Another user's file at the socket path: this process stays primary through the lock but does
  // not listen.
  if (!ours_or_absent(paths_.socket, exists)) return StartResult::ok();  // not ours: leave it
  // Holding the lock proves no live primary uses this socket, so it can be removed.
  if (exists) unlink(paths_.socket.c_str());  // stale: its owner no longer holds the lock

  sockaddr_un addr;
  if (!fill_address(addr, paths_.socket)) return StartResult::ok();
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return StartResult::failed(std::strerror(errno));
  // umask 0177 makes bind create the socket as 0600, leaving no moment with wider permissions. The
  // umask is process-wide and is restored at once.
  const mode_t old_mask = umask(0177);
  const int bound = bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old_mask);
  if (bound != 0 || chmod(paths_.socket.c_str(), 0600) != 0 ||
      listen(listener.get(), SOMAXCONN) != 0) {
    return StartResult::failed("cannot listen on " + paths_.socket + ": " + std::strerror(errno));
  }
  // Set only once bind, chmod and listen have succeeded; stop and the destructor unlink the socket
  // only when it is set.
  listening_ = true;

  // Only a weak pointer is captured, so queued tasks do not keep Delivery alive. Once delivery_ is
  // reset, lock() yields null and the hand-over is dropped.
  delivery_ = std::make_shared<Delivery>(Delivery{callback_, app});
  std::weak_ptr<Delivery> delivery = delivery_;
  server_ = std::make_unique<HandOverServer>(std::move(listener), [delivery](HandOver hand_over) {
    // The hand-over is moved into a task on the main loop, so the callback always runs on the main
    // thread.
    post_to_main([delivery, hand_over = std::move(hand_over)] {
      const auto target = delivery.lock();
      if (target && target->callback) target->callback(target->app, hand_over.args, hand_over.cwd);
    });
  });
  if (!server_->running()) {
    return StartResult::failed("cannot serve " + paths_.socket + ": " + std::strerror(errno));
  }
  return StartResult::ok();
}

void SingleInstance::stop(Application& /*app*/) {
  server_.reset();    // joins the server: no new hand-over after this
  delivery_.reset();  // those still queued on the main loop find nothing
  if (listening_) {
    unlink(paths_.socket.c_str());
    listening_ = false;
  }
  // The lock is released last, so a new launch can become primary only after the socket is gone.
  lock_.reset();
}

}  // namespace shell
