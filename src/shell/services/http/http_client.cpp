/*
 * Runs each HTTP request of the document on libsoup and the GLib main loop, from checking its spec
 * to handing over its body piece by piece. A shared Core holds the session, cookie store and the
 * map of open requests by id, and each Request holds only a weak_ptr to it, so callbacks that
 * arrive after the client is gone return without touching anything. A request goes create, send,
 * then read_body until a chunk says done. Each hop runs start_hop, then on_sent, which retries
 * without cookies or follows a redirect through start_next_hop, or delivers the head. pump and
 * on_read then stream the body, with one stall clock watching every phase.
 */
#include "shell/services/http/http_client.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>

#include "shell/services/http/cookie_store.h"
#include "shell/support/gobject_ptr.h"
#include "shell/support/main_thread.h"

// Keeps kHttpUriFlags, used below to resolve redirect targets, equal to the flags libsoup itself
// uses for HTTP URIs.
static_assert(shell::kHttpUriFlags == SOUP_HTTP_URI_FLAGS);

namespace shell {
namespace {

// The 20th redirect is still followed; the 21st fails the request.
constexpr int kMaxRedirects = 20;
// Each body read asks for at most 64 KiB, so one chunk never exceeds that.
constexpr gsize kReadSize = 64 * 1024;

// Lets a GError from a GIO call be freed on every return path, including the early returns into
// fail.
struct ErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Lowercases byte by byte; bytes above 0x7F go through unsigned char so tolower is never given a
// negative value.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts only characters allowed in an HTTP token, for methods and header names; the empty string
// is rejected.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// A value with CR, LF or NUL could end its header line and start another, so it is refused.
bool is_header_value(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Header bytes as the code points U+0000 to U+00FF, so that each is a valid
// ByteString for the document's Response whatever the server sent.
std::string latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Each byte is taken as the code point of the same number and written as UTF-8: 0x41 stays "A",
  // and 0xE9 becomes 0xC3 0xA9.
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// False when either address is not http(s), since http_url_parts then gives nothing.
bool same_origin(GUri* a, GUri* b) {
  auto pa = http_url_parts(a);
  auto pb = http_url_parts(b);
  return pa && pb && pa->scheme == pb->scheme && pa->host == pb->host && pa->port == pb->port;
}

// Header names are compared lowercased, so the names passed in must already be lowercase.
void remove_headers(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    const std::string name = lower(header.first);
    return std::find(names.begin(), names.end(), name) != names.end();
  });
}

// A head too large for the server, with cookies that may be the cause: 431,
// or the 400 that nginx and Apache answer with once cookies pass the 8 KiB
// their header lines may hold.
bool refused_for_its_cookies(guint status, std::size_t cookie_bytes) {
  // For example, 400 with 9000 cookie bytes counts as refused for its cookies, while 400 with 5000
  // bytes, or any status when no Cookie header was sent, does not.
  return cookie_bytes > 0 && (status == 431 || (status == 400 && cookie_bytes > 8192));
}

bool is_redirect(guint status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Owned by the client alone; requests reach it only through a weak_ptr, so it dies with the
// client.
struct HttpClient::Core {
  explicit Core(Options o)
      : options(std::move(o)),
        session(soup_session_new_with_options(
            "user-agent", options.user_agent.c_str(),
            // Our own clock gives a request up (stall_seconds); libsoup's would
            // end a paused one with a text of its own.
            "timeout", 0u, "idle-timeout", 60u, "max-conns", 64, "max-conns-per-host", 32,
            nullptr)),
        cookies(options.cookie_jar) {}

  Options options;
  GObjectPtr<SoupSession> session;
  CookieStore cookies;
  // Every request from create until its body is finished, its error is delivered or it is
  // cancelled.
  std::map<std::uint64_t, std::shared_ptr<Request>> requests;
  std::uint64_t next_id = 1;
  // Requests whose send has begun and whose transfer has not ended; end_transfer lowers it at most
  // once per request.
  std::size_t transfers = 0;
};

struct HttpClient::Request {
  std::uint64_t id = 0;
  HttpRequestSpec spec;
  UriPtr uri;  // of the current hop
  std::weak_ptr<Core> core;
  std::function<void(Outcome<HttpHead>)> send_done;
  std::function<void(Outcome<HttpChunk>)> read_done;
  GObjectPtr<GCancellable> cancellable;  // of the current hop
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> stream;
  // Set by send, so a second send of the same id is refused.
  bool sent = false;
  bool active = false;  // counted in transfers
  bool head_delivered = false;
  // True while one read is in flight; pump starts no second one.
  bool reading = false;
  bool body_done = false;
  // Body bytes read but not yet handed to a reader.
  std::string buffer;
  // Kept so that a later read_body gets the error once the buffer is drained.
  std::optional<std::string> error;
  std::size_t body_bytes = 0;
  int redirects = 0;
  std::size_t cookie_bytes = 0;  // sent with the current hop
  // Limits the retry without cookies to one per request, whatever the later hops answer.
  bool cookies_dropped = false;
  guint stall_source = 0;
};

namespace {

using Request = HttpClient::Request;
using RequestPtr = std::shared_ptr<Request>;

// Keeps a request alive for one asynchronous call of GIO or libsoup.
RequestPtr* hold(const RequestPtr& request) {
  // Each asynchronous call gets its own heap copy of the shared_ptr, so the request outlives the
  // call; take must reclaim it exactly once.
  return std::make_unique<RequestPtr>(request).release();
}
// Deletes the heap copy made by hold and returns the request it kept alive.
RequestPtr take(gpointer data) {
  std::unique_ptr<RequestPtr> held(static_cast<RequestPtr*>(data));
  return *held;
}

template <class Done, class Value>
void deliver(Done& done, Value value) {
  // Hands the call to post_to_main rather than running it here, then clears done, so a second
  // deliver for the same callback does nothing.
  if (!done) return;
  post_to_main(
      [done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
  done = nullptr;
}

}  // namespace

// The transfer's end, whatever the reason; what it read stays for the reader.
static void end_transfer(HttpClient::Core& core, Request& request, bool abort) {
  // Every phase shares this teardown: the stall timer goes, an abort cancels pending GIO work, and
  // the active flag makes the transfer count drop only once.
  if (request.stall_source) g_source_remove(request.stall_source);
  request.stall_source = 0;
  if (abort && request.cancellable) g_cancellable_cancel(request.cancellable.get());
  request.stream.reset();
  request.message.reset();
  if (request.active) {
    request.active = false;
    --core.transfers;
  }
}

// The transfer failed: the waiting callback learns why, and a reader gets
// what was read before the error.
static void fail(HttpClient::Core& core, const RequestPtr& request, std::string error) {
  // Only the first error counts, and none after the body has ended.
  if (request->error || request->body_done) return;
  request->error = error;
  end_transfer(core, *request, true);
  if (!request->head_delivered) {
    deliver(request->send_done, Outcome<HttpHead>(error));
    core.requests.erase(request->id);
    return;
  }
  // With data still buffered, the error waits in request->error; read_body hands over the buffer
  // first and the error on the next call.
  if (request->read_done && request->buffer.empty()) {
    deliver(request->read_done, Outcome<HttpChunk>(error));
    core.requests.erase(request->id);
  }
}

// Called when a hop starts, at each chunk and when the head is delivered, so the limit counts from
// the last movement, not from the start.
static void restart_stall_clock(HttpClient::Core& core, const RequestPtr& request) {
  if (request->stall_source) g_source_remove(request->stall_source);
  request->stall_source = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(core.options.stall_seconds),
      [](gpointer data) -> gboolean {
        auto& request = *static_cast<RequestPtr*>(data);
        // Cleared before fail, so end_transfer does not try to remove the source that is firing
        // now.
        request->stall_source = 0;
        if (auto core = request->core.lock()) {
          fail(*core, request,
               "timed out: nothing moved in " + std::to_string(core->options.stall_seconds) +
                   " seconds");
        }
        return G_SOURCE_REMOVE;
      },
      hold(request), [](gpointer data) { take(data); });
}

static void pump(HttpClient::Core& core, const RequestPtr& request);

// A completed read resumes here; the reference from hold is reclaimed first, whatever happens
// next.
static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  RequestPtr request = take(data);
  GError* raw = nullptr;
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
      g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw), &g_bytes_unref);
  ErrorPtr error(raw);
  request->reading = false;
  auto core = request->core.lock();
  // A cancel or failure during the read leaves the request inactive; its result is dropped.
  if (!core || !request->active) return;  // given up meanwhile
  if (error) return fail(*core, request, error->message);
  gsize size = 0;
  const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // A read of zero bytes is the end of the body: the transfer ends cleanly, and a waiting reader
  // gets the rest with done set and the request is dropped.
  if (size == 0) {
    request->body_done = true;
    end_transfer(*core, *request, false);
    if (request->read_done) {
      deliver(request->read_done, Outcome<HttpChunk>(HttpChunk{std::move(request->buffer), true}));
      request->buffer.clear();
      core->requests.erase(request->id);
    }
    return;
  }
  // Counted after decoding: a small compressed reply cannot grow without bound.
  request->body_bytes += size;
  // The message divides by 2^20: the default 16 << 20 reads "16 MiB".
  if (request->body_bytes > core->options.body_limit) {
    return fail(
        *core, request,
        "response body larger than " + std::to_string(core->options.body_limit >> 20) + " MiB");
  }
  // Any bytes count as movement, so the stall clock starts over.
  restart_stall_clock(*core, request);
  request->buffer.append(data_bytes, size);
  // A waiting reader takes everything buffered at once; without one the bytes stay until read_body
  // asks.
  if (request->read_done) {
    deliver(request->read_done, Outcome<HttpChunk>(HttpChunk{std::move(request->buffer), false}));
    request->buffer.clear();
  }
  pump(*core, request);
}

