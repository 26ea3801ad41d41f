#include "shell/services/store/store_leftovers.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "shell/support/unique_fd.h"

namespace shell {

namespace {

// "<file>.XXXXXX" as the atomic write's mkstemp makes it.
bool is_temp_name(const std::string& name, const std::string& file) {
  constexpr std::size_t kSuffix = 6;
  // Example: for file "store.json", "store.json.a1B2c3" matches (10 + 1 + 6 = 17 characters),
  // while "store.json.tmp" and "store.json.a1B2c3.bak" do not.
  if (name.size() != file.size() + 1 + kSuffix || name.compare(0, file.size(), file) != 0 ||
      name[file.size()] != '.') {
    return false;
  }
  for (std::size_t i = file.size() + 1; i < name.size(); ++i) {
    if (!g_ascii_isalnum(name[i])) return false;
  }
  return true;
}

}  // namespace

void remove_leftover_temp_files(const std::string& path) {
  std::unique_ptr<char, decltype(&g_free)> folder(g_path_get_dirname(path.c_str()), &g_free);
  std::unique_ptr<char, decltype(&g_free)> base(g_path_get_basename(path.c_str()), &g_free);
  std::unique_ptr<GDir, decltype(&g_dir_close)> dir(g_dir_open(folder.get(), 0, nullptr),
                                                    &g_dir_close);
  if (!dir) return;
  // Each entry is stat'ed and unlinked relative to this descriptor rather than by a rebuilt path.
  UniqueFd dir_fd(open(folder.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0) return;
  const std::string file = base.get();
  while (const char* entry = g_dir_read_name(dir.get())) {
    const std::string name = entry;
    if (!is_temp_name(name, file)) continue;
    struct stat st {};
    if (fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
    // A failed unlink is ignored, and the scan goes on.
    unlinkat(dir_fd.get(), name.c_str(), 0);
  }
}

}  // namespace shell
