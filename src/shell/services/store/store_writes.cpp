#include "shell/services/store/store_writes.h"

namespace shell {

std::uint64_t StoreWrites::begin() {
  const auto write = next_++;
  open_.insert(write);
  return write;
}

void StoreWrites::end(std::uint64_t write) {
  open_.erase(write);
  while (!waiting_.empty() && (open_.empty() || *open_.begin() > waiting_.front().first)) {
    auto then = std::move(waiting_.front().second);
    waiting_.pop_front();
    then();
  }
}

void StoreWrites::after_open(std::function<void()> then) {
  // Behind a waiter already there, so that the order asked stays.
  if (open_.empty() && waiting_.empty()) {
    then();
    return;
  }
  waiting_.emplace_back(next_ - 1, std::move(then));
}

}  // namespace shell
