/*
 * Runs a threaded HTTP/1.1 test server on a loopback address. The constructor binds and listens,
 * then an acceptor thread starts one serving thread per connection. Each serving thread reads
 * requests one after another from its connection, stores each parsed request under the mutex, and
 * writes whatever Reply the handler returns: normal, hanging, stalling halfway through the body,
 * or streaming without end. The destructor sets stopping_, shuts down the listening socket so
 * accept returns, joins the acceptor, then shuts down every still-open connection so blocked reads
 * and writes return before their threads are joined. Counters of accepted and closed connections
 * let tests check reuse and closing.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// A small HTTP/1.1 server on 127.0.0.1 (or another loopback address) for tests: records what it
// receives and answers as the test's handler says.
class LoopbackHttpServer {
 public:
  // One parsed request as the server saw it; headers keep their order and their case, and repeated
  // names are all kept.
  struct Received {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Returns the value of the first header whose name matches without regard to case, or nullopt
    // when none does.
    std::optional<std::string> header(std::string_view name) const {
      for (const auto& [n, v] : headers) {
        if (strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return v;
      }
      return std::nullopt;
    }
  };

  // What to send back; a default Reply is 200 OK with an empty body and no extra headers.
  struct Reply {
    Reply() = default;
    Reply(int status, std::string reason,
          std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {},
          bool hang_after_part = false)
        : status(status),
          reason(std::move(reason)),
          headers(std::move(headers)),
          body(std::move(body)),
          hang_after_part(hang_after_part) {}
    // A reply that sends nothing; the serving thread then waits until the peer closes or the
    // server stops.
    static Reply hanging() {
      Reply reply;
      reply.hang = true;
      return reply;
    }
    // The head, then body bytes without end until the peer goes.
    static Reply streaming() {
      Reply reply;
      reply.stream = true;
      return reply;
    }

    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool hang = false;             // send nothing, keep the connection open
    bool hang_after_part = false;  // send the head and half of the body, then wait
    // When set, the status line and headers are sent, then the body field is ignored in favour of
    // endless filler.
    bool stream = false;
  };

  using Handler = std::function<Reply(const Received&)>;

  // port 0: any free port.
  explicit LoopbackHttpServer(Handler handler, int port = 0, std::string host = "127.0.0.1")
      : handler_(std::move(handler)), host_(std::move(host)) {
    // If bind or listen fails, the socket is closed, ok() reports false and no thread is started.
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // SO_REUSEADDR lets a fixed port be bound again right after an earlier test closed it.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // host_ is parsed as a dotted IPv4 address.
    inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 64) != 0) {
      close(listen_fd_);
      listen_fd_ = -1;
      return;
    }
    socklen_t length = sizeof address;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // With port 0 the kernel picks a free port; getsockname reads it back, so port() and url()
    // report the real one.
    port_ = ntohs(address.sin_port);
    // Started only after port_ is set, so port() is stable once the constructor returns.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  // The order matters: the acceptor must be joined before connections_ is walked, so no thread is
  // added while joining.
  ~LoopbackHttpServer() {
    stopping_ = true;
    // Shutting down the listening socket makes the blocked accept4 fail, so the acceptor sees
    // stopping_ and returns.
    if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      // Wakes serving threads blocked in recv or send, including wait_for_close and streaming, so
      // the joins below can finish.
      for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    }
    // Only the acceptor appends to connections_, and it has been joined, so no lock is taken here.
    for (auto& t : connections_) t.join();
    if (listen_fd_ >= 0) close(listen_fd_);
  }

  bool ok() const { return listen_fd_ >= 0; }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://" + host_ + ":" + std::to_string(port_) + path;
  }

  // Number of connections accepted so far, including ones already closed.
  int connections() const { return accepted_.load(); }
  // Number of connections the serving threads have ended through finish.
  int closed() const { return closed_.load(); }
  // Returns a copy under the lock, because serving threads may be appending at the same time.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Accept errors while not stopping are retried; each socket is recorded in open_fds_ and its
  // thread started under the same lock the destructor uses.
  void accept_loop() {
    while (!stopping_) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      ++accepted_;
      std::lock_guard lock(mutex_);
      open_fds_.push_back(fd);
      // std::list keeps existing thread objects in place as more are added.
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Loops until every byte is sent; MSG_NOSIGNAL makes a closed peer an error return instead of
  // SIGPIPE; returns false on any error or zero-byte send.
  static bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Waits until the peer closes (or the server stops).
  void wait_for_close(int fd) {
    char buffer[4096];
    // recv returns 0 or less when the peer closes or the destructor shuts the socket down, which
    // ends the loop.
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  }

  // Serves keep-alive connections: requests are read in turn, and bytes beyond one request stay in
  // pending for the next.
  void serve(int fd) {
    std::string pending;
    char buffer[65536];
    for (;;) {
      std::size_t end;
      // Reads until the blank line ending the head; a close before that ends the connection.
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return finish(fd);
        pending.append(buffer, static_cast<size_t>(n));
      }
      Received request;
      std::string head = pending.substr(0, end);
      // Drops the head and its four-byte terminator; what remains may already hold body bytes.
      pending.erase(0, end + 4);
      std::size_t line_end = head.find("\r\n");
      std::string request_line = head.substr(0, line_end);
      const auto sp1 = request_line.find(' ');
      // For "GET /a?b=1 HTTP/1.1", sp1 is 3 and sp2 is 10, giving method "GET" and target
      // "/a?b=1".
      const auto sp2 = request_line.find(' ', sp1 + 1);
      request.method = request_line.substr(0, sp1);
      request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t length = 0;
      // Each pass takes the text after the previous CRLF up to the next one; the last header has
      // no CRLF since the terminator was cut off, so find gives npos and the loop stops after it.
      while (line_end != std::string::npos && line_end < head.size()) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        std::string line = head.substr(
            start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const auto colon = line.find(':');
        // Lines without a colon are skipped.
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Without Content-Length the body is taken as empty.
        if (strcasecmp(name.c_str(), "content-length") == 0) length = std::stoul(value);
        request.headers.emplace_back(std::move(name), std::move(value));
      }
      // Waits until the whole body has arrived; a close before that ends the connection without
      // recording the request.
      while (pending.size() < length) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return finish(fd);
        pending.append(buffer, static_cast<size_t>(n));
      }
      request.body = pending.substr(0, length);
      pending.erase(0, length);
      {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so the request shows in received() even when the reply
        // hangs.
        received_.push_back(request);
      }
      Reply reply = handler_(request);
      // hang is checked first, then stream, then hang_after_part, so hang wins when several are
      // set.
      if (reply.hang) {
        wait_for_close(fd);
        return finish(fd);
      }
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
      for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
      if (reply.stream) {
        out += "Connection: close\r\n\r\n";
        const std::string piece(64 * 1024, 's');
        while (!stopping_ && send_all(fd, out)) out = piece;
        return finish(fd);
      }
      // Content-Length is always the size of reply.body.
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
      if (reply.hang_after_part) {
        // With an 11-byte body this sends 5 bytes while announcing 11, so the client keeps waiting
        // for the rest.
        out += reply.body.substr(0, reply.body.size() / 2);
        send_all(fd, out);
        wait_for_close(fd);
        return finish(fd);
      }
      out += reply.body;
      // On success the loop goes back to read the next request on the same connection.
      if (!send_all(fd, out)) return finish(fd);
    }
  }

  // fd leaves open_fds_ before it is closed, so the destructor never shuts down a descriptor
  // number that may have been reused.
  void finish(int fd) {
    {
      std::lock_guard lock(mutex_);
      std::erase(open_fds_, fd);
    }
    close(fd);
    // Counts each connection ended by its serving thread, whatever the reason.
    ++closed_;
  }

  Handler handler_;
  int listen_fd_ = -1;
  std::string host_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  mutable std::mutex mutex_;
  std::vector<int> open_fds_;
  std::vector<Received> received_;
  std::list<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace test_support
