#pragma once

#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/support/gobject_ptr.h"

namespace shell {

// The HTTP client's cookies: libsoup's jars in memory, the Netscape cookie
// file on disk (the Netscape format that curl and wget share). Each server is
// an origin (scheme, host and port) with a jar of its own, so no server's
// cookies reach another one, whatever their Domain attribute says. Bounded as
// browsers bound theirs, so no server can make the jar grow without end;
// session cookies live for this run only and never reach the file.
class CookieStore {
 public:
  struct Limits {
    std::size_t per_host = 180;  // per origin, or per host for the lines of older files
    std::size_t total = 3000;
    std::size_t cookie_bytes = 4096;  // name and value together
  };

  // `path` empty: nothing is read or written.
  explicit CookieStore(std::string path);
  CookieStore(std::string path, Limits limits);
  ~CookieStore();  // writes what is still unsaved
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  // The Cookie header for a request to `uri`, empty when none applies.
  std::string header_for(GUri* uri) const;
  // Takes the Set-Cookie headers of one reply to `uri`; the file is written
  // soon after when a lasting cookie changed.
  void take_from(SoupMessage* message, GUri* uri);
  // Drops every cookie that a request to `uri` could carry, those of older
  // files for its host included; true when there were any.
  bool forget(GUri* uri);

  std::size_t size() const;
  void save_now();

  // The jars by origin ("https://time.example:443"). The key "" holds the
  // lines of files written before cookies were kept per origin: they name a
  // host only and go to every port of it, as they always did.
  using Jars = std::map<std::string, GObjectPtr<SoupCookieJar>, std::less<>>;

  // When each cookie (by origin, domain, path and name) was set: the higher, the newer.
  struct Ages {
    std::unordered_map<std::string, std::uint64_t> of;
    std::uint64_t newest = 0;
    std::uint64_t stamp() { return ++newest; }
  };

  // The Netscape lines of `text` that are valid cookies, into `jars`, within
  // the limits, each line newer than the one before.
  static void load(Jars& jars, std::string_view text, const Limits& limits, Ages& ages);
  // The lasting cookies of `jars` as the file's text.
  static std::string format(const Jars& jars);
  // Removes what lies past the limits, the oldest first, as browsers do;
  // forgets the ages of cookies that are gone. True when it removed any.
  static bool trim(Jars& jars, const Limits& limits, Ages& ages);
  static std::size_t count(const Jars& jars);

 private:
  void schedule_save();

  std::string path_;
  Limits limits_;
  Jars jars_;
  Ages ages_;
  bool kept_ = false;  // the file could be read: it is written back
  bool dirty_ = false;
  guint save_source_ = 0;
};

// The origin a request to `uri` belongs to, as the file names it
// ("http://127.0.0.1:3999", "https://[::1]:443"); empty for any but http(s).
std::string cookie_origin(GUri* uri);

// A name or value that a cookie may carry: no control byte, no ";".
bool is_cookie_text(std::string_view text);

}  // namespace shell
