/*
 * Records at static initialisation the thread's original mask and whether SIGHUP was ignored, then
 * blocks the signals the platform waits for itself and tells whether a quit signal is pending.
 */
#include "ryvpal/signal/Set.h"

#include <pthread.h>

#include "ryvpal/Errors.h"

namespace ryv::signal {

namespace {

sigset_t currentMask() {
  sigset_t mask;
  // SIG_BLOCK with a null set only reads the mask.
  checkErrorNumber(::pthread_sigmask(SIG_BLOCK, nullptr, &mask), "Set");
  return mask;
}

bool ignored(int signal) {
  struct sigaction current;
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

// Read during static initialisation, before the platform layer blocks anything.
const sigset_t Set::m_original = currentMask();
// An inherited ignored SIGHUP is kept that way: it is never blocked nor counted as a quit request.
const bool Set::m_hangup_ignored = ignored(SIGHUP);

void blockSignals(bool quitSignals) {
  // Adds to the current mask instead of replacing it, so signals blocked before stay blocked.
  sigset_t mask = currentMask();
  for (const int signal : {SIGPIPE, SIGUSR1, SIGUSR2})
    ::sigaddset(&mask, signal);
  if (quitSignals) {
    ::sigaddset(&mask, SIGINT);
    ::sigaddset(&mask, SIGTERM);
    if (!Set::m_hangup_ignored) ::sigaddset(&mask, SIGHUP);
  }
  checkErrorNumber(::pthread_sigmask(SIG_SETMASK, &mask, nullptr), "call");
}

bool quitSignalPending() {
  sigset_t pending;
  checkCall(::sigpending(&pending), "quitSignalPending");
  return ::sigismember(&pending, SIGINT) == 1 || ::sigismember(&pending, SIGTERM) == 1 ||
         (!Set::m_hangup_ignored && ::sigismember(&pending, SIGHUP) == 1);
}

}  // namespace ryv::signal
