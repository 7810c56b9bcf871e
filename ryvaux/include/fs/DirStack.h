#pragma once

#include <deque>
#include <string>

#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"

namespace ryv::aux {

// Changes the working directory and back, in stack order.
class DirStack {
 public:
  // Remembers the working directory (or, when it cannot be read, `directory`
  // itself) and changes into `directory`.
  void push(const fs::Path& directory) {
    try {
      stack_.push_back(fs::cwd().str());
    } catch (const Exception&) {
      stack_.push_back(directory.str());
    }
    try {
      fs::setCWD(directory);
    } catch (...) {
      stack_.pop_back();  // nothing to return to
      throw;
    }
  }

  // Changes back to the most recently remembered directory; when that fails
  // the entry stays.
  void pop() {
    if (stack_.empty()) RYV_RAISE(UsageError("pop() with empty dir stack"), "pop");
    fs::setCWD(stack_.back());
    stack_.pop_back();
  }

  bool empty() const { return stack_.empty(); }

 private:
  std::deque<std::string> stack_;
};

}  // namespace ryv::aux
