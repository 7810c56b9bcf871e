#pragma once

#include <cstddef>
#include <string>

// Console text layout: word wrapping and the centred title box. Lengths are
// counted in characters (UTF-8 sequences count once), not bytes, so
// translated texts wrap and centre like plain ones.
namespace ryv::aux {

// The console width that texts are wrapped and centred in.
inline constexpr std::size_t kScreenWidth = 80;

// The title in a box of dashes centred in 80 columns: three lines, the
// middle one "> title <", without a line end after the last. A title too wide
// to centre starts at the left margin.
std::string bannerBox(const std::string& title);

// How wordWrap lays out a text; each setter returns the style, so that a
// caller names what it changes: WrapStyle().indent(1).
struct WrapStyle {
  std::size_t width = kScreenWidth;
  std::size_t indentCount = 0;
  char indentCharacter = '\t';
  std::string breakCharacters = "- ";
  std::string separator = "\n";

  WrapStyle& wrapAt(std::size_t columns) {
    width = columns;
    return *this;
  }
  WrapStyle& indent(std::size_t count, char character = '\t') {
    indentCount = count;
    indentCharacter = character;
    return *this;
  }
  WrapStyle& breakAfter(const std::string& characters) {
    breakCharacters = characters;
    return *this;
  }
  WrapStyle& joinWith(const std::string& lineSeparator) {
    separator = lineSeparator;
    return *this;
  }
};

// Wraps `text` into lines of at most `style.width` characters. The text's own
// "\n" start new lines; within a line, it breaks only just after one of the
// break characters outside quoted names ('...', so that a file name can be
// copied whole), and a piece longer than the width stands alone. Every
// output line starts with the indent; neither the indent nor tab characters
// count towards the width. Output lines are joined by the separator, without
// one after the last.
std::string wordWrap(const std::string& text, const WrapStyle& style = WrapStyle());

}  // namespace ryv::aux
