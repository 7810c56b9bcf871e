#pragma once

#include <iostream>
#include <ostream>
#include <string>

namespace ryv {

// While it lives, what the run writes to std::cout goes to standard error,
// so that standard output carries one JSON document alone.
class JsonStdout {
 public:
  JsonStdout() : stdout_(std::cout.rdbuf(std::cerr.rdbuf())) {}
  ~JsonStdout() {
    std::cout.flush();
    std::cout.rdbuf(stdout_);
  }
  JsonStdout(const JsonStdout&) = delete;
  JsonStdout& operator=(const JsonStdout&) = delete;

  // Writes `document` and a line end to standard output.
  void write(const std::string& document) {
    std::cout.flush();
    std::ostream out(stdout_);
    out << document << '\n';
    out.flush();
  }

 private:
  std::streambuf* const stdout_;
};

}  // namespace ryv
