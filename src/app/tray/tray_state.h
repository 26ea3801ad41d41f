#pragma once

#include <mutex>

namespace horvant {

// What the status menu needs of the clock state the document last reported.
// Every read and write holds `mutex`.
struct TrayState {
  std::mutex mutex;
  bool paused = false;
};

}  // namespace horvant
