#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "ChildComm.h"
#include "InstallerRun.h"
#include "TestSupport.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/File.h"

// The lever an account has on a root process it starts: root's standard
// output is the account's pipe. Shrunk to one page and filled but for a few
// bytes before the run starts, it blocks root in the first write that does
// not fit, at the line the account picks, while the account changes what
// root checked a moment ago; then the account drains the pipe.
namespace ryv::test {

class StalledRoot {
 public:
  static constexpr std::size_t kPage = 4096;

  // Root blocks in the write that would take its output past `room` bytes.
  explicit StalledRoot(std::size_t room) : room_(room) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fs::File(fds[0]);
    write_ = fs::File(fds[1]);
    if (::fcntl(write_.fd(), F_SETPIPE_SZ, static_cast<int>(kPage)) != static_cast<int>(kPage))
      return;
    const std::string filler(kPage - room_, '#');
    usable_ = ::write(write_.fd(), filler.data(), filler.size()) ==
              static_cast<ssize_t>(filler.size());
  }

  // Whether the pipe could be made and filled.
  bool usable() const { return usable_; }

  // Starts `call` (as runInstaller would run it) with the pipe as its
  // standard output, without waiting for it.
  void start(const InstallerCall& call) {
    if (!call.routine.empty()) routine_.emplace(call.routine);
    prepareCall(child_, call);
    err_.open(dir_ / "err", fs::File::WriteOnly, fs::File::Create);
    in_.open("/dev/null", fs::File::ReadOnly);
    child_.outFd = write_.fd();
    child_.errFd = err_.fd();
    child_.inFd = in_.fd();
    child_.create(aux::ChildComm::KEEP_IN | aux::ChildComm::KEEP_OUT | aux::ChildComm::KEEP_ERR);
    // The pipe ends when the run's processes are gone.
    write_.close();
  }

  // Waits up to 30 seconds until a process running `program` as root is
  // blocked writing to its standard output; false when none is.
  static bool waitUntilStalled(const std::string& program) {
    for (int i = 0; i < 3000; ++i) {
      fs::Dir proc("/proc");
      while (proc.nextEntry()) {
        const std::string pid = proc.entryName();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        char exe[4096];
        const ssize_t length =
            ::readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe - 1);
        if (length <= 0 || std::string(exe, static_cast<std::size_t>(length)) != program) continue;
        struct stat status;
        if (::stat(("/proc/" + pid).c_str(), &status) != 0 || status.st_uid != 0) continue;
        // The system call it sleeps in: write (1) to descriptor 1.
        std::istringstream call(readFile("/proc/" + pid + "/syscall"));
        std::string number, fd;
        call >> number >> fd;
        if (number == "1" && fd == "0x1") return true;
      }
      ::usleep(10000);
    }
    return false;
  }

  // Drains the pipe and waits for the run: its exit code, what it wrote
  // after the filler and its errors.
  InstallerRun finish() {
    InstallerRun run;
    const std::string all = readAll(read_.fd());
    run.out = all.substr(std::min(all.size(), kPage - room_));
    child_.wait();
    run.code = child_.result().code();
    run.err = readFile(dir_ / "err");
    return run;
  }

  // The bytes `run` wrote before `text`, which it must have written: the
  // room that stalls a run of the same output at the write holding `text`.
  static std::size_t roomBefore(const InstallerRun& run, const std::string& text) {
    const std::size_t at = run.out.find(text);
    return at == std::string::npos ? kPage : at;
  }

 private:
  const std::size_t room_;
  bool usable_ = false;
  fs::File read_;
  fs::File write_;
  fs::File err_;
  fs::File in_;
  TempDir dir_;
  std::optional<RoutineSettings> routine_;
  aux::ChildComm child_;
};

}  // namespace ryv::test
