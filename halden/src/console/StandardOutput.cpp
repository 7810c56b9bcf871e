#include "console/StandardOutput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "InstallerText.h"

namespace ryv {

namespace {

// Whether the reader of standard output has closed its end: a pipe or
// socket without a reader reports an error or a hang-up when polled.
bool readerWentAway() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

int finishStandardOutput(int exitCode, int failureCode) {
  // Flushing std::cout flushes the C stream beneath it, where a failure
  // leaves its reason in errno.
  errno = 0;
  std::cout.flush();
  int error = errno;
  if (std::fflush(stdout) != 0) error = errno;
  if (!std::ferror(stdout) && std::cout.good()) return exitCode;
  if (error == EPIPE || readerWentAway()) return exitCode;
  // The reason is known when the last flush failed; an earlier failure
  // left only the stream's error mark.
  if (error != 0) {
    std::fprintf(
        stderr, "%s\n",
        installerFormat("Writing to standard output failed: %s.", std::strerror(error)).c_str());
  } else {
    std::fprintf(stderr, "%s\n", installerText("Writing to standard output failed."));
  }
  return failureCode;
}

}  // namespace ryv
