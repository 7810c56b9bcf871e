/*
 * Decides from the messages locale and LANGUAGE whether any carried language is wanted, by trying
 * each wanted name against each carried one.
 */
#include "app/language/LanguageChoice.h"

#include <vector>

#include "ryvpal/Strings.h"

namespace ryv {

namespace {

// "de_AT.UTF-8" matches "de" because the shared prefix continues with "_"; "den" does not match
// "de", and an empty carried name never matches.
bool asksFor(const std::string& wanted, const std::string& language) {
  if (language.empty() || wanted.compare(0, language.size(), language) != 0) return false;
  return wanted.size() == language.size() ||
         std::string("_.@").find(wanted[language.size()]) != std::string::npos;
}

}  // namespace

bool asksForCarriedLanguage(const std::string& messagesLocale, const std::string& languageVariable,
                            const std::string& carried) {
  if (messagesLocale.empty() || messagesLocale == "C" || messagesLocale == "POSIX") return false;
  std::vector<std::string> wanted;
  split(languageVariable.empty() ? messagesLocale : languageVariable, ':', wanted);
  std::vector<std::string> languages;
  split(carried, ':', languages);
  for (const std::string& name : wanted) {
    for (const std::string& language : languages) {
      if (asksFor(name, language)) return true;
    }
  }
  return false;
}

}  // namespace ryv
