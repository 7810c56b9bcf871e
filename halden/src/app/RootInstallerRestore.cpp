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
#include "app/BackupArchive.h"
#include "app/BackupMember.h"
#include "app/FailureCause.h"
#include "app/RootInstaller.h"
#include "app/WorkingDirectory.h"
#include "fs/Recurser.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"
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

// The first directory above the product root `root` (given as components,
// `count` of them) through which another account than root could reach into
// it: a symbolic link (never followed here), no directory, another owner, or
// writable by others, sticky or not, since tar goes through it. Empty when
// there is none; the walk ends at the first directory that does not exist,
// which only root can then create.
std::string firstUnsafeParent(const std::vector<std::string>& components, std::size_t count) {
  for (std::size_t length = 1; length < count; ++length) {
    const std::string path = absolutePath(components, length);
    try {
      const fs::Info info(path, false);
      if (!info.isDirectory() || info.owner() != 0 || (info.mode() & (S_IWGRP | S_IWOTH)) != 0)
        return path;
    } catch (const NoSuchFileError&) {
      return "";
    } catch (const FsError&) {
      return path;  // what cannot be looked at cannot be vouched for
    }
  }
  return "";
}

bool isSymlink(const std::string& path) {
  try {
    return fs::Info(path, false).isSymlink();
  } catch (const NoSuchFileError&) {
    return false;
  }
}

}  // namespace

// What the listing of a backup archive says about it.
struct RootInstaller::BackupListing {
  // The sentinel's member name split into components; empty when absent.
  std::vector<std::string> sentinel;
  // Member names of the files directly below etc/, as the archive lists them.
  std::vector<std::string> sharedMembers;
  // Every member, in the archive's order.
  std::vector<BackupMember> members;
};

bool RootInstaller::listBackup(const BackupArchive& archive, BackupListing& listing) {
  const std::string sentinelName = product.codeName() + "-sentinel";
  // Verbose, with names as stored and C-quoted: types, link targets and
  // any name can be told.
  child.args.insert(child.args.end(), {"-t", "-v", "-P", "--quoting-style=c", "-f", "-"});
  const std::string& compression = archive.compressionSwitch();
  if (!compression.empty()) child.args.push_back(compression);
  child.inFd = archive.fd();
  child.create(aux::ChildComm::PIPE_OUT | aux::ChildComm::KEEP_IN);
  std::string output;
  char buffer[4096];
  while (const std::size_t got = child.readOut(buffer, sizeof buffer, false))
    output.append(buffer, got);
  std::string::size_type start = 0;
  while (start < output.size()) {
    std::string::size_type end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    BackupMember parsed;
    const bool listed = parseListingLine(output.substr(start, end - start), parsed);
    start = end + 1;
    if (!listed) continue;
    listing.members.push_back(parsed);
    std::string member = parsed.name;
    while (!member.empty() && member.back() == '/')
      member.pop_back();
    const std::vector<std::string> components = fs::Path(member).split();
    if (!components.empty() && components.back() == sentinelName) listing.sentinel = components;
    if (components.size() == 2 && components.front() == "etc")
      listing.sharedMembers.push_back(member);
  }
  return child.wait();
}

