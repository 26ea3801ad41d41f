#include "shell/services/http/cookie_jar_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "shell/support/unique_fd.h"

namespace shell {
namespace {

constexpr mode_t kPrivate = 0600;
// Some 3,000 cookies of 4 KiB at most; a file far larger is no jar of ours.
constexpr std::size_t kLargestJar = 16 << 20;

std::string system_error(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// O_NONBLOCK: a pipe planted at the jar's place must not block the open.
int open_no_follow(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int create_empty(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivate);
}

}  // namespace

std::optional<std::string> open_cookie_jar(const std::string& path, std::string& error) {
  int fd = open_no_follow(path);
  if (fd < 0 && errno == ENOENT) fd = create_empty(path);
  if (fd < 0 && errno == ELOOP) {
    // A symbolic link: the link goes, its target stays as it is.
    if (unlink(path.c_str()) != 0) {
      error = system_error("cannot remove the link", path);
      return std::nullopt;
    }
    fd = create_empty(path);
  }
  if (fd < 0) {
    error = system_error("cannot open", path);
    return std::nullopt;
  }
  UniqueFd file(fd);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) {
    error = system_error("cannot read", path);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode) || unlink(path.c_str()) != 0) {
      error = path + " is not a regular file";
      return std::nullopt;
    }
    UniqueFd fresh(create_empty(path));
    if (fresh.get() < 0) {
      error = system_error("cannot create", path);
      return std::nullopt;
    }
    fchmod(fresh.get(), kPrivate);  // whatever the umask left out
    return std::string();
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = system_error("cannot read", path);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() >= kLargestJar) {
      // Far past what the jar's limits let it hold: the rest is cut at a line's end.
      text.resize(text.rfind('\n', kLargestJar) + 1);
      break;
    }
  }
  // Readable by others, or one inode under two names: a private file of its
  // own replaces it, and the other name keeps its mode and contents.
  if ((st.st_mode & 07777) != kPrivate || st.st_nlink != 1) {
    if (auto failed = write_cookie_jar(path, text)) {
      error = "cannot make private " + path + ": " + *failed;
      return std::nullopt;
    }
  }
  return text;
}

std::optional<std::string> write_cookie_jar(const std::string& path, const std::string& text) {
  // A temporary file beside it, renamed over it: the rename replaces a link
  // at the path instead of writing through it.
  GError* raw_error = nullptr;
  if (g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                               G_FILE_SET_CONTENTS_CONSISTENT, kPrivate, &raw_error)) {
    return std::nullopt;
  }
  std::unique_ptr<GError, decltype(&g_error_free)> error(raw_error, &g_error_free);
  return std::string(error->message);
}

}  // namespace shell
