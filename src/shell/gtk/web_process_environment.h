#pragma once

#include <string>
#include <vector>

namespace shell::gtk {

// Sets what WebKit's web process reads from the environment at its start, where the
// user has not set it, and gives the names it set: they are meant for our web process
// only, so programs that we start must not inherit them. Call before any thread starts:
// setenv is not safe beside getenv.
std::vector<std::string> prepare_web_process_environment();

}  // namespace shell::gtk
