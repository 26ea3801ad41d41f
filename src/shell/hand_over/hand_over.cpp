/*
 * Turns a HandOver into a length-prefixed JSON frame and back, reads the body length from a
 * frame's header, and checks the user id of a Unix-socket peer. The client side sends what
 * encode_hand_over builds, while the server reads the header with hand_over_length and then
 * decodes the body.
 */
#include "shell/hand_over/hand_over.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>

namespace shell {

std::string encode_hand_over(const HandOver& hand_over) {
  const nlohmann::json body{{"cwd", hand_over.cwd}, {"args", hand_over.args}};
  // Arguments need not be UTF-8; invalid sequences travel as U+FFFD.
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The body size is cut to 32 bits and written big-endian. For example, 300 bytes gives header
  // bytes 0, 0, 1, 44.
  const auto n = static_cast<uint32_t>(text.size());
  std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                    static_cast<char>(n >> 8), static_cast<char>(n)};
  return frame + text;
}

std::optional<HandOver> decode_hand_over(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  // Parsing with exceptions off yields a discarded value on bad input, which is not an object and
  // so is rejected. Exactly two keys are required, so any extra key also rejects the frame.
  if (!json.is_object() || json.size() != 2 || !json.contains("cwd") || !json.contains("args"))
    return std::nullopt;
  const auto& cwd = json["cwd"];
  const auto& args = json["args"];
  if (!cwd.is_string() || !args.is_array()) return std::nullopt;
  HandOver result;
  result.cwd = cwd.get<std::string>();
  for (const auto& arg : args) {
    // One non-string argument rejects the whole frame rather than being skipped.
    if (!arg.is_string()) return std::nullopt;
    result.args.push_back(arg.get<std::string>());
  }
  return result;
}

std::size_t hand_over_length(const unsigned char header[kHandOverHeaderBytes]) {
  // This is the inverse of the header in encode_hand_over: bytes 0, 0, 1, 44 give 300.
  return (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
         (std::size_t{header[2]} << 8) | std::size_t{header[3]};
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel must also have filled the whole struct before the uid is trusted.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == getuid();
}

}  // namespace shell
