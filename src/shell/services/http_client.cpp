/*
 * Runs HTTP requests for the application on a worker thread that drives libcurl, and hands results
 * back to the main thread through post_to_main. create() checks a request spec and stores it under
 * the client's mutex. send() queues a start command for the worker, and read_body() pulls the body
 * chunk by chunk. On the worker, on_header and on_body fill the Request while the transfer runs.
 * done() either follows an allowed redirect on the same handle or ends the request. Request fields
 * are split into two groups: those the client's mutex guards, and those only the worker touches.
 * All transfers share one cookie store, which is read from and written back to the jar file.
 */
#include "shell/services/http_client.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>

#include "shell/main_thread.h"
#include "shell/services/cookie_jar_file.h"
#include "shell/services/curl_library.h"

namespace shell {
namespace {

// Counted per request across all hops in done(). The 21st redirect fails the request with "too
// many redirects".
constexpr int kMaxRedirects = 20;

// Lowercases byte by byte. The unsigned char cast keeps bytes above 127 from reaching std::tolower
// as negative values.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// True for a non-empty run of letters, digits and the listed punctuation. create() uses it for
// both the method and header names, so "GET" passes while "GET " or an empty name is refused.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// Refuses CR, LF and NUL, so a value cannot end its header line early and add lines of its own to
// the request.
bool is_header_value(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Strips spaces and tabs at the front, and also CR and LF at the back, so a raw line part such as
// "  v\r\n" yields "v".
std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// done() uses this to decide whether Authorization may follow a redirect.
bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// Erases every header whose lowercased name is in `names`, so the names passed in must be
// lowercase; then "Content-Type" matches "content-type".
void remove_headers(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    const std::string name = lower(header.first);
    return std::find(names.begin(), names.end(), name) != names.end();
  });
}

}  // namespace

// One request. The fields above the line are guarded by the client's mutex;
// those below belong to the worker thread.
struct HttpClient::Request {
  // Assigned in create() under the client's mutex. It is also the key in requests_ and in the
  // worker's active map.
  std::uint64_t id = 0;
  // Set by send(). Each path that posts it (head, error, cancel, destructor) also clears it, so it
  // runs at most once.
  std::function<void(Outcome<HttpHead>)> send_done;
  // A read that found nothing buffered. The next body bytes, the end or an error is posted to it.
  std::function<void(Outcome<HttpChunk>)> read_done;
  bool sent = false;
  bool cancelled = false;
  bool head_delivered = false;
  bool body_done = false;
  // Set when on_body paused the transfer on a full buffer. read_body clears it and queues
  // resume().
  bool paused = false;
  // Decoded body bytes not yet handed to a reader.
  std::string buffer;
  // Set by done() on failure. read_body hands it out only after the buffered bytes have gone.
  std::optional<std::string> error;
  // ---------------------------------------------------------------------
  HttpRequestSpec spec;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  long status = 0;
  std::string reason;
  HeaderList headers;
  std::optional<std::string> location;
  // Set by on_header when a redirect status comes with a Location. done() then follows the hop
  // instead of ending the request.
  bool redirecting = false;
  bool head_ready = false;  // the final head is in, not yet handed on
  // A Set-Cookie header was seen. done() writes the jar when the transfer ends.
  bool saw_cookie = false;
  int redirects = 0;
  std::size_t body_bytes = 0;          // of the current hop, decoded
  std::optional<std::string> refused;  // why a callback stopped the transfer
  // Back pointer for the static libcurl callbacks, which receive only the Request.
  HttpClient* client = nullptr;
};

// Owns the thread that drives libcurl. Other threads reach it only through push(), and the queued
// commands run on that thread at the top of each loop round.
struct HttpClient::Worker {
  // The thread starts in the initializer list. `thread` is declared last, so every other member is
  // already constructed when run() begins.
  explicit Worker(HttpClient& client) : client(client), thread([this] { run(); }) {}
  // Sets stopping under the queue lock, then wakes the thread and joins it. run() then tears down
  // all active transfers and saves the jar before it returns.
  ~Worker() {
    {
      std::lock_guard lock(queue_mutex);
      stopping = true;
    }
    wake();
    thread.join();
  }

