#include "app/RootInstaller.h"

#include <cstdlib>
#include <iostream>
#include <optional>

#include "InstallerText.h"
#include "Questioner.h"
#include "TextWrap.h"
#include "app/WorkingDirectory.h"
#include "app/privilege/AccountServed.h"
#include "app/privilege/Reinvocation.h"
#include "app/routine/InstallationLock.h"
#include "app/trust/TrustRefusal.h"
#include "console/ReservedStdout.h"
#include "distro/Compatibility.h"
#include "distro/Distro.h"
#include "ryvpal/Exception.h"
#include "ryvpal/GroupInfo.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/UserInfo.h"
#include "ryvpal/fs/Access.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"
#include "ryvpal/fs/Trust.h"
#include "ryvpal/proc/Child.h"
#include "ryvpal/term/Color.h"

namespace ryv {

RootInstaller::RootInstaller(int argc, char** argv, const Payload& payload)
    : TarInstaller(argc, argv, payload),
      InstallerSwitches(cmd),
      info("i", "info",
           installerText(
               "Print information about this RYV software package and about the Linux environment. "
               "Then exit."),
           cmd),
      unpack("x", "unpack",
             installerText("Don't actually install the RYV software package, only unpack the "
                           "contained data into "
                           "the given directory."),
             false, "", installerText("path"), cmd),
      tempdir("", "tempdir",
              installerText(
                  "Use the given path for temporary installation data. By default a unique, random "
                  "directory will be used."),
              false, "", installerText("path"), cmd),
      keep("k", "keep",
           installerText("Keep the unpacked, temporary installation data after installation."),
           cmd),
      verify("", "verify", installerText("Verify the contained archive data and exit."), cmd),
      supported("", "supported", installerText("Shows a list of supported Linux distributions."),
                cmd),
      restore("", "restore",
              installerText("Request to restore data from the given backup archive."), false, "",
              installerText("path"), cmd),
      keyring("", "keyring",
              installerText("Trust the keys of the given keyring file for checking the "
                            "installer's signature. May be given more than once."),
              false, installerText("file"), cmd),
      allowUnsigned("", "allow-unsigned",
                    installerText("Accept an installer without a signature although trusted "
                                  "keys are given."),
                    cmd),
      allowExpired("", "allow-expired",
                   installerText("Accept an installer whose signature has expired."), cmd),
      jsonOutput(
          "", "json",
          installerText("Print what --info, --supported or --verify tell as one JSON document "
                        "on standard output; everything else goes to standard error."),
          cmd),
      sbom("", "sbom",
           installerText("Print the software bill of materials the installer carries, "
                         "unchanged, on standard output and exit."),
           cmd),
      product(payload.productCode) {
  product.setBuildInfo(payload.build);
  fs::setUmask(fs::Access{-1, -1, 022});
}

void RootInstaller::onQuit() {
  exitCode = 3;
  quitRequested_ = true;
  // The main thread cannot be woken from reading the answer. Nothing is
  // unpacked or run while a question waits, so the run ends here as if the
  // question had been declined.
  if (questionWaits_) AppBase::onQuit();
  // The clean-up always runs to its end: under the lock, its rm is either
  // not started yet or the clean-up has begun and nothing is stopped.
  const thread::ScopedLock stopping(stopLock_);
  if (cleaningUp_) return;
  // The root process handles the request itself: the tool is stopped first,
  // then every program a step runs (tar, sha256sum, gpgv, the routine).
  stopOnce(privilege.child.pid);
  for (const int running : proc::Child::runningPids())
    stopOnce(running);
}

void RootInstaller::stopOnce(int running) {
  // A request often comes twice, to the process group and passed on by the
  // parent; a second SIGTERM would cut short what the child does on the first.
  if (running == -1 || !stoppedChildren_.insert(running).second) return;
  try {
    proc::Child::terminate(running);
  } catch (const Exception&) {
    // The child has ended meanwhile.
  }
}

void RootInstaller::addSwitches() {
  addAccountSwitches(cmd, product.type());
}

void RootInstaller::parse() {
  PrivilegeApp::parse();
  // "-x --batch" would unpack into a directory named "--batch": a value
  // that begins with "-" is taken for a forgotten one.
  std::vector<std::pair<std::string, const TCLAP::Arg*>> values;
  for (const TCLAP::ValueArg<std::string>* location : {&dir, &unpack, &tempdir, &restore}) {
    if (location->isSet()) values.emplace_back(location->getValue(), location);
  }
  for (const std::string& file : keyring.getValue())
    values.emplace_back(file, &keyring);
  for (const auto& [value, location] : values) {
    if (value.empty() || value.front() != '-') continue;
    failParse(installerFormat("The value '%1$s' looks like a switch. Give a path that begins with "
                              "'-' as './%1$s' or as an absolute path.",
                              shownName(value).c_str()),
              *location);
  }
  if (jsonOutput.isSet() && !info.isSet() && !supported.isSet() && !verify.isSet())
    failParse(installerText("--json goes with --info, --supported or --verify."), jsonOutput);
  // Standard output carries the document alone.
  if (sbom.isSet() &&
      (info.isSet() || supported.isSet() || verify.isSet() || unpack.isSet() || restore.isSet())) {
    failParse(installerText("--sbom goes alone, not with --info, --supported, --verify, --unpack "
                            "or --restore."),
              sbom);
  }
}

void RootInstaller::failParse(const std::string& message, const TCLAP::Arg& argument) {
  TCLAP::CmdLineParseException error(message, argument.toString());
  try {
    cmd.getOutput()->failure(cmd, error);
  } catch (const TCLAP::ExitException& exit) {
    // As the parser ends on its own errors.
    std::exit(exit.getExitStatus());
  }
  std::exit(1);
}

std::string RootInstaller::getDescription() {
  return installerFormat("Installer program for %s", shownValue(product.fullName()).c_str());
}

std::string RootInstaller::getVersion() {
  return shownValue(product.fullName()) + " " + shownValue(product.buildInfo().versionNr);
}

void RootInstaller::run() {
  std::optional<ReservedStdout> reserved;
  if (jsonOutput.isSet() || sbom.isSet()) reservedOut_ = &reserved.emplace();
  reinvoked = isReinvoked();
  if (!reinvoked) printBanner();
  if (!prepare()) {
    exitCode = 2;
    return;
  }
  const WorkingDirectory inWorkDir(workDir);
  runInWorkDir();
}

void RootInstaller::runInWorkDir() {
  if (options.info || options.supported) {
    // With --verify the verification runs too and decides the exit code.
    std::optional<bool> verified;
    if (options.verify) verified = verifiedUnlessStopped();
    if (options.info) {
      const SignatureState signature = informationSignature();
      const SbomView sbomView = informationSbom(signature);
      if (reservedOut_)
        reservedOut_->writeLine(informationJson(verified, signature, sbomView));
      else
        printInformation(signature, sbomView);
      // A damaged file fails --info as it fails every other run.
      if (sbomView.state == SbomView::State::Damaged) exitCode = 2;
    } else if (reservedOut_) {
      reservedOut_->writeLine(supportedJson());
    } else {
      printSupported(supportedList);
    }
    if (verified == false) exitCode = quitRequested_ ? 3 : 2;
    return;
  }
  if (options.verify) {
    const bool verified = verifiedUnlessStopped();
    if (reservedOut_) reservedOut_->writeLine(verifyJson(verified));
    if (!verified) exitCode = quitRequested_ ? 3 : 2;
    return;
  }
  if (options.sbom) {
    if (!printSbom()) exitCode = quitRequested_ ? 3 : 2;
    return;
  }
  // Unpacking checks the archive's digest while it unpacks; the process
  // that runs the installer again as root leaves the check to root. A bill
  // of materials or catalogues that differ from their digests make the file
  // damaged here too, before tar starts: it is not the file the vendor packed.
  if (!checkVendorSignature() || !sbomIntact(carriedSbom()) || !cataloguesIntact()) {
    exitCode = quitRequested_ ? 3 : 2;
    return;
  }
  // The first process asked already; the marker spares the question, not a check.
  if (!reinvoked &&
      !checkDistributionVersion(*distro, shownValue(product.fullName()), supportedList) &&
      !askContinue())
    return;
  // A quit request between the steps stops the run before the next one.
  if (quitRequested_) return;
  if (options.unpack) {
    // Unpacking runs nothing: it needs no root rights.
    if (!unpackPayload()) {
      exitCode = quitRequested_ ? 3 : 2;
      // Nothing of a failed step stays in the user's directory.
      if (tempDirReady) removeTempData();
    }
    return;
  }
  // Root unpacks and runs the routine itself: nothing the calling account
  // could change lies on the way. A process that was run again and still
  // lacks root rights (a stand-in for su) goes on as it is.
  if (UserInfo::m_eff_info.uid != 0 && !reinvoked) {
    std::cout << '\n';
    reinvokeAsRoot();
    return;
  }
  installHere();
}

void RootInstaller::installHere() {
  // Installations as root serialise on the machine's lock; a process that
  // su or sudo did not make root (a stand-in in a test) has no access to it.
  InstallationLock lock;
  const MaybeRefusal busy = UserInfo::m_eff_info.uid == 0
                                ? lock.acquire(product.codeName(), shownValue(product.fullName()))
                                : std::nullopt;
  if (busy) {
    printError(aux::wordWrap(busy->text));
    exitCode = 2;
    return;
  }
  if (!options.restore) {
    if (const MaybeRefusal refusal = productRootRefusal()) {
      printError(aux::wordWrap(refusal->text));
      exitCode = 2;
      return;
    }
    if (!unpackPayload()) {
      if (!quitRequested_) exitCode = 2;
      // What the failed step left in the run's own directory goes.
      if (tempDirReady) removeTempData();
      return;
    }
    // Stopped right after unpacking: nothing is run.
    if (quitRequested_) {
      removeTempData();
      return;
    }
  }
  std::cout << '\n';
  rootPhase();
  if (options.restore) return;
  if (options.keep) {
    std::cout << installerFormat("Temporary installation data will remain in '%s'",
                                 shownName(tempDir).c_str())
              << '\n';
    return;
  }
  if (!removeTempData()) exitCode = 2;
}

MaybeRefusal RootInstaller::productRootRefusal() const {
  if (!options.dir || UserInfo::m_eff_info.uid != 0) return std::nullopt;
  // A product installed for an account may find its tree handed to it.
  const uid_t owner = options.forAccounts ? options.installUid : 0;
  const fs::UntrustedPlace unsafe = fs::untrustedPlace(*options.dir, fs::TrustRule{0, owner, true});
  if (!unsafe) return std::nullopt;
  return trustRefusal(*options.dir, unsafe, [&](const char* place) {
    return installerFormat(
        "Refusing to install into '%1$s': '%2$s' can be changed by another account than root. "
        "Choose a directory that only root can change.",
        shownName(*options.dir).c_str(), place);
  });
}

bool RootInstaller::verifiedUnlessStopped() {
  // A quit request between the checks starts no further program. The
  // recorded sections are checked before the digest's verdict is shown:
  // no "succeeded" for a file that is then called damaged.
  return checkVendorSignature() && !quitRequested_ && sbomIntact(carriedSbom()) &&
         cataloguesIntact() && verifyPayload(options.verbose);
}

bool RootInstaller::askContinue() {
  std::cout << '\n'
            << aux::wordWrap(installerText(
                   "This RYV software might not run correctly on this operating system. We "
                   "can't offer support in such cases."))
            << '\n';
  // Unpacking installs nothing: the warning is enough.
  if (options.batch || options.unpack) return true;
  if (askYesNo(installerText("Do you want to continue the installation anyway?"))) return true;
  // Declined: the exit code stays 0, so the output must say it.
  if (!unanswered_ && !quitRequested_) std::cout << installerText("Nothing was installed.") << '\n';
  return false;
}

bool RootInstaller::askYesNo(const std::string& text) {
  aux::Questioner question(text);
  questionWaits_ = true;
  const bool yes = question.askYesNo();
  questionWaits_ = false;
  // Nobody answered: an unattended run that forgot --batch must not pass
  // for one that was declined.
  if (!question.answered && !quitRequested_) {
    std::cout << '\n';
    printError(aux::wordWrap(
        installerText("No answer could be read from standard input. Give --batch for runs "
                      "without anyone to answer.")));
    unanswered_ = true;
    exitCode = 2;
  }
  return yes;
}

bool RootInstaller::prepare() {
  options = InstallerOptions{};
  if (!prepareGroup() || !prepareUser()) return false;
  if (batch.isSet())
    std::cout << installerText("Performing an unattended batch installation") << '\n';
  if (const MaybeRefusal refusal = accountServedRefusal()) {
    printError(aux::wordWrap(refusal->text));
    return false;
  }
  const auto absolute = [](const TCLAP::ValueArg<std::string>& location) {
    return location.isSet() ? std::optional<std::string>(
                                  fs::Path(location.getValue()).strip().makeAbsolute().str())
                            : std::nullopt;
  };
  options.unpack = absolute(unpack);
  options.dir = absolute(dir);
  options.restore = absolute(restore);
  // A relative temporary directory lies below the run's working directory;
  // made absolute here, the routine and the clean-up find it from anywhere.
  if (tempdir.isSet()) {
    fs::Path path(tempdir.getValue());
    path.strip();
    if (!path.isAbsolute()) path = fs::Path(workDir) / path.str();
    options.tempdir = path.makeAbsolute().str();
  }
  // Each keyring is read here, once: gpgv gets these bytes. The root
  // process, which runs elsewhere, gets absolute paths and reads its own.
  givenKeyrings_.clear();
  for (const std::string& file : keyring.getValue()) {
    const std::string path = fs::Path(file).makeAbsolute().str();
    KeyringFile read;
    if (const MaybeRefusal refusal = readKeyring(path, read)) {
      printError(refusal->text);
      return false;
    }
    givenKeyrings_.push_back(std::move(read));
    options.keyrings.push_back(path);
  }
  if (unpack.isSet() && restore.isSet()) {
    std::cerr << installerFormat("The %s and %s options cannot be used at the same time", "unpack",
                                 "restore")
              << std::endl;
    return false;
  }
  options.info = info.isSet();
  options.supported = supported.isSet();
  options.verify = verify.isSet();
  options.sbom = sbom.isSet();
  options.batch = batch.isSet();
  options.nobackup = nobackup.isSet();
  options.verbose = verbose.isSet();
  options.compatibility = compatibility.isSet();
  options.relaxed = relaxed.isSet();
  options.checkCompatible = checkCompatible.isSet();
  options.keep = keep.isSet();
  options.allowUnsigned = allowUnsigned.isSet();
  options.allowExpired = allowExpired.isSet();
  options.forAccounts = product.type() == ProductType::Kev;
  if (user.isSet()) options.user = user.getValue();
  if (group.isSet()) options.group = group.getValue();
  return true;
}

MaybeRefusal RootInstaller::accountServedRefusal() const {
  if (!accountServed()) return std::nullopt;
  if (unpack.isSet()) {
    return Refusal{
        installerText("Refusing to unpack as root for another account: unpacking needs no root "
                      "rights. Run the installer with -x as that account, without sudo or su.")};
  }
  // The administrator's keys bind the accounts that run the installer as
  // root; root itself may still override them.
  for (const TCLAP::SwitchArg* override : {&allowUnsigned, &allowExpired}) {
    if (!override->isSet() || !administratorKeysGiven()) continue;
    return Refusal{installerFormat(
        "Refusing --%1$s for another account: the keys in '%2$s' bind every account that runs "
        "the installer through sudo or su. Only root itself may override them.",
        override->getName().c_str(), kTrustedKeyringDir)};
  }
  return std::nullopt;
}

bool RootInstaller::prepareGroup() {
  const std::string defaultGroup = Product::vendorPrefix();
  if (!group.isSet() || group.getValue() == defaultGroup) {
    options.installGroup = defaultGroup;
    return true;
  }
  try {
    options.installGroup = GroupInfo(group.getValue()).name;
    return true;
  } catch (const Exception&) {
    printError(installerFormat("The selected group '%s' is not known in the system",
                               shownName(group.getValue()).c_str()));
    return false;
  }
}

bool RootInstaller::prepareUser() {
  try {
    UserInfo account = UserInfo::m_real_info;
    if (user.isSet()) {
      account.name = user.getValue();
      account.resolve(true, false);
    }
    options.installUser = account.name;
    options.installUid = account.uid;
    return true;
  } catch (const Exception& e) {
    const std::string what = user.isSet() ? installerFormat("The selected user '%s' is invalid",
                                                            shownName(user.getValue()).c_str())
                                          : installerText("Cannot determine the current user");
    printError(what + ":\n" + fullReport(e));
    return false;
  }
}

bool RootInstaller::isReinvoked() const {
  return isReinvocation(argc, argv);
}

void RootInstaller::printBanner() const {
  const term::ColorGuard blue(std::cout, term::kBoldBlue);
  std::cout << aux::bannerBox(shownValue(product.fullName())) << "\n\n" << std::flush;
}

}  // namespace ryv
