#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// What a later launch hands to the running one.
struct HandOver {
  std::string cwd;
  std::vector<std::string> args;  // the executable's path first
};

// Frame: 4-byte big-endian length, then that many bytes of JSON
// {"cwd": string, "args": [string, ...]}.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
inline constexpr std::size_t kHandOverHeaderBytes = 4;
inline constexpr unsigned char kHandOverAck = 1;

std::string encode_hand_over(const HandOver& hand_over);
// The JSON body of a frame; nullopt when it is not exactly that shape.
std::optional<HandOver> decode_hand_over(std::string_view body);
// The body length that a frame's header announces.
std::size_t hand_over_length(const unsigned char header[kHandOverHeaderBytes]);

// True when the peer of a connected Unix-domain socket runs as this user.
bool peer_is_this_user(int fd);

}  // namespace shell
