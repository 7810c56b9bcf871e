#pragma once

#include <string>

#include "app/Refusal.h"

#include "ryvpal/fs/File.h"

namespace ryv {

// The backup archive of --restore, opened once: tar lists and extracts it
// from this descriptor, so the archive that was checked is the one that is
// extracted, whatever happens to its name meanwhile.
class BackupArchive {
 public:
  // Opens `path` when it may be restored from: a regular file that belongs
  // to root, in directories that only root can change (a sticky one like
  // /tmp is fine); why not otherwise: an account that may run the installer
  // through sudo must not make root extract what it wrote.
  MaybeRefusal open(const std::string& path);

  int fd() const { return file_.fd(); }
  // Back to the start, for the next reader.
  void rewind() const;
  // tar's switch for the archive's compression ("-z", "-j", "-J",
  // "--zstd"), empty for a plain one: tar does not detect it on its input.
  const std::string& compressionSwitch() const { return compression_; }

 private:
  fs::File file_;
  std::string compression_;
};

}  // namespace ryv
