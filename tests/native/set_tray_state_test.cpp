/*
 * Drives the set_tray_state bridge command against a fake tray and checks three things: what the
 * icon and its clock_in, clock_out and pause items show, which setter calls reach the fake's log
 * and in what order, and the paused flag kept in the shared tray state. Most tests go through the
 * local `call` helper, which expects a synchronous reply. The picture test calls set_tray_state
 * directly with its own pictures. The afterWrite test holds replies back behind open store writes.
 * Failures are injected by naming a step in the log's `fail` field.
 */
#include "app/tray/set_tray_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/tray/tray_menu.h"
#include "shell/services/store/store_writes.h"
#include "tray_test_support.h"

namespace {

using Calls = std::vector<std::string>;

// Reads the flag under the state's mutex, the same lock set_paused_flag takes; tests compare it
// with the `paused` argument to see whether a push was stored.
bool paused_flag(const tray_fake::TrayApp& t) {
  std::lock_guard lock(t.state->mutex);
  return t.state->paused;
}

// Seeds the stored flag so a test can show that the command replaces it with the argument rather
// than keeping an earlier value.
void set_paused_flag(tray_fake::TrayApp& t, bool paused) {
  std::lock_guard lock(t.state->mutex);
  t.state->paused = paused;
}

// What the icon and the three clock items show.
struct Shown {
  std::string picture;
  std::string tooltip;
  bool clock_in;
  bool clock_out;
  bool pause;
  std::string pause_text;
  // The defaulted comparison lets EXPECT_EQ compare all six fields at once; operator<< below
  // prints them when a comparison fails.
  bool operator==(const Shown&) const = default;
};

// Items are looked up by id on the fake service; kAtStart is this snapshot taken on a freshly
// built tray.
Shown shown(const tray_fake::TrayApp& t) {
  return {t.service.icon->picture,
          t.service.icon->tooltip,
          t.service.item("clock_in").enabled,
          t.service.item("clock_out").enabled,
          t.service.item("pause").enabled,
          t.service.item("pause").text};
}

std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << s.picture << " | " << s.tooltip << " | in=" << s.clock_in << " out=" << s.clock_out
            << " pause=" << s.pause << " | " << s.pause_text;
}

// Every reply is collected so the test can require exactly one before the command returns: a reply
// deferred or sent twice fails here. With no reply, a failure value keeps the test running.
shell::BridgeReply call(tray_fake::TrayApp& t, const nlohmann::json& args) {
  std::vector<shell::BridgeReply> replies;
  horvant::set_tray_state_command(
      t.app, {"app://localhost", "main", "set_tray_state", args},
      [&](shell::BridgeReply reply) { replies.push_back(std::move(reply)); });
  EXPECT_EQ(replies.size(), 1u);
  return replies.empty() ? shell::BridgeReply::failure("no reply") : replies.front();
}

// What a fresh fake tray shows; the error tests compare against it to prove that nothing was
// changed.
const Shown kAtStart{"idle", "Horvant – nicht verbunden", false, false, false, "Pause beginnen"};

}  // namespace

TEST(SetTrayState, EveryCombinationOfFlags) {
  using nlohmann::json;
  struct Case {
    bool running, paused;
    std::optional<json> connected;  // none: the key is left out
    Shown expected;
  };
  const std::string out = "Horvant – ausgestempelt", in = "Horvant – eingestempelt",
                    brk = "Horvant – Pause", off = "Horvant – nicht verbunden";
  const std::string begin = "Pause beginnen", end = "Pause beenden";
  // Connected as true, as null or as a left-out key all count as connected, so each running/paused
  // pair is listed three times with the same result. For example, running=true with paused=false
  // gives the running picture and the clocked-in tooltip, with clock_in off and clock_out and
  // pause on.
  std::vector<Case> cases;
  for (const std::optional<json>& c :
       {std::optional<json>(true), std::optional<json>(nullptr), std::optional<json>()}) {
    cases.push_back({false, false, c, {"idle", out, true, false, false, begin}});
    // Not running but paused: the pause item stays off, yet its text already reads "Pause
    // beenden", because the text follows `paused` alone.
    cases.push_back({false, true, c, {"idle", out, true, false, false, end}});
    cases.push_back({true, false, c, {"running", in, false, true, true, begin}});
    cases.push_back({true, true, c, {"paused", brk, false, true, true, end}});
  }
  // Only connected=false disconnects. The picture still follows running and paused, and the pause
  // text still follows paused, but all three items are off and the tooltip says not connected.
  cases.push_back({false, false, false, {"idle", off, false, false, false, begin}});
  cases.push_back({false, true, false, {"idle", off, false, false, false, end}});
  cases.push_back({true, false, false, {"running", off, false, false, false, begin}});
  cases.push_back({true, true, false, {"paused", off, false, false, false, end}});

  for (const auto& c : cases) {
    json args = {{"running", c.running}, {"paused", c.paused}};
    if (c.connected) args["connected"] = *c.connected;
    SCOPED_TRACE(args.dump());
    // Each case runs from both stored flag values, so the flag after the call must come from the
    // argument alone.
    for (bool paused_before : {false, true}) {
      tray_fake::TrayApp t;
      set_paused_flag(t, paused_before);
      auto reply = call(t, args);
      EXPECT_TRUE(reply.ok) << reply.error;
      EXPECT_TRUE(reply.value.is_null());
      EXPECT_EQ(shown(t), c.expected);
      EXPECT_TRUE(t.service.icon->is_template);
      EXPECT_EQ(paused_flag(t), c.paused);
      // The picture, tooltip, three flags and the text, in that order.
      const char* order[] = {"icon.set_picture(",     "icon.set_tooltip(",
                             "clock_in.set_enabled(", "clock_out.set_enabled(",
                             "pause.set_enabled(",    "pause.set_text("};
      // Exactly six setter calls are expected, even for values that did not change. rfind(prefix,
      // 0) returns 0 only when the logged call starts with that prefix.
      ASSERT_EQ(t.log->calls.size(), std::size(order));
      for (std::size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(t.log->calls[i].rfind(order[i], 0), 0u) << t.log->calls[i];
      }
    }
  }
}

