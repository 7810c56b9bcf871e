#include <iostream>

#include "ryvpal/thread/Lock.h"

namespace ryv::thread::detail {

namespace {
const char* const HEADER = "Exception caught while destroying scope guard:\n";
}

void reportScopeGuardFailure(const Exception& e) noexcept {
  try {
    std::cerr << HEADER << fullReport(e);
  } catch (...) {
    // Standard error is the last resort; a guard's destructor must go on.
  }
}

void reportScopeGuardFailure(const std::exception& e) noexcept {
  try {
    std::cerr << HEADER << e.what() << '\n';
  } catch (...) {
    // As above.
  }
}

}  // namespace ryv::thread::detail
