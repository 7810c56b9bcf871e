#include "ryvpal/Report.h"

#include <iostream>
#include <string>

#include "ryvpal/Exception.h"

namespace ryv {

namespace {

void writeReport(std::string_view header, std::string_view body,
                 std::string_view trailer) noexcept {
  try {
    std::string text(header);
    text += body;
    text += trailer;
    // One write, so that reports of several threads do not interleave.
    std::cerr << text;
  } catch (...) {
    // Standard error is the last resort: the caller must go on regardless.
  }
}

}  // namespace

void reportOnStderr(std::string_view header, const Exception& error,
                    std::string_view trailer) noexcept {
  try {
    writeReport(header, fullReport(error), trailer);
  } catch (...) {
    // As above; building the report may run out of memory.
  }
}

void reportOnStderr(std::string_view header, const std::exception& error,
                    std::string_view trailer) noexcept {
  writeReport(header, error.what(), trailer);
}

}  // namespace ryv
