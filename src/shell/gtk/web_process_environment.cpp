#include "shell/gtk/web_process_environment.h"

#include <cstdlib>

namespace shell::gtk {

std::vector<std::string> prepare_web_process_environment() {
  std::vector<std::string> set;
  // The script heap's timed full collection is skipped while the heap looks paged out:
  // more than a share of its pages not resident. In our web process, whose heap is small
  // and whose allocator gives free pages back, that judgement held for good in some runs:
  // the timed full collections stopped, garbage piled up to the heap's allocation limit
  // and the web process held 20-30 MB more. With the share set to the whole heap they run.
  constexpr const char* kBailThreshold = "JSC_customFullGCCallbackBailThreshold";
  if (!std::getenv(kBailThreshold) && setenv(kBailThreshold, "1.0", 0) == 0) {
    set.emplace_back(kBailThreshold);
  }
  return set;
}

}  // namespace shell::gtk
