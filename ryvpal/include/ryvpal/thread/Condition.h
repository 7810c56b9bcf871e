#pragma once

#include <pthread.h>

#include <memory>

#include "ryvpal/NoCopy.h"
#include "ryvpal/thread/Lock.h"
#include "ryvpal/time/Clock.h"

namespace ryv::thread {

// A POSIX condition variable measured on the monotonic clock, waiting with a
// mutex it owns or borrows. Failures raise OsError from the operation.
class Condition : private NoCopy {
 public:
  // Creates and owns a plain mutex.
  Condition();
  // Borrows `mutex`, which must outlive the condition.
  explicit Condition(LockBase& mutex);
  ~Condition();

  void lock() { mutex_->lock(); }
  void unlock() const { mutex_->unlock(); }

  // Wakes one waiter.
  void signal();
  // Wakes every waiter.
  void signalAll();
  // Waits for a signal; the caller holds the mutex. Wake-ups may be spurious.
  void wait();
  // Like wait, but gives up at `deadline` on the monotonic clock: true when
  // signalled, false when the deadline passed.
  bool waitTimed(const time::Time& deadline);

 private:
  // Creates the condition on the monotonic clock.
  void init();

  pthread_cond_t condition_;
  LockBase* mutex_;
  std::unique_ptr<LockBase> owned_;  // null when the mutex is borrowed
};

}  // namespace ryv::thread
