#include "app/main_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records the operations asked of it; each can be made to fail.
class RecordingWindow final : public shell::Window {
 public:
  explicit RecordingWindow(std::string label, bool fail = false)
      : label_(std::move(label)), fail_(fail) {}
  const std::string& label() const override { return label_; }
  bool show() override { return record("show"); }
  bool hide() override { return record("hide"); }
  bool unminimize() override { return record("unminimize"); }
  bool set_focus() override { return record("set_focus"); }
  bool is_visible() const override { return false; }
  bool is_focused() const override { return false; }
  bool set_always_on_top(bool) override { return record("set_always_on_top"); }

  std::vector<std::string> calls;

 private:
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
  for (bool fail : {false, true}) {
    shell::Application app({}, {"horvant"});
    auto other = std::make_shared<RecordingWindow>("other");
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

TEST(WindowEvents, ACloseRequestOnlyHidesTheWindow) {
  for (bool fail : {false, true}) {
    RecordingWindow window("main", fail);
    shell::WindowEvent event{shell::WindowEvent::Kind::close_requested};
    horvant::on_window_event(window, event);
    EXPECT_TRUE(event.close_prevented);
    EXPECT_EQ(window.calls, (Calls{"hide"}));
  }
}

TEST(WindowEvents, OtherEventsAreLeftAlone) {
  for (auto kind : {shell::WindowEvent::Kind::focused, shell::WindowEvent::Kind::unfocused}) {
    RecordingWindow window("main");
    shell::WindowEvent event{kind};
    horvant::on_window_event(window, event);
    EXPECT_FALSE(event.close_prevented);
    EXPECT_TRUE(window.calls.empty());
  }
}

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
