#pragma once

#include <string>

#include "ryvpal/Errors.h"

namespace ryv {

// A reason the packing tools stop, told to their caller as it stands: the
// message is the whole text, without the raising site.
class PackError : public DynError {
 public:
  explicit PackError(const std::string& message) : DynError(message, nullptr) {}
  RYV_EXCEPTION_COPIES(PackError)
};

// "<what>: <the system's text for errno>".
PackError systemError(const std::string& what);

}  // namespace ryv