  // Notifies the condition variable for the wait before libcurl is opened, and calls multi_wakeup
  // to break multi_poll once it is. multi_mutex keeps the pointer from being cleaned up during
  // that call.
  void wake() {
    queue_ready.notify_one();
    std::lock_guard lock(multi_mutex);
    if (multi) curl().multi_wakeup(multi);
  }

  void push(std::function<void(Worker&)> command) {
    {
      std::lock_guard lock(queue_mutex);
      queue.push_back(std::move(command));
    }
    wake();
  }

  void run();
  void start(const std::shared_ptr<Request>& request);
  void configure(Request& request);
  void finish(Request& request);
  void cancel(std::uint64_t id);
  void resume(std::uint64_t id);
  void done(CURL* easy, CURLcode code);
  void deliver_head(Request& request, bool complete);
  void load_jar();
  void save_jar();
  bool count_body(Request& request, size_t length);

  static size_t on_header(char* data, size_t size, size_t count, void* user);
  static size_t on_body(char* data, size_t size, size_t count, void* user);

  HttpClient& client;
  std::mutex queue_mutex;
  std::condition_variable queue_ready;  // until libcurl is open; then curl_multi_wakeup
  std::deque<std::function<void(Worker&)>> queue;
  bool stopping = false;
  std::mutex multi_mutex;  // guards the pointer for curl_multi_wakeup from other threads
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  CURL* jar = nullptr;
  bool jar_kept = false;  // the jar's file could be opened: it is written back
  // Requests that have a live easy handle, keyed by id. Only the worker thread touches this map.
  std::map<std::uint64_t, std::shared_ptr<Request>> active;
  // Atomic because open_transfers() reads it from other threads.
  std::atomic<std::size_t> transfers{0};
  std::thread thread;
};

HttpClient::HttpClient(Options options) : options_(std::move(options)) {
  worker_ = std::make_unique<Worker>(*this);
}

// The worker is destroyed first, so no worker code touches requests_ any more. Then every pending
// callback is answered with "request cancelled" on the main thread.
HttpClient::~HttpClient() {
  worker_.reset();
  std::lock_guard lock(mutex_);
  for (auto& [id, request] : requests_) {
    if (request->send_done) {
      post_to_main([done = std::move(request->send_done)] { done("request cancelled"); });
    }
    if (request->read_done) {
      post_to_main([done = std::move(request->read_done)] { done("request cancelled"); });
    }
  }
  requests_.clear();
}

void HttpClient::post(std::function<void(Worker&)> command) { worker_->push(std::move(command)); }

// Checks everything on the calling thread before storing: the URL must parse and pass the allow
// list, the method and each header name must be tokens, and values may not hold line breaks.
// Nothing reaches the worker until send().
Outcome<std::uint64_t> HttpClient::create(HttpRequestSpec spec) {
  auto parts = parse_http_url(spec.url);
  if (!parts || !options_.allow.allows(*parts)) return "URL not allowed: " + spec.url;
  if (!is_token(spec.method)) return "invalid HTTP method: " + spec.method;
  for (const auto& [name, value] : spec.headers) {
    if (!is_token(name) || !is_header_value(value)) return "invalid header: " + name;
  }
  auto request = std::make_shared<Request>();
  request->spec = std::move(spec);
  request->client = this;
  std::lock_guard lock(mutex_);
  request->id = next_id_++;
  requests_[request->id] = request;
  return request->id;
}

// Marks the request sent under the lock, so a second send fails with "request already sent".
// Errors are posted rather than called, so `done` always runs later on the main thread.
void HttpClient::send(std::uint64_t id, std::function<void(Outcome<HttpHead>)> done) {
  std::shared_ptr<Request> request;
  {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(id);
    if (it == requests_.end() || it->second->sent) {
      post_to_main([done = std::move(done), known = it != requests_.end()] {
        done(known ? "request already sent" : "no such request");
      });
      return;
    }
    request = it->second;
    request->sent = true;
    request->send_done = std::move(done);
  }
  // The command holds its own shared_ptr, so the request outlives a cancel() that drops it from
  // requests_ first; start() then sees `cancelled` and returns.
  post([request](Worker& worker) { worker.start(request); });
}

