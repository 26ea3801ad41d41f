#include "shell/services/http/cookie_store.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <vector>

#include "shell/services/http/cookie_jar_file.h"

namespace shell {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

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

// One line of the file as a cookie, or null when the line is none (a comment,
// a broken line, a cookie no server could have set, one that has expired).
SoupCookie* parse_line(std::string_view line, const CookieStore::Limits& limits, gint64 now) {
  bool http_only = false;
  if (line.starts_with(kHttpOnlyPrefix)) {
    http_only = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  } else if (line.starts_with('#')) {
    return nullptr;
  }
  auto fields = split_tabs(line);
  if (fields.size() == 6) fields.emplace_back();  // a cookie without a value
  if (fields.size() != 7) return nullptr;
  const auto domain = fields[0];
  const auto subdomains = fields[1];
  const auto path = fields[2];
  const auto secure = fields[3];
  const auto name = fields[5];
  const auto value = fields[6];
  if (!is_domain(domain) || (subdomains != "TRUE" && subdomains != "FALSE")) return nullptr;
  if (!path.starts_with('/') || !is_cookie_text(path)) return nullptr;
  if (secure != "TRUE" && secure != "FALSE") return nullptr;
  if (name.empty() || !is_cookie_text(name) || !is_cookie_text(value)) return nullptr;
  if (name.find('=') != std::string_view::npos) return nullptr;
  if (name.size() + value.size() > limits.cookie_bytes) return nullptr;
  gint64 expires = 0;
  const auto [end, ec] =
      std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires);
  if (ec != std::errc() || end != fields[4].data() + fields[4].size() || expires < 0)
    return nullptr;
  if (expires != 0 && expires <= now) return nullptr;

  // A cookie for the domain and its subdomains has a leading dot in libsoup.
  const bool dot = subdomains == "TRUE" && !domain.starts_with('.');
  const std::string host = (dot ? "." : "") + std::string(domain);
  SoupCookie* cookie = soup_cookie_new(std::string(name).c_str(), std::string(value).c_str(),
                                       host.c_str(), std::string(path).c_str(), -1);
  if (expires != 0) {
    GDateTime* at = g_date_time_new_from_unix_utc(expires);
    soup_cookie_set_expires(cookie, at);
    g_date_time_unref(at);
  }
  soup_cookie_set_secure(cookie, secure == "TRUE");
  soup_cookie_set_http_only(cookie, http_only);
  return cookie;
}

// What names one cookie in the jar: a newer one of the same key replaces it.
std::string key_of(SoupCookie* cookie) {
  return std::string(soup_cookie_get_domain(cookie)) + '\n' + soup_cookie_get_path(cookie) + '\n' +
         soup_cookie_get_name(cookie);
}

bool fits(SoupCookie* cookie, const CookieStore::Limits& limits) {
  const std::string_view name = soup_cookie_get_name(cookie);
  const std::string_view value = soup_cookie_get_value(cookie);
  return !name.empty() && is_cookie_text(name) && is_cookie_text(value) &&
         name.size() + value.size() <= limits.cookie_bytes;
}

}  // namespace

bool is_cookie_text(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ';'; });
}

CookieStore::CookieStore(std::string path) : CookieStore(std::move(path), Limits{}) {}

