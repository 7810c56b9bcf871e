#pragma once

#include <signal.h>

namespace ryv::signal {

// Signal sets of the process.
struct Set {
  // The signal mask as it was before main ran; children get it back before
  // they run another program.
  static const sigset_t m_original;
};

// Blocks SIGPIPE, SIGUSR1 and SIGUSR2 in the calling thread, and SIGINT and
// SIGTERM too when `quitSignals`; threads created afterwards inherit the block.
void blockSignals(bool quitSignals);

}  // namespace ryv::signal
