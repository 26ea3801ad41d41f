/*
 * Tests single-instance start-up. It covers the hand-over frame, which is a four-byte big-endian
 * length followed by a JSON body with cwd and args, and where the socket, lock and guard files are
 * placed. It also covers how SingleInstance::start chooses between running, handing over to the
 * instance already running, and exiting with a reason. The RuntimeDir fixture points
 * XDG_RUNTIME_DIR at a private temporary folder, so each test gets its own file names and a data
 * folder inside it. Hand-overs reach the recording callback only through the GLib main context,
 * which tests iterate before checking. HandOverServer is also driven directly with a listener that
 * fails.
 */
#include "shell/hand_over/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/core/application.h"
#include "shell/hand_over/hand_over_server.h"

namespace fs = std::filesystem;

TEST(HandOverFrame, RoundTripsArgumentsAndWorkingDirectory) {
  const shell::HandOver original{
      "/home/u/Dokumente",
      {"/usr/bin/horvant", "horvant://connect?token=a%20b&url=x", "", "Grüße", "--minimized"}};
  const std::string frame = shell::encode_hand_over(original);
  ASSERT_GE(frame.size(), 4u);
  // The prefix is read big-endian: bytes 00 00 01 2C would give 256 + 44 = 300. It must equal the
  // length of the body after the four bytes.
  const size_t length = (size_t(uint8_t(frame[0])) << 24) | (size_t(uint8_t(frame[1])) << 16) |
                        (size_t(uint8_t(frame[2])) << 8) | size_t(uint8_t(frame[3]));
  EXPECT_EQ(length, frame.size() - 4);
  const auto decoded = shell::decode_hand_over(std::string_view(frame).substr(4));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->cwd, original.cwd);
  EXPECT_EQ(decoded->args, original.args);
}

TEST(HandOverFrame, InvalidUtf8ArgumentsArriveReplaced) {
  const std::string frame = shell::encode_hand_over({"/",
                                                     {"horvant",
                                                      "a\xff"
                                                      "b"}});
  const auto decoded = shell::decode_hand_over(std::string_view(frame).substr(4));
  ASSERT_TRUE(decoded);
  // The invalid byte 0xFF arrives as EF BF BD, the UTF-8 form of U+FFFD, the replacement
  // character, with the bytes around it kept.
  EXPECT_EQ(decoded->args[1],
            "a\xEF\xBF\xBD"
            "b");
}

TEST(HandOverFrame, MalformedBodiesAreRejected) {
  // A body is accepted only as one JSON object holding exactly a string cwd and an array of
  // strings args. Wrong types, missing or extra keys and text after the object are all rejected.
  for (const char* body : {"", "{", "null", "[]", "\"x\"", "{}", R"({"cwd":"/"})", R"({"args":[]})",
                           R"({"cwd":1,"args":[]})", R"({"cwd":"/","args":"x"})",
                           R"({"cwd":"/","args":["a",2]})", R"({"cwd":"/","args":[null]})",
                           R"({"cwd":"/","args":[],"extra":1})", R"({"cwd":"/","args":[]} x)"}) {
    EXPECT_FALSE(shell::decode_hand_over(body)) << body;
  }
  // An empty cwd with empty args is still a valid body.
  EXPECT_TRUE(shell::decode_hand_over(R"({"cwd":"","args":[]})"));
}

namespace {

// A private runtime folder for one test; the service derives its paths from it.
class RuntimeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place and creates the folder.
    char pattern[] = "/tmp/horvant-si-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    data_ = dir_ + "/data/app.horvant.test";
    // Set to 0700 because the runtime folder is used only when it is private; the path test
    // relaxes it to 0755 to show the fallback.
    chmod(dir_.c_str(), 0700);
    // Any previous value is saved so that TearDown can restore it or unset the variable, leaving
    // later tests in the process unaffected.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) saved_ = old;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir_);
  }
  static shell::AppConfig config() {
    shell::AppConfig c;
    c.identifier = "app.horvant.test";
    return c;
  }
  std::string dir_;
  std::string data_;  // the data folder, inside dir_
  std::optional<std::string> saved_;
};

