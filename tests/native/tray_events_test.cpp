/*
 * Tests how the tray reacts to menu choices and icon clicks. Each test builds a fresh TrayApp
 * whose window, emitter and exit handler all append to one shared log, so the order of logged
 * calls is what gets checked. A menu choice must match its id exactly and is turned into a
 * tray:action event. "pause" turns into break_start or break_end, depending on the last break
 * state pushed through set_tray_state. A released left click either hides the window or brings it
 * forward, depending on its visibility and focus.
 */
#include "app/tray/tray_events.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/tray/set_tray_state.h"
#include "tray_test_support.h"

namespace {

using Calls = std::vector<std::string>;
using E = shell::StatusIconEvent;

// The order in which a window is brought forward: shown, unminimized, then focused. Both the
// "open" choice and a click that does not hide expect exactly this.
const Calls kShow{"window.show", "window.unminimize", "window.set_focus"};

// Takes the first list by value, so kShow itself is never changed. For example, with(kShow,
// {emit}) gives four calls.
Calls with(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Only exact ids act. Changed case, a trailing space or newline, an empty id, a label, and the
// emitted action names themselves all log nothing. "pause" maps to break_start or break_end
// according to paused.
TEST(TrayMenuEvent, EachChoiceByItsId) {
  const struct {
    const char* id;
    bool paused;
    Calls expected;
  } cases[] = {
      {"clock_in", false, {R"(emit tray:action "clock_in")"}},
      {"clock_in", true, {R"(emit tray:action "clock_in")"}},
      {"clock_out", false, {R"(emit tray:action "clock_out")"}},
      {"pause", false, {R"(emit tray:action "break_start")"}},
      {"pause", true, {R"(emit tray:action "break_end")"}},
      {"open", false, with(kShow, {R"(emit tray:action "open")"})},
      {"quit", false, {R"(emit tray:action "quit")", "exit 0"}},
      {"quit", true, {R"(emit tray:action "quit")", "exit 0"}},
      {"", false, {}},
      {"Clock_in", false, {}},
      {"clock_in ", false, {}},
      {"break_start", false, {}},
      {"break_end", true, {}},
      {"Beenden", false, {}},
      {"open\n", false, {}},
  };
  // Each case also runs with the emitter failing, which shows that the logged calls and the exit
  // do not depend on whether emit succeeds.
  for (bool emit_fails : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("id=[") + c.id + "] paused=" + (c.paused ? "1" : "0") +
                   " emit_fails=" + (emit_fails ? "1" : "0"));
      tray_fake::TrayApp t;
      t.emitter->fail = emit_fails;
      {
        // The paused flag is set under the state's mutex before the handler runs.
        std::lock_guard lock(t.state->mutex);
        t.state->paused = c.paused;
      }
      horvant::on_tray_menu_event(t.app, c.id);
      EXPECT_EQ(t.log->calls, c.expected);
      // An exit is requested for "quit" only.
      EXPECT_EQ(t.app.exit_requested().has_value(), std::string(c.id) == "quit");
    }
  }
}

// Trace: nothing has been reported, so break_start is emitted. The second flag true gives
// break_end, and false gives break_start again. A failed push of true leaves the flag false, so
// break_start is emitted once more.
TEST(TrayMenuEvent, PauseFollowsTheLastReportedBreak) {
  tray_fake::TrayApp t;
  Calls emitted;
  auto choose_pause = [&] {
    t.log->calls.clear();
    horvant::on_tray_menu_event(t.app, "pause");
    emitted.insert(emitted.end(), t.log->calls.begin(), t.log->calls.end());
  };
  choose_pause();  // nothing reported yet
  ASSERT_EQ(horvant::set_tray_state(t.app, true, true, true), std::nullopt);
  choose_pause();
  ASSERT_EQ(horvant::set_tray_state(t.app, true, false, true), std::nullopt);
  choose_pause();
  // log->fail names the one operation that should fail. Here it makes set_tray_state return an
  // error.
  t.log->fail = "pause.set_text";  // a failed push leaves the flag as it was
  ASSERT_NE(horvant::set_tray_state(t.app, true, true, true), std::nullopt);
  choose_pause();
  EXPECT_EQ(emitted,
            (Calls{R"(emit tray:action "break_start")", R"(emit tray:action "break_end")",
                   R"(emit tray:action "break_start")", R"(emit tray:action "break_start")"}));
}

