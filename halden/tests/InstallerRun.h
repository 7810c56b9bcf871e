#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "ChildComm.h"
#include "TestSupport.h"
#include "distro/Compatibility.h"
#include "distro/Distro.h"
#include "ryvpal/fs/File.h"

namespace ryv::test {

// One run of a built installer with a given standard input (empty unless
// set) and a plain environment.
struct InstallerCall {
  std::vector<std::string> arguments;
  std::string lang = "C";
  std::string path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  // More "NAME=value" entries.
  std::vector<std::string> env;
  std::string installer = RYV_INSTALLER;
  std::string cwd = "/tmp";
  // Whether RYV_I18N_DIR names the build's catalogues; without it the
  // installer searches beside and above itself.
  bool buildCatalogues = true;
  // The answers to its questions, a line each.
  std::string input;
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
  if (call.buildCatalogues) child.env.push_back("RYV_I18N_DIR=" RYV_BUILD_I18N_DIR);
  child.env.insert(child.env.end(), call.env.begin(), call.env.end());
  child.cwd = call.cwd;
  InstallerRun run;
  child.pipe(&call.input, &run.out, &run.err);
  run.code = child.result().code();
  return run;
}

inline InstallerRun runInstaller(const std::vector<std::string>& arguments,
                                 const std::string& lang = "C") {
  InstallerCall call;
  call.arguments = arguments;
  call.lang = lang;
  return runInstaller(call);
}

// Starts `child` with no input and its output and errors in `dir`/out and
// `dir`/err, without waiting for it: for runs that a test signals.
inline void startInBackground(aux::ChildComm& child, const std::string& dir) {
  fs::File out, err, in;
  out.open(dir + "/out", fs::File::WriteOnly, fs::File::Create);
  err.open(dir + "/err", fs::File::WriteOnly, fs::File::Create);
  in.open("/dev/null", fs::File::ReadOnly);
  child.outFd = out.fd();
  child.errFd = err.fd();
  child.inFd = in.fd();
  child.create(aux::ChildComm::KEEP_IN | aux::ChildComm::KEEP_OUT | aux::ChildComm::KEEP_ERR);
}

// What the test routine recorded in `file` (RYV_TEST_ROUTINE_CALLER) once
// it has started, waiting up to 30 seconds; empty when it did not start.
inline std::string waitForRoutine(const std::string& file) {
  for (int i = 0; i < 3000; ++i) {
    const std::string recorded = readFile(file);
    if (recorded.find('\n') != std::string::npos) return recorded;
    ::usleep(10000);
  }
  return "";
}

// A copy of `executable` named `name` in `dir`.
inline std::string copyOf(const std::string& executable, const TempDir& dir,
                          const std::string& name) {
  const std::string copy = dir / name;
  writeFile(copy, readFile(executable), 0755);
  return copy;
}

// Whether an installation on this machine asks before going on, outside the
// product's supported versions; the check's own output is swallowed.
inline bool asksToContinueHere() {
  StderrCapture quiet;
  return !checkDistributionVersion(Distro::instance(), "");
}

// Runs a program (searched on PATH unless it has a "/") to its end; it must
// succeed.
inline void runTool(const std::vector<std::string>& command) {
  aux::ChildComm tool;
  ASSERT_TRUE(tool.tryProgram(command.front(), false)) << command.front();
  tool.args.insert(tool.args.end(), command.begin() + 1, command.end());
  const std::string noInput;
  std::string output;
  ASSERT_TRUE(tool.pipe(&noInput, &output, &output)) << output;
}

}  // namespace ryv::test
