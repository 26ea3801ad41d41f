// Replies the HTTP service stops: a body past its size limit (plain or
// compressed), and a connection that moves no byte.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/permissions.h"
#include "compressed_bodies.h"
#include "loopback_http_server.h"
#include "service_test_support.h"
#include "shell/services/http/http_client.h"
#include "shell/services/http/http_service.h"

namespace {

using nlohmann::json;
using test_support::brotli;
using test_support::deflate;
using test_support::gzip;
using test_support::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;
using Received = LoopbackHttpServer::Received;

constexpr std::size_t kMiB = 1 << 20;

shell::AllowList allow_port(int port) {
  const std::string text = "http://127.0.0.1:" + std::to_string(port) + "/**";
  std::vector<std::string_view> views{text};
  return shell::AllowList(views);
}

std::string decode(const std::string& text) {
  gsize length = 0;
  std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(text.c_str(), &length), &g_free);
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

// What the document gets for one request through the bridge: the status and
// the whole body, or the text of the call that failed.
struct Exchange {
  long status = 0;
  std::size_t body_size = 0;
  std::string failed_at;  // "send" or "read", empty when all went well
  std::string error;
};

class HttpReplyBoundsTest : public ::testing::Test {
 protected:
  Exchange fetch(LoopbackHttpServer& server, const std::string& path) {
    auto app = test_support::make_app();
    shell::HttpService service(allow_port(server.port()), dir_.file("cookies"));
    auto permissions = horvant::document_bridge_permissions();
    permissions.http = allow_port(server.port());
    app->bridge().set_permissions(std::move(permissions));
    EXPECT_EQ(service.start(*app).kind, shell::StartResult::Kind::ok);

    Exchange exchange;
    auto rid = test_support::call(*app, "http.fetch", {{"url", server.url(path)}});
    EXPECT_TRUE(rid.ok) << rid.error;
    auto head = test_support::call(*app, "http.fetch_send", {{"rid", rid.value}});
    if (!head.ok) {
      exchange.failed_at = "send";
      exchange.error = head.error;
    } else {
      exchange.status = head.value["status"];
      if (head.value.contains("body")) {
        exchange.body_size = decode(head.value["body"]).size();
      } else {
        for (;;) {
          auto chunk = test_support::call(*app, "http.fetch_read_body", {{"rid", rid.value}});
          if (!chunk.ok) {
            exchange.failed_at = "read";
            exchange.error = chunk.error;
            break;
          }
          exchange.body_size += decode(chunk.value["data"]).size();
          if (chunk.value["done"]) break;
        }
      }
    }
    EXPECT_TRUE(test_support::run_until([&] {
      return service.client()->open_requests() == 0 && service.client()->open_transfers() == 0;
    }));
    service.stop(*app);
    return exchange;
  }

