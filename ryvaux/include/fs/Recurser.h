#pragma once

#include "ryvpal/fs/Path.h"
#include "ryvpal/fs/Walker.h"

namespace ryv::aux {

// Deletes a directory tree without ever following a symbolic link: entries
// are examined without following links, directories are entered with
// O_NOFOLLOW relative to their open parent, and every entry is removed
// relative to its parent's descriptor, so a directory swapped for a link
// during the walk is not followed.
class Remover : public fs::Walker::Visitor {
 public:
  // Deletes `directory` and everything below it. A `directory` that is a
  // symbolic link is refused (FsError, ELOOP) before anything is removed.
  // The first entry that cannot be read or removed ends the removal with its
  // exception; what was deleted so far stays deleted.
  void remove(const fs::Path& directory);
  // Deletes everything below `directory` and keeps the directory itself,
  // as for a mount point, which cannot be removed.
  void removeContents(const fs::Path& directory);
  // Deletes the entry `name` of the directory `dirFd` (borrowed; an O_PATH
  // descriptor will do), a tree with everything below it; `path` names it.
  void removeEntry(int dirFd, const std::string& name, const fs::Path& path);

  int visit(const fs::Path& path, fs::Walker& walker) override;
  int nodeError(const fs::Path& path, fs::Walker& walker) override;

 private:
  bool keepTop_ = false;
};

}  // namespace ryv::aux
