#pragma once

#include <signal.h>

#include <map>
#include <set>

#include "ryvpal/thread/Lock.h"
#include "ryvpal/thread/Thread.h"

namespace ryv::signal {

// Collects signals in its own thread ("signal handler") with sigwaitinfo and
// passes each to the notifiers registered for it. The signals must be blocked
// in every thread (blockSignals before any thread starts), so that only this
// thread takes them. A management signal only makes the thread re-read its
// set and running flag.
class Handler : public thread::CppThread::IThread {
 public:
  class INotify {
   public:
    virtual ~INotify() = default;
    // Called in the signal handler thread.
    virtual void notify(int signal, const siginfo_t& info) = 0;
  };

  Handler();
  // Stops the thread when it still runs.
  ~Handler() override;

  // Starts the thread with `managementSignal` in its set.
  void start(int managementSignal);
  // Ends the thread and joins it.
  void stop();

  // Registers `notifier` (not owned) for `signal`.
  void add(int signal, INotify* notifier);
  // Unregisters; one that was never added raises UsageError.
  void remove(int signal, INotify* notifier);
  // Wakes the thread so it takes up a changed set or running flag.
  void sendMgmSig();

  thread::CppThread& thread() { return thread_; }

 private:
  void run(thread::CppThread& thread) override;
  // Calls the notifiers of `signal`; the lock is held.
  void dispatch(int signal, const siginfo_t& info);
  void sendMgmSigLocked();

  thread::CppThread thread_;
  bool running_ = false;
  sigset_t set_;
  int managementSignal_ = -1;
  std::map<int, std::set<INotify*>> registry_;
  thread::Lock lock_;
};

}  // namespace ryv::signal
