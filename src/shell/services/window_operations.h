#pragma once

#include "shell/core/application.h"

namespace shell {

// The window operations of the document that the shell carries out:
// window.set_always_on_top on the calling window.
void install_window_operations(Application& app);

}  // namespace shell
