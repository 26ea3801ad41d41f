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

namespace {

// A server that keeps no cookie of its own and refuses heads too large, as
// real servers do (Node at 16 KiB with 431, nginx and Apache at 8 KiB with 400).
struct Server {
  explicit Server(std::string host = "127.0.0.1", int refusal = 431, std::size_t limit = 16384)
      : http(
            [this, refusal, limit](const Received& r) {
              const auto cookie = r.header("Cookie");
              if (cookie && cookie->size() > limit) return Reply{refusal, "Too Large"};
              if (r.target == "/set") return Reply{200, "OK", set};
              return Reply{200, "OK"};
            },
            0, std::move(host)) {}
  std::vector<std::pair<std::string, std::string>> set;  // the Set-Cookie headers of /set
  LoopbackHttpServer http;
};

shell::AllowList allow(const std::vector<const Server*>& servers) {
  std::vector<std::string> texts;
  for (const auto* server : servers) texts.push_back(server->http.url("/**"));
  return shell::AllowList(std::vector<std::string_view>(texts.begin(), texts.end()));
}

// The status of a GET to `server` and the Cookie header it came with
// (the last one the server saw, "none" without one).
std::pair<long, std::string> fetch(shell::HttpClient& client, Server& server,
                                   const std::string& path) {
  auto id =
      std::get<std::uint64_t>(client.create({"GET", server.http.url(path), {}, std::nullopt}));
  long status = 0;
  client.send(id, [&](shell::Outcome<shell::HttpHead> head) {
    status =
        std::holds_alternative<shell::HttpHead>(head) ? std::get<shell::HttpHead>(head).status : -1;
  });
  EXPECT_TRUE(test_support::run_until([&] { return status != 0; }));
  client.cancel(id);
  const auto received = server.http.received();
  return {status,
          received.empty() ? "no request" : received.back().header("Cookie").value_or("none")};
}

std::string big(const std::string& name) {
  return name + "=" + std::string(4000, 'x') + "; Max-Age=3600; Path=/";
}

}  // namespace

