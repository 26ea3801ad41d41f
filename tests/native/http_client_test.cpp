/*
 * Exercises the HTTP client against loopback servers, both directly and through the app's bridge
 * service: request checks, sending, streaming bodies, allow-listed redirects, cancelling at each
 * stage, cleanup of threads and transfers, and the cookie jar on disk. The fixture turns the
 * client's callback API into blocking helpers: create returns an id, send waits for the head, and
 * read_all drains the body. A request always goes create, then send, then read_body until a chunk
 * is done. A head may already carry the whole body; send stores that body so read_all returns it
 * without reading.
 */
#include "shell/services/http/http_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "app/permissions.h"
#include "loopback_http_server.h"
#include "service_test_support.h"
#include "shell/services/http/http_service.h"

namespace {

using nlohmann::json;
using test_support::LoopbackHttpServer;
using test_support::run_until;
using Reply = LoopbackHttpServer::Reply;
using Received = LoopbackHttpServer::Received;

shell::AllowList allow_ports(std::initializer_list<int> ports) {
  std::vector<std::string> texts;
  for (int port : ports) texts.push_back("http://127.0.0.1:" + std::to_string(port) + "/**");
  std::vector<std::string_view> views(texts.begin(), texts.end());
  return shell::AllowList(views);
}

// The outcome lands in a shared optional captured by value, so a callback that arrives after the
// wait gave up still writes to live memory. A timeout becomes the error string "no answer in
// time".
template <class T>
shell::Outcome<T> wait_for(std::function<void(std::function<void(shell::Outcome<T>)>)> start) {
  auto result = std::make_shared<std::optional<shell::Outcome<T>>>();
  start([result](shell::Outcome<T> outcome) { *result = std::move(outcome); });
  if (!run_until([&] { return result->has_value(); })) return std::string("no answer in time");
  return std::move(**result);
}

// Empty when the outcome holds a value, so tests can compare failures to an exact message.
std::string error_of(const auto& outcome) {
  auto* error = std::get_if<std::string>(&outcome);
  return error ? *error : std::string();
}

// Each thread of the process has one entry under /proc/self/task.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Joins every thread's comm name, for the failure message when threads are left behind.
std::string thread_names() {
  std::string names;
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    names += " " + test_support::read_file(entry.path().string() + "/comm");
  }
  return names;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // GLib starts its one worker thread ("gmain") for the process at the first
  // connection and keeps it; what a request leaves is counted after that.
  void warm_up() {
    LoopbackHttpServer warm([](const Received&) { return Reply{204, "No Content"}; });
    auto client = make_client(allow_ports({warm.port()}));
    send(*client, create(*client, {"GET", warm.url(), {}, std::nullopt}));
  }

  // Every client of one test shares the fixture's cookie file, so a later client reads what an
  // earlier one stored. buffer_limit defaults to 1 MiB (1 << 20).
  std::unique_ptr<shell::HttpClient> make_client(shell::AllowList allow,
                                                 long buffer_limit = 1 << 20) {
    return std::make_unique<shell::HttpClient>(shell::HttpClient::Options{
        std::move(allow), dir_.file("cookies"), "Horvant/0.2.1", buffer_limit});
  }

  shell::Outcome<shell::HttpHead> send(shell::HttpClient& client, std::uint64_t id) {
    auto head = wait_for<shell::HttpHead>([&](auto done) { client.send(id, done); });
    // A body that came with its head is kept by id for read_all.
    if (auto* h = std::get_if<shell::HttpHead>(&head); h && h->body) inline_bodies_[id] = *h->body;
    return head;
  }

  // Reads the whole body; "error: " and the text when reading fails.
  std::string read_all(shell::HttpClient& client, std::uint64_t id) {
    // An inline body is returned whole; otherwise chunks are appended until one is marked done,
    // and the first error ends the read.
    if (auto it = inline_bodies_.find(id); it != inline_bodies_.end()) return it->second;
    std::string body;
    for (;;) {
      auto chunk = wait_for<shell::HttpChunk>([&](auto done) { client.read_body(id, done); });
      if (auto* error = std::get_if<std::string>(&chunk)) return "error: " + *error;
      body += std::get<shell::HttpChunk>(chunk).data;
      if (std::get<shell::HttpChunk>(chunk).done) return body;
    }
  }

