#pragma once

#include <string>
#include <vector>

#include "ChildComm.h"

namespace ryv::test {

// One run of the built installer with an empty standard input.
struct InstallerRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the installer with `arguments` in /tmp under the locale `lang`, with a
// plain environment, and collects its streams.
inline InstallerRun runInstaller(const std::vector<std::string>& arguments,
                                 const std::string& lang = "C",
                                 const std::vector<std::string>& extraEnv = {}) {
  aux::ChildComm child;
  child.args.front() = RYV_INSTALLER;
  child.args.insert(child.args.end(), arguments.begin(), arguments.end());
  child.env = {"LANG=" + lang, "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
  child.env.insert(child.env.end(), extraEnv.begin(), extraEnv.end());
  child.cwd = "/tmp";
  const std::string input;
  InstallerRun run;
  child.pipe(&input, &run.out, &run.err);
  run.code = proc::Result{child.status, child.finished}.code();
  return run;
}

}  // namespace ryv::test
