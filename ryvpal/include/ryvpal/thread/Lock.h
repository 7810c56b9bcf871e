#pragma once

#include <pthread.h>

#include <exception>

#include "ryvpal/Exception.h"
#include "ryvpal/NoCopy.h"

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
// Write the failure of a scope guard's member function to standard error.
void reportScopeGuardFailure(const Exception& e) noexcept;
void reportScopeGuardFailure(const std::exception& e) noexcept;
}  // namespace detail

// Calls a member function of `object` (in practice an unlock) when leaving
// the scope, unless dismissed. Nothing escapes the destructor: a failure is
// reported on standard error.
template <class T, class Member>
class ScopeGuard {
 public:
  ScopeGuard(T& object, Member member) : object_(&object), member_(member) {}
  ~ScopeGuard() {
    if (dismissed_) return;
    try {
      (object_->*member_)();
    } catch (const Exception& e) {
      detail::reportScopeGuardFailure(e);
    } catch (const std::exception& e) {
      detail::reportScopeGuardFailure(e);
    }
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
