#include "shell/support/main_thread.h"

#include <glib.h>

#include <memory>
#include <thread>

namespace shell {

namespace {
// Static initialisation runs on the thread that runs main().
const std::thread::id main_thread_id = std::this_thread::get_id();
}  // namespace

void post_to_main(std::function<void()> task, int priority) {
  auto* boxed = new std::function<void()>(std::move(task));  // owned by the idle source
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

}  // namespace shell
