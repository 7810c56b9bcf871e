#pragma once

#include <cstddef>

namespace ryv {

// A source of bytes.
class IInput {
 public:
  virtual ~IInput() = default;
  // Reads up to `room` bytes; 0 means end of input.
  virtual std::size_t read(void* buffer, std::size_t room) = 0;
};

// A sink of bytes.
class IOutput {
 public:
  virtual ~IOutput() = default;
  // Writes up to `length` bytes and returns how many were written.
  virtual std::size_t write(const void* data, std::size_t length) = 0;
  virtual void flush() = 0;
};

class IInOut : public IInput, public IOutput {};

}  // namespace ryv
