// The HTTP client reaches servers through the system's proxy settings: the
// default GProxyResolver, here fed from the environment as on a desktop that
// keeps no settings of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "loopback_http_server.h"
#include "service_test_support.h"
#include "shell/services/http/http_client.h"

namespace {

using test_support::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;
using Received = LoopbackHttpServer::Received;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HttpProxy, ARequestGoesThroughTheSystemsProxy) {
  // A proxy that records the tunnel asked for and refuses it.
  LoopbackHttpServer proxy([](const Received&) { return Reply{403, "Forbidden"}; });
  ScopedEnv https_proxy("https_proxy", proxy.url("/"));
  ScopedEnv no_proxy("no_proxy", "");
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "X-Test");

  shell::HttpClient client(
      shell::HttpClient::Options{shell::AllowList({"https://**"}), "", "Horvant/0.2.1"});
  auto id = std::get<std::uint64_t>(
      client.create({"GET", "https://time.proxy-check.example/api/v1/status", {}, std::nullopt}));
  std::optional<shell::Outcome<shell::HttpHead>> outcome;
  client.send(id, [&](shell::Outcome<shell::HttpHead> o) { outcome = std::move(o); });
  ASSERT_TRUE(test_support::run_until([&] { return outcome.has_value(); }));

  ASSERT_EQ(proxy.received().size(), 1u);
  EXPECT_EQ(proxy.received()[0].method, "CONNECT");
  EXPECT_EQ(proxy.received()[0].target, "time.proxy-check.example:443");
  // The proxy said no: the request fails, as one to a server that cannot be reached.
  EXPECT_TRUE(std::holds_alternative<std::string>(*outcome));
}

}  // namespace
