#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "ChildComm.h"
#include "TestSupport.h"
#include "distro/Compatibility.h"
#include "distro/Distro.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Ops.h"

namespace ryv::test {

// The test routine runs as root with the installer's root environment, so
// its settings travel in a root-owned directory: a file named by the
// process id of an ancestor of the routine, this test process by default.
constexpr const char* kRoutineSettingsDir = "/run/ryv-test-routine";

// The test routine's settings ("KEY=value", see its script) for the runs
// that `owner` starts while the object lives.
class RoutineSettings {
 public:
  explicit RoutineSettings(const std::vector<std::string>& settings, pid_t owner = ::getpid())
      : path_(std::string(kRoutineSettingsDir) + "/" + std::to_string(owner)) {
    ::mkdir(kRoutineSettingsDir, 0755);
    std::string text;
    for (const std::string& setting : settings)
      text += setting + "\n";
    writeFile(path_, text);
  }
  ~RoutineSettings() { ::unlink(path_.c_str()); }
  RoutineSettings(const RoutineSettings&) = delete;
  RoutineSettings& operator=(const RoutineSettings&) = delete;

 private:
  std::string path_;
};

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
  // The test routine's settings for this run ("KEY=value").
  std::vector<std::string> routine;
};

struct InstallerRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Makes `child` run `call`: its program, arguments, environment and
// working directory.
inline void prepareCall(aux::ChildComm& child, const InstallerCall& call) {
  child.args.assign(1, call.installer);
  child.args.insert(child.args.end(), call.arguments.begin(), call.arguments.end());
  child.env = {"LANG=" + call.lang, "PATH=" + call.path};
  if (call.buildCatalogues) child.env.push_back("RYV_I18N_DIR=" RYV_BUILD_I18N_DIR);
  child.env.insert(child.env.end(), call.env.begin(), call.env.end());
  child.cwd = call.cwd;
}

inline InstallerRun runInstaller(const InstallerCall& call) {
  std::optional<RoutineSettings> routine;
  if (!call.routine.empty()) routine.emplace(call.routine);
  aux::ChildComm child;
  prepareCall(child, call);
  InstallerRun run;
  child.pipe(&call.input, &run.out, &run.err);
  run.code = child.result().code();
  return run;
}

// `call` made a call of runuser that runs it as the test account (not a
// fork of this threaded process), with the PATH and environment it gives.
// The installer, its working directory and the files it names must be
// reachable for the account.
inline InstallerCall accountCall(InstallerCall call) {
  std::vector<std::string> command = {"-u",           testAccount()->pw_name, "--",
                                      "/usr/bin/env", "LANG=" + call.lang,    "PATH=" + call.path};
  if (call.buildCatalogues) command.push_back("RYV_I18N_DIR=" RYV_BUILD_I18N_DIR);
  command.insert(command.end(), call.env.begin(), call.env.end());
  command.push_back(call.installer);
  command.insert(command.end(), call.arguments.begin(), call.arguments.end());
  call.installer = fs::findProgram("runuser");
  call.arguments = command;
  call.env.clear();
  call.buildCatalogues = false;
  return call;
}

inline InstallerRun runInstaller(const std::vector<std::string>& arguments,
                                 const std::string& lang = "C") {
  InstallerCall call;
  call.arguments = arguments;
  call.lang = lang;
  return runInstaller(call);
}

// `installer` with `arguments` in `lang`, started in "/", reading its
// catalogues from its own payload as an administrator's run does.
inline InstallerRun runWithOwnCatalogues(const std::string& installer,
                                         std::vector<std::string> arguments,
                                         const std::string& lang = "C") {
  InstallerCall call;
  call.installer = installer;
  call.arguments = std::move(arguments);
  call.lang = lang;
  call.buildCatalogues = false;
  call.cwd = "/";
  return runInstaller(call);
}

// A --batch run of the routine installer with `arguments`, whose routine
// ends as its settings `routine` say.
inline InstallerCall routineCall(std::vector<std::string> arguments,
                                 std::vector<std::string> routine = {}) {
  InstallerCall call;
  call.installer = RYV_TEST_INSTALLER_ROUTINE;
  call.arguments = std::move(arguments);
  call.arguments.insert(call.arguments.begin(), "--batch");
  call.routine = std::move(routine);
  return call;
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

// What the test routine recorded in `file` (its CALLER setting) once
// it has started, waiting up to 30 seconds; empty when it did not start.
inline std::string waitForRoutine(const std::string& file) {
  for (int i = 0; i < 3000; ++i) {
    const std::string recorded = readFile(file);
    if (recorded.find('\n') != std::string::npos) return recorded;
    ::usleep(10000);
  }
  return "";
}

// What the installer wrote, with its word wrapping undone: line ends and
// the blanks around them become one blank.
inline std::string unwrapped(const std::string& text) {
  std::string flat;
  for (const char c : text) {
    const char next = c == '\n' ? ' ' : c;
    if (next == ' ' && !flat.empty() && flat.back() == ' ') continue;
    flat += next;
  }
  return flat;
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
  return !checkDistributionVersion(Distro::instance(), "", builtInSupportedList());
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

// The one line, with its line end, that reports the installer `file` as
// damaged as `damage` says.
inline std::string damagedFileLine(const std::string& file, const std::string& damage) {
  return "The installer file '" + file + "' is damaged: " + damage + ". Download it again.\n";
}

// What that line says of an archive whose digest differs from the recorded one.
constexpr const char* kDigestMismatch =
    "its archive does not match the digest its package header records";

// A copy of the routine installer named `name` in `dir` whose tar stream
// the shell commands `change` changed (run in `dir` on "payload.tar") and
// whose package header the shell commands `headerChange` changed (on
// "header"), its payload digest made to match, as a forger would: a file
// the digest check passes. The stream is compressed with gzip `level`.
inline std::string forgedInstaller(const std::string& dir, const std::string& name,
                                   const std::string& change,
                                   const std::string& headerChange = "",
                                   const std::string& level = "-6") {
  const std::string installer = dir + "/" + name;
  runTool({"sh", "-ec",
           "cd \"$1\"; gzip -dc \"$2\" >payload.tar\n" + change + "\ngzip -n " + level +
               " <payload.tar >payload\n"
               "\"$4\" --section ryv_header \"$3\" header\n"
               "digest=$(sha256sum payload | cut -c1-64)\n"
               "sed -i \"s/^payload-sha256 .*/payload-sha256 $digest/\" header\n" +
               headerChange +
               "\nobjcopy --update-section ryv_payload=payload --update-section ryv_header=header "
               "\"$3\" \"$5\"\nrm payload.tar payload header",
           "sh", dir, RYV_TEST_INSTALLER_ROUTINE_ARCHIVE, RYV_TEST_INSTALLER_ROUTINE, RYV_PACK,
           installer});
  return installer;
}

}  // namespace ryv::test
