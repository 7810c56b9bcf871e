#pragma once

#include <streambuf>

#include "ryvpal/InOut.h"

namespace ryv::aux {

// A read-only stream buffer that takes one byte from its input per read: a
// reader that stops at a line end has taken nothing beyond it, so what
// follows stays for whoever reads the input next (a program started
// afterwards, say), as with the shell's read. A failing input reads as its
// end.
class ByteStreamBuf : public std::streambuf {
 public:
  explicit ByteStreamBuf(IInput& input) : input_(input) {}

 protected:
  int_type underflow() override;

 private:
  IInput& input_;
  char byte_ = 0;
};

}  // namespace ryv::aux
