// tar extracting the listed backup archive from its descriptor.
#include <iostream>

#include "InstallerText.h"
#include "app/RootInstaller.h"
#include "app/restore/BackupArchive.h"
#include "app/restore/RestoreSupport.h"
#include "ryvpal/term/Color.h"

namespace ryv {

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
  restore::inCLocale(child.env);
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

}  // namespace ryv
