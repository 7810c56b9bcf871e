// Gaining root rights: the installer runs itself again through sudo or su.
#include <sys/wait.h>

#include <algorithm>
#include <iostream>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/Reinvocation.h"
#include "app/RootInstaller.h"
#include "ryvpal/term/Color.h"

namespace ryv {

// Starts from the base command line and rewrites it so the root process, which runs in another
// working directory, gets the absolute values prepare resolved.
std::vector<std::string> RootInstaller::getReinvokeCommand() {
  std::vector<std::string> command = PrivilegeApp::getReinvokeCommand();
  // The values prepare made absolute replace the given ones in place, since
  // the parser refuses a repeated switch: the root process runs elsewhere.
  // Past "--" nothing is a switch.
  const auto end = std::find(command.begin() + 1, command.end(), "--");
  std::size_t keyrings = 0;
  // Stops one word short of the end or "--", so every matched switch has a value word to
  // overwrite; `*++word` then skips that value. In ["prog", "--dir", "x", "--", "--dir"], only "x"
  // is replaced.
  for (auto word = command.begin() + 1; word != end && word + 1 != end; ++word) {
    // The n-th --keyring switch gets the n-th resolved file; any past the resolved count keep
    // their given value.
    if (*word == "--" + keyring.getName() && keyrings < keyringFiles.size()) {
      *++word = keyringFiles[keyrings++];
      continue;
    }
    for (const TCLAP::ValueArg<std::string>* location : {&dir, &restore, &tempdir}) {
      // Matches the long form and, when the switch has one, the short form, each as its own word.
      const bool named = *word == "--" + location->getName() ||
                         (!location->getFlag().empty() && *word == "-" + location->getFlag());
      if (!named) continue;
      *++word = location->getValue();
      break;
    }
  }
  // For Kev products, a group or user left unset is passed on as resolved, so the root process
  // need not resolve it again.
  if (product.type() == ProductType::Kev) {
    if (!group.isSet()) command.insert(command.end(), {"--" + group.getName(), installGroup});
    if (!user.isSet()) command.insert(command.end(), {"--" + user.getName(), installUser});
  }
  // The tail goes last, after every switch added above.
  const std::vector<std::string> tail = reinvocationTail();
  command.insert(command.end(), tail.begin(), tail.end());
  return command;
}

void RootInstaller::reinvokeAsRoot() {
  std::cout << aux::wordWrap(
                   installerText("To continue installation, root privileges are required."))
            << '\n'
            << aux::wordWrap(installerFormat("The '%s' utility will now be called to reinvoke the "
                                             "installation script with elevated rights.",
                                             displayName(privilege.tool).c_str()))
            << "\n\n"
            << std::flush;
  proc::Result result;
  // Only a run that ended is reported on here.
  if (runAsRoot(installerText("Please provide the required credentials"), result) != RootRun::Ended)
    return;
  const term::ColorGuard error(term::ec_guard);
  if (result.killed()) {
    error.stream() << '\n' << installerText("The installation was aborted") << std::endl;
    return;
  }
  // A child that did not exit normally and was not counted as killed reports 255.
  const int code = WIFEXITED(result.status) ? WEXITSTATUS(result.status) : 255;
  // Code 3 is the run ending as declined or quit, which the root process has already reported.
  if (code == 3) return;
  error.stream() << '\n'
                 << installerFormat("Error running the installer (code=%d)", code) << std::endl;
}

}  // namespace ryv