  std::uint64_t create(shell::HttpClient& client, shell::HttpRequestSpec spec) {
    auto id = client.create(std::move(spec));
    EXPECT_TRUE(std::holds_alternative<std::uint64_t>(id)) << error_of(id);
    // A refused request records a failure and yields id 0, so the test goes on and later calls
    // fail visibly.
    return std::holds_alternative<std::uint64_t>(id) ? std::get<std::uint64_t>(id) : 0;
  }

  test_support::TempDir dir_;
  std::map<std::uint64_t, std::string> inline_bodies_;  // bodies that came with their head
};

TEST_F(HttpClientTest, HeadersAndBodyBothWaysThroughTheBridge) {
  // Larger than what the client holds before it pauses, so the body is read in pieces.
  std::string binary("\x00\x01\xFF\xFE J\xC3\xBCrgen \r\n", 14);
  while (binary.size() < 3 * 1024 * 1024) binary += binary;
  // /small answers "small"; every other target answers 201 with two X-Reply headers and the
  // request body followed by the binary block.
  LoopbackHttpServer server([&](const Received& r) {
    if (r.target == "/small") return Reply{200, "OK", {}, "small"};
    return Reply{
        201,
        "Created",
        {{"X-Reply", "one"}, {"X-Reply", "two"}, {"Content-Type", "application/octet-stream"}},
        r.body + binary};
  });
  auto app = test_support::make_app();
  shell::HttpService service(allow_ports({server.port()}), dir_.file("cookies"));
  // The bridge's own list decides what reaches the service; let it pass this port.
  auto permissions = horvant::document_bridge_permissions();
  permissions.http = allow_ports({server.port()});
  app->bridge().set_permissions(std::move(permissions));
  // The service must be started before the bridge calls below can reach it.
  ASSERT_EQ(service.start(*app).kind, shell::StartResult::Kind::ok);

  const std::string body_b64 = "eyJhIjoiw6QifQ==";  // {"a":"ä"}
  auto rid = test_support::call(
      *app, "http.fetch",
      {{"method", "POST"},
       {"url", server.url("/api/v1/punches?x=1")},
       {"headers", json::array({json::array({"Content-Type", "application/json"}),
                                json::array({"Authorization", "Bearer k"})})},
       {"body", body_b64}});
  ASSERT_TRUE(rid.ok) << rid.error;
  EXPECT_EQ(server.connections(), 0);  // nothing is sent before send
  auto head = test_support::call(*app, "http.fetch_send", {{"rid", rid.value}});
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.value["status"], 201);
  EXPECT_EQ(head.value["statusText"], "Created");
  EXPECT_EQ(head.value["url"], server.url("/api/v1/punches?x=1"));
  // Headers of one name keep their order; libsoup groups the well-known names apart.
  json replies = json::array();
  // Only X-Reply values are collected, so libsoup's placement of other headers does not matter.
  for (const auto& header : head.value["headers"]) {
    if (header[0] == "X-Reply") replies.push_back(header[1]);
  }
  EXPECT_EQ(replies, json::array({"one", "two"}));

  std::string body;
  // Base64 text back to raw bytes; the buffer from g_base64_decode is released with g_free.
  auto decode = [](const std::string& text) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string out(reinterpret_cast<char*>(bytes), length);
    g_free(bytes);
    return out;
  };
  if (head.value.contains("body")) body = decode(head.value["body"]);
  // Reached only when no body came with the head; reads still being 0 on the done chunk would mean
  // the 3 MiB body arrived in one piece.
  for (int reads = 0; !head.value.contains("body"); ++reads) {
    auto chunk = test_support::call(*app, "http.fetch_read_body", {{"rid", rid.value}});
    ASSERT_TRUE(chunk.ok) << chunk.error;
    body += decode(chunk.value["data"]);
    if (chunk.value["done"]) {
      EXPECT_GT(reads, 0);
      break;
    }
  }
  // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch prints only the size and not megabytes of
  // bytes.
  EXPECT_TRUE(body == "{\"a\":\"\xC3\xA4\"}" + binary) << body.size();
  // A small reply, its body read or with its head.
  auto small = test_support::call(*app, "http.fetch", {{"url", server.url("/small")}});
  auto small_head = test_support::call(*app, "http.fetch_send", {{"rid", small.value}});
  ASSERT_TRUE(small_head.ok) << small_head.error;
  std::string small_body =
      small_head.value.contains("body") ? decode(small_head.value["body"]) : "";
  while (!small_head.value.contains("body")) {
    auto chunk = test_support::call(*app, "http.fetch_read_body", {{"rid", small.value}});
    ASSERT_TRUE(chunk.ok) << chunk.error;
    small_body += decode(chunk.value["data"]);
    if (chunk.value["done"]) break;
  }
  EXPECT_EQ(small_body, "small");

  // Only the POST and the /small request reached the server.
  ASSERT_EQ(server.received().size(), 2u);
  const auto got = server.received()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/api/v1/punches?x=1");
  EXPECT_EQ(got.body, "{\"a\":\"\xC3\xA4\"}");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_EQ(got.header("Authorization"), "Bearer k");
  // The user agent comes from the client's options.
  EXPECT_EQ(got.header("User-Agent"), "Horvant/0.2.1");
  // A POST body goes out without an Expect header.
  EXPECT_EQ(got.header("Expect"), std::nullopt);

  // Refused before anything is sent: another port, and malformed requests.
  for (const auto& args : std::vector<json>{
           {{"url", "http://127.0.0.1:9/"}},
           {{"url", server.url()}, {"method", "GE T"}},
           {{"url", server.url()},
            {"headers", json::array({json::array({"X-Bad", "a\r\nInjected: 1"})})}},
           {{"url", server.url()}, {"headers", json::array({json::array({"Bad Name", "a"})})}},
           {{"url", server.url()}, {"body", "not base64!"}},
           {{"url", server.url()}, {"headers", "X: 1"}},
       }) {
    // Each set is refused by http.fetch: a port outside the list, a method with a space, a header
    // value with CR LF, a header name with a space, a body that is not base64, and headers that
    // are not an array.
    auto refused = test_support::call(*app, "http.fetch", args);
    EXPECT_FALSE(refused.ok) << args.dump();
  }
  // The count is still 2, so none of the refused requests reached the server.
  EXPECT_EQ(server.received().size(), 2u);
  service.stop(*app);
}

