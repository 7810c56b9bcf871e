// The language set-up: the catalogues travel in the archive, and gettext
// needs them as files before the first text is looked up.
#include <signal.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdint>
#include <iostream>
#include <string>

#include "app/ProgramStart.h"
#include "app/TarInstaller.h"
#include "app/language/CatalogueFiles.h"
#include "app/language/LanguageChoice.h"
#include "app/options/EarlyArguments.h"
#include "app/privilege/AccountServed.h"
#include "fs/Recurser.h"
#include "product/GzipStream.h"
#include "product/OwnPackage.h"
#include "product/Sha256.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Exception.h"
#include "ryvpal/FailureCause.h"
#include "ryvpal/Locale.h"
#include "ryvpal/fs/FileSystem.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"
#include "ryvpal/proc/Env.h"
#include "ryvpal/proc/Exit.h"
#include "ryvpal/signal/Sender.h"
#include "ryvpal/term/Color.h"

namespace ryv {

namespace {

// Where the catalogues are extracted: the first of these with room for
// them. Unlike the installation data they need no program to run from
// there, and the first process, not root yet, can write only these.
constexpr const char* kCatalogueBases[] = {"/tmp", "/var/tmp"};

// The base for a catalogue directory of the tar stream `catalogues`; empty
// when none has room.
std::string catalogueBase(const std::string& catalogues) {
  for (const char* base : kCatalogueBases) {
    try {
      const fs::FileSystemInfo fileSystem = fs::fileSystemFor(base);
      // The stream holds each file rounded up to 512 bytes with a header of
      // as much; a few blocks more cover the directories.
      const std::uint64_t needed = catalogues.size() + 16 * fileSystem.blockSize;
      if (!fileSystem.readOnly && fileSystem.availableBytes >= needed) return base;
    } catch (const Exception&) {
      // A base that cannot be looked at is passed over.
    }
  }
  return "";
}

}  // namespace

void TarInstaller::setUpLanguage() {
  std::string given;
  if (Locale::givenCatalogueDir(given)) {
    installerDomain.emplace("installer");
    abortIfQuitRequested(false);
    return;
  }
  // A locale that asks for none of the carried languages, or catalogues the
  // vendor's signature does not vouch for: this process goes on in English,
  // without extracting anything or starting a second process.
  const char* messagesLocale = std::setlocale(LC_MESSAGES, nullptr);
  std::string languageVariable;
  proc::Env::get("LANGUAGE", languageVariable);
  std::string catalogues;
  if (!asksForCarriedLanguage(messagesLocale ? messagesLocale : "", languageVariable,
                              catalogueLanguages) ||
      !cataloguesVouchedFor(catalogues)) {
    Locale::speakEnglish();
    abortIfQuitRequested(false);
    return;
  }
  // Checked against the package header before gettext reads any of them:
  // a damaged catalogue must not reach it.
  if (catalogues.empty() && !catalogueDamage(catalogues).empty()) {
    Locale::speakEnglish();
    abortIfQuitRequested(false);
    printWarning("The installer's message catalogues are damaged; it goes on in English.");
    return;
  }
  bool created = false;
  bool unpacked = false;
  try {
    const std::string base = catalogueBase(catalogues);
    if (!base.empty()) {
      fs::Path dir(base + "/ryvi18n.");
      fs::tempdir(dir);
      i18nDir = dir.str();
      created = true;
      // In this process: the few files take less than starting tar would.
      writeCatalogueFiles(catalogues, i18nDir);
      unpacked = true;
    }
  } catch (const Exception& e) {
    // The run goes on in English, with one line of why: a full disk, or
    // catalogue members no real catalogue has.
    Locale::speakEnglish();
    printWarning("The message catalogues could not be written: " + failurePhrase(e) + ".");
  }
  if (!unpacked) {
    Locale::speakEnglish();
    if (created) removeCatalogues();
    abortIfQuitRequested(false);
    printWarning("Couldn't setup foreign language support.\nInstallation will be in English.\n");
    return;
  }
  proc::Env::set(Locale::m_locale_env, i18nDir);
  runWithCatalogues();
}

std::string TarInstaller::catalogueDamage(std::string& catalogues) const {
  try {
    catalogues = inflatedCatalogues();
  } catch (const ArchiveDamage& e) {
    return e.message();
  }
  if (sha256Hex(catalogues.data(), catalogues.size()) != recordedCatalogueDigest)
    return "its message catalogues do not match the digest its package header records";
  return "";
}

bool TarInstaller::cataloguesIntact() const {
  std::string catalogues;
  const std::string damage = catalogueDamage(catalogues);
  if (damage.empty()) return true;
  printError(damagedFileMessage(ownFileName(argv[0]), damage));
  return false;
}

bool TarInstaller::cataloguesVouchedFor(std::string& catalogues) const {
  try {
    std::vector<KeyringFile> given;
    for (const std::string& path : scanEarlyArguments(argc, argv).keyrings) {
      // The run says why once it speaks; until then it speaks English.
      if (readKeyring(path, given.emplace_back())) return false;
    }
    const TrustedKeyrings keyrings = trustedKeyrings(given);
    if (keyrings.files.empty() && !keyrings.unsafe) return true;
    return checkOwnSignature(keyrings, &catalogues).kind == SignatureState::Kind::Verified;
  } catch (const Exception&) {
    return false;  // a signature that cannot be checked does not hold
  }
}

void TarInstaller::abortIfQuitRequested(bool ownCatalogues) {
  bool requested;
  {
    const thread::ScopedLock locked(languageLock_);
    requested = quitBeforeSecond_;
  }
  if (requested) abortSetUp(ownCatalogues);
}

void TarInstaller::abortSetUp(bool ownCatalogues) {
  if (ownCatalogues) removeCatalogues();
  {
    const term::ColorGuard warning(term::wc_guard);
    std::cerr << "installation was aborted" << std::endl;
  }
  proc::exitNow(3);
}

bool TarInstaller::removeCatalogues() {
  // In this process: no program to start, and no link is followed.
  try {
    aux::Remover().remove(i18nDir);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TarInstaller::runWithCatalogues() {
  prepareProgram(child, kOwnExecutable, "");
  // This very file, whatever PATH would find under the name typed.
  child.program = kOwnExecutable;
  // sudo's variables are gone from the root environment it gets.
  const std::vector<std::string> served = accountServedEnvironment();
  child.env.insert(child.env.end(), served.begin(), served.end());
  if (argc > 0) {
    child.args.assign(argv, argv + argc);
  } else {
    child.args.assign(1, "");
  }
  {
    // Registered under the lock: a request either finds the second process
    // or is seen here before it starts.
    const thread::ScopedLock locked(languageLock_);
    if (!quitBeforeSecond_) {
      child.create(0);
      languageChild_ = child.pid;
    }
  }
  if (languageChild_ == -1) abortSetUp(true);
  child.wait();
  {
    const thread::ScopedLock locked(languageLock_);
    languageChild_ = -1;
  }
  if (!removeCatalogues()) printError("Couldn't delete tmp dir " + i18nDir);
  std::cout.flush();
  const proc::Result result = child.result();
  if (result.killed()) {
    // Never a silent 255: the run says how it ended.
    printError("The installer ended unexpectedly: the process that speaks its language was killed "
               "by signal " +
               std::to_string(WTERMSIG(result.status)) + " (" +
               signal::signalText(WTERMSIG(result.status)) + ").");
    proc::exitNow(2);
  }
  proc::exitNow(result.code());
}

void TarInstaller::onSetUpQuit() {
  const thread::ScopedLock locked(languageLock_);
  if (languageChild_ == -1) {
    quitBeforeSecond_ = true;
    return;
  }
  const siginfo_t& request = platform().quitRequest();
  if (request.si_code == SI_KERNEL) return;
  try {
    proc::Child::sendSignal(languageChild_, request.si_signo);
  } catch (const Exception&) {
    // The second process has ended meanwhile.
  }
}

}  // namespace ryv