struct Received {
  std::vector<std::string> args;
  std::string cwd;
  int calls = 0;
};

// The callback captures the shared Received, so the record outlives the returned service. It keeps
// the last args and cwd and counts the calls.
std::unique_ptr<shell::SingleInstance> recording(const std::string& data_folder,
                                                 std::shared_ptr<Received> received) {
  return std::make_unique<shell::SingleInstance>(
      [received](shell::Application&, const std::vector<std::string>& args,
                 const std::string& cwd) {
        received->args = args;
        received->cwd = cwd;
        ++received->calls;
      },
      data_folder);
}

// A client of the socket that sends `bytes`; -1 when it cannot connect.
int connect_raw(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// On a connection that announced a frame of 1000 bytes: sends one byte a
// second, each well within any per-read time-out, until the other side hangs
// up (or 60 s pass). True when it was hung up on.
bool trickle_until_hung_up(int fd) {
  bool hung_up = false;
  for (int i = 0; i < 60 && !hung_up; ++i) {
    // Waits up to a second for input. If the socket is readable and recv returns 0 or an error,
    // the server has closed it; a received byte just continues. Otherwise one space is sent, and a
    // failed send also means the peer is gone. MSG_NOSIGNAL keeps a write to a closed socket from
    // raising SIGPIPE in the test process.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) > 0) {
      char byte;
      hung_up = recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    } else {
      hung_up = send(fd, " ", 1, MSG_NOSIGNAL) != 1;
    }
  }
  close(fd);
  return hung_up;
}