// Reads on while the reader keeps up: a full buffer pauses the transfer.
static void pump(HttpClient::Core& core, const RequestPtr& request) {
  // Does nothing without a body stream, with a read in flight, or after the end or an error.
  if (!request->stream || request->reading || request->body_done || request->error) return;
  // With no reader waiting and buffer_limit bytes held, reading pauses until read_body drains the
  // buffer; the stall clock keeps running meanwhile.
  if (!request->read_done &&
      request->buffer.size() >= static_cast<std::size_t>(core.options.buffer_limit)) {
    return;
  }
  request->reading = true;
  g_input_stream_read_bytes_async(request->stream.get(), kReadSize, G_PRIORITY_DEFAULT,
                                  request->cancellable.get(), on_read, hold(request));
}

static void start_hop(HttpClient::Core& core, const RequestPtr& request);

// Leaves the current hop, whose body is not wanted (its connection goes with it), for the next.
static void start_next_hop(HttpClient::Core& core, const RequestPtr& request,
                           GObjectPtr<GInputStream> hop_stream) {
  // Cancelling the old hop's token ends its pending work; start_hop then makes a new token and
  // message for the next hop.
  g_cancellable_cancel(request->cancellable.get());
  request->stream.reset();
  hop_stream.reset();
  start_hop(core, request);
}

