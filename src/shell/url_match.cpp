/*
 * Turns URL text into UrlParts (scheme, host, port, path and whether an authority is present) and
 * checks those parts against allow-list patterns. parse_http_url accepts only http and https and
 * parses through libcurl's URL API, while parse_uri accepts any scheme and parses through GLib's
 * GUri. Both parsers lowercase the scheme and host and reject text that holds a NUL.
 * UrlPattern::parse normalises a pattern in the same way, filling in the scheme's default port.
 * AllowList parses every pattern when it is built and allows a URL when any one pattern matches
 * it.
 */
#include "shell/url_match.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <stdexcept>

#include "shell/services/curl_library.h"

namespace shell {
namespace {

// Each byte goes through unsigned char, because passing a negative char to std::tolower is
// undefined. Only single bytes change, so non-ASCII text passes through untouched.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The sizes are compared first, because the three-iterator std::equal would otherwise read past
// the end of a shorter b.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// These deleters let unique_ptr release curl handles, curl strings and GUri values through each
// library's own free function.
struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl().url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl().free(p); }
};
struct UriUnref {
  void operator()(GUri* u) const { g_uri_unref(u); }
};

// The owner is made before the copy, so curl's buffer is freed even if building the std::string
// throws. Any non-OK code, such as a part the URL lacks, gives nullopt.
std::optional<std::string> curl_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl().url_get(url, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, CurlFree> owned(raw);
  return std::string(raw);
}

}  // namespace

// -1 matches what GLib reports for "no port". A pattern without a port and a URI without a port,
// both of some other scheme, therefore compare equal (-1 == -1).
int default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

std::optional<UrlParts> parse_http_url(std::string_view url) {
  // Embedded NULs would let the checked text differ from the fetched one.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl().url());
  if (!handle) return std::nullopt;
  // url_set needs a NUL-terminated string, and a string_view need not end in one.
  const std::string text(url);
  if (curl().url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::nullopt;

  auto scheme = curl_part(handle.get(), CURLUPART_SCHEME);
  auto host = curl_part(handle.get(), CURLUPART_HOST);
  auto port = curl_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = curl_part(handle.get(), CURLUPART_PATH);
  if (!scheme || !host || !port || !path) return std::nullopt;

  UrlParts parts;
  parts.scheme = lower(*scheme);
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  parts.host = lower(*host);
  parts.has_authority = true;
  parts.path = *path;
  // The whole port string must be consumed. Any leftover character or an overflow of int rejects
  // the URL.
  auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), parts.port);
  if (ec != std::errc() || end != port->data() + port->size()) return std::nullopt;
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

std::optional<UrlParts> parse_uri(std::string_view uri) {
  if (uri.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(uri);
  // G_URI_FLAGS_ENCODED keeps percent escapes as written, so a path is compared in its encoded
  // form against the pattern's literal path.
  std::unique_ptr<GUri, UriUnref> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!parsed) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(g_uri_get_scheme(parsed.get()));
  const char* host = g_uri_get_host(parsed.get());
  parts.has_authority = host != nullptr;
  if (host) parts.host = lower(host);
  parts.port = g_uri_get_port(parsed.get());
  // GLib reports -1 for a missing port. It becomes 80 or 443 for http and https and stays -1
  // otherwise.
  if (parts.port < 0) parts.port = default_port(parts.scheme);
  parts.path = g_uri_get_path(parsed.get());
  return parts;
}

std::optional<UrlPattern> UrlPattern::parse(std::string_view text) {
  UrlPattern p;
  p.text_ = std::string(text);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  p.scheme_ = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (rest == "*" || rest == "**") {
    p.any_rest_ = true;
    return p;
  }
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  if (rest == "*" || rest == "**") {
    p.any_rest_ = true;
    p.host_ = "*";  // a host must still be present
    return p;
  }
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
  // The port is taken after the last colon of the authority. For "h:" the digits are empty,
  // from_chars fails and the pattern is refused.
  const auto port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos) {
    std::string_view digits = authority.substr(port_colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), p.port_);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    authority = authority.substr(0, port_colon);
  } else {
    p.port_ = default_port(p.scheme_);
  }
  if (authority.empty()) return std::nullopt;
  p.host_ = lower(authority);
  if (path == "/**") {
    p.any_path_ = true;
  } else {
    p.path_ = std::string(path);
  }
  return p;
}

// Both schemes are already lowercase. With any_rest_, an empty host_ (from "scheme:*") accepts
// every URL of the scheme, and "*" requires a non-empty host. Otherwise host, port and path must
// all match, and an empty URL path counts as "/".
bool UrlPattern::matches(const UrlParts& url) const {
  if (url.scheme != scheme_) return false;
  if (any_rest_) return host_.empty() || (url.has_authority && !url.host.empty());
  if (!url.has_authority || !iequals(url.host, host_) || url.port != port_) return false;
  if (any_path_) return true;
  const std::string_view path = url.path.empty() ? std::string_view("/") : url.path;
  return path == path_;
}

// Construction stops at the first pattern that does not parse and throws with its text, so a list
// never holds a partial set.
AllowList::AllowList(const std::vector<std::string_view>& patterns) {
  for (auto text : patterns) {
    auto pattern = UrlPattern::parse(text);
    if (!pattern) throw std::invalid_argument("bad URL pattern: " + std::string(text));
    patterns_.push_back(std::move(*pattern));
  }
}

// An empty list allows nothing.
bool AllowList::allows(const UrlParts& url) const {
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&](const UrlPattern& p) { return p.matches(url); });
}

}  // namespace shell
