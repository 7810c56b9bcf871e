/*
 * Child stands for a spawned process that a single process-wide Shepherd tracks, created on demand
 * by startShepherd under m_init_lock. Waiting, signalling and listing running process ids all go
 * through that shepherd. pid -1 marks a child that is not running or was already waited for.
 */
#include "ryvpal/proc/Child.h"

#include <signal.h>

#include <cerrno>
#include <optional>
#include <sstream>

#include "ryvpal/Errors.h"
#include "ryvpal/Report.h"
#include "ryvpal/proc/Shepherd.h"

namespace ryv::proc {

// Allocated and never deleted, so the reference stays usable during static destruction.
std::unique_ptr<Shepherd>& Child::m_shepherd = *new std::unique_ptr<Shepherd>;
thread::Lock Child::m_init_lock;

std::string Result::text() const {
  std::ostringstream text;
  text << *this;
  return text.str();
}

std::ostream& operator<<(std::ostream& os, const Result& result) {
  // Booleans print as 0 or 1.
  os << "finished: " << int{result.finished} << "\nkilled: " << int{result.killed()};
  if (result.finished && !result.killed()) os << "\ncode: " << result.code();
  return os;
}

Child::~Child() {
  // Nothing is registered for a child never started or already waited for.
  if (pid == -1) return;
  try {
    // The shepherd would call back a destroyed object.
    if (Shepherd* shepherd = currentShepherd()) shepherd->forget(pid, *this);
  } catch (const Exception& e) {
    reportOnStderr("~Child: dropping the notify callback failed:\n", e);
  }
}

void Child::create(bool replaceSelf) {
  // The first argument names the executable; a missing or empty one raises UsageError.
  if (args.empty() || args.front().empty()) {
    RYV_RAISE(UsageError("No executable specified"), "create");
  }
  launch(replaceSelf);
}

Result Child::wait(bool timed, std::int64_t timeoutMs) {
  Shepherd* shepherd = pid == -1 ? nullptr : currentShepherd();
  if (!shepherd) RYV_RAISE(UsageError("tried to wait on non-existent child"), "wait");
  Result result;
  const auto timeout = timed ? std::optional<std::int64_t>(timeoutMs) : std::nullopt;
  // On timeout pid is kept and finished stays false, so the caller can wait again.
  if (!shepherd->waitTimed(pid, result.status, timeout)) return result;
  // Marks the child as reaped, so the destructor and a second wait leave the shepherd alone.
  pid = -1;
  result.finished = true;
  return result;
}

void Child::setNotify(INotify* object) {
  // The shepherd holds the callback from the start, so it must be set before the child runs.
  if (pid != -1) {
    RYV_RAISE(RuntimeError("Can't set notify callback if child is already running"), "setNotify");
  }
  notify = object;
}

void Child::kill(int pid) {
  sendSignal(pid, SIGKILL);
}

void Child::terminate(int pid) {
  sendSignal(pid, SIGTERM);
}

std::vector<int> Child::runningPids() {
  Shepherd* shepherd = currentShepherd();
  return shepherd ? shepherd->running() : std::vector<int>();
}

void Child::sendSignal(int pid, int signal) {
  Shepherd* shepherd = currentShepherd();
  // Without a shepherd no child can be running, hence ESRCH.
  if (!shepherd) RYV_RAISE(NoSuchProcessError(ESRCH), "sendSignal");
  shepherd->signalRunning(pid, signal);
}

Shepherd& Child::startShepherd() {
  // Initialised under the lock, so concurrent callers create only one shepherd.
  thread::ScopedLock locked(m_init_lock);
  Shepherd::init();
  return *m_shepherd;
}

Shepherd* Child::currentShepherd() {
  thread::ScopedLock locked(m_init_lock);
  return m_shepherd.get();
}

}  // namespace ryv::proc
