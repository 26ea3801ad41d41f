#pragma once

#include <string>

namespace shell {

// Removes the temporary files that an atomic write of `path` leaves behind
// when the process dies before its rename: regular files in the same folder,
// owned by this user, named like the file followed by "." and the six letters
// or digits of the write's unique suffix. Anything else is left alone. Call it
// before the first write of `path` in this process.
void remove_leftover_temp_files(const std::string& path);

}  // namespace shell
