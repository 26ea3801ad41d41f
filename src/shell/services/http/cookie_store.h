#pragma once

#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/support/gobject_ptr.h"

namespace shell {

// The HTTP client's cookies: libsoup's jar in memory, the Netscape cookie
// file on disk (the Netscape format that curl and wget share). Bounded as browsers
// bound theirs, so no server can make the jar grow without end; session
// cookies live for this run only and never reach the file.
class CookieStore {
 public:
  struct Limits {
    std::size_t per_host = 180;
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

  std::size_t size() const;
  void save_now();

  // When each cookie (by domain, path and name) was set: the higher, the newer.
  struct Ages {
    std::unordered_map<std::string, std::uint64_t> of;
    std::uint64_t newest = 0;
    std::uint64_t stamp() { return ++newest; }
  };

  // The Netscape lines of `text` that are valid cookies, into `jar`, within
  // the limits, each line newer than the one before.
  static void load(SoupCookieJar* jar, std::string_view text, const Limits& limits, Ages& ages);
  // The lasting cookies of `jar` as the file's text.
  static std::string format(SoupCookieJar* jar);
  // Removes what lies past the limits, the oldest first, as browsers do;
  // forgets the ages of cookies that are gone. True when it removed any.
  static bool trim(SoupCookieJar* jar, const Limits& limits, Ages& ages);

 private:
  void schedule_save();

  std::string path_;
  Limits limits_;
  GObjectPtr<SoupCookieJar> jar_;
  Ages ages_;
  bool kept_ = false;  // the file could be read: it is written back
  bool dirty_ = false;
  guint save_source_ = 0;
};

// A name or value that a cookie may carry: no control byte, no ";".
bool is_cookie_text(std::string_view text);

}  // namespace shell
