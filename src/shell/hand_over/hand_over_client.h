#pragma once

#include <chrono>
#include <string>

namespace shell {

// Hands a frame (see hand_over.h) to the instance that listens at `socket_path`
// and waits for its ack. Connecting, sending and the ack together end at
// `deadline`. False when nobody of this user listens there or no ack came.
bool send_hand_over(const std::string& socket_path, const std::string& frame,
                    std::chrono::steady_clock::time_point deadline);

}  // namespace shell
