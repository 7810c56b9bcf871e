#include "ryvpal/signal/Set.h"

#include <pthread.h>

#include "ryvpal/Errors.h"

namespace ryv::signal {

namespace {

sigset_t currentMask() {
  sigset_t mask;
  const int error = ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  if (error != 0) RYV_RAISE(OsError(error), "Set");
  return mask;
}

}  // namespace

// Read during static initialisation, before the platform layer blocks anything.
const sigset_t Set::m_original = currentMask();

void blockSignals(bool quitSignals) {
  sigset_t mask = currentMask();
  for (const int signal : {SIGPIPE, SIGUSR1, SIGUSR2})
    ::sigaddset(&mask, signal);
  if (quitSignals) {
    ::sigaddset(&mask, SIGINT);
    ::sigaddset(&mask, SIGTERM);
  }
  const int error = ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  if (error != 0) RYV_RAISE(OsError(error), "call");
}

}  // namespace ryv::signal
