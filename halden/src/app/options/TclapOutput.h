#pragma once

#include <tclap/StdOutput.h>

#include <string>

namespace ryv {

// The parser's usage, version and failure output with each of its fixed
// texts, its own switches' help texts and its error messages looked up in
// the "tclap" text domain.
class TclapOutput : public TCLAP::StdOutput {
 public:
  void usage(TCLAP::CmdLineInterface& cmd) override;
  void version(TCLAP::CmdLineInterface& cmd) override;
  // Prints the error and the brief usage, then ends the parse with exit code 1.
  void failure(TCLAP::CmdLineInterface& cmd, TCLAP::ArgException& e) override;

  // The translation of a message the parser raised; those that end in a
  // list of arguments are translated up to it.
  static std::string errorText(const std::string& error);
  // "Argument: <id>" translated, or a blank when the parser named none.
  static std::string argumentText(const std::string& argId);

 private:
  // Ends the run with exit code 2 when the text just written did not reach
  // standard output.
  static void endIfOutputLost();
  void longUsage(TCLAP::CmdLineInterface& cmd, std::ostream& os) const;
};

}  // namespace ryv
