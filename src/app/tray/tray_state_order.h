#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "shell/services/store/store_writes.h"

namespace horvant {

// The document's tray states, applied in the order it sent them: one that waits for the
// store's writes (a punch shows in the status icon only once the file holds it) holds every
// later one behind it, so that an older state never lands over a newer one. Main thread only.
class TrayStateOrder : public std::enable_shared_from_this<TrayStateOrder> {
 public:
  // `apply` runs once the states before it have run; with `writes`, also not before every
  // write asked for until now has ended.
  void add(std::function<void()> apply, shell::StoreWrites* writes);

 private:
  struct Entry {
    std::function<void()> apply;
    bool ready = false;
  };
  void drain();

  std::deque<std::shared_ptr<Entry>> entries_;
};

}  // namespace horvant
