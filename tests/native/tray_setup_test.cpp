/*
 * Checks build_status_icon against the recording service. It verifies the exact order of creation
 * and appends, that the TrayMenu handles are placed in the app state before the icon is built, the
 * icon's settings and registration, and that the first failing step ends construction with nothing
 * registered.
 */
#include "app/tray/tray_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tray/tray_menu.h"
#include "tray_test_support.h"

namespace {

using Calls = std::vector<std::string>;

// The full call sequence: five items, then two separators, then seven appends in menu order, then
// the icon built under id "main".
const Calls kConstruction{
    "new_menu_item clock_in(Einstempeln,disabled,-)",
    "new_menu_item clock_out(Ausstempeln,disabled,-)",
    "new_menu_item pause(Pause beginnen,disabled,-)",
    "new_menu_item open(Horvant öffnen,enabled,-)",
    "new_menu_item quit(Beenden,enabled,CmdOrCtrl+Q)",
    "new_separator()",
    "new_separator()",
    "append(clock_in)",
    "append(clock_out)",
    "append(pause)",
    "append(separator)",
    "append(open)",
    "append(separator)",
    "append(quit)",
    "build(main)",
};

}  // namespace

TEST(BuildStatusIcon, TheMenuAndTheIconAsSetUpMakesThem) {
  tray_fake::TrayApp t(/*build=*/false);
  bool menu_before_icon = false;
  // The before hook runs ahead of each recorded operation. At "build" it checks whether the menu
  // handles are already stored.
  t.log->before = [&](const std::string& op) {
    if (op == "build") menu_before_icon = t.app.state().get<horvant::TrayMenu>() != nullptr;
  };
  ASSERT_EQ(horvant::build_status_icon(t.app, t.service), std::nullopt);
  EXPECT_EQ(t.log->calls, kConstruction);
  EXPECT_TRUE(menu_before_icon);

  auto menu = t.app.state().get<horvant::TrayMenu>();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->clock_in->id(), "clock_in");
  EXPECT_EQ(menu->clock_out->id(), "clock_out");
  EXPECT_EQ(menu->pause->id(), "pause");
  // The handles share their items with the menu.
  ASSERT_EQ(t.service.menu->entries.size(), 7u);
  EXPECT_EQ(t.service.menu->entries[0], menu->clock_in);
  EXPECT_EQ(t.service.menu->entries[1], menu->clock_out);
  EXPECT_EQ(t.service.menu->entries[2], menu->pause);

  const auto& icon = *t.service.icon;
  EXPECT_EQ(icon.description.id, "main");
  EXPECT_EQ(icon.picture, "idle");
  EXPECT_TRUE(icon.description.picture_is_template);
  EXPECT_EQ(icon.description.tooltip, "Horvant – nicht verbunden");
  EXPECT_EQ(icon.description.menu, t.service.menu);
  EXPECT_FALSE(icon.description.menu_on_left_click);

  auto registry = t.app.state().get<shell::StatusIconRegistry>();
  ASSERT_TRUE(registry);
  EXPECT_EQ(registry->find("main"), t.service.icon);
}

// Each distinct operation name is made to fail at its first occurrence: new_menu_item at 0,
// new_separator at 5, append at 7, build at 14. The log must end with the failing call, and the
// error must read "failed: " plus the name.
TEST(BuildStatusIcon, TheFirstFailureEndsTheConstruction) {
  for (std::size_t at = 0; at < kConstruction.size(); ++at) {
    const std::string call = kConstruction[at];
    const std::string op = call.substr(0, call.find('('));
    // Both separators and appends share a name: the first of them fails.
    std::size_t first = 0;
    while (kConstruction[first].substr(0, kConstruction[first].find('(')) != op) ++first;
    // A later call with the same name can never be the first to fail, so it is skipped.
    if (first != at) continue;
    SCOPED_TRACE(op);

    tray_fake::TrayApp t(false);
    t.log->fail = op;
    auto error = horvant::build_status_icon(t.app, t.service);
    EXPECT_EQ(error, "failed: " + op);
    EXPECT_EQ(t.log->calls, Calls(kConstruction.begin(), kConstruction.begin() + at + 1));
    // The menu is stored just before building, so only a failed build leaves it in place.
    const bool menu_placed = op == "build";
    EXPECT_EQ(t.app.state().get<horvant::TrayMenu>() != nullptr, menu_placed);
    auto registry = t.app.state().get<shell::StatusIconRegistry>();
    EXPECT_TRUE(!registry || !registry->find("main"));
  }
}
