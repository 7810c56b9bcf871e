#pragma once

#include <cstddef>
#include <string>

// Console text layout: word wrapping and the centred title box. Lengths are
// counted in characters (UTF-8 sequences count once), not bytes, so
// translated texts wrap and centre like plain ones.
namespace ryv::aux {

// The title in a box of dashes centred in 80 columns: three lines, the
// middle one "> title <", without a line end after the last. A title too wide
// to centre starts at the left margin.
std::string bannerBox(const std::string& title);

// Wraps `text` into lines of at most `width` characters. The text's own "\n"
// start new lines; within a line, it breaks only just after one of
// `breakCharacters`, and a piece longer than `width` stands alone. Every
// output line starts with `indentCount` times `indentCharacter`; neither the
// indent nor tab characters count towards the width. Output lines are
// joined by `separator`, without one after the last.
std::string wordWrap(const std::string& text, std::size_t width = 80, std::size_t indentCount = 0,
                     const std::string& breakCharacters = "- ", const std::string& separator = "\n",
                     char indentCharacter = '\t');

}  // namespace ryv::aux
