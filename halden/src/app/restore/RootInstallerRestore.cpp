// Restoring a backup archive of the product: a tar archive of absolute paths
// (stored without the leading "/") holding the product's tree and possibly
// shared files directly below /etc.
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/RootInstaller.h"
#include "app/WorkingDirectory.h"
#include "app/restore/BackupArchive.h"
#include "app/restore/BackupMember.h"
#include "app/restore/RestoreUndo.h"
#include "app/trust/TrustRefusal.h"
#include "fs/Recurser.h"
#include "ryvpal/Errors.h"
#include "ryvpal/FailureCause.h"
#include "ryvpal/fs/FileSystem.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"
#include "ryvpal/fs/Trust.h"
#include "ryvpal/term/Color.h"

namespace ryv {

namespace {

std::string absolutePath(const std::vector<std::string>& components, std::size_t count) {
  return fs::Path::join({components.begin(), components.begin() + count}, true).str();
}

void printWrappedError(const std::string& text) {
  const term::ColorGuard error(term::ec_guard);
  error.stream() << aux::wordWrap(text) << '\n';
}

// tar's listing is read by its words (" link to "), and its messages go to
// the administrator with the installer's: tar speaks the C locale, which
// also makes gettext ignore LANGUAGE.
void inCLocale(std::vector<std::string>& env) {
  env.erase(std::remove_if(env.begin(), env.end(),
                           [](const std::string& entry) { return entry.rfind("LC_ALL=", 0) == 0; }),
            env.end());
  env.push_back("LC_ALL=C");
}

bool isSymlink(const std::string& path) {
  try {
    return fs::Info(path, false).isSymlink();
  } catch (const NoSuchFileError&) {
    return false;
  }
}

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

// What the listing of a backup archive says about it.
struct RootInstaller::BackupListing {
  // The sentinel's member name split into components: the one below the
  // product root asked for, else the first; empty when absent.
  std::vector<std::string> sentinel;
  // Member names of the files directly below etc/, as the archive lists them.
  std::vector<std::string> sharedMembers;
  // Every member, in the archive's order.
  std::vector<BackupMember> members;
};

bool RootInstaller::listBackup(const BackupArchive& archive, const std::string& root,
                               BackupListing& listing) {
  const std::string sentinelName = product.codeName() + "-sentinel";
  const std::vector<std::string> wanted = fs::Path(root + "/bin/" + sentinelName).split();
  // Verbose, with names as stored and C-quoted and owners as numbers:
  // types, sizes, link targets and any name can be told.
  child.args.insert(child.args.end(),
                    {"-t", "-v", "-P", "--numeric-owner", "--quoting-style=c", "-f", "-"});
  const std::string& compression = archive.compressionSwitch();
  if (!compression.empty()) child.args.push_back(compression);
  child.inFd = archive.fd();
  inCLocale(child.env);
  child.create(aux::ChildComm::PIPE_OUT | aux::ChildComm::KEEP_IN);
  std::string output;
  char buffer[4096];
  while (const std::size_t got = child.readOut(buffer, sizeof buffer, false))
    output.append(buffer, got);
  std::string::size_type start = 0;
  while (start < output.size()) {
    std::string::size_type end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // Every line is a member: one that cannot be read cannot be checked.
    BackupMember parsed;
    if (!parseListingLine(line, parsed)) {
      child.wait();
      return false;
    }
    listing.members.push_back(parsed);
    std::string member = parsed.name;
    while (!member.empty() && member.back() == '/')
      member.pop_back();
    const std::vector<std::string> components = fs::Path(member).split();
    if (!components.empty() && components.back() == sentinelName &&
        (listing.sentinel.empty() || components == wanted))
      listing.sentinel = components;
    if (components.size() == 2 && components.front() == "etc")
      listing.sharedMembers.push_back(member);
  }
  return child.wait();
}

MaybeRefusal RootInstaller::backupRootRefusal(const BackupListing& listing,
                                              const std::string& root) const {
  bool dots = false;
  for (const std::string& component : listing.sentinel)
    dots = dots || component == "." || component == "..";
  // The sentinel lies in a directory directly below the root: a root of
  // fewer than two components would be "/" or a system directory.
  if (dots || listing.sentinel.size() < 4) {
    return Refusal{installerFormat(
        "Refusing to restore: the backup archive places %1$s in '%2$s', which cannot be its own "
        "directory. Nothing was changed.",
        product.fullName().c_str(),
        dots ? absolutePath(listing.sentinel, listing.sentinel.size()).c_str() : root.c_str())};
  }
  // tar goes through every directory above the root: not even a sticky one
  // may be shared with another account.
  const fs::UntrustedPlace unsafe =
      fs::untrustedPlace(fs::Path(root).parent(), fs::TrustRule{0, 0, false});
  if (unsafe) {
    return trustRefusal(root, unsafe, [&](const char* place) {
      return installerFormat(
          "Refusing to restore: the directory '%1$s' above the root directory '%2$s' of %3$s is a "
          "symbolic link, no directory, or can be changed by another account than root. Nothing "
          "was changed.",
          place, root.c_str(), product.fullName().c_str());
    });
  }
  if (isSymlink(root)) {
    return Refusal{installerFormat(
        "Refusing to restore: the root directory '%1$s' of %2$s is a symbolic link. Nothing was "
        "changed.",
        root.c_str(), product.fullName().c_str())};
  }
  return std::nullopt;
}

bool RootInstaller::restoreBackup() {
  const WorkingDirectory atRoot("/");
  const std::string archive = fs::Path(*options.restore).strip().str();
  if (!fs::exists(archive)) {
    printWrappedError(installerFormat(
        "The backup archive file %s is not existing. Cannot continue.", archive.c_str()));
    return false;
  }
  BackupArchive opened;
  if (const MaybeRefusal untrusted = opened.open(archive)) {
    printWrappedError(untrusted->text);
    return false;
  }
  // The archive chooses no directory: the product root is the one recorded
  // for the product or the one the administrator gives.
  const std::string root = options.dir ? fs::Path(*options.dir).strip().str() : product.root();
  if (root.empty()) {
    printWrappedError(installerFormat(
        "Refusing to restore: '%1$s' records no installation of %2$s. Give its product root "
        "with --dir. Nothing was changed.",
        Product::m_global_cfg.c_str(), product.fullName().c_str()));
    return false;
  }
  if (!findTar(options.verbose ? TarDetail::Shown : TarDetail::Hidden, TarStep::None)) return false;
  BackupListing listing;
  const bool listed = listBackup(opened, root, listing);
  if (quitRequested_) return stoppedUnchanged();
  if (!listed) {
    printWrappedError(
        installerFormat("Error trying to access backup archive file contents of %s. "
                        "Probably this is not a valid RYV backup archive.",
                        archive.c_str()));
    return false;
  }
  const std::string sentinelName = product.codeName() + "-sentinel";
  if (listing.sentinel.empty()) {
    printWrappedError(
        installerFormat("The given backup archive file doesn't seem to be a valid "
                        "backup of %1$s ('%2$s' was not found in the archive).",
                        product.fullName().c_str(), sentinelName.c_str()));
    return false;
  }
  const std::string placed = absolutePath(
      listing.sentinel, listing.sentinel.size() >= 2 ? listing.sentinel.size() - 2 : 0);
  if (placed != root) {
    printWrappedError(installerFormat(
        "Refusing to restore: the backup archive places %1$s in '%2$s', but its product root is "
        "'%3$s'. Nothing was changed.",
        product.fullName().c_str(), placed.c_str(), root.c_str()));
    return false;
  }
  if (const MaybeRefusal refusal = backupRootRefusal(listing, root)) {
    printWrappedError(refusal->text);
    return false;
  }
  const std::vector<std::string> rootComponents(listing.sentinel.begin(),
                                                listing.sentinel.end() - 2);
  for (const BackupMember& member : listing.members) {
    if (const MaybeRefusal refusal = memberRefusal(member, rootComponents)) {
      printWrappedError(refusal->text);
      return false;
    }
  }

  // Shared files that the system does not have are restored without a question.
  std::vector<std::string> excluded;
  for (const std::string& member : listing.sharedMembers) {
    if (fs::exists("/" + member)) excluded.push_back(member);
  }
  if (!askYesNo(installerFormat("Do you really want to restore %1$s into '%2$s' from the backup "
                                "archive in '%3$s'?",
                                product.fullName().c_str(), root.c_str(), archive.c_str()))) {
    if (unanswered_) return false;
    exitCode = 3;
    return true;
  }
  if (!excluded.empty()) {
    std::cout << aux::wordWrap(installerText(
                     "The following files are shared between RYV products and contain "
                     "installation information and license data. Overwriting them with the "
                     "versions from the backup archive can cause data loss of already existing "
                     "RYV software installations:"))
              << "\n\n";
    for (const std::string& member : excluded)
      std::cout << "- '/" << member << "'\n";
    if (askYesNo(installerText(
            "Do you want to overwrite these files with the versions from the backup archive?"))) {
      excluded.clear();
    }
    if (unanswered_) return false;
  }
  const bool rootExists = entryExists(root);
  const bool replace = rootExists && askToReplace(root, sentinelName);
  if (unanswered_) return false;
  // Files overwritten in place cannot be brought back; a tree that is
  // replaced or new must fit beside what is there.
  if (!rootExists || replace) {
    if (const MaybeRefusal noRoom = restoreRoomRefusal(listing, root)) {
      printWrappedError(noRoom->text);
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
    printWrappedError(failure);
  if (partial) {
    printWrappedError(installerFormat(
        "The installation in '%s' is partly restored. Restore the backup again once the cause "
        "is mended.",
        root.c_str()));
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

MaybeRefusal RootInstaller::restoreRoomRefusal(const BackupListing& listing,
                                               const std::string& root) const {
  const fs::FileSystemInfo fileSystem = fs::fileSystemFor(root);
  const std::uint64_t block = std::max<std::uint64_t>(fileSystem.blockSize, 512);
  // Contents in whole blocks, a block for each directory and symbolic
  // link; hard links take no room of their own.
  std::uint64_t needed = block;
  for (const BackupMember& member : listing.members) {
    if (member.type == '-') {
      needed += (member.size + block - 1) / block * block;
    } else if (member.type == 'd' || member.type == 'l') {
      needed += block;
    }
  }
  if (needed <= fileSystem.availableBytes) return std::nullopt;
  return Refusal{installerFormat(
      "Not enough free space in '%1$s' to restore the backup: %2$s are needed, %3$s are "
      "available. Nothing was changed.",
      fileSystem.directory.c_str(), sizeText(needed).c_str(),
      sizeText(fileSystem.availableBytes).c_str())};
}

bool RootInstaller::setAside(RestoreUndo& undo, const BackupListing& listing,
                             const std::vector<std::string>& excluded, bool replace,
                             bool& partial) {
  for (const std::string& member : listing.sharedMembers) {
    if (std::find(excluded.begin(), excluded.end(), member) != excluded.end()) continue;
    try {
      undo.saveSharedFile("/" + member);
    } catch (const Exception& e) {
      printWrappedError(
          installerFormat("Saving '/%1$s' before the restore failed: %2$s. Nothing "
                          "was changed.",
                          member.c_str(), failurePhrase(e).c_str()));
      undo.putBack(false);
      return false;
    }
  }
  if (!replace) return true;
  const std::string root = undo.root();
  try {
    if (undo.moveTreeAside()) {
      std::cout << aux::wordWrap(installerFormat(
                       "The previous installation was moved aside to '%s' until the backup is "
                       "restored.",
                       undo.asideTree().c_str()))
                << '\n';
      return true;
    }
  } catch (const Exception& e) {
    printWrappedError(installerFormat("Moving '%1$s' aside failed: %2$s. Nothing was changed.",
                                      root.c_str(), failurePhrase(e).c_str()));
    undo.putBack(false);
    return false;
  }
  // A mount point stays where it is: only its contents can go.
  partial = true;
  std::cout << aux::wordWrap(installerFormat(
                   "'%s' cannot be moved aside (it is a mount point): its contents are removed "
                   "before the backup is restored, and a failed restore cannot bring them back.",
                   root.c_str()))
            << '\n';
  std::cout << installerFormat("Removing %s... ", root.c_str()) << std::flush;
  try {
    aux::Remover().removeContents(root);
  } catch (const Exception& e) {
    // What was removed stays removed; the backup is not laid over the rest.
    printFailed();
    const FailureCause cause = causeOf(e);
    if (cause.path.empty()) {
      printError(installerFormat("Removing '%s' failed.", root.c_str()));
    } else {
      printError(installerFormat("Removing '%s' failed on '%s': %s.", root.c_str(),
                                 cause.path.c_str(), cause.reason.c_str()));
    }
    printError(fullReport(e));
    undo.putBack(false);
    return false;
  }
  printSucceeded();
  return true;
}

bool RootInstaller::extractBackup(const BackupArchive& archive,
                                  const std::vector<std::string>& excluded) {
  if (!findTar(TarDetail::Hidden, TarStep::None)) return false;
  child.cwd = "/";
  // The descriptor that was listed, from its start.
  archive.rewind();
  child.args.insert(child.args.end(), {"-x", "-f", "-"});
  const std::string& compression = archive.compressionSwitch();
  if (!compression.empty()) child.args.push_back(compression);
  child.inFd = archive.fd();
  inCLocale(child.env);
  if (!excluded.empty()) {
    // Each exclusion names one member exactly as the archive lists it.
    child.args.insert(child.args.end(), {"--anchored", "--no-wildcards"});
    for (const std::string& member : excluded)
      child.args.insert(child.args.end(), {"--exclude", member});
  }
  std::cout << installerText("Restoring backup... ") << std::flush;
  child.create(aux::ChildComm::KEEP_IN);
  if (child.wait()) {
    printSucceeded();
    return true;
  }
  printFailed();
  const term::ColorGuard error(term::ec_guard);
  error.stream() << installerText("Failed to restore data from the backup archive.") << "\n\n";
  return false;
}

void RootInstaller::finishRestore(RestoreUndo& undo) {
  if (!undo.asideTree().empty()) {
    std::cout << installerFormat("Removing %s... ", undo.asideTree().c_str()) << std::flush;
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
  if (quitRequested_) {
    std::cout << aux::wordWrap(installerText(
                     "The backup was already restored when the exit request came: the restore "
                     "was completed."))
              << '\n';
  }
}

bool RootInstaller::askToReplace(const std::string& root, const std::string& sentinelName) {
  // Only a directory that holds the product is the product's to replace: an
  // archive can name any directory.
  const std::string sentinel = root + "/bin/" + sentinelName;
  if (!fs::exists(sentinel)) {
    std::cout << aux::wordWrap(installerFormat(
                     "'%1$s' does not hold %2$s ('%3$s' is missing): nothing is removed before "
                     "restoring the backup files.",
                     root.c_str(), product.fullName().c_str(), sentinel.c_str()))
              << '\n';
    return false;
  }
  const bool remove = askYesNo(installerFormat(
      "The root directory of %1$s is already existing in\n\n\t%2$s\n\nBy removing it any files "
      "added since the creation of the backup will be discarded. Do you want to delete this "
      "directory before restoring the backup files?",
      product.fullName().c_str(), root.c_str()));
  std::cout << '\n';
  return remove;
}

}  // namespace ryv
