/*
 * Checks wordWrap against exact expected strings for many texts and WrapStyle settings, and checks
 * bannerBox against fixed 80-column layouts. A WrapStyle is built by chained setters and passed
 * whole to wordWrap: wrapAt sets the width, indent sets the count and character placed before each
 * line, breakAfter sets the break characters and joinWith sets the line separator. The expected
 * strings show that indent characters are not counted in the width and that multi-byte UTF-8
 * characters count once.
 */
#include <gtest/gtest.h>

#include <string>

#include "TextWrap.h"

namespace ryv::aux {
namespace {

// Breaks come after blanks and hyphens, never inside a quoted name, so that
// a file name in a message can be copied whole.
TEST(TextWrap, WrapsAtBreakCharacters) {
  // 90 characters with no break character exceed the width of 80, so this piece must stand on its
  // own line.
  const std::string longWord(90, 'x');
  const struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    std::size_t indentCount;
    std::string expected;
  } cases[] = {
      {"empty text", "", 80, 0, ""},
      {"empty text indented", "", 80, 1, "\t"},
      {"fits on one line", "one two three", 80, 0, "one two three"},
      {"breaks after the blank that ends a piece", "one two three", 8, 0, "one two \nthree"},
      {"exactly the width stays on the line", "abcd efg", 8, 0, "abcd efg"},
      {"explicit newline starts an indented line", "first line\nsecond", 80, 1,
       "\tfirst line\n\tsecond"},
      {"empty lines keep their indent", "a\n\nb\n", 80, 1, "\ta\n\t\n\tb\n\t"},
      {"hyphen break", "well-known words", 8, 0, "well-\nknown \nwords"},
      {"a piece longer than the width stands alone", "a " + longWord + " b", 80, 0,
       "a \n" + longWord + " \nb"},
      {"a long first piece is not preceded by an empty line", longWord + " b", 80, 0,
       longWord + " \nb"},
      {"tab indent is not counted in the width", "abcd efgh", 5, 1, "\tabcd \n\tefgh"},
      {"tabs in the text are not counted", "\t\tab cd", 5, 0, "\t\tab cd"},
      {"characters, not bytes, are counted", "\xc3\xa4\xc3\xb6\xc3\xbc \xc3\x9f", 5, 0,
       "\xc3\xa4\xc3\xb6\xc3\xbc \xc3\x9f"},
      {"a quoted name stays whole, hyphens and blanks included",
       "Restore into '/srv/zdm-2.10 old/x' from 'a-b.tar'?", 12, 0,
       "Restore \ninto \n'/srv/zdm-2.10 old/x' \nfrom \n'a-b.tar'?"},
      {"a quote before punctuation closes a name", "in '/a-b/c-d', then x-y", 6, 0,
       "in \n'/a-b/c-d', \nthen \nx-y"},
      {"an apostrophe in a word opens no name", "can't re-run won't", 7, 0,
       "can't \nre-run \nwon't"},
      {"a quote that no closing one follows opens no name", "it's '/a-b c", 5, 0,
       "it's \n'/a-\nb c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, wordWrap(c.text, WrapStyle().wrapAt(c.width).indent(c.indentCount)));
  }
}

TEST(TextWrap, UsesTheGivenSeparatorAndIndentCharacter) {
  // Width 3 with ">" indent and "|" joiner: "aa " fills the width, so bb starts a new line, and
  // the empty line keeps its lone ">".
  EXPECT_EQ(
      ">aa |>bb|>|>cc",
      wordWrap("aa bb\n\ncc", WrapStyle().wrapAt(3).indent(1, '>').breakAfter(" ").joinWith("|")));
}

// The box is the title plus four characters ("> " and " <"), preceded by half of what is left of
// 80 columns, rounded down. A 16-character title gives 20 and 30 blanks, and "odd" gives 7 and 36
// blanks. A 76-character title fills 80 with no blanks. At 78 the box is 82 wide, so it gets no
// blanks and wider rule lines.
TEST(TextWrap, CentresTheBannerBoxIn80Columns) {
  const struct Case {
    std::string title;
    std::string expected;
  } cases[] = {
      {"Sixteen chars ok", std::string(30, ' ') + std::string(20, '-') + "\n" +
                               std::string(30, ' ') + "> Sixteen chars ok <\n" +
                               std::string(30, ' ') + std::string(20, '-')},
      {"odd", std::string(36, ' ') + "-------\n" + std::string(36, ' ') + "> odd <\n" +
                  std::string(36, ' ') + "-------"},
      {std::string(76, 'w'),
       std::string(80, '-') + "\n> " + std::string(76, 'w') + " <\n" + std::string(80, '-')},
      {std::string(78, 'w'),
       std::string(82, '-') + "\n> " + std::string(78, 'w') + " <\n" + std::string(82, '-')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Compares the whole three-line box, including leading blanks and the line ends between the
    // lines.
    EXPECT_EQ(c.expected, bannerBox(c.title));
  }
}

}  // namespace
}  // namespace ryv::aux
