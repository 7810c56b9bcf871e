#pragma once

#include <string>

#include "fs/Recurser.h"
#include "ryvpal/Exception.h"
#include "ryvpal/Report.h"
#include "ryvpal/fs/Ops.h"

namespace ryv {

// A directory only this account can enter, made from a template prefix
// ("/tmp/ryvsig.") and removed with everything in it at the end of scope.
class PrivateDir {
 public:
  explicit PrivateDir(const std::string& prefix) {
    fs::Path path(prefix);
    fs::tempdir(path);
    path_ = path.str();
  }
  ~PrivateDir() {
    try {
      aux::Remover().remove(path_);
    } catch (const Exception& e) {
      reportOnStderr("Removing a private directory failed:\n", e);
    }
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace ryv
