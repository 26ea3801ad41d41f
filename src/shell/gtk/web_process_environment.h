#pragma once

namespace shell::gtk {

// Sets what WebKit's web process reads from the environment at its start, where the
// user has not set it. Call before any thread starts: setenv is not safe beside getenv.
void prepare_web_process_environment();

}  // namespace shell::gtk