// Serves one chunk per call: whatever is buffered, or the stored error, or the end. Otherwise it
// parks `done` in read_done for on_body or done() to answer. Only one read may be pending at a
// time.
void HttpClient::read_body(std::uint64_t id, std::function<void(Outcome<HttpChunk>)> done) {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(id);
  if (it == requests_.end() || !it->second->head_delivered || it->second->read_done) {
    const char* error = it == requests_.end()   ? "no such request"
                        : it->second->read_done ? "body already being read"
                                                : "response not received yet";
    post_to_main([done = std::move(done), error] { done(std::string(error)); });
    return;
  }
  auto& request = *it->second;
  if (!request.buffer.empty() || request.body_done || request.error) {
    // An error is reported only once the buffer is empty, and after that the request is gone.
    if (request.buffer.empty() && request.error) {
      post_to_main([done = std::move(done), error = *request.error] { done(error); });
      requests_.erase(it);
      return;
    }
    // `done` is true only for a clean end. With 10 buffered bytes, body_done set and no error, the
    // last chunk goes out and the request is erased. With an error instead, the bytes go out first
    // and the next read gets the error.
    HttpChunk chunk{std::move(request.buffer), request.body_done && !request.error};
    request.buffer.clear();
    if (chunk.done)
      requests_.erase(it);
    else if (request.paused) {
      request.paused = false;
      post([id](Worker& worker) { worker.resume(id); });
    }
    post_to_main(
        [done = std::move(done), chunk = std::move(chunk)]() mutable { done(std::move(chunk)); });
    return;
  }
  request.read_done = std::move(done);
}

// Removes the request at once and answers pending callbacks with "request cancelled". The
// `cancelled` flag stops start(), on_body and done() from delivering anything more, and the worker
// then frees the transfer.
void HttpClient::cancel(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(id);
    if (it == requests_.end()) return;
    auto request = it->second;
    requests_.erase(it);
    request->cancelled = true;
    if (request->send_done) {
      post_to_main([done = std::move(request->send_done)] { done("request cancelled"); });
    }
    if (request->read_done) {
      post_to_main([done = std::move(request->read_done)] { done("request cancelled"); });
    }
    request->send_done = nullptr;
    request->read_done = nullptr;
  }
  post([id](Worker& worker) { worker.cancel(id); });
}

std::size_t HttpClient::open_requests() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t HttpClient::open_transfers() const { return worker_->transfers.load(); }

// ---- worker thread ------------------------------------------------------

void HttpClient::Worker::run() {
  // libcurl is opened by the first request (its address check, or here), not at start:
  // loading it and the libraries it needs would compete with the window's start.
  {
    // Blocks until the first command or a stop arrives. A client destroyed before any request
    // never opens libcurl.
    std::unique_lock lock(queue_mutex);
    queue_ready.wait(lock, [this] { return stopping || !queue.empty(); });
    if (stopping) return;
  }
  curl();
  {
    std::lock_guard lock(multi_mutex);
    // Set under multi_mutex because wake() reads the pointer from other threads.
    multi = curl().multi_init();
  }
  // One share handle holds the cookies, the DNS cache and TLS sessions for all transfers and the
  // jar handle. A cookie set by one response is therefore sent by later requests and lands in the
  // saved jar.
  share = curl().share_init();
  curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  const auto& jar_path = client.options_.cookie_jar;
  if (!jar_path.empty()) {
    // A handle that never transfers: it holds the jar's cookies in the
    // shared store. The file is read and written here, never by libcurl,
    // which would follow a link at the jar's place.
    jar = curl().easy_init();
    curl().easy_setopt(jar, CURLOPT_SHARE, share);
    // An empty COOKIEFILE turns on libcurl's cookie engine without reading any file.
    curl().easy_setopt(jar, CURLOPT_COOKIEFILE, "");
    load_jar();
  }

  // Each round runs queued commands, drives transfers, handles finished ones, hands on heads that
  // completed, then waits.
  for (;;) {
    std::deque<std::function<void(Worker&)>> commands;
    {
      std::lock_guard lock(queue_mutex);
      if (stopping) break;
      commands.swap(queue);
    }
    // The commands run after queue_mutex is released, so other threads can keep queuing meanwhile.
    for (auto& command : commands) command(*this);

    int running = 0;
    curl().multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl().multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) done(message->easy_handle, message->data.result);
    }
    // Transfers that finished this round were already answered in done() (head and whole body
    // together) and have left active. Here only heads of transfers still running go out, without
    // their body.
    for (auto& [id, request] : active) {
      if (request->head_ready) deliver_head(*request, false);
    }
    // Waits at most 1000 ms. wake() cuts the wait short through multi_wakeup.
    curl().multi_poll(multi, nullptr, 0, 1000, nullptr);
  }

  // On stop, every remaining transfer is torn down. Their callbacks are answered by ~HttpClient.
  for (auto& [id, request] : active) finish(*request);
  active.clear();
  if (jar) {
    save_jar();
    curl().easy_cleanup(jar);
  }
  {
    std::lock_guard lock(multi_mutex);
    curl().multi_cleanup(multi);
    multi = nullptr;
  }
  curl().share_cleanup(share);
}

