#pragma once

#include <cstdarg>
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
std::string formatTextV(const char* domain, const char* original, va_list args)
    __attribute__((format(printf, 2, 0)));

// formatText in the platform layer's text domain "ryvpal"; like the Text.h
// functions an extraction keyword of the catalogue check.
std::string palFormat(const char* original, ...) __attribute__((format(printf, 1, 2)));

// Ends a variable argument list when the scope ends.
class ArgsEnd {
 public:
  explicit ArgsEnd(va_list& args) : args_(args) {}
  ~ArgsEnd() { va_end(args_); }
  ArgsEnd(const ArgsEnd&) = delete;
  ArgsEnd& operator=(const ArgsEnd&) = delete;

 private:
  va_list& args_;
};

// Defines a text domain's format function `std::string name(const char*
// original, ...)`: formatText in `domain`. Each layer declares its function
// beside its code with the printf format attribute, so that the compiler
// checks every call's arguments against the original.
#define RYV_DEFINE_DOMAIN_FORMAT(name, domain)         \
  std::string name(const char* original, ...) {        \
    va_list args;                                      \
    va_start(args, original);                          \
    ::ryv::ArgsEnd end(args);                          \
    return ::ryv::formatTextV(domain, original, args); \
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
