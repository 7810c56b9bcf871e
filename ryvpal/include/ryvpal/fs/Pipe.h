#pragma once

#include "ryvpal/NoCopy.h"

namespace ryv::fs {

// Both ends of a pipe, close-on-exec; an end is -1 once closed or handed over
// (File::open takes one). Destroying a pipe with an open end is a usage error
// that is reported and repaired.
class Pipe : private NoCopy {
 public:
  Pipe();
  ~Pipe();

  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  // Marks the end this process keeps close-on-exec.
  void keepRead();
  void keepWrite();
  void closeRead();
  void closeWrite();
  // Hands over one end: the caller owns the returned descriptor.
  [[nodiscard]] int takeEnd(bool readEnd);

 private:
  int ends_[2];
};

}  // namespace ryv::fs
