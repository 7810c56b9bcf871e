#include "fs/Recurser.h"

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

int Remover::visit(const fs::Path& path, fs::Walker& walker) {
  const bool directory = walker.info && walker.info->isDirectory();
  const int parent = walker.parentFd();
  if (parent == -1) {  // the root itself, last
    if (!keepTop_) fs::removeDir(path);
    return 0;
  }
  fs::removeAt(parent, walker.entryName(), directory, path);
  return 0;
}

int Remover::nodeError(const fs::Path& path, fs::Walker& walker) {
  if (!walker.error) RYV_RAISE(FsError(path, 0), "nodeError");
  RYV_RAISE(*walker.error, "nodeError");
}

}  // namespace ryv::aux
