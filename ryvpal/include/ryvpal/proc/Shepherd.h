#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ryvpal/thread/Condition.h"
#include "ryvpal/thread/Id.h"
#include "ryvpal/thread/Thread.h"

namespace ryv::proc {

class Child;

// The process's only reaper: its thread "process collector" waits for every
// child of the process, keeps the statuses until the owners pick them up and
// calls the notify callbacks. A status stays until it is picked up, also when
// its owner is gone.
//
// Lock order: Child::m_init_lock is never held while taking the mutex.
class Shepherd : public thread::CoopThread::ICoopThread {
 public:
  // Creates and starts the shepherd (Child::m_shepherd) unless there is one;
  // the caller holds Child::m_init_lock. Raises RuntimeError while its start
  // is deferred.
  static void init();
  // Stops, joins and deletes the shepherd, if there is one. Children still
  // running are left alone and stay unreaped.
  static void teardown();
  // Defers the start of the shepherd, or allows it again. Platform start-up
  // defers it as long as it defers its signal handler thread.
  static void deferStart(bool deferred) noexcept;

  Shepherd();
  // The thread must have been joined (teardown does).
  ~Shepherd() override = default;

  // The mutex guarding the tables; held from before a fork until the child
  // is registered.
  void lock() { condition_.lock(); }
  void unlock() const { condition_.unlock(); }

  // Registers a new child, with `child` to be called back when it has ended
  // (or null). The caller holds the mutex.
  void add(int pid, Child* child);
  // Picks up the status of the child `pid` once it has been reaped, waiting
  // at most `timeoutMs` milliseconds when given: false on time-out. A child
  // that is neither running nor waiting to be picked up raises UsageError.
  bool waitTimed(int pid, int& status, std::optional<std::int64_t> timeoutMs);
  // Drops the callback of `child` (registered for `pid`), which is going away.
  void forget(int pid, const Child& child);
  // Sends `signal` to the child `pid` if it has not been reaped yet, else
  // raises NoSuchProcessError.
  void signalRunning(int pid, int signal);
  // The children not reaped yet.
  std::vector<int> running();

  thread::Id collectorId() const { return thread_.id(); }

 private:
  // The collector's work.
  void run() override;
  // One round of the collector: reaps at most one child; false once a stop
  // is requested.
  bool collect();
  // Reaps the child `pid`, which has ended, and stores its status; false
  // when the system's wait failed.
  bool reap(int pid);
  // Reports a failed wait and rests a while.
  void reportFailedWait();
  // Runs and forgets the notify callback of `pid`; the mutex is held.
  void checkCB(int pid);
  // Ends the collector and joins it.
  void stop();
  bool calledFromCollector() const;

  // System-specific parts.
  // Waits until some child has ended and sets `pid` to it, leaving it
  // unreaped; false when the system's wait failed.
  static bool awaitEnded(int& pid);
  // Reaps the ended child `pid` into `status`; false when the wait failed.
  static bool reapEnded(int pid, int& status);
  // Forks a child that ends at once and returns its process id.
  static int forkWaker();

  class CallerLock;

  thread::CoopThread thread_;
  thread::Condition condition_;
  std::set<int> running_;
  std::map<int, int> results_;
  std::map<int, Child*> callbacks_;
};

}  // namespace ryv::proc
