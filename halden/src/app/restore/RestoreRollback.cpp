// Setting aside what a restore overwrites, so that a failed one can put it
// back, and removing it once the restore succeeded.
#include <algorithm>
#include <iostream>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/restore/BackupListing.h"
#include "app/restore/RestoreSupport.h"
#include "app/restore/RestoreUndo.h"
#include "fs/Recurser.h"
#include "ryvpal/FailureCause.h"
#include "ryvpal/ShownText.h"

namespace ryv {

// Saves every shared file that tar will overwrite, then, when replace is set, moves the old tree
// aside. If the tree cannot move, its contents are emptied and partial is set. On any failure,
// what was saved is put back and false tells the caller not to extract.
bool RootInstaller::setAside(RestoreUndo& undo, const BackupListing& listing,
                             const std::vector<std::string>& excluded, bool replace,
                             bool& partial) {
  for (const std::string& member : listing.sharedMembers) {
    // Excluded members are not extracted, so these files stay untouched and need no copy.
    if (std::find(excluded.begin(), excluded.end(), member) != excluded.end()) continue;
    try {
      undo.saveSharedFile("/" + member);
    } catch (const Exception& e) {
      printError(
          aux::wordWrap(installerFormat("Saving '/%1$s' before the restore failed: %2$s. Nothing "
                                        "was changed.",
                                        member.c_str(), failurePhrase(e).c_str())));
      // false because the root has not been touched, so putBack only returns the shared files
      // saved so far.
      undo.putBack(false);
      return false;
    }
  }
  // Without replace, tar writes over the existing tree in place and nothing else is set aside.
  if (!replace) return true;
  const std::string root = undo.root();
  try {
    // Returns false only when the root cannot be renamed; any other error throws into the handler
    // below.
    if (undo.moveTreeAside()) {
      std::cout << aux::wordWrap(installerFormat(
                       "The previous installation was moved aside to '%s' until the backup is "
                       "restored.",
                       shownName(undo.asideTree()).c_str()))
                << '\n';
      return true;
    }
  } catch (const Exception& e) {
    printError(
        aux::wordWrap(installerFormat("Moving '%1$s' aside failed: %2$s. Nothing was changed.",
                                      shownName(root).c_str(), failurePhrase(e).c_str())));
    undo.putBack(false);
    return false;
  }
  // A mount point stays where it is: only its contents can go.
  partial = true;
  std::cout << aux::wordWrap(installerFormat(
                   "'%s' cannot be moved aside (it is a mount point): its contents are removed "
                   "before the backup is restored, and a failed restore cannot bring them back.",
                   shownName(root).c_str()))
            << '\n';
  std::cout << installerFormat("Removing %s... ", shownName(root).c_str()) << std::flush;
  try {
    // Clears the directory but keeps it, so the mount point stays in place.
    aux::Remover().removeContents(root);
  } catch (const Exception& e) {
    // What was removed stays removed; the backup is not laid over the rest.
    printFailed();
    const FailureCause cause = causeOf(e);
    // The failure cause may carry no path, so a shorter message is printed then.
    if (cause.path.empty()) {
      printError(installerFormat("Removing '%s' failed.", shownName(root).c_str()));
    } else {
      printError(installerFormat("Removing '%s' failed on '%s': %s.", shownName(root).c_str(),
                                 shownName(cause.path).c_str(), cause.reason.c_str()));
    }
    printError(fullReport(e));
    // No tree was moved aside here, so only the saved shared files return.
    undo.putBack(false);
    return false;
  }
  printSucceeded();
  return true;
}

// Runs only after a successful extraction. Deleting the old tree and the saved copies can fail
// without harming the restore, so failures are printed as warnings.
void RootInstaller::finishRestore(RestoreUndo& undo) {
  if (!undo.asideTree().empty()) {
    std::cout << installerFormat("Removing %s... ", shownName(undo.asideTree()).c_str())
              << std::flush;
    const std::string failure = undo.removeAsideTree();
    if (failure.empty()) {
      printSucceeded();
    } else {
      printFailed();
      printWarning(failure);
    }
  }
  for (const std::string& failure : undo.removeSavedFiles())
    printWarning(failure);
  // A quit request that arrives during extraction does not undo a restore that completed.
  if (quitRequested_) {
    std::cout << aux::wordWrap(installerText(
                     "The backup was already restored when the exit request came: the restore "
                     "was completed."))
              << '\n';
  }
}

}  // namespace ryv