std::string RootInstaller::backupRootRefusal(const BackupListing& listing,
                                             const std::string& root) const {
  bool dots = false;
  for (const std::string& component : listing.sentinel)
    dots = dots || component == "." || component == "..";
  // The sentinel lies in a directory directly below the root: a root of
  // fewer than two components would be "/" or a system directory.
  if (dots || listing.sentinel.size() < 4) {
    return installerFormat(
        "Refusing to restore: the backup archive places %1$s in '%2$s', which cannot be its own "
        "directory. Nothing was changed.",
        product.fullName().c_str(),
        dots ? absolutePath(listing.sentinel, listing.sentinel.size()).c_str() : root.c_str());
  }
  const std::size_t rootLength = listing.sentinel.size() - 2;
  const std::string unsafe = firstUnsafeParent(listing.sentinel, rootLength);
  if (!unsafe.empty()) {
    return installerFormat(
        "Refusing to restore: the directory '%1$s' above the root directory '%2$s' of %3$s is a "
        "symbolic link, no directory, or can be changed by another account than root. Nothing "
        "was changed.",
        unsafe.c_str(), root.c_str(), product.fullName().c_str());
  }
  if (isSymlink(root)) {
    return installerFormat(
        "Refusing to restore: the root directory '%1$s' of %2$s is a symbolic link. Nothing was "
        "changed.",
        root.c_str(), product.fullName().c_str());
  }
  return "";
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
  const std::string untrusted = opened.open(archive);
  if (!untrusted.empty()) {
    printWrappedError(untrusted);
    return false;
  }
  if (!findTar(options.verbose ? TarDetail::Shown : TarDetail::Hidden, TarStep::None)) return false;
  BackupListing listing;
  if (!listBackup(opened, listing)) {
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
  const std::string root = absolutePath(
      listing.sentinel, listing.sentinel.size() >= 2 ? listing.sentinel.size() - 2 : 0);
  const std::string refusal = backupRootRefusal(listing, root);
  if (!refusal.empty()) {
    printWrappedError(refusal);
    return false;
  }
  const std::vector<std::string> rootComponents(listing.sentinel.begin(),
                                                listing.sentinel.end() - 2);
  for (const BackupMember& member : listing.members) {
    const std::string why = memberRefusal(member, rootComponents);
    if (why.empty()) continue;
    printWrappedError(installerFormat(
        "Refusing to restore: the backup archive's member '%1$s' is not restored: %2$s. Nothing "
        "was changed.",
        member.name.c_str(), why.c_str()));
    return false;
  }

  // Shared files that the system does not have are restored without a question.
  std::vector<std::string> excluded;
  for (const std::string& member : listing.sharedMembers) {
    if (fs::exists("/" + member)) excluded.push_back(member);
  }
  if (!askYesNo(installerFormat("Do you really want to restore %1$s from the backup archive in "
                                "'%2$s'?",
                                product.fullName().c_str(), archive.c_str()))) {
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
  }
  if (fs::exists(root) && !removeProductRoot(root, sentinelName)) return false;

  if (!findTar(TarDetail::Hidden, TarStep::None)) return false;
  child.cwd = "/";
  // The descriptor that was listed, from its start.
  opened.rewind();
  child.args.insert(child.args.end(), {"-x", "-f", "-"});
  const std::string& compression = opened.compressionSwitch();
  if (!compression.empty()) child.args.push_back(compression);
  child.inFd = opened.fd();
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

bool RootInstaller::removeProductRoot(const std::string& root, const std::string& sentinelName) {
  // Only a directory that holds the product is the product's to remove: an
  // archive can name any directory.
  const std::string sentinel = root + "/bin/" + sentinelName;
  if (!fs::exists(sentinel)) {
    std::cout << aux::wordWrap(installerFormat(
                     "'%1$s' does not hold %2$s ('%3$s' is missing): nothing is removed before "
                     "restoring the backup files.",
                     root.c_str(), product.fullName().c_str(), sentinel.c_str()))
              << '\n';
    return true;
  }
  const bool remove = askYesNo(installerFormat(
      "The root directory of %1$s is already existing in\n\n\t%2$s\n\nBy removing it any files "
      "added since the creation of the backup will be discarded. Do you want to delete this "
      "directory before restoring the backup files?",
      product.fullName().c_str(), root.c_str()));
  std::cout << '\n';
  if (!remove) return true;
  std::cout << installerFormat("Removing %s... ", root.c_str()) << std::flush;
  try {
    aux::Remover().remove(root);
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
    return false;
  }
  printSucceeded();
  return true;
}

}  // namespace ryv
