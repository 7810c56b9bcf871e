#pragma once

#include <tclap/MultiArg.h>
#include <tclap/SwitchArg.h>
#include <tclap/ValueArg.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Refusal.h"
#include "app/TarInstaller.h"
#include "app/options/InstallerOptions.h"
#include "app/options/InstallerSwitches.h"
#include "app/restore/BackupArchive.h"
#include "app/restore/RestoreUndo.h"
#include "app/trust/SignatureCheck.h"
#include "product/Product.h"
#include "product/Sbom.h"
#include "ryvpal/fs/HeldDir.h"
#include "ryvpal/fs/Trust.h"
#include "ryvpal/thread/Lock.h"

namespace ryv {

// The distributions the package supports (--supported).
void printSupported(const std::vector<SupportedEntry>& list);

// What the run may show of the bill of materials the installer carries.
struct SbomView {
  enum class State {
    None,      // none is carried
    Withheld,  // trusted keys are given and the signature does not hold
    Damaged,   // it differs from the recorded digest
    Shown,
  };
  State state = State::None;
  // Shown: the summary, when it is a CycloneDX or SPDX document.
  std::optional<SbomSummary> summary;
};

// The installer of the packaged product.
class RootInstaller : public TarInstaller, public InstallerSwitches {
 public:
  RootInstaller(int argc, char** argv, const Payload& payload);

  // Stops the running child and ends the run with exit code 3 through its
  // normal path; a waiting question ends the run at once.
  void onQuit() override;

 protected:
  void addSwitches() override;
  // Parses, then refuses a location whose value looks like a switch,
  // --json without the output it shapes and --sbom beside another action.
  void parse() override;
  // Ends the run like the parser's own errors: usage and exit code 1.
  [[noreturn]] void failParse(const std::string& message, const TCLAP::Arg& argument);
  std::string getDescription() override;
  std::string getVersion() override;
  void run() override;

  // Whether this process was started by the installer itself to work as root.
  bool isReinvoked() const;
  void printBanner() const;
  // Checks the accounts and switches and resolves them into `options`;
  // false after reporting why the run cannot go on.
  bool prepare();
  // Why a root process that works for an account must not do what its
  // command line asks: unpack (it needs no root rights) or override the
  // administrator's keys. Nothing when it may, or when it works for root.
  MaybeRefusal accountServedRefusal() const;
  bool prepareGroup();
  bool prepareUser();
  // The run's steps in its working directory. The process run again as
  // root takes the same steps, checks included; it only skips what the
  // first process showed and asked.
  void runInWorkDir();
  // Unpacks (unless restoring), runs the root phase and removes the
  // temporary data, in this process, which has root rights.
  void installHere();
  // This program again as root through sudo or su; the exit code becomes
  // the second process's.
  void reinvokeAsRoot();
  // The root process's command line, built from the resolved options and
  // ended by the reinvocation marker.
  std::vector<std::string> getReinvokeCommand() override;
  // The view for --info: the document is read only when `signature` (the
  // state checked for --info) vouches for it, or no trusted key is given.
  SbomView informationSbom(const SignatureState& signature) const;
  std::string sbomInformation(const SbomView& view) const;
  // The bill of materials as read from the installer's file.
  CarriedSbom carriedSbom() const;
  // --sbom: writes the carried bill of materials unchanged to standard
  // output once the signature step passed; false after saying why not.
  bool printSbom();
  // Reports a bill of materials that differs from its recorded digest as a
  // damaged installer; false then.
  bool sbomIntact(const CarriedSbom& sbom) const;
  // The package, its payload and the detected environment (--info), with
  // the signature's state as checked for it.
  void printInformation(const SignatureState& signature, const SbomView& sbom) const;
  // Checks the vendor's signature against the trusted keyrings as a console
  // step; false after reporting why the run must not go on.
  bool checkVendorSignature();
  // The signature, the bill of materials' digest, then the payload's; false
  // when one fails or a quit request stopped the checks.
  bool verifiedUnlessStopped();
  // The signature's state for --info, checked as the run would check it;
  // an error while checking refuses it.
  SignatureState informationSignature() const;
  std::string signatureInformation(const SignatureState& state) const;
  // The JSON documents of --info, --supported and --verify (untranslated).
  // --info's document; with --verify (`verified` set) its result too.
  std::string informationJson(std::optional<bool> verified, const SignatureState& signature,
                              const SbomView& sbom) const;
  std::string supportedJson() const;
  std::string verifyJson(bool verified) const;
  // Whether to go on outside the supported versions, after a warning;
  // --batch and -x go on, a declined question says nothing was installed.
  bool askContinue();
  // Unpacks the archive into `tempDir` (chosen here) and writes the plain
  // product file for the installation routine. Checks first that the file
  // system there has room for it and, for an installation, lets programs
  // run; a failure of the system closes the step with a plain reason.
  bool unpackPayload();
  // The steps of unpackPayload; `stepOpen` tells whether its console step
  // line waits for the outcome.
  bool unpackPayloadSteps(bool& stepOpen);
  // Unpacks the archive into `unpackDir` while sha256sum checks it beside
  // tar; true when both succeeded and the digest matched. Otherwise the
  // step ends as failed, or as interrupted on a quit request, and what was
  // unpacked is for the caller to remove.
  bool unpackChecked(const fs::HeldDir& unpackDir, bool quietTimestamps);
  // Why the file system that holds (or would hold) `target` is unfit for
  // the unpacked data; nothing when it is fit.
  MaybeRefusal roomRefusal(const std::string& target) const;
  // Holds the base `base` of the run's own temporary directory into `held`;
  // why it must not be used when another account could change it.
  static MaybeRefusal holdTempBase(const char* base, fs::HeldDir& held);
  // Why the --tempdir `tempDir` must not take the data: it is a symbolic
  // link, or the installation directory or inside it, or the other way round.
  MaybeRefusal tempDirRefusal() const;
  // Why `tempDir` is refused where the trust walk stopped at `place`.
  Refusal targetRefusal(const fs::UntrustedPlace& place) const;
  // Whose places `tempDir` may lie in.
  fs::TrustRule targetRule() const;
  // Why `tempDir` is refused before anything is made: a place on the way
  // that another account could change, or one that cannot be looked at.
  MaybeRefusal targetPlaceRefusal() const;
  // Holds `tempDir` (--tempdir or -x's) as `tempHeld_`, making what is
  // missing; false after reporting why it cannot take the data.
  bool holdTargetDir();
  // Why root must not install into the --dir directory: a place on the way
  // that another account than root (or, for products installed for an
  // account, the directory's own account) could change. Nothing when it may.
  MaybeRefusal productRootRefusal() const;
  // The work that needs root rights: the installation routine.
  void rootPhase();
  // Runs the payload's installation routine and maps its result.
  bool callInstallRoutine();
  // Puts the installation saved in the --restore archive back; true when it
  // ran to its end or was declined (exit code 3).
  bool restoreBackup();
  // Asks a yes/no question on the console; a quit request while it waits
  // ends the run as declined. No answer at all (end of input, a read error)
  // is no, with `unanswered_` set and exit code 2.
  bool askYesNo(const std::string& question);
  void printSupportHint() const;
  // Removes what the run unpacked: `tempDir` when the run created it (for
  // -x with the directories it made above it), else what it holds. A top level that holds more than the unpacked data (the
  // routine installed there) is left whole, with a warning.
  bool removeTempData();

