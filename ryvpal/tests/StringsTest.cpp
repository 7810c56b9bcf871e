/*
 * Table-driven checks of ryv's string helpers: hex dumping and parsing, decimal parsing, byte-span
 * stream output, splitting, trimming and replacing. Each test walks an array of cases, and
 * SCOPED_TRACE labels every case so a failed expectation points at its row. parseHex is also
 * checked to read back what hexDump writes. ByteSpan output is checked both for its layout and for
 * leaving the stream's format state as it found it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ryvpal/Strings.h"

namespace {

using Fields = std::vector<std::string>;

// Each byte becomes two digits, e.g. 10 -> "0A" and 255 -> "FF". A null pointer with length 0
// gives an empty string like any zero-length input, but a null pointer with a nonzero length gives
// the "<null>" marker.
TEST(Strings, HexDumpWritesTwoDigitsPerByte) {
  const unsigned char bytes[] = {10, 255, 0, 0x7f};
  const struct {
    const void* data;
    std::size_t length;
    bool upperCase;
    std::string expected;
  } cases[] = {
      {bytes, 2, true, "0AFF"}, {bytes, 2, false, "0aff"}, {bytes, 4, true, "0AFF007F"},
      {bytes, 0, true, ""},     {nullptr, 0, false, ""},   {nullptr, 3, false, "<null>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.length << " bytes, upper " << c.upperCase << (c.data ? "" : ", null"));
    EXPECT_EQ(c.expected, ryv::hexDump(c.data, c.length, c.upperCase));
  }
}

// Hex digits alone, in either case, two a byte: what strtoul or sscanf would
// take besides (signs, blanks, "0x") is refused.
TEST(Strings, ParseDecimalTakesDigitsOnly) {
  const struct {
    std::string text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x1", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
  };
  // UINT64_MAX is accepted and one more is refused, so overflow is reported rather than wrapped.
  // The case with an embedded NUL checks that the whole std::string length is parsed, not only the
  // part before the zero byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, ryv::parseDecimal(c.text));
  }
}

// An empty string gives an empty byte vector, not nullopt, and an odd digit count such as "0af" is
// refused. Digits may be mixed case within one string.
TEST(Strings, ParseHexTakesHexDigitsOnly) {
  using Bytes = std::vector<unsigned char>;
  const struct {
    std::string text;
    std::optional<Bytes> bytes;
  } cases[] = {
      {"", Bytes{}},
      {"0aff", Bytes{0x0a, 0xff}},
      {"0AFF7f", Bytes{0x0a, 0xff, 0x7f}},
      {"0af", std::nullopt},
      {"0x0a", std::nullopt},
      {"+a0b", std::nullopt},
      {" a0b", std::nullopt},
      {"a0b ", std::nullopt},
      {"0g", std::nullopt},
      {std::string("0a\0b", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.bytes, ryv::parseHex(c.text));
    // The round trip uses hexDump's default case, so parseHex must accept whatever case hexDump
    // writes by default.
    if (c.bytes) {
      EXPECT_EQ(c.bytes, ryv::parseHex(ryv::hexDump(c.bytes->data(), c.bytes->size())));
    }
  }
}

// Each byte prints as two lowercase digits and a space, and a newline comes before every ninth
// byte. So 9 bytes give a full line of eight, a newline, then "05 ", with no newline after the
// last group. Null data prints "nullptr" whatever the length.
TEST(Strings, ByteSpanWritesEightGroupsPerLine) {
  const std::uint8_t bytes[] = {0x00, 0x01, 0x0a, 0x10, 0x7f, 0x80, 0xab, 0xff, 0x05,
                                0x06, 0x07, 0x08, 0x09, 0x0b, 0x0c, 0x0d, 0xee};
  const struct {
    ryv::ByteSpan span;
    std::string expected;
  } cases[] = {
      {{bytes, 0}, ""},
      {{bytes, 1}, "00 "},
      {{bytes, 8}, "00 01 0a 10 7f 80 ab ff "},
      {{bytes, 9}, "00 01 0a 10 7f 80 ab ff \n05 "},
      {{bytes, 16}, "00 01 0a 10 7f 80 ab ff \n05 06 07 08 09 0b 0c 0d "},
      {{bytes, 17}, "00 01 0a 10 7f 80 ab ff \n05 06 07 08 09 0b 0c 0d \nee "},
      {{nullptr, 0}, "nullptr"},
      {{nullptr, 4}, "nullptr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::ostringstream os;
    os << c.span;
    EXPECT_EQ(c.expected, os.str());
  }
}

// The flags would change hex output: showbase would add "0x" and uppercase would give "0A". The
// expected "0a ff " shows ByteSpan ignores them. Afterwards, 255 prints in decimal, left-justified
// to width 4 with '*', which shows the base, adjustment and fill were restored.
TEST(Strings, ByteSpanRestoresStreamFormat) {
  const std::uint8_t bytes[] = {0x0a, 0xff};
  std::ostringstream os;
  os.flags(std::ios_base::dec | std::ios_base::left | std::ios_base::showbase |
           std::ios_base::uppercase);
  os.fill('*');
  const std::ios_base::fmtflags flags = os.flags();

  os << ryv::ByteSpan{bytes, 2};
  EXPECT_EQ(flags, os.flags());
  EXPECT_EQ('*', os.fill());
  os.width(4);
  os << 255;
  EXPECT_EQ("0a ff 255*", os.str());
}

// Without keepEmpty, empty fields before, between and after delimiters are dropped. Trimming
// happens before that check, so with trim a blank field " " becomes empty and is dropped unless
// keepEmpty is set. An empty text gives no fields, or one empty field with keepEmpty.
TEST(Strings, SplitAtDelimiter) {
  const struct {
    std::string text;
    bool keepEmpty;
    bool trimFields;
    Fields expected;
  } cases[] = {
      {",a,,b,", false, false, {"a", "b"}},
      {",a,,b,", true, false, {"", "a", "", "b", ""}},
      {" a , ,b ", false, false, {" a ", " ", "b "}},
      {" a , ,b ", false, true, {"a", "b"}},
      {" a , ,b ", true, true, {"a", "", "b"}},
      {"abc", false, false, {"abc"}},
      {"", false, false, {}},
      {"", true, false, {""}},
      {",,,", false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << '"' << c.text << "\" keepEmpty " << c.keepEmpty << " trim " << c.trimFields);
    // The vector starts non-empty, so each case also checks that split clears it before filling.
    Fields fields{"left over"};
    ryv::split(c.text, ',', fields, c.keepEmpty, c.trimFields);
    EXPECT_EQ(c.expected, fields);
  }
}

// A character of 0 means whitespace: the first case strips space, tab, newline, CR, VT and FF from
// both ends. Any other character strips only that character, and inner occurrences stay, as in
// "axb".
TEST(Strings, TrimRemovesCharacterAtBothEnds) {
  const struct {
    std::string text;
    char c;
    std::string expected;
  } cases[] = {
      {" \t a b \n\r\v\f", 0, "a b"},
      {"xxaxbxx", 'x', "axb"},
      {" a ", 'x', " a "},
      {"    ", 0, ""},
      {"xxx", 'x', ""},
      {"", 0, ""},
      {"ab", 0, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at '" << c.c << "'");
    std::string text = c.text;
    // trim edits in place and returns a reference to the same string it was given.
    EXPECT_EQ(&text, &ryv::trim(text, c.c));
    EXPECT_EQ(c.expected, text);
  }
}

// Search resumes after the inserted replacement, so "a" -> "aa" on "aaa" is not applied to its own
// output: the result is six a's and the count is 3. Matches don't overlap, so "aaaa" with "aa" ->
// "a" counts 2. An empty search replaces nothing and returns 0.
TEST(Strings, ReplaceAllCountsAndContinuesAfterReplacement) {
  const struct {
    std::string text;
    std::string search;
    std::string replacement;
    std::string expected;
    std::size_t count;
  } cases[] = {
      {"a.b.c", ".", "::", "a::b::c", 2},
      {"aaa", "a", "aa", "aaaaaa", 3},
      {"path/to", "/", "//", "path//to", 1},
      {"aaaa", "aa", "a", "aa", 2},
      {"abab", "ab", "", "", 2},
      {"abc", "x", "y", "abc", 0},
      {"abc", "", "x", "abc", 0},
      {"", "a", "b", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << '"' << c.text << "\" \"" << c.search << "\" -> \"" << c.replacement << '"');
    std::string text = c.text;
    EXPECT_EQ(c.count, ryv::replaceAll(text, c.search, c.replacement));
    EXPECT_EQ(c.expected, text);
  }
}

}  // namespace
