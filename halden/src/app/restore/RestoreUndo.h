#pragma once

#include <string>
#include <vector>

namespace ryv {

// What a restore sets aside before tar writes, so that a failed or stopped
// restore leaves the machine as it found it: the old product tree, moved
// within its own directory, and the shared files the archive overwrites,
// copied beside themselves. Names for both end in ".before-restore." and
// six random characters.
class RestoreUndo {
 public:
  explicit RestoreUndo(std::string root) : root_(std::move(root)) {}

  // Saves the shared file `path` before tar overwrites it: a regular file
  // is copied (same owner and mode), anything else is moved; a missing one
  // is noted, so that putting back removes what tar creates there. Raises
  // what the system reports.
  void saveSharedFile(const std::string& path);

  // Moves the product root aside within its directory. False when the
  // root cannot be moved (a mount point: EBUSY or EXDEV), which leaves it
  // in place; raises on other failures.
  bool moveTreeAside();
  const std::string& root() const { return root_; }
  // Where moveTreeAside put the old tree; empty before.
  const std::string& asideTree() const { return asideTree_; }

  // Removes what tar wrote to the product root when the old tree was
  // moved aside or the root did not exist (`rootIsNew`), moves the old
  // tree back, and puts the shared files back. Every step is tried; the
  // reports of those that failed are returned, empty when all is back.
  std::vector<std::string> putBack(bool rootIsNew);
  // Once the restore succeeded: deletes the old tree; the report of a
  // failure, empty when it is gone.
  std::string removeAsideTree();
  // Once the restore succeeded: deletes the saved copies of shared files;
  // the reports of those that could not be deleted.
  std::vector<std::string> removeSavedFiles();

 private:
  struct SavedFile {
    std::string path;
    // Empty when the file did not exist.
    std::string saved;
  };

  std::string root_;
  std::string asideTree_;
  std::vector<SavedFile> savedFiles_;
};

}  // namespace ryv
