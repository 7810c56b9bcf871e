// Names and values from outside are shown without anything a terminal acts
// on, and package values no longer than a line.
#include <string>

#include <gtest/gtest.h>

#include "ryvpal/ShownText.h"

namespace {

TEST(ShownText, EscapesWhatATerminalActsOn) {
  const struct {
    const char* name;
    std::string raw;
    std::string shown;
  } cases[] = {
      {"plain", "/opt/zdm-2.10", "/opt/zdm-2.10"},
      {"printable UTF-8 stays", "/srv/Größe/日本", "/srv/Größe/日本"},
      {"line end", "x\ny", "x\\ny"},
      {"tab and carriage return", "a\tb\rc", "a\\tb\\rc"},
      {"escape sequence", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"delete", "a\x7f", "a\\x7F"},
      {"backslash", "a\\nb", "a\\\\nb"},
      {"C1 control in UTF-8",
       "a\xc2\x9b"
       "31m",
       "a\\u009B31m"},
      {"right-to-left override", "txt\xe2\x80\xaegpj.sh", "txt\\u202Egpj.sh"},
      {"byte that is no UTF-8",
       "a\xff"
       "b",
       "a\\xFFb"},
      {"cut sequence", "a\xe2\x80", "a\\xE2\\x80"},
      {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
      {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shown, ryv::shownName(c.raw));
    EXPECT_EQ(c.shown, ryv::shownValue(c.raw)) << "short values are shown whole";
  }
}

TEST(ShownText, LongValuesAreCutNamesNever) {
  const std::string longValue(100000, 'v');
  // A value longer than kShownValueLength keeps that many characters and gets "..." appended.
  EXPECT_EQ(std::string(ryv::kShownValueLength, 'v') + "...", ryv::shownValue(longValue));
  EXPECT_EQ(longValue, ryv::shownName(longValue));
  const std::string exact(ryv::kShownValueLength, 'v');
  EXPECT_EQ(exact, ryv::shownValue(exact));
  // The cut counts characters, and never splits a character or an escape.
  EXPECT_EQ("ää...", ryv::shownValue("äää", 2));
  // Here the limit is 5. \x1B shows as 4 characters, so a, b and the escape make 6. The escape is
  // dropped whole, giving "ab...".
  EXPECT_EQ("ab...", ryv::shownValue("ab\x1b", 5));
  // With a limit of 6 everything fits, so no "..." is added.
  EXPECT_EQ("ab\\x1B", ryv::shownValue("ab\x1b", 6));
}

}  // namespace
