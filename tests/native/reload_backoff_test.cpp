/*
 * Tests ReloadBackoff: when each end follows a load soon, the pauses before reloading run 0, 1, 2,
 * 4 and 8 seconds and then stop with nullopt, and an end at least kSteady after a load starts
 * counting afresh.
 */
#include "shell/gtk/reload_backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using shell::gtk::ReloadBackoff;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ReloadBackoff, EndsSoonAfterLoadingWaitLongerEachTimeThenGiveUp) {
  ReloadBackoff backoff;
  // A fixed point on the test clock, so no real time is read.
  auto now = ReloadBackoff::Clock::time_point{} + seconds(1000);
  const std::optional<milliseconds> expected[] = {milliseconds(0),    milliseconds(1000),
                                                  milliseconds(2000), milliseconds(4000),
                                                  milliseconds(8000), std::nullopt};
  for (const auto& pause : expected) {
    EXPECT_EQ(backoff.ended(now), pause);
    // Each load comes 5 s after the end and the next end 1 s after the load, so every end counts
    // as soon.
    now += seconds(5);
    backoff.loaded(now);  // and ends again before it was steady
    now += seconds(1);
  }
  EXPECT_EQ(backoff.ended(now), std::nullopt);  // given up stays given up
}

TEST(ReloadBackoff, AnEndBeforeAnyLoadFinishedCountsAsSoon) {
  ReloadBackoff backoff;
  const auto now = ReloadBackoff::Clock::time_point{} + seconds(1000);
  EXPECT_EQ(backoff.ended(now), milliseconds(0));
  EXPECT_EQ(backoff.ended(now + seconds(60)), milliseconds(1000));
}

TEST(ReloadBackoff, AnEndLongAfterALoadStartsAfresh) {
  ReloadBackoff backoff;
  auto now = ReloadBackoff::Clock::time_point{} + seconds(1000);
  for (int i = 0; i < 4; ++i) backoff.ended(now);
  backoff.loaded(now);
  // An end exactly kSteady after the load already counts as steady: the pause is back to 0 and the
  // run restarts at one.
  EXPECT_EQ(backoff.ended(now + ReloadBackoff::kSteady), milliseconds(0));
  EXPECT_EQ(backoff.ends_in_a_row(), 1);
}

}  // namespace
