/*
 * Parses URLs of non-special schemes using the percent-encode sets of the WHATWG URL standard. It
 * trims the input and drops tabs and newlines, then requires valid UTF-8. The text is split into
 * scheme, fragment, query and authority (userinfo, host, port), leaving the path. Each part is
 * percent-encoded with its own set, dot segments are resolved in hierarchical paths, and href is
 * rebuilt from the pieces. utf8_lossy is both a helper here and the validity test; parse_form
 * decodes form-encoded queries with it.
 */
#include "shell/url/url_parse.h"

#include <array>
#include <cctype>
#include <charconv>

namespace shell {
namespace {

// ASCII only and independent of the locale.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_special(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> special{"ftp",   "file", "http",
                                                           "https", "ws",   "wss"};
  for (auto s : special) {
    if (s == scheme) return true;
  }
  return false;
}

// path includes everything in query plus more, and userinfo includes everything in path plus more;
// fragment stands apart.
enum class EncodeSet { c0, fragment, query, path, userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // Bytes outside printable ASCII are encoded in every set, so each byte of a multi-byte UTF-8
  // character becomes its own %XX.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// With the path set, "a b" becomes "a%20b" and "é" (C3 A9) becomes "%C3%A9".
std::string percent_encode(std::string_view text, EncodeSet set) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (in_set(c, set)) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      // A malformed escape such as "%zz" or "%4G" is copied unchanged.
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// A bracketed host may hold only hex digits, ':' and '.', and is lower-cased without further
// checks. "[::1]" passes and "[]" is refused by the size test. Any other host must avoid the
// forbidden bytes and has its non-ASCII bytes encoded.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 3) return std::nullopt;
    for (char c : input.substr(1, input.size() - 2)) {
      if (!(hex_value(c) >= 0 || c == ':' || c == '.')) return std::nullopt;
    }
    std::string host(input);
    for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
  }
  for (unsigned char c : input) {
    if (forbidden_host_char(c)) return std::nullopt;
  }
  return percent_encode(input, EncodeSet::c0);
}

// Resolves "." and ".." segments of a path that starts with "/".
std::string normalize_segments(std::string_view path) {
  // Dot segments are recognised literally or percent-encoded, with the escapes matched
  // case-insensitively.
  auto is_single = [](std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; };
  auto is_double = [](std::string_view s) {
    if (s.size() < 2 || s.size() > 6) return false;
    std::string lowered(s);
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
  };
  std::vector<std::string_view> segments;
  // Starts at 1 to skip the path's leading "/".
  std::size_t start = 1;
  bool trailing = false;
  while (start <= path.size()) {
    const auto end = path.find('/', start);
    std::string_view segment =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const bool last = end == std::string_view::npos;
    if (is_double(segment)) {
      // A ".." at the root has nothing to remove and is simply dropped.
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end keeps a trailing slash: "/a/b/.." gives "/a/" and "/a/./b" gives
      // "/a/b".
      trailing = last;
    } else if (is_single(segment)) {
      trailing = last;
    } else {
      segments.push_back(segment);
      trailing = false;
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (auto s : segments) {
    out += '/';
    out += s;
  }
  // A path that resolves to nothing becomes "/", so "/.." gives "/".
  if (trailing || out.empty()) out += '/';
  return out;
}

// Appends one UTF-8 encoded U+FFFD.
void replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  // The decoder of the Encoding standard: one U+FFFD per maximal invalid subpart.
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int needed = 0;
    // The first continuation byte's range is narrowed to exclude overlong forms, surrogates and
    // values above U+10FFFF: E0 needs A0–BF, ED needs 80–9F, and F4 needs 80–8F.
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      // Stray continuation bytes, C0, C1 and F5–FF each become one U+FFFD.
      replacement(out);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed && j < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[j]);
      // The offending byte is not consumed and is read again as a new start. E2 82 41 gives one
      // U+FFFD followed by "A".
      if (c < lower || c > upper) break;
      // Only the first continuation byte has a narrowed range; the rest take 80–BF.
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++seen;
    }
    if (seen == needed) {
      out.append(bytes.substr(i, j - i));
    } else {
      replacement(out);
    }
    i = j;
  }
  return out;
}

