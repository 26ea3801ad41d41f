#pragma once

#include <string>
#include <vector>

#include "shell/core/builder.h"

namespace horvant {

// Everything run() registers before the configuration is built: services in
// their order, state, commands and handlers. Programs that the URL opener
// starts do not inherit the environment variables named in `own_environment`.
shell::Builder make_builder(std::vector<std::string> own_environment = {});

// The process: services, state, handlers, configuration, event loop.
// Never returns; the process ends with the exit code asked for.
[[noreturn]] void run(int argc, char** argv);

}  // namespace horvant
