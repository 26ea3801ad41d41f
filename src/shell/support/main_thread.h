#pragma once

#include <functional>

namespace shell {

// Runs `task` on the thread that owns the default GLib main context (the
// event loop). Safe to call from any thread; the task runs later, never inline.
// `priority` is the GLib source priority it waits with among the loop's other sources.
void post_to_main(std::function<void()> task, int priority = 0 /* G_PRIORITY_DEFAULT */);

// Whether the caller runs on the program's main thread (the one that started it).
bool on_main_thread();

}  // namespace shell
