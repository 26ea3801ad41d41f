/*
 * Reduces URLs parsed by GLib's GUri to UrlParts, with the scheme and host in lower case and the
 * effective port filled in. It then checks those parts against address patterns. parse_http_guri
 * rejects blank and control bytes and parses with libsoup's flags. It keeps a result only if
 * http_url_parts accepts it, so callers never see a non-http URI. parse_uri accepts any scheme.
 * UrlPattern::parse turns pattern text into a scheme, host, port and path, or into wildcard flags;
 * matches compares UrlParts against them, and AllowList accepts a URL when any pattern matches.
 */
#include "shell/url/url_match.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace shell {
namespace {

// Lowers byte by byte through unsigned char, so bytes above 0x7F never reach tolower as negative
// values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // Sizes are compared first, so the per-byte comparison only runs on strings of equal length.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Compares exactly, so the scheme must already be lower case; "HTTP" gives -1.
int default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

UriPtr parse_http_guri(std::string_view url) {
  // A blank or control byte (a NUL, a line break) has no place in an
  // address; GUri would let them into the path or the query.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return nullptr;
  }
  const std::string text(url);
  UriPtr parsed(g_uri_parse(text.c_str(), kHttpUriFlags, nullptr));
  // A parse that is not http or https with a host becomes null, so a non-null result always yields
  // parts.
  if (parsed && !http_url_parts(parsed.get())) return nullptr;
  return parsed;
}

std::optional<UrlParts> http_url_parts(GUri* uri) {
  UrlParts parts;
  parts.scheme = lower(g_uri_get_scheme(uri));
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  const char* host = g_uri_get_host(uri);
  if (!host || !*host) return std::nullopt;
  parts.host = lower(host);
  parts.has_authority = true;
  parts.port = g_uri_get_port(uri);
  if (parts.port < 0) parts.port = default_port(parts.scheme);
  parts.path = g_uri_get_path(uri);
  return parts;
}

std::optional<UrlParts> parse_http_url(std::string_view url) {
  const UriPtr parsed = parse_http_guri(url);
  if (!parsed) return std::nullopt;
  return http_url_parts(parsed.get());
}

std::optional<UrlParts> parse_uri(std::string_view uri) {
  // c_str would end the text at an embedded NUL and parse only its prefix, so such input is
  // refused.
  if (uri.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(uri);
  UriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!parsed) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(g_uri_get_scheme(parsed.get()));
  const char* host = g_uri_get_host(parsed.get());
  // A null host means no authority at all; an empty but present host still counts as one.
  parts.has_authority = host != nullptr;
  if (host) parts.host = lower(host);
  parts.port = g_uri_get_port(parsed.get());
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
  // The scheme-only form, such as "mailto:*", which never needs an authority.
  if (rest == "*" || rest == "**") {
    p.any_rest_ = true;
    return p;
  }
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  if (rest == "*" || rest == "**") {
    p.any_rest_ = true;
    // "*" only marks that a host is required; matches never compares it.
    p.host_ = "*";  // a host must still be present
    return p;
  }
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
  // The last colon separates the port. from_chars must consume every digit, so "h:" and "h:8x" are
  // rejected.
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

bool UrlPattern::matches(const UrlParts& url) const {
  if (url.scheme != scheme_) return false;
  // With an empty host_ ("scheme:*") any URL of the scheme passes; with host_ "*" the URL also
  // needs a non-empty host.
  if (any_rest_) return host_.empty() || (url.has_authority && !url.host.empty());
  if (!url.has_authority || !iequals(url.host, host_) || url.port != port_) return false;
  if (any_path_) return true;
  const std::string_view path = url.path.empty() ? std::string_view("/") : url.path;
  return path == path_;
}

AllowList::AllowList(const std::vector<std::string_view>& patterns) {
  for (auto text : patterns) {
    auto pattern = UrlPattern::parse(text);
    // One bad pattern rejects the whole list with std::invalid_argument.
    if (!pattern) throw std::invalid_argument("bad URL pattern: " + std::string(text));
    patterns_.push_back(std::move(*pattern));
  }
}

bool AllowList::allows(const UrlParts& url) const {
  // An empty list allows nothing.
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&](const UrlPattern& p) { return p.matches(url); });
}

}  // namespace shell
