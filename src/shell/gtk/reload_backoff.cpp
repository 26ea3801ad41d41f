/*
 * Counts web-process ends in a row and gives the wait before the next load; a finished load that
 * lasted kSteady resets the count.
 */
#include "shell/gtk/reload_backoff.h"

namespace shell::gtk {

std::optional<std::chrono::milliseconds> ReloadBackoff::ended(Clock::time_point now) {
  if (loaded_at_ && now - *loaded_at_ >= kSteady) ends_in_a_row_ = 0;
  loaded_at_.reset();
  if (ends_in_a_row_ >= kMaxLoadsInARow) return std::nullopt;
  ++ends_in_a_row_;
  // At once the first time, then 1, 2, 4, 8 s.
  if (ends_in_a_row_ == 1) return std::chrono::milliseconds(0);
  // Ends two to five wait 1000 << 0..3 ms; the sixth returns nullopt.
  return std::chrono::milliseconds(1000 << (ends_in_a_row_ - 2));
}

}  // namespace shell::gtk
