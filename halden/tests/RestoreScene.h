#pragma once

// Restoring a backup archive as root, with the real tar: the archives name
// places below "/" and /etc, so every case works below a unique directory
// of /opt and with unique file names in /etc, and removes them afterwards.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "InstallerRun.h"
#include "TestSupport.h"

namespace ryv::test {

// A unique directory /opt/ryvtest.XXXXXX for a product tree, a unique name
// for a shared file in /etc, and a private directory for archives; all
// removed with the object.
class RestoreScene {
 public:
  RestoreScene() {
    char templ[] = "/opt/ryvtest.XXXXXX";
    if (::mkdtemp(templ) != nullptr) top_ = templ;
    shared_ = "/etc/ryvtest-shared" + top_.substr(top_.rfind('.'));
  }
  ~RestoreScene() {
    removeTree(top_);
    ::unlink(shared_.c_str());
  }
  RestoreScene(const RestoreScene&) = delete;
  RestoreScene& operator=(const RestoreScene&) = delete;

  // The product root, below the unique directory.
  std::string root() const { return top_ + "/zdm"; }
  const std::string& top() const { return top_; }
  // /etc/ryvtest-shared.XXXXXX
  const std::string& shared() const { return shared_; }
  std::string archive(const std::string& name) const { return work_ / name; }

  // A product tree with its sentinel at `dir`.
  void makeProduct(const std::string& dir, const std::string& readme) const {
    runTool({"mkdir", "-p", dir + "/bin", dir + "/share"});
    writeFile(dir + "/bin/zdm-sentinel", "#!/bin/sh\n", 0755);
    writeFile(dir + "/share/README", readme);
  }

  // A tar archive of `paths` (absolute), stored without the leading "/";
  // `options` go to GNU tar before them (--transform to rewrite names,
  // --owner, ...).
  std::string pack(const std::string& name, const std::vector<std::string>& paths,
                   const std::vector<std::string>& options = {}) const {
    std::vector<std::string> command = {"tar", "-C", "/", "-cf", archive(name)};
    command.insert(command.end(), options.begin(), options.end());
    for (const std::string& path : paths)
      command.push_back(path.substr(1));
    runTool(command);
    return archive(name);
  }

  // The installer restoring `archive` into the product root `dir` with
  // `answers` typed to the restore's questions, after a "y" for the
  // question about this machine's version where it is asked.
  static InstallerCall restoreCall(const std::string& archive, const std::string& answers,
                                   const std::string& dir) {
    InstallerCall call;
    call.arguments = {"--restore", archive, "--dir", dir};
    call.input = (asksToContinueHere() ? "y\n" : "") + answers;
    return call;
  }
  // The same unattended: --batch answers every question, nothing is typed.
  static InstallerCall batchRestoreCall(const std::string& archive, const std::string& dir) {
    InstallerCall call;
    call.arguments = {"--batch", "--restore", archive, "--dir", dir};
    return call;
  }
  // The same into this scene's product root unless `dir` is given.
  InstallerRun restore(const std::string& archive, const std::string& answers,
                       const std::string& dir = "") const {
    return runInstaller(restoreCall(archive, answers, dir.empty() ? root() : dir));
  }

 private:
  std::string top_;
  std::string shared_;
  TempDir work_;
};

}  // namespace ryv::test
