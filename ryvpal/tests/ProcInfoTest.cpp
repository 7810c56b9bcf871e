/*
 * Checks what ryv::proc reports about the running program, namely its resolved executable path,
 * its name and directory, and the lookup of processes by short name. Facts that depend on how the
 * binary was started are gathered by running this test binary again, through a symlink or as a
 * renamed copy, filtered to the current test. The re-run test calls reportFactsIfChild first,
 * writes the facts to the descriptor named in its environment and exits, while in the parent that
 * call returns at once. Process lookups use a SleepingChild running /bin/sleep until it is
 * destroyed.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ryvpal/proc/Info.h"

namespace {

using ryv::test::TempDir;

// Set in a re-run test binary to the descriptor that receives its report.
constexpr const char* REPORT_FD_VAR = "RYV_PROC_INFO_REPORT_FD";

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  // On failure, a marker text that no real path equals is returned, so comparisons fail visibly.
  if (::realpath(path.c_str(), resolved) == nullptr) return "<realpath failed: " + path + ">";
  return resolved;
}

std::string firstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// In a re-run test binary: writes exe, own name and own directory, one per
// line, to the report descriptor and ends the process. Returns in the parent.
void reportFactsIfChild() {
  const char* fd = ::getenv(REPORT_FD_VAR);
  if (fd == nullptr) return;
  const std::string facts =
      ryv::proc::exe() + "\n" + ryv::proc::ownName() + "\n" + ryv::proc::ownDir() + "\n";
  // _exit skips gtest's teardown and report, and a short write ends with status 3.
  const bool written =
      ::write(std::atoi(fd), facts.data(), facts.size()) == static_cast<ssize_t>(facts.size());
  ::_exit(written ? 0 : 3);
}

struct Facts {
  std::string exe;
  std::string ownName;
  std::string ownDir;
};

// Runs `program` (a path to this test binary) with only `test` selected and
// returns the facts it reports about itself.
Facts rerunAndCollect(const std::string& program, const std::string& test) {
  int report[2];
  // Both ends are close-on-exec. The child clears that flag only on the write end, so the re-run
  // binary inherits just that one.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << errno;
    return {};
  }
  // Everything the child needs is built before fork.
  const std::string filter = "--gtest_filter=" + test;
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()),
                          nullptr};
  std::vector<std::string> envTexts;
  // The whole current environment is passed on, with the report descriptor's number added.
  for (char** entry = environ; entry && *entry; ++entry)
    envTexts.emplace_back(*entry);
  envTexts.push_back(std::string(REPORT_FD_VAR) + "=" + std::to_string(report[1]));
  std::vector<char*> envp;
  for (auto& text : envTexts)
    envp.push_back(text.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec: keep the report end across it.
    ::fcntl(report[1], F_SETFD, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(report[1]);
  // The write end was closed just before this, so readAll sees end of file once the child exits.
  // An open copy would keep it waiting.
  const std::string output = ryv::test::readAll(report[0]);
  ::close(report[0]);
  // On fork failure, the write end is already closed, so the read above returned at once.
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << errno;
    return {};
  }
  int status = 0;
  EXPECT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;

  Facts facts;
  std::size_t first = output.find('\n');
  std::size_t second = output.find('\n', first + 1);
  if (first == std::string::npos || second == std::string::npos) {
    ADD_FAILURE() << "incomplete report: " << output;
    return facts;
  }
  facts.exe = output.substr(0, first);
  facts.ownName = output.substr(first + 1, second - first - 1);
  // The last line's newline is dropped. For "a\nb\nc/d\n", second is 3, so substr(4, 8 - 3 - 2)
  // gives "c/d".
  facts.ownDir = output.substr(second + 1, output.size() - second - 2);
  return facts;
}

std::string currentTestFilter() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // "Suite.Name" as a filter runs only this test in the child.
  return std::string(info->test_suite_name()) + "." + info->name();
}

// A child running /bin/sleep, killed and reaped on destruction.
class SleepingChild {
 public:
  SleepingChild() {
    char program[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    // On fork failure, pid_ is negative and the destructor does nothing.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execv(argv[0], argv);
      ::_exit(127);
    }
  }
  ~SleepingChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

  // Waits until the child runs the program (its short name is "sleep").
  bool waitForExec() const {
    // Until exec, comm still holds the test binary's name. The loop waits at most 1000 × 10 ms,
    // about 10 s.
    const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (firstLineOf(comm) == "sleep") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  pid_t pid_;
};

TEST(ProcInfo, ExeIsResolvedPathOfRunningBinary) {
  const std::string exe = ryv::proc::exe();
  // exe() must equal the fully resolved link and name the same inode.
  EXPECT_EQ(realPath("/proc/self/exe"), exe);
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ('/', exe.front());
  struct stat viaExe, viaProc;
  ASSERT_EQ(0, ::stat(exe.c_str(), &viaExe));
  ASSERT_EQ(0, ::stat("/proc/self/exe", &viaProc));
  EXPECT_EQ(viaProc.st_dev, viaExe.st_dev);
  EXPECT_EQ(viaProc.st_ino, viaExe.st_ino);
}

TEST(ProcInfo, OwnDirIsParentOfExe) {
  const std::string exe = ryv::proc::exe();
  // The directory is exe up to its last slash, with no trailing slash.
  EXPECT_EQ(exe.substr(0, exe.rfind('/')), ryv::proc::ownDir());
}

TEST(ProcInfo, ExeThroughSymbolicLinkGivesTarget) {
  reportFactsIfChild();
  TempDir dir;
  const std::string target = realPath("/proc/self/exe");
  const std::string link = dir / "link.to.tests";
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));

  // Started through a symlink, exe and ownDir still describe the resolved target.
  const Facts facts = rerunAndCollect(link, currentTestFilter());
  EXPECT_EQ(target, facts.exe);
  EXPECT_EQ(target.substr(0, target.rfind('/')), facts.ownDir);
}

TEST(ProcInfo, OwnNameStopsAtFirstDot) {
  reportFactsIfChild();
  TempDir dir;
  const std::string copy = dir / "my.test.bin";
  std::filesystem::copy_file(realPath("/proc/self/exe"), copy);
  ASSERT_EQ(0, ::chmod(copy.c_str(), 0755));

  const Facts facts = rerunAndCollect(copy, currentTestFilter());
  // The copy "my.test.bin" gives the own name "my", cut at the first dot.
  EXPECT_EQ("my", facts.ownName);
  EXPECT_EQ(realPath(copy), facts.exe);
  EXPECT_EQ(realPath(dir.path()), facts.ownDir);
}

TEST(ProcInfo, ProcessesByNameFindsOwnProcess) {
  const std::string shortName = firstLineOf("/proc/self/comm");
  ASSERT_FALSE(shortName.empty());
  // processesByName gives a set of pids, which must contain this process exactly once.
  EXPECT_EQ(1u, ryv::proc::processesByName(shortName).count(::getpid())) << shortName;
}

TEST(ProcInfo, ProcessesByNameFindsStartedChild) {
  SleepingChild child;
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.waitForExec());
  EXPECT_EQ(1u, ryv::proc::processesByName("sleep").count(child.pid()));
}

TEST(ProcInfo, ProcessesByNameNeedsExactName) {
  SleepingChild child;
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.waitForExec());
  const std::string ownName = firstLineOf("/proc/self/comm");
  // A prefix, a suffix, a different case, an extra dot, the empty name and our own name minus its
  // last character all match nothing.
  const std::string cases[] = {"slee",  "sleep.", "leep",
                               "SLEEP", "",       ownName.substr(0, ownName.size() - 1)};
  for (const auto& name : cases) {
    SCOPED_TRACE("name \"" + name + "\"");
    EXPECT_TRUE(ryv::proc::processesByName(name).empty());
  }
}

}  // namespace
