#pragma once

#include <signal.h>

namespace ryv::signal {

// Signal sets of the process.
struct Set {
  // The signal mask as it was before main ran; children get it back before
  // they run another program.
  static const sigset_t m_original;
  // SIGHUP was ignored when the process started (as nohup starts it): a
  // deliberate background run, which a lost terminal must not end.
  static const bool m_hangup_ignored;
};

// Blocks SIGPIPE, SIGUSR1 and SIGUSR2 in the calling thread, and SIGINT,
// SIGTERM and (unless ignored from the start) SIGHUP too when `quitSignals`;
// threads created afterwards inherit the block.
void blockSignals(bool quitSignals);

// Whether SIGINT, SIGTERM or SIGHUP waits for the signal handler thread.
bool quitSignalPending();

}  // namespace ryv::signal
