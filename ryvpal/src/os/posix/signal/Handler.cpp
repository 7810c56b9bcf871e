/*
 * Runs one thread that waits synchronously for a set of signals with sigwaitinfo and hands each
 * caught signal to the INotify objects registered for it. add and remove change the set and the
 * registry under lock_, then send the management signal to that thread so it restarts its wait
 * with the new set. The thread copies the set under the lock, waits without it and retakes it
 * before dispatching, so callbacks run with lock_ held. stop clears running_ and wakes the thread
 * the same way before joining it.
 */
#include "ryvpal/signal/Handler.h"

#include <pthread.h>

#include <iostream>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Report.h"

namespace ryv::signal {

Handler::Handler() : thread_(*this, "signal handler") {
  ::sigemptyset(&set_);
}

Handler::~Handler() {
  try {
    stop();
  } catch (const Exception& e) {
    reportOnStderr("Error stopping the signal handler:\n\n", e);
  }
}

void Handler::start(int managementSignal) {
  thread::ScopedLock locked(lock_);
  // The thread takes the lock first thing, so it sees the flag and set set here.
  thread_.run();
  managementSignal_ = managementSignal;
  ::sigaddset(&set_, managementSignal);
  running_ = true;
}

void Handler::stop() {
  {
    thread::ScopedLock locked(lock_);
    // Stopping a handler that never started or already stopped does nothing, which the destructor
    // relies on.
    if (!running_) return;
    running_ = false;
    // The thread wakes, retakes lock_ once this block ends, ignores the management signal and
    // leaves its loop on running_ being false.
    sendMgmSigLocked();
  }
  // Joined outside the lock, because the thread needs lock_ to see running_ and return.
  thread_.join();
}

void Handler::add(int signal, INotify* notifier) {
  bool running;
  {
    thread::ScopedLock locked(lock_);
    // checkCall raises when sigismember rejects the signal number.
    const int member = checkCall(::sigismember(&set_, signal), "isSet");
    if (!member) {
      // Only the first registration of a signal installs this disposition and adds it to the wait
      // set.
      struct sigaction action = {};
      action.sa_handler = SIG_DFL;
      action.sa_flags = SA_SIGINFO;
      ::sigemptyset(&action.sa_mask);
      checkCall(::sigaction(signal, &action, nullptr), "add");
      ::sigaddset(&set_, signal);
    }
    registry_[signal].insert(notifier);
    running = running_;
  }
  // sendMgmSig takes lock_ itself, so it runs after the block.
  if (running) sendMgmSig();
}

void Handler::remove(int signal, INotify* notifier) {
  bool running;
  {
    thread::ScopedLock locked(lock_);
    const auto entry = registry_.find(signal);
    // Removing a notifier not registered for that signal raises UsageError.
    if (entry == registry_.end() || entry->second.erase(notifier) == 0)
      RYV_RAISE(UsageError("tried to remove non-registered signal"), "remove");
    // The last notifier of a signal takes the signal out of the wait set.
    if (entry->second.empty()) {
      registry_.erase(entry);
      ::sigdelset(&set_, signal);
    }
    running = running_;
  }
  if (running) sendMgmSig();
}

void Handler::sendMgmSig() {
  thread::ScopedLock locked(lock_);
  sendMgmSigLocked();
}

void Handler::sendMgmSigLocked() {
  checkErrorNumber(::pthread_kill(thread_.id().handle(), managementSignal_), "sendMgmSig");
}

void Handler::run(thread::CppThread&) {
  thread::ScopedLock locked(lock_);
  while (running_) {
    // Copied under the lock, so add and remove can change set_ while the thread waits.
    const sigset_t waitFor = set_;
    lock_.unlock();
    siginfo_t info;
    const int signal = posix::retryOnIntr([&] { return ::sigwaitinfo(&waitFor, &info); });
    // Saved before lock() can overwrite errno.
    const int error = errno;
    lock_.lock();
    if (signal == -1) RYV_RAISE(OsError(error), "thread");
    dispatch(signal, info);
  }
}

void Handler::dispatch(int signal, const siginfo_t& info) {
  if (signal == managementSignal_) return;
  const auto entry = registry_.find(signal);
  if (entry == registry_.end()) return;
  // An exception from one notifier is reported and swallowed, so the others still get the signal
  // and the thread keeps running.
  for (INotify* notifier : entry->second) {
    try {
      notifier->notify(signal, info);
    } catch (const Exception& e) {
      reportOnStderr("handle: Got an exception:\n", e);
    } catch (...) {
      std::cerr << "handle: Got an unknown exception\n";
    }
  }
}

}  // namespace ryv::signal