// Reads the file with open_cookie_jar and feeds each non-empty line to the shared store through
// CURLOPT_COOKIELIST. CRLF line ends are accepted.
void HttpClient::Worker::load_jar() {
  std::string error;
  auto text = open_cookie_jar(client.options_.cookie_jar, error);
  if (!text) {
    g_warning("cookie jar: %s", error.c_str());
    return;  // cookies live for this run only; whatever stands there is left alone
  }
  // Only after a successful read does save_jar write back.
  jar_kept = true;
  std::size_t start = 0;
  while (start < text->size()) {
    auto end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    // Steps past the newline. For a last line without one, start passes the end and the loop
    // stops.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Netscape lines; comments are skipped by libcurl, "#HttpOnly_" lines are kept.
    if (!line.empty()) curl().easy_setopt(jar, CURLOPT_COOKIELIST, line.c_str());
  }
}

// Writes every cookie of the shared store in Netscape form through write_cookie_jar. It is called
// when a transfer that saw Set-Cookie ends, and once on stop.
void HttpClient::Worker::save_jar() {
  if (!jar_kept) return;
  curl_slist* cookies = nullptr;
  if (curl().easy_getinfo(jar, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return;
  std::string text = "# Netscape HTTP Cookie File\n";
  for (curl_slist* item = cookies; item; item = item->next) {
    text += item->data;
    text += '\n';
  }
  // The list returned by CURLINFO_COOKIELIST is freed here.
  curl().slist_free_all(cookies);
  if (auto error = write_cookie_jar(client.options_.cookie_jar, text)) {
    g_warning("cookie jar: %s", error->c_str());
  }
}

// Sets up the easy handle for the current hop from request.spec and clears the per-hop response
// state. It runs at start and, after easy_reset, for each redirect.
void HttpClient::Worker::configure(Request& request) {
  CURL* easy = request.easy;
  const auto& spec = request.spec;
  // CURLOPT_PRIVATE lets done() find the Request from the easy handle.
  curl().easy_setopt(easy, CURLOPT_PRIVATE, &request);
  curl().easy_setopt(easy, CURLOPT_URL, spec.url.c_str());
  curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked here first
  // Transfers run off the main thread, so libcurl must not use signals for its time-outs.
  curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, request.error_text);
  curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::on_header);
  curl().easy_setopt(easy, CURLOPT_HEADERDATA, &request);
  curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::on_body);
  curl().easy_setopt(easy, CURLOPT_WRITEDATA, &request);
  curl().easy_setopt(easy, CURLOPT_USERAGENT, client.options_.user_agent.c_str());
  // An empty string offers every encoding libcurl supports and makes it decode the reply, so
  // on_body and count_body see decoded bytes.
  curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl().easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl().easy_setopt(easy, CURLOPT_SHARE, share);
  curl().easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the shared cookies, nothing read here
  // The backstop behind the document's own time-outs: a connection that is
  // not made, or moves no byte, for that long ends the request.
  curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, client.options_.stall_seconds);
  curl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, client.options_.stall_seconds);

  bool has_content_type = false;
  // A redirect hop calls configure again, so the old list is freed before the new one is built.
  if (request.header_list) curl().slist_free_all(request.header_list);
  request.header_list = nullptr;
  for (const auto& [name, value] : spec.headers) {
    if (lower(name) == "content-type") has_content_type = true;
    // "Name;" is how libcurl sends a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    request.header_list = curl().slist_append(request.header_list, line.c_str());
  }
  // An empty "Expect:" keeps libcurl from adding Expect: 100-continue to bodies.
  request.header_list = curl().slist_append(request.header_list, "Expect:");
  if (spec.body && !has_content_type) {
    // Removes libcurl's default form Content-Type for POSTFIELDS when the caller gave none.
    request.header_list = curl().slist_append(request.header_list, "Content-Type:");
  }
  curl().easy_setopt(easy, CURLOPT_HTTPHEADER, request.header_list);

  // HEAD is checked first, so it never sends a body. A body with any verb other than POST keeps
  // POSTFIELDS but overrides the verb: PUT with 5 bytes goes out as PUT with Content-Length 5.
  if (spec.method == "HEAD") {
    curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (spec.body) {
    curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(spec.body->size()));
    curl().easy_setopt(easy, CURLOPT_POSTFIELDS, spec.body->data());
    if (spec.method != "POST") curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, spec.method.c_str());
  } else if (spec.method == "GET") {
    curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    // Any other body-less method, such as DELETE, goes out as a custom verb.
    curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, spec.method.c_str());
  }

  // Per-hop state is reset so one hop's status, headers and byte count do not carry into the next.
  // `redirects` and saw_cookie persist across hops.
  request.status = 0;
  request.reason.clear();
  request.headers.clear();
  request.location.reset();
  request.redirecting = false;
  request.head_ready = false;
  request.body_bytes = 0;
  request.refused.reset();
  request.error_text[0] = '\0';
}

