/*
 * Replaces the parser's standard usage, version and failure output with versions whose fixed
 * texts, the parser's own switch help texts and its error messages pass through the "tclap"
 * lookup. usage and version write to standard output, then let endIfOutputLost end the run if that
 * output could not be finished. failure writes to standard error and ends the parse with exit code
 * 1. longUsage lists exclusive groups before the remaining switches.
 */
#include "app/options/TclapOutput.h"

#include <tclap/ArgException.h>
#include <tclap/CmdLineInterface.h>
#include <tclap/XorHandler.h>

#include <cstdlib>
#include <iostream>

#include "InstallerText.h"
#include "console/StandardOutput.h"

namespace ryv {

namespace {

constexpr int kWidth = 75;

// Help texts and error messages the parser composes in English.
[[maybe_unused]] const char* const kParserTexts[] = {
    tclapMark("Displays usage information and exits."),
    tclapMark("Displays version information and exits."),
    tclapMark("Ignores the rest of the labeled arguments following this flag."),
    tclapMark("Couldn't find match for argument"),
    tclapMark("Too many arguments!"),
    tclapMark("Argument already set!"),
    tclapMark("Mutually exclusive argument already set!"),
    tclapMark("Required argument missing: "),
    tclapMark("Required arguments missing: "),
    tclapMark("Missing a value for this argument!"),
    tclapMark("Couldn't find delimiter for this argument!"),
};

// An empty text would find the catalogue's header entry.
std::string lookUp(const std::string& text) {
  return text.empty() ? text : translate("tclap", text.c_str());
}

// False also when text is shorter than prefix, because compare then sees fewer characters: "Req"
// against "Required…" fails.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The two prefixes differ right after "argument", so at most one matches. For "Required argument
// missing: dir" only the prefix is translated and "dir" is appended unchanged; any other message
// is translated whole.
std::string TclapOutput::errorText(const std::string& error) {
  // The parser appends the names of the missing arguments to these two.
  for (const char* prefix : {"Required arguments missing: ", "Required argument missing: "}) {
    if (startsWith(error, prefix))
      return translate("tclap", prefix) + error.substr(std::string(prefix).size());
  }
  return lookUp(error);
}

std::string TclapOutput::argumentText(const std::string& argId) {
  const std::string prefix = "Argument: ";
  // An id without the prefix is returned untranslated as it stands, so an empty id stays empty.
  if (!startsWith(argId, prefix)) return argId;
  return tclapText("Argument: ") + argId.substr(prefix.size());
}

// Exits with finishStandardOutput's code only when it is non-zero; a zero return lets the parser
// end the run itself.
void TclapOutput::endIfOutputLost() {
  // The parser ends the run with exit code 0 after the usage or version.
  const int code = finishStandardOutput(0);
  if (code != 0) std::exit(code);
}

void TclapOutput::version(TCLAP::CmdLineInterface& cmd) {
  std::cout << '\n'
            << cmd.getProgramName() << "  " << tclapText("version:") << ' ' << cmd.getVersion()
            << "\n\n";
  endIfOutputLost();
}

void TclapOutput::usage(TCLAP::CmdLineInterface& cmd) {
  std::cout << '\n' << tclapText("USAGE:") << " \n\n";
  _shortUsage(cmd, std::cout);
  std::cout << "\n\n" << tclapText("Where:") << " \n\n";
  longUsage(cmd, std::cout);
  std::cout << '\n';
  endIfOutputLost();
}

void TclapOutput::failure(TCLAP::CmdLineInterface& cmd, TCLAP::ArgException& e) {
  std::cerr << tclapText("PARSE ERROR:") << ' ' << argumentText(e.argId()) << '\n'
            << "             " << errorText(e.error()) << "\n\n";
  // Without the parser's help and version switches there is no help switch to point to, so the
  // full usage is printed instead; that may itself exit when standard output is lost.
  if (cmd.hasHelpAndVersion()) {
    std::cerr << tclapText("Brief USAGE:") << " \n";
    _shortUsage(cmd, std::cerr);
    std::cerr << '\n'
              << tclapText("For complete USAGE and HELP type:") << " \n   " << cmd.getProgramName()
              << ' ' << TCLAP::Arg::nameStartString() << "help\n\n"
              << std::flush;
  } else {
    usage(cmd);
  }
  // Reached in both branches unless usage already exited, so a failed parse ends with code 1.
  throw TCLAP::ExitException(1);
}

void TclapOutput::longUsage(TCLAP::CmdLineInterface& cmd, std::ostream& os) const {
  // The parser's own switches carry English help texts; ours are translated
  // already and pass the lookup unchanged.
  const auto describe = [&](TCLAP::Arg* arg) {
    spacePrint(os, arg->longID(), kWidth, 3, 3);
    spacePrint(os, lookUp(arg->getDescription()), kWidth, 5, 0);
  };
  TCLAP::XorHandler& xorHandler = cmd.getXorHandler();
  // Members of each exclusive group are printed together with "-- OR --" between them but not
  // after the last; the later loop skips them through contains.
  for (const auto& group : xorHandler.getXorList()) {
    for (auto it = group.begin(); it != group.end(); ++it) {
      describe(*it);
      if (it + 1 != group.end()) spacePrint(os, tclapText("-- OR --"), kWidth, 9, 0);
    }
    os << "\n\n";
  }
  for (TCLAP::Arg* arg : cmd.getArgList()) {
    if (xorHandler.contains(arg)) continue;
    describe(arg);
    os << '\n';
  }
  os << '\n';
  spacePrint(os, cmd.getMessage(), kWidth, 3, 0);
}

}  // namespace ryv
