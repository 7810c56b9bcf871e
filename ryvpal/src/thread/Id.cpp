/*
 * Parses a friendly thread ID from text that holds one 32-bit integer, with trailing whitespace
 * allowed, and raises RuntimeError for anything else.
 */
#include "ryvpal/thread/Id.h"

#include <sstream>

#include "ryvpal/Errors.h"

namespace ryv::thread {

Id::Id(const std::string& text) {
  std::istringstream in(text);
  std::int32_t value = 0;
  if (!(in >> value) || !(in >> std::ws).eof()) {
    RYV_RAISE(RuntimeError("non-numeric friendly thread ID"), "Id");
  }
  friendlyId_ = value;
}

}  // namespace ryv::thread
