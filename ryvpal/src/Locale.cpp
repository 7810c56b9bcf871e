#include "ryvpal/Locale.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <iterator>
#include <optional>

#include "ryvpal/Errors.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"
#include "ryvpal/fs/Trust.h"
#include "ryvpal/proc/Env.h"
#include "ryvpal/proc/Info.h"

namespace ryv {

const std::string Locale::m_locale_env = "RYV_I18N_DIR";
std::string Locale::m_locale_dir;

namespace {

constexpr int kLanguageCount = 4;
const char* const kLocaleNames[] = {"en_US.utf8", "de_DE.utf8", "fr_FR.utf8", "de_AT.utf8"};
static_assert(std::size(kLocaleNames) == static_cast<std::size_t>(kLanguageCount),
              "a locale per language number");

// Whether every file gettext could open below `dir`
// (<language>/LC_MESSAGES/<domain>.mo) and every directory on the way
// belongs to root and is writable by root alone. The language comes from
// the environment, so any entry of `dir` may be chosen; a link on the way
// could lead anywhere and counts against it.
bool onlyRootsCatalogues(const fs::Path& dir) {
  try {
    fs::Dir languages(dir, false);
    while (languages.nextEntry()) {
      const fs::Info language = languages.entryInfo(false);
      if (language.isSymlink() || (language.isDirectory() && !fs::onlyOwnerChanges(language, 0)))
        return false;
      if (!language.isDirectory()) continue;
      const fs::Path messages = dir / languages.entryName() / "LC_MESSAGES";
      std::optional<fs::Info> messagesInfo;
      try {
        messagesInfo.emplace(messages, false);
      } catch (const NoSuchFileError&) {
        continue;  // no catalogues for this language
      }
      if (messagesInfo->isSymlink() || !fs::onlyOwnerChanges(*messagesInfo, 0)) return false;
      fs::Dir catalogues(messages, false);
      while (catalogues.nextEntry()) {
        const fs::Info catalogue = catalogues.entryInfo(false);
        if (catalogue.isSymlink() || (catalogue.isRegular() && !fs::onlyOwnerChanges(catalogue, 0)))
          return false;
      }
    }
    return true;
  } catch (const Exception&) {
    return false;  // what cannot be read cannot be vouched for
  }
}

// Whether nobody but root and this process's account can change the
// catalogues of `dir`: the directory and those above it, and for a process
// running as root every catalogue below it too.
bool trusted(const fs::Path& dir) {
  fs::Path absolute(dir);
  absolute.makeAbsolute();
  if (fs::untrustedPlace(absolute, fs::TrustRule::ofAccountOrRoot(::geteuid()))) return false;
  return ::geteuid() != 0 || onlyRootsCatalogues(absolute);
}

bool isDirectory(const fs::Path& path) {
  try {
    return fs::exists(path) && fs::Info(path).isDirectory();
  } catch (const Exception&) {
    return false;  // unreadable or vanished meanwhile: not usable either
  }
}

}  // namespace

void Locale::setLocale(int selector) {
  const bool named = selector >= 0 && selector < kLanguageCount;
  const char* set = std::setlocale(LC_ALL, named ? kLocaleNames[selector] : "");
  // Only a chosen locale is passed on: the system's setting may be a
  // per-category composite that is no valid LC_ALL value.
  if (set != nullptr && named) proc::Env::set("LC_ALL", set);
  m_locale_dir = catalogueDir();
  bindDomain("ryvpal");
}

int Locale::currentLanguage() {
  const char* name = std::setlocale(LC_MESSAGES, nullptr);
  return languageOf(name != nullptr ? name : "");
}

int Locale::languageOf(const std::string& localeName) {
  std::string lower = localeName;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto has = [&](const char* part) { return lower.find(part) != std::string::npos; };
  if (has("de_at")) return kGermanAustria;
  if (has("de_")) return kGermanGermany;
  if (has("en_")) return kEnglishUs;
  if (lower == "posix" || lower == "c" || lower.empty()) return kEnglishUs;
  if (has("fr_")) return kFrenchFrance;
  return kSystemSetting;
}

bool Locale::givenCatalogueDir(std::string& dir) {
  if (!proc::Env::get(m_locale_env, dir)) return false;
  if (dir.empty() || (isDirectory(dir) && trusted(dir))) return true;
  dir.clear();
  return false;
}

std::string Locale::catalogueDir() {
  std::string dir;
  if (givenCatalogueDir(dir)) return dir;
  try {
    return searchCatalogueDir(proc::exe());
  } catch (const OsError&) {
    return {};  // without the executable's path there is nothing to search
  }
}

std::string Locale::searchCatalogueDir(const std::string& start) {
  fs::Path path(start);
  path.strip();
  while (!path.empty()) {
    const fs::Path dir = path.parent();
    // "/" and "." are their own parents: the search ends after trying them.
    if (dir == path) break;
    const fs::Path candidate = dir.str() == "/" ? fs::Path("/i18n") : dir / "i18n";
    if (isDirectory(candidate)) return trusted(candidate) ? candidate.str() : std::string();
    path = dir;
  }
  return {};
}

bool Locale::bindDomain(const std::string& domain) {
  if (m_locale_dir.empty()) return false;
  ::bindtextdomain(domain.c_str(), m_locale_dir.c_str());
  ::bind_textdomain_codeset(domain.c_str(), "UTF-8");
  return true;
}

void Locale::speakEnglish() {
  m_locale_dir.clear();
  // The English texts are the message keys, which gettext returns in "C".
  std::setlocale(LC_MESSAGES, "C");
}

}  // namespace ryv
