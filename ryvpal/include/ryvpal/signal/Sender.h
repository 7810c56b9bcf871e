#pragma once

#include <sys/types.h>

#include <string>

#include "ryvpal/thread/Id.h"

namespace ryv::signal {

// Queues `signal` to process `pid`; a process that does not exist raises
// NoSuchProcessError.
void signalProc(int signal, pid_t pid);
// Sends `signal` to one thread of this process.
void signalThread(int signal, const thread::Id& thread);
// The system's description of `signal`.
std::string signalText(int signal);

}  // namespace ryv::signal
