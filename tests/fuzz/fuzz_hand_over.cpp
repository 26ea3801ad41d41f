// What another process of the same user can write into the instance socket.
// Every input goes through the running listener as one connection; it must be
// acknowledged exactly when it is a well-formed frame, and the running side
// must see exactly what the frame carried.
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/application.h"
#include "shell/hand_over/single_instance.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

struct Received {
  std::vector<std::string> args;
  std::string cwd;
};

// One listening instance for the whole run, in a private runtime folder.
struct Primary {
  Primary() {
    char* made = g_dir_make_tmp("fuzz-instance-XXXXXX", nullptr);
    require(made != nullptr);
    folder = made;
    g_free(made);
    g_setenv("XDG_RUNTIME_DIR", folder.c_str(), TRUE);
    shell::AppConfig config;
    config.identifier = "app.horvant.fuzz";
    app = std::make_unique<shell::Application>(std::move(config),
                                               std::vector<std::string>{"horvant"});
    instance = std::make_unique<shell::SingleInstance>(
        [this](shell::Application&, const std::vector<std::string>& args, const std::string& cwd) {
          received.push_back({args, cwd});
        },
        data_folder());
    require(instance->start(*app).kind == shell::StartResult::Kind::ok);
    socket_path = shell::instance_paths("app.horvant.fuzz", data_folder()).socket;
    require(g_file_test(socket_path.c_str(), G_FILE_TEST_EXISTS));
  }
  ~Primary() {
    instance->stop(*app);
    instance.reset();
    app.reset();
    const auto paths = shell::instance_paths("app.horvant.fuzz", data_folder());
    g_remove(paths.lock.c_str());
    g_remove(paths.guard.c_str());
    g_rmdir(data_folder().c_str());
    g_rmdir(folder.c_str());
  }

  std::string data_folder() const { return folder + "/data"; }

  // Sends the bytes as one connection; true when the listener acknowledged.
  bool send(std::string_view bytes) const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(fd >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    require(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the listener may refuse a frame before reading all of it
      sent += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    char ack = 0;
    ssize_t n;
    do {
      n = recv(fd, &ack, 1, 0);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n == 1;
  }

  std::string folder;
  std::string socket_path;
  std::unique_ptr<shell::Application> app;
  std::unique_ptr<shell::SingleInstance> instance;
  std::vector<Received> received;
};

// What the frame carries by the framing rule: 4-byte big-endian length, then the JSON body.
std::optional<shell::HandOver> expected_from(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::uint32_t size = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                             (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
  if (size == 0 || size > shell::kMaxHandOverBytes || bytes.size() - 4 < size) return std::nullopt;
  return shell::decode_hand_over(bytes.substr(4, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Primary primary;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto expected = expected_from(bytes);

  const bool acknowledged = primary.send(bytes);
  require(acknowledged == expected.has_value());
  // The hand-over reaches the main loop after the acknowledgement.
  if (expected) {
    while (primary.received.empty()) g_main_context_iteration(nullptr, TRUE);
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  require(primary.received.size() == (expected ? 1u : 0u));
  if (expected) {
    require(primary.received[0].args == expected->args && primary.received[0].cwd == expected->cwd);
    // What a later launch would send for the same arguments decodes to them again.
    const std::string frame = shell::encode_hand_over(*expected);
    const auto again = expected_from(frame);
    require(again && again->args == expected->args && again->cwd == expected->cwd);
  }
  primary.received.clear();
  return 0;
}
