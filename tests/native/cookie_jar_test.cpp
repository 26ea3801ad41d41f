// The HTTP service's cookie jar never follows a link: whatever stands at the
// jar's place, the service ends with a private regular file of its own there
// and leaves every other file alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "loopback_http_server.h"
#include "service_test_support.h"
#include "shell/services/http/http_client.h"
#include "shell/services/http/http_service.h"

namespace {

using test_support::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;
using Received = LoopbackHttpServer::Received;

shell::AllowList allow_port(int port) {
  const std::string text = "http://127.0.0.1:" + std::to_string(port) + "/**";
  std::vector<std::string_view> views{text};
  return shell::AllowList(views);
}

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The Cookie header the server got for one request, "none" without one.
std::string get(shell::HttpClient& client, LoopbackHttpServer& server, const std::string& path) {
  auto id = std::get<std::uint64_t>(client.create({"GET", server.url(path), {}, std::nullopt}));
  bool answered = false;
  client.send(id, [&](auto) { answered = true; });
  EXPECT_TRUE(test_support::run_until([&] { return answered; }));
  client.cancel(id);
  const auto received = server.received();
  return received.empty() ? "no request" : received.back().header("Cookie").value_or("none");
}

TEST(CookieJar, ALinkOrOtherFileAtTheJarsPlaceIsReplacedAndItsTargetLeftAlone) {
  struct Case {
    std::string name;
    // Puts something at `jar` before the service starts; `other` is a file elsewhere.
    std::function<void(const std::string& jar, const std::string& other)> before;
    // The same once the service runs, before the first cookie comes.
    std::function<void(const std::string& jar, const std::string& other)> while_running;
    bool other_exists_after;
    std::string cookie_sent_before_login;
  };
  const auto link = [](const std::string& jar, const std::string& other) {
    ASSERT_EQ(symlink(other.c_str(), jar.c_str()), 0);
  };
  const auto other_file = [](const std::string&, const std::string& other) {
    test_support::write_file(other, "keep me\n");
  };
  const auto nothing = [](const std::string&, const std::string&) {};
  const std::string later = std::to_string(g_get_real_time() / G_USEC_PER_SEC + 86400);
  const std::string old_cookie = "127.0.0.1\tFALSE\t/\tFALSE\t0\told\tone\n";
  const std::vector<Case> cases{
      {"a link to a file",
       [&](auto& jar, auto& other) {
         other_file(jar, other);
         link(jar, other);
       },
       nothing, true, "none"},
      {"a link to nothing", link, nothing, false, "none"},
      {"a link that appears while the service runs", other_file,
       [&](auto& jar, auto& other) {
         ASSERT_EQ(unlink(jar.c_str()), 0);
         link(jar, other);
       },
       true, "none"},
      {"a pipe", [](auto& jar, auto&) { ASSERT_EQ(mkfifo(jar.c_str(), 0644), 0); }, nothing, false,
       "none"},
      {"a hard link to a file readable by others",
       [&](auto& jar, auto& other) {
         other_file(jar, other);
         ASSERT_EQ(chmod(other.c_str(), 0644), 0);
         ASSERT_EQ(::link(other.c_str(), jar.c_str()), 0);
       },
       nothing, true, "none"},
      {"a line with a control byte beside a good one",
       [&](auto& jar, auto&) {
         test_support::write_file(jar, "127.0.0.1\tFALSE\t/\tFALSE\t" + later +
                                           "\tbad\tx\x01y\n127.0.0.1\tFALSE\t/\tFALSE\t" + later +
                                           "\tgood\tone\n");
         ASSERT_EQ(chmod(jar.c_str(), 0600), 0);
       },
       nothing, false, "good=one"},
      {"a jar of its own, readable by others",
       [&](auto& jar, auto&) {
         test_support::write_file(jar, old_cookie);
         ASSERT_EQ(chmod(jar.c_str(), 0644), 0);
       },
       nothing, false, "old=one"},
  };

  LoopbackHttpServer server([](const Received& r) {
    if (r.target == "/login")
      return Reply{200, "OK", {{"Set-Cookie", "session=abc; Max-Age=3600; Path=/"}}};
    return Reply{200, "OK"};
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    const std::string folder = dir.file("cache/app");
    const std::string jar = folder + "/.cookies";
    const std::string other = dir.file("elsewhere");
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    c.before(jar, other);
    struct stat other_before {};
    const bool other_was_there = lstat(other.c_str(), &other_before) == 0;

    auto app = test_support::make_app();
    shell::HttpService service(allow_port(server.port()), jar);
    ASSERT_EQ(service.start(*app).kind, shell::StartResult::Kind::ok);
    EXPECT_EQ(get(*service.client(), server, "/before"), c.cookie_sent_before_login);
    c.while_running(jar, other);
    get(*service.client(), server, "/login");
    EXPECT_NE(get(*service.client(), server, "/after").find("session=abc"), std::string::npos);
    service.stop(*app);

    struct stat st {};
    ASSERT_EQ(lstat(jar.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << std::oct << st.st_mode;
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(test_support::read_file(jar).find("session\tabc"), std::string::npos);
    EXPECT_EQ(exists(other), c.other_exists_after);
    if (c.other_exists_after) {
      EXPECT_EQ(test_support::read_file(other), "keep me\n");
      struct stat other_after {};
      ASSERT_EQ(lstat(other.c_str(), &other_after), 0);
      ASSERT_TRUE(other_was_there);
      EXPECT_EQ(other_after.st_mode, other_before.st_mode);  // never the other name's mode
    }
    // What is not a cookie is neither sent nor written back.
    EXPECT_EQ(test_support::read_file(jar).find("bad"), std::string::npos);
    for (const auto& r : server.received()) {
      EXPECT_EQ(r.header("Cookie").value_or("").find("bad"), std::string::npos);
    }
  }
}

}  // namespace

namespace {

TEST(CookieJar, RepliesFullOfCookiesLeaveAJarAsBoundedAsABrowsers) {
  // Fourteen replies of fifteen cookies of almost 4,000 bytes each (libsoup takes
  // heads up to 64 KiB), for one host.
  LoopbackHttpServer server([](const Received& r) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (r.target.starts_with("/many/")) {
      const std::string reply = r.target.substr(6);
      for (int i = 0; i < 15; ++i) {
        headers.emplace_back("Set-Cookie", "c" + reply + "_" + std::to_string(i) + "=" +
                                               std::string(3990, 'v') + "; Max-Age=3600; Path=/");
      }
    }
    if (r.target == "/session") headers.emplace_back("Set-Cookie", "visit=1");
    if (r.target == "/huge")
      headers.emplace_back("Set-Cookie", "huge=" + std::string(5000, 'h') + "; Max-Age=3600");
    return Reply{200, "OK", headers};
  });
  test_support::TempDir dir;
  const std::string jar = dir.file(".cookies");
  const auto cookie_lines = [&] {
    const std::string text = test_support::read_file(jar);
    return std::count(text.begin(), text.end(), '\n') - 1;  // without the header line
  };
  {
    shell::HttpClient client(shell::HttpClient::Options{allow_port(server.port()), jar, "t"});
    for (int reply = 0; reply < 14; ++reply) get(client, server, "/many/" + std::to_string(reply));
    get(client, server, "/session");
    get(client, server, "/huge");
    const std::string sent = get(client, server, "/after");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '='), 180);
    EXPECT_NE(sent.find("visit=1"), std::string::npos);
    EXPECT_NE(sent.find("c13_14="), std::string::npos);  // the newest stay
    EXPECT_EQ(sent.find("huge="), std::string::npos);
  }
  const std::string text = test_support::read_file(jar);
  EXPECT_EQ(cookie_lines(), 179);  // the session cookie is not written
  EXPECT_EQ(text.find("visit"), std::string::npos);
  EXPECT_EQ(text.find("huge"), std::string::npos);
  // The next start reads the bounded jar back.
  shell::HttpClient again(shell::HttpClient::Options{allow_port(server.port()), jar, "t"});
  const std::string sent = get(again, server, "/later");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '='), 179);
}

}  // namespace
