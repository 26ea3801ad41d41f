#pragma once

namespace shell::gtk {

// Sets what WebKit's web process reads from the environment at its start, where the
// user has not set it. Call before any thread starts: setenv is not safe beside getenv.
void prepare_web_process_environment();

// The script engine's option, and its value, that keeps the collector's timed full
// collections from giving up (see the .cpp).
inline constexpr const char* kFullCollectionBailVariable = "JSC_customFullGCCallbackBailThreshold";
inline constexpr const char* kFullCollectionBailValue = "1.0";

}  // namespace shell::gtk
