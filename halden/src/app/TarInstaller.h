#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <thread>

#include "ChildComm.h"
#include "app/privilege/PrivilegeApp.h"
#include "app/trust/SignatureCheck.h"
#include "console/StepPrinter.h"
#include "console/StepProgress.h"
#include "product/Payload.h"
#include "product/SupportedList.h"
#include "ryvpal/Gettext.h"
#include "ryvpal/thread/Lock.h"

namespace ryv {

// The running executable as the kernel names it, whatever name it was
// started by.
constexpr const char* kOwnExecutable = "/proc/self/exe";
// A SHA-256 digest's bytes.
constexpr std::size_t kDigestLength = 32;

// Where the attached configuration is handed to the routine: a file of this
// name beside ryv.info in the unpacked install directory, named there under
// kAttachedConfigKey.
constexpr const char* kAttachedConfigFile = "ryv-attached.cfg";
constexpr const char* kAttachedConfigKey = "attached_config";

// "<size> bytes (<size in MiB> MB)".
std::string sizeText(std::uint64_t size);
// "Size of contained data", the size of its contents unpacked and, with an
// attached configuration, its size.
void printPayloadSizes(std::ostream& os, std::uint64_t tarSize, std::uint64_t unpackedBytes,
                       std::optional<std::uint64_t> attachedConfigSize);

// An installer whose data is a tar archive carried in its own executable:
// it verifies the archive and owns the one child process object it runs
// tar, sha256sum, rm and the installation routine with.
//
// Its texts travel in the archive: unless RYV_I18N_DIR is set, constructing
// it extracts the catalogues into a private directory, runs this executable
// again with RYV_I18N_DIR naming that directory, removes the directory and
// ends the process with the second one's exit code. With trusted keys it
// does so only once the vendor's signature holds for the installer and its
// catalogues; otherwise it stays in English.
class TarInstaller : public PrivilegeApp, public StepPrinter {
 public:
  TarInstaller(int argc, char** argv, const Payload& payload);
  ~TarInstaller() override;

  // Compares the archive's SHA-256 digest, computed by sha256sum, with the
  // recorded one; reports the outcome as a console step.
  bool verifyPayload(bool verbose);

  // The recorded payload digest in hexadecimal.
  std::string recordedDigestHex() const;
  // The archive inflated up to the end of its catalogues.
  std::string inflatedCatalogues() const;
  // The attached configuration's bytes, read from the installer's own file;
  // nothing when none is attached.
  std::optional<std::string> attachedConfig() const;

  // Checks this installer's signature against `keyrings`; `catalogues`,
  // when given, receives the catalogue part whose digest the check compared.
  SignatureState checkOwnSignature(const TrustedKeyrings& keyrings,
                                   std::string* catalogues = nullptr) const;

 protected:
  // What the check of the archive's digest found.
  struct ChecksumVerdict {
    bool holds = false;
    // A quit request stopped sha256sum.
    bool stopped = false;
    // Why it does not hold, ready to print.
    std::string error;
  };
  // Makes sha256sum `checker`'s program; false when there is none.
  bool findChecksum(aux::ChildComm& checker, bool verbose);
  // Opens the console step of the check.
  void printChecksumStep();
  // Ends that step for a missing sha256sum.
  void printChecksumMissing();
  // Waits for the sha256sum `checker` runs, which reads the archive, and
  // compares the digest it computed.
  ChecksumVerdict checksumVerdict(aux::ChildComm& checker) const;
  // Ends the check's step with `verdict`; whether the digest holds.
  bool printChecksumVerdict(const ChecksumVerdict& verdict);
  // Starts `checker` (prepared by findChecksum) reading the archive: from
  // the installer's file where the archive ends it, else through a pipe that
  // the returned thread fills. Join the thread before checksumVerdict.
  std::thread startChecksum(aux::ChildComm& checker) const;

  // Whether findTar prints the "using ..." detail line of --verbose.
  enum class TarDetail { Hidden, Shown };
  // Whether a console step is open that a missing tar closes with its failure.
  enum class TarStep { None, Open };
  // Searches tar for `child`; a missing tar is reported, after closing an
  // open console step with its failure.
  bool findTar(TarDetail detail, TarStep step);
  // Whether this system's tar knows the "timestamp" warning keyword, asked
  // of tar once, when first needed: only a run that unpacks starts tar for it.
  // Uses `child`: call it before preparing the child for tar's real work.
  bool tarHasTimestampWarning();
  // Writes the archive to `reader`'s input in large pieces straight from
  // the file; `progress`, when given, follows it.
  void writePayload(aux::ChildComm& reader, StepProgress* progress) const;
  // Opens the installer's file positioned at the archive when the archive
  // ends the file, so that a reader of the file reads exactly the archive;
  // false (and `file` closed) otherwise.
  bool openPayloadToFileEnd(fs::File& file) const;
  // Writes the inflated archive to the child's input, likewise.
  void writeInflatedPayload(StepProgress& progress);
  // Whether a step that failed was stopped by a quit request. The terminal's
  // Ctrl-C reaches the step's program too and can end it before the signal
  // handler thread has taken this process's request: a request that is
  // pending, or a program that a signal ended, waits a moment for it.
  bool stepStopped(bool programSignalled) const;

