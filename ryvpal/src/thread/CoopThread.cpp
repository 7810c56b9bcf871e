/*
 * CoopThread runs an ICoopThread's work on its own thread and lets other threads steer it by
 * request: requestPause, resume and wakeUp set request_, while the work calls pause and sleep to
 * follow it and reports itself in coopState_. All this state is guarded by the thread's condition,
 * whose signalAll wakes both the work and the callers of waitPaused, waitRunning and waitReturned.
 * markReturned records the end even when the work raises.
 */
#include "ryvpal/Errors.h"
#include "ryvpal/thread/Thread.h"

namespace ryv::thread {

// The thread object is its own CppThread target; IThread is the first base,
// so it is already constructed when handed to CppThread.
CoopThread::CoopThread(ICoopThread& work, const std::string& name, bool detached,
                       std::size_t stackSize)
    : CppThread(*this, name, detached, stackSize), work_(&work) {}

void CoopThread::run() {
  {
    Condition& guarded = condition();
    ScopedLock locked(guarded);
    const int state = stateLocked();
    // Only in these states are the cooperative state and request reset before CppThread::run
    // starts the thread.
    if (state == BURIED || state == CREATED) {
      coopState_ = COOP_RUNNING;
      request_ = REQUEST_CONTINUE;
    }
  }
  CppThread::run();
}

void CoopThread::run(CppThread&) {
  // Waiters are released also when the work raises (or the thread is killed).
  ScopeGuard returned(*this, &CoopThread::markReturned);
  work_->run();
}

void CoopThread::markReturned() {
  Condition& guarded = condition();
  ScopedLock locked(guarded);
  coopState_ = COOP_RETURNED;
  guarded.signalAll();
}

void CoopThread::assertCalledFromThread(const char* operation) const {
  awaitStarted();
  if (!calledFromThread()) RYV_RAISE(UsageError("Pause called from foreign thread"), operation);
}

void CoopThread::assertForeignCaller(const char* text, const char* operation) const {
  awaitStarted();
  if (calledFromThread()) RYV_RAISE(UsageError(text), operation);
}

void CoopThread::pause() {
  Condition& guarded = condition();
  ScopedLock locked(guarded);
  assertCalledFromThread("pause");
  // Returns at once without a pause request; the loop also absorbs spurious wakeups.
  while (request_ == REQUEST_PAUSE) {
    coopState_ = COOP_PAUSED;
    // Lets waitPaused see the paused state.
    guarded.signalAll();
    guarded.wait();
  }
  coopState_ = COOP_RUNNING;
  guarded.signalAll();
}

bool CoopThread::sleep(const time::Time& deadline) {
  Condition& guarded = condition();
  ScopedLock locked(guarded);
  assertCalledFromThread("sleep");
  bool woken = false;
  // With any request other than continue, sleep returns false at once.
  while (request_ == REQUEST_CONTINUE) {
    coopState_ = COOP_PAUSED;
    guarded.signalAll();
    if (!guarded.waitTimed(deadline)) {
      // Reaching the deadline returns false.
      woken = false;
      break;
    }
    // A wakeup alone does not end the sleep: only a changed request does, and then the result is
    // true, as after wakeUp.
    woken = true;
  }
  coopState_ = COOP_RUNNING;
  guarded.signalAll();
  return woken;
}

void CoopThread::requestPause() {
  Condition& guarded = condition();
  ScopedLock locked(guarded);
  // No signal: the work notices at its next pause().
  request_ = REQUEST_PAUSE;
}

void CoopThread::resume() {
  Condition& guarded = condition();
  ScopedLock locked(guarded);
  request_ = REQUEST_CONTINUE;
  // Only a paused work needs waking; a running one sees the request at its next check.
  if (coopState_ == COOP_PAUSED) guarded.signalAll();
}

void CoopThread::wakeUp() {
  Condition& guarded = condition();
  ScopedLock locked(guarded);
  // Ends a sleep with true and makes request() stop returning REQUEST_CONTINUE, which ends loops
  // that test it.
  request_ = REQUEST_WAKE_UP;
  if (coopState_ == COOP_PAUSED) guarded.signalAll();
}

void CoopThread::waitPaused() {
  Condition& guarded = condition();
  ScopedLock locked(guarded);
  assertForeignCaller("Can't wait on myself to pause", "waitPaused");
  while (coopState_ == COOP_RUNNING)
    guarded.wait();
  // Raises when the loop ended because the work returned.
  if (coopState_ != COOP_PAUSED) RYV_RAISE(UsageError("CoopThread has returned"), "waitPaused");
}

void CoopThread::waitRunning() {
  Condition& guarded = condition();
  ScopedLock locked(guarded);
  assertForeignCaller("Can't wait on myself to enter running state", "waitRunning");
  while (coopState_ == COOP_PAUSED)
    guarded.wait();
  // A work still running or just resumed lets waitRunning return.
  if (coopState_ == COOP_RETURNED) RYV_RAISE(UsageError("CoopThread has returned"), "waitRunning");
}

void CoopThread::waitReturned() {
  Condition& guarded = condition();
  ScopedLock locked(guarded);
  assertForeignCaller("Can't wait on myself to return", "waitReturned");
  // Returns only after markReturned, which runs whether the work returns or raises.
  while (coopState_ != COOP_RETURNED)
    guarded.wait();
}

int CoopThread::request() const {
  Condition& guarded = condition();
  ScopedLock locked(guarded);
  return request_;
}

}  // namespace ryv::thread
