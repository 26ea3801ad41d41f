#include "shell/hand_over/single_instance.h"

#include <fcntl.h>
#include <glib.h>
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
#include <memory>
#include <thread>

#include "shell/core/application.h"
#include "shell/hand_over/hand_over_client.h"
#include "shell/hand_over/hand_over_server.h"
#include "shell/support/main_thread.h"

namespace shell {

namespace {

constexpr auto kHandOverPatience = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(100);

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

// The lock file at `path`, made when missing; empty unless it is a regular
// file of this user reached without following a link.
UniqueFd open_lock_file(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) return {};
  return fd;
}

enum class LockState { taken, held, unusable };

// An exclusive lock on `fd` without waiting; errno tells why when unusable.
LockState try_lock(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockState::taken;
  return errno == EWOULDBLOCK ? LockState::held : LockState::unusable;
}

std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

// The callback and the application, for hand-overs that reach the main loop.
// Gone at stop, so a hand-over still queued then finds nothing to call.
struct SingleInstance::Delivery {
  Callback callback;
  Application& app;
};

InstancePaths instance_paths(std::string_view app_id, std::string_view data_folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base;
  if (private_folder(runtime)) {
    base = std::string(runtime) + "/" + std::string(app_id);
  }
  if (base.empty() || base.size() + 6 > sizeof(sockaddr_un::sun_path)) {
    base = "/tmp/" + std::string(app_id) + "-" + std::to_string(getuid());
  }
  return {base + ".sock", base + ".lock", std::string(data_folder) + "/instance.lock"};
}

SingleInstance::SingleInstance(Callback on_second_instance, std::string data_folder)
    : callback_(std::move(on_second_instance)), data_folder_(std::move(data_folder)) {}

SingleInstance::~SingleInstance() {
  server_.reset();
  delivery_.reset();
  if (listening_) unlink(paths_.socket.c_str());
}

StartResult SingleInstance::start(Application& app) {
  if (data_folder_.empty()) {
    std::unique_ptr<gchar, decltype(&g_free)> folder(
        g_build_filename(g_get_user_data_dir(), app.config().identifier.c_str(), nullptr), &g_free);
    data_folder_ = folder.get();
  }
  paths_ = instance_paths(app.config().identifier, data_folder_);

  // The data folder itself decides who runs on the store: it is there
  // wherever the store can be, and nothing put in it or in the shared folders
  // stands in for it. The lock file beside the socket only decides who serves
  // hand-overs.
  g_mkdir_with_parents(data_folder_.c_str(), 0700);
  guard_ = UniqueFd(open(data_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int folder_error = guard_ ? 0 : errno;
  guard_file_ = open_lock_file(paths_.guard);
  lock_ = open_lock_file(paths_.lock);

  const std::string frame = encode_hand_over({current_dir(), app.args()});
  const auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
  for (;;) {
    const Guard guard = take_guard(folder_error);
    if (guard == Guard::unavailable) {
      // Without a guard no process can tell it is the only one on the store.
      return StartResult::exit(kRefusedExitCode,
                               "cannot make sure that no other instance runs on " + data_folder_ +
                                   ": " + std::strerror(folder_error));
    }
    if (guard == Guard::ours) return become_primary(app);
    if (frame.size() - kHandOverHeaderBytes > kMaxHandOverBytes) {
      return StartResult::exit(kRefusedExitCode,
                               "the arguments are too long to hand over to the running instance");
    }
    // Another instance runs; it may still be getting ready to listen.
    if (send_hand_over(paths_.socket, frame, deadline)) return StartResult::exit(0);
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return StartResult::exit(kRefusedExitCode, "another instance runs on " + data_folder_ +
                                                     " and did not take the hand-over at " +
                                                     paths_.socket);
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kRetryPause));
  }
}

SingleInstance::Guard SingleInstance::take_guard(int& error) {
  // The folder's lock where its file system has locks on folders (not every
  // network file system does), and the lock file inside it, which an earlier
  // version of this program may hold, wherever it is a file of ours.
  const LockState folder = guard_ ? try_lock(guard_.get()) : LockState::unusable;
  if (folder == LockState::held) return Guard::held;
  if (folder == LockState::unusable && guard_) error = errno;
  const LockState file = guard_file_ ? try_lock(guard_file_.get()) : LockState::unusable;
  if (file == LockState::held) {
    if (folder == LockState::taken) flock(guard_.get(), LOCK_UN);
    return Guard::held;
  }
  return folder == LockState::taken || file == LockState::taken ? Guard::ours : Guard::unavailable;
}

StartResult SingleInstance::become_primary(Application& app) {
  if (!lock_ || flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    // Another user's file, a link, or another instance of this user with another
    // data folder holds the name: run, but later launches cannot reach us.
    g_printerr("later launches cannot hand over to this instance: %s is not ours to use\n",
               paths_.lock.c_str());
    lock_.reset();
    return StartResult::ok();
  }
  return listen_for_hand_overs(app);
}

StartResult SingleInstance::listen_for_hand_overs(Application& app) {
  bool exists = false;
  sockaddr_un addr;
  if (!ours_or_absent(paths_.socket, exists) || !fill_address(addr, paths_.socket)) {
    // Not ours: left alone, and the instance runs without hand-overs.
    g_printerr("later launches cannot hand over to this instance: %s is not ours to use\n",
               paths_.socket.c_str());
    return StartResult::ok();
  }
  if (exists) unlink(paths_.socket.c_str());  // stale: its owner no longer holds the lock

  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return StartResult::failed(std::strerror(errno));
  const mode_t old_mask = umask(0177);
  const int bound = bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old_mask);
  if (bound != 0 || chmod(paths_.socket.c_str(), 0600) != 0 ||
      listen(listener.get(), SOMAXCONN) != 0) {
    return StartResult::failed("cannot listen on " + paths_.socket + ": " + std::strerror(errno));
  }
  listening_ = true;

  delivery_ = std::make_shared<Delivery>(Delivery{callback_, app});
  std::weak_ptr<Delivery> delivery = delivery_;
  server_ = std::make_unique<HandOverServer>(std::move(listener), [delivery](HandOver hand_over) {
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
  lock_.reset();
  // Last: the services stopped before this one have flushed the store.
  guard_file_.reset();
  guard_.reset();
}

}  // namespace shell
