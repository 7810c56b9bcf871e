#pragma once

#include <string>

#include "ryvpal/Exception.h"

namespace ryv {

// Where and why an operation failed, as far as its error tells: the plain
// line before an error's full report.
struct FailureCause {
  // The location of a file system error; empty for other errors.
  std::string path;
  // The system's reason for an error of the system; empty for others.
  std::string reason;
};

FailureCause causeOf(const Exception& e);

// The cause as one phrase for a message: "'path': reason", the reason
// alone, or what the error says of itself (its message, without the place
// it was raised at); paths and messages escaped as shownName does.
std::string failurePhrase(const Exception& e);

}  // namespace ryv
