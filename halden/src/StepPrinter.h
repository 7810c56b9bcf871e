#pragma once

namespace ryv {

// Closes a console step announced by a text ending in "... " with its
// coloured outcome on the same line.
class StepPrinter {
 public:
  // Green "succeeded" on standard output.
  static void printSucceeded(bool leadingBlank = false, bool extraNewline = false);
  // Bold red "failed" on standard error.
  static void printFailed(bool leadingBlank = false, bool extraNewline = false);
};

}  // namespace ryv
