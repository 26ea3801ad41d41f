#pragma once

#include "shell/core/application.h"

namespace shell::gtk {

inline constexpr int kNoDisplayExitCode = 1;

// Creates the configured windows (hidden), runs the set-up hook and then the
// GTK main loop until the application asks to exit. Returns the exit code, or
// kNoDisplayExitCode at once when there is no display to show anything on.
// A window that cannot be made or a failed set-up aborts the process.
int run_event_loop(Application& app);

}  // namespace shell::gtk
