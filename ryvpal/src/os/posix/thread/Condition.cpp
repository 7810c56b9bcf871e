/*
 * Wraps a pthread condition variable bound to a LockBase mutex, either one it owns or one passed
 * in, with timed waits on the monotonic clock. wait and waitTimed need the caller to hold that
 * mutex. Failures raise OsError, except in the destructor, which only prints a warning.
 */
#include "ryvpal/thread/Condition.h"

#include <cerrno>
#include <iostream>

#include "ryvpal/Errors.h"

namespace ryv::thread {

namespace {

// Keeps a condition attribute for the duration of a construction.
class ConditionAttributes {
 public:
  // The attribute is destroyed whenever the scope ends, including when init raises.
  ConditionAttributes() { checkErrorNumber(::pthread_condattr_init(&attributes_), "init"); }
  ~ConditionAttributes() { ::pthread_condattr_destroy(&attributes_); }
  ConditionAttributes(const ConditionAttributes&) = delete;
  ConditionAttributes& operator=(const ConditionAttributes&) = delete;

  pthread_condattr_t* get() { return &attributes_; }

 private:
  pthread_condattr_t attributes_;
};

}  // namespace

// owned_ is built before mutex_ is pointed at it, so the default condition always has a mutex.
Condition::Condition() : owned_(std::make_unique<Lock>()) {
  mutex_ = owned_.get();
  init();
}

Condition::Condition(LockBase& mutex) : mutex_(&mutex) {
  init();
}

void Condition::init() {
  ConditionAttributes attributes;
  // A waitTimed deadline must therefore be a CLOCK_MONOTONIC time, such as deadlineAfter returns.
  int error = ::pthread_condattr_setclock(attributes.get(), CLOCK_MONOTONIC);
  if (error == 0) error = ::pthread_cond_init(&condition_, attributes.get());
  if (error != 0) RYV_RAISE(OsError(error), "init");
}

Condition::~Condition() {
  const int error = ::pthread_cond_destroy(&condition_);
  if (error == 0) return;
  // Raised and caught only to format the error, so the destructor itself never throws.
  try {
    RYV_RAISE(OsError(error), "~Condition");
  } catch (const Exception& e) {
    std::cerr << "WARNING: Destroying condition failed:\n" << e.what() << '\n';
  }
}

void Condition::signal() {
  checkErrorNumber(::pthread_cond_signal(&condition_), "signal");
}

void Condition::signalAll() {
  checkErrorNumber(::pthread_cond_broadcast(&condition_), "signalAll");
}

void Condition::wait() {
  checkErrorNumber(::pthread_cond_wait(&condition_, &mutex_->mutex_), "wait");
}

bool Condition::waitTimed(const time::Time& deadline) {
  const timespec until = deadline.toTimespec();
  const int error = ::pthread_cond_timedwait(&condition_, &mutex_->mutex_, &until);
  // true only means woken, which may be spurious, so callers recheck their condition in a loop.
  if (error == ETIMEDOUT) return false;
  if (error != 0) RYV_RAISE(OsError(error), "waitTimed");
  return true;
}

}  // namespace ryv::thread
