// Gaining root rights: the installer runs itself again through sudo or su.
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/RootInstaller.h"
#include "app/privilege/Reinvocation.h"
#include "ryvpal/proc/Info.h"
#include "ryvpal/term/Color.h"

namespace ryv {

std::vector<std::string> RootInstaller::getReinvokeCommand() {
  // This very file, whatever name the user typed. sudo tells root whose
  // account it runs for; su does not.
  std::optional<uid_t> forUid;
  if (privilege.tool == EscalationTool::Su) forUid = ::getuid();
  return options.rootCommandLine(proc::exe(), reinvocationTail(forUid));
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
  if (runAsRoot(installerText("Please provide the required credentials"), result) != RootRun::Ended)
    return;
  const term::ColorGuard error(term::ec_guard);
  if (result.killed()) {
    error.stream() << '\n' << installerText("The installation was aborted") << std::endl;
    return;
  }
  const int code = WIFEXITED(result.status) ? WEXITSTATUS(result.status) : 255;
  if (code == 3) return;
  error.stream() << '\n'
                 << installerFormat("Error running the installer (code=%d)", code) << std::endl;
}

}  // namespace ryv
