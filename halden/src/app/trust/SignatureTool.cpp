/*
 * Runs an external verifier on a signed statement and reduces what it says to a ToolVerdict.
 * runSignatureTool takes gpgv if prepareProgram finds it, otherwise sqv, and writes the statement,
 * its signature and each keyring into a fresh private directory. It then builds the argument list,
 * runs the tool with empty input and reads both of its output streams. Standard output carries
 * gpgv's status lines or sqv's fingerprints, and firstToolLine picks the first telling line from
 * standard error.
 */
#include "app/trust/SignatureTool.h"

#include <sstream>

#include "ChildComm.h"
#include "app/ProgramStart.h"
#include "app/trust/GpgvStatus.h"
#include "app/trust/PrivateDir.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/StreamFile.h"

namespace ryv {

namespace {

void writeText(const std::string& path, const std::string& text) {
  fs::StreamFile file;
  // CreateExclusive fails if the name already exists, so each file in the fresh directory is
  // written exactly once, readable by the owner alone (0600).
  file.open(path, fs::File::WriteOnly, fs::File::CreateExclusive, fs::Access{-1, -1, 0600});
  file.writeAll(text.data(), text.size());
  file.close();
}

std::string trimmed(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // The length runs from the first to the last non-blank character: "  ab " gives first 2 and last
  // 3, so length 3 + 1 - 2 = 2 and "ab".
  return line.substr(first, line.find_last_not_of(" \t") + 1 - first);
}

}  // namespace

std::string firstToolLine(const std::string& errors) {
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    // gpgv's preamble: "gpgv: Signature made ...", then indented lines.
    if (line.rfind("gpgv: Signature made", 0) == 0 || line.rfind("gpgv:  ", 0) == 0) continue;
    line = trimmed(line);
    if (line.empty() || line == "Verifying signature:") continue;
    return line;
  }
  return "";
}

ToolVerdict runSignatureTool(const SignatureSection& parts,
                             const std::vector<std::string>& keyrings) {
  ToolVerdict verdict;
  aux::ChildComm tool;
  if (prepareProgram(tool, "gpgv", "")) {
    verdict.tool = "gpgv";
  } else if (prepareProgram(tool, "sqv", "")) {
    verdict.tool = "sqv";
  } else {
    // An empty tool name with accepted still false is how callers learn that neither program
    // exists.
    return verdict;
  }
  const PrivateDir work("/tmp/ryvsig.");
  writeText(work / "statement", parts.statement);
  writeText(work / "statement.asc", parts.signature);
  if (verdict.tool == "gpgv") {
    // A home of its own: no keyring of the calling account takes part.
    fs::mkdir(work / "home");
    // --status-fd 1 sends gpgv's machine-readable status lines to standard output, which
    // parseGpgvStatus reads below.
    tool.args.insert(tool.args.end(), {"--homedir", work / "home", "--status-fd", "1"});
  }
  for (std::size_t i = 0; i < keyrings.size(); ++i) {
    // One copy per keyring, in order: keyring0.gpg, keyring1.gpg, and so on.
    const std::string copy = work / ("keyring" + std::to_string(i) + ".gpg");
    writeText(copy, keyrings[i]);
    tool.args.insert(tool.args.end(), {"--keyring", copy});
  }
  // The detached signature comes first, then the data it signs.
  tool.args.insert(tool.args.end(), {work / "statement.asc", work / "statement"});
  const std::string none;
  std::string out, err;
  const bool succeeded = tool.pipe(&none, &out, &err);
  verdict.firstLine = firstToolLine(err);
  if (verdict.tool == "gpgv") {
    const GpgvStatus status = parseGpgvStatus(out);
    // For gpgv an exit status of 0 is not enough: GOODSIG and VALIDSIG must both appear in the
    // status output.
    verdict.accepted = succeeded && status.good && status.valid;
    verdict.badSignature = status.bad;
    verdict.fingerprints = status.fingerprints;
  } else {
    verdict.accepted = succeeded;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // Each non-blank line of sqv's standard output is taken as one fingerprint.
      if (!(line = trimmed(line)).empty()) verdict.fingerprints.push_back(line);
    }
  }
  return verdict;
}

}  // namespace ryv
