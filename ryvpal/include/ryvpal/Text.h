#pragma once

// Lookup of fixed texts in the message catalogues of their text domain.
// The functions are the extraction keywords of the catalogue check, so a
// text is marked by passing it as a literal.

namespace ryv {

const char* translate(const char* domain, const char* text);

inline const char* palText(const char* text) {
  return translate("ryvpal", text);
}

}  // namespace ryv
