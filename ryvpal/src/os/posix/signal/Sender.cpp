/*
 * Sends a signal to a process with sigqueue or to a thread with pthread_kill, turning failures
 * into exceptions, and gives a signal's description text.
 */
#include "ryvpal/signal/Sender.h"

#include <signal.h>
#include <string.h>

#include "ryvpal/Errors.h"

namespace ryv::signal {

void signalProc(int signal, pid_t pid) {
  if (::sigqueue(pid, signal, sigval{0}) == 0) return;
  // ESRCH raises NoSuchProcessError; every other failure raises OsError.
  if (errno == ESRCH) RYV_RAISE(NoSuchProcessError(), "signalProc");
  RYV_RAISE(OsError(), "signalProc");
}

void signalThread(int signal, const thread::Id& thread) {
  checkErrorNumber(::pthread_kill(thread.handle(), signal), "signalThread");
}

std::string signalText(int signal) {
  return ::strsignal(signal);
}

}  // namespace ryv::signal
