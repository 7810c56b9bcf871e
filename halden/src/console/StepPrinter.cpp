/*
 * Each printer copies a colour preset into a local guard and writes through the stream that guard
 * provides, so the text appears in the preset's colour on the preset's stream.
 */
#include "console/StepPrinter.h"

#include "MarlowText.h"
#include "ryvpal/Text.h"
#include "ryvpal/term/Color.h"

namespace ryv {

namespace {

// The outcome ends the step's open line; `leadingBlank` puts one space before it and
// `extraNewline` leaves an empty line after it.
void printOutcome(const term::ColorGuard& preset, const char* outcome, bool leadingBlank,
                  bool extraNewline) {
  const term::ColorGuard colour(preset);
  std::ostream& os = colour.stream();
  if (leadingBlank) os << ' ';
  os << outcome << '\n';
  if (extraNewline) os << '\n';
  os.flush();
}

void printLine(const term::ColorGuard& preset, const std::string& text) {
  const term::ColorGuard colour(preset);
  colour.stream() << text << '\n';
}

}  // namespace

void StepPrinter::printSucceeded(bool leadingBlank, bool extraNewline) {
  printOutcome(term::gc_guard, marlowText("succeeded"), leadingBlank, extraNewline);
}

void StepPrinter::printFailed(bool leadingBlank, bool extraNewline) {
  printOutcome(term::ec_guard, marlowText("failed"), leadingBlank, extraNewline);
}

void StepPrinter::printError(const std::string& text) {
  printLine(term::ec_guard, text);
}

void StepPrinter::printWarning(const std::string& text) {
  printLine(term::wc_guard, text);
}

// With `newlineFirst` the detail starts on a fresh line, which ends a step line that is still
// open.
void StepPrinter::printDetail(const std::string& text, bool newlineFirst) {
  printLine(term::vc_guard, (newlineFirst ? "\n-- " : "-- ") + text);
}

}  // namespace ryv