TEST_F(HttpClientTest, TheHeadsBytesReachTheDocumentAsLatin1CodePoints) {
  // "OK ✓" and "café" as the server's UTF-8 bytes.
  LoopbackHttpServer server([](const Received&) {
    // The status text and X-Place are UTF-8 bytes; X-Latin's E9 bytes are not valid UTF-8.
    return Reply{
        200, "OK \xE2\x9C\x93", {{"X-Place", "caf\xC3\xA9"}, {"X-Latin", "\xE9t\xE9"}}, "ok"};
  });
  auto app = test_support::make_app();
  shell::HttpService service(allow_ports({server.port()}), dir_.file("cookies"));
  auto permissions = horvant::document_bridge_permissions();
  permissions.http = allow_ports({server.port()});
  app->bridge().set_permissions(std::move(permissions));
  ASSERT_EQ(service.start(*app).kind, shell::StartResult::Kind::ok);

  auto rid = test_support::call(*app, "http.fetch", {{"url", server.url("/")}});
  ASSERT_TRUE(rid.ok) << rid.error;
  auto head = test_support::call(*app, "http.fetch_send", {{"rid", rid.value}});
  ASSERT_TRUE(head.ok) << head.error;
  // Each byte one code point from U+0000 to U+00FF: a valid ByteString whatever came.
  EXPECT_EQ(head.value["statusText"], "OK \u00e2\u009c\u0093");
  std::map<std::string, std::string> headers;
  for (const auto& header : head.value["headers"]) headers[header[0]] = header[1];
  EXPECT_EQ(headers["X-Place"], "caf\u00c3\u00a9");
  // Bytes that are no UTF-8 reach us from libsoup as U+FFFD; still nothing past U+00FF.
  const auto byte_string = [](const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80 && (c != 0xC2 && c != 0xC3)) return false;
      if (c >= 0x80) ++i;
    }
    return true;
  };
  EXPECT_TRUE(byte_string(headers["X-Latin"])) << headers["X-Latin"];
  service.stop(*app);
}

