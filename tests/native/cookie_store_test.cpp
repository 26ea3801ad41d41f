// The cookie file's lines as the jar takes them: what is not a cookie a
// server could have set is dropped, the limits hold, and what stays is
// written back as it was read.
#include "shell/services/http/cookie_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A Unix time in whole seconds one day (86400 s) after the test starts, so cookies built with it
// are still unexpired when loaded.
const std::string kLater = std::to_string(g_get_real_time() / G_USEC_PER_SEC + 86400);

// Builds one tab-separated cookie-file line: domain, subdomain flag, path "/", secure flag FALSE,
// expiry, name and value, ending in "\n".
std::string line(const std::string& domain, const std::string& name, const std::string& value,
                 const std::string& expires = kLater) {
  // The subdomain flag follows a leading dot: ".example.com" gives TRUE and "time.example" gives
  // FALSE, which is also what format is expected to write back.
  const bool subdomains = domain.starts_with('.');
  return domain + (subdomains ? "\tTRUE\t" : "\tFALSE\t") + "/\tFALSE\t" + expires + "\t" + name +
         "\t" + value + "\n";
}

// Concatenates make(0) through make(count - 1) in order, so later lines carry higher indices,
// which the limit cases rely on.
std::string many(std::size_t count, const std::function<std::string(std::size_t)>& make) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += make(i);
  return text;
}

// One load case: the input text, how many cookies the jar must count, and the text format must
// write after its header.
struct Shape {
  std::string name;
  std::string text;
  std::size_t cookies;  // in the jar after loading
  std::string written;  // the file's text after the header line; "*" when not compared
};

TEST(CookieStore, TheFilesLinesThatAreCookiesAreKeptWithinTheLimits) {
  // No line, however odd, may make GLib complain.
  const GLogLevelFlags fatal = g_log_set_always_fatal(
      static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  // Most bad lines are followed by this valid one, so each case checks both that the bad line is
  // dropped and that reading goes on after it.
  const std::string good = line("time.example", "session", "abc");
  const std::vector<Shape> shapes{
      {"one cookie", good, 1, good},
      {"a domain cookie", line(".example.com", "d", "1"), 1, line(".example.com", "d", "1")},
      {"an HttpOnly cookie", "#HttpOnly_" + good, 1, "#HttpOnly_" + good},
      {"comments and blank lines", "# a comment\n\n\r\n" + good, 1, good},
      {"a line ending in CR LF", good.substr(0, good.size() - 1) + "\r\n", 1, good},
      {"a control byte in the value", line("a.example", "n", "x\x01y") + good, 1, good},
      {"a control byte in the name", line("a.example", "n\x7f", "x") + good, 1, good},
      {"a line break inside a value",
       "a.example\tFALSE\t/\tFALSE\t" + kLater + "\tn\tx\ry\n" + good, 1, good},
      {"a semicolon in the value", line("a.example", "n", "x;y") + good, 1, good},
      {"too few fields", "a.example\tFALSE\t/\tFALSE\n" + good, 1, good},
      {"a broken expiry", line("a.example", "n", "x", "soon") + good, 1, good},
      {"an expired cookie", line("a.example", "n", "x", "1000") + good, 1, good},
      {"a session cookie: kept for this run, never written", line("a.example", "n", "x", "0"), 1,
       ""},
      {"a cookie larger than 4096 bytes", line("a.example", "n", std::string(4096, 'v')) + good, 1,
       good},
      {"200,000 lines for one host: the last 180",
       many(200000,
            [](std::size_t i) { return line("big.example", "c" + std::to_string(i), "v"); }),
       180, "*"},
      {"4,000 hosts: 3000 in all",
       many(4000,
            [](std::size_t i) { return line("h" + std::to_string(i) + ".example", "c", "v"); }),
       3000, "*"},
      {"not a jar at all", std::string("\x00\xff\x01 binary\n", 11), 0, ""},
      {"a cookie of one origin", line("http://127.0.0.1:3999", "s", "1"), 1,
       line("http://127.0.0.1:3999", "s", "1")},
      {"an origin with an IPv6 address", "#HttpOnly_" + line("https://[::1]:8443", "s", "1"), 1,
       "#HttpOnly_" + line("https://[::1]:8443", "s", "1")},
      {"an origin with a path, without its port, in capitals or for subdomains",
       line("http://a.example:80/x", "n", "x") + line("https://a.example", "n", "x") +
           line("HTTP://a.example:80", "n", "x") + "http://a.example:80\tTRUE\t/\tFALSE\t" +
           kLater + "\tn\tx\n" + good,
       1, good},
      {"a domain that is part of an address", line(".0.1", "n", "x") + good, 1, good},
      {"a domain that is an address: that address alone", line(".127.0.0.1", "n", "x"), 1,
       line("127.0.0.1", "n", "x")},
      {"a host in capitals: in lower case", line("TIME.Example", "n", "x"), 1,
       line("time.example", "n", "x")},
      {"400 lines for one host in two cases: the last 180",
       many(400,
            [](std::size_t i) {
              return line(i % 2 ? "BIG.example" : "big.example", "c" + std::to_string(i), "v");
            }),
       180, "*"},
      {"an expiry after the year 9999 or past 64 bits: lasting until then",
       line("a.example", "n", "x", "999999999999") +
           line("http://b.example:80", "n", "x", "99999999999999999999999"),
       2,
       line("a.example", "n", "x", "253402300799") +
           line("http://b.example:80", "n", "x", "253402300799")},
      {"an IPv6 origin with a zone, as a URL writes it and as older builds wrote it",
       line("http://[fe80::1%25lo]:80", "a", "1") + line("http://[fe80::2%eth0]:8080", "b", "2"), 2,
       line("http://[fe80::1%25lo]:80", "a", "1") + line("http://[fe80::2%25eth0]:8080", "b", "2")},
  };
  // Each case loads into fresh jars and ages, so no case sees another's cookies, and the count is
  // taken before format runs.
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    shell::CookieStore::Jars jars;
    shell::CookieStore::Ages ages;
    shell::CookieStore::load(jars, shape.text, {}, ages);
    EXPECT_EQ(shell::CookieStore::count(jars), shape.cookies);
    const std::string written = shell::CookieStore::format(jars);
    ASSERT_TRUE(written.starts_with("# Netscape HTTP Cookie File\n"));
    if (shape.written != "*") {
      // Cutting at the first newline removes only the header line checked above.
      EXPECT_EQ(written.substr(written.find('\n') + 1), shape.written);
    }
  }
  // Puts back the earlier fatal mask so later tests keep GLib's usual handling of warnings.
  g_log_set_always_fatal(fatal);
}

