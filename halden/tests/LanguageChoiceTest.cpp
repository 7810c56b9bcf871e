#include "app/language/LanguageChoice.h"

#include <gtest/gtest.h>

namespace {

// gettext's choice of catalogues, asked before any is extracted.
TEST(LanguageChoice, OnlyALocaleThatAsksForACarriedLanguage) {
  const struct {
    const char* locale;
    const char* language;  // LANGUAGE
    bool asks;
  } cases[] = {
      {"C", "", false},
      {"POSIX", "", false},
      {"C", "de", false},  // the C locale ignores LANGUAGE
      {"", "de", false},
      {"de_DE.UTF-8", "", true},
      {"de_AT.UTF-8", "", true},
      {"fr_FR.UTF-8", "", true},
      {"de", "", true},
      {"de@euro", "", true},
      {"en_US.UTF-8", "", false},
      {"es_ES.UTF-8", "", false},
      {"dea_XY.UTF-8", "", false},  // not a continuation of "de"
      {"en_US.UTF-8", "es:fr", true},
      {"de_DE.UTF-8", "en", false},  // LANGUAGE, when set, decides
      {"C.UTF-8", "de", true},
      {"C.UTF-8", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " / " + c.language);
    EXPECT_EQ(c.asks, ryv::asksForCarriedLanguage(c.locale, c.language, "de:fr"));
  }
  EXPECT_FALSE(ryv::asksForCarriedLanguage("de_DE.UTF-8", "", ""));
}

}  // namespace
