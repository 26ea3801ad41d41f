/*
 * Checks that started_minimized reports a minimized start only when some argument equals
 * "--minimized" byte for byte.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(StartedMinimized, OnlyTheExactArgumentCounts) {
  const struct {
    std::vector<std::string> args;
    bool minimized;
  } cases[] = {
      {{"/usr/bin/horvant"}, false},
      {{"/usr/bin/horvant", "--minimized"}, true},
      {{"/usr/bin/horvant", "--Minimized"}, false},
      {{"/usr/bin/horvant", "--MINIMIZED"}, false},
      {{"/usr/bin/horvant", "--minimized=1"}, false},
      {{"/usr/bin/horvant", "--minimized="}, false},
      {{"/usr/bin/horvant", "-minimized"}, false},
      {{"/usr/bin/horvant", "--minimize"}, false},
      {{"/usr/bin/horvant", " --minimized"}, false},
      {{"/usr/bin/horvant", "--minimized "}, false},
      {{"/usr/bin/horvant", std::string("--minimized\0", 12)}, false},
      {{"/usr/bin/horvant", "--minimized\xff"}, false},
      {{"/usr/bin/horvant", "horvant://connect?token=a", "--minimized", "x"}, true},
      {{"/usr/bin/horvant", "a", "b", "--minimized"}, true},
      {{"--minimized"}, true},
      {{}, false},
  };
  // Different case, a prefix or suffix, added spaces, an embedded NUL and a trailing invalid byte
  // all fail the exact match. The flag counts at any position, even as the first element, and an
  // empty list is not minimized.
  for (const auto& c : cases) {
    std::string shown;
    // Brackets around each argument make spaces and empty strings visible in a failure message.
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(horvant::started_minimized(c.args), c.minimized) << shown;
  }
}