CookieStore::CookieStore(std::string path, Limits limits)
    : path_(std::move(path)), limits_(limits), jar_(soup_cookie_jar_new()) {
  soup_cookie_jar_set_accept_policy(jar_.get(), SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
  if (path_.empty()) return;
  std::string error;
  auto text = open_cookie_jar(path_, error);
  if (!text) {
    g_warning("cookie jar: %s", error.c_str());
    return;  // cookies live for this run only; whatever stands there is left alone
  }
  kept_ = true;
  load(jar_.get(), *text, limits_, ages_);
}

CookieStore::~CookieStore() {
  if (save_source_) g_source_remove(save_source_);
  if (dirty_) save_now();
}

std::size_t CookieStore::size() const {
  CookieList all(soup_cookie_jar_all_cookies(jar_.get()));
  return g_slist_length(all.get());
}

std::string CookieStore::header_for(GUri* uri) const {
  // Each request is the client's own, never a third party's.
  CookieList cookies(soup_cookie_jar_get_cookie_list_with_same_site_info(jar_.get(), uri, uri, uri,
                                                                         TRUE, TRUE, FALSE));
  if (!cookies) return {};
  std::unique_ptr<char, decltype(&g_free)> header(soup_cookies_to_cookie_header(cookies.get()),
                                                  &g_free);
  return header ? header.get() : "";
}

void CookieStore::take_from(SoupMessage* message, GUri* uri) {
  CookieList cookies(soup_cookies_from_response(message));
  if (!cookies) return;
  bool lasting = false;
  for (GSList* item = cookies.get(); item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    if (!fits(cookie, limits_)) continue;
    if (soup_cookie_get_expires(cookie)) lasting = true;
    ages_.of[key_of(cookie)] = ages_.stamp();
    soup_cookie_jar_add_cookie_full(jar_.get(), soup_cookie_copy(cookie), uri, uri);
  }
  const bool trimmed = trim(jar_.get(), limits_, ages_);
  // A session cookie changes nothing on disk; a lasting one (or its removal by
  // an expiry in the past) does.
  if (lasting || trimmed) schedule_save();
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
  if (auto error = write_cookie_jar(path_, format(jar_.get()))) {
    g_warning("cookie jar: %s", error->c_str());
  }
}

void CookieStore::load(SoupCookieJar* jar, std::string_view text, const Limits& limits,
                       Ages& ages) {
  const gint64 now = g_get_real_time() / G_USEC_PER_SEC;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
  }
  // The limits decide before anything reaches the jar, which looks through a
  // host's cookies on every insertion: the later lines, the newer cookies, stay.
  std::vector<SoupCookie*> kept;
  std::map<std::string, std::size_t, std::less<>> per_host;
  for (auto line = lines.rbegin(); line != lines.rend() && kept.size() < limits.total; ++line) {
    SoupCookie* cookie = parse_line(*line, limits, now);
    if (!cookie) continue;
    auto& count = per_host[soup_cookie_get_domain(cookie)];
    if (count >= limits.per_host) {
      soup_cookie_free(cookie);
      continue;
    }
    ++count;
    kept.push_back(cookie);
  }
  for (auto cookie = kept.rbegin(); cookie != kept.rend(); ++cookie) {
    ages.of[key_of(*cookie)] = ages.stamp();
    soup_cookie_jar_add_cookie(jar, *cookie);
  }
}

std::string CookieStore::format(SoupCookieJar* jar) {
  CookieList all(soup_cookie_jar_all_cookies(jar));
  std::string text = "# Netscape HTTP Cookie File\n";
  for (GSList* item = all.get(); item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    const gint64 expires = expiry_of(cookie);
    if (expires == 0) continue;  // a session cookie ends with the run
    const std::string_view domain = soup_cookie_get_domain(cookie);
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
  return text;
}

bool CookieStore::trim(SoupCookieJar* jar, const Limits& limits, Ages& ages) {
  CookieList all(soup_cookie_jar_all_cookies(jar));
  const std::size_t count = g_slist_length(all.get());
  std::map<std::string_view, std::vector<SoupCookie*>> per_host;
  decltype(ages.of) present;
  for (GSList* item = all.get(); item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    per_host[soup_cookie_get_domain(cookie)].push_back(cookie);
    const auto key = key_of(cookie);
    if (auto it = ages.of.find(key); it != ages.of.end()) present.insert(*it);
  }
  ages.of = std::move(present);
  bool over = count > limits.total;
  for (const auto& [host, cookies] : per_host) over = over || cookies.size() > limits.per_host;
  if (!over) return false;

  const auto age = [&](SoupCookie* cookie) {
    auto it = ages.of.find(key_of(cookie));
    return it == ages.of.end() ? 0 : it->second;
  };
  const auto sooner = [&](SoupCookie* a, SoupCookie* b) { return age(a) < age(b); };
  std::vector<SoupCookie*> doomed;
  std::vector<SoupCookie*> rest;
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
  for (SoupCookie* cookie : doomed) {
    ages.of.erase(key_of(cookie));
    soup_cookie_jar_delete_cookie(jar, cookie);
  }
  return !doomed.empty();
}

}  // namespace shell
