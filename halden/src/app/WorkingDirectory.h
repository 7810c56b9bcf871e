#pragma once

#include <iostream>
#include <string>

#include "fs/DirStack.h"
#include "ryvpal/Exception.h"

namespace ryv {

// Changes into a directory for its lifetime; a failure to return is
// reported, not raised.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& directory) { dirs_.push(directory); }
  ~WorkingDirectory() {
    try {
      dirs_.pop();
    } catch (const Exception& e) {
      std::cerr << fullReport(e) << std::endl;
    }
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  aux::DirStack dirs_;
};

}  // namespace ryv
