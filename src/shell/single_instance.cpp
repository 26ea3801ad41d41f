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
#include <nlohmann/json.hpp>

#include "shell/application.h"
#include "shell/main_thread.h"

namespace shell {

namespace {

constexpr auto kIoTimeout = std::chrono::seconds(5);
constexpr auto kHandOverPatience = std::chrono::seconds(10);
constexpr unsigned char kAck = 1;

void set_timeouts(int fd) {
  timeval tv{};
  tv.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kIoTimeout).count();
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool peer_is_me(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == getuid();
}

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

bool read_all(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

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
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    exists = false;
    return errno == ENOENT;
  }
  exists = true;
  return S_ISSOCK(st.st_mode) && st.st_uid == getuid();
}

bool private_folder(const char* dir) {
  struct stat st {};
  return dir && dir[0] == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Connects to the running instance; -1 when nobody (of this user) listens.
int connect_to_primary(const std::string& path) {
  bool exists = false;
  if (!ours_or_absent(path, exists) || !exists) return -1;
  sockaddr_un addr;
  if (!fill_address(addr, path)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  set_timeouts(fd);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !peer_is_me(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

std::string encode_hand_over(const HandOver& hand_over) {
  const nlohmann::json body{{"cwd", hand_over.cwd}, {"args", hand_over.args}};
  // Arguments need not be UTF-8; invalid sequences travel as U+FFFD.
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto n = static_cast<uint32_t>(text.size());
  std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                    static_cast<char>(n >> 8), static_cast<char>(n)};
  return frame + text;
}

std::optional<HandOver> decode_hand_over(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object() || json.size() != 2 || !json.contains("cwd") || !json.contains("args"))
    return std::nullopt;
  const auto& cwd = json["cwd"];
  const auto& args = json["args"];
  if (!cwd.is_string() || !args.is_array()) return std::nullopt;
  HandOver result;
  result.cwd = cwd.get<std::string>();
  for (const auto& arg : args) {
    if (!arg.is_string()) return std::nullopt;
    result.args.push_back(arg.get<std::string>());
  }
  return result;
}

InstancePaths instance_paths(std::string_view app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base;
  if (private_folder(runtime)) {
    base = std::string(runtime) + "/" + std::string(app_id);
  }
  if (base.empty() || base.size() + 6 > sizeof(sockaddr_un::sun_path)) {
    base = "/tmp/" + std::string(app_id) + "-" + std::to_string(getuid());
  }
  return {base + ".sock", base + ".lock"};
}

SingleInstance::SingleInstance(Callback on_second_instance)
    : callback_(std::move(on_second_instance)) {}

SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    shutdown(listen_fd_, SHUT_RDWR);
    listener_.join();
  }
  if (listen_fd_ >= 0) close(listen_fd_);
  if (lock_fd_ >= 0) close(lock_fd_);
}

StartResult SingleInstance::start(Application& app) {
  paths_ = instance_paths(app.config().identifier);

  lock_fd_ = open(paths_.lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st {};
  if (lock_fd_ < 0 || fstat(lock_fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    // Someone else's file holds the name: run on our own rather than trust it.
    if (lock_fd_ >= 0) close(lock_fd_);
    lock_fd_ = -1;
    return StartResult::ok();
  }

  const std::string frame = encode_hand_over({current_dir(), app.args()});
  const auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
  for (;;) {
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return become_primary(app);
    if (frame.size() - 4 > kMaxHandOverBytes) {
      return StartResult::failed("the arguments are too long to hand over");
    }
    // Another instance holds the lock; it may still be getting ready to listen.
    const int fd = connect_to_primary(paths_.socket);
    if (fd >= 0) {
      unsigned char ack = 0;
      const bool done =
          write_all(fd, frame.data(), frame.size()) && read_all(fd, &ack, 1) && ack == kAck;
      close(fd);
      if (done) return StartResult::exit(0);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return StartResult::failed("the running instance did not take the hand-over");
    }
    usleep(100 * 1000);
  }
}

StartResult SingleInstance::become_primary(Application& app) {
  bool exists = false;
  if (!ours_or_absent(paths_.socket, exists)) return StartResult::ok();  // not ours: leave it
  if (exists) unlink(paths_.socket.c_str());  // stale: its owner no longer holds the lock

  sockaddr_un addr;
  if (!fill_address(addr, paths_.socket)) return StartResult::ok();
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return StartResult::failed(std::strerror(errno));
  const mode_t old_mask = umask(0177);
  const int bound = bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old_mask);
  if (bound != 0 || chmod(paths_.socket.c_str(), 0600) != 0 || listen(listen_fd_, 8) != 0) {
    return StartResult::failed(std::string("cannot listen on ") + paths_.socket + ": " +
                               std::strerror(errno));
  }
  listener_ = std::thread([this, &app] { listen_loop(app); });
  return StartResult::ok();
}

void SingleInstance::listen_loop(Application& app) {
  for (;;) {
    const int connection = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    serve(app, connection);
    close(connection);
  }
}

void SingleInstance::serve(Application& app, int connection) {
  if (!peer_is_me(connection)) return;
  set_timeouts(connection);
  unsigned char header[4];
  if (!read_all(connection, header, sizeof header)) return;
  const uint32_t size = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                        (uint32_t{header[2]} << 8) | uint32_t{header[3]};
  if (size == 0 || size > kMaxHandOverBytes) return;
  std::string body(size, '\0');
  if (!read_all(connection, body.data(), body.size())) return;
  auto hand_over = decode_hand_over(body);
  if (!hand_over) return;
  write_all(connection, &kAck, 1);
  post_to_main([this, &app, hand_over = std::move(*hand_over)] {
    if (callback_) callback_(app, hand_over.args, hand_over.cwd);
  });
}

void SingleInstance::stop(Application& /*app*/) {
  if (listener_.joinable()) {
    shutdown(listen_fd_, SHUT_RDWR);
    listener_.join();
  }
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    unlink(paths_.socket.c_str());
  }
  if (lock_fd_ >= 0) {
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace shell