// The head of one hop arrives here; each hop ends in fail, a retry or redirect through
// start_next_hop, or the delivered head.
static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  RequestPtr request = take(data);
  GError* raw = nullptr;
  GObjectPtr<GInputStream> stream(soup_session_send_finish(SOUP_SESSION(source), result, &raw));
  ErrorPtr error(raw);
  auto core = request->core.lock();
  if (!core || !request->active) return;
  if (error) return fail(*core, request, error->message);

  SoupMessage* message = request->message.get();
  const guint status = soup_message_get_status(message);
  // A reply to an https address that came without TLS is the proxy's answer
  // to its tunnel, not the server's.
  if (g_str_equal(g_uri_get_scheme(request->uri.get()), "https") &&
      !soup_message_get_tls_peer_certificate(message)) {
    // The status is the proxy's, so the message names it.
    return fail(*core, request, "the proxy refused the connection: HTTP " + std::to_string(status));
  }
  // Cookies are taken before any redirect is followed, so those set by a redirecting reply go with
  // the next hop.
  core->cookies.take_from(message, request->uri.get());
  // Retried only when this hop sent cookies and the request has not retried before; a second
  // refusal goes on to the caller as an ordinary reply.
  if (refused_for_its_cookies(status, request->cookie_bytes) && !request->cookies_dropped) {
    // No cookie may block a server for good: its cookies go, and the request,
    // which the server refused unread, is sent once more without them.
    request->cookies_dropped = true;
    core->cookies.forget(request->uri.get());
    return start_next_hop(*core, request, std::move(stream));
  }
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  const char* location = soup_message_headers_get_one(headers, "Location");
  if (is_redirect(status) && location) {
    // Location may be relative and is resolved against the current hop; if it cannot be parsed,
    // next is null and the raw text serves only for the error message.
    UriPtr next(g_uri_parse_relative(request->uri.get(), location, kHttpUriFlags, nullptr));
    std::unique_ptr<char, decltype(&g_free)> next_text(
        next ? g_uri_to_string(next.get()) : g_strdup(location), &g_free);
    auto parts = next ? http_url_parts(next.get()) : std::nullopt;
    // Every hop passes the same allow list as the first address; an unparsable target fails here
    // too.
    if (!parts || !core->options.allow.allows(*parts)) {
      return fail(*core, request,
                  std::string("redirect to an address that is not allowed: ") + next_text.get());
    }
    if (++request->redirects > kMaxRedirects) return fail(*core, request, "too many redirects");
    auto& spec = request->spec;
    // A 303 turns any method but HEAD into a body-less GET; 301 and 302 do so only for POST, and
    // other methods keep their body.
    if ((status == 303 && spec.method != "HEAD") ||
        ((status == 301 || status == 302) && spec.method == "POST")) {
      spec.method = "GET";
      spec.body.reset();
      remove_headers(spec.headers,
                     {"content-type", "content-encoding", "content-language", "content-location"});
    }
    // The key for one server is not handed to another.
    if (!same_origin(request->uri.get(), next.get()))
      remove_headers(spec.headers, {"authorization"});
    // The final hop's address is what head.url reports.
    spec.url = next_text.get();
    request->uri = std::move(next);
    return start_next_hop(*core, request, std::move(stream));
  }

  HttpHead head;
  head.status = status;
  head.status_text = latin1(
      soup_message_get_reason_phrase(message) ? soup_message_get_reason_phrase(message) : "");
  head.url = request->spec.url;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    head.headers.emplace_back(latin1(name), latin1(value));
  }
  // Kept only for the final reply; redirect and retry hops drop theirs in start_next_hop.
  request->stream = std::move(stream);
  request->head_delivered = true;
  restart_stall_clock(*core, request);
  deliver(request->send_done, Outcome<HttpHead>(std::move(head)));
  // Body reading begins at once, before any read_body, and fills the buffer up to buffer_limit.
  pump(*core, request);
}