// Each server is an origin with cookies of its own: whatever one sets never
// reaches another, on another port or another address, in this run or the next.
TEST(CookieJar, NoServersCookieReachesAnother) {
  struct Case {
    std::string name;
    int setter;  // 0 and 1: 127.0.0.1 on two ports; 2: 127.1.0.1
    std::vector<std::string> set_cookie;
    std::vector<std::string> seen;  // the Cookie header each server then gets
  };
  const std::vector<Case> cases{
      {"an HttpOnly session cookie, the other port",
       0,
       {"session=abc; HttpOnly; Path=/; Max-Age=3600"},
       {"session=abc", "none", "none"}},
      {"eight cookies of 4 KB, the other port",
       1,
       {big("b1"), big("b2"), big("b3"), big("b4"), big("b5"), big("b6"), big("b7"), big("b8")},
       {"none", "*8", "none"}},
      {"a Domain that is part of an address",
       2,
       {"wide=1; Domain=.0.1; Max-Age=3600", "wider=1; Domain=0.1; Max-Age=3600"},
       {"none", "none", "none"}},
      {"a Domain that is the address itself",
       0,
       {"own=1; Domain=127.0.0.1; Max-Age=3600"},
       {"own=1", "none", "none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Servers that take heads of any size: only where cookies go is looked at.
    std::vector<std::unique_ptr<Server>> servers;
    servers.push_back(std::make_unique<Server>("127.0.0.1", 431, 1 << 20));
    servers.push_back(std::make_unique<Server>("127.0.0.1", 431, 1 << 20));
    servers.push_back(std::make_unique<Server>("127.1.0.1", 431, 1 << 20));
    ASSERT_TRUE(servers[2]->http.ok()) << "127.1.0.1 cannot be bound";
    for (const auto& header : c.set_cookie)
      servers[c.setter]->set.emplace_back("Set-Cookie", header);
    test_support::TempDir dir;
    const shell::HttpClient::Options options{
        allow({servers[0].get(), servers[1].get(), servers[2].get()}), dir.file(".cookies"), "t"};
    const auto check = [&](shell::HttpClient& client) {
      for (std::size_t i = 0; i < servers.size(); ++i) {
        SCOPED_TRACE("server " + std::to_string(i));
        const auto [status, cookie] = fetch(client, *servers[i], "/after");
        EXPECT_EQ(status, 200);
        if (c.seen[i] == "*8") {
          EXPECT_EQ(std::count(cookie.begin(), cookie.end(), '='), 8) << cookie.substr(0, 200);
        } else {
          EXPECT_EQ(cookie, c.seen[i]);
        }
      }
    };
    {
      shell::HttpClient client(options);
      EXPECT_EQ(fetch(client, *servers[c.setter], "/set").first, 200);
      check(client);
    }
    SCOPED_TRACE("the next run");
    shell::HttpClient again(options);
    check(again);
  }
}

// Cookies that make a request too large for its server, as a jar of an
// older version may hold for any port of a host, cost one refusal: the
// host's cookies go and the request is sent again without them.
TEST(CookieJar, CookiesTooLargeForTheServerGoAndTheRequestIsSentAgain) {
  const std::string later = std::to_string(g_get_real_time() / G_USEC_PER_SEC + 86400);
  struct Case {
    std::string name;
    int refusal;
    std::size_t limit;    // Cookie header bytes the server takes
    std::size_t cookies;  // of 4 KB in the jar, beside a small one
    long status;          // what the caller gets
    std::size_t requests;
    bool kept;  // the small cookie is still in the jar
  };
  const std::vector<Case> cases{
      {"431", 431, 16384, 8, 200, 2, false},
      {"400, as nginx answers", 400, 8192, 8, 200, 2, false},
      {"400 for a few bytes of cookies: the server's own answer", 400, 0, 0, 400, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server("127.0.0.1", c.refusal, c.limit);
    test_support::TempDir dir;
    const std::string jar = dir.file(".cookies");
    std::string lines =
        "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t" + later + "\tsmall\tone\n";
    for (std::size_t i = 0; i < c.cookies; ++i) {
      lines += "127.0.0.1\tFALSE\t/\tFALSE\t" + later + "\tbig" + std::to_string(i) + "\t" +
               std::string(4000, 'x') + "\n";
    }
    test_support::write_file(jar, lines);
    ASSERT_EQ(chmod(jar.c_str(), 0600), 0);
    {
      shell::HttpClient client({allow({&server}), jar, "t"});
      const auto [status, cookie] = fetch(client, server, "/punches");
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(server.http.received().size(), c.requests);
      EXPECT_EQ(cookie.find("big"), std::string::npos);
      EXPECT_EQ(fetch(client, server, "/status").second, c.kept ? "small=one" : "none");
    }
    const std::string text = test_support::read_file(jar);
    EXPECT_EQ(text.find("\tbig"), std::string::npos);
    EXPECT_EQ(text.find("\tsmall\t") != std::string::npos, c.kept);
  }
}

// A host name is one server whatever its case: its cookies go to it in any
// spelling, and spellings together stay within its limit, leaving room for others.
TEST(CookieJar, AHostNameInAnyCaseIsOneServer) {
  LoopbackHttpServer server([](const Received& r) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (r.target.starts_with("/set/"))
      headers.emplace_back("Set-Cookie", r.target.substr(5) + "=1; Max-Age=3600; Path=/");
    return Reply{200, "OK", headers};
  });
  const std::string port = std::to_string(server.port());
  const std::string allowed = "http://localhost:" + port + "/**";
  test_support::TempDir dir;
  const std::string jar = dir.file(".cookies");
  const auto send = [&](shell::HttpClient& client, const std::string& host,
                        const std::string& path) {
    auto id = std::get<std::uint64_t>(
        client.create({"GET", "http://" + host + ":" + port + path, {}, std::nullopt}));
    bool answered = false;
    client.send(id, [&](auto) { answered = true; });
    EXPECT_TRUE(test_support::run_until([&] { return answered; }));
    client.cancel(id);
    return server.received().back().header("Cookie").value_or("none");
  };
  const std::vector<std::string> spellings{"localhost", "LOCALHOST", "LocalHost"};
  {
    shell::HttpClient client(shell::HttpClient::Options{shell::AllowList({allowed}), jar, "t"});
    for (int i = 0; i < 240; ++i) send(client, spellings[i % 3], "/set/c" + std::to_string(i));
    for (const auto& host : spellings) {
      SCOPED_TRACE(host);
      const std::string sent = send(client, host, "/after");
      EXPECT_EQ(std::count(sent.begin(), sent.end(), '='), 180);
      EXPECT_NE(sent.find("c239=1"), std::string::npos);  // the newest stay
      EXPECT_EQ(sent.find("c59=1"), std::string::npos);
    }
  }
  const std::string text = test_support::read_file(jar);
  EXPECT_NE(text.find("http://localhost:" + port + "\t"), std::string::npos);
  EXPECT_EQ(text.find("LOCALHOST"), std::string::npos);
  EXPECT_EQ(text.find("LocalHost"), std::string::npos);
}
