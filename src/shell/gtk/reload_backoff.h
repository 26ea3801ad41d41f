#pragma once

#include <chrono>
#include <optional>

namespace shell::gtk {

// When to load the document again after its web process ended. An end long after the
// last finished load starts afresh; ends that come soon after a load (or before one
// finished) wait longer each time, and after a few in a row there is no further load.
class ReloadBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kSteady{30};  // a load that lived this long was fine
  static constexpr int kMaxLoadsInARow = 5;

  // The pause before the next load after an end at `now`; nullopt to give up.
  std::optional<std::chrono::milliseconds> ended(Clock::time_point now);
  // The document finished loading at `now`.
  void loaded(Clock::time_point now) { loaded_at_ = now; }
  int ends_in_a_row() const { return ends_in_a_row_; }

 private:
  int ends_in_a_row_ = 0;
  std::optional<Clock::time_point> loaded_at_;
};

}  // namespace shell::gtk