// With the per-host limit of 180 seen above, 500 lines c0..c499 keep the last 180: c320 through
// c499, so c319 is the newest line dropped.
TEST(CookieStore, TheLastLinesForAHostAreTheOnesKept) {
  shell::CookieStore::Jars jars;
  shell::CookieStore::Ages ages;
  shell::CookieStore::load(
      jars,
      many(500, [](std::size_t i) { return line("big.example", "c" + std::to_string(i), "v"); }),
      {}, ages);
  const std::string written = shell::CookieStore::format(jars);
  EXPECT_EQ(written.find("\tc319\t"), std::string::npos);
  EXPECT_NE(written.find("\tc320\t"), std::string::npos);
  EXPECT_NE(written.find("\tc499\t"), std::string::npos);
}

TEST(CookieStore, TrimmingRemovesTheOldestFirst) {
  shell::CookieStore::Jars jars;
  shell::CookieStore::Ages ages;
  // Gives an expiry the given number of seconds from now, as a decimal string.
  const auto in = [](int seconds) {
    return std::to_string(g_get_real_time() / G_USEC_PER_SEC + seconds);
  };
  // Set in this order; the expiry plays no part.
  shell::CookieStore::load(
      jars,
      line("a.example", "first", "v", in(9000)) + line("a.example", "session", "v", "0") +
          line("a.example", "last", "v", in(60)) + line("b.example", "other", "v", in(30)),
      {}, ages);
  // Of the three a.example cookies, only the one set last survives these limits, and b.example's
  // cookie stays; true reports that something was removed.
  EXPECT_TRUE(shell::CookieStore::trim(jars, {1, 3, 4096}, ages));
  const std::string written = shell::CookieStore::format(jars);
  // Comparing lengths with exactly the two expected lines shows that nothing else is written: the
  // earliest cookie is gone, and the session cookie is never written.
  EXPECT_EQ(
      written.substr(written.find('\n') + 1).size(),
      (line("a.example", "last", "v", in(60)) + line("b.example", "other", "v", in(30))).size())
      << written;
  EXPECT_NE(written.find("\tlast\t"), std::string::npos) << written;
  EXPECT_NE(written.find("\tother\t"), std::string::npos) << written;
  // With nothing left over the limits, a second trim removes nothing and returns false.
  EXPECT_FALSE(shell::CookieStore::trim(jars, {1, 3, 4096}, ages));
  EXPECT_EQ(ages.of.size(), 2u);  // nothing kept of what is gone
}

}  // namespace
