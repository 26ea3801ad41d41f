#include "shell/services/http/cookie_store.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "shell/services/http/cookie_jar_file.h"
#include "shell/url/url_match.h"

namespace shell {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
// The last second a GDateTime can hold (9999-12-31 23:59:59 UTC): a later
// expiry lasts until then.
constexpr gint64 kLastExpiry = 253402300799;

struct CookieListFree {
  void operator()(GSList* list) const { g_slist_free_full(list, (GDestroyNotify)soup_cookie_free); }
};
using CookieList = std::unique_ptr<GSList, CookieListFree>;

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

bool is_domain(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7f && c != ';' && c != ',' && c != '/';
  });
}

// Seconds since the epoch at which a cookie ends; 0 for a session cookie.
gint64 expiry_of(SoupCookie* cookie) {
  GDateTime* expires = soup_cookie_get_expires(cookie);
  return expires ? g_date_time_to_unix(expires) : 0;
}

// A domain as libsoup keeps it ("a.example", ".example.com") without its dot.
std::string_view bare(std::string_view domain) {
  if (domain.starts_with('.')) domain.remove_prefix(1);
  return domain;
}

bool is_address(std::string_view host) {
  return g_hostname_is_ip_address(std::string(host).c_str());
}

// The last label of a domain is a number or it holds a colon: no host name
// ends so, it can only be part of an address.
bool names_an_address(std::string_view domain) {
  domain = bare(domain);
  if (domain.find(':') != std::string_view::npos) return true;
  const auto dot = domain.rfind('.');
  const auto last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  return !last.empty() && std::all_of(last.begin(), last.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string lower(std::string_view text) {
  std::unique_ptr<char, decltype(&g_free)> low(g_ascii_strdown(text.data(), text.size()), &g_free);
  return low.get();
}

// An IPv6 address in brackets, its zone (fe80::1%lo) written as a URL writes it (%25lo).
std::string origin_text(std::string_view scheme, std::string_view host, int port) {
  std::string text = std::string(scheme) + "://";
  if (host.find(':') == std::string_view::npos) {
    text += host;
  } else {
    const auto zone = host.find('%');
    text += '[';
    text += host.substr(0, zone);
    if (zone != std::string_view::npos) text += "%25" + std::string(host.substr(zone + 1));
    text += ']';
  }
  return text + ":" + std::to_string(port);
}

// A zone that an older build wrote without its %25 ("[fe80::1%lo]"), as a URL writes it.
std::string with_escaped_zone(std::string_view origin) {
  const auto open = origin.find('[');
  const auto zone = origin.find('%');
  const auto close = origin.find(']');
  if (open == std::string_view::npos || close == std::string_view::npos || zone < open ||
      zone > close || origin.substr(zone).starts_with("%25")) {
    return std::string(origin);
  }
  return std::string(origin.substr(0, zone)) + "%25" + std::string(origin.substr(zone + 1));
}

struct OriginHost {
  std::string origin;  // as cookie_origin writes it
  std::string host;
};

// The origin and host of a domain field that names an origin; nothing unless it is one.
std::optional<OriginHost> origin_of_field(std::string_view field) {
  if (!field.starts_with("http://") && !field.starts_with("https://")) return std::nullopt;
  const std::string text = with_escaped_zone(field);
  UriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri || cookie_origin(uri.get()) != text || g_uri_get_userinfo(uri.get()) ||
      *g_uri_get_path(uri.get()) != '\0' || g_uri_get_query(uri.get()) ||
      g_uri_get_fragment(uri.get())) {
    return std::nullopt;
  }
  return OriginHost{text, g_uri_get_host(uri.get())};
}

// `uri` with its host in lower case: libsoup's jar looks hosts up as written,
// and a host name is the same whatever its case.
UriPtr with_lower_host(GUri* uri) {
  const char* host = g_uri_get_host(uri);
  if (!host) return UriPtr(g_uri_ref(uri));
  return UriPtr(g_uri_build(g_uri_get_flags(uri), g_uri_get_scheme(uri), g_uri_get_userinfo(uri),
                            lower(host).c_str(), g_uri_get_port(uri), g_uri_get_path(uri),
                            g_uri_get_query(uri), g_uri_get_fragment(uri)));
}

struct Parsed {
  std::string origin;  // "" for a line of an older file
  SoupCookie* cookie;
};

// One line of the file as a cookie, or nothing when the line is none (a comment,
// a broken line, a cookie no server could have set, one that has expired).
std::optional<Parsed> parse_line(std::string_view line, const CookieStore::Limits& limits,
                                 gint64 now) {
  bool http_only = false;
  if (line.starts_with(kHttpOnlyPrefix)) {
    http_only = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  } else if (line.starts_with('#')) {
    return std::nullopt;
  }
  auto fields = split_tabs(line);
  if (fields.size() == 6) fields.emplace_back();  // a cookie without a value
  if (fields.size() != 7) return std::nullopt;
  const auto domain = fields[0];
  const auto subdomains = fields[1];
  const auto path = fields[2];
  const auto secure = fields[3];
  const auto name = fields[5];
  const auto value = fields[6];
  if (subdomains != "TRUE" && subdomains != "FALSE") return std::nullopt;
  if (!path.starts_with('/') || !is_cookie_text(path)) return std::nullopt;
  if (secure != "TRUE" && secure != "FALSE") return std::nullopt;
  if (name.empty() || !is_cookie_text(name) || !is_cookie_text(value)) return std::nullopt;
  if (name.find('=') != std::string_view::npos) return std::nullopt;
  if (name.size() + value.size() > limits.cookie_bytes) return std::nullopt;
  gint64 expires = 0;
  const auto [end, ec] =
      std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires);
  const bool digits = !fields[4].empty() && end == fields[4].data() + fields[4].size();
  if (ec == std::errc::result_out_of_range && digits) {
    expires = kLastExpiry;
  } else if (ec != std::errc() || !digits || expires < 0) {
    return std::nullopt;
  }
  expires = std::min(expires, kLastExpiry);
  if (expires != 0 && expires <= now) return std::nullopt;

  std::string origin;
  std::string host;
  if (auto of_origin = origin_of_field(domain)) {
    // A cookie of one origin: for its host alone.
    if (subdomains != "FALSE") return std::nullopt;
    origin = std::move(of_origin->origin);
    host = lower(of_origin->host);
  } else if (!is_domain(domain)) {
    return std::nullopt;
  } else if ((subdomains == "TRUE" || domain.starts_with('.')) && names_an_address(domain)) {
    // An address matches only itself (RFC 6265): a "domain" of one is that
    // address alone, and a part of one (".0.1") is no domain at all.
    if (!is_address(bare(domain))) return std::nullopt;
    host = lower(bare(domain));
  } else {
    // A cookie for the domain and its subdomains has a leading dot in libsoup.
    const bool dot = subdomains == "TRUE" && !domain.starts_with('.');
    host = (dot ? "." : "") + lower(domain);
  }
  SoupCookie* cookie = soup_cookie_new(std::string(name).c_str(), std::string(value).c_str(),
                                       host.c_str(), std::string(path).c_str(), -1);
  if (expires != 0) {
    GDateTime* at = g_date_time_new_from_unix_utc(expires);
    soup_cookie_set_expires(cookie, at);
    g_date_time_unref(at);
  }
  soup_cookie_set_secure(cookie, secure == "TRUE");
  soup_cookie_set_http_only(cookie, http_only);
  return Parsed{std::move(origin), cookie};
}

