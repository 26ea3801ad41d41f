#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// An absolute URL as the URL standard (WHATWG) parses it, for schemes that
// are not special there (such as the app's own link scheme): the scheme is
// lowered, the host is kept as written, and each part is held in its
// serialised, percent-encoded form.
struct ParsedUrl {
  std::string scheme;
  std::optional<std::string> host;  // nullopt: no authority at all
  std::optional<int> port;
  std::string path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  std::string href;                     // the whole URL, serialised
};

// nullopt when the text is not a valid absolute URL. Special schemes (http,
// https, file, ...) are not handled here.
std::optional<ParsedUrl> parse_url(std::string_view text);

// Splits a query by application/x-www-form-urlencoded rules: "&"-separated
// pieces, "+" as a blank, percent escapes as bytes, UTF-8 with U+FFFD for
// every invalid sequence.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query);

// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace shell
