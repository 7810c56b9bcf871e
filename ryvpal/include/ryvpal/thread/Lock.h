#pragma once

#include <pthread.h>

#include <exception>
#include <string_view>

#include "ryvpal/Exception.h"
#include "ryvpal/NoCopy.h"
#include "ryvpal/Report.h"

namespace ryv::thread {

class Condition;

// Owns one POSIX mutex, plain or recursive. Failures raise OsError from the
// operation ("LockBase", "lock", "unlock"); destruction only warns.
class LockBase : private NoCopy {
 public:
  explicit LockBase(bool recursive = false);
  ~LockBase();

  void lock();
  void unlock() const;

 private:
  friend class Condition;  // waits with the native mutex

  mutable pthread_mutex_t mutex_;
};

// The plain mutex used throughout the platform layer.
class Lock : public LockBase {
 public:
  Lock() : LockBase(false) {}
};

namespace detail {
// What a guard writes before the failure of its member function.
inline constexpr std::string_view kGuardFailureHeader =
    "Exception caught while destroying scope guard:\n";

// Calls `release` (a guard's unlock or other member), reporting on standard
// error what it raises.
template <class Release>
void releaseReporting(Release&& release) noexcept {
  try {
    release();
  } catch (const Exception& e) {
    reportOnStderr(kGuardFailureHeader, e, "");
  } catch (const std::exception& e) {
    reportOnStderr(kGuardFailureHeader, e);
  }
}
}  // namespace detail

// Holds `mutex` (a LockBase, a Condition or anything else with lock() and
// unlock()) from construction to destruction. A failing unlock is reported on
// standard error, never raised.
template <class Mutex>
class ScopedLock {
 public:
  explicit ScopedLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~ScopedLock() {
    detail::releaseReporting([this] { mutex_.unlock(); });
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Mutex& mutex_;
};

// Calls a member function of `object` when leaving the scope, unless
// dismissed. Nothing escapes the destructor: a failure is reported on
// standard error.
template <class T, class Member>
class ScopeGuard {
 public:
  ScopeGuard(T& object, Member member) : object_(&object), member_(member) {}
  ~ScopeGuard() {
    if (!dismissed_) detail::releaseReporting([this] { (object_->*member_)(); });
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  void dismiss() { dismissed_ = true; }

 private:
  bool dismissed_ = false;
  T* object_;
  Member member_;
};

}  // namespace ryv::thread
