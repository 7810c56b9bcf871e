/*
 * Keeps the undo record of one restore. saveSharedFile and moveTreeAside set things aside and
 * record them in savedFiles_ and asideTree_. After that, one of two paths follows: putBack returns
 * everything after a failed or stopped extraction, or removeAsideTree and removeSavedFiles delete
 * what was set aside once extraction succeeded. Set-aside names are the original path plus
 * kAsideSuffix and a unique part made by openTemporary or tempdir. Each closing method clears the
 * part of the record it handled, so a later call finds nothing left to undo.
 */
#include "app/restore/RestoreUndo.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "InstallerText.h"
#include "fs/Recurser.h"
#include "ryvpal/Errors.h"
#include "ryvpal/FailureCause.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"

namespace ryv {

namespace {

// Follows the original path directly, so every set-aside entry lies in the same directory as the
// path it saves.
constexpr const char* kAsideSuffix = ".before-restore.";

// Removes `path` whatever it is, without following a link; a missing one
// is fine.
void removeEntry(const std::string& path) {
  try {
    // Info with false does not follow a link, so a link to a directory is removed as a link, not
    // as the tree it points to.
    if (fs::Info(path, false).isDirectory()) {
      aux::Remover().remove(path);
    } else {
      fs::removeFile(path);
    }
  } catch (const NoSuchFileError&) {
  }
}

}  // namespace

void RestoreUndo::saveSharedFile(const std::string& path) {
  std::optional<fs::Info> info;
  // A missing file is recorded with an empty saved name, so putBack deletes whatever tar creates
  // there.
  try {
    info.emplace(path, false);
  } catch (const NoSuchFileError&) {
    savedFiles_.push_back({path, ""});
    return;
  }
  fs::Path saved(path + kAsideSuffix);
  // The empty temporary file reserves a unique name beside the original, which the copy or move
  // then takes over.
  fs::File placeholder;
  placeholder.openTemporary(saved);
  placeholder.close();
  try {
    if (info->isRegular()) {
      fs::copy(path, saved, true, nullptr, 0, true);
    } else {
      // Links and other non-regular entries are moved, so tar writes a fresh entry at the original
      // path.
      fs::rawMove(path, saved, true);
    }
  } catch (...) {
    ::unlink(saved.c_str());
    throw;
  }
  savedFiles_.push_back({path, saved.str()});
}

bool RestoreUndo::moveTreeAside() {
  // An empty directory of a unique name, which rename replaces at once.
  fs::Path aside(root_ + kAsideSuffix);
  // The unique empty directory is what rename replaces at once, so the old tree never has a
  // second, guessable name.
  fs::tempdir(aside);
  try {
    fs::rawMove(root_, aside, true);
  } catch (const FsError& e) {
    fs::removeDir(aside);
    const int error = e.errorCode();
    // Both errors mean the root cannot be renamed, as with a mount point; the empty aside
    // directory is already removed and the root stays in place.
    if (error == EBUSY || error == EXDEV) return false;
    throw;
  }
  asideTree_ = aside.str();
  return true;
}

// The restored root is removed before the old tree is renamed back, because a rename onto a
// non-empty directory fails. If that step throws, asideTree_ stays set, so the report names where
// the old tree still lies.
std::vector<std::string> RestoreUndo::putBack(bool rootIsNew) {
  std::vector<std::string> failures;
  if (rootIsNew || !asideTree_.empty()) {
    try {
      removeEntry(root_);
      if (!asideTree_.empty()) {
        fs::rawMove(asideTree_, root_, false);
        asideTree_.clear();
      }
    } catch (const Exception& e) {
      failures.push_back(
          asideTree_.empty()
              ? installerFormat("Removing the restored '%1$s' failed: %2$s.",
                                shownName(root_).c_str(), failurePhrase(e).c_str())
              : installerFormat("Putting the previous installation back from '%1$s' to '%2$s' "
                                "failed: %3$s.",
                                shownName(asideTree_).c_str(), shownName(root_).c_str(),
                                failurePhrase(e).c_str()));
    }
  }
  // Every saved file is tried, even after an earlier failure, so as much as possible is put back.
  for (const SavedFile& file : savedFiles_) {
    try {
      if (file.saved.empty()) {
        removeEntry(file.path);
      } else {
        fs::rawMove(file.saved, file.path, true);
      }
    } catch (const Exception& e) {
      failures.push_back(
          file.saved.empty()
              ? installerFormat("Removing '%1$s', which the restore created, failed: %2$s.",
                                shownName(file.path).c_str(), failurePhrase(e).c_str())
              : installerFormat("Putting '%1$s' back from '%2$s' failed: %3$s.",
                                shownName(file.path).c_str(), shownName(file.saved).c_str(),
                                failurePhrase(e).c_str()));
    }
  }
  savedFiles_.clear();
  return failures;
}

std::string RestoreUndo::removeAsideTree() {
  std::string failure;
  try {
    aux::Remover().remove(asideTree_);
  } catch (const Exception& e) {
    failure = installerFormat(
        "The previous installation in '%1$s' could not be removed: %2$s. Remove it by hand.",
        shownName(asideTree_).c_str(), failurePhrase(e).c_str());
  }
  // Cleared even when removal failed, so the record no longer points at a tree that may be partly
  // deleted.
  asideTree_.clear();
  return failure;
}

std::vector<std::string> RestoreUndo::removeSavedFiles() {
  std::vector<std::string> failures;
  for (const SavedFile& file : savedFiles_) {
    // Files that did not exist before the restore have no copy to delete.
    if (file.saved.empty()) continue;
    try {
      removeEntry(file.saved);
    } catch (const Exception& e) {
      failures.push_back(installerFormat("The copy '%1$s' of '%2$s' could not be removed: %3$s.",
                                         shownName(file.saved).c_str(),
                                         shownName(file.path).c_str(), failurePhrase(e).c_str()));
    }
  }
  savedFiles_.clear();
  return failures;
}

}  // namespace ryv
