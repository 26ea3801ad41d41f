/*
 * Exposes the HTTP client to the document as bridge operations: http.fetch checks a request and
 * returns its id (rid), http.fetch_send returns the final head, http.fetch_read_body returns body
 * pieces, and two cancel names end it. Bodies cross the bridge as base64 text both ways, and
 * headers as lists of name and value pairs. Each operation holds only a weak_ptr to the client, so
 * after stop every call fails or does nothing. start settles the cookie jar's path and private
 * folder, builds the client and warms the TLS and proxy backends on a side thread.
 */
#include "shell/services/http/http_service.h"

#include <gio/gio.h>
#include <glib.h>

#include "shell/core/application.h"
#include "shell/services/http/cookie_jar_file.h"
#include "shell/support/gobject_ptr.h"

namespace shell {
namespace {

using nlohmann::json;

std::string to_base64(const std::string& bytes) {
  std::unique_ptr<gchar, decltype(&g_free)> text(
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()), &g_free);
  return text.get();
}

std::optional<std::string> from_base64(const std::string& text) {
  // g_base64_decode accepts anything; a round trip tells real base64 apart.
  gsize length = 0;
  std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(text.c_str(), &length), &g_free);
  std::string decoded(reinterpret_cast<const char*>(bytes.get()), length);
  // Re-encoding always pads, so text that lacks its "=" padding or contains line breaks fails the
  // comparison and is refused.
  if (to_base64(decoded) != text) return std::nullopt;
  return decoded;
}

// A negative, fractional or textual rid gives nothing, which the operations report as "no such
// request".
std::optional<std::uint64_t> rid_of(const json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// The request of http.fetch, or the reason it is not one.
Outcome<HttpRequestSpec> read_spec(const json& args) {
  HttpRequestSpec spec;
  auto method = args.find("method");
  // Without a method string the request is a GET; a bad method is caught later by
  // HttpClient::create.
  spec.method = method != args.end() && method->is_string() ? method->get<std::string>() : "GET";
  auto url = args.find("url");
  if (url == args.end() || !url->is_string()) return std::string("http.fetch needs a url");
  spec.url = url->get<std::string>();
  // A missing or null headers entry means no headers; each pair must be exactly two strings.
  if (auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
    if (!headers->is_array()) return std::string("headers must be a list of name and value pairs");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return std::string("headers must be a list of name and value pairs");
      }
      spec.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (auto body = args.find("body"); body != args.end() && !body->is_null()) {
    if (!body->is_string()) return std::string("body must be base64 text");
    auto bytes = from_base64(body->get<std::string>());
    if (!bytes) return std::string("body must be base64 text");
    spec.body = std::move(*bytes);
  }
  return spec;
}

// The jar sits at <user cache dir>/<app identifier>/.cookies.
std::string default_cookie_jar(const std::string& app_id) {
  std::unique_ptr<gchar, decltype(&g_free)> folder(
      g_build_filename(g_get_user_cache_dir(), app_id.c_str(), nullptr), &g_free);
  std::unique_ptr<gchar, decltype(&g_free)> jar(g_build_filename(folder.get(), ".cookies", nullptr),
                                                &g_free);
  return jar.get();
}

// The first TLS connection sets up GIO's TLS backend and reads the system's trust
// store, and the first request asks for the proxy resolver, which loads its module:
// tens of milliseconds that would hold the main loop at the first request. Done once
// on a short-lived thread of its own, they are ready before the document asks.
void prepare_network_backends() {
  // If the thread cannot be created the work is skipped, and the first request does it on the main
  // loop instead.
  GThread* thread = g_thread_try_new(
      "http-prepare",
      [](gpointer) -> gpointer {
        GObjectPtr<GTlsDatabase> trust(
            g_tls_backend_get_default_database(g_tls_backend_get_default()));
        g_proxy_resolver_get_default();
        return nullptr;
      },
      nullptr, nullptr);
  if (thread) g_thread_unref(thread);  // runs on by itself; nothing waits for it
}

}  // namespace

HttpService::HttpService(AllowList allow, std::string cookie_jar)
    : allow_(std::move(allow)), cookie_jar_(std::move(cookie_jar)) {}

HttpService::~HttpService() = default;

