#include "ryvpal/proc/Shepherd.h"

#include <atomic>
#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "ryvpal/Errors.h"
#include "ryvpal/Report.h"
#include "ryvpal/proc/Child.h"
#include "ryvpal/signal/Sender.h"
#include "ryvpal/time/Clock.h"

namespace ryv::proc {

using thread::CoopThread;
using thread::ScopedLock;

namespace {

// How long the collector rests after its wait failed, so that a lasting
// failure does not flood standard error.
constexpr std::int64_t kFailedWaitRestMs = 1000;

// Set by deferStart.
std::atomic<bool> startDeferred{false};

}  // namespace

// Holds the mutex for a scope, except in the collector thread, which already
// holds it while it runs the notify callbacks.
class Shepherd::CallerLock {
 public:
  explicit CallerLock(Shepherd& shepherd) {
    if (!shepherd.calledFromCollector()) locked_.emplace(shepherd);
  }

  bool collector() const { return !locked_; }

 private:
  std::optional<ScopedLock<Shepherd>> locked_;
};

void Shepherd::init() {
  if (Child::m_shepherd) return;
  if (startDeferred) {
    RYV_RAISE(RuntimeError("Tried to lazy-initialize shepherd before forking"), "init");
  }
  auto shepherd = std::make_unique<Shepherd>();
  shepherd->thread_.run();
  Child::m_shepherd = std::move(shepherd);
}

void Shepherd::teardown() {
  Shepherd* shepherd;
  {
    ScopedLock locked(Child::m_init_lock);
    shepherd = Child::m_shepherd.get();
  }
  if (!shepherd) return;
  // Stopped without m_init_lock: the collector's callbacks may take it.
  shepherd->stop();
  std::unique_ptr<Shepherd> stopped;
  {
    ScopedLock locked(Child::m_init_lock);
    stopped = std::move(Child::m_shepherd);
  }
  // `stopped` deletes the shepherd here, outside the lock.
}

void Shepherd::deferStart(bool deferred) noexcept {
  startDeferred = deferred;
}

Shepherd::Shepherd() : thread_(*this, "process collector") {}

void Shepherd::add(int pid, Child* child) {
  running_.insert(pid);
  if (child) callbacks_.emplace(pid, child);
  condition_.signalAll();
}

bool Shepherd::waitTimed(int pid, int& status, std::optional<std::int64_t> timeoutMs) {
  CallerLock locked(*this);
  std::optional<time::Time> deadline;
  if (timeoutMs) deadline = time::deadlineAfter(*timeoutMs);
  for (;;) {
    const auto result = results_.find(pid);
    if (result != results_.end()) {
      status = result->second;
      results_.erase(result);
      return true;
    }
    // The collector stores a status before it runs the callback.
    if (locked.collector()) {
      RYV_RAISE(RuntimeError("need no lock but my result's not there?!"), "wait");
    }
    // Nothing would ever wake the wait.
    if (running_.count(pid) == 0) {
      RYV_RAISE(UsageError("tried to wait on non-existent child"), "waitTimed");
    }
    if (!deadline) {
      condition_.wait();
    } else if (!condition_.waitTimed(*deadline)) {
      return false;
    }
  }
}

void Shepherd::forget(int pid, const Child& child) {
  CallerLock locked(*this);
  const auto callback = callbacks_.find(pid);
  if (callback != callbacks_.end() && callback->second == &child) callbacks_.erase(callback);
}

void Shepherd::signalRunning(int pid, int signal) {
  // Under the mutex a registered process id is not reaped yet and so cannot
  // have been reused by another process.
  CallerLock locked(*this);
  if (running_.count(pid) == 0) RYV_RAISE(NoSuchProcessError(ESRCH), "signalRunning");
  signal::signalProc(signal, pid);
}

std::vector<int> Shepherd::running() {
  CallerLock locked(*this);
  return {running_.begin(), running_.end()};
}

void Shepherd::run() {
  while (collect()) {
  }
}

bool Shepherd::collect() {
  {
    ScopedLock locked(*this);
    // Read under the mutex, so that a stop request is not missed between
    // this check and the wait below.
    if (thread_.request() != CoopThread::REQUEST_CONTINUE) return false;
    if (running_.empty()) {
      condition_.wait();
      return true;
    }
  }
  // Only learn which child ended: it is reaped under the mutex.
  int ended = 0;
  const bool waited = awaitEnded(ended) && reap(ended);
  if (!waited) reportFailedWait();
  return true;
}

bool Shepherd::reap(int pid) {
  ScopedLock locked(*this);
  int status = 0;
  if (!reapEnded(pid, status)) return false;
  if (running_.count(pid) == 0) {
    std::cerr << thread_.name() + ": Got info for not registered child: " + std::to_string(pid) +
                     "\n";
    return true;
  }
  running_.erase(pid);
  results_.emplace(pid, status);
  checkCB(pid);
  condition_.signalAll();
  return true;
}

void Shepherd::reportFailedWait() {
  std::cerr << thread_.name() + ": Error waiting for childs ...\n";
  ScopedLock locked(*this);
  if (thread_.request() == CoopThread::REQUEST_CONTINUE) {
    condition_.waitTimed(time::deadlineAfter(kFailedWaitRestMs));
  }
}

void Shepherd::checkCB(int pid) {
  const auto callback = callbacks_.find(pid);
  if (callback == callbacks_.end()) return;
  Child& child = *callback->second;
  callbacks_.erase(callback);
  if (!child.notify) return;
  try {
    child.notify->childFinished(child);
  } catch (const Exception& e) {
    reportOnStderr("checkCB: callback has thrown an exception:\n", e);
  } catch (...) {
  }
}

void Shepherd::stop() {
  thread_.wakeUp();
  {
    ScopedLock locked(*this);
    // While children run the collector blocks in the system's wait, where it
    // cannot see the request: a child that ends at once lets it out.
    if (!running_.empty()) running_.insert(forkWaker());
    condition_.signalAll();
  }
  thread_.join();
}

}  // namespace ryv::proc
