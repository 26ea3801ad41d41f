#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <utility>

namespace shell {

// The store's disk writes asked for and not yet ended, for what may happen only once the file
// holds everything set before it (the status icon turns for a punch then, without waiting for
// the document's round trip). Main thread only.
class StoreWrites {
 public:
  // A write asked for; the number its end gives back.
  std::uint64_t begin();
  // That write ended, written or failed; what waited for it runs now.
  void end(std::uint64_t write);
  // Runs `then` once every write asked for until now has ended: at once when none is open,
  // else in the order asked.
  void after_open(std::function<void()> then);

 private:
  std::set<std::uint64_t> open_;
  std::uint64_t next_ = 1;
  // Each waiter with the last write asked for before it.
  std::deque<std::pair<std::uint64_t, std::function<void()>>> waiting_;
};

}  // namespace shell
