#pragma once

#include <string>

namespace ryv {

// Whether gettext would look for a catalogue of one of the `carried`
// languages ("de:fr"): with the messages locale `messagesLocale` (its name
// as setlocale reports it) and `languageVariable`, the value of LANGUAGE.
// As in glibc, the C and POSIX locales translate nothing and ignore
// LANGUAGE; otherwise a non-empty LANGUAGE lists the wanted languages in
// order, else the locale names the one. A wanted name asks for a carried
// one that it equals or that it continues with "_", "." or "@" ("de_AT.UTF-8"
// asks for "de").
bool asksForCarriedLanguage(const std::string& messagesLocale, const std::string& languageVariable,
                            const std::string& carried);

}  // namespace ryv
