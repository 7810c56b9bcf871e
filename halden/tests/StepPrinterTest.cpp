/*
 * Captures standard output and standard error around StepPrinter's two calls and checks that each
 * lands on its own stream, with a blank before the word when leadingBlank is set and a second
 * newline when extraNewline is set.
 */
#include "console/StepPrinter.h"

#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using ryv::test::StreamCapture;

TEST(StepPrinter, ClosesTheStepOnItsStream) {
  const struct {
    bool leadingBlank;
    bool extraNewline;
    const char* succeeded;
    const char* failed;
  } cases[] = {
      {false, false, "succeeded\n", "failed\n"},
      {true, false, " succeeded\n", " failed\n"},
      {false, true, "succeeded\n\n", "failed\n\n"},
      {true, true, " succeeded\n\n", " failed\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.leadingBlank ? "blank " : "") + (c.extraNewline ? "newline" : ""));
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    ryv::StepPrinter::printSucceeded(c.leadingBlank, c.extraNewline);
    EXPECT_EQ(c.succeeded, out.text());
    EXPECT_EQ("", err.text());
    ryv::StepPrinter::printFailed(c.leadingBlank, c.extraNewline);
    // Output still holds only the success text, since printFailed adds nothing to it.
    EXPECT_EQ(c.succeeded, out.text());
    EXPECT_EQ(c.failed, err.text());
  }
}

}  // namespace
