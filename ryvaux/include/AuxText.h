#pragma once

#include <string>

#include "ryvpal/Text.h"

// Lookup of the auxiliary library's texts in its text domain "ryvaux"; the
// functions are the extraction keywords of the catalogue check.
namespace ryv {

inline const char* auxText(const char* text) {
  return translate("ryvaux", text);
}
std::string auxFormat(const char* original, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ryv
