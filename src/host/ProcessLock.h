// The tiny re-entrant lock behind the in-memory file table. The player's
// download threads may call the file replacements while the GUI thread puts
// files, and a replacement can re-enter the table on the same thread.
#pragma once

#include <mutex>

namespace kestrun::host {

class ProcessLock {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace kestrun::host
