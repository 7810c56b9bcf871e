#pragma once

#include <string>
#include <vector>

#include "ChildComm.h"

namespace ryv::test {

// One run of a built installer with an empty standard input and a plain
// environment.
struct InstallerCall {
  std::vector<std::string> arguments;
  std::string lang = "C";
  std::string path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  // More "NAME=value" entries.
  std::vector<std::string> env;
  std::string installer = RYV_INSTALLER;
  std::string cwd = "/tmp";
};

struct InstallerRun {
  int code = -1;
  std::string out;
  std::string err;
};

inline InstallerRun runInstaller(const InstallerCall& call) {
  aux::ChildComm child;
  child.args.front() = call.installer;
  child.args.insert(child.args.end(), call.arguments.begin(), call.arguments.end());
  child.env = {"LANG=" + call.lang, "PATH=" + call.path};
  child.env.insert(child.env.end(), call.env.begin(), call.env.end());
  child.cwd = call.cwd;
  const std::string input;
  InstallerRun run;
  child.pipe(&input, &run.out, &run.err);
  run.code = proc::Result{child.status, child.finished}.code();
  return run;
}

inline InstallerRun runInstaller(const std::vector<std::string>& arguments,
                                 const std::string& lang = "C") {
  InstallerCall call;
  call.arguments = arguments;
  call.lang = lang;
  return runInstaller(call);
}

}  // namespace ryv::test
