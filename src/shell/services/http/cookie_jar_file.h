#pragma once

#include <optional>
#include <string>

namespace shell {

// The cookie jar on disk. Cookies are credentials: the file is the user's
// alone (mode 0600) and no link at its place is ever followed.

// The jar's text. A missing jar, or anything at its place that is not a
// regular file (a symbolic link, a pipe), becomes an empty regular file of
// our own; the target of a link is left alone. `error` tells why there is
// no jar at all.
std::optional<std::string> open_cookie_jar(const std::string& path, std::string& error);

// Writes the jar as a new file renamed over the old one, so a link at its
// place is replaced, not followed. Gives the error text when that failed.
std::optional<std::string> write_cookie_jar(const std::string& path, const std::string& text);

}  // namespace shell