// What names one cookie: a newer one of the same key replaces it.
std::string key_of(std::string_view origin, SoupCookie* cookie) {
  return std::string(origin) + '\n' + soup_cookie_get_domain(cookie) + '\n' +
         soup_cookie_get_path(cookie) + '\n' + soup_cookie_get_name(cookie);
}

bool fits(SoupCookie* cookie, const CookieStore::Limits& limits) {
  const std::string_view name = soup_cookie_get_name(cookie);
  const std::string_view value = soup_cookie_get_value(cookie);
  return !name.empty() && is_cookie_text(name) && is_cookie_text(value) &&
         name.size() + value.size() <= limits.cookie_bytes;
}

// Whether a cookie that a reply from `host` set may be kept (for that host
// alone). libsoup has checked that its Domain covers the host; an address
// is covered by itself only, and a public suffix is no Domain (RFC 6265).
bool may_keep(SoupCookie* cookie, std::string_view host) {
  const auto domain = bare(soup_cookie_get_domain(cookie));
  if (g_ascii_strcasecmp(std::string(domain).c_str(), std::string(host).c_str()) == 0) return true;
  if (is_address(host)) return false;
  return !soup_tld_domain_is_public_suffix(std::string(domain).c_str());
}

SoupCookieJar* new_jar() {
  SoupCookieJar* jar = soup_cookie_jar_new();
  soup_cookie_jar_set_accept_policy(jar, SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
  return jar;
}

SoupCookieJar* jar_of(CookieStore::Jars& jars, std::string_view origin) {
  auto it = jars.find(origin);
  if (it == jars.end()) it = jars.emplace(std::string(origin), new_jar()).first;
  return it->second.get();
}

// The cookies of `jar` that a request to `uri` carries; each request is the
// client's own, never a third party's.
CookieList cookies_for(SoupCookieJar* jar, GUri* uri) {
  return CookieList(
      soup_cookie_jar_get_cookie_list_with_same_site_info(jar, uri, uri, uri, TRUE, TRUE, FALSE));
}

// Removes the cookies of `jar` for `host` (all of them when `name` is null,
// else those with that name and path).
bool remove_for_host(SoupCookieJar* jar, const char* host, const char* name, const char* path) {
  CookieList all(soup_cookie_jar_all_cookies(jar));
  bool removed = false;
  for (GSList* item = all.get(); item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    if (!soup_cookie_domain_matches(cookie, host)) continue;
    if (name && (g_strcmp0(soup_cookie_get_name(cookie), name) != 0 ||
                 g_strcmp0(soup_cookie_get_path(cookie), path) != 0)) {
      continue;
    }
    soup_cookie_jar_delete_cookie(jar, cookie);
    removed = true;
  }
  return removed;
}

}  // namespace

