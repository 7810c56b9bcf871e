#include "app/ProgramStart.h"

#include <unistd.h>

#include "app/privilege/Reinvocation.h"
#include "ryvpal/proc/RootEnvironment.h"

namespace ryv {

bool prepareProgram(aux::ChildComm& child, const std::string& program, const std::string& cwd) {
  child.args.assign(1, "");
  child.program.clear();
  child.cwd = cwd;
  child.cwdFd = -1;
  child.inFd = child.outFd = child.errFd = -1;
  // The process's own environment is the root environment already; handing
  // it over explicitly keeps anything set since out of the program's.
  child.env.clear();
  if (::geteuid() == 0)
    child.env = proc::rootEnvironment(proc::currentEnvironment(), kInstallerVariables);
  if (program.find('/') != std::string::npos) {
    child.args.front() = program;
    return true;
  }
  return child.setProgram(program);
}

}  // namespace ryv