StartResult HttpService::start(Application& app) {
  // An empty path from the constructor means the default place in the user's cache folder.
  if (cookie_jar_.empty()) cookie_jar_ = default_cookie_jar(app.config().identifier);
  std::unique_ptr<gchar, decltype(&g_free)> folder(g_path_get_dirname(cookie_jar_.c_str()),
                                                   &g_free);
  // The folder is made owner-only (0700), and the jar is opened only when the folder exists or
  // could be made.
  if (g_mkdir_with_parents(folder.get(), 0700) == 0) {
    // There is a private jar from the start; a link at its place is replaced.
    std::string error;
    open_cookie_jar(cookie_jar_, error);
  }
  // Buffer, body and stall limits keep HttpClient's defaults; only the allow list, jar path and
  // user agent are set here.
  client_ = std::make_shared<HttpClient>(
      HttpClient::Options{allow_, cookie_jar_, "Horvant/" HORVANT_VERSION});
  prepare_network_backends();

  // The operations hold a weak_ptr, so they never keep the client alive after stop.
  std::weak_ptr<HttpClient> weak = client_;
  Bridge& bridge = app.bridge();
  // Only checks and registers the request; nothing is sent until http.fetch_send.
  bridge.add_operation("http.fetch", [weak](const BridgeCall& call, Responder respond) {
    auto client = weak.lock();
    if (!client) return respond(BridgeReply::failure("HTTP client stopped"));
    auto spec = read_spec(call.args);
    if (auto* error = std::get_if<std::string>(&spec)) return respond(BridgeReply::failure(*error));
    auto id = client->create(std::move(std::get<HttpRequestSpec>(spec)));
    if (auto* error = std::get_if<std::string>(&id)) return respond(BridgeReply::failure(*error));
    respond(BridgeReply::success(std::get<std::uint64_t>(id)));
  });
  // The reply comes when the final head arrives, after every redirect, or with the error text.
  bridge.add_operation("http.fetch_send", [weak](const BridgeCall& call, Responder respond) {
    auto client = weak.lock();
    auto rid = rid_of(call.args);
    if (!client || !rid) return respond(BridgeReply::failure("no such request"));
    client->send(*rid, [respond](Outcome<HttpHead> outcome) {
      if (auto* error = std::get_if<std::string>(&outcome)) {
        return respond(BridgeReply::failure(*error));
      }
      auto& head = std::get<HttpHead>(outcome);
      json headers = json::array();
      // Each header becomes a two-element array, keeping repeated names and their order.
      for (auto& [name, value] : head.headers) headers.push_back(json::array({name, value}));
      json reply{{"status", head.status},
                 {"statusText", head.status_text},
                 {"url", head.url},
                 {"headers", std::move(headers)}};
      // The body key is present only when the head carries one.
      if (head.body) reply["body"] = to_base64(*head.body);
      respond(BridgeReply::success(std::move(reply)));
    });
  });
  // Each reply holds one base64 piece and done; the document asks again until done is true.
  bridge.add_operation("http.fetch_read_body", [weak](const BridgeCall& call, Responder respond) {
    auto client = weak.lock();
    auto rid = rid_of(call.args);
    if (!client || !rid) return respond(BridgeReply::failure("no such request"));
    client->read_body(*rid, [respond](Outcome<HttpChunk> outcome) {
      if (auto* error = std::get_if<std::string>(&outcome)) {
        return respond(BridgeReply::failure(*error));
      }
      auto& chunk = std::get<HttpChunk>(outcome);
      // A piece may be empty only with done set, at the end of the body.
      respond(BridgeReply::success({{"data", to_base64(chunk.data)}, {"done", chunk.done}}));
    });
  });
  // Both names share one handler, and it answers success even for an unknown or finished rid.
  for (const char* name : {"http.fetch_cancel", "http.fetch_cancel_body"}) {
    bridge.add_operation(name, [weak](const BridgeCall& call, Responder respond) {
      auto client = weak.lock();
      auto rid = rid_of(call.args);
      if (client && rid) client->cancel(*rid);
      respond(BridgeReply::success());
    });
  }
  return StartResult::ok();
}

// Dropping the client cancels its running requests, and any later bridge call finds no client
// behind its weak_ptr.
void HttpService::stop(Application&) { client_.reset(); }

}  // namespace shell
