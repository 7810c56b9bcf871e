#pragma once

#include <string>

namespace ryv {

// Closes a console step announced by a text ending in "... " with its
// coloured outcome on the same line.
class StepPrinter {
 public:
  // Green "succeeded" on standard output.
  static void printSucceeded(bool leadingBlank = false, bool extraNewline = false);
  // Bold red "failed" on standard error.
  static void printFailed(bool leadingBlank = false, bool extraNewline = false);

  // A line in the error colour (bold red) or the warning colour (yellow) on
  // standard error.
  static void printError(const std::string& text);
  static void printWarning(const std::string& text);
  // A --verbose detail line "-- <text>" in cyan on standard output, after a
  // line end when `newlineFirst`.
  static void printDetail(const std::string& text, bool newlineFirst);
};

}  // namespace ryv
