#pragma once

#include <thread>

namespace ryv {

// A thread that is joined, if it runs, when it goes out of scope: an
// exception on the way cannot leave it running.
struct JoinedThread {
  std::thread thread;

  ~JoinedThread() { join(); }
  void join() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace ryv