// Failing window operations do not cut the show sequence short, and the emit is still attempted
// afterwards.
TEST(TrayMenuEvent, OpenShowsTheWindowEvenWhenItsOperationsFail) {
  tray_fake::TrayApp t;
  t.window->fail = true;
  t.emitter->fail = true;
  horvant::on_tray_menu_event(t.app, "open");
  EXPECT_EQ(t.log->calls, with(kShow, {R"(emit tray:action "open")"}));
}

// The callbacks stored on the built icon reach the same handler. "quit" reaches the exit handler
// exactly once, with code 0.
TEST(TrayMenuEvent, TheBuiltIconHandsChoicesToTheHandler) {
  tray_fake::TrayApp t;
  ASSERT_TRUE(t.service.icon->description.on_menu_event);
  t.service.icon->description.on_menu_event("clock_out");
  t.service.icon->description.on_menu_event("quit");
  EXPECT_EQ(t.log->calls,
            (Calls{R"(emit tray:action "clock_out")", R"(emit tray:action "quit")", "exit 0"}));
  EXPECT_EQ(t.exits, (std::vector<int>{0}));
}

// 5 kinds × 3 buttons × 2 states make 30 events, and only one of them acts.
TEST(TrayIconEvent, OnlyAReleasedLeftClickActs) {
  for (auto kind :
       {E::Kind::click, E::Kind::double_click, E::Kind::enter, E::Kind::move, E::Kind::leave}) {
    for (auto button : {E::Button::left, E::Button::right, E::Button::middle}) {
      for (auto state : {E::State::pressed, E::State::released}) {
        const bool acts =
            kind == E::Kind::click && button == E::Button::left && state == E::State::released;
        tray_fake::TrayApp t;
        horvant::on_tray_icon_event(t.app, {kind, button, state});
        EXPECT_EQ(t.log->calls, acts ? kShow : Calls{})
            << int(kind) << "/" << int(button) << "/" << int(state);
      }
    }
  }
}

// Only a window that is both visible and focused gets hidden. Every other combination is shown,
// and failing window calls do not change which path is taken.
TEST(TrayIconEvent, HidesOnlyAWindowThatIsVisibleAndFocused) {
  const struct {
    bool visible, focused, minimized;
    Calls expected;
  } cases[] = {
      {true, true, false, {"window.hide"}}, {true, false, false, kShow},
      {false, false, false, kShow},         {false, true, false, kShow},
      {true, false, true, kShow},           {false, false, true, kShow},
  };
  for (bool fail : {false, true}) {
    for (const auto& c : cases) {
      tray_fake::TrayApp t;
      t.window->visible = c.visible;
      t.window->focused = c.focused;
      t.window->minimized = c.minimized;
      t.window->fail = fail;
      horvant::on_tray_icon_event(t.app, {E::Kind::click, E::Button::left, E::State::released});
      EXPECT_EQ(t.log->calls, c.expected)
          << "visible=" << c.visible << " focused=" << c.focused << " fail=" << fail;
    }
  }
}

TEST(TrayIconEvent, HideThenShowAgain) {
  tray_fake::TrayApp t;
  t.window->visible = t.window->focused = true;
  const E click{E::Kind::click, E::Button::left, E::State::released};
  horvant::on_tray_icon_event(t.app, click);
  // The fake's hide does not clear focus, so the test clears it by hand to match what really
  // happens.
  t.window->focused = false;  // hiding takes the focus away
  horvant::on_tray_icon_event(t.app, click);
  EXPECT_EQ(t.log->calls, with({"window.hide"}, kShow));
  EXPECT_TRUE(t.window->visible);
}

// The application has no window, emitter or exit handler here. The handlers must still return
// quietly without requesting an exit.
TEST(TrayIconEvent, WithoutTheMainWindowNothingHappens) {
  shell::Application app({}, {"horvant"});
  horvant::on_tray_icon_event(app, {E::Kind::click, E::Button::left, E::State::released});
  horvant::on_tray_menu_event(app, "open");  // shows nothing, emits into the void
  horvant::on_tray_menu_event(app, "pause");
  EXPECT_FALSE(app.exit_requested());
}

// The right click is ignored, and only the left click shows the window.
TEST(TrayIconEvent, TheBuiltIconHandsClicksToTheHandler) {
  tray_fake::TrayApp t;
  ASSERT_TRUE(t.service.icon->description.on_icon_event);
  t.service.icon->description.on_icon_event({E::Kind::click, E::Button::right, E::State::released});
  t.service.icon->description.on_icon_event({E::Kind::click, E::Button::left, E::State::released});
  EXPECT_EQ(t.log->calls, kShow);
}