  test_support::TempDir dir_;
};

TEST_F(HttpReplyBoundsTest, ABodyPastSixteenMebibytesAfterDecodingIsStopped) {
  const std::string at_limit(16 * kMiB, 'a');
  const std::string past_limit(16 * kMiB + 1, 'a');
  const std::string zeros(64 * kMiB, '\0');
  const std::string bomb = gzip(zeros);  // some 64 KiB
  const std::string deflate_bomb = deflate(zeros);
  const std::string brotli_bomb = brotli(zeros);  // some bytes
  const std::string small = gzip(std::string(kMiB, 'z'));
  ASSERT_LT(bomb.size(), 2 * kMiB);
  ASSERT_LT(deflate_bomb.size(), 2 * kMiB);
  ASSERT_LT(brotli_bomb.size(), 2 * kMiB);
  const std::vector<std::pair<std::string, std::string>> gzipped{{"Content-Encoding", "gzip"}};
  const std::vector<std::pair<std::string, std::string>> deflated{{"Content-Encoding", "deflate"}};
  const std::vector<std::pair<std::string, std::string>> brotlied{{"Content-Encoding", "br"}};

  struct Case {
    std::string path;
    Reply reply;
    long status;
    std::size_t body_size;  // when it arrives
    bool stopped;
  };
  const std::vector<Case> cases{
      {"/at-limit", Reply{200, "OK", {}, at_limit}, 200, at_limit.size(), false},
      {"/past-limit", Reply{200, "OK", {}, past_limit}, 200, 0, true},
      {"/error-past-limit", Reply{500, "Oops", {}, past_limit}, 500, 0, true},
      {"/small-gzip", Reply{200, "OK", gzipped, small}, 200, kMiB, false},
      {"/gzip-bomb", Reply{200, "OK", gzipped, bomb}, 200, 0, true},
      {"/small-deflate", Reply{200, "OK", deflated, deflate(std::string(kMiB, 'z'))}, 200, kMiB,
       false},
      {"/deflate-bomb", Reply{200, "OK", deflated, deflate_bomb}, 200, 0, true},
      {"/small-brotli", Reply{200, "OK", brotlied, brotli(std::string(kMiB, 'z'))}, 200, kMiB,
       false},
      {"/brotli-bomb", Reply{200, "OK", brotlied, brotli_bomb}, 200, 0, true},
  };
  LoopbackHttpServer server([&](const Received& r) {
    for (const auto& c : cases) {
      if (c.path == r.target) return c.reply;
    }
    return Reply{404, "Not Found"};
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto exchange = fetch(server, c.path);
    // The head always reaches the document; only the body's read fails.
    EXPECT_EQ(exchange.status, c.status);
    if (c.stopped) {
      EXPECT_EQ(exchange.failed_at, "read");
      EXPECT_EQ(exchange.error, "response body larger than 16 MiB");
    } else {
      EXPECT_EQ(exchange.failed_at, "") << exchange.error;
      EXPECT_EQ(exchange.body_size, c.body_size);
    }
  }
}

TEST_F(HttpReplyBoundsTest, AConnectionThatMovesNoByteIsGivenUp) {
  LoopbackHttpServer server([](const Received& r) {
    if (r.target == "/no-answer") return Reply::hanging();
    return Reply{
        200, "OK", {}, std::string(4096, 'b'), true};  // the head, half the body, then nothing
  });
  shell::HttpClient client(shell::HttpClient::Options{
      allow_port(server.port()), "", "Horvant/0.2.1", 1 << 20, 16 << 20, /*stall_seconds=*/1});

  auto outcome = [&](auto start) {
    auto result = std::make_shared<std::optional<std::string>>();
    start([result](const auto& o) {
      auto* error = std::get_if<std::string>(&o);
      *result = error ? *error : "";
    });
    EXPECT_TRUE(test_support::run_until([&] { return result->has_value(); }));
    return result->value_or("no answer");
  };

  auto silent = std::get<std::uint64_t>(client.create({"GET", server.url("/no-answer"), {}, {}}));
  const auto silent_error = outcome([&](auto done) {
    client.send(silent, [done](shell::Outcome<shell::HttpHead> o) { done(o); });
  });
  EXPECT_EQ(silent_error.rfind("timed out", 0), 0u) << silent_error;

  auto stalled = std::get<std::uint64_t>(client.create({"GET", server.url("/stall"), {}, {}}));
  EXPECT_EQ(outcome([&](auto done) {
              client.send(stalled, [done](shell::Outcome<shell::HttpHead> o) { done(o); });
            }),
            "");
  std::string read_error;
  for (int reads = 0; read_error.empty() && reads < 10; ++reads) {
    read_error = outcome([&](auto done) {
      client.read_body(stalled, [done](shell::Outcome<shell::HttpChunk> o) { done(o); });
    });
  }
  EXPECT_EQ(read_error.rfind("timed out", 0), 0u) << read_error;
  EXPECT_TRUE(test_support::run_until(
      [&] { return client.open_requests() == 0 && client.open_transfers() == 0; }));
  EXPECT_TRUE(test_support::run_until([&] { return server.closed() == 2; }));
}

TEST_F(HttpReplyBoundsTest, ATransferPausedForItsReaderIsGivenUpToo) {
  const std::string big(4 * kMiB, 'p');
  LoopbackHttpServer server([&](const Received&) { return Reply{200, "OK", {}, big}; });
  shell::HttpClient client(shell::HttpClient::Options{
      allow_port(server.port()), "", "Horvant/0.2.1", 64 * 1024, 16 << 20, /*stall_seconds=*/1});
  auto id = std::get<std::uint64_t>(client.create({"GET", server.url("/big"), {}, {}}));
  std::optional<shell::Outcome<shell::HttpHead>> head;
  client.send(id, [&](shell::Outcome<shell::HttpHead> o) { head = std::move(o); });
  ASSERT_TRUE(test_support::run_until([&] { return head.has_value(); }));
  ASSERT_TRUE(std::holds_alternative<shell::HttpHead>(*head));
  // Nobody reads: the transfer pauses with its buffer full, and ends after the stall time.
  EXPECT_TRUE(test_support::run_until([&] { return client.open_transfers() == 0; }));
  EXPECT_TRUE(test_support::run_until([&] { return server.closed() == 1; }));
  // The reader gets what had come, then the reason.
  std::size_t got = 0;
  std::string error;
  while (error.empty()) {
    std::optional<shell::Outcome<shell::HttpChunk>> chunk;
    client.read_body(id, [&](shell::Outcome<shell::HttpChunk> o) { chunk = std::move(o); });
    ASSERT_TRUE(test_support::run_until([&] { return chunk.has_value(); }));
    if (auto* e = std::get_if<std::string>(&*chunk)) {
      error = *e;
    } else {
      ASSERT_FALSE(std::get<shell::HttpChunk>(*chunk).done);
      got += std::get<shell::HttpChunk>(*chunk).data.size();
    }
  }
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, big.size());
  EXPECT_EQ(error.rfind("timed out", 0), 0u) << error;
  EXPECT_EQ(client.open_requests(), 0u);
}

}  // namespace
