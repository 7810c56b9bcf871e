#pragma once

#include <string>

#include "ryvpal/Format.h"
#include "ryvpal/Text.h"

// Lookup of the installer's own fixed texts and of the command-line parser's
// texts; like ryvpal/Text.h these are the extraction keywords of the
// catalogue check.
namespace ryv {

inline const char* installerText(const char* text) {
  return translate("installer", text);
}
std::string installerFormat(const char* original, ...) __attribute__((format(printf, 1, 2)));
// Marks a format whose filling is chosen at run time for the "installer"
// catalogue; formatText translates it.
constexpr const char* installerMark(const char* text) {
  return text;
}
inline const char* tclapText(const char* text) {
  return translate("tclap", text);
}
// Marks a text the parser prints itself for the "tclap" catalogue; its
// output class looks it up when printing.
constexpr const char* tclapMark(const char* text) {
  return text;
}

}  // namespace ryv
