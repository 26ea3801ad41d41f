#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk {

// A menu accelerator such as "CmdOrCtrl+Q" in dbusmenu's "shortcut" form:
// one key combination, modifiers first ("Control", "Alt", "Shift", "Super"),
// then the key ("q", "F5", "Delete"). None when the text cannot be read.
std::optional<std::vector<std::string>> parse_accelerator(std::string_view text);

}  // namespace shell::gtk
