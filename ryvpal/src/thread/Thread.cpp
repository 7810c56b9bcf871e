/*
 * Manages one native thread through state_, which is guarded by condition_. create, or run on a
 * BURIED thread, makes the native thread and moves to CREATED. run moves to STARTING, and
 * native_thread_entry then moves to RUNNING or RUNNING_DETACHED, calls the entry function and,
 * unless detached, sets RETURNED. join collects the native thread and sets BURIED, after which the
 * object can start again. State changes happen under condition_'s lock and are announced with
 * signalAll, which wakes the waits in native_thread_entry and awaitStarted.
 */
#include "ryvpal/thread/Thread.h"

#include <cxxabi.h>

#include <iostream>
#include <sstream>

#include "ryvpal/Errors.h"
#include "ryvpal/Report.h"

namespace ryv::thread {

namespace {

// The kernel keeps thread names of up to 15 characters plus terminator.
constexpr std::size_t kMaxKernelName = 15;

// Builds the whole message first so it reaches std::cerr in one insertion; callers pass what
// starting with a space.
void reportDeath(const std::string& name, const Id& id, const std::string& what) {
  std::ostringstream text;
  text << "Thread " << name << " (" << id << ")" << what;
  std::cerr << text.str();
}

}  // namespace

// Only a BURIED thread may be created; a second create before join raises UsageError.
void BasicThread::create() {
  ScopedLock locked(condition_);
  if (state_ != BURIED)
    RYV_RAISE(UsageError("Tried to start a thread that is not BURIED"), "create");
  createLocked();
}

// The caller holds condition_'s lock; friendlyId_ reads -1 until the new native thread stores its
// own under the same lock.
void BasicThread::createLocked() {
  friendlyId_ = -1;
  nativeCreate();
  state_ = CREATED;
  condition_.signalAll();
}

// A BURIED thread is created first, so run alone starts a thread; STARTING releases the native
// thread waiting in native_thread_entry.
void BasicThread::run() {
  ScopedLock locked(condition_);
  if (state_ == BURIED) createLocked();
  if (state_ != CREATED) {
    RYV_RAISE(UsageError("Tried to start a thread that has already been started"), "run");
  }
  state_ = STARTING;
  condition_.signalAll();
}

void* BasicThread::native_thread_entry(void* object) {
  auto& self = *static_cast<BasicThread*>(object);
  // A name longer than 15 characters is not set at all rather than cut short.
  if (!self.name_.empty() && self.name_.size() <= kMaxKernelName) nameCaller(self.name_);
  const std::int32_t friendlyId = callerFriendlyId();
  // Read now: the owner of a detached thread may destroy it once it runs.
  const bool detached = self.detached_;
  bool started = false;
  {
    ScopedLock locked(self.condition_);
    self.friendlyId_ = friendlyId;
    // Waits for run (STARTING) or for a join of a never-started thread (RETURNED); friendlyId_ is
    // stored first so id() can return it.
    while (self.state_ != STARTING && self.state_ != RETURNED)
      self.condition_.wait();
    started = self.state_ == STARTING;
    if (started) {
      if (detached) detachCaller();
      self.state_ = detached ? RUNNING_DETACHED : RUNNING;
      self.condition_.signalAll();
    }
  }
  // Not started: joined while CREATED, so the entry function must not run.
  if (!started) return nullptr;
  self.callEntry(friendlyId);
  // Only joinable threads report RETURNED; a detached one leaves without touching self.
  if (detached) return nullptr;
  ScopedLock locked(self.condition_);
  self.state_ = RETURNED;
  self.condition_.signalAll();
  return nullptr;
}

// Any exception other than abi::__forced_unwind is written to standard error with the thread's
// name and ID, and the thread then returns normally.
void BasicThread::callEntry(std::int32_t friendlyId) {
  try {
    entry_(argument_);
  } catch (const abi::__forced_unwind&) {
    throw;  // cancellation by kill() unwinds the thread to its end
  } catch (const Exception& e) {
    reportDeath(name_, Id(::pthread_self(), friendlyId),
                std::string(" died with RYV exception:\n") + fullReport(e) + '\n');
  } catch (...) {
    reportDeath(name_, Id(::pthread_self(), friendlyId), " died with an unknown exception\n");
  }
}

void BasicThread::assertJoinable(const char* operation) const {
  // A detached thread detaches itself while it leaves STARTING.
  if (state_ == RUNNING_DETACHED || (detached_ && state_ == STARTING)) {
    RYV_RAISE(UsageError("Tried to join a detached thread"), operation);
  }
}

// Called under the lock; returns whether a native thread exists to be joined.
bool BasicThread::prepareJoin() {
  assertJoinable("prepareJoin");
  switch (state_) {
    // No entry function has run: RETURNED makes the waiting native thread return without calling
    // it, and the native join still collects that thread.
    case CREATED:
      state_ = RETURNED;
      condition_.signalAll();
      return true;
    case BURIED:
      return false;
    default:
      return true;
  }
}

void BasicThread::join() {
  bool joinNative = false;
  {
    ScopedLock locked(condition_);
    joinNative = prepareJoin();
  }
  // The native join runs without the lock because a joinable thread takes the lock to set RETURNED
  // before it ends; holding it here would block that thread forever.
  if (joinNative) nativeJoin();
  ScopedLock locked(condition_);
  state_ = BURIED;
  condition_.signalAll();
}

void BasicThread::kill() {
  int state = BURIED;
  {
    ScopedLock locked(condition_);
    assertJoinable("kill");
    state = state_;
    // Cancellation is sent only while a native thread may still be running; a RETURNED thread is
    // only joined, which join does under its own lock after this block.
    if (state != BURIED && state != RETURNED) nativeCancel();
  }
  if (state != BURIED) join();
}

// Blocks while STARTING so the ID is the one the native thread stored; raises for a BURIED or
// CREATED thread.
Id BasicThread::id() const {
  ScopedLock locked(condition_);
  awaitStarted();
  return Id(handle_, friendlyId_);
}

void BasicThread::awaitStarted() const {
  while (state_ == STARTING)
    condition_.wait();
  if (state_ == BURIED || state_ == CREATED) throwGetIdError();
}

void BasicThread::throwGetIdError() {
  RYV_RAISE(RuntimeError("Can't get ID for non-existing thread"), "throwGetIdError");
}

// Joins a thread that is CREATED or RETURNED; an Exception from that join is reported rather than
// thrown, and destroyAttributes runs in every case.
BasicThread::~BasicThread() {
  try {
    bool joinNeeded = false;
    {
      ScopedLock locked(condition_);
      joinNeeded = state_ == CREATED || state_ == RETURNED;
    }
    if (joinNeeded) join();
  } catch (const Exception& e) {
    reportOnStderr("", e);
  }
  destroyAttributes();
}

}  // namespace ryv::thread
