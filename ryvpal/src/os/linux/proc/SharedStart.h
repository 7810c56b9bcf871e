#pragma once

#include <sys/types.h>

namespace ryv::proc {

// Starts a process that runs `body(argument)` in this process's memory on a
// stack of its own, until it execs or ends (clone with CLONE_VM and
// CLONE_VFORK; the calling thread waits for that). Unlike fork, no page
// tables are copied, which for a large image is most of a fork's cost.
// `body` must not return and may only do what is safe after fork. The
// child's end is reported with SIGCHLD, as for fork. Returns the process id,
// or -1 with errno set.
pid_t startSharingMemory(int (*body)(void*), void* argument) noexcept;

}  // namespace ryv::proc
