/*
 * Wraps a pthread mutex, recursive on request, whose lock and unlock raise on error; Condition
 * waits on its mutex_ directly.
 */
#include "ryvpal/thread/Lock.h"

#include <iostream>

#include "ryvpal/Errors.h"

namespace ryv::thread {

namespace {

// Keeps a mutex attribute for the duration of a construction.
class MutexAttributes {
 public:
  MutexAttributes() { checkErrorNumber(::pthread_mutexattr_init(&attributes_), "LockBase"); }
  ~MutexAttributes() { ::pthread_mutexattr_destroy(&attributes_); }
  MutexAttributes(const MutexAttributes&) = delete;
  MutexAttributes& operator=(const MutexAttributes&) = delete;

  pthread_mutexattr_t* get() { return &attributes_; }

 private:
  pthread_mutexattr_t attributes_;
};

}  // namespace

// A recursive mutex lets its holder lock it again and needs as many unlocks; otherwise default
// attributes are used.
LockBase::LockBase(bool recursive) {
  int error = 0;
  if (recursive) {
    // The attributes only shape initialisation, so destroying them when this branch ends leaves
    // the mutex intact.
    MutexAttributes attributes;
    error = ::pthread_mutexattr_settype(attributes.get(), PTHREAD_MUTEX_RECURSIVE);
    if (error == 0) error = ::pthread_mutex_init(&mutex_, attributes.get());
  } else {
    error = ::pthread_mutex_init(&mutex_, nullptr);
  }
  // Both the attribute setting and the initialisation errors end here as OsError.
  if (error != 0) RYV_RAISE(OsError(error), "LockBase");
}

LockBase::~LockBase() {
  const int error = ::pthread_mutex_destroy(&mutex_);
  if (error == 0) return;
  // Raised and caught only to format the error, so the destructor never throws.
  try {
    RYV_RAISE(OsError(error), "~LockBase");
  } catch (const Exception& e) {
    std::cerr << "WARNING: Destroying mutex failed:\n" << e.what() << '\n';
  }
}

void LockBase::lock() {
  checkErrorNumber(::pthread_mutex_lock(&mutex_), "lock");
}

void LockBase::unlock() const {
  checkErrorNumber(::pthread_mutex_unlock(&mutex_), "unlock");
}

}  // namespace ryv::thread
