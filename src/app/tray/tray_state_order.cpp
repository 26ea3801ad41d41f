/*
 * Queues tray-state updates in arrival order. Each entry becomes ready at once, or only after the
 * given store writes report open, and drain runs ready entries from the front only.
 */
#include "app/tray/tray_state_order.h"

#include <utility>

namespace horvant {

void TrayStateOrder::add(std::function<void()> apply, shell::StoreWrites* writes) {
  auto entry = std::make_shared<Entry>();
  entry->apply = std::move(apply);
  entries_.push_back(entry);
  if (!writes) {
    entry->ready = true;
    drain();
    return;
  }
  writes->after_open([self = shared_from_this(), entry] {
    entry->ready = true;
    self->drain();
  });
}

void TrayStateOrder::drain() {
  // Stops at the first unready entry, so a ready entry behind it keeps waiting.
  while (!entries_.empty() && entries_.front()->ready) {
    auto entry = std::move(entries_.front());
    entries_.pop_front();
    entry->apply();
  }
}

}  // namespace horvant