// Starts one hop from the request's current spec and uri; used for the first send, each redirect
// and the retry without cookies.
static void start_hop(HttpClient::Core& core, const RequestPtr& request) {
  const auto& spec = request->spec;
  // A fresh token per hop, since start_next_hop cancelled the previous one.
  request->cancellable.reset(g_cancellable_new());
  request->message.reset(soup_message_new_from_uri(spec.method.c_str(), request->uri.get()));
  SoupMessage* message = request->message.get();
  // Each hop is checked here before it is followed.
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  for (const auto& [name, value] : spec.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // Cookies are chosen for this hop's own address, so a redirect to another origin carries that
  // origin's cookies, not the first one's.
  const auto cookie = core.cookies.header_for(request->uri.get());
  if (!cookie.empty()) soup_message_headers_append(headers, "Cookie", cookie.c_str());
  // Zero when no Cookie header went out, which keeps refused_for_its_cookies from ever retrying
  // such a hop.
  request->cookie_bytes = cookie.size();
  if (spec.body) {
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> body(
        g_bytes_new(spec.body->data(), spec.body->size()), &g_bytes_unref);
    // No type of our own: the caller's Content-Type header, or none.
    soup_message_set_request_body_from_bytes(message, nullptr, body.get());
  }
  // The clock also covers waiting for the head, since libsoup's own timeout is off.
  restart_stall_clock(core, request);
  soup_session_send_async(core.session.get(), message, G_PRIORITY_DEFAULT,
                          request->cancellable.get(), on_sent, hold(request));
}

HttpClient::HttpClient(Options options) : core_(std::make_shared<Core>(std::move(options))) {}

// Requests are moved out first so that erasing from core_->requests during teardown cannot disturb
// the loop; any GIO callback that arrives later finds the core gone through its weak_ptr and
// returns.
HttpClient::~HttpClient() {
  auto requests = std::move(core_->requests);
  for (auto& [id, request] : requests) {
    end_transfer(*core_, *request, true);
    deliver(request->send_done, Outcome<HttpHead>(std::string("request cancelled")));
    deliver(request->read_done, Outcome<HttpChunk>(std::string("request cancelled")));
  }
  // Closes the session's connections after every request has been torn down.
  soup_session_abort(core_->session.get());
}

// Checks the address against the allow list, the method and every header before anything exists; a
// failure returns only the error text.
Outcome<std::uint64_t> HttpClient::create(HttpRequestSpec spec) {
  UriPtr uri = parse_http_guri(spec.url);
  auto parts = uri ? http_url_parts(uri.get()) : std::nullopt;
  if (!parts || !core_->options.allow.allows(*parts)) return "URL not allowed: " + spec.url;
  if (!is_token(spec.method)) return "invalid HTTP method: " + spec.method;
  for (const auto& [name, value] : spec.headers) {
    if (!is_token(name) || !is_header_value(value)) return "invalid header: " + name;
  }
  auto request = std::make_shared<Request>();
  request->spec = std::move(spec);
  request->uri = std::move(uri);
  request->core = core_;
  // Ids start at 1 and are never reused while the client lives.
  request->id = core_->next_id++;
  // Stays in the map until its body ends, its error reaches a callback or it is cancelled; a
  // request that is created but never sent stays until cancel.
  core_->requests[request->id] = request;
  return request->id;
}

void HttpClient::send(std::uint64_t id, std::function<void(Outcome<HttpHead>)> done) {
  auto it = core_->requests.find(id);
  // A second send or an unknown id fails through deliver, so even then the callback runs later and
  // not inside this call.
  if (it == core_->requests.end() || it->second->sent) {
    const bool known = it != core_->requests.end();
    deliver(done,
            Outcome<HttpHead>(std::string(known ? "request already sent" : "no such request")));
    return;
  }
  auto request = it->second;
  request->sent = true;
  request->send_done = std::move(done);
  // Counting starts here, not at create, so open_transfers counts only requests that were sent.
  request->active = true;
  ++core_->transfers;
  start_hop(*core_, request);
}

void HttpClient::read_body(std::uint64_t id, std::function<void(Outcome<HttpChunk>)> done) {
  auto it = core_->requests.find(id);
  // Only one reader may wait at a time, and only after the head was delivered.
  if (it == core_->requests.end() || !it->second->head_delivered || it->second->read_done) {
    const char* error = it == core_->requests.end() ? "no such request"
                        : it->second->read_done     ? "body already being read"
                                                    : "response not received yet";
    deliver(done, Outcome<HttpChunk>(std::string(error)));
    return;
  }
  auto request = it->second;
  // Buffered data, or the end, is answered at once; for example, with 10 KiB buffered and an error
  // stored, this call returns the 10 KiB with done false and the next returns the error.
  if (!request->buffer.empty() || request->body_done) {
    HttpChunk chunk{std::move(request->buffer), request->body_done};
    request->buffer.clear();
    // The final chunk ends the request's life in the map.
    if (chunk.done) core_->requests.erase(it);
    deliver(done, Outcome<HttpChunk>(std::move(chunk)));
    // The buffer was just drained, so a paused transfer can read on.
    pump(*core_, request);
    return;
  }
  // Reached only with the buffer empty, so nothing read before the error is lost.
  if (request->error) {
    deliver(done, Outcome<HttpChunk>(*request->error));
    core_->requests.erase(it);
    return;
  }
  // Waits for on_read, which will deliver the next chunk or the end, or for fail.
  request->read_done = std::move(done);
  pump(*core_, request);
}

// An unknown or finished id is ignored.
void HttpClient::cancel(std::uint64_t id) {
  auto it = core_->requests.find(id);
  if (it == core_->requests.end()) return;
  auto request = it->second;
  // Erased before teardown so no later callback can find it; the local shared_ptr keeps it alive
  // until this call returns.
  core_->requests.erase(it);
  end_transfer(*core_, *request, true);
  deliver(request->send_done, Outcome<HttpHead>(std::string("request cancelled")));
  deliver(request->read_done, Outcome<HttpChunk>(std::string("request cancelled")));
}

std::size_t HttpClient::open_requests() const { return core_->requests.size(); }

// Counts only requests that were sent and whose transfer has not ended, which is fewer than
// open_requests when some are only created or waiting to be read.
std::size_t HttpClient::open_transfers() const { return core_->transfers; }

}  // namespace shell
