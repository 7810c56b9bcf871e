#include "ryvpal/fs/Pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "ryvpal/Errors.h"
#include "ryvpal/Report.h"

namespace ryv::fs {

namespace {

// Closes `end` (a closed end stays closed), raising a failure as one of
// `operation`.
void closeEnd(File& end, const char* operation) {
  try {
    end.close();
  } catch (const OsError& e) {
    RYV_RAISE(OsError(e.errorCode()).setCause(e), operation);
  }
}

}  // namespace

Pipe::Pipe() {
  int ends[2];
  checkCall(::pipe2(ends, O_CLOEXEC), "Pipe");
  read_ = File(ends[0]);
  write_ = File(ends[1]);
}

Pipe::~Pipe() {
  if (!read_.isOpen() && !write_.isOpen()) return;
  UsageError misuse("One or both Pipe FDs weren't closed");
  misuse.setLocation(__FILE__, __LINE__, "~Pipe");
  if (Exception::m_gen_backtraces) misuse.captureBacktrace();
  reportOnStderr("", misuse);
  // The ends close with their files.
}

void Pipe::closeRead() {
  closeEnd(read_, "closeRead");
}

void Pipe::closeWrite() {
  closeEnd(write_, "closeWrite");
}

int Pipe::takeEnd(bool readEnd) {
  return (readEnd ? read_ : write_).release();
}

}  // namespace ryv::fs
