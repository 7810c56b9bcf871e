#pragma once

#include <stdexcept>
#include <string>

namespace ryv {

// A reason the packing tools stop, told to their caller as it stands.
class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& message) : std::runtime_error(message) {}
};

// "<what>: <the system's text for errno>".
PackError systemError(const std::string& what);

}  // namespace ryv