// Returns without making a handle if cancel() came first. Otherwise the request joins active, and
// `transfers` counts it until finish().
void HttpClient::Worker::start(const std::shared_ptr<Request>& request) {
  {
    std::lock_guard lock(client.mutex_);
    if (request->cancelled) return;
  }
  request->easy = curl().easy_init();
  ++transfers;
  configure(*request);
  active[request->id] = request;
  curl().multi_add_handle(multi, request->easy);
}

// The handle and header list are nulled after freeing, so cancel() and the stop teardown may both
// call this.
void HttpClient::Worker::finish(Request& request) {
  if (request.easy) {
    curl().multi_remove_handle(multi, request.easy);
    curl().easy_cleanup(request.easy);
    request.easy = nullptr;
    --transfers;
  }
  if (request.header_list) curl().slist_free_all(request.header_list);
  request.header_list = nullptr;
}

// Runs after HttpClient::cancel. A request that has already finished is no longer in active and is
// skipped.
void HttpClient::Worker::cancel(std::uint64_t id) {
  auto it = active.find(id);
  if (it == active.end()) return;
  finish(*it->second);
  active.erase(it);
}

// Continues a transfer paused by on_body; libcurl then delivers the paused bytes again.
void HttpClient::Worker::resume(std::uint64_t id) {
  auto it = active.find(id);
  if (it != active.end() && it->second->easy) curl().easy_pause(it->second->easy, CURLPAUSE_CONT);
}