bool is_cookie_text(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ';'; });
}

std::string cookie_origin(GUri* uri) {
  const auto parts = http_url_parts(uri);
  if (!parts || parts->host.empty() || parts->port <= 0) return {};
  std::unique_ptr<char, decltype(&g_free)> host(g_ascii_strdown(parts->host.c_str(), -1), &g_free);
  return origin_text(parts->scheme, host.get(), parts->port);
}

CookieStore::CookieStore(std::string path) : CookieStore(std::move(path), Limits{}) {}

CookieStore::CookieStore(std::string path, Limits limits)
    : path_(std::move(path)), limits_(limits) {
  if (path_.empty()) return;
  std::string error;
  auto text = open_cookie_jar(path_, error);
  if (!text) {
    g_warning("cookie jar: %s", error.c_str());
    return;  // cookies live for this run only; whatever stands there is left alone
  }
  kept_ = true;
  load(jars_, *text, limits_, ages_);
}

CookieStore::~CookieStore() {
  if (save_source_) g_source_remove(save_source_);
  if (dirty_) save_now();
}

std::size_t CookieStore::count(const Jars& jars) {
  std::size_t total = 0;
  for (const auto& [origin, jar] : jars) {
    CookieList all(soup_cookie_jar_all_cookies(jar.get()));
    total += g_slist_length(all.get());
  }
  return total;
}

std::size_t CookieStore::size() const { return count(jars_); }

