/*
 * Converts accelerator text such as "CmdOrCtrl+Shift+F5" into dbusmenu's shortcut list. The text
 * is split on every '+'. Every word but the last must be a distinct known modifier, matched
 * without regard to case. The last word must be a key: one letter or digit, a named key, or F1 to
 * F24. Any other word makes the whole accelerator unreadable.
 */
#include "shell/gtk/dbus_menu_shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace shell::gtk {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::string> modifier(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kModifiers{{
      {"cmdorctrl", "Control"},
      {"commandorcontrol", "Control"},
      {"ctrl", "Control"},
      {"control", "Control"},
      {"alt", "Alt"},
      {"option", "Alt"},
      {"altgr", "Alt"},
      {"shift", "Shift"},
      {"super", "Super"},
      {"meta", "Super"},
      {"cmd", "Super"},
      {"command", "Super"},
      {"win", "Super"},
  }};
  const std::string key = lower(word);
  for (const auto& [name, dbus] : kModifiers) {
    if (key == name) return std::string(dbus);
  }
  return std::nullopt;
}

// The key's name as GDK (and so dbusmenu) spells it.
std::optional<std::string> key_name(std::string_view word) {
  if (word.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(word[0]);
    // A single character counts only if it is alphanumeric, and it is lower-cased: "Q" gives "q",
    // while "-" gives none.
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kKeys{{
      {"enter", "Return"},
      {"return", "Return"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"space", "space"},
      {"tab", "Tab"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"plus", "plus"},
  }};
  const std::string key = lower(word);
  for (const auto& [name, gdk] : kKeys) {
    if (key == name) return std::string(gdk);
  }
  // F-keys take one or two digits: "f5" gives "F5" and "F12" gives "F12", but "f0", "f25" and
  // "f100" give none.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' &&
      std::all_of(key.begin() + 1, key.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int n = std::stoi(key.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    // For the last word plus is npos, and substr with npos takes the rest. A trailing or doubled
    // '+' yields an empty word.
    words.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::vector<std::string> combination;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    auto mod = modifier(words[i]);
    // Synonyms map to one name, so "Ctrl+Control+Q" repeats "Control" and is rejected.
    if (!mod || std::find(combination.begin(), combination.end(), *mod) != combination.end()) {
      return std::nullopt;
    }
    combination.push_back(*mod);
  }
  // words always holds at least one word. "Ctrl+" ends in an empty word and fails here, and
  // "Ctrl++" fails on its empty middle word, so the plus key must be spelt "plus".
  auto key = key_name(words.back());
  if (!key) return std::nullopt;
  combination.push_back(*key);
  return combination;
}

}  // namespace shell::gtk