// Called by libcurl on the worker thread for each header line of each response, including interim
// and redirect ones. It takes no lock and touches only worker-side fields, apart from the Request
// itself.
size_t HttpClient::Worker::on_header(char* data, size_t size, size_t count, void* user) {
  auto& request = *static_cast<Request*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  // A status line starts a new response and drops the headers of an earlier one. For "HTTP/1.1 404
  // Not Found\r\n" the space is at 8, so status becomes 404 and the reason "Not Found". For
  // "HTTP/2 200\r\n" the reason is empty.
  if (line.starts_with("HTTP/")) {
    request.headers.clear();
    request.location.reset();
    const auto space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4) {
      request.status = std::atol(std::string(line.substr(space + 1, 3)).c_str());
      const auto reason_at = space + 4;
      request.reason = reason_at < line.size() ? trim(line.substr(reason_at)) : std::string();
    }
    return length;
  }
  // The blank line ends one response's head.
  if (trim(line).empty()) {
    if (request.status < 200) return length;  // an interim response; the real one follows
    const long s = request.status;
    // A redirect status without Location is delivered as an ordinary response.
    if ((s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && request.location) {
      request.redirecting = true;
      return length;
    }
    // Handed on after this round of the worker's loop, together with the
    // body when that has come in meanwhile.
    request.head_ready = true;
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !request.headers.empty()) {
    request.headers.back().second += ' ' + trim(line);  // an obsolete folded line
    return length;
  }
  const auto colon = line.find(':');
  // Lines without a colon are ignored.
  if (colon == std::string_view::npos) return length;
  std::string name = trim(line.substr(0, colon));
  std::string value = trim(line.substr(colon + 1));
  const std::string lowered = lower(name);
  // If Location repeats, the last one wins.
  if (lowered == "location") request.location = value;
  if (lowered == "set-cookie") request.saw_cookie = true;
  request.headers.emplace_back(std::move(name), std::move(value));
  return length;
}

// Called by libcurl for each piece of decoded body. Bytes of a redirect hop are only counted
// toward the limit. Otherwise, under the client's mutex, bytes are buffered or handed straight to
// a waiting reader. Returning 0 makes libcurl fail the transfer, and done() reports `refused`.
size_t HttpClient::Worker::on_body(char* data, size_t size, size_t count, void* user) {
  auto& request = *static_cast<Request*>(user);
  const size_t length = size * count;
  auto& worker = *request.client->worker_;
  if (request.redirecting) {  // the body of a hop is dropped
    return worker.count_body(request, length) ? length : 0;
  }
  std::lock_guard lock(request.client->mutex_);
  // A cancelled request swallows its bytes until the worker frees the transfer.
  if (request.cancelled) return length;
  // Pauses only when no reader waits and the buffer has reached buffer_limit. count_body is
  // skipped on this path, so bytes delivered again are counted once.
  if (!request.read_done &&
      request.buffer.size() >= static_cast<size_t>(request.client->options_.buffer_limit)) {
    request.paused = true;
    return CURL_WRITEFUNC_PAUSE;  // the same bytes come again after the reader caught up
  }
  if (!worker.count_body(request, length)) return 0;
  request.buffer.append(data, length);
  // A waiting reader gets everything buffered so far, with done false since more may follow.
  if (request.read_done) {
    HttpChunk chunk{std::move(request.buffer), false};
    request.buffer.clear();
    post_to_main([done = std::move(request.read_done), chunk = std::move(chunk)]() mutable {
      done(std::move(chunk));
    });
    request.read_done = nullptr;
  }
  return length;
}

// Counts bytes as libcurl hands them on, after decoding: a small compressed
// reply cannot grow without bound.
bool HttpClient::Worker::count_body(Request& request, size_t length) {
  // body_bytes is reset per hop by configure. With a body_limit of 8388608, the message reads
  // "larger than 8 MiB", since the shift by 20 divides by 1048576.
  request.body_bytes += length;
  if (request.body_bytes <= client.options_.body_limit) return true;
  request.refused =
      "response body larger than " + std::to_string(client.options_.body_limit >> 20) + " MiB";
  return false;
}

