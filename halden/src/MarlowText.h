#pragma once

#include <string>

#include "ryvpal/Text.h"

// Lookup of the texts of environment detection and product information in
// their text domain "marlow"; the functions are the extraction keywords of
// the catalogue check.
namespace ryv {

inline const char* marlowText(const char* text) {
  return translate("marlow", text);
}
std::string marlowFormat(const char* original, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ryv
