// System calls of the process shepherd.
#include "ryvpal/proc/Shepherd.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"

namespace ryv::proc {

bool Shepherd::awaitEnded(int& pid) {
  siginfo_t ended{};
  // WNOWAIT: the child stays a zombie, so its process id cannot be reused
  // before reapEnded.
  if (posix::retryOnIntr([&] { return ::waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT); }) == -1) {
    return false;
  }
  pid = ended.si_pid;
  return true;
}

bool Shepherd::reapEnded(int pid, int& status) {
  return posix::retryOnIntr([&] { return ::waitpid(pid, &status, 0); }) != -1;
}

int Shepherd::forkWaker() {
  const pid_t waker = ::fork();
  // The system call itself: _exit under a sanitizer runs its exit-time
  // checks, which take the other threads of the copied process for leaked.
  if (waker == 0) {
    for (;;)
      ::syscall(SYS_exit_group, 0);
  }
  return checkCall(waker, "teardown");
}

bool Shepherd::calledFromCollector() const {
  return ::pthread_equal(thread_.id().handle(), ::pthread_self()) != 0;
}

}  // namespace ryv::proc
