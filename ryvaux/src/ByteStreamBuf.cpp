/*
 * Feeds an istream one byte per read, so nothing beyond the bytes asked for leaves the file; read
 * errors look like end of input.
 */
#include "ByteStreamBuf.h"

#include "ryvpal/Exception.h"

namespace ryv::aux {

ByteStreamBuf::int_type ByteStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  try {
    if (input_.read(&byte_, 1) != 1) return traits_type::eof();
  } catch (const Exception&) {
    return traits_type::eof();
  }
  setg(&byte_, &byte_, &byte_ + 1);
  return traits_type::to_int_type(byte_);
}

}  // namespace ryv::aux
