#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Names and values from outside (the command line, an archive, a package's
// own texts) as messages show them: nothing in them reaches the terminal as
// a control sequence, and a value cannot pass for a line of its own.
namespace ryv {

// `name` with every byte a terminal would act on escaped: C0 controls and
// DEL ("\n", "\t", "\r", else "\xNN"), the C1 controls and the characters
// that reorder a line's display (as "\uNNNN"), bytes that are no UTF-8 and
// the backslash itself ("\\"). Printable UTF-8 stays as it is. For file
// names and paths: never shortened.
std::string shownName(std::string_view name);

// Characters of a value that fit a line.
constexpr std::size_t kShownValueLength = 72;

// `value` escaped as shownName does, and cut after `length` characters of
// the escaped text with "..." when longer: for strings a package brings
// (versions, names, summaries), which a message shows whole only when short.
std::string shownValue(std::string_view value, std::size_t length = kShownValueLength);

}  // namespace ryv
