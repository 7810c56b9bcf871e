/*
 * Checks how the terminal colour types write escape sequences and which streams receive them. In
 * each test, ColorFlags sets whether standard output and standard error count as coloured, and a
 * StreamCapture or an ostringstream collects what was written. A ColorGuard writes its spec when
 * it is made and writes kReset when it is destroyed. It does so only on a coloured standard
 * stream, unless the spec is forced. Presets write nothing themselves and hand their spec to their
 * copies, while ColorSpec and AttrSpec are also streamed directly to compare their exact
 * sequences.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "ryvpal/term/Color.h"

namespace {

using ryv::term::AttrSpec;
using ryv::term::ColorGuard;
using ryv::term::ColorSpec;
using ryv::test::ColorFlags;
using ryv::test::StreamCapture;

// Each guard that wrote a colour writes this sequence when it is destroyed, so it follows every
// coloured span.
const std::string kReset = "\x1b[0m";

// ec_guard is itself a preset on standard error, so only the copy writes; with standard error
// uncoloured, the text passes through unchanged.
TEST(ColorGuard, CopyOfErrorGuardColorsOnlyColoredStandardError) {
  const struct {
    bool colored;
    std::string expected;
  } cases[] = {
      {true, "\x1b[1m\x1b[31mfailed\x1b[0m"},
      {false, "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colored);
    // The first argument is the standard output flag and the second the standard error flag; only
    // standard error varies here.
    ColorFlags flags(false, c.colored);
    StreamCapture err(std::cerr);
    {
      ColorGuard guard(ryv::term::ec_guard);
      std::cerr << "failed";
    }
    EXPECT_EQ(c.expected, err.text());
  }
}

TEST(ColorGuard, PredefinedGuardsColorTheirOwnStream) {
  const struct {
    const char* name;
    const ColorGuard& guard;
    bool toStdout;
    std::string color;
  } cases[] = {
      {"gc_guard", ryv::term::gc_guard, true, "\x1b[22m\x1b[32m"},
      {"ec_guard", ryv::term::ec_guard, false, "\x1b[1m\x1b[31m"},
      {"wc_guard", ryv::term::wc_guard, false, "\x1b[22m\x1b[33m"},
      {"vc_guard", ryv::term::vc_guard, true, "\x1b[22m\x1b[36m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both flags are set, so each guard's output depends only on the stream it is bound to, and
    // the other capture must stay empty.
    ColorFlags flags(true, true);
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    {
      ColorGuard guard(c.guard);
      // stream() returns the guard's own stream, so the text lands right after its colour
      // sequence.
      guard.stream() << "text";
    }
    const std::string expected = c.color + "text" + kReset;
    EXPECT_EQ(c.toStdout ? expected : "", out.text());
    EXPECT_EQ(c.toStdout ? "" : expected, err.text());
  }
}

TEST(ColorGuard, ForcedGuardWritesToUncoloredStream) {
  ColorFlags flags(false, false);
  std::ostringstream os;
  {
    // The fifth field forces output even though no stream is coloured; bright foreground 4 gives
    // the pair seen in the expectation.
    ColorGuard guard(os, ColorSpec{4, true, -1, false, true});
    os << "banner";
    // The copy writes the spec again when made and its own reset when destroyed, before the
    // original's reset, which doubles the sequences at both ends.
    ColorGuard copy(guard);
  }
  EXPECT_EQ("\x1b[1m\x1b[34mbanner\x1b[1m\x1b[34m" + kReset + kReset, os.str());
}

// A preset writes nothing, made or destroyed, even forced; its copies do.
TEST(ColorGuard, PresetWritesNothingItsCopiesDo) {
  ColorFlags flags(false, false);
  std::ostringstream os;
  {
    const ColorGuard preset = ColorGuard::preset(os, ColorSpec{4, true, -1, false, true});
    os << "document";
    EXPECT_EQ("document", os.str());
    {
      ColorGuard copy(preset);
      os << "line";
    }
  }
  EXPECT_EQ("document\x1b[1m\x1b[34mline" + kReset, os.str());
}

// Without force, a guard on a non-standard stream writes nothing even when both standard streams
// are coloured.
TEST(ColorGuard, UnforcedGuardLeavesOtherStreamsAlone) {
  ColorFlags flags(true, true);
  std::ostringstream os;
  {
    ColorGuard guard(os, ryv::term::kGreen);
    os << "plain";
  }
  EXPECT_EQ("plain", os.str());
}

TEST(Color, OnlyStandardStreamsFollowTheirFlags) {
  for (const bool stdoutColor : {false, true}) {
    SCOPED_TRACE(stdoutColor);
    const bool stderrColor = !stdoutColor;
    ColorFlags flags(stdoutColor, stderrColor);
    // Sharing standard output's buffer is not enough: isColored goes by the stream object, so this
    // one stays uncoloured.
    std::ostream sameBufferAsStdout(std::cout.rdbuf());
    std::ostringstream other;
    EXPECT_EQ(stdoutColor, ryv::term::isColored(std::cout));
    EXPECT_EQ(stderrColor, ryv::term::isColored(std::cerr));
    // clog follows the standard error flag, not the standard output one.
    EXPECT_EQ(stderrColor, ryv::term::isColored(std::clog));
    EXPECT_FALSE(ryv::term::isColored(sameBufferAsStdout));
    EXPECT_FALSE(ryv::term::isColored(other));
  }
}

// These cases show the rules. Background n writes 4n and foreground n writes 3n, each preceded by
// 1 when bright or 22 when not, with the background first. A -1 drops that colour and leaves only
// a 1 for a bright flag, so {2,false,4,true} gives 1, 44, 22, 32.
TEST(ColorSpec, WritesBackgroundBeforeForeground) {
  const struct {
    ColorSpec style;
    std::string expected;
  } cases[] = {
      {ColorSpec{-1, false, -1, false, true}, ""},
      {ColorSpec{-1, true, -1, false, true}, "\x1b[1m"},
      {ColorSpec{-1, false, -1, true, true}, "\x1b[1m"},
      {ColorSpec{-1, true, -1, true, true}, "\x1b[1m\x1b[1m"},
      {ColorSpec{2, false, 4, true, true}, "\x1b[1m\x1b[44m\x1b[22m\x1b[32m"},
      {ColorSpec{7, true, 0, false, true}, "\x1b[22m\x1b[40m\x1b[1m\x1b[37m"},
      {ColorSpec{-1, false, 5, false, true}, "\x1b[22m\x1b[45m"},
  };
  for (const auto& c : cases) {
    const ColorSpec& s = c.style;
    SCOPED_TRACE(testing::Message() << s.foreground << "/" << s.foregroundBright << " on "
                                    << s.background << "/" << s.backgroundBright);
    std::ostringstream os;
    os << c.style;
    EXPECT_EQ(c.expected, os.str());
  }
}

TEST(ColorSpec, NamedColoursWriteTheirSequences) {
  const struct {
    const char* name;
    ColorSpec style;
    const char* expected;
  } cases[] = {
      {"green", ryv::term::kGreen, "\x1b[22m\x1b[32m"},
      {"yellow", ryv::term::kYellow, "\x1b[22m\x1b[33m"},
      {"cyan", ryv::term::kCyan, "\x1b[22m\x1b[36m"},
      {"bold red", ryv::term::kBoldRed, "\x1b[1m\x1b[31m"},
      {"bold blue", ryv::term::kBoldBlue, "\x1b[1m\x1b[34m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The named colours are unforced, so forcing them is what lets them reach an ostringstream.
    ColorSpec forced = c.style;
    forced.force = true;
    std::ostringstream os;
    os << forced;
    EXPECT_EQ(c.expected, os.str());
  }
}

TEST(ColorSpec, SequenceIgnoresStreamFormatting) {
  std::ostringstream os;
  // Width, fill and showpos must neither pad nor alter the sequence.
  os << std::showpos << std::setfill('*') << std::setw(8) << ColorSpec{7, false, -1, false, true};
  EXPECT_EQ("\x1b[22m\x1b[37m", os.str());
}

// ResetAll writes 0 whatever the on flag says, Underline writes 4 or 24, and Blink writes 5 or 25.
// Combined bits come out in the order reset, underline, blink.
TEST(AttrSpec, WritesSelectedAttributesInOrder) {
  const struct {
    int bits;
    bool on;
    std::string expected;
  } cases[] = {
      {AttrSpec::ResetAll, false, "\x1b[0m"},
      {AttrSpec::Underline, true, "\x1b[4m"},
      {AttrSpec::Underline, false, "\x1b[24m"},
      {AttrSpec::Blink, true, "\x1b[5m"},
      {AttrSpec::Blink, false, "\x1b[25m"},
      {AttrSpec::ResetAll | AttrSpec::Underline | AttrSpec::Blink, true, "\x1b[0m\x1b[4m\x1b[5m"},
      {AttrSpec::Underline | AttrSpec::Blink, false, "\x1b[24m\x1b[25m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << " on " << c.on);
    std::ostringstream os;
    os << AttrSpec{c.bits, c.on, true};
    EXPECT_EQ(c.expected, os.str());
  }
}

TEST(Color, UnforcedSpecsReachOnlyColoredStreams) {
  for (const bool colored : {false, true}) {
    SCOPED_TRACE(colored);
    ColorFlags flags(false, colored);
    std::ostringstream other;
    // Given only bits, an AttrSpec is unforced, so nothing reaches the ostringstream whichever
    // flag is set.
    other << ryv::term::kBoldRed << AttrSpec{AttrSpec::ResetAll};
    EXPECT_EQ("", other.str());

    StreamCapture err(std::cerr);
    std::cerr << ryv::term::kBoldRed << AttrSpec{AttrSpec::ResetAll};
    EXPECT_EQ(colored ? "\x1b[1m\x1b[31m" + kReset : "", err.text());
  }
}

}  // namespace
