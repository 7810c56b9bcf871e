// The questions of a restore: whether to replace the product root and
// whether to overwrite the shared files the machine has. --batch answers
// them: the root is replaced, the shared files are kept and named.
#include <iostream>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/RootInstaller.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/Ops.h"

namespace ryv {

bool RootInstaller::askToOverwriteShared(std::vector<std::string>& excluded) {
  if (excluded.empty()) return true;
  std::cout << aux::wordWrap(installerText(
                   "The following files are shared between RYV products and contain "
                   "installation information and license data. Overwriting them with the "
                   "versions from the backup archive can cause data loss of already existing "
                   "RYV software installations:"))
            << "\n\n";
  for (const std::string& member : excluded)
    std::cout << "- '/" << shownName(member) << "'\n";
  // Overwriting them stays a decision someone makes.
  if (options.batch) {
    std::cout << '\n'
              << aux::wordWrap(installerText("--batch keeps these files as they are; restore "
                                             "without --batch to overwrite them."))
              << '\n';
    return true;
  }
  if (askYesNo(installerText(
          "Do you want to overwrite these files with the versions from the backup archive?"))) {
    excluded.clear();
  }
  return !unanswered_;
}

bool RootInstaller::askToReplace(const std::string& root, const std::string& sentinelName) {
  // Only a directory that holds the product is the product's to replace: an
  // archive can name any directory.
  const std::string sentinel = root + "/bin/" + sentinelName;
  if (!fs::exists(sentinel)) {
    std::cout << aux::wordWrap(installerFormat(
                     "'%1$s' does not hold %2$s ('%3$s' is missing): nothing is removed before "
                     "restoring the backup files.",
                     shownName(root).c_str(), shownValue(product.fullName()).c_str(),
                     shownName(sentinel).c_str()))
              << '\n';
    return false;
  }
  // --batch replaces it: the tree is moved aside and kept until the backup
  // is restored.
  if (options.batch) return true;
  const bool remove = askYesNo(installerFormat(
      "The root directory of %1$s is already existing in\n\n\t%2$s\n\nBy removing it any files "
      "added since the creation of the backup will be discarded. Do you want to delete this "
      "directory before restoring the backup files?",
      shownValue(product.fullName()).c_str(), shownName(root).c_str()));
  std::cout << '\n';
  return remove;
}

}  // namespace ryv
