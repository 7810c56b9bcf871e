#include "ryvpal/fs/Pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "ryvpal/Errors.h"
#include "ryvpal/Report.h"

namespace ryv::fs {

namespace {

void setCloseOnExec(int fd, const char* operation) {
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) RYV_RAISE(OsError(), operation);
}

// Closes `end` and marks it closed; the descriptor is invalid before close runs.
int closeEnd(int& end) {
  const int fd = end;
  end = -1;
  return fd == -1 ? 0 : ::close(fd);
}

}  // namespace

Pipe::Pipe() {
  if (::pipe2(ends_, O_CLOEXEC) != 0) RYV_RAISE(OsError(), "Pipe");
}

Pipe::~Pipe() {
  if (ends_[0] == -1 && ends_[1] == -1) return;
  UsageError misuse("One or both Pipe FDs weren't closed");
  misuse.setLocation(__FILE__, __LINE__, "~Pipe");
  if (Exception::m_gen_backtraces) misuse.captureBacktrace();
  reportOnStderr("", misuse);
  closeEnd(ends_[0]);
  closeEnd(ends_[1]);
}

void Pipe::keepRead() {
  setCloseOnExec(ends_[0], "keepRead");
}
void Pipe::keepWrite() {
  setCloseOnExec(ends_[1], "keepWrite");
}

void Pipe::closeRead() {
  if (closeEnd(ends_[0]) != 0) RYV_RAISE(OsError(), "closeRead");
}

void Pipe::closeWrite() {
  if (closeEnd(ends_[1]) != 0) RYV_RAISE(OsError(), "closeWrite");
}

int Pipe::takeEnd(bool readEnd) {
  int& end = ends_[readEnd ? 0 : 1];
  const int fd = end;
  end = -1;
  return fd;
}

}  // namespace ryv::fs
