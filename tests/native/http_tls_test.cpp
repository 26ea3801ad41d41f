// A server whose certificate the system does not trust is not talked to:
// the request fails in the TLS handshake, before any byte of it is sent.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "service_test_support.h"
#include "shell/services/http/http_client.h"

namespace {

// Self-signed for 127.0.0.1, made for this test only.
constexpr const char* kCertificateAndKey = R"(
-----BEGIN CERTIFICATE-----
MIIBkDCCATagAwIBAgIUN+dZARYZKB2I7FBfiuXtNrTVi04wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNjIwMDMzMFoYDzIxMjYxMTIy
MjAwMzMwWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAQiOTQ5IYBMEjcwIntvpyPF7UnfYO5gVISskQ6maGsSgqAn3FeJIgJh
StVUsD60KU+ZA+QO6Nm7xZMyY8h1DHoio2QwYjAdBgNVHQ4EFgQUzazBtuA1f///
m/PM2J8IlJyvfiMwHwYDVR0jBBgwFoAUzazBtuA1f///m/PM2J8IlJyvfiMwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC
IQDWzKJ7IgBve9nil+K71U6asdK0KEBvdKnE9BOjyT+o8QIgWXpvDjOLMmUufCD7
x44g+K5MHvo5eut2OaMapRG+7wE=
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg1RLprSTruEEqADD0
eCY/r2CvIqz5lt+2WehPlV8J/JKhRANCAAQiOTQ5IYBMEjcwIntvpyPF7UnfYO5g
VISskQ6maGsSgqAn3FeJIgJhStVUsD60KU+ZA+QO6Nm7xZMyY8h1DHoi
-----END PRIVATE KEY-----
)";

// Takes one connection on 127.0.0.1, offers TLS with the certificate above and
// tells whether the handshake got through and a request came.
class UntrustedTlsServer {
 public:
  UntrustedTlsServer() {
    GError* error = nullptr;
    certificate_ = g_tls_certificate_new_from_pem(kCertificateAndKey, -1, &error);
    EXPECT_TRUE(certificate_) << (error ? error->message : "");
    listener_ = g_socket_listener_new();
    port_ = g_socket_listener_add_any_inet_port(listener_, nullptr, &error);
    thread_ = std::thread([this] { serve(); });
  }
  ~UntrustedTlsServer() {
    g_cancellable_cancel(cancellable_);
    thread_.join();
    g_object_unref(listener_);
    g_object_unref(cancellable_);
    if (certificate_) g_object_unref(certificate_);
  }
  int port() const { return port_; }
  bool finished() const { return finished_; }
  bool handshake_done() const { return handshake_done_; }

 private:
  void serve() {
    GSocketConnection* connection =
        g_socket_listener_accept(listener_, nullptr, cancellable_, nullptr);
    if (connection) {
      GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(connection), certificate_, nullptr);
      if (tls) {
        handshake_done_ = g_tls_connection_handshake(G_TLS_CONNECTION(tls), cancellable_, nullptr);
        g_object_unref(tls);
      }
      g_object_unref(connection);
    }
    finished_ = true;
  }

  GTlsCertificate* certificate_ = nullptr;
  GSocketListener* listener_ = nullptr;
  GCancellable* cancellable_ = g_cancellable_new();
  int port_ = 0;
  std::atomic<bool> finished_{false};
  std::atomic<bool> handshake_done_{false};
  std::thread thread_;
};

TEST(HttpTls, AnUntrustedCertificateFailsTheRequest) {
  UntrustedTlsServer server;
  shell::HttpClient client(
      shell::HttpClient::Options{shell::AllowList({"https://**"}), "", "Horvant/0.2.1"});
  auto id = std::get<std::uint64_t>(
      client.create({"GET",
                     "https://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/status",
                     {{"Authorization", "Bearer key"}},
                     std::nullopt}));
  std::optional<shell::Outcome<shell::HttpHead>> outcome;
  client.send(id, [&](shell::Outcome<shell::HttpHead> o) { outcome = std::move(o); });
  ASSERT_TRUE(test_support::run_until([&] { return outcome.has_value(); }));
  ASSERT_TRUE(std::holds_alternative<std::string>(*outcome));
  EXPECT_NE(std::get<std::string>(*outcome).find("certificate"), std::string::npos)
      << std::get<std::string>(*outcome);
  ASSERT_TRUE(test_support::run_until([&] { return server.finished(); }));
  EXPECT_FALSE(server.handshake_done());  // the key never went out
  EXPECT_EQ(client.open_transfers(), 0u);
}

}  // namespace
