/*
 * Tests ryv's text helpers against exact strings. formatText looks a message up in a gettext
 * domain and uses the translation only when it reads the same arguments as the original; otherwise
 * it formats the original. sameConversions makes that decision, and its table spells out which
 * conversions count as equal. format renders printf-style text into a string of any length, and
 * join concatenates items with a separator. The German fixture binds "ryvtest" to the test
 * catalogue directory and switches every category to de_DE.utf8 before each test, then resets to
 * "C" afterwards.
 */
#include <libintl.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectRaised.h"

#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Format.h"

namespace {

using ryv::format;
using ryv::formatText;
using ryv::sameConversions;

// German messages of the test domain "ryvtest", whose catalogue holds broken
// translations next to good ones.
class GermanTestCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT here stops the test at once if the catalogue directory or the locale is unavailable,
    // rather than letting every comparison fail against English text.
    ASSERT_NE(nullptr, ::bindtextdomain("ryvtest", RYV_TEST_CATALOGUE_DIR));
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, "de_DE.utf8"))
        << "locale de_DE.utf8 is not installed (./dev deps generates it)";
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  // LANGUAGE would override the message locale.
  ryv::test::EnvGuard language_{"LANGUAGE", nullptr};
};

// Each call formats through the catalogue's German translation because its conversions match the
// original's.
TEST_F(GermanTestCatalogue, TranslationsWithTheSameArgumentsAreUsed) {
  EXPECT_EQ("a.txt kopiert", formatText("ryvtest", "Copied %s", "a.txt"));
  // The translation puts the number first, so it must use numbered conversions that still give
  // position 1 a string and position 2 an int.
  EXPECT_EQ("42 Zeilen hat die Datei x.c",
            formatText("ryvtest", "File %s has %d lines", "x.c", 42));
  // The star consumes 5 as the field width, so 42 is padded to "   42" with three spaces.
  EXPECT_EQ("   42 Einträge", formatText("ryvtest", "%*d entries", 5, 42));
  EXPECT_EQ("abc ist gekürzt", formatText("ryvtest", "%.*s is cut", 3, "abcdef"));
  // strerror is called after the German locale is set, so it yields the same text that %m will
  // insert.
  const std::string missing = std::strerror(ENOENT);  // in German, like %m
  // %m reads errno while formatting, so errno is set immediately before the call.
  errno = ENOENT;
  // The doubled percent yields one literal "%", and %% reads no argument, so the translation's
  // spacing around it does not matter.
  EXPECT_EQ("7 % fertig: " + missing, formatText("ryvtest", "%d%% done: %m", 7));
  // A message absent from the catalogue comes back formatted from the original.
  EXPECT_EQ("Not in the catalogue 3", formatText("ryvtest", "Not in the catalogue %d", 3));
}

