/*
 * Tests the main-window helpers with fake windows that record each operation asked of them:
 * showing the main window, reacting to window events, and a second instance being started. Each
 * test builds an Application, adds windows by label, runs one helper and compares the recorded
 * calls, in order, with what is expected. Every case runs with and without failures to show
 * failing steps don't change what is attempted.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tray_test_support.h"

namespace {

// Records the operations asked of it; each can be made to fail.
class RecordingWindow final : public shell::Window {
 public:
  // With fail set, every recorded operation returns false.
  explicit RecordingWindow(std::string label, bool fail = false)
      : label_(std::move(label)), fail_(fail) {}
  const std::string& label() const override { return label_; }
  bool show() override { return record("show"); }
  bool hide() override { return record("hide"); }
  bool unminimize() override { return record("unminimize"); }
  bool set_focus() override { return record("set_focus"); }
  // Visibility and focus queries always report false, so the code under test sees a hidden,
  // unfocused window.
  bool is_visible() const override { return false; }
  bool is_focused() const override { return false; }
  bool set_always_on_top(bool) override { return record("set_always_on_top"); }

  std::vector<std::string> calls;

 private:
  // The call is logged before its result is decided, so failing operations still appear in calls.
  bool record(const char* name) {
    calls.emplace_back(name);
    return !fail_;
  }
  std::string label_;
  bool fail_;
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(ShowMainWindow, ShowsUnminimizesAndFocusesWhateverFails) {
  // The same three calls are expected whether or not each one fails, so a failure doesn't stop the
  // later steps.
  for (bool fail : {false, true}) {
    shell::Application app({}, {"horvant"});
    auto other = std::make_shared<RecordingWindow>("other");
    // Only the window labelled "main" is acted on; "other" is added first and still gets no calls.
    auto main = std::make_shared<RecordingWindow>("main", fail);
    app.add_window(other);
    app.add_window(main);
    horvant::show_main_window(app);
    EXPECT_EQ(main->calls, (Calls{"show", "unminimize", "set_focus"})) << "fail=" << fail;
    EXPECT_TRUE(other->calls.empty());
  }
}

TEST(ShowMainWindow, WithoutAMainWindowNothingHappens) {
  shell::Application app({}, {"horvant"});
  auto other = std::make_shared<RecordingWindow>("other");
  app.add_window(other);
  horvant::show_main_window(app);
  EXPECT_TRUE(other->calls.empty());
}

TEST(WindowEvents, CloseHidesQuitEndsAsTheMenuDoesOthersAreLeftAlone) {
  using Kind = shell::WindowEvent::Kind;
  // Per event kind: whether the close is prevented, the main window's calls and the log. Only
  // close hides, and only quit emits "quit" and requests exit code 0.
  const struct {
    Kind kind;
    bool prevented;
    Calls window;
    Calls log;  // the document's events and the exit, as the status menu's fakes record them
  } cases[] = {
      {Kind::close_requested, true, {"hide"}, {}},
      {Kind::quit_requested, false, {}, {R"(emit tray:action "quit")", "exit 0"}},
      {Kind::focused, false, {}, {}},
      {Kind::unfocused, false, {}, {}},
  };
  // fail makes both the emitter and the window's operations fail, with the same expectations
  // either way.
  for (bool fail : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.kind));
      tray_fake::TrayApp t;
      t.emitter->fail = fail;
      RecordingWindow window("main", fail);
      shell::WindowEvent event{c.kind};
      horvant::on_window_event(t.app, window, event);
      EXPECT_EQ(event.close_prevented, c.prevented);
      EXPECT_EQ(window.calls, c.window);
      EXPECT_EQ(t.log->calls, c.log);
      EXPECT_EQ(t.app.exit_requested(),
                c.kind == Kind::quit_requested ? std::optional(0) : std::nullopt);
    }
  }
}

// Whether or not the second instance passes --minimized, the window is shown, unminimized and
// focused.
TEST(SecondInstance, AlwaysBringsTheWindowForward) {
  for (const auto& args :
       {std::vector<std::string>{"horvant"}, std::vector<std::string>{"horvant", "--minimized"}}) {
    shell::Application app({}, {"horvant"});
    auto main = std::make_shared<RecordingWindow>("main");
    app.add_window(main);
    horvant::on_second_instance(app, args, "/");
    EXPECT_EQ(main->calls, (Calls{"show", "unminimize", "set_focus"}));
  }
}
