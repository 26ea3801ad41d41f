#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shell/support/outcome.h"
#include "shell/url/url_match.h"

namespace shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequestSpec {
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;  // bytes
};

struct HttpHead {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  HeaderList headers;
  // The whole body, when it had arrived with the head; nothing is left to read then.
  std::optional<std::string> body;
};

struct HttpChunk {
  std::string data;
  bool done = false;
};

// An HTTP client on libsoup, asynchronous on the GLib main loop: requests run
// beside each other and never block the caller. Every address, the first and
// each redirect hop, must be inside the allow list before anything is sent to
// it. Callbacks run on the main thread, each exactly once, never inside the
// call that gave them.
class HttpClient {
 public:
  struct Options {
    AllowList allow;
    std::string cookie_jar;  // empty: no persistent cookies
    std::string user_agent;
    long buffer_limit = 1 << 20;  // body bytes held before reading pauses
    // A reply whose body, once decoded, grows past this is stopped; the
    // server's largest answer is some kilobytes.
    std::size_t body_limit = 16 << 20;
    // A request that moves no byte for this long is given up, whether it
    // waits for the server or for its reader: no request lives forever,
    // whatever its caller does. Its error text begins with "timed out", so
    // that the document can tell a stall from a reply it cannot read.
    long stall_seconds = 60;
  };

  explicit HttpClient(Options options);
  ~HttpClient();  // cancels what runs; waiting callbacks fail with "request cancelled"
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Checks the request; nothing is sent yet. Gives its id or an error text.
  Outcome<std::uint64_t> create(HttpRequestSpec spec);
  // Sends it; `done` gets the head of the final response (after redirects).
  void send(std::uint64_t id, std::function<void(Outcome<HttpHead>)> done);
  // The next piece of the body, waiting for one when none has arrived yet.
  void read_body(std::uint64_t id, std::function<void(Outcome<HttpChunk>)> done);
  // Ends the request at any stage; waiting callbacks fail with "request cancelled".
  void cancel(std::uint64_t id);

  // Requests known to the client and those with a connection's work under way (tests).
  std::size_t open_requests() const;
  std::size_t open_transfers() const;

  struct Core;
  struct Request;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace shell