TEST_F(HttpClientTest, NoBodyIsSentWithoutOneAndNoFormTypeIsAdded) {
  LoopbackHttpServer server([](const Received&) { return Reply{204, "No Content"}; });
  auto client = make_client(allow_ports({server.port()}));
  // No body is given for any method, and each empty 204 reply must read as an empty body.
  for (const char* method : {"GET", "DELETE", "POST", "HEAD"}) {
    auto id = create(*client, {method, server.url("/x"), {}, std::nullopt});
    auto head = send(*client, id);
    ASSERT_TRUE(std::holds_alternative<shell::HttpHead>(head)) << method << error_of(head);
    EXPECT_EQ(std::get<shell::HttpHead>(head).status, 204);
    EXPECT_EQ(read_all(*client, id), std::string());
  }
  // A raw body with no headers; the request is cancelled after its head, since its body is not
  // needed.
  auto id = create(*client, {"PUT", server.url("/x"), {}, std::string("raw")});
  send(*client, id);
  client->cancel(id);
  const auto got = server.received();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[1].method, "DELETE");
  EXPECT_EQ(got[2].method, "POST");
  EXPECT_EQ(got[3].method, "HEAD");
  EXPECT_EQ(got[4].method, "PUT");
  EXPECT_EQ(got[4].body, "raw");
  // A raw body gets no Content-Type added to it.
  EXPECT_EQ(got[4].header("Content-Type"), std::nullopt);
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyInsideTheAllowList) {
  LoopbackHttpServer refused([](const Received&) {
    return Reply{200, "OK", {}, "should never be asked"};
  });
  LoopbackHttpServer other([](const Received&) { return Reply{200, "OK", {}, "other"}; });
  LoopbackHttpServer server([&](const Received& r) {
    if (r.target == "/same") return Reply{302, "Found", {{"Location", "/final?q=1"}}, "hop body"};
    if (r.target == "/see-other") return Reply{303, "See Other", {{"Location", "/final"}}};
    if (r.target == "/keep") return Reply{307, "Temporary Redirect", {{"Location", "/final"}}};
    if (r.target == "/away") return Reply{302, "Found", {{"Location", refused.url("/x")}}};
    if (r.target == "/cross")
      return Reply{308, "Permanent Redirect", {{"Location", other.url("/y")}}};
    if (r.target == "/loop") return Reply{302, "Found", {{"Location", "/loop"}}};
    // The final reply echoes the method and body it received, so each case shows whether the
    // redirect kept them.
    return Reply{200, "OK", {}, r.method + " " + r.body};
  });
  auto client = make_client(allow_ports({server.port(), other.port()}));
  const shell::HeaderList auth{{"Authorization", "Bearer secret"}, {"Content-Type", "text/plain"}};

  struct Case {
    const char* path;
    const char* method;
    std::optional<std::string> body;
    std::string final_url;
    std::string seen;  // what the final server answered: its method and the body it got
  };
  // 302 keeps the target's query; 303 turns a POST into a body-less GET; 307 keeps POST and body;
  // 308 goes to another allowed server with the body.
  for (const auto& c : {
           Case{"/same", "GET", std::nullopt, server.url("/final?q=1"), "GET "},
           Case{"/see-other", "POST", "data", server.url("/final"), "GET "},
           Case{"/keep", "POST", "data", server.url("/final"), "POST data"},
           Case{"/cross", "POST", "data", other.url("/y"), "other"},
       }) {
    auto id = create(*client, {c.method, server.url(c.path), auth, c.body});
    auto head = send(*client, id);
    ASSERT_TRUE(std::holds_alternative<shell::HttpHead>(head)) << c.path << ": " << error_of(head);
    EXPECT_EQ(std::get<shell::HttpHead>(head).url, c.final_url) << c.path;
    EXPECT_EQ(read_all(*client, id), c.seen) << c.path;
  }
  // The key of one server does not travel to another one.
  ASSERT_EQ(other.received().size(), 1u);
  // On the redirect to the other server, Authorization is dropped but the body is kept.
  EXPECT_EQ(other.received()[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(other.received()[0].body, "data");
  // Every request to the first server, redirect hops included, carried the key.
  for (const auto& r : server.received()) {
    EXPECT_EQ(r.header("Authorization"), "Bearer secret") << r.target;
  }

  // A redirect to a server outside the list fails with a "not allowed" message, and that server is
  // never contacted.
  auto away = create(*client, {"GET", server.url("/away"), {}, std::nullopt});
  auto head = send(*client, away);
  EXPECT_NE(error_of(head).find("not allowed"), std::string::npos) << error_of(head);
  auto loop = create(*client, {"GET", server.url("/loop"), {}, std::nullopt});
  // A redirect back to itself ends with "too many redirects".
  EXPECT_EQ(error_of(send(*client, loop)), "too many redirects");
  EXPECT_EQ(refused.connections(), 0);
  // After these failures, no request or transfer stays open.
  EXPECT_TRUE(
      run_until([&] { return client->open_requests() == 0 && client->open_transfers() == 0; }));
}

TEST_F(HttpClientTest, TheRealAllowListRefusesARedirectAwayFromLoopbackPort3000) {
  std::unique_ptr<LoopbackHttpServer> server;
  LoopbackHttpServer refused([](const Received&) { return Reply{200, "OK", {}, "never"}; });
  // Port 3000 may be taken for a moment by another test run.
  run_until([&] {
    // A new server is built for port 3000 on each try until it reports ok(); the test is skipped
    // if it never does.
    server = std::make_unique<LoopbackHttpServer>(
        [&](const Received& r) {
          if (r.target == "/away") return Reply{302, "Found", {{"Location", refused.url("/")}}};
          if (r.target == "/by-name")
            return Reply{302, "Found", {{"Location", "http://localhost:3000/ok"}}};
          return Reply{200, "OK", {}, "fine"};
        },
        3000);
    return server->ok();
  });
  if (!server->ok()) GTEST_SKIP() << "127.0.0.1:3000 stayed busy";
  auto client =
      make_client(shell::AllowList({horvant::HttpAllowList.begin(), horvant::HttpAllowList.end()}));

  auto id = create(*client, {"GET", "http://127.0.0.1:3000/by-name", {}, std::nullopt});
  auto head = send(*client, id);
  ASSERT_TRUE(std::holds_alternative<shell::HttpHead>(head)) << error_of(head);
  EXPECT_EQ(std::get<shell::HttpHead>(head).url, "http://localhost:3000/ok");
  EXPECT_EQ(read_all(*client, id), std::string("fine"));

  auto away = create(*client, {"GET", "http://127.0.0.1:3000/away", {}, std::nullopt});
  EXPECT_NE(error_of(send(*client, away)).find("not allowed"), std::string::npos);
  // Another server's URL is refused at create, before any connection is made.
  EXPECT_FALSE(std::holds_alternative<std::uint64_t>(
      client->create({"GET", refused.url(), {}, std::nullopt})));
  EXPECT_EQ(refused.connections(), 0);
}

TEST_F(HttpClientTest, CancelAtEveryStage) {
  LoopbackHttpServer server([](const Received& r) {
    if (r.target == "/hang") return Reply::hanging();
    return Reply{200, "OK", {}, std::string(4096, 'b'), true};
  });
  auto client = make_client(allow_ports({server.port()}));

  // before sending: nothing reaches the server
  auto unsent = create(*client, {"GET", server.url("/hang"), {}, std::nullopt});
  // Cancelling before send removes the request, so send finds no such id.
  client->cancel(unsent);
  EXPECT_EQ(error_of(send(*client, unsent)), "no such request");

  // while waiting for the reply
  auto waiting = create(*client, {"GET", server.url("/hang"), {}, std::nullopt});
  auto result = std::make_shared<std::optional<shell::Outcome<shell::HttpHead>>>();
  client->send(waiting, [result](auto outcome) { *result = std::move(outcome); });
  // Cancelling only after the server has the request tests the stage of waiting for the reply.
  ASSERT_TRUE(run_until([&] { return server.received().size() == 1; }));
  client->cancel(waiting);
  ASSERT_TRUE(run_until([&] { return result->has_value(); }));
  EXPECT_EQ(error_of(**result), "request cancelled");

  // while the body comes in
  auto reading = create(*client, {"GET", server.url("/part"), {}, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<shell::HttpHead>(send(*client, reading)));
  auto first = wait_for<shell::HttpChunk>([&](auto done) { client->read_body(reading, done); });
  ASSERT_TRUE(std::holds_alternative<shell::HttpChunk>(first));
  EXPECT_FALSE(std::get<shell::HttpChunk>(first).done);
  // This second read is still pending when cancel comes, so it must be answered with the cancel
  // error.
  auto second = std::make_shared<std::optional<shell::Outcome<shell::HttpChunk>>>();
  client->read_body(reading, [second](auto outcome) { *second = std::move(outcome); });
  client->cancel(reading);
  ASSERT_TRUE(run_until([&] { return second->has_value(); }));
  EXPECT_EQ(error_of(**second), "request cancelled");

  // Only the waiting and reading requests ever connected, so two closed connections means both
  // were torn down.
  EXPECT_TRUE(run_until([&] {
    return client->open_requests() == 0 && client->open_transfers() == 0 && server.closed() == 2;
  })) << client->open_requests()
      << " " << client->open_transfers() << " " << server.closed();
}

TEST_F(HttpClientTest, TimedOutRequestsLeaveNoThreadOrHandleBehind) {
  // Warming up first puts GLib's lasting worker thread into threads_before, so only threads left
  // by these requests count.
  warm_up();
  LoopbackHttpServer server([](const Received&) { return Reply::hanging(); });
  const auto threads_before = thread_count();
  {
    auto client = make_client(allow_ports({server.port()}));
    std::vector<std::uint64_t> ids;
    int answered = 0;
    // Eight requests that the server never answers; answered counts callbacks of any outcome.
    for (int i = 0; i < 8; ++i) {
      ids.push_back(create(*client, {"GET", server.url("/slow"), {}, std::nullopt}));
      client->send(ids.back(), [&](auto) { ++answered; });
    }
    ASSERT_TRUE(run_until([&] { return server.received().size() == 8; }));
    EXPECT_EQ(client->open_transfers(), 8u);
    // What the document's timer does when its time-out fires.
    for (auto id : ids) client->cancel(id);
    ASSERT_TRUE(run_until([&] { return answered == 8; }));
    // Each of the eight connections must also close on the server side.
    EXPECT_TRUE(run_until([&] { return client->open_transfers() == 0 && server.closed() == 8; }));
    EXPECT_EQ(client->open_requests(), 0u);
  }
  // After the client is destroyed, the process must go back to no more threads than before.
  EXPECT_TRUE(run_until([&] { return thread_count() <= threads_before; }))
      << thread_count() << " threads, " << threads_before << " before" << thread_names();
}

TEST_F(HttpClientTest, StoppingTheClientEndsWhatRuns) {
  warm_up();
  LoopbackHttpServer server([](const Received&) { return Reply::hanging(); });
  const auto threads_before = thread_count();
  std::optional<shell::Outcome<shell::HttpHead>> result;
  {
    auto client = make_client(allow_ports({server.port()}));
    auto id = create(*client, {"GET", server.url(), {}, std::nullopt});
    client->send(id, [&](auto outcome) { result = std::move(outcome); });
    ASSERT_TRUE(run_until([&] { return server.received().size() == 1; }));
  }
  ASSERT_TRUE(run_until([&] { return result.has_value(); }));
  EXPECT_EQ(error_of(*result), "request cancelled");
  EXPECT_TRUE(run_until([&] { return server.closed() == 1 && thread_count() <= threads_before; }));
}

TEST_F(HttpClientTest, DeletingTheClientWhileBodiesStreamInEndsCleanly) {
  LoopbackHttpServer server([](const Received&) { return Reply::streaming(); });
  int unanswered = 0;
  std::vector<std::string> errors;
  shell::HttpClient* live = nullptr;  // null once the client is gone
  // Each answered read issues the next one while live is set. Errors are collected, and unanswered
  // counts reads whose callback has not run.
  std::function<void(std::uint64_t)> read_on = [&](std::uint64_t id) {
    ++unanswered;
    live->read_body(id, [&, id](shell::Outcome<shell::HttpChunk> outcome) {
      --unanswered;
      if (auto error = error_of(outcome); !error.empty()) return errors.push_back(error);
      if (live) read_on(id);
    });
  };
  {
    auto client = make_client(allow_ports({server.port()}));
    live = client.get();
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 4; ++i) {
      ids.push_back(create(*client, {"GET", server.url("/stream"), {}, std::nullopt}));
      ASSERT_TRUE(std::holds_alternative<shell::HttpHead>(send(*client, ids.back())));
    }
    // Two readers keep reading, two leave their transfer paused.
    read_on(ids[0]);
    read_on(ids[1]);
    test_support::run_for(std::chrono::milliseconds(20));
    // Cleared before the client is destroyed, so callbacks that run during or after destruction
    // start no new read on it.
    live = nullptr;
  }
  ASSERT_TRUE(run_until([&] { return server.closed() == 4; })) << server.closed();
  test_support::run_for(std::chrono::milliseconds(200));  // whatever was under way comes back
  // Every read issued, including those cut short by destruction, got exactly one answer.
  EXPECT_EQ(unanswered, 0);
  for (const auto& error : errors) EXPECT_EQ(error, "request cancelled");
}

TEST_F(HttpClientTest, TransportFailureCarriesTheTransportsMessage) {
  int port = 0;
  {
    // The server closes when the block ends, leaving a port that refuses connections.
    LoopbackHttpServer gone([](const Received&) { return Reply{}; });
    port = gone.port();
  }
  auto client = make_client(allow_ports({port}));
  auto id =
      create(*client, {"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, std::nullopt});
  const auto error = error_of(send(*client, id));
  // "onnect" matches both "Connect" and "connect" in the transport's message.
  EXPECT_NE(error.find("onnect"), std::string::npos) << error;
  EXPECT_TRUE(
      run_until([&] { return client->open_requests() == 0 && client->open_transfers() == 0; }));
}

TEST_F(HttpClientTest, LargeBodiesArriveWholeWhileTheReaderSetsThePace) {
  std::string big(5 * 1024 * 1024 + 17, '\0');
  // A pattern of i * 31 % 251 makes lost, doubled or reordered bytes show in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  LoopbackHttpServer server([&](const Received&) { return Reply{200, "OK", {}, big}; });
  // A 64 KiB limit forces the 5 MiB transfer to pause and resume many times.
  auto client = make_client(allow_ports({server.port()}), 64 * 1024);
  auto id = create(*client, {"GET", server.url(), {}, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<shell::HttpHead>(send(*client, id)));
  test_support::run_for(std::chrono::milliseconds(200));  // the transfer pauses meanwhile
  const auto body = read_all(*client, id);
  EXPECT_TRUE(body == big) << body.size() << " bytes: " << body.substr(0, 60);
}

TEST_F(HttpClientTest, CookiesAreKeptInTheJarForTheUserOnly) {
  LoopbackHttpServer server([](const Received& r) {
    if (r.target == "/login")
      return Reply{200, "OK", {{"Set-Cookie", "session=abc; Max-Age=3600; Path=/"}}};
    // Echoes the Cookie header it received, or "none".
    return Reply{200, "OK", {}, r.header("Cookie").value_or("none")};
  });
  {
    auto client = make_client(allow_ports({server.port()}));
    auto login = create(*client, {"GET", server.url("/login"), {}, std::nullopt});
    send(*client, login);
    read_all(*client, login);
    auto again = create(*client, {"GET", server.url("/again"), {}, std::nullopt});
    send(*client, again);
    EXPECT_EQ(read_all(*client, again), std::string("session=abc"));
  }
  // The client has been destroyed by now, and the file holds the cookie's name and value as
  // tab-separated fields.
  EXPECT_NE(test_support::read_file(dir_.file("cookies")).find("session\tabc"), std::string::npos);
  // A new client (a new start of the app) sends it again.
  auto client = make_client(allow_ports({server.port()}));
  auto later = create(*client, {"GET", server.url("/later"), {}, std::nullopt});
  send(*client, later);
  EXPECT_EQ(read_all(*client, later), std::string("session=abc"));
}

TEST_F(HttpClientTest, TheServiceMakesTheJarPrivate) {
  auto app = test_support::make_app();
  // The jar's directory does not exist yet; the port list only lets the service start.
  shell::HttpService service(allow_ports({1}), dir_.file("cache/app/.cookies"));
  service.start(*app);
  struct stat st {};
  ASSERT_EQ(stat(dir_.file("cache/app/.cookies").c_str(), &st), 0);
  // The jar is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir_.file("cache/app").c_str(), &st), 0);
  // The directory made for the jar is open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  service.stop(*app);
}

}  // namespace
