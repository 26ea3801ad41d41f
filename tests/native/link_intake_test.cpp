#include "app/link_intake.h"

#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <ostream>

#include "shell/services/links.h"
#include "shell/url/url_parse.h"

namespace {

using nlohmann::json;

// Records every event and every request to show the window, in order.
struct Recorder : shell::EventEmitter {
  std::vector<std::string> log;
  bool fail = false;
  bool emit(std::string_view event, const json& payload) override {
    log.push_back(std::string(event) + " " + payload.dump());
    return !fail;
  }
};

std::vector<std::string> run(const std::vector<std::string>& texts, bool emit_fails = false) {
  Recorder recorder;
  recorder.fail = emit_fails;
  std::vector<shell::ParsedUrl> links;
  for (const auto& text : texts) {
    auto url = shell::parse_url(text);
    EXPECT_TRUE(url) << "not a URL: " << text;
    if (url) links.push_back(*url);
  }
  horvant::handle_connect_links(
      recorder, [&] { recorder.log.push_back("show"); }, links);
  return recorder.log;
}

struct Case {
  const char* what;
  std::string link;
  std::vector<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what << ": " << c.link; }

const std::string kEvent = "deep-link:connect ";

class ConnectLinkTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConnectLinkTest, FollowsTheIntakeRules) {
  EXPECT_EQ(run({GetParam().link}), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Links, ConnectLinkTest,
    ::testing::Values(
        Case{"token and percent-encoded address",
             "horvant://connect?token=abc&url=https%3A%2F%2Ftime.example.com%2F",
             {kEvent + R"({"token":"abc","url":"https://time.example.com/"})", "show"}},
        Case{"no url parameter gives null",
             "horvant://connect?token=abc",
             {kEvent + R"({"token":"abc","url":null})", "show"}},
        Case{"an empty url parameter gives the empty string",
             "horvant://connect?token=abc&url=",
             {kEvent + R"({"token":"abc","url":""})", "show"}},
        Case{"url without = is empty too",
             "horvant://connect?url&token=t",
             {kEvent + R"({"token":"t","url":""})", "show"}},
        Case{"an empty token counts as present",
             "horvant://connect?token=",
             {kEvent + R"({"token":"","url":null})", "show"}},
        Case{"a token without = counts as present and empty",
             "horvant://connect?token",
             {kEvent + R"({"token":"","url":null})", "show"}},
        Case{"the first of a repeated parameter counts",
             "horvant://connect?token=a&token=b&url=x&url=y",
             {kEvent + R"({"token":"a","url":"x"})", "show"}},
        Case{"+ is a blank",
             "horvant://connect?token=a+b%2Bc",
             {kEvent + R"({"token":"a b+c","url":null})", "show"}},
        Case{"empty pieces are skipped",
             "horvant://connect?&&token=a&&",
             {kEvent + R"({"token":"a","url":null})", "show"}},
        Case{"a value may hold =",
             "horvant://connect?token=a=b",
             {kEvent + R"({"token":"a=b","url":null})", "show"}},
        Case{"invalid UTF-8 becomes U+FFFD",
             "horvant://connect?token=a%FFb%C3",
             {kEvent + "{\"token\":\"a\xEF\xBF\xBD"
                       "b\xEF\xBF\xBD\",\"url\":null}",
              "show"}},
        Case{"UTF-8 is decoded",
             "horvant://connect?token=J%C3%BCrgen&url=https://x.example/%C3%A4",
             {kEvent + "{\"token\":\"J\xC3\xBCrgen\",\"url\":\"https://x.example/\xC3\xA4\"}",
              "show"}},
        Case{"raw non-ASCII text in the query",
             "horvant://connect?token=\xC3\xA4",
             {kEvent + "{\"token\":\"\xC3\xA4\",\"url\":null}", "show"}},
        Case{"a stray percent sign stays",
             "horvant://connect?token=100%&url=%zz",
             {kEvent + R"({"token":"100%","url":"%zz"})", "show"}},
        Case{"a percent-encoded name counts",
             "horvant://connect?%74oken=x",
             {kEvent + R"({"token":"x","url":null})", "show"}},
        Case{"the fragment is not part of the query",
             "horvant://connect?token=a#url=b",
             {kEvent + R"({"token":"a","url":null})", "show"}},
        Case{"scheme in capitals matches",
             "HORVANT://connect?token=a",
             {kEvent + R"({"token":"a","url":null})", "show"}},
        Case{"user, port and path are not looked at",
             "horvant://u:p@connect:99/x/y?token=a",
             {kEvent + R"({"token":"a","url":null})", "show"}},
        Case{"no token", "horvant://connect?url=https://x.example", {}},
        Case{"no query", "horvant://connect", {}}, Case{"an empty query", "horvant://connect?", {}},
        Case{"token name in capitals", "horvant://connect?TOKEN=a", {}},
        Case{"token name with a blank", "horvant://connect?token+=a", {}},
        Case{"host in capitals", "horvant://CONNECT?token=a", {}},
        Case{"another host", "horvant://join?token=a", {}},
        Case{"no host at all", "horvant:connect?token=a", {}},
        Case{"connect as the path", "horvant:///connect?token=a", {}},
        Case{"another scheme", "horvantx://connect?token=a", {}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = std::to_string(info.index) + "_";
      for (const char* p = info.param.what; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(ConnectLinks, EachLinkOfAListOnItsOwnInOrder) {
  const std::vector<std::string> expected{kEvent + R"({"token":"1","url":null})", "show",
                                          kEvent + R"({"token":"2","url":null})", "show",
                                          kEvent + R"({"token":"3","url":"u"})",  "show"};
  EXPECT_EQ(run({"horvant://connect?token=1", "other:thing", "horvant://connect?url=x",
                 "horvant://connect?token=2", "horvant://connect?token=3&url=u"}),
            expected);
}

TEST(ConnectLinks, WindowComesEvenWhenTheEventCannotBeSent) {
  EXPECT_EQ(run({"horvant://connect?token=a", "horvant://connect?token=b"}, true),
            (std::vector<std::string>{kEvent + R"({"token":"a","url":null})", "show",
                                      kEvent + R"({"token":"b","url":null})", "show"}));
}

TEST(ConnectLinks, EmptyListDoesNothing) { EXPECT_TRUE(run({}).empty()); }

std::vector<std::string> hrefs(const std::optional<std::vector<shell::ParsedUrl>>& links) {
  std::vector<std::string> out;
  for (const auto& link : links.value_or(std::vector<shell::ParsedUrl>{})) out.push_back(link.href);
  return out;
}

// The document asks for the current links at boot and listens right after: a link
// handed over before that question is among the answer, one after it only reported.
TEST(Links, HandedOverBeforeTheDocumentAsksIsKeptForIt) {
  shell::Links links({"horvant"});
  links.set_current(links.read({"horvant://connect?token=start"}));
  std::vector<std::string> reported;
  links.hand_over({"--minimized", "horvant://connect?token=early"});  // before any handler
  links.on_new_url([&](const std::vector<shell::ParsedUrl>& later) {
    for (const auto& link : later) reported.push_back(link.href);
  });
  links.hand_over({"horvant://connect?token=booting"});
  EXPECT_EQ(
      hrefs(links.answer_current()),
      (std::vector<std::string>{"horvant://connect?token=start", "horvant://connect?token=early",
                                "horvant://connect?token=booting"}));
  links.hand_over({"horvant://connect?token=later"});
  EXPECT_EQ(reported, (std::vector<std::string>{"horvant://connect?token=booting",
                                                "horvant://connect?token=later"}));
  EXPECT_EQ(hrefs(links.answer_current()).size(), 3u);
}

// A document loaded anew (its web process ended) is not answered what its predecessor
// took; a link handed over before the new page asks is kept for it.
TEST(Links, ANewPageGetsOnlyWhatCameAfterTheFormerOne) {
  shell::Links links({"horvant"});
  links.set_current(links.read({"horvant://connect?token=start"}));
  links.new_page();  // the first page never asked: its links wait for the next one
  EXPECT_EQ(hrefs(links.answer_current()),
            (std::vector<std::string>{"horvant://connect?token=start"}));
  links.new_page();
  EXPECT_FALSE(links.current().has_value());
  links.hand_over({"horvant://connect?token=between"});
  EXPECT_EQ(hrefs(links.answer_current()),
            (std::vector<std::string>{"horvant://connect?token=between"}));
}

TEST(UrlParse, SerialisesAndRejects) {
  struct Parse {
    const char* text;
    const char* href;  // nullptr: not a URL
  };
  for (const auto& c : {
           Parse{"horvant://connect?token=a b", "horvant://connect?token=a%20b"},
           Parse{"  horvant://connect?token=a\n \t", "horvant://connect?token=a"},
           Parse{"horvant://con\tnect?to\nken=a", "horvant://connect?token=a"},
           Parse{"Horvant://Connect/a/../b?x#f g", "horvant://Connect/b?x#f%20g"},
           Parse{"horvant:connect?token=a", "horvant:connect?token=a"},
           Parse{"horvant://connect:0099?x", "horvant://connect:99?x"},
           Parse{"horvant://connect\xC3\xA4?x", "horvant://connect%C3%A4?x"},
           Parse{"horvant://connect:99999", nullptr},
           Parse{"horvant://connect:9x", nullptr},
           Parse{"horvant://con nect?x", nullptr},
           Parse{"horvant://con<nect", nullptr},
           Parse{"horvant://:99", nullptr},
           Parse{"horvant://u@", nullptr},
           Parse{"horvant", nullptr},
           Parse{"1horvant://connect", nullptr},
           Parse{"horvant://connect?token=\xFF", nullptr},
           Parse{"", nullptr},
       }) {
    auto url = shell::parse_url(c.text);
    if (c.href) {
      ASSERT_TRUE(url) << c.text;
      EXPECT_EQ(url->href, c.href) << c.text;
    } else {
      EXPECT_FALSE(url) << c.text;
    }
  }
}

}  // namespace