  // Whether the catalogue part of the archive is what the package header
  // records; when not, the damaged-file line is printed. Runs that need the
  // archive check it before tar starts, in every language.
  bool cataloguesIntact() const;

  // Removes `i18nDir` in this process; true when that succeeded.
  bool removeCatalogues();

  // The installer's own texts, the process's default text domain; unbound
  // when the catalogues could not be extracted.
  std::optional<Gettext> installerDomain;
  const unsigned char* const tarData;
  const std::uint64_t tarSize;
  // Where the archive lies in the installer's file.
  const std::uint64_t payloadFileOffset;
  const unsigned char* const recordedDigest;
  const char* const productCode;
  const std::uint64_t catalogueEnd;
  // The languages of the carried catalogues ("de:fr") and their recorded
  // digest in hexadecimal.
  const std::string catalogueLanguages;
  const std::string recordedCatalogueDigest;
  const UnpackedSize unpackedSize;
  // The most the inflated stream may hold; with `exactStream` exactly that.
  const std::uint64_t streamBound;
  const bool exactStream;
  // The package header as stored, which the vendor's signature binds.
  const std::string packageHeaderText;
  // The bill of materials' digest as the header records it; empty when the
  // installer carries none.
  const std::string recordedSbomDigest;
  // The attached configuration's size, when one is carried, and the
  // installer's file, which holds the vendor's signature section.
  const std::optional<std::uint64_t> attachedConfigSize;
  const SectionTable* const installerFile;
  // The distributions the package is made for: its own list, or the
  // installer's built-in one.
  const std::vector<SupportedEntry> supportedList;
  aux::ChildComm child;
  // sha256sum, when it runs beside `child`.
  aux::ChildComm checker;
  // A quit request came; set in the signal handler thread. A step whose
  // program it stopped ends as stopped, not as failed.
  std::atomic<bool> quitRequested_{false};
  std::optional<bool> tarHasTimestampWarning_;
  // The catalogue directory once it is created.
  std::string i18nDir;

 private:
  bool probeTar();
  // Binds the installer's texts, or extracts them and hands the work to a
  // second process (ending this one).
  void setUpLanguage();
  // Whether the catalogues may be shown, and which bytes they are: without
  // trusted keys as they come; with them only when the vendor's signature
  // holds for this installer and its catalogues, whose checked bytes
  // `catalogues` then receives. Otherwise the run stays in English and its
  // signature step tells why.
  bool cataloguesVouchedFor(std::string& catalogues) const;
  // Inflates the catalogues into `catalogues`; what is damaged, as a phrase
  // for the damaged-file line, when they are not what the package header
  // records, else empty.
  std::string catalogueDamage(std::string& catalogues) const;
  [[noreturn]] void runWithCatalogues();
  // Ends the run with code 3 when a quit request came during the set-up.
  void abortIfQuitRequested(bool ownCatalogues);
  [[noreturn]] void abortSetUp(bool ownCatalogues);

  // The quit handler of the language set-up, which runs in the constructor:
  // a complete object of its own, registered while the set-up lasts.
  class SetUpQuit : public IQuitHandler {
   public:
    explicit SetUpQuit(TarInstaller& installer) : installer_(installer) {}
    void onQuit() override { installer_.onSetUpQuit(); }

   private:
    TarInstaller& installer_;
  };
  // While the second process works, passes quit requests that did not come
  // from the terminal on to it (the terminal's keys reach it directly).
  // Before it runs, a request is kept: the set-up then ends the run.
  void onSetUpQuit();

  // Guards the two fields below between the main thread and onSetUpQuit.
  thread::Lock languageLock_;
  // The second process while it runs, else -1.
  int languageChild_ = -1;
  // A quit request came while no second process ran.
  bool quitBeforeSecond_ = false;
  SetUpQuit setUpQuit_{*this};
};

}  // namespace ryv
