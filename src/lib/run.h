#pragma once

namespace horvant {

// The process: services, state, handlers, configuration, event loop.
// Never returns; the process ends with the exit code asked for.
[[noreturn]] void run(int argc, char** argv);

}  // namespace horvant
