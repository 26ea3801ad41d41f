#include "shell/url/url_match.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "app/permissions.h"

namespace {

struct Case {
  const char* url;
  bool allowed;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << (c.allowed ? "allowed " : "refused ") << '"' << c.url << '"';
}

// A readable, unique test name: index and the URL's letters and digits.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char* p = info.param.url; *p && name.size() < 40; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

bool http_allowed(const char* url) {
  static const shell::AllowList list(
      {horvant::HttpAllowList.begin(), horvant::HttpAllowList.end()});
  auto parts = shell::parse_http_url(url);
  return parts && list.allows(*parts);
}

bool opener_allowed(const char* url) {
  static const shell::AllowList list(
      {horvant::OpenerAllowList.begin(), horvant::OpenerAllowList.end()});
  auto parts = shell::parse_uri(url);
  return parts && list.allows(*parts);
}

class HttpAllowListTest : public ::testing::TestWithParam<Case> {};

TEST_P(HttpAllowListTest, MatchesOnTheParsedUrl) {
  EXPECT_EQ(http_allowed(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, HttpAllowListTest,
    ::testing::Values(
        // any https address
        Case{"https://time.example.com/api/v1/status", true},
        Case{"https://time.example.com", true}, Case{"https://time.example.com:8443/x?y=1#z", true},
        Case{"HTTPS://Time.Example.COM/", true},
        // loopback by name and by address, ports 3000 and 3999, any path
        Case{"http://localhost:3000/", true}, Case{"http://localhost:3000", true},
        Case{"http://localhost:3999/api/v1/punches?x=1", true},
        Case{"http://LOCALHOST:3999/", true}, Case{"http://127.0.0.1:3000/anything/at/all", true},
        Case{"http://127.0.0.1:3999/api/v1/status", true},
        // another port, the default port, another host
        Case{"http://127.0.0.1:8080/api/v1/status", false}, Case{"http://localhost/", false},
        Case{"http://localhost:80/", false}, Case{"http://localhost:39990/", false},
        Case{"http://time.example.com/", false}, Case{"http://192.168.1.10:3999/", false},
        Case{"http://[::1]:3999/", false},
        // text that only looks like an allowed address
        Case{"http://localhost:3000@evil.example/", false},
        Case{"http://127.0.0.1:3999.evil.example/", false},
        Case{"http://127.0.0.1.evil.example:3999/", false}, Case{"http://localhost.:3999/", false},
        Case{"http://evil.example/http://localhost:3000/", false},
        Case{"http://evil.example/?u=http://127.0.0.1:3999", false},
        Case{"http://evil.example#@localhost:3000/", false},
        // not an http(s) URL at all
        Case{"ftp://localhost:3000/", false}, Case{"file:///etc/passwd", false},
        Case{"localhost:3000/api", false}, Case{"//localhost:3000/", false}, Case{"", false},
        Case{"http://localhost:3000/a b", false},
        Case{"http://localhost:3000/\r\nHost: evil", false}),
    case_name);

class OpenerAllowListTest : public ::testing::TestWithParam<Case> {};

TEST_P(OpenerAllowListTest, MatchesOnTheParsedUrl) {
  EXPECT_EQ(opener_allowed(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, OpenerAllowListTest,
    ::testing::Values(Case{"mailto:someone@example.com", true}, Case{"tel:+49301234567", true},
                      Case{"http://time.example.com/", true},
                      Case{"https://time.example.com/web?x=1", true},
                      Case{"HTTPS://time.example.com/", true}, Case{"file:///etc/passwd", false},
                      Case{"/etc/passwd", false}, Case{"javascript:alert(1)", false},
                      Case{"horvant://connect?token=x", false}, Case{"ssh://host/", false},
                      Case{"http:relative", false}, Case{"", false}),
    case_name);

TEST(UrlPattern, RejectsMalformedPatterns) {
  for (const char* text : {"", "https", "://x", "http://", "http://host:port/**", "http:/x"}) {
    EXPECT_FALSE(shell::UrlPattern::parse(text).has_value()) << text;
  }
}

TEST(UrlPattern, ExactPathPattern) {
  auto pattern = shell::UrlPattern::parse("http://localhost:3000/only");
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->matches(*shell::parse_http_url("http://localhost:3000/only")));
  EXPECT_FALSE(pattern->matches(*shell::parse_http_url("http://localhost:3000/only/more")));
  EXPECT_FALSE(pattern->matches(*shell::parse_http_url("http://localhost:3000/")));
}

}  // namespace
