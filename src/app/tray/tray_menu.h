#pragma once

#include <memory>

#include "shell/core/status_icon.h"

namespace horvant {

// The three status-menu items that follow the clock; placed in the state map
// before the status icon exists and never replaced.
struct TrayMenu {
  std::shared_ptr<shell::MenuItem> clock_in;
  std::shared_ptr<shell::MenuItem> clock_out;
  std::shared_ptr<shell::MenuItem> pause;
};

}  // namespace horvant
