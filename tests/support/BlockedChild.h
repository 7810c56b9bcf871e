#pragma once

#include <string>

#include "TestSupport.h"
#include "ryvpal/proc/Child.h"

namespace ryv::test {

// A child that blocks reading its standard input until released, then
// exits with `code`.
class BlockedChild {
 public:
  explicit BlockedChild(int code) {
    child.args = {"/bin/sh", "-c", "read line; exit " + std::to_string(code)};
    child.inFd = input_.readEnd();
  }
  void release() { input_.closeWrite(); }

  proc::Child child;

 private:
  TestPipe input_;
};

}  // namespace ryv::test
