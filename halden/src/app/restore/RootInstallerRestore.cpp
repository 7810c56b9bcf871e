// Restoring a backup archive of the product: a tar archive of absolute paths
// (stored without the leading "/") holding the product's tree and possibly
// shared files directly below /etc. The steps in their order; the listing,
// the checks, the questions, the rollback and the extraction live beside.
#include <iostream>
#include <string>
#include <vector>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/WorkingDirectory.h"
#include "app/restore/BackupArchive.h"
#include "app/restore/BackupListing.h"
#include "app/restore/RestoreSupport.h"
#include "app/restore/RestoreUndo.h"
#include "ryvpal/Errors.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"

namespace ryv {

namespace {

// Whether anything, even a dangling link, is at `path`.
bool entryExists(const std::string& path) {
  try {
    fs::Info(path, false);
    return true;
  } catch (const NoSuchFileError&) {
    return false;
  }
}

}  // namespace

using restore::absolutePath;

bool RootInstaller::restoreBackup() {
  const WorkingDirectory atRoot("/");
  const std::string archive = fs::Path(*options.restore).strip().str();
  if (!fs::exists(archive)) {
    printError(aux::wordWrap(
        installerFormat("The backup archive file %s is not existing. Cannot continue.",
                        shownName(archive).c_str())));
    return false;
  }
  BackupArchive opened;
  if (const MaybeRefusal untrusted = opened.open(archive)) {
    printError(aux::wordWrap(untrusted->text));
    return false;
  }
  // The archive chooses no directory: the product root is the one recorded
  // for the product or the one the administrator gives.
  const std::string root = options.dir ? fs::Path(*options.dir).strip().str() : product.root();
  if (root.empty()) {
    printError(aux::wordWrap(installerFormat(
        "Refusing to restore: '%1$s' records no installation of %2$s. Give its product root "
        "with --dir. Nothing was changed.",
        Product::m_global_cfg.c_str(), shownValue(product.fullName()).c_str())));
    return false;
  }
  if (!findTar(options.verbose ? TarDetail::Shown : TarDetail::Hidden, TarStep::None)) return false;
  BackupListing listing;
  const bool listed = listBackup(opened, root, listing);
  if (quitRequested_) return stoppedUnchanged();
  if (!listed) {
    printError(
        aux::wordWrap(installerFormat("Error trying to access backup archive file contents of %s. "
                                      "Probably this is not a valid RYV backup archive.",
                                      shownName(archive).c_str())));
    return false;
  }
  const std::string sentinelName = product.codeName() + "-sentinel";
  if (listing.sentinel.empty()) {
    printError(aux::wordWrap(
        installerFormat("The given backup archive file doesn't seem to be a valid "
                        "backup of %1$s ('%2$s' was not found in the archive).",
                        shownValue(product.fullName()).c_str(), shownName(sentinelName).c_str())));
    return false;
  }
  const std::string placed = absolutePath(
      listing.sentinel, listing.sentinel.size() >= 2 ? listing.sentinel.size() - 2 : 0);
  if (placed != root) {
    printError(aux::wordWrap(installerFormat(
        "Refusing to restore: the backup archive places %1$s in '%2$s', but its product root is "
        "'%3$s'. Nothing was changed.",
        shownValue(product.fullName()).c_str(), shownName(placed).c_str(),
        shownName(root).c_str())));
    return false;
  }
  if (const MaybeRefusal refusal = backupRootRefusal(listing, root)) {
    printError(aux::wordWrap(refusal->text));
    return false;
  }
  const std::vector<std::string> rootComponents(listing.sentinel.begin(),
                                                listing.sentinel.end() - 2);
  for (const BackupMember& member : listing.members) {
    if (const MaybeRefusal refusal = memberRefusal(member, rootComponents)) {
      printError(aux::wordWrap(refusal->text));
      return false;
    }
  }

  // Shared files that the system does not have are restored without a question.
  std::vector<std::string> excluded;
  for (const std::string& member : listing.sharedMembers) {
    if (fs::exists("/" + member)) excluded.push_back(member);
  }
  // --batch restores: the command line asked for it.
  if (!options.batch &&
      !askYesNo(installerFormat("Do you really want to restore %1$s into '%2$s' from the backup "
                                "archive in '%3$s'?",
                                shownValue(product.fullName()).c_str(), shownName(root).c_str(),
                                shownName(archive).c_str()))) {
    if (unanswered_) return false;
    exitCode = 3;
    return true;
  }
  if (!askToOverwriteShared(excluded)) return false;
  const bool rootExists = entryExists(root);
  const bool replace = rootExists && askToReplace(root, sentinelName);
  if (unanswered_) return false;
  // Files overwritten in place cannot be brought back; a tree that is
  // replaced or new must fit beside what is there.
  if (!rootExists || replace) {
    if (const MaybeRefusal noRoom = restoreRoomRefusal(listing, root)) {
      printError(aux::wordWrap(noRoom->text));
      return false;
    }
  }
  if (quitRequested_) return stoppedUnchanged();

  RestoreUndo undo(root);
  bool partial = rootExists && !replace;
  if (!setAside(undo, listing, excluded, replace, partial)) return false;
  const bool extracted = !quitRequested_ && extractBackup(opened, excluded);
  if (extracted) {
    finishRestore(undo);
    return true;
  }
  // tar failed or was stopped by a quit request.
  const std::vector<std::string> failures = undo.putBack(!rootExists);
  for (const std::string& failure : failures)
    printError(aux::wordWrap(failure));
  if (partial) {
    printError(aux::wordWrap(installerFormat(
        "The installation in '%s' is partly restored. Restore the backup again once the cause "
        "is mended.",
        shownName(root).c_str())));
  } else if (failures.empty()) {
    std::cout << aux::wordWrap(installerText("The installation is as it was before the restore."))
              << '\n';
  }
  return quitRequested_ && failures.empty();
}

bool RootInstaller::stoppedUnchanged() {
  std::cout << aux::wordWrap(installerText("The restore was stopped. Nothing was changed."))
            << '\n';
  return true;
}

}  // namespace ryv
