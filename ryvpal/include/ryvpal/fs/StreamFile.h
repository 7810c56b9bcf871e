#pragma once

#include <sys/types.h>

#include "ryvpal/InOut.h"
#include "ryvpal/fs/File.h"

namespace ryv::fs {

// A file read and written as a byte stream; each call is one system call.
class StreamFile : public File, public IInOut {
 public:
  enum Origin { FromStart = 0, FromCurrent = 1, FromEnd = 2 };

  using File::File;

  std::size_t read(void* buffer, std::size_t room) override;
  // May write fewer bytes than asked (a full pipe); callers loop.
  std::size_t write(const void* data, std::size_t length) override;
  // Writes all of `data`, continuing after partial writes.
  void writeAll(const void* data, std::size_t length);
  // Synchronises the file; descriptors that cannot be (pipes, terminals) pass.
  void flush() override;
  // Moves the position; `offset` receives the new position, which is returned.
  off_t seek(off_t& offset, Origin origin);
};

}  // namespace ryv::fs
