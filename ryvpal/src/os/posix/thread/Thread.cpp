#include "ryvpal/thread/Thread.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iostream>

#include "ryvpal/Errors.h"

namespace ryv::thread {

// Every thread is created joinable; a detached one detaches itself when it
// starts running, so that a detached thread joined before its start can still
// be ended and joined like any other.
BasicThread::BasicThread(Entry entry, const std::string& name, void* argument, bool detached,
                         std::size_t stackSize)
    : name_(name), entry_(entry), argument_(argument), detached_(detached) {
  checkErrorNumber(::pthread_attr_init(&attributes_), "BasicThread");
  const std::size_t size = stackSize == 0 ? kDefaultStackSize : stackSize;
  if (const int error = ::pthread_attr_setstacksize(&attributes_, size)) {
    destroyAttributes();
    RYV_RAISE(OsError(error), "BasicThread");
  }
}

void BasicThread::destroyAttributes() {
  ::pthread_attr_destroy(&attributes_);
}

void BasicThread::nativeCreate() {
  checkErrorNumber(::pthread_create(&handle_, &attributes_, &native_thread_entry, this), "create");
}

void BasicThread::nativeJoin() {
  checkErrorNumber(::pthread_join(handle_, nullptr), "join");
}

void BasicThread::nativeCancel() {
  checkErrorNumber(::pthread_cancel(handle_), "kill");
}

void BasicThread::nameCaller(const std::string& name) {
  // The name only helps when looking at the process; failing to set it is harmless.
  ::prctl(PR_SET_NAME, name.c_str());
}

std::int32_t BasicThread::callerFriendlyId() {
  const long id = ::syscall(SYS_gettid);
  if (id == -1) {
    std::cerr << "Failed to get native thread ID\n";
    return -1;
  }
  return static_cast<std::int32_t>(id);
}

void BasicThread::detachCaller() {
  // Cannot fail: the thread is joinable, and nobody joins it while it starts.
  ::pthread_detach(::pthread_self());
}

bool BasicThread::calledFromThread() const {
  return ::pthread_equal(::pthread_self(), handle_) != 0;
}

void BasicThread::yield() {
  checkCall(::sched_yield(), "yield");
}

}  // namespace ryv::thread
