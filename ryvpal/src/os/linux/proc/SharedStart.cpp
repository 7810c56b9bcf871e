#include "os/linux/proc/SharedStart.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>

namespace ryv::proc {

namespace {

// Room for the child's frames up to exec and for its failure reports.
constexpr std::size_t kStackSize = 256 * 1024;

}  // namespace

pid_t startSharingMemory(int (*body)(void*), void* argument) noexcept {
  void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  // The stack grows down from its end.
  const pid_t pid = ::clone(body, static_cast<char*>(stack) + kStackSize,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, argument);
  const int error = errno;
  // The child has exec'd or ended: its stack is free again.
  ::munmap(stack, kStackSize);
  errno = error;
  return pid;
}

}  // namespace ryv::proc
