// One HTTP service through a run of hostile replies to the punch post, as the
// document reads them through the bridge (reading to the end, or giving a read
// or a send up), and then a brotli bomb: every call is answered exactly once,
// nothing stays open, and the bomb is stopped.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/permissions.h"
#include "compressed_bodies.h"
#include "loopback_http_server.h"
#include "service_test_support.h"
#include "shell/services/http/http_service.h"

namespace {

using nlohmann::json;
using test_support::brotli;
using test_support::gzip;
using test_support::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;
using Received = LoopbackHttpServer::Received;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::size_t kMiB = 1 << 20;

// How the document deals with one reply.
enum class Reader {
  whole,           // reads the body to its end or its failure
  gives_up,        // reads what came, then gives up the read that waits (its time-out)
  reads_a_little,  // reads two pieces, then cancels while more come
  cancels_send,    // cancels before the head came
};

struct Step {
  Step(std::string name, Reply reply, Reader reader = Reader::whole, std::string failure = {})
      : name(std::move(name)),
        reply(std::move(reply)),
        reader(reader),
        failure(std::move(failure)) {}
  std::string name;
  Reply reply;
  Reader reader;
  // The text the last call fails with; empty: all succeed; "*": any failure; "?": either.
  std::string failure;
};

// Bridge calls whose answers are counted: each must come exactly once.
class Calls {
 public:
  explicit Calls(shell::Application& app) : app_(app) {}

  std::shared_ptr<std::vector<shell::BridgeReply>> start(const std::string& command, json args) {
    auto answers = std::make_shared<std::vector<shell::BridgeReply>>();
    all_.push_back(answers);
    app_.bridge().dispatch({"app://localhost", "main", command, std::move(args)},
                           [answers](shell::BridgeReply r) { answers->push_back(std::move(r)); });
    return answers;
  }
  shell::BridgeReply wait(const std::shared_ptr<std::vector<shell::BridgeReply>>& answers) {
    EXPECT_TRUE(test_support::run_until([&] { return !answers->empty(); }));
    return answers->empty() ? shell::BridgeReply::failure("no answer") : answers->front();
  }
  shell::BridgeReply call(const std::string& command, json args) {
    return wait(start(command, std::move(args)));
  }
  bool each_answered_once() const {
    return std::all_of(all_.begin(), all_.end(), [](const auto& a) { return a->size() == 1; });
  }

