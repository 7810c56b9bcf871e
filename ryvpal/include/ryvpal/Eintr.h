#pragma once

#include <cerrno>

namespace ryv::posix {

// Repeats a system call interrupted by a signal. Never wrap close: on Linux
// the descriptor is gone even when close reports EINTR.
template <class Call>
auto retryOnIntr(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace ryv::posix