TEST(SetTrayState, OtherKeysAreIgnoredAndRepeatedCallsSetEverythingAgain) {
  tray_fake::TrayApp t;
  // Unknown keys are ignored, including `Running` with a capital letter. A second identical call
  // must log the same six calls, so values already shown are set again, not skipped.
  const nlohmann::json args = {
      {"running", true}, {"paused", false}, {"connected", true}, {"Running", false}, {"x", "y"}};
  ASSERT_TRUE(call(t, args).ok);
  const Calls first = t.log->calls;
  t.log->calls.clear();
  ASSERT_TRUE(call(t, args).ok);
  EXPECT_EQ(t.log->calls, first);
  EXPECT_EQ(shown(t),
            (Shown{"running", "Horvant – eingestempelt", false, true, true, "Pause beginnen"}));
}

TEST(SetTrayState, ArgumentErrorsNameTheCommandAndTheKeyAndChangeNothing) {
  using nlohmann::json;
  const struct {
    json args;
    const char* key;
  } cases[] = {
      {json::object(), "running"},
      {{{"paused", true}}, "running"},
      {{{"running", true}}, "paused"},
      {{{"running", true}, {"connected", true}}, "paused"},
      {{{"running", "true"}, {"paused", false}}, "running"},
      {{{"running", 1}, {"paused", false}}, "running"},
      {{{"running", nullptr}, {"paused", false}}, "running"},
      {{{"running", true}, {"paused", 0}}, "paused"},
      {{{"running", true}, {"paused", nullptr}}, "paused"},
      {{{"running", true}, {"paused", json::array()}}, "paused"},
      {{{"running", true}, {"paused", false}, {"connected", "true"}}, "connected"},
      {{{"running", true}, {"paused", false}, {"connected", 1}}, "connected"},
      {{{"running", true}, {"paused", false}, {"connected", json::object()}}, "connected"},
      {json::array({true, true}), "running"},
      {json(nullptr), "running"},
  };
  // Keys are checked in the order running, paused, connected, so an object missing both reports
  // `running`, and so does a non-object such as an array or null. A string, number, null or array
  // is rejected where a boolean is needed; of the three keys, only `connected` accepts null, as
  // the first test shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    tray_fake::TrayApp t;
    auto reply = call(t, c.args);
    ASSERT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find("set_tray_state"), std::string::npos) << reply.error;
    EXPECT_NE(reply.error.find(std::string("`") + c.key + "`"), std::string::npos) << reply.error;
    // A rejected call makes no tray call and leaves the stored flag false.
    EXPECT_TRUE(t.log->calls.empty());
    EXPECT_EQ(shown(t), kAtStart);
    EXPECT_FALSE(paused_flag(t));
  }
}

TEST(SetTrayState, WithoutTheIconEveryCallIsTrayNotFound) {
  for (const auto& args : {nlohmann::json{{"running", true}, {"paused", true}},
                           nlohmann::json{{"running", false}, {"paused", false}}}) {
    // Built without the icon, the fake gives the command no tray, so the reply is exactly "tray
    // not found" and the flag stays untouched.
    tray_fake::TrayApp t(/*build=*/false);
    auto reply = call(t, args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "tray not found");
    EXPECT_FALSE(paused_flag(t));
  }
  // An icon under another id is not the one.
  tray_fake::TrayApp t(false);
  // The command finds the icon through a StatusIconRegistry managed in the application's state,
  // matched by id. One registered under "other" still yields "tray not found" and no logged call.
  auto registry = std::make_shared<shell::StatusIconRegistry>();
  shell::StatusIconDescription other;
  other.id = "other";
  registry->add(std::make_shared<tray_fake::Icon>(t.log, other));
  t.app.state().manage(registry);
  EXPECT_EQ(call(t, {{"running", true}, {"paused", true}}).error, "tray not found");
  EXPECT_TRUE(t.log->calls.empty());
}

