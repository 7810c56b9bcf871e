/*
 * Builds PackError messages that append the system's text for errno.
 */
#include "pack/PackError.h"

#include <cerrno>
#include <cstring>

namespace ryv {

PackError systemError(const std::string& what) {
  return PackError(what + ": " + std::strerror(errno));
}

}  // namespace ryv