 private:
  shell::Application& app_;
  std::vector<std::shared_ptr<std::vector<shell::BridgeReply>>> all_;
};

TEST(HttpReplySequence, HostileRepliesOneAfterAnotherThenABrotliBombEndEveryCallOnce) {
  const std::string zeros(200 * kMiB, '\0');
  const Headers json_type{{"Content-Type", "application/json"}};
  const Headers gzipped{{"Content-Encoding", "gzip"}};
  const Headers brotlied{{"Content-Encoding", "br"}};
  const std::string too_large = "response body larger than 16 MiB";
  Headers many;
  for (int i = 0; i < 500; ++i) many.emplace_back("X-Many-" + std::to_string(i), "v");
  const std::vector<Step> steps{
      {"a captive portal's page", Reply{200,
                                        "OK",
                                        {{"Content-Type", "text/html"}},
                                        "<html><form action=/login>Anmelden</form></html>"}},
      {"a redirect to the portal's host",
       Reply{302, "Found", {{"Location", "http://portal.example/"}}}, Reader::whole,
       "redirect to an address that is not allowed: http://portal.example/"},
      {"an empty 200", Reply{200, "OK"}},
      {"204", Reply{204, "No Content"}},
      {"304", Reply{304, "Not Modified"}},
      {"a 500 page", Reply{500, "Internal Server Error", {}, "<h1>oops</h1>"}},
      {"an empty 502", Reply{502, "Bad Gateway"}},
      {"a 401 with an error body",
       Reply{401, "Unauthorized", json_type, R"({"error":{"code":"unauthorized","message":"x"}})"}},
      {"text that is not JSON", Reply{200, "OK", json_type, "{\"punch\": "}},
      {"a JSON array", Reply{200, "OK", json_type, "[1,2,3]"}},
      {"a head, then a stall", Reply{200, "OK", json_type, std::string(64 * 1024, ' '), true},
       Reader::gives_up, "request cancelled"},
      {"no head at all", Reply::hanging(), Reader::cancels_send, "request cancelled"},
      {"endless pieces", Reply::streaming(), Reader::reads_a_little, "?"},
      {"endless pieces read on", Reply::streaming(), Reader::whole, too_large},
      {"17 MiB", Reply{200, "OK", {}, std::string(17 * kMiB, 'x')}, Reader::whole, too_large},
      {"a gzip bomb of 200 MiB", Reply{200, "OK", gzipped, gzip(zeros, 1)}, Reader::whole,
       too_large},
      {"gzip that is not gzip", Reply{200, "OK", gzipped, "not gzip at all"}, Reader::whole, "?"},
      {"brotli that is not brotli", Reply{200, "OK", brotlied, std::string(4096, '\xff')},
       Reader::whole, "?"},
      {"brotli cut short",
       Reply{200, "OK", brotlied, brotli(std::string(kMiB, 'b'), 1).substr(0, 20)}, Reader::whole,
       "?"},
      {"two encodings", Reply{200, "OK", {{"Content-Encoding", "gzip, br"}}, brotli(gzip("{}"))}},
      {"an unknown encoding", Reply{200, "OK", {{"Content-Encoding", "zstd"}}, "\x28\xb5\x2f\xfd"}},
      {"header bytes past ASCII", Reply{200, "OK", {{"X-Name", "M\xfcller \xe2\x80\x93"}}, "{}"}},
      {"500 headers", Reply{200, "OK", many, "{}"}},
      {"a header of 60 KiB", Reply{200, "OK", {{"X-Big", std::string(60 * 1024, 'h')}}, "{}"}},
      {"a redirect on the same server", Reply{307, "Temporary Redirect", {{"Location", "/moved"}}}},
      {"a redirect loop", Reply{307, "Temporary Redirect", {{"Location", "/loop"}}}, Reader::whole,
       "too many redirects"},
      {"a JSON string of 1 MiB", Reply{200, "OK", json_type, "\"" + std::string(kMiB, 'j') + "\""}},
      {"a brotli bomb of 200 MiB", Reply{200, "OK", brotlied, brotli(zeros, 1)}, Reader::whole,
       too_large},
  };
  std::size_t current = 0;
  LoopbackHttpServer server([&](const Received& r) {
    if (r.target == "/moved") return Reply{200, "OK", json_type, "{}"};
    if (r.target == "/loop") return Reply{307, "Temporary Redirect", {{"Location", "/loop"}}};
    return steps[current].reply;
  });

  test_support::TempDir dir;
  auto app = test_support::make_app();
  const std::string allowed = "http://127.0.0.1:" + std::to_string(server.port()) + "/**";
  shell::HttpService service(shell::AllowList({allowed}), dir.file("cookies"));
  auto permissions = horvant::document_bridge_permissions();
  permissions.http = shell::AllowList({allowed});
  app->bridge().set_permissions(std::move(permissions));
  ASSERT_EQ(service.start(*app).kind, shell::StartResult::Kind::ok);
  Calls calls(*app);

  for (current = 0; current < steps.size(); ++current) {
    const Step& step = steps[current];
    SCOPED_TRACE(step.name);
    const json body = "eyJwdW5jaCI6e319";  // {"punch":{}}
    auto rid = calls.call("http.fetch",
                          {{"url", server.url("/api/v1/punches")},
                           {"method", "POST"},
                           {"headers", json::array({json::array({"Accept", "application/json"})})},
                           {"body", body}});
    ASSERT_TRUE(rid.ok) << rid.error;
    const json id = {{"rid", rid.value}};
    std::string failure;
    auto head = calls.start("http.fetch_send", id);
    if (step.reader == Reader::cancels_send) {
      ASSERT_TRUE(test_support::run_until([&] { return server.received().size() > 0; }));
      calls.call("http.fetch_cancel", id);
    }
    auto sent = calls.wait(head);
    if (!sent.ok) {
      failure = sent.error;
    } else if (!sent.value.contains("body")) {
      // What the server sends before it stalls; the read after it waits.
      const std::size_t before_stall =
          step.reader == Reader::gives_up ? step.reply.body.size() / 2 : 0;
      std::size_t bytes = 0;
      for (int pieces = 0;; ++pieces) {
        auto read = calls.start("http.fetch_read_body", id);
        const bool give_up = (step.reader == Reader::reads_a_little && pieces == 2) ||
                             (step.reader == Reader::gives_up && bytes >= before_stall);
        if (give_up) calls.call("http.fetch_cancel_body", id);
        auto chunk = calls.wait(read);
        if (!chunk.ok) {
          failure = chunk.error;
          break;
        }
        gsize length = 0;
        g_free(g_base64_decode(chunk.value["data"].get<std::string>().c_str(), &length));
        bytes += length;
        if (chunk.value["done"] || give_up) break;
      }
    }
    if (step.failure == "*") {
      EXPECT_FALSE(failure.empty());
    } else if (step.failure != "?") {
      EXPECT_EQ(failure, step.failure);
    }
    EXPECT_TRUE(test_support::run_until([&] {
      return service.client()->open_requests() == 0 && service.client()->open_transfers() == 0;
    }));
  }
  test_support::run_for(std::chrono::milliseconds(200));  // nothing answers late, or twice
  EXPECT_TRUE(calls.each_answered_once());
  service.stop(*app);
}

}  // namespace
