/*
 * Tests the JSON key-value store and the service that exposes it through bridge calls. They cover
 * file-name rules, defaults against file members, the exact text written, keys named twice,
 * refused files, failed and retried writes, debounced auto-save, cleanup of leftover temporaries
 * and writing at stop. Some tests drive a KeyValueStore on its own FileWriter directly; others
 * start a StoreService and go through call() with the rid that store.load returns. Writes happen
 * asynchronously, so results are awaited by spinning the main loop with run_until or run_for. The
 * last tests fork and re-exec this binary, and a static initializer plays the requested child role
 * before the test runner starts.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

#include "service_test_support.h"
#include "shell/core/event_emitter.h"
#include "shell/services/store/store_service.h"

namespace {

using nlohmann::json;
using test_support::call;
using test_support::read_file;
using test_support::run_for;
using test_support::run_until;
using test_support::TempDir;
using test_support::write_file;

// Counts the completed replacements of one file in a folder (an atomic
// write ends with a rename onto the file).
class RenameCounter {
 public:
  // Opens a non-blocking inotify descriptor that watches the folder for IN_MOVED_TO only. Events
  // queue in the kernel until count() drains them.
  RenameCounter(const std::string& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~RenameCounter() { close(fd_); }
  // Reads until read returns nothing more; the descriptor is non-blocking, so an empty queue ends
  // the loop instead of waiting. Each event whose name equals name_ adds one, and the total
  // accumulates across calls.
  int count() {
    // Aligned for inotify_event so the casts below read properly aligned headers.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        auto* event = reinterpret_cast<inotify_event*>(buffer + off);
        if (event->len && name_ == event->name) ++count_;
        // Each record is the fixed header plus len bytes of padded name, so this steps to the next
        // record in the buffer.
        off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

 private:
  int fd_;
  std::string name_;
  int count_ = 0;
};

// Only a bare file name is accepted. The refused list covers the empty name, "." and "..", parent
// paths, slashes, absolute paths, backslashes and a name containing "..". An embedded NUL and a
// 256-character name are refused as well.
TEST(StoreFilePath, OnlyAPlainFileNameInsideTheFolder) {
  EXPECT_EQ(shell::store_file_path("/d/app", "horvant.json"), "/d/app/horvant.json");
  EXPECT_EQ(shell::store_file_path("/d/app", ".settings.json"), "/d/app/.settings.json");
  for (const char* bad : {"", ".", "..", "../horvant.json", "a/b.json", "/etc/passwd", "..\\x.json",
                          "x..json", "a\\b"}) {
    EXPECT_FALSE(shell::store_file_path("/d/app", bad).has_value()) << bad;
  }
  EXPECT_FALSE(shell::store_file_path("/d/app", std::string("a\0b", 3)).has_value());
  EXPECT_FALSE(shell::store_file_path("/d/app", std::string(256, 'a')).has_value());
}

// Each test gets a fresh temporary folder. path_ may use dir_ because members are initialised in
// declaration order.
class StoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.file("horvant.json");
};

// File members override the defaults: baseUrl from the file replaces the null default, projects
// comes only from the defaults, and queue only from the file. reset returns to the defaults, and
// clear empties the object.
TEST_F(StoreTest, FileMembersOverDefaultsAndResetClear) {
  write_file(path_, R"({"baseUrl":"https://x.example","queue":[1]})");
  shell::FileWriter writer;
  shell::KeyValueStore store(path_, json{{"baseUrl", nullptr}, {"projects", json::array()}},
                             std::nullopt, writer);
  ASSERT_EQ(store.load(), std::nullopt);
  EXPECT_EQ(*store.get("baseUrl"), "https://x.example");
  EXPECT_EQ(*store.get("projects"), json::array());
  EXPECT_EQ(*store.get("queue"), json::array({1}));
  EXPECT_EQ(store.get("missing"), nullptr);
  store.reset();
  EXPECT_EQ(store.data(), (json{{"baseUrl", nullptr}, {"projects", json::array()}}));
  store.clear();
  EXPECT_EQ(store.data(), json::object());
}

// Written a key at a time, the file is the text the whole object dumped with an indent of 2 is.
TEST_F(StoreTest, TheFileIsTheWholeObjectIndentedAfterEveryKindOfChange) {
  shell::FileWriter writer;
  shell::KeyValueStore store(path_, json{{"queue", json::array()}}, std::nullopt, writer);
  ASSERT_EQ(store.load(), std::nullopt);
  // Asks for a save, spins the loop until the callback runs, checks it reported no error, and
  // returns the file text. The nested optional tells "not called yet" apart from "called with no
  // error".
  auto written = [&] {
    std::optional<std::optional<std::string>> saved;
    store.save([&](std::optional<std::string> error) { saved = std::move(error); });
    EXPECT_TRUE(run_until([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, std::nullopt);
    return read_file(path_);
  };
  // The expected text: the whole object dumped with indent 2, invalid UTF-8 replaced rather than
  // thrown, plus a trailing newline.
  auto whole = [&] {
    return store.data().dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  };
  EXPECT_EQ(written(), "{\n  \"queue\": []\n}\n");
  store.set("queue",
            json::parse(R"([{"at":"2026","type":"clock_in","nested":{"a":[1,{}],"b":"x\ny"}}])"));
  // A key with quotes and a newline, and a lone 0xff byte as value, check that escaping and
  // replacement match the whole dump.
  store.set("settings", json{{"theme", "dark"}, {"odd \"key\"\n", std::string("\xff")}});
  EXPECT_EQ(written(), whole());
  store.set("queue", json::array());  // the other member's text is kept, this one made anew
  EXPECT_EQ(written(), whole());
  store.erase("queue");
  EXPECT_EQ(written(), whole());
  store.clear();
  // clear leaves an empty object, written as {} and a newline.
  EXPECT_EQ(written(), "{}\n");
}

// An append writes the same file as the whole list set anew, whatever the member's text held
// before (nothing written yet, an empty list, a list, earlier values of a key named twice).
TEST_F(StoreTest, AnAppendWritesTheSameFileAsTheWholeListSetAnew) {
  // The file names queue twice, so the store holds [] and keeps the earlier array as a shadowed
  // value.
  write_file(path_, R"({"queue":[{"clientId":"earlier"}],"queue":[]})");
  shell::FileWriter writer;
  shell::KeyValueStore store(path_, json::object(), std::nullopt, writer);
  ASSERT_EQ(store.load(), std::nullopt);
  auto written = [&] {
    std::optional<std::optional<std::string>> saved;
    store.save([&](std::optional<std::string> error) { saved = std::move(error); });
    EXPECT_TRUE(run_until([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, std::nullopt);
    return read_file(path_);
  };
  // What a store holding the same values writes from scratch.
  auto from_scratch = [&] {
    const std::string copy = path_ + ".copy";
    {
      shell::FileWriter other_writer;
      shell::KeyValueStore other(copy, json::object(), std::nullopt, other_writer);
      write_file(copy, R"({"queue":[{"clientId":"earlier"}],"queue":[]})");
      EXPECT_EQ(other.load(), std::nullopt);
      for (auto& [key, value] : store.data().items()) other.set(key, value);
      std::optional<std::optional<std::string>> saved;
      other.save([&](std::optional<std::string> error) { saved = std::move(error); });
      EXPECT_TRUE(run_until([&] { return saved.has_value(); }));
    }
    return read_file(copy);
  };
  const json punch = json::parse(
      R"({"clientId":"a","type":"clock_in","at":"2026","note":"x\ny","n":{"m":[1,{}]}})");
  EXPECT_EQ(store.append("queue", punch), std::nullopt);  // nothing written yet
  EXPECT_EQ(written(), from_scratch());
  EXPECT_EQ(store.append("queue", json{{"clientId", "b"}}), std::nullopt);  // after a write
  EXPECT_EQ(store.append("queue", json::array({1, json::object()})), std::nullopt);
  EXPECT_EQ(written(), from_scratch());
  store.set("queue", json::array());
  EXPECT_EQ(written(), from_scratch());
  // After set to [], the append goes onto an empty list that was already written as [].
  EXPECT_EQ(store.append("queue", 7), std::nullopt);  // onto an empty list written as []
  EXPECT_EQ(written(), from_scratch());
  EXPECT_EQ(*store.get("queue"), json::array({7}));
  // The earlier value from the file survives all the sets and appends as one shadowed entry.
  EXPECT_EQ(store.shadowed("queue")->size(), 1u);

  // Only a list takes an append; anything else stays as it was.
  store.set("settings", json{{"theme", "dark"}});
  // Appending onto an object or onto a missing key returns an error and leaves both values as they
  // were.
  EXPECT_NE(store.append("settings", 1), std::nullopt);
  EXPECT_NE(store.append("missing", 1), std::nullopt);
  EXPECT_EQ(*store.get("settings"), (json{{"theme", "dark"}}));
  EXPECT_EQ(store.get("missing"), nullptr);
}

// A value set keeping the earlier one: the file names the key twice, the earlier value first as
// it was, and a load reads the new one with the earlier one kept.
TEST_F(StoreTest, ASetKeepingTheEarlierValueWritesBoth) {
  // The file holds queue as an object. set_keeping_earlier pushes that object into the shadowed
  // values and sets the array, and the append then extends the new array. The written text names
  // queue twice: the object first, then [2, 3].
  write_file(path_, R"({"queue":{"punches":[1]}})");
  shell::FileWriter writer;
  shell::KeyValueStore store(path_, json::object(), std::nullopt, writer);
  ASSERT_EQ(store.load(), std::nullopt);
  EXPECT_EQ(store.set_keeping_earlier("queue", json::array({2})), std::nullopt);
  EXPECT_EQ(store.append("queue", 3), std::nullopt);
  std::optional<std::optional<std::string>> saved;
  store.save([&](std::optional<std::string> error) { saved = std::move(error); });
  ASSERT_TRUE(run_until([&] { return saved.has_value(); }));
  EXPECT_EQ(read_file(path_),
            "{\n  \"queue\": {\n    \"punches\": [\n      1\n    ]\n  },\n"
            "  \"queue\": [\n    2,\n    3\n  ]\n}\n");
  shell::FileWriter again_writer;
  shell::KeyValueStore again(path_, json::object(), std::nullopt, again_writer);
  ASSERT_EQ(again.load(), std::nullopt);
  // Read back, the last value wins and the object returns as the one shadowed value.
  EXPECT_EQ(*again.get("queue"), json::array({2, 3}));
  EXPECT_EQ(*again.shadowed("queue"), (std::vector<json>{json{{"punches", json::array({1})}}}));
  // A key not there yet is only set.
  EXPECT_EQ(store.set_keeping_earlier("fresh", 1), std::nullopt);
  EXPECT_EQ(store.shadowed("fresh"), nullptr);
}

// A key named twice: the parse takes the last value; the earlier ones stay in the file as they
// were, through every write, and go with the key.
TEST_F(StoreTest, AKeyTheFileNamesTwiceKeepsItsEarlierValuesInTheFile) {
  // queue is named three times, with baseUrl in between. The last value, "third", is current, and
  // the two earlier ones are kept shadowed in file order.
  write_file(path_,
             R"({"queue":[{"clientId":"first"}],"baseUrl":"u","queue":{"x":1},"queue":"third"})");
  shell::FileWriter writer;
  shell::KeyValueStore store(path_, json::object(), std::nullopt, writer);
  ASSERT_EQ(store.load(), std::nullopt);
  EXPECT_EQ(*store.get("queue"), "third");
  ASSERT_NE(store.shadowed("queue"), nullptr);
  EXPECT_EQ(*store.shadowed("queue"),
            (std::vector<json>{json::parse(R"([{"clientId":"first"}])"), json{{"x", 1}}}));
  EXPECT_EQ(store.shadowed("baseUrl"), nullptr);
  store.set("queue", json::array({1}));
  store.set("baseUrl", "v");
  auto written = [&] {
    std::optional<std::optional<std::string>> saved;
    store.save([&](std::optional<std::string> error) { saved = std::move(error); });
    EXPECT_TRUE(run_until([&] { return saved.has_value(); }));
    return read_file(path_);
  };
  // The written text puts baseUrl first and keeps the three queue entries together: the earlier
  // values in file order, then the current one.
  EXPECT_EQ(written(),
            "{\n  \"baseUrl\": \"v\",\n"
            "  \"queue\": [\n    {\n      \"clientId\": \"first\"\n    }\n  ],\n"
            "  \"queue\": {\n    \"x\": 1\n  },\n"
            "  \"queue\": [\n    1\n  ]\n}\n");
  // Read back, the file says the same.
  {
    shell::FileWriter again_writer;
    shell::KeyValueStore again(path_, json::object(), std::nullopt, again_writer);
    ASSERT_EQ(again.load(), std::nullopt);
    EXPECT_EQ(*again.get("queue"), json::array({1}));
    EXPECT_EQ(again.shadowed("queue")->size(), 2u);
  }
  // Erasing the key drops its shadowed values too, so the next write holds only baseUrl.
  store.erase("queue");
  EXPECT_EQ(store.shadowed("queue"), nullptr);
  EXPECT_EQ(written(), "{\n  \"baseUrl\": \"v\"\n}\n");
}

TEST_F(StoreTest, ANonObjectFileFailsTheLoadAndStaysUntouched) {
  // Covers valid JSON of another kind, plain text, an empty file and a truncated object. Each load
  // fails with a message that mentions a JSON object, and the file keeps its contents.
  for (const std::string contents : {"[1,2]", "not json", "", "\"text\"", "null", "{\"a\":"}) {
    write_file(path_, contents);
    {
      shell::FileWriter writer;
      shell::KeyValueStore store(path_, json::object(), 0u, writer);
      auto error = store.load();
      ASSERT_TRUE(error.has_value()) << contents;
      EXPECT_NE(error->find("JSON object"), std::string::npos) << *error;
    }
    EXPECT_EQ(read_file(path_), contents);
  }
}

// Files that cannot be taken: each load fails with a text that names the file,
// and the file stays as it was.
TEST_F(StoreTest, AnUnreadableFileFailsTheLoadNamingTheFile) {
  // Wraps n array levels inside the object, so the document is n + 1 deep. nested(512) is 513 deep
  // and refused; nested(511) is 512 deep and loads.
  auto nested = [](std::size_t levels) {
    return R"({"clock":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // What is at the file's place.
  enum class Shape {
    file,  // a file with `contents`
    folder,
    link,  // a symbolic link to a file with `contents`
    fifo,  // a named pipe nobody writes to
    huge,  // a (sparse) file of `size` bytes
  };
  struct Case {
    const char* name;
    Shape shape;
    std::string contents;
    const char* says;
    off_t size = 0;
  };
  const std::string target = path_ + ".elsewhere";
  // One byte over 64 MiB. truncate makes the file sparse, so it uses next to no disk space.
  const off_t huge = off_t{64} * 1024 * 1024 + 1;
  const Case cases[] = {
      {"truncated", Shape::file, R"({"baseUrl":"https://x.example","queue":[{"clientId":)",
       "JSON object"},
      {"array", Shape::file, "[1,2]", "JSON object"},
      {"100,000 levels", Shape::file, nested(100000), "nests deeper than 512 levels"},
      {"513 levels", Shape::file, nested(512), "nests deeper than 512 levels"},
      {"a folder", Shape::folder, "", "Is a directory"},
      {"a symbolic link", Shape::link, R"({"baseUrl":"https://x.example"})", "symbolic link"},
      {"a FIFO", Shape::fifo, "", "not a regular file"},
      {"64 MiB and a byte", Shape::huge, "", "larger than 64 MiB", huge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case left at path_, whether a file, an empty folder, a link or
    // a FIFO.
    g_remove(path_.c_str());
    switch (c.shape) {
      case Shape::file:
        write_file(path_, c.contents);
        break;
      case Shape::folder:
        ASSERT_EQ(g_mkdir(path_.c_str(), 0700), 0);
        break;
      case Shape::link:
        write_file(target, c.contents);
        ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
        break;
      case Shape::fifo:
        ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
        break;
      case Shape::huge:
        write_file(path_, "");
        ASSERT_EQ(truncate(path_.c_str(), c.size), 0);
        break;
    }
    {
      shell::FileWriter writer;
      shell::KeyValueStore store(path_, json::object(), 0u, writer);
      auto error = store.load();
      ASSERT_TRUE(error.has_value());
      EXPECT_NE(error->find(c.says), std::string::npos) << *error;
      EXPECT_NE(error->find(path_), std::string::npos) << *error;
      // queue_pending is called after the failed load so that any write it caused would show in
      // the checks below.
      store.queue_pending();
    }
    // lstat, not stat, so a symbolic link is examined as a link rather than as its target.
    struct stat st {};
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    switch (c.shape) {
      case Shape::file:
        EXPECT_EQ(read_file(path_), c.contents);
        break;
      case Shape::folder:
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        break;
      case Shape::link:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(read_file(target), c.contents);
        break;
      case Shape::fifo:
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        break;
      case Shape::huge:
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, c.size);
        break;
    }
  }
  g_remove(path_.c_str());
  // Nesting as deep as the limit still loads, and writes out again.
  write_file(path_, nested(511));
  shell::FileWriter writer;
  shell::KeyValueStore store(path_, json::object(), 0u, writer);
  ASSERT_EQ(store.load(), std::nullopt);
  store.set("n", 1);
  // flush pushes the pending write out, and run_until waits for the new key to appear in the text.
  writer.flush();
  ASSERT_TRUE(run_until([&] { return read_file(path_).find("\"n\"") != std::string::npos; }));
}

// The folder of the file turns into a plain file: every write fails (also for root).
TEST_F(StoreTest, AFailedWriteIsReportedAndTheChangeWrittenOnceWritingWorks) {
  // After the load the folder is replaced by a regular file. Creating the store file inside it
  // then fails with "Not a directory", whatever the permissions.
  const std::string folder = dir_.file("data");
  const std::string path = folder + "/horvant.json";
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  shell::FileWriter writer;
  shell::KeyValueStore store(path, json::object(), 50u, writer);
  ASSERT_EQ(store.load(), std::nullopt);
  ASSERT_EQ(g_rmdir(folder.c_str()), 0);
  write_file(folder, "in the way");

  store.set("queue", json::array({"punch"}));
  std::optional<std::optional<std::string>> saved;
  store.save([&](std::optional<std::string> error) { saved = std::move(error); });
  ASSERT_TRUE(run_until([&] { return saved.has_value(); }));
  ASSERT_TRUE(saved->has_value()) << "the save reported success";
  EXPECT_NE((*saved)->find("Not a directory"), std::string::npos) << **saved;
  // write_error returns the same text the save callback reported.
  EXPECT_EQ(store.write_error(), *saved);

  // The auto-save fails as well and keeps the change.
  store.set("other", 2);
  // With a 50 ms auto-save, 300 ms of loop leaves room for an auto-save attempt, which fails as
  // well.
  run_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(store.write_error().has_value());

  // Writing works again: the change reaches the file without a further change.
  g_remove(folder.c_str());
  ASSERT_TRUE(run_until([&] { return !read_file(path).empty(); },
                        std::chrono::milliseconds(shell::KeyValueStore::kRetryMs + 30000)));
  EXPECT_EQ(json::parse(read_file(path)), (json{{"queue", json::array({"punch"})}, {"other", 2}}));
  // write_error clears once a write has succeeded.
  ASSERT_TRUE(run_until([&] { return !store.write_error().has_value(); }));
}

// Standard error goes to a file while it lives.
class StderrCapture {
 public:
  // Flushes stderr so earlier buffered text reaches the real stream, keeps a duplicate of fd 2,
  // then points fd 2 at the file. The destructor flushes and restores the saved descriptor.
  // lines() flushes first, so everything written so far is in the file before it is read.
  explicit StderrCapture(std::string file) : file_(std::move(file)) {
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrCapture() {
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  std::vector<std::string> lines() const {
    fflush(stderr);
    std::vector<std::string> result;
    std::istringstream text(read_file(file_));
    for (std::string line; std::getline(text, line);) result.push_back(line);
    return result;
  }

 private:
  std::string file_;
  int saved_;
};

// A write that keeps failing is told once, again when the cause changes, and
// once when writing works again.
TEST_F(StoreTest, AFailingWriteIsToldOncePerCause) {
  // Runs three rounds of three writes, each flushed at once: a file blocks the folder ("Not a
  // directory"), then a folder sits at the file's path ("Is a directory"), then nothing is in the
  // way. Exactly three stderr lines are expected: one per cause and one "written again". The file
  // ends with the last contents, {"n":2}.
  const std::string folder = dir_.file("data");
  const std::string path = folder + "/horvant.json";
  StderrCapture captured(dir_.file("stderr"));
  shell::FileWriter writer;
  auto write_three_times = [&] {
    for (int i = 0; i < 3; ++i) {
      writer.write_later(path, "{\"n\":" + std::to_string(i) + "}\n");
      writer.flush();
    }
  };
  write_file(folder, "in the way");  // the folder cannot be made
  write_three_times();
  // Removes the blocking file and makes the real folder, so only the folder at the file's path is
  // in the way.
  ASSERT_EQ(g_remove(folder.c_str()), 0);
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(g_mkdir(path.c_str(), 0700), 0);  // a folder in the file's place
  write_three_times();
  ASSERT_EQ(g_rmdir(path.c_str()), 0);
  write_three_times();

  const auto lines = captured.lines();
  ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("cannot write " + path + ": ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Not a directory"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("cannot write " + path + ": ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("Is a directory"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], path + " written again");
  EXPECT_EQ(read_file(path), "{\"n\":2}\n");
}

// The document shows the failure: German, naming the file; the system's reason goes
// to standard error.
TEST_F(StoreTest, ASaveThroughTheBridgeFailsWithWhatFailedAndTheFile) {
  // Through the bridge, a failed save replies with a fixed German message followed by the full
  // file path, without the system's reason. After the blocking file is removed, the next set and
  // save succeed and the file holds the new list.
  const std::string folder = dir_.file("data");
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  auto app = test_support::make_app();
  shell::StoreService service(folder);
  ASSERT_EQ(service.start(*app).kind, shell::StartResult::Kind::ok);
  auto rid = call(*app, "store.load", {{"path", "horvant.json"}, {"autoSave", 500}}).value;
  ASSERT_EQ(g_rmdir(folder.c_str()), 0);
  write_file(folder, "in the way");

  ASSERT_TRUE(call(*app, "store.set", {{"rid", rid}, {"key", "queue"}, {"value", {1}}}).ok);
  auto saved = call(*app, "store.save", {{"rid", rid}});
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.error,
            "Die Datei der App ließ sich nicht schreiben: " + folder + "/horvant.json");

  g_remove(folder.c_str());
  ASSERT_TRUE(call(*app, "store.set", {{"rid", rid}, {"key", "queue"}, {"value", {1, 2}}}).ok);
  auto again = call(*app, "store.save", {{"rid", rid}});
  EXPECT_TRUE(again.ok) << again.error;
  EXPECT_EQ(json::parse(read_file(folder + "/horvant.json")), (json{{"queue", {1, 2}}}));
  service.stop(*app);
}

// Keeps every emitted event with its payload and reports each one as delivered.
class RecordingEmitter : public shell::EventEmitter {
 public:
  bool emit(std::string_view event, const json& payload) override {
    events.emplace_back(event, payload);
    return true;
  }
  std::vector<std::pair<std::string, json>> events;
};

// After failed writes the document hears once that the file was written
// again by the store's own retry; writes that simply succeed tell nothing.
TEST_F(StoreTest, TheDocumentHearsWhenTheFileIsWrittenAgainAfterAFailure) {
  // The first save succeeds and emits nothing. Then the file and folder are removed and a file
  // blocks the folder, so the next save fails, still emitting nothing. Once unblocked, the retry
  // writes both a and queue and emits one store:written with the relative path. The later
  // successful save adds no event, checked after 200 ms.
  const std::string folder = dir_.file("data");
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  auto app = test_support::make_app();
  auto emitter = std::make_shared<RecordingEmitter>();
  app->set_emitter(emitter);
  shell::StoreService service(folder);
  ASSERT_EQ(service.start(*app).kind, shell::StartResult::Kind::ok);
  auto rid = call(*app, "store.load", {{"path", "horvant.json"}, {"autoSave", 50}}).value;
  ASSERT_TRUE(call(*app, "store.set", {{"rid", rid}, {"key", "a"}, {"value", 1}}).ok);
  ASSERT_TRUE(call(*app, "store.save", {{"rid", rid}}).ok);

  ASSERT_EQ(g_remove((folder + "/horvant.json").c_str()), 0);
  ASSERT_EQ(g_rmdir(folder.c_str()), 0);
  write_file(folder, "in the way");
  ASSERT_TRUE(call(*app, "store.set", {{"rid", rid}, {"key", "queue"}, {"value", {1}}}).ok);
  EXPECT_FALSE(call(*app, "store.save", {{"rid", rid}}).ok);
  EXPECT_TRUE(emitter->events.empty());

  g_remove(folder.c_str());
  ASSERT_TRUE(run_until([&] { return !emitter->events.empty(); },
                        std::chrono::milliseconds(shell::KeyValueStore::kRetryMs + 30000)));
  EXPECT_EQ(json::parse(read_file(folder + "/horvant.json")), (json{{"a", 1}, {"queue", {1}}}));
  ASSERT_TRUE(call(*app, "store.set", {{"rid", rid}, {"key", "b"}, {"value", 2}}).ok);
  ASSERT_TRUE(call(*app, "store.save", {{"rid", rid}}).ok);
  run_for(std::chrono::milliseconds(200));
  ASSERT_EQ(emitter->events.size(), 1u);
  EXPECT_EQ(emitter->events[0].first, "store:written");
  EXPECT_EQ(emitter->events[0].second, (json{{"path", "horvant.json"}}));
  service.stop(*app);
}

// Forty changes arrive 5 ms apart with a 300 ms delay. Since the gaps never reach 300 ms, no
// rename happens during the burst. Exactly one follows it, holding the last value 39, and the 800
// ms wait shows no second write.
TEST_F(StoreTest, ABurstOfChangesIsWrittenOnceAfterItsLastChange) {
  RenameCounter renames(dir_.path(), "horvant.json");
  shell::FileWriter writer;
  shell::KeyValueStore store(path_, json::object(), 300u, writer);
  ASSERT_EQ(store.load(), std::nullopt);
  for (int i = 0; i < 40; ++i) {
    store.set("n", i);
    run_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(renames.count(), 0);  // 300 ms have not passed since the last change
  ASSERT_TRUE(run_until([&] { return renames.count() >= 1; }));
  run_for(std::chrono::milliseconds(800));
  EXPECT_EQ(renames.count(), 1);
  EXPECT_EQ(json::parse(read_file(path_)), (json{{"n", 39}}));
}

// store.load returns a rid. Loading the same path again, or get_store on it, returns the same rid,
// and get_store on a path never loaded returns null.
TEST_F(StoreTest, OperationsThroughTheBridge) {
  write_file(path_, R"({"baseUrl":"https://x.example"})");
  auto app = test_support::make_app();
  shell::StoreService service(dir_.path());
  ASSERT_EQ(service.start(*app).kind, shell::StartResult::Kind::ok);

  auto load =
      call(*app, "store.load",
           {{"path", "horvant.json"}, {"defaults", {{"queue", json::array()}}}, {"autoSave", 500}});
  ASSERT_TRUE(load.ok) << load.error;
  const json rid = load.value;
  EXPECT_EQ(call(*app, "store.load", {{"path", "horvant.json"}}).value, rid);
  EXPECT_EQ(call(*app, "store.get_store", {{"path", "horvant.json"}}).value, rid);
  EXPECT_EQ(call(*app, "store.get_store", {{"path", "other.json"}}).value, nullptr);

  struct Step {
    const char* op;
    json args;
    json expected;
  };
  // The steps run in order against one store. append:true adds to the queue, length 4 counts
  // baseUrl, clock, employee and queue, and keys come in key order. delete answers true, then
  // false for the same key. values and entries follow key order, and after save the file matches
  // the data.
  const Step steps[] = {
      {"get", {{"key", "baseUrl"}}, {{"exists", true}, {"value", "https://x.example"}}},
      {"get", {{"key", "queue"}}, {{"exists", true}, {"value", json::array()}}},
      {"get", {{"key", "nope"}}, {{"exists", false}}},
      {"set", {{"key", "employee"}, {"value", {{"name", "Jürgen"}}}}, nullptr},
      {"set", {{"key", "clock"}, {"value", nullptr}}, nullptr},
      {"set", {{"key", "queue"}, {"value", {{"clientId", "a"}}}, {"append", true}}, nullptr},
      {"get",
       {{"key", "queue"}},
       {{"exists", true}, {"value", json::array({{{"clientId", "a"}}})}}},
      {"set", {{"key", "queue"}, {"value", json::array()}}, nullptr},
      {"get", {{"key", "clock"}}, {{"exists", true}, {"value", nullptr}}},
      {"has", {{"key", "employee"}}, true},
      {"has", {{"key", "nope"}}, false},
      {"length", json::object(), 4},
      {"keys", json::object(), {"baseUrl", "clock", "employee", "queue"}},
      {"delete", {{"key", "clock"}}, true},
      {"delete", {{"key", "clock"}}, false},
      {"values", json::object(),
       json::array({"https://x.example", {{"name", "Jürgen"}}, json::array()})},
      {"entries", json::object(),
       json::array({json::array({"baseUrl", "https://x.example"}),
                    json::array({"employee", {{"name", "Jürgen"}}}),
                    json::array({"queue", json::array()})})},
      {"save", json::object(), nullptr},
  };
  for (const auto& step : steps) {
    json args = step.args;
    args["rid"] = rid;
    auto reply = call(*app, std::string("store.") + step.op, args);
    ASSERT_TRUE(reply.ok) << step.op << ": " << reply.error;
    EXPECT_EQ(reply.value, step.expected) << step.op << " " << step.args.dump();
  }
  EXPECT_EQ(json::parse(read_file(path_)), (json{{"baseUrl", "https://x.example"},
                                                 {"employee", {{"name", "Jürgen"}}},
                                                 {"queue", json::array()}}));

  // reload takes what the file now holds; a broken file fails and changes nothing
  write_file(path_, R"({"baseUrl":"https://y.example"})");
  ASSERT_TRUE(call(*app, "store.reload", {{"rid", rid}}).ok);
  EXPECT_EQ(call(*app, "store.get", {{"rid", rid}, {"key", "baseUrl"}}).value["value"],
            "https://y.example");
  write_file(path_, "[]");
  // A file holding [] makes reload fail, and the file stays as written.
  EXPECT_FALSE(call(*app, "store.reload", {{"rid", rid}}).ok);
  EXPECT_EQ(read_file(path_), "[]");

  // Refused calls: a path leaving the folder, an absolute path, a missing path, an unknown rid, a
  // missing key, a missing rid, and an append onto a non-list. Each returns a non-empty error, and
  // nothing is created outside the folder.
  for (const auto& [op, args] : std::vector<std::pair<std::string, json>>{
           {"store.load", {{"path", "../escape.json"}}},
           {"store.load", {{"path", "/tmp/x.json"}}},
           {"store.load", json::object()},
           {"store.get", {{"rid", 999}, {"key", "a"}}},
           {"store.get", {{"rid", rid}}},
           {"store.set", {{"key", "a"}}},
           {"store.set", {{"rid", rid}, {"key", "baseUrl"}, {"value", 1}, {"append", true}}},
       }) {
    auto reply = call(*app, op, args);
    EXPECT_FALSE(reply.ok) << op << " " << args.dump();
    EXPECT_FALSE(reply.error.empty());
  }
  EXPECT_FALSE(g_file_test((dir_.path() + "/../escape.json").c_str(), G_FILE_TEST_EXISTS));
}

// A value that would make the file deeper than a load takes is refused and
// changes nothing; one as deep as the limit is written and loads again.
TEST_F(StoreTest, ASetDeeperThanALoadTakesIsRefused) {
  auto app = test_support::make_app();
  shell::StoreService service(dir_.path());
  ASSERT_EQ(service.start(*app).kind, shell::StartResult::Kind::ok);
  auto rid = call(*app, "store.load", {{"path", "horvant.json"}, {"autoSave", 500}}).value;
  ASSERT_TRUE(call(*app, "store.set", {{"rid", rid}, {"key", "clock"}, {"value", 1}}).ok);
  auto arrays = [](std::size_t levels) {
    return json::parse(std::string(levels, '[') + std::string(levels, ']'));
  };
  struct Case {
    // The file's object adds a level, so 512 becomes 513 and is refused while 511 becomes 512 and
    // is taken. A refused set keeps the earlier value 1.
    std::size_t levels;  // of the value; the file's object adds one
    bool taken;
  };
  for (const Case c : {Case{512, false}, Case{5000, false}, Case{511, true}}) {
    SCOPED_TRACE(c.levels);
    auto reply =
        call(*app, "store.set", {{"rid", rid}, {"key", "clock"}, {"value", arrays(c.levels)}});
    EXPECT_EQ(reply.ok, c.taken);
    if (!c.taken) {
      EXPECT_NE(reply.error.find("nests deeper than 512 levels"), std::string::npos) << reply.error;
      EXPECT_EQ(call(*app, "store.get", {{"rid", rid}, {"key", "clock"}}).value["value"], 1);
    }
  }
  // A separate store loads the saved file, proving a file 512 levels deep loads again.
  ASSERT_TRUE(call(*app, "store.save", {{"rid", rid}}).ok);
  shell::FileWriter writer;
  shell::KeyValueStore again(path_, json::object(), std::nullopt, writer);
  EXPECT_EQ(again.load(), std::nullopt);
  EXPECT_EQ(*again.get("clock"), arrays(511));
  service.stop(*app);
}

// What a killed atomic write leaves beside the file is removed when the file
// is first opened; everything else in the folder stays.
TEST_F(StoreTest, TemporaryFilesOfAKilledWriteAreRemovedAtTheFirstLoad) {
  // A file outside the naming pattern serves as the link's target and must keep its text.
  const std::string target = dir_.file("target");
  write_file(target, "kept");
  struct Entry {
    const char* name;
    enum { file, folder, link, foreign } kind;  // foreign: a file of another user
    bool removed;
  };
  // Removed are only regular files named "horvant.json." plus exactly six letters or digits. Kept
  // are names with five or seven characters, a hyphen, no dot, another base name, and any link,
  // folder or file owned by another user.
  const Entry entries[] = {
      {"horvant.json.AbC123", Entry::file, true},    {"horvant.json.zz9Q0x", Entry::file, true},
      {"horvant.json.AbC12", Entry::file, false},    {"horvant.json.AbC1234", Entry::file, false},
      {"horvant.json.Ab-123", Entry::file, false},   {"horvant.jsonXAbC123", Entry::file, false},
      {"other.json.AbC123", Entry::file, false},     {"horvant.json.LnK123", Entry::link, false},
      {"horvant.json.DiR123", Entry::folder, false}, {"horvant.json.OtH123", Entry::foreign, false},
  };
  for (const auto& e : entries) {
    const std::string path = dir_.file(e.name);
    if (e.kind == Entry::folder) {
      ASSERT_EQ(g_mkdir(path.c_str(), 0700), 0);
    } else if (e.kind == Entry::link) {
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    } else {
      write_file(path, "{\"half\":");
    }
  }
  const std::string foreign = dir_.file("horvant.json.OtH123");
  // Handing a file to another uid works only with privileges. Without them the foreign case is
  // skipped below.
  const bool can_chown = chown(foreign.c_str(), getuid() + 1, getgid()) == 0;
  write_file(path_, R"({"k":1})");

  auto app = test_support::make_app();
  shell::StoreService service(dir_.path());
  ASSERT_EQ(service.start(*app).kind, shell::StartResult::Kind::ok);
  ASSERT_TRUE(call(*app, "store.load", {{"path", "horvant.json"}}).ok);
  for (const auto& e : entries) {
    if (e.kind == Entry::foreign && !can_chown) continue;
    // G_FILE_TEST_EXISTS follows links, so IS_SYMLINK is tested as well; a link counts as present
    // even where its target check alone would say otherwise.
    EXPECT_EQ(!g_file_test(dir_.file(e.name).c_str(), G_FILE_TEST_EXISTS) &&
                  !g_file_test(dir_.file(e.name).c_str(), G_FILE_TEST_IS_SYMLINK),
              e.removed)
        << e.name;
  }
  EXPECT_EQ(read_file(target), "kept");
  EXPECT_EQ(json::parse(read_file(path_)), (json{{"k", 1}}));
  service.stop(*app);
}

// With a 60-second auto-save the file does not exist yet after the set, so only stop can write it.
TEST_F(StoreTest, PendingChangesAreWrittenWhenTheServiceStops) {
  auto app = test_support::make_app();
  {
    shell::StoreService service(dir_.path());
    service.start(*app);
    auto rid = call(*app, "store.load", {{"path", "horvant.json"}, {"autoSave", 60000}}).value;
    ASSERT_TRUE(call(*app, "store.set", {{"rid", rid}, {"key", "k"}, {"value", 1}}).ok);
    EXPECT_FALSE(g_file_test(path_.c_str(), G_FILE_TEST_EXISTS));
    service.stop(*app);
  }
  EXPECT_EQ(json::parse(read_file(path_)), (json{{"k", 1}}));
}

// ---- in a child process: killed while writing, stopped by SIGTERM --------

std::string self_exe() {
  // Reads the link to the running binary so a child can start this same test executable again.
  char* path = g_file_read_link("/proc/self/exe", nullptr);
  std::string result(path);
  g_free(path);
  return result;
}

// The same test binary, started again to play one of the children below.
pid_t spawn_child(const std::string& role, const std::string& folder) {
  const std::string exe = self_exe();
  fflush(nullptr);  // or the child would write the parent's buffered output again
  const pid_t pid = fork();
  if (pid == 0) {
    // The child receives its role and folder through the environment, with stdout sent to
    // /dev/null, and execs this binary. The static initializer at the end then plays the role.
    // Exit code 127 means exec failed.
    setenv("HORVANT_STORE_CHILD", role.c_str(), 1);
    setenv("HORVANT_STORE_CHILD_DIR", folder.c_str(), 1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    execl(exe.c_str(), "horvant_unit", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Writes ever-changing contents of different sizes as fast as it can.
[[noreturn]] void write_forever(const std::string& folder) {
  // A load failure exits with 2. Each round changes n and a pad of 0 to 24 KiB (i % 7 pages of
  // 4096 bytes), then runs one main-context iteration so pending writes can proceed.
  shell::FileWriter writer;
  shell::KeyValueStore store(folder + "/horvant.json", json::object(), 0u, writer);
  if (store.load()) _exit(2);
  for (int i = 0;; ++i) {
    store.set("n", i);
    store.set("pad", std::string(static_cast<std::size_t>(i % 7) * 4096, 'x'));
    g_main_context_iteration(nullptr, FALSE);
  }
}

TEST_F(StoreTest, KilledWhileWritingNeverLeavesABrokenFile) {
  // Each of 20 rounds starts a writer and kills it with SIGKILL after a random 0–60 ms, after
  // which the file must parse as an object. Round 0 first waits for the file to exist, and every
  // later child starts from what the previous one left.
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_ms(0, 60);
  int seen_number = -1;
  for (int round = 0; round < 20; ++round) {
    const pid_t child = spawn_child("write", dir_.path());
    ASSERT_GT(child, 0);
    if (round == 0) {
      ASSERT_TRUE(run_until([&] { return g_file_test(path_.c_str(), G_FILE_TEST_EXISTS); }));
    }
    g_usleep(static_cast<gulong>(delay_ms(random)) * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Parsing without exceptions turns broken text into a discarded value, which the is_object
    // check reports together with the file's first 80 characters.
    const json contents = json::parse(read_file(path_), nullptr, false);
    ASSERT_TRUE(contents.is_object())
        << "round " << round << ": " << read_file(path_).substr(0, 80);
    seen_number = contents.value("n", -1);
    // The next child starts from what this one left.
  }
  EXPECT_GE(seen_number, 0);
}

// One change waits for a long auto-save when the signal comes.
[[noreturn]] void wait_for_signal(const std::string& folder) {
  // The exit handler records the exit code and quits the loop, and the child exits with that code.
  // The ready file is written only after the set succeeds, so the parent knows a change is pending
  // before it signals.
  auto app = test_support::make_app();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int exit_code = -1;
  app->set_exit_handler([&](int code) {
    exit_code = code;
    g_main_loop_quit(loop);
  });
  shell::StoreService service(folder);
  service.start(*app);
  auto rid = call(*app, "store.load", {{"path", "horvant.json"}, {"autoSave", 600000}}).value;
  if (!call(*app, "store.set", {{"rid", rid}, {"key", "pending"}, {"value", "yes"}}).ok) _exit(2);
  test_support::write_file(folder + "/ready", "1");
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  _exit(exit_code);
}

TEST_F(StoreTest, AStopSignalWritesWhatIsPendingThenExits) {
  // For each of SIGTERM, SIGINT and SIGHUP: start clean, wait for ready, check nothing is written
  // yet, send the signal, then require a normal exit with 0 and the pending change in the file.
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    g_remove(path_.c_str());
    g_remove(dir_.file("ready").c_str());
    const pid_t child = spawn_child("signal", dir_.path());
    ASSERT_TRUE(
        run_until([&] { return g_file_test(dir_.file("ready").c_str(), G_FILE_TEST_EXISTS); }));
    EXPECT_FALSE(g_file_test(path_.c_str(), G_FILE_TEST_EXISTS));
    kill(child, signum);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signum;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(json::parse(read_file(path_)), (json{{"pending", "yes"}}));
  }
}

// A service registered after the store, so stopped before it, whose stop never returns.
class CrashingStop : public shell::Service {
 public:
  // A service whose stop aborts the process.
  std::string_view name() const override { return "crashing"; }
  shell::StartResult start(shell::Application&) override { return shell::StartResult::ok(); }
  void stop(shell::Application&) override { std::abort(); }
};

// One change waits for a long auto-save; then the program ends ("quit": an exit
// is asked for first, as the menu's choice and the signals do; "stop": the
// services are stopped at once) and a service stopped before the store crashes.
[[noreturn]] void crash_at_quit(const std::string& folder, bool quit_first) {
  // The store is adopted first and the crashing service second. quit_first asks for exit 0 before
  // stop_services. _exit(4) is reached only if stop_services returns.
  auto app = test_support::make_app();
  auto store = std::make_unique<shell::StoreService>(folder);
  if (store->start(*app).kind != shell::StartResult::Kind::ok) _exit(2);
  app->adopt_service(std::move(store));
  app->adopt_service(std::make_unique<CrashingStop>());
  auto rid = call(*app, "store.load", {{"path", "horvant.json"}, {"autoSave", 600000}}).value;
  if (!call(*app, "store.set", {{"rid", rid}, {"key", "pending"}, {"value", "yes"}}).ok) _exit(2);
  if (quit_first) app->request_exit(0);
  app->stop_services();
  _exit(4);
}

TEST_F(StoreTest, PendingChangesReachTheFileWhenAServiceStoppedBeforeTheStoreCrashes) {
  // Both roles must die by SIGABRT with the pending change already in the file. The parse does not
  // throw, so broken text compares unequal instead of ending the test.
  for (const char* role : {"crash-quit", "crash-stop"}) {
    SCOPED_TRACE(role);
    g_remove(path_.c_str());
    const pid_t child = spawn_child(role, dir_.path());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(json::parse(read_file(path_), nullptr, false), (json{{"pending", "yes"}}));
  }
}

// Before the test runner starts: play a child when asked to.
const bool child_played = [] {
  // Runs during static initialization, before the test runner. Without both variables it returns
  // false and the normal tests run. Each role function never returns, and an unknown role exits
  // with 3.
  const char* role = std::getenv("HORVANT_STORE_CHILD");
  const char* folder = std::getenv("HORVANT_STORE_CHILD_DIR");
  if (!role || !folder) return false;
  if (std::string(role) == "write") write_forever(folder);
  if (std::string(role) == "signal") wait_for_signal(folder);
  if (std::string(role) == "crash-quit") crash_at_quit(folder, true);
  if (std::string(role) == "crash-stop") crash_at_quit(folder, false);
  _exit(3);
}();

}  // namespace
