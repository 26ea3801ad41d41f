#pragma once

#include "shell/builder.h"

namespace horvant {

// Everything run() registers before the configuration is built: services in
// their order, state, commands and handlers.
shell::Builder make_builder();

// The process: services, state, handlers, configuration, event loop.
// Never returns; the process ends with the exit code asked for.
[[noreturn]] void run(int argc, char** argv);

}  // namespace horvant
