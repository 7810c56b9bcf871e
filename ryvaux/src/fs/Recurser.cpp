/*
 * Removes trees by walking them with VisitAfter, so children come before their directory, and
 * deleting each entry in visit relative to the parent descriptor the walker holds. keepTop_ tells
 * visit whether to spare the walk's root; each entry point sets it before running its walker.
 */
#include "fs/Recurser.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"

namespace ryv::aux {

void Remover::remove(const fs::Path& directory) {
  keepTop_ = false;
  fs::Walker walker(fs::Path(directory).strip(), this, fs::Walker::VisitAfter);
  walker.run();
}

void Remover::removeContents(const fs::Path& directory) {
  keepTop_ = true;
  fs::Walker walker(fs::Path(directory).strip(), this, fs::Walker::VisitAfter);
  walker.run();
}

void Remover::removeEntry(int dirFd, const std::string& name, const fs::Path& path) {
  struct stat status;
  // AT_SYMLINK_NOFOLLOW makes a link named `name` count as a non-directory, so the link itself is
  // removed and never walked.
  if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    RYV_RAISE(FsError(path), "removeEntry");
  if (!S_ISDIR(status.st_mode)) {
    fs::removeAt(dirFd, name, false, path);
    return;
  }
  keepTop_ = false;
  fs::Walker walker(dirFd, name, path, this, fs::Walker::VisitAfter);
  walker.run();
}

int Remover::visit(const fs::Path& path, fs::Walker& walker) {
  const bool directory = walker.info && walker.info->isDirectory();
  const int parent = walker.parentFd();
  // The root itself comes last.
  if (walker.depth == 0 && keepTop_) return 0;
  // With no parent descriptor, the entry can only be removed by its path, as a directory.
  if (parent == -1) {
    fs::removeDir(path);
    return 0;
  }
  fs::removeAt(parent, walker.entryName(), directory, path);
  return 0;
}

int Remover::nodeError(const fs::Path& path, fs::Walker& walker) {
  // A failure without a recorded error is raised as an FsError with code 0.
  if (!walker.error) RYV_RAISE(FsError(path, 0), "nodeError");
  RYV_RAISE(*walker.error, "nodeError");
}

}  // namespace ryv::aux
