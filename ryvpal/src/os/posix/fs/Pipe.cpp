#include "ryvpal/fs/Pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "ryvpal/Errors.h"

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
  try {
    RYV_RAISE(UsageError("One or both Pipe FDs weren't closed"), "~Pipe");
  } catch (const Exception& e) {
    std::cerr << fullReport(e) << '\n';
  }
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