std::string CookieStore::header_for(GUri* written) const {
  const UriPtr lowered = with_lower_host(written);
  GUri* uri = lowered.get();
  CookieList cookies;
  if (auto own = jars_.find(cookie_origin(uri)); own != jars_.end() && !own->first.empty()) {
    cookies = cookies_for(own->second.get(), uri);
  }
  if (auto older = jars_.find(""); older != jars_.end()) {
    cookies.reset(
        g_slist_concat(cookies.release(), cookies_for(older->second.get(), uri).release()));
  }
  if (!cookies) return {};
  std::unique_ptr<char, decltype(&g_free)> header(soup_cookies_to_cookie_header(cookies.get()),
                                                  &g_free);
  return header ? header.get() : "";
}

void CookieStore::take_from(SoupMessage* message, GUri* written) {
  const std::string origin = cookie_origin(written);
  if (origin.empty()) return;
  CookieList cookies(soup_cookies_from_response(message));
  if (!cookies) return;
  const UriPtr lowered = with_lower_host(written);
  GUri* uri = lowered.get();
  const char* host = g_uri_get_host(uri);
  auto older = jars_.find("");
  bool lasting = false;
  bool changed = false;
  for (GSList* item = cookies.get(); item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    if (!fits(cookie, limits_) || !may_keep(cookie, host)) continue;
    // Its origin's jar holds it, so its Domain would only widen it to the
    // host's other names within that jar: it is the host's alone.
    soup_cookie_set_domain(cookie, host);
    if (soup_cookie_get_expires(cookie)) lasting = true;
    // It replaces a line of an older file that stood for it.
    if (older != jars_.end() &&
        remove_for_host(older->second.get(), host, soup_cookie_get_name(cookie),
                        soup_cookie_get_path(cookie))) {
      changed = true;
    }
    ages_.of[key_of(origin, cookie)] = ages_.stamp();
    soup_cookie_jar_add_cookie_full(jar_of(jars_, origin), soup_cookie_copy(cookie), uri, uri);
  }
  const bool trimmed = trim(jars_, limits_, ages_);
  // A session cookie changes nothing on disk; a lasting one (or its removal by
  // an expiry in the past) does.
  if (lasting || changed || trimmed) schedule_save();
}

bool CookieStore::forget(GUri* written) {
  const UriPtr lowered = with_lower_host(written);
  GUri* uri = lowered.get();
  bool removed = false;
  if (auto own = jars_.find(cookie_origin(uri)); own != jars_.end() && !own->first.empty()) {
    CookieList all(soup_cookie_jar_all_cookies(own->second.get()));
    removed = all != nullptr;
    jars_.erase(own);
  }
  if (auto older = jars_.find(""); older != jars_.end()) {
    removed =
        remove_for_host(older->second.get(), g_uri_get_host(uri), nullptr, nullptr) || removed;
  }
  if (removed) {
    trim(jars_, limits_, ages_);  // forgets the ages of what went
    schedule_save();
  }
  return removed;
}

void CookieStore::schedule_save() {
  if (!kept_) return;
  dirty_ = true;
  if (save_source_) return;
  // One write for all the replies of a moment.
  save_source_ = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto& store = *static_cast<CookieStore*>(data);
        store.save_source_ = 0;
        store.save_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

void CookieStore::save_now() {
  dirty_ = false;
  if (!kept_) return;
  if (auto error = write_cookie_jar(path_, format(jars_))) {
    g_warning("cookie jar: %s", error->c_str());
  }
}

void CookieStore::load(Jars& jars, std::string_view text, const Limits& limits, Ages& ages) {
  const gint64 now = g_get_real_time() / G_USEC_PER_SEC;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
  }
  // The limits decide before anything reaches a jar, which looks through a
  // host's cookies on every insertion: the later lines, the newer cookies, stay.
  std::vector<Parsed> kept;
  std::map<std::string, std::size_t, std::less<>> per_host;
  for (auto line = lines.rbegin(); line != lines.rend() && kept.size() < limits.total; ++line) {
    auto parsed = parse_line(*line, limits, now);
    if (!parsed) continue;
    auto& count = per_host[parsed->origin + '\n' + soup_cookie_get_domain(parsed->cookie)];
    if (count >= limits.per_host) {
      soup_cookie_free(parsed->cookie);
      continue;
    }
    ++count;
    kept.push_back(std::move(*parsed));
  }
  for (auto parsed = kept.rbegin(); parsed != kept.rend(); ++parsed) {
    ages.of[key_of(parsed->origin, parsed->cookie)] = ages.stamp();
    soup_cookie_jar_add_cookie(jar_of(jars, parsed->origin), parsed->cookie);
  }
}

