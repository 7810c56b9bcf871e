#pragma once

#include <string>

// printf-style formatting into strings, also of translated formats, and
// joining of lists.
namespace ryv {

// Formats like printf. A failing format raises OsError "format".
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Formats the translation of `original` in `domain`. Catalogues come from a
// directory the environment names, so a translation is used only when it
// consumes exactly the arguments `original` does; otherwise `original` is.
std::string formatText(const char* domain, const char* original, ...)
    __attribute__((format(printf, 2, 3)));

// formatText in the text domains of the platform layer, the installer's
// product information and the auxiliary library; like the Text.h functions
// they are the extraction keywords of the catalogue check.
template <class... Args>
std::string palFormat(const char* original, Args... args) {
  return formatText("ryvpal", original, args...);
}
template <class... Args>
std::string marlowFormat(const char* original, Args... args) {
  return formatText("marlow", original, args...);
}
template <class... Args>
std::string auxFormat(const char* original, Args... args) {
  return formatText("ryvaux", original, args...);
}

// Whether `translation` reads the same arguments as `original`: the same
// number and the same types by argument position ("%2$s %1$d" may reorder
// "%d %s"; a "*" width or precision reads an int). Both must be well formed,
// use no "%n", and not mix numbered with unnumbered arguments or leave out a
// numbered one.
bool sameConversions(const char* original, const char* translation);

// The items of `list` with `separator` between each two.
template <class Strings>
std::string join(const Strings& list, const std::string& separator) {
  std::string text;
  bool first = true;
  for (const auto& item : list) {
    if (!first) text += separator;
    first = false;
    text += item;
  }
  return text;
}

}  // namespace ryv
