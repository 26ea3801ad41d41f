#include <gtest/gtest.h>

#include <set>

#include "app/permissions.h"
#include "shell/bridge/bridge.h"

namespace {

using nlohmann::json;

struct Outcome {
  bool answered = false;
  shell::BridgeReply reply;
};

class BridgeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge_.set_permissions(horvant::document_bridge_permissions());
    bridge_.add_command("set_tray_state", record("set_tray_state"));
    for (const char* op : {"store.get", "http.fetch", "opener.open_url", "window.set_always_on_top",
                           "window.close"}) {
      bridge_.add_operation(op, record(op));
    }
  }

  shell::BridgeHandler record(std::string name) {
    return [this, name](const shell::BridgeCall&, shell::Responder respond) {
      ran_.push_back(name);
      respond(shell::BridgeReply::success(name));
    };
  }

  Outcome call(std::string command, json args = json::object(),
               std::string origin = "app://localhost", std::string window = "main") {
    Outcome outcome;
    bridge_.dispatch({std::move(origin), std::move(window), std::move(command), std::move(args)},
                     [&](shell::BridgeReply reply) {
                       EXPECT_FALSE(outcome.answered) << "answered twice";
                       outcome.answered = true;
                       outcome.reply = std::move(reply);
                     });
    EXPECT_TRUE(outcome.answered);
    return outcome;
  }

  shell::Bridge bridge_;
  std::vector<std::string> ran_;
};

TEST(DocumentPermissions, HoldsAllGroupsAndOperationsOnce) {
  std::set<std::string_view> names;
  std::size_t total = 0;
  for (const auto& group : horvant::DocumentPermissions) {
    for (auto op : group.operations) {
      ++total;
      names.insert(op);
      EXPECT_NE(op.find('.'), std::string_view::npos) << op;
    }
  }
  EXPECT_EQ(total, 138u);
  EXPECT_EQ(names.size(), 138u);
  EXPECT_EQ(horvant::document_bridge_permissions().operations.size(), 138u);
}

TEST_F(BridgeCheckTest, RunsGrantedOperationsAndOwnCommands) {
  struct Case {
    const char* command;
    json args;
  };
  for (const auto& c : {
           Case{"set_tray_state", {{"running", true}, {"paused", false}}},
           Case{"store.get", {{"rid", 1}, {"key", "baseUrl"}}},
           Case{"http.fetch", {{"url", "http://127.0.0.1:3999/api/v1/status"}}},
           Case{"http.fetch", {{"url", "https://time.example.com/api/v1/status"}}},
           Case{"opener.open_url", {{"url", "https://time.example.com/"}}},
           Case{"opener.open_url", {{"url", "mailto:a@example.com"}}},
           Case{"window.set_always_on_top", {{"value", true}}},
       }) {
    ran_.clear();
    auto outcome = call(c.command, c.args);
    EXPECT_TRUE(outcome.reply.ok) << c.command << ": " << outcome.reply.error;
    EXPECT_EQ(ran_, std::vector<std::string>{c.command});
  }
}

TEST_F(BridgeCheckTest, RefusesAtOnceWithoutRunningAnything) {
  struct Case {
    const char* what;
    std::string command;
    json args;
    std::string origin = "app://localhost";
    std::string window = "main";
  };
  const Case cases[] = {
      {"closing the window", "window.close", json::object()},
      {"opening a file path", "opener.open_path", {{"path", "/etc/passwd"}}},
      {"a file URL through the opener", "opener.open_url", {{"url", "file:///etc/passwd"}}},
      {"no URL for the opener", "opener.open_url", json::object()},
      {"a name the table lacks", "fs.read_file", {{"path", "/etc/passwd"}}},
      {"an empty name", "", json::object()},
      {"http to another port", "http.fetch", {{"url", "http://127.0.0.1:8080/"}}},
      {"http to another host", "http.fetch", {{"url", "http://time.example.com/"}}},
      {"user info that looks like a host",
       "http.fetch",
       {{"url", "http://localhost:3000@evil.example/"}}},
      {"a port that is a host", "http.fetch", {{"url", "http://127.0.0.1:3999.evil.example/"}}},
      {"a URL that is not text", "http.fetch", {{"url", 3999}}},
      {"a remote page", "store.get", json::object(), "https://evil.example"},
      {"a remote page's own command", "set_tray_state", json::object(), "https://evil.example"},
      {"http form of the origin", "store.get", json::object(), "http://localhost"},
      {"another window", "store.get", json::object(), "app://localhost", "other"},
      {"arguments that are not an object", "store.get", json::array()},
  };
  for (const auto& c : cases) {
    ran_.clear();
    auto outcome = call(c.command, c.args, c.origin, c.window);
    EXPECT_FALSE(outcome.reply.ok) << c.what;
    EXPECT_TRUE(outcome.reply.error.starts_with("refused: "))
        << c.what << ": " << outcome.reply.error;
    EXPECT_TRUE(ran_.empty()) << c.what;
  }
}

TEST_F(BridgeCheckTest, GrantedButNotImplementedIsUnknown) {
  for (const char* op : {"window.title", "opener.reveal_item_in_dir", "menu.new"}) {
    auto outcome = call(op);
    EXPECT_FALSE(outcome.reply.ok);
    EXPECT_EQ(outcome.reply.error, "unknown command") << op;
  }
  EXPECT_TRUE(ran_.empty());
}

TEST(BridgeDefaults, WithoutPermissionsOnlyOwnCommandsRun) {
  shell::Bridge bridge;
  int runs = 0;
  bridge.add_command("set_tray_state", [&](const shell::BridgeCall&, shell::Responder r) {
    ++runs;
    r(shell::BridgeReply::success());
  });
  bridge.add_operation("store.get", [&](const shell::BridgeCall&, shell::Responder r) {
    ++runs;
    r(shell::BridgeReply::success());
  });
  std::vector<shell::BridgeReply> replies;
  for (const char* command : {"set_tray_state", "store.get"}) {
    bridge.dispatch({"app://localhost", "main", command, json::object()},
                    [&](shell::BridgeReply r) { replies.push_back(std::move(r)); });
  }
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].ok);
  EXPECT_FALSE(replies[1].ok);
  EXPECT_EQ(runs, 1);
}

}  // namespace
