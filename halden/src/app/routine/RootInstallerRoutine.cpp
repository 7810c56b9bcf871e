// The root phase: calling the payload's installation routine.
#include <signal.h>
#include <sys/wait.h>

#include <iostream>
#include <string>
#include <vector>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/ProgramStart.h"
#include "app/RootInstaller.h"
#include "fs/Recurser.h"
#include "ryvpal/Errors.h"
#include "ryvpal/FailureCause.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"
#include "ryvpal/signal/Sender.h"
#include "ryvpal/term/Color.h"

namespace ryv {

namespace {

constexpr const char* kSupportAddress = "support@ryv.example";

}  // namespace

void RootInstaller::rootPhase() {
  if (options.restore) {
    if (!restoreBackup()) exitCode = 2;
    return;
  }
  if (!callInstallRoutine() && exitCode == 0) exitCode = 2;
}

bool RootInstaller::callInstallRoutine() {
  // In the directory the payload was unpacked into, held since it was made.
  prepareProgram(child, dataDir + "/install/coreinstall", tempDir);
  child.cwdFd = tempHeld_.fd();
  const std::vector<std::string> switches = options.routineSwitches();
  child.args.insert(child.args.end(), switches.begin(), switches.end());
  {
    const term::ColorGuard colour(std::cout, term::kCyan);
    std::cout << "=== " << installerText("Calling installation routine") << " ===\n\n"
              << std::flush;
  }
  child.create(0);
  child.wait();

  const term::ColorGuard colour(std::cout, term::kCyan);
  std::cout << "\n=== ";
  const int status = child.result().status;
  bool succeeded = false;
  bool supportHint = false;
  if (WIFSIGNALED(status)) {
    std::cout << installerFormat("The installation program crashed unexpectedly (%s)",
                                 signal::signalText(WTERMSIG(status)).c_str());
    supportHint = true;
    // A signal to the whole process group (a supervisor, Ctrl-C) can end
    // the routine before this process has taken its own request: the run
    // was stopped all the same.
    const int ended = WTERMSIG(status);
    if (stepStopped(ended == SIGINT || ended == SIGTERM || ended == SIGHUP)) exitCode = 3;
  } else {
    // A routine that was stopped rather than ended counts as exit code 255.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    if (code == 0) {
      std::cout << installerText("Exited installation routine");
      succeeded = true;
    } else if (code == 3) {
      std::cout << installerText("The installation was aborted");
      exitCode = 3;
    } else {
      // A check that found the machine unfit installed nothing.
      std::cout << (options.checkCompatible
                        ? installerFormat("The compatibility check failed with code %d", code)
                        : installerFormat("The installation failed with code %d", code));
      exitCode = code == 1 ? 2 : code;
      // The check's own lines say what is missing; support is no help there.
      supportHint = !options.checkCompatible;
    }
  }
  std::cout << " ===\n\n";
  if (supportHint) printSupportHint();
  std::cout << std::flush;
  return succeeded;
}

void RootInstaller::printSupportHint() const {
  const term::ColorGuard colour(std::cout, term::kBoldBlue);
  const std::string program = argc > 0 ? argv[0] : "";
  // The items of the list start with a tab.
  const aux::WrapStyle item = aux::WrapStyle().indent(1);
  std::cout
      << aux::wordWrap(
             installerFormat("If you can't solve the problem on your own you can contact the RYV "
                             "support by eMail at %s. If you do so please don't forget to provide "
                             "the following information:",
                             kSupportAddress))
      << "\n\n"
      << aux::wordWrap(
             installerFormat(
                 "- the product and its version you're trying to install\n  (see '%s -i')",
                 program.c_str()),
             item)
      << '\n'
      << aux::wordWrap(
             installerText("- information about the system you're using (see 'uname -a')"), item)
      << '\n'
      << aux::wordWrap(
             installerText("- the complete command line and error output of the installation"),
             item)
      << "\n\n";
}

bool RootInstaller::removeTempData() {
  {
    const thread::ScopedLock stopping(stopLock_);
    cleaningUp_ = true;
  }
  // Besides the unpacked data, the top level holds what the routine put
  // there, an installation perhaps: nothing of it is removed.
  if (!dataDir.empty()) {
    const std::string unpacked = fs::Path(dataDir).leaf();
    for (const std::string& entry : tempHeld_.entries()) {
      if (entry == unpacked) continue;
      printWarning(aux::wordWrap(installerFormat(
          "The temporary directory '%1$s' holds '%2$s' besides the unpacked installation data: "
          "the installation routine put it there. The directory is not removed.",
          shownName(tempDir).c_str(), shownName(entry).c_str())));
      return true;
    }
  }
  if (options.verbose) {
    printDetail(installerFormat("cleaning up temporary installation data in %s",
                                shownName(tempDir).c_str()),
                false);
  }
  std::cout << installerText("Cleaning up temporary files... ") << std::flush;
  if (!tempHeld_.isOpen()) {
    printFailed();
    printWarning(installerText("Refusing to delete empty path"));
    return false;
  }
  // Through the directory held: a name swapped meanwhile leads nowhere. A
  // directory that existed before the run was empty then: what it holds
  // now is the run's, the directory itself stays.
  try {
    aux::Remover remover;
    for (const std::string& entry : tempHeld_.entries())
      remover.removeEntry(tempHeld_.fd(), entry, tempHeld_.path() / entry);
    if (madeAbove_.isOpen()) {
      remover.removeEntry(madeAbove_.parentFd(), madeAbove_.name(), madeAbove_.path());
    } else if (tempDirCreated) {
      tempHeld_.removeEmpty();
    }
  } catch (const Exception& e) {
    printFailed();
    printWarning(aux::wordWrap(
        installerFormat("The temporary installation data in '%1$s' could not be removed: %2$s.",
                        shownName(tempDir).c_str(), failurePhrase(e).c_str())));
    return false;
  }
  printSucceeded();
  return true;
}

}  // namespace ryv