// Handles one finished easy handle. It saves cookies if any were set, follows an allowed redirect
// on the same handle, or ends the request and answers its callbacks.
void HttpClient::Worker::done(CURL* easy, CURLcode code) {
  Request* raw = nullptr;
  curl().easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
  auto it = active.find(raw->id);
  if (it == active.end()) return;
  std::shared_ptr<Request> request = it->second;

  // Saving each time such a transfer ends keeps the file current without waiting for stop.
  if (request->saw_cookie && jar) {
    save_jar();
    request->saw_cookie = false;
  }

  std::optional<std::string> error;
  if (code != CURLE_OK) {
    // The message prefers the reason a callback gave, then libcurl's error buffer, then the
    // generic text for the code.
    error = request->refused         ? *request->refused
            : request->error_text[0] ? std::string(request->error_text)
                                     : std::string(curl().easy_strerror(code));
  } else if (request->redirecting) {
    char* target = nullptr;
    // REDIRECT_URL is where libcurl would have gone had following been on. It is checked against
    // the allow list like the first URL.
    curl().easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target);
    const std::string next = target ? target : "";
    auto from = parse_http_url(request->spec.url);
    auto to = parse_http_url(next);
    if (!to || !client.options_.allow.allows(*to)) {
      error = "redirect to an address that is not allowed: " + next;
    } else if (++request->redirects > kMaxRedirects) {
      error = "too many redirects";
    } else {
      auto& spec = request->spec;
      const long s = request->status;
      // A 303 turns anything but HEAD into a body-less GET; 301 and 302 do so only for POST. A PUT
      // therefore keeps its method and body across a 302. The headers that describe the body go
      // with it.
      if ((s == 303 && spec.method != "HEAD") ||
          ((s == 301 || s == 302) && spec.method == "POST")) {
        spec.method = "GET";
        spec.body.reset();
        remove_headers(spec.headers, {"content-type", "content-encoding", "content-language",
                                      "content-location"});
      }
      // The key for one server is not handed to another.
      if (!from || !same_origin(*from, *to)) remove_headers(spec.headers, {"authorization"});
      // The same easy handle is removed, reset, configured for the next hop and added back. The
      // Request and its callbacks carry over unchanged.
      spec.url = next;
      curl().multi_remove_handle(multi, easy);
      curl().easy_reset(easy);
      configure(*request);
      curl().multi_add_handle(multi, easy);
      return;
    }
  }

  finish(*request);
  active.erase(it);

  // A clean end whose head is still pending hands out the head and the whole body in one answer,
  // and the request is removed.
  if (!error && request->head_ready) return deliver_head(*request, true);
  // The head is whole but the body failed: the head goes out, the body's read fails.
  if (error && request->head_ready) deliver_head(*request, false);

  std::lock_guard lock(client.mutex_);
  if (request->cancelled) return;
  // A clean end that never produced a head counts as an error.
  if (!error && !request->head_delivered) error = "no response";
  if (error) {
    request->error = error;
    // A pending send gets the error and the request is removed, as it is for a reader waiting on
    // an empty buffer. If bytes remain buffered, the error stays in request->error for read_body
    // to give after them.
    if (request->send_done) {
      post_to_main([done = std::move(request->send_done), e = *error] { done(e); });
      request->send_done = nullptr;
      client.requests_.erase(request->id);  // nothing of it is left to read
    }
    if (request->read_done && request->buffer.empty()) {
      post_to_main([done = std::move(request->read_done), e = *error] { done(e); });
      request->read_done = nullptr;
      client.requests_.erase(request->id);
    }
    return;
  }
  // Success after the head already went out: the end is marked, and a waiting reader gets the rest
  // with done set.
  request->body_done = true;
  if (request->read_done) {
    HttpChunk chunk{std::move(request->buffer), true};
    request->buffer.clear();
    post_to_main([done = std::move(request->read_done), chunk = std::move(chunk)]() mutable {
      done(std::move(chunk));
    });
    request->read_done = nullptr;
    client.requests_.erase(request->id);
  }
}

// Builds the head from the current hop and, under the mutex, hands it to send_done at most once.
// With `complete`, the buffered body goes along, the request leaves requests_, and no read_body
// follows.
void HttpClient::Worker::deliver_head(Request& request, bool complete) {
  request.head_ready = false;
  HttpHead head{request.status, request.reason, request.spec.url, request.headers, std::nullopt};
  std::lock_guard lock(client.mutex_);
  if (request.cancelled || request.head_delivered) return;
  request.head_delivered = true;
  if (complete) {
    head.body = std::move(request.buffer);
    request.buffer.clear();
    request.body_done = true;
    client.requests_.erase(request.id);
  }
  if (request.send_done) {
    post_to_main([done = std::move(request.send_done), head = std::move(head)]() mutable {
      done(std::move(head));
    });
    request.send_done = nullptr;
  }
}

}  // namespace shell