  TCLAP::SwitchArg info;
  TCLAP::ValueArg<std::string> unpack;
  TCLAP::ValueArg<std::string> tempdir;
  TCLAP::SwitchArg keep;
  TCLAP::SwitchArg verify;
  TCLAP::SwitchArg supported;
  TCLAP::ValueArg<std::string> restore;
  TCLAP::MultiArg<std::string> keyring;
  TCLAP::SwitchArg allowUnsigned;
  TCLAP::SwitchArg allowExpired;
  TCLAP::SwitchArg jsonOutput;
  TCLAP::SwitchArg sbom;

  Product product;
  bool reinvoked = false;
  const std::string workDir = "/tmp";
  // Where the one document goes while --json or --sbom keeps standard
  // output for it.
  class ReservedStdout* reservedOut_ = nullptr;
  // What the last signature check found.
  SignatureState signatureState;
  // The --keyring files as read by prepare.
  std::vector<KeyringFile> givenKeyrings_;
  // The command line's values, resolved by prepare; what the steps read.
  InstallerOptions options;
  std::string tempDir;
  // The directory `tempDir` names, held since it was checked or made.
  fs::HeldDir tempHeld_;
  // For -x, the topmost directory the run made on the way to `tempDir`
  // (`tempDir` itself or one above it); closed when it made none.
  fs::HeldDir madeAbove_;
  // `tempDir` was created by this run or found empty: what it holds is this
  // run's own.
  bool tempDirReady = false;
  // `tempDir` was created by this run; one that existed before is kept,
  // only what the run put into it goes.
  bool tempDirCreated = false;
  std::string dataDir;

 private:
  struct BackupListing;
  // Lists the archive with tar: the sentinel (the one below the product
  // root `root` where there is one) and the shared files.
  bool listBackup(const BackupArchive& archive, const std::string& root, BackupListing& listing);
  // Why the product root `root` the archive names must not be restored
  // into; nothing when it may.
  MaybeRefusal backupRootRefusal(const BackupListing& listing, const std::string& root) const;
  // Whether to replace the existing product root, asked when it holds the
  // product's sentinel; one without is kept and restored into.
  bool askToReplace(const std::string& root, const std::string& sentinelName);
  // Asks whether the shared files the machine has, `excluded` from the
  // restore so far, are overwritten, and clears `excluded` when they are;
  // false when the question went unanswered.
  bool askToOverwriteShared(std::vector<std::string>& excluded);
  // Why the file system of the product root `root` lacks room for the
  // archive's contents beside what it holds; nothing when it has room.
  MaybeRefusal restoreRoomRefusal(const BackupListing& listing, const std::string& root) const;
  // Before tar writes: saves the shared files it will overwrite and, to
  // `replace` the tree, moves the old one aside, or empties a mount point
  // (then `partial`: a failure cannot bring it back). False after
  // reporting a failure; what was set aside is back.
  bool setAside(RestoreUndo& undo, const BackupListing& listing,
                const std::vector<std::string>& excluded, bool replace, bool& partial);
  // Extracts the listed archive, but for the `excluded` members, as a
  // console step; false when tar failed or was stopped.
  bool extractBackup(const BackupArchive& archive, const std::vector<std::string>& excluded);
  // After a successful extraction: deletes what was set aside, warning of
  // what could not be deleted.
  void finishRestore(RestoreUndo& undo);
  // Says that a quit request ended the restore before it changed anything;
  // true, the exit code is already 3.
  bool stoppedUnchanged();

  // Sends SIGTERM to a running child, once.
  void stopOnce(int running);

  // Set by onQuit in the signal handler thread.
  std::atomic<bool> questionWaits_{false};
  std::atomic<bool> cleaningUp_{false};
  // Held while a quit request stops the children and while the clean-up
  // begins, so that no request stops the clean-up's own program.
  thread::Lock stopLock_;
  // A question got no answer: the run ends with exit code 2.
  bool unanswered_ = false;
  // The children sent SIGTERM; guarded by stopLock_.
  std::set<int> stoppedChildren_;
};

}  // namespace ryv