// Splits on '&', skips empty pieces and splits each piece at its first '='. '+' becomes a space
// before percent-decoding, so "%2B" still yields '+'. "a=1&&b" gives (a, 1) and (b, "").
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto end = query.find('&', start);
    std::string_view piece =
        query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      std::string name(piece.substr(0, eq));
      std::string value(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
      for (auto& c : name) c = c == '+' ? ' ' : c;
      for (auto& c : value) c = c == '+' ? ' ' : c;
      pairs.emplace_back(utf8_lossy(percent_decode(name)), utf8_lossy(percent_decode(value)));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pairs;
}

// Bytes up to 0x20, the C0 controls and the space, are trimmed only at the ends.
std::optional<ParsedUrl> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and blanks go; tabs and newlines go everywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  input.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  // The standard works on code points; bytes that are not UTF-8 make no URL.
  if (utf8_lossy(input) != input) return std::nullopt;

  std::string_view rest = input;
  // The scheme starts with a letter and continues with letters, digits, '+', '-' or '.' up to a
  // ':'; "1a:x" and "abc" both fail.
  if (rest.empty() || !is_alpha(rest.front())) return std::nullopt;
  std::size_t colon = 0;
  while (colon < rest.size() && (is_alpha(rest[colon]) || is_digit(rest[colon]) ||
                                 rest[colon] == '+' || rest[colon] == '-' || rest[colon] == '.')) {
    ++colon;
  }
  if (colon >= rest.size() || rest[colon] != ':') return std::nullopt;

  ParsedUrl url;
  url.scheme = std::string(rest.substr(0, colon));
  for (auto& c : url.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Special schemes give nullopt, so only non-special schemes are parsed here.
  if (is_special(url.scheme)) return std::nullopt;
  rest.remove_prefix(colon + 1);

  // Fragment and query first: both end what comes before them.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::fragment);
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = percent_encode(rest.substr(question + 1), EncodeSet::query);
    rest = rest.substr(0, question);
  }

  std::string userinfo;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view credentials = authority.substr(0, at);
      authority = authority.substr(at + 1);
      const auto sep = credentials.find(':');
      userinfo = percent_encode(credentials.substr(0, sep), EncodeSet::userinfo);
      // A password is kept only when it is non-empty; "u:@h" keeps just "u".
      if (sep != std::string_view::npos && sep + 1 < credentials.size()) {
        userinfo += ':' + percent_encode(credentials.substr(sep + 1), EncodeSet::userinfo);
      }
      if (authority.empty()) return std::nullopt;
    }
    std::string_view host_text = authority;
    const auto bracket_end = authority.rfind(']');
    const auto port_colon = authority.rfind(':');
    // A colon counts as a port separator only after any ']': "[::1]" has no port and "[::1]:8" has
    // port 8.
    if (port_colon != std::string_view::npos &&
        (bracket_end == std::string_view::npos || port_colon > bracket_end)) {
      std::string_view port_text = authority.substr(port_colon + 1);
      host_text = authority.substr(0, port_colon);
      if (host_text.empty()) return std::nullopt;
      if (!port_text.empty()) {
        int port = 0;
        for (char c : port_text) {
          if (!is_digit(c)) return std::nullopt;
          port = port * 10 + (c - '0');
          // Checked after each digit, so an overlong port fails before int overflows; 65536 is
          // refused.
          if (port > 65535) return std::nullopt;
        }
        url.port = port;
      }
    }
    auto host = parse_opaque_host(host_text);
    if (!host) return std::nullopt;
    url.host = std::move(*host);
    // An authority with nothing after it leaves the path empty.
    if (!rest.empty()) url.path = normalize_segments(percent_encode(rest, EncodeSet::path));
  } else if (rest.starts_with('/')) {
    url.path = normalize_segments(percent_encode(rest, EncodeSet::path));
  } else {
    // An opaque path such as "a@b" in "mailto:a@b" gets only the C0 set and no dot-segment
    // resolution.
    url.path = percent_encode(rest, EncodeSet::c0);  // an opaque path
  }

  url.href = url.scheme + ':';
  if (url.host) {
    url.href += "//";
    if (!userinfo.empty()) url.href += userinfo + '@';
    url.href += *url.host;
    if (url.port) url.href += ':' + std::to_string(*url.port);
  } else if (url.path.starts_with("//")) {
    // Without "/.", an href whose path starts with "//" would read back as an authority. Input
    // "x:/.//a" resolves to path "//a" and href "x:/.//a".
    url.href += "/.";
  }
  url.href += url.path;
  if (url.query) url.href += '?' + *url.query;
  if (url.fragment) url.href += '#' + *url.fragment;
  return url;
}

}  // namespace shell
