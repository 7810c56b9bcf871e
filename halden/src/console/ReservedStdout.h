#pragma once

#include <iostream>
#include <ostream>
#include <string>

namespace ryv {

// While it lives, what the run writes to std::cout goes to standard error,
// so that standard output carries one document alone: --json's or the
// carried bill of materials.
class ReservedStdout {
 public:
  ReservedStdout() : stdout_(std::cout.rdbuf(std::cerr.rdbuf())) {}
  ~ReservedStdout() {
    std::cout.flush();
    std::cout.rdbuf(stdout_);
  }
  ReservedStdout(const ReservedStdout&) = delete;
  ReservedStdout& operator=(const ReservedStdout&) = delete;

  // Writes `document` and a line end to standard output.
  void writeLine(const std::string& document) { write(document + '\n'); }

  // Writes `bytes` to standard output as they are.
  void write(const std::string& bytes) {
    std::cout.flush();
    std::ostream out(stdout_);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
  }

 private:
  std::streambuf* const stdout_;
};

}  // namespace ryv