std::string CookieStore::format(const Jars& jars) {
  std::string text = "# Netscape HTTP Cookie File\n";
  for (const auto& [origin, jar] : jars) {
    CookieList all(soup_cookie_jar_all_cookies(jar.get()));
    for (GSList* item = all.get(); item; item = item->next) {
      auto* cookie = static_cast<SoupCookie*>(item->data);
      const gint64 expires = expiry_of(cookie);
      if (expires == 0) continue;  // a session cookie ends with the run
      const std::string_view domain =
          origin.empty() ? std::string_view(soup_cookie_get_domain(cookie)) : origin;
      if (soup_cookie_get_http_only(cookie)) text += kHttpOnlyPrefix;
      text += domain;
      text += domain.starts_with('.') ? "\tTRUE\t" : "\tFALSE\t";
      text += soup_cookie_get_path(cookie);
      text += soup_cookie_get_secure(cookie) ? "\tTRUE\t" : "\tFALSE\t";
      text += std::to_string(expires);
      text += '\t';
      text += soup_cookie_get_name(cookie);
      text += '\t';
      text += soup_cookie_get_value(cookie);
      text += '\n';
    }
  }
  return text;
}

bool CookieStore::trim(Jars& jars, const Limits& limits, Ages& ages) {
  struct Entry {
    SoupCookieJar* jar;
    SoupCookie* cookie;
    std::string key;
    std::uint64_t age;
  };
  std::vector<CookieList> lists;
  std::map<std::string, std::vector<Entry>> per_host;
  decltype(ages.of) present;
  std::size_t count = 0;
  for (const auto& [origin, jar] : jars) {
    lists.emplace_back(soup_cookie_jar_all_cookies(jar.get()));
    for (GSList* item = lists.back().get(); item; item = item->next) {
      auto* cookie = static_cast<SoupCookie*>(item->data);
      const auto key = key_of(origin, cookie);
      std::uint64_t age = 0;
      if (auto it = ages.of.find(key); it != ages.of.end()) {
        present.insert(*it);
        age = it->second;
      }
      per_host[origin + '\n' + soup_cookie_get_domain(cookie)].push_back(
          {jar.get(), cookie, key, age});
      ++count;
    }
  }
  ages.of = std::move(present);
  bool over = count > limits.total;
  for (const auto& [host, cookies] : per_host) over = over || cookies.size() > limits.per_host;
  if (!over) return false;

  const auto sooner = [](const Entry& a, const Entry& b) { return a.age < b.age; };
  std::vector<Entry> doomed;
  std::vector<Entry> rest;
  for (auto& [host, cookies] : per_host) {
    std::stable_sort(cookies.begin(), cookies.end(), sooner);
    const std::size_t excess =
        cookies.size() > limits.per_host ? cookies.size() - limits.per_host : 0;
    doomed.insert(doomed.end(), cookies.begin(), cookies.begin() + static_cast<long>(excess));
    rest.insert(rest.end(), cookies.begin() + static_cast<long>(excess), cookies.end());
  }
  if (rest.size() > limits.total) {
    std::stable_sort(rest.begin(), rest.end(), sooner);
    doomed.insert(doomed.end(), rest.begin(),
                  rest.begin() + static_cast<long>(rest.size() - limits.total));
  }
  for (const Entry& entry : doomed) {
    ages.of.erase(entry.key);
    soup_cookie_jar_delete_cookie(entry.jar, entry.cookie);
  }
  return !doomed.empty();
}

}  // namespace shell