TEST(SetTrayState, APictureThatCannotBeDecodedChangesNothing) {
  static const std::uint8_t broken[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};
  const auto& good = horvant::embedded_tray_pictures();
  const struct {
    bool running, paused;
    horvant::TrayPictures pictures;
  } cases[] = {
      {false, false, {broken, good.running, good.paused}},
      {true, false, {good.idle, broken, good.paused}},
      {true, true, {good.idle, good.running, {}}},
  };
  for (const auto& c : cases) {
    tray_fake::TrayApp t;
    // set_tray_state returns an optional error text. Here it must be engaged and non-empty, and it
    // comes before any tray call, so the log stays empty and the tray still matches kAtStart.
    auto error = horvant::set_tray_state(t.app, c.running, c.paused, true, c.pictures);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    EXPECT_TRUE(t.log->calls.empty());
    EXPECT_EQ(shown(t), kAtStart);
    EXPECT_FALSE(paused_flag(t));
  }
}

TEST(SetTrayState, AFailingStepEndsTheCallAndLeavesTheEarlierStepsDone) {
  const std::string out = "Horvant – ausgestempelt", brk = "Horvant – Pause";
  const std::string begin = "Pause beginnen", end = "Pause beenden";
  // Before: clocked out and connected. Then a break is pushed, which changes
  // every value shown, and one step fails.
  const Shown before{"idle", out, true, false, false, begin};
  // Each case fails one of the six steps while pushing running plus paused onto `before`. A
  // picture failure stops after one step and changes nothing. A tooltip failure is not fatal: all
  // six steps run, the reply is ok, only the tooltip keeps its old text, and the flag is stored. A
  // failure at any later step ends the call but keeps the steps already applied. For example,
  // failing clock_in.set_enabled after three steps shows the paused picture and the break tooltip
  // with the items as before. In each of these cases the flag stays false.
  const struct {
    const char* fail;
    bool answered_ok;
    std::size_t steps_asked;
    Shown expected;
    bool paused_after;
  } cases[] = {
      {"icon.set_picture", false, 1, before, false},
      {"icon.set_tooltip", true, 6, {"paused", out, false, true, true, end}, true},
      {"clock_in.set_enabled", false, 3, {"paused", brk, true, false, false, begin}, false},
      {"clock_out.set_enabled", false, 4, {"paused", brk, false, false, false, begin}, false},
      {"pause.set_enabled", false, 5, {"paused", brk, false, true, false, begin}, false},
      {"pause.set_text", false, 6, {"paused", brk, false, true, true, begin}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    tray_fake::TrayApp t;
    ASSERT_TRUE(call(t, {{"running", false}, {"paused", false}, {"connected", true}}).ok);
    ASSERT_EQ(shown(t), before);
    t.log->calls.clear();
    t.log->fail = c.fail;
    auto reply = call(t, {{"running", true}, {"paused", true}, {"connected", true}});
    EXPECT_EQ(reply.ok, c.answered_ok);
    if (!c.answered_ok) {
      // The error text is "failed: " followed by the failing step's name.
      EXPECT_EQ(reply.error, std::string("failed: ") + c.fail);
    }
    EXPECT_EQ(t.log->calls.size(), c.steps_asked) << ::testing::PrintToString(t.log->calls);
    EXPECT_EQ(shown(t), c.expected);
    EXPECT_EQ(paused_flag(t), c.paused_after);

    // Nothing is undone, and the next push tries every step again.
    t.log->fail.clear();
    t.log->calls.clear();
    // With the failure cleared, the same push runs all six steps again and reaches the full paused
    // state, so an earlier failure leaves nothing skipped.
    EXPECT_TRUE(call(t, {{"running", true}, {"paused", true}, {"connected", true}}).ok);
    EXPECT_EQ(t.log->calls.size(), 6u);
    EXPECT_EQ(shown(t), (Shown{"paused", brk, false, true, true, end}));
    EXPECT_TRUE(paused_flag(t));
  }
}

TEST(SetTrayState, WhileNoPageListensTheClockItemsAreOffUntilTheNextPageReports) {
  const std::string cannot = "Horvant – Stempeln gerade nicht möglich";
  const struct {
    bool running, paused;
    Shown before, gone;
  } cases[] = {
      {false,
       false,
       {"idle", "Horvant – ausgestempelt", true, false, false, "Pause beginnen"},
       {"idle", cannot, false, false, false, "Pause beginnen"}},
      {true,
       false,
       {"running", "Horvant – eingestempelt", false, true, true, "Pause beginnen"},
       {"running", cannot, false, false, false, "Pause beginnen"}},
      {true,
       true,
       {"paused", "Horvant – Pause", false, true, true, "Pause beenden"},
       {"paused", cannot, false, false, false, "Pause beenden"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.running) + std::to_string(c.paused));
    tray_fake::TrayApp t;
    const nlohmann::json flags{{"running", c.running}, {"paused", c.paused}, {"connected", true}};
    EXPECT_TRUE(call(t, flags).ok);
    EXPECT_EQ(shown(t), c.before);

    // page_gone turns all three clock items off and switches the tooltip to the "not possible"
    // text. The picture, the pause text and the stored paused flag stay as they were pushed.
    t.app.page_gone();
    EXPECT_EQ(shown(t), c.gone);
    EXPECT_EQ(paused_flag(t), c.paused);
    // A choice made meanwhile reaches no page; "Beenden" still ends the program.
    t.log->calls.clear();
    // Menu choices arrive through the description's on_menu_event. A clock choice now logs
    // nothing, while "quit" still reaches the fake's "exit 0".
    t.service.icon->description.on_menu_event("clock_in");
    EXPECT_EQ(t.log->calls, Calls{});
    t.service.icon->description.on_menu_event("quit");
    EXPECT_EQ(t.log->calls, Calls{"exit 0"});

    // The next page's first report shows its state again.
    t.app.page_started();
    EXPECT_TRUE(call(t, flags).ok);
    EXPECT_EQ(shown(t), c.before);
  }
}

// A state that waits for the store's writes shows once they have ended, written or not, and
// holds every later state behind it; without open writes it shows at once.
TEST(SetTrayState, AfterWriteWaitsForTheWritesAskedBeforeItAndKeepsTheOrder) {
  tray_fake::TrayApp t;
  // The command finds the StoreWrites through the application's state. begin() opens a write and
  // returns its handle, and end() closes the write with that handle.
  auto writes = std::make_shared<shell::StoreWrites>();
  t.app.state().manage(writes);
  std::vector<std::string> replied;
  auto send = [&](const nlohmann::json& args, std::string name) {
    horvant::set_tray_state_command(t.app, {"app://localhost", "main", "set_tray_state", args},
                                    [&replied, name](shell::BridgeReply reply) {
                                      EXPECT_TRUE(reply.ok) << reply.error;
                                      replied.push_back(name);
                                    });
  };
  const nlohmann::json in{{"running", true}, {"paused", false}, {"afterWrite", true}};
  const nlohmann::json out{{"running", false}, {"paused", false}};

  send(in, "in, no write open");
  EXPECT_EQ(shown(t).tooltip, "Horvant – eingestempelt");

  // The clocked-out afterWrite push below must wait for the first and second writes, which are
  // open when it is sent. The third write opens only afterwards. The next afterWrite push
  // therefore also waits for it. The plain push after that has no wait of its own but queues
  // behind both, so replies and shown states keep the order they were sent in.
  const auto first = writes->begin();
  const auto second = writes->begin();
  send({{"running", false}, {"paused", false}, {"afterWrite", true}}, "out after two writes");
  const auto third = writes->begin();  // asked after it: not waited for
  send(in, "in after the third");
  send(out, "out at once, behind them");
  EXPECT_EQ(shown(t).tooltip, "Horvant – eingestempelt");
  EXPECT_EQ(replied, (std::vector<std::string>{"in, no write open"}));

  // Ending the second write alone is not enough: the first is still open, so nothing new is shown
  // or answered.
  writes->end(second);
  EXPECT_EQ(replied.size(), 1u);
  // With both writes ended, the clocked-out state shows and is answered; the two later pushes
  // still wait for the third write.
  writes->end(first);
  EXPECT_EQ(replied, (std::vector<std::string>{"in, no write open", "out after two writes"}));
  EXPECT_EQ(shown(t).tooltip, "Horvant – ausgestempelt");

  // Ending the third releases both remaining pushes in order. The last one is the plain
  // clocked-out push, so the tooltip ends at clocked out, not clocked in.
  writes->end(third);
  EXPECT_EQ(replied, (std::vector<std::string>{"in, no write open", "out after two writes",
                                               "in after the third", "out at once, behind them"}));
  EXPECT_EQ(shown(t).tooltip, "Horvant – ausgestempelt");

  // afterWrite accepts a boolean or null; any other type is an argument error that names the key
  // and the command.
  EXPECT_EQ(
      call(t, {{"running", true}, {"paused", true}, {"afterWrite", "yes"}}).error,
      "invalid argument `afterWrite` of command `set_tray_state`: expected a boolean or null");
}