// why names the defect in each row's catalogue translation; formatted is computed when the array
// is initialised.
TEST_F(GermanTestCatalogue, TranslationsReadingOtherArgumentsFallBackToTheOriginal) {
  const struct {
    const char* why;
    const char* original;
    std::string formatted;
    const char* expected;
  } rows[] = {
      {"%n", "Wrote %s", formatText("ryvtest", "Wrote %s", "x"), "Wrote x"},
      {"extra %s", "Removed %s", formatText("ryvtest", "Removed %s", "x"), "Removed x"},
      {"%d for %s", "User %s", formatText("ryvtest", "User %s", "x"), "User x"},
      {"numbered and unnumbered", "Size %s", formatText("ryvtest", "Size %s", "x"), "Size x"},
      {"argument number too large", "Column %s", formatText("ryvtest", "Column %s", "x"),
       "Column x"},
      {"argument missing", "Moved %s to %s", formatText("ryvtest", "Moved %s to %s", "a", "b"),
       "Moved a to b"},
      {"numbered argument left out", "Gave %s to %s",
       formatText("ryvtest", "Gave %s to %s", "a", "b"), "Gave a to b"},
      {"int for long", "%ld bytes", formatText("ryvtest", "%ld bytes", 5L), "5 bytes"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    // The catalogue really offers the broken translation.
    EXPECT_STRNE(row.original, ::dgettext("ryvtest", row.original));
    EXPECT_EQ(row.expected, row.formatted);
  }
}

// Each row expects whether a translation may replace the original. Flags, digit widths and
// precisions, and reordering via numbered arguments are allowed. A changed argument type, a star
// the other side lacks, %n, malformed or unknown conversions, mixed numbered and unnumbered forms,
// and argument numbers of 0, out of range or leaving gaps are refused. For example, "%.*s" matches
// "%2$.*1$s": in both, argument 1 is the int precision and argument 2 the string. "%5000s" is
// refused even against itself, and %m reads no argument, so it may move freely.
TEST(SameConversions, ComparesArgumentsByPosition) {
  const struct {
    const char* original;
    const char* translation;
    bool same;
  } rows[] = {
      {"plain", "schlicht", true},
      {"plain", "%s", false},
      {"%s", "%s", true},
      {"%s", "%d", false},
      {"%s", "%s %s", false},
      {"%s %s", "%s", false},
      {"%s %d", "%2$d %1$s", true},
      {"%s %d", "%2$s %1$d", false},
      {"%s", "%1$s and %1$s", true},
      {"%s", "%1$s and %1$d", false},
      {"%s %s", "%2$s", false},
      {"%s", "%1$s %s", false},
      {"%s", "%0$s", false},
      {"%s", "%4097$s", false},
      {"%s", "%3$s", false},
      {"%s", "%n", false},
      {"%s", "%s%n", false},
      {"%s", "%1$s%2$n", false},
      {"%s%n", "%s%n", false},
      {"%s", "%", false},
      {"%s", "%-", false},
      {"%s", "%y", false},
      {"%s", "%hs", false},
      {"%s", "%ls", false},
      {"%c", "%lc", false},
      {"%d", "%i", true},
      {"%x", "%o", true},
      {"%d", "%u", false},
      {"%ld", "%d", false},
      {"%ld", "%lu", false},
      {"%lld", "%qd", true},
      {"%zu", "%zx", true},
      {"%zu", "%u", false},
      {"%jd", "%td", false},
      {"%hhx", "%hhX", true},
      {"%hd", "%hhd", false},
      {"%Ld", "%lld", false},
      {"%f", "%lf", true},
      {"%Lf", "%f", false},
      {"%Lg", "%LA", true},
      {"%hf", "%hf", false},
      {"%p", "%p", true},
      {"%p", "%s", false},
      {"%p", "%lp", false},
      {"%-+ #08.3e", "%'Ig", true},
      {"%*d", "%*d", true},
      {"%*d", "%d", false},
      {"%d", "%*d", false},
      {"%.*s", "%2$.*1$s", true},
      {"%.*s", "%1$.*2$s", false},
      {"%*.*f", "%3$*1$.*2$f", true},
      {"%1$*d", "%1$*d", false},
      {"%5s", "%05s", true},
      {"%.s", "%.0s", true},
      {"%5000s", "%5000s", false},
      {"%d%%", "%d %%", true},
      {"%m", "%m", true},
      {"%m %d", "%d %m", true},
      {"%d", "%1$m %d", false},
      {"%*m", "%*m", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("\"") + row.original + "\" -> \"" + row.translation + "\"");
    EXPECT_EQ(row.same, sameConversions(row.original, row.translation));
  }
}

TEST(Format, FormatsIntoStringsOfAnyLength) {
  // Traced: %05d turns 42 into "00042", %-4s left-aligns "x" as "x   " and %.2f prints 3.5 as
  // "3.50".
  EXPECT_EQ("ab-00042|x   |3.50", format("%s-%05d|%-4s|%.2f", "ab", 42, "x", 3.5));
  EXPECT_EQ("", format("%s", ""));
  // Around the size of the first buffer.
  for (std::size_t length : {254u, 255u, 256u, 257u, 5000u}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'y');
    EXPECT_EQ("<" + text + ">", format("<%s>", text.c_str()));
  }
}

TEST(Format, FailingFormatRaises) {
  // A wide character the C locale cannot represent.
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C"));
  // %ls converts the wide string to multibyte. In the C locale é has no encoding, so the
  // conversion fails with EILSEQ, which must surface as a system error naming "format".
  ryv::test::expectSystemError([&] { format("%ls", L"\u00e9"); }, EILSEQ, "format");
}

TEST(Join, PutsTheSeparatorBetweenItems) {
  const struct {
    std::vector<std::string> list;
    const char* separator;
    const char* joined;
  } rows[] = {
      {{}, ", ", ""},       {{"a"}, ", ", "a"},     {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"", ""}, ",", ","}, {{"x", "y"}, "", "xy"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.joined);
    EXPECT_EQ(row.joined, ryv::join(row.list, row.separator));
  }
  // A std::set iterates in sorted order, so the inserted "c", "a", "b" come out as "a b c".
  EXPECT_EQ("a b c", ryv::join(std::set<std::string>{"c", "a", "b"}, " "));
}

}  // namespace