// Runs the main context until nothing more is ready.
void drain_main_context() {
  // Each non-blocking iteration returns true while it dispatched something, so the loop ends at
  // the first idle pass.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void iterate_until(const std::function<bool()>& done) {
  // Gives up after 30 seconds of non-blocking iterations; callers then check the outcome
  // themselves.
  const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

TEST_F(RuntimeDir, PathsLiveInThePrivateRuntimeFolderElseInTmpWithTheUid) {
  // The socket and lock sit in the runtime folder as <identifier>.sock and <identifier>.lock,
  // while the guard lives in the data folder as instance.lock.
  const auto paths = shell::instance_paths("app.horvant.test", data_);
  EXPECT_EQ(paths.socket, dir_ + "/app.horvant.test.sock");
  EXPECT_EQ(paths.lock, dir_ + "/app.horvant.test.lock");
  EXPECT_EQ(paths.guard, data_ + "/instance.lock");
  // A runtime folder open to others, or no XDG_RUNTIME_DIR at all, makes the socket fall back to
  // /tmp with the user id in its name.
  chmod(dir_.c_str(), 0755);  // not private: not used
  const std::string uid = std::to_string(getuid());
  EXPECT_EQ(shell::instance_paths("app.horvant.test", data_).socket,
            "/tmp/app.horvant.test-" + uid + ".sock");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(shell::instance_paths("app.horvant.test", data_).socket,
            "/tmp/app.horvant.test-" + uid + ".sock");
}

TEST_F(RuntimeDir, ASecondStartHandsOverAndExits) {
  auto received = std::make_shared<Received>();
  shell::Application first(config(), {"horvant"});
  auto primary = recording(data_, received);
  ASSERT_EQ(primary->start(first).kind, shell::StartResult::Kind::ok);

  // lstat does not follow symlinks, so only a real socket passes S_ISSOCK; its permissions must be
  // owner-only, 0600.
  struct stat st {};
  ASSERT_EQ(lstat((dir_ + "/app.horvant.test.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second start with the same identifier and data folder hands its arguments over and returns
  // exit with code 0 instead of running.
  shell::Application second(config(), {"horvant", "--minimized", "horvant://connect?token=t"});
  auto later = recording(data_, std::make_shared<Received>());
  const auto result = later->start(second);
  EXPECT_EQ(result.kind, shell::StartResult::Kind::exit);
  EXPECT_EQ(result.exit_code, 0);

  // The hand-over is delivered through the main context, so the context is iterated until the
  // callback fires. It must carry the second launch's args and this process's working directory.
  iterate_until([&] { return received->calls > 0; });
  ASSERT_EQ(received->calls, 1);
  EXPECT_EQ(received->args, second.args());
  EXPECT_EQ(received->cwd, fs::current_path().string());
  primary->stop(first);
  EXPECT_NE(lstat((dir_ + "/app.horvant.test.sock").c_str(), &st), 0) << "removed at stop";
}

TEST_F(RuntimeDir, AStaleSocketIsReplaced) {
  // A socket nobody listens on, as left by a killed instance.
  const std::string path = dir_ + "/app.horvant.test.sock";
  // The socket is bound but never listening, then closed, so its file remains while connections to
  // it fail.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);

  shell::Application app(config(), {"horvant"});
  auto service = recording(data_, std::make_shared<Received>());
  // Start still succeeds, and the later launch handing over proves that a live listener replaced
  // the stale file.
  EXPECT_EQ(service->start(app).kind, shell::StartResult::Kind::ok);
  shell::Application second(config(), {"horvant"});
  EXPECT_EQ(recording(data_, std::make_shared<Received>())->start(second).kind,
            shell::StartResult::Kind::exit);
  service->stop(app);
}

TEST_F(RuntimeDir, FilesOfAnotherUserAreNeverUsed) {
  // Giving a file to another owner needs root, so the test is skipped otherwise.
  if (getuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  const std::string lock = dir_ + "/app.horvant.test.lock";
  {
    std::FILE* f = std::fopen(lock.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // chown hands the lock name to a user id other than the test's.
  ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
  shell::Application app(config(), {"horvant"});
  auto service = recording(data_, std::make_shared<Received>());
  // With the lock name owned by another user the instance still runs, but on its own: no socket is
  // created, so later launches cannot hand over to it.
  EXPECT_EQ(service->start(app).kind, shell::StartResult::Kind::ok);
  struct stat st {};
  EXPECT_NE(lstat((dir_ + "/app.horvant.test.sock").c_str(), &st), 0) << "runs on its own";
  service->stop(app);

  // Our lock, but another user's socket under the name: left alone, not listened on.
  fs::remove(lock);
  const std::string path = dir_ + "/app.horvant.test.sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  shell::Application again(config(), {"horvant"});
  auto other = recording(data_, std::make_shared<Received>());
  EXPECT_EQ(other->start(again).kind, shell::StartResult::Kind::ok);
  // The foreign socket file is neither replaced nor removed; it remains and is still owned by the
  // other user.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  other->stop(again);
}

TEST_F(RuntimeDir, MalformedOrOversizedFramesAreDropped) {
  auto received = std::make_shared<Received>();
  shell::Application app(config(), {"horvant"});
  auto service = recording(data_, received);
  ASSERT_EQ(service->start(app).kind, shell::StartResult::Kind::ok);
  const std::string path = dir_ + "/app.horvant.test.sock";

  // Returns true only when the service sends back one acknowledgement byte; a dropped frame yields
  // a closed connection with no byte.
  auto send_raw = [&](const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    char ack = 0;
    const ssize_t n = recv(fd, &ack, 1, 0);
    close(fd);
    return n == 1;
  };
  const std::string not_json = "{nope";
  // The length 5 matches the five-byte body, but the body is not JSON.
  EXPECT_FALSE(send_raw(std::string("\0\0\0\5", 4) + not_json));
  EXPECT_FALSE(send_raw(std::string("\0\x10\0\x01", 4) + "x"));  // larger than allowed
  // A zero length announces an empty body, which is no valid hand-over.
  EXPECT_FALSE(send_raw(std::string("\0\0\0\0", 4)));
  EXPECT_FALSE(send_raw("\0\0"));
  // The service is still there for a proper hand-over.
  EXPECT_TRUE(send_raw(shell::encode_hand_over({"/", {"horvant"}})));
  iterate_until([&] { return received->calls > 0; });
  EXPECT_EQ(received->calls, 1);
  service->stop(app);
}

TEST_F(RuntimeDir, TricklingClientsHoldUpNoLaterLaunchAndAreCutOff) {
  auto received = std::make_shared<Received>();
  shell::Application app(config(), {"horvant"});
  auto service = recording(data_, received);
  ASSERT_EQ(service->start(app).kind, shell::StartResult::Kind::ok);
  const std::string path = dir_ + "/app.horvant.test.sock";

  // Three clients each announce a 1000-byte frame and send only its first byte, then keep
  // trickling on their own threads.
  std::vector<int> fds;
  for (int i = 0; i < 3; ++i) {
    fds.push_back(connect_raw(path));
    ASSERT_GE(fds.back(), 0);
    ASSERT_EQ(send(fds.back(), "\0\0\x03\xe8{", 5, MSG_NOSIGNAL), 5);
  }
  // vector<char> rather than vector<bool>: each thread writes its own byte, whereas vector<bool>
  // packs flags into shared words, so concurrent writes would race.
  std::vector<char> hung_up(fds.size(), false);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < fds.size(); ++i)
    clients.emplace_back([&hung_up, i, fd = fds[i]] { hung_up[i] = trickle_until_hung_up(fd); });

  // Started while all three still trickle.
  shell::Application later_app(config(), {"horvant", "horvant://connect?token=t"});
  // The later launch must hand over with exit 0 while all three stalled connections are still
  // open.
  const auto later = recording(data_, std::make_shared<Received>())->start(later_app);
  EXPECT_EQ(later.kind, shell::StartResult::Kind::exit);
  EXPECT_EQ(later.exit_code, 0) << later.error;

  for (auto& client : clients) client.join();
  // Every trickling client must be disconnected within its 60 one-second rounds, even though each
  // byte arrives well inside a second.
  for (const bool flag : hung_up) EXPECT_TRUE(flag) << "a trickling client is cut off";
  iterate_until([&] { return received->calls > 0; });
  EXPECT_EQ(received->calls, 1);
  EXPECT_EQ(received->args, later_app.args());
  service->stop(app);
}

TEST_F(RuntimeDir, AHandOverStillQueuedAtStopNeverRuns) {
  auto received = std::make_shared<Received>();
  auto app = std::make_unique<shell::Application>(config(), std::vector<std::string>{"horvant"});
  auto service = recording(data_, received);
  ASSERT_EQ(service->start(*app).kind, shell::StartResult::Kind::ok);
  shell::Application second(config(), {"horvant"});
  ASSERT_EQ(recording(data_, std::make_shared<Received>())->start(second).kind,
            shell::StartResult::Kind::exit);

  // The hand-over waits for the main loop, which runs only after the service
  // and its application are gone.
  service->stop(*app);
  // The service and then its application are destroyed before the main context runs; draining the
  // context afterwards must not reach the recording callback.
  service.reset();
  app.reset();
  drain_main_context();
  EXPECT_EQ(received->calls, 0);
}

TEST_F(RuntimeDir, ArgumentsTooLongToHandOverEndTheLaunchWithItsReason) {
  shell::Application app(config(), {"horvant"});
  auto service = recording(data_, std::make_shared<Received>());
  ASSERT_EQ(service->start(app).kind, shell::StartResult::Kind::ok);

  // A single argument of kMaxHandOverBytes characters is expected not to fit once the frame wraps
  // it in JSON. The launch exits with code 1 and a reason containing "too long" instead of handing
  // over.
  shell::Application second(config(), {"horvant", std::string(shell::kMaxHandOverBytes, 'x')});
  const auto result = recording(data_, std::make_shared<Received>())->start(second);
  EXPECT_EQ(result.kind, shell::StartResult::Kind::exit);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.error.find("too long"), std::string::npos) << result.error;
  service->stop(app);
}

// Whatever holds the lock file's name in the shared folder, the data folder's
// guard lets one process run on the store: the second one that cannot hand over
// ends with its reason.
TEST_F(RuntimeDir, TheDataFolderDecidesWhateverHoldsTheSharedLockName) {
  const std::string lock = dir_ + "/app.horvant.test.lock";
  const std::string elsewhere = dir_ + "/elsewhere";
  std::fclose(std::fopen(elsewhere.c_str(), "w"));
  // The shared lock name is made a symlink to an ordinary file before any instance starts.
  ASSERT_EQ(symlink(elsewhere.c_str(), lock.c_str()), 0);

  shell::Application first(config(), {"horvant"});
  auto primary = recording(data_, std::make_shared<Received>());
  ASSERT_EQ(primary->start(first).kind, shell::StartResult::Kind::ok);
  struct stat st {};
  // The first instance runs but serves no socket, so the next launch cannot hand over. The data
  // folder's guard refuses it with kRefusedExitCode and a message naming the data folder.
  EXPECT_NE(lstat((dir_ + "/app.horvant.test.sock").c_str(), &st), 0) << "nothing to serve on";

  shell::Application second(config(), {"horvant"});
  const auto result = recording(data_, std::make_shared<Received>())->start(second);
  EXPECT_EQ(result.kind, shell::StartResult::Kind::exit);
  EXPECT_EQ(result.exit_code, shell::SingleInstance::kRefusedExitCode);
  EXPECT_NE(result.error.find("another instance runs on " + data_), std::string::npos)
      << result.error;
  primary->stop(first);

  // Once the first is gone, the next one runs.
  shell::Application third(config(), {"horvant"});
  auto next = recording(data_, std::make_shared<Received>());
  // Once the first instance has stopped, the guard is free again and a third start runs.
  EXPECT_EQ(next->start(third).kind, shell::StartResult::Kind::ok);
  next->stop(third);
}

TEST_F(RuntimeDir, AListeningSocketThatFailsIsReportedOnce) {
  const std::string path = dir_ + "/server.sock";
  // UniqueFd owns the listening descriptor. The dup below refers to the same socket, so shutting
  // the duplicate down breaks the listener the server holds.
  shell::UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener.get(), 4), 0);
  const shell::UniqueFd same(dup(listener.get()));

  std::mutex mutex;
  std::vector<std::string> reports;
  // reports is read here under the same mutex that the report callback takes.
  shell::HandOverServer server(std::move(listener), {}, shell::HandOverServer::kDeadline,
                               [&](const std::string& line) {
                                 const std::lock_guard lock(mutex);
                                 reports.push_back(line);
                               });
  ASSERT_TRUE(server.running());
  ASSERT_EQ(shutdown(same.get(), SHUT_RDWR), 0);
  const auto reported = [&] {
    const std::lock_guard lock(mutex);
    return !reports.empty();
  };
  // Polls for up to 300 × 10 ms = 3 s; then exactly one report must have arrived, saying that
  // hand-overs from later launches stopped.
  for (int i = 0; i < 300 && !reported(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::lock_guard lock(mutex);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("hand-overs from later launches stopped"), std::string::npos)
      << reports[0];
}

// No guard at all (the data folder is a file, so neither it nor a lock file
// inside it can be had): no launch can tell it is the only one on the store,
// so none runs, and each says why.
TEST_F(RuntimeDir, WithoutAnyGuardNoLaunchRuns) {
  // A plain file where the data folder should be leaves no way to take the guard. Even the first
  // launch therefore exits with kRefusedExitCode and a reason naming the data folder, and no
  // socket appears.
  fs::create_directories(fs::path(data_).parent_path());
  std::fclose(std::fopen(data_.c_str(), "w"));
  shell::Application app(config(), {"horvant"});
  const auto result = recording(data_, std::make_shared<Received>())->start(app);
  EXPECT_EQ(result.kind, shell::StartResult::Kind::exit);
  EXPECT_EQ(result.exit_code, shell::SingleInstance::kRefusedExitCode);
  EXPECT_NE(result.error.find("cannot make sure that no other instance runs on " + data_),
            std::string::npos)
      << result.error;
  struct stat st {};
  EXPECT_NE(lstat((dir_ + "/app.horvant.test.sock").c_str(), &st), 0) << "nothing to serve on";
}
