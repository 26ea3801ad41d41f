#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct UriUnref {
  void operator()(GUri* uri) const {
    if (uri) g_uri_unref(uri);
  }
};
// Owns one reference to a GUri.
using UriPtr = std::unique_ptr<GUri, UriUnref>;

// The parts of a URL that an allow list looks at.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // empty when the URL has no authority
  int port = -1;       // the effective port (scheme default filled in); -1 when none applies
  std::string path;
  bool has_authority = false;
};

// How libsoup parses http and https URLs (its SOUP_HTTP_URI_FLAGS): the
// address checked is the address fetched.
inline constexpr GUriFlags kHttpUriFlags =
    GUriFlags(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
              G_URI_FLAGS_ENCODED_FRAGMENT | G_URI_FLAGS_SCHEME_NORMALIZE);

// Parses an absolute http or https URL with a host, exactly as the HTTP
// client will fetch it. Anything else gives null.
UriPtr parse_http_guri(std::string_view url);
// The parts of an http or https URL, nullopt for any other.
std::optional<UrlParts> http_url_parts(GUri* uri);
// Both in one.
std::optional<UrlParts> parse_http_url(std::string_view url);

// Parses an absolute URI of any scheme (GLib's RFC 3986 parser).
std::optional<UrlParts> parse_uri(std::string_view uri);

// One allowed address pattern, written like "https://**",
// "http://localhost:3000/**" or "mailto:*".
//   after "scheme:" a lone "*" or "**" allows anything of that scheme;
//   after "scheme://" a lone "*" or "**" allows any host, port and path;
//   otherwise host[:port] must match exactly and the path is either "/**"
//   (any path, including none) or an exact path.
class UrlPattern {
 public:
  static std::optional<UrlPattern> parse(std::string_view text);
  bool matches(const UrlParts& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_;
  bool any_rest_ = false;  // nothing but the scheme is checked
  bool any_path_ = false;
  std::string host_;
  int port_ = -1;
  std::string path_;
};

class AllowList {
 public:
  AllowList() = default;
  // Every pattern must be well formed; a broken one is a programming error.
  explicit AllowList(const std::vector<std::string_view>& patterns);
  bool allows(const UrlParts& url) const;
  const std::vector<UrlPattern>& patterns() const { return patterns_; }

 private:
  std::vector<UrlPattern> patterns_;
};

// Default port of a scheme, -1 when it has none.
int default_port(std::string_view scheme);

}  // namespace shell
