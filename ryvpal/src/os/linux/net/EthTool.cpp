/*
 * Reads and changes a network interface's offload features by running the external ethtool
 * program. lookUpTool must set the static program path first, since the constructor refuses to
 * work without it. features runs "ethtool -k" with untranslated messages, collects its output
 * through a pipe and parses each "name: value" line into a name-to-flags table; setFeatures turns
 * such a table into one "ethtool -K" call using the tool's short feature names.
 */
#include "ryvpal/net/EthTool.h"

#include <string_view>
#include <utility>

#include "os/linux/SystemTool.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Strings.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"
#include "ryvpal/fs/Pipe.h"
#include "ryvpal/fs/StreamFile.h"
#include "ryvpal/proc/Child.h"
#include "ryvpal/proc/Env.h"

namespace ryv::net {

std::string EthTool::m_ethtool;

namespace {

// Starts `tool` with its standard output on a pipe and returns everything
// it writes there; the caller waits for it.
std::string startCollecting(proc::Child& tool) {
  fs::Pipe pipe;
  fs::File writeEnd(pipe.takeEnd(false));
  fs::StreamFile readEnd(pipe.takeEnd(true));
  // The child's standard output becomes the pipe's write end.
  tool.outFd = writeEnd.fd();
  tool.create();
  // Only the child may hold the write end, or the read never sees its end.
  writeEnd.close();
  std::string output;
  char buffer[4096];
  // The read returns 0 only once every holder of the write end has closed it, that is, when the
  // child exits or closes its output.
  while (const std::size_t got = readEnd.read(buffer, sizeof buffer))
    output.append(buffer, got);
  return output;
}

bool isVariable(std::string_view entry, std::string_view name) {
  // The name must be followed directly by '=': "LC_ALLX=1" does not count as LC_ALL.
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

}  // namespace

void EthTool::lookUpTool(const std::string& searchPath) {
  fs::Path found(fs::findProgramOn("ethtool", searchPath));
  // When ethtool is not found the path stays empty, so constructing an EthTool later raises.
  m_ethtool = found.strip().str();
}

std::optional<EthTool::Feature> EthTool::parseFeatureLine(const std::string& line) {
  // The heading line naming the interface carries no feature.
  if (line.rfind("Features for", 0) == 0) return std::nullopt;
  std::vector<std::string> fields;
  // Fields are trimmed and empty ones dropped, so a line with no value or with a second colon
  // yields no feature.
  split(line, ':', fields, false, true);
  if (fields.size() != 2) return std::nullopt;

  Feature feature{fields[0], 0};
  const std::string& value = fields[1];
  // "on [fixed]" sets kFeatureOn and kFeatureFixed, while "off [requested on]" sets only
  // kFeatureRequestedOn.
  if (value.rfind("on", 0) == 0) feature.flags |= kFeatureOn;
  const std::size_t open = value.find('[');
  const std::size_t close = value.rfind(']');
  // The bracketed remark must hold at least one character to be looked at.
  if (open != std::string::npos && close != std::string::npos && close > open + 1) {
    const std::string remark = value.substr(open + 1, close - open - 1);
    if (remark.find("fixed") != std::string::npos) feature.flags |= kFeatureFixed;
    if (remark.find("requested on") != std::string::npos) feature.flags |= kFeatureRequestedOn;
  }
  return feature;
}

std::string EthTool::shortName(const std::string& feature) {
  static const std::map<std::string, std::string> shortNames = {
      {"rx-vlan-offload", "rxvlan"},
      {"tx-vlan-offload", "txvlan"},
      {"generic-receive-offload", "gro"},
      {"large-receive-offload", "lro"},
  };
  // Only these four features have short forms; any other gives an empty string, which setFeatures
  // refuses.
  const auto found = shortNames.find(feature);
  return found == shortNames.end() ? std::string() : found->second;
}

// LC_ALL is dropped too: it would override LC_MESSAGES.
std::vector<std::string> EthTool::untranslatedEnvironment() {
  std::vector<std::string> environment;
  for (const char* entry : proc::Env()) {
    if (isVariable(entry, "LC_ALL") || isVariable(entry, "LC_MESSAGES")) continue;
    environment.emplace_back(entry);
  }
  // Forcing C messages keeps ethtool's output in the wording parseFeatureLine matches.
  environment.emplace_back("LC_MESSAGES=C");
  return environment;
}

EthTool::EthTool(std::string interface) : interface_(std::move(interface)) {
  if (m_ethtool.empty()) RYV_RAISE(RuntimeError("Couldn't find ethtool binary"), "EthTool");
}

EthTool::Features EthTool::features() const {
  proc::Child tool;
  tool.args = {m_ethtool, "-k", interface_};
  tool.env = untranslatedEnvironment();
  const std::string output = startCollecting(tool);
  // The output was read to its end before waiting, so the child cannot block on a full pipe while
  // being waited for.
  if (!systemtool::succeeded(tool.wait()))
    RYV_RAISE(RuntimeError("external ethtool failed"), "features");

  Features table;
  std::vector<std::string> lines;
  split(output, '\n', lines);
  for (const std::string& line : lines) {
    // A feature listed twice keeps the flags of its last line.
    if (const auto feature = parseFeatureLine(line)) table[feature->name] = feature->flags;
  }
  return table;
}

unsigned EthTool::getFeature(const std::string& name) const {
  const Features table = features();
  const auto found = table.find(name);
  if (found == table.end()) RYV_RAISE(RuntimeError("no such feature"), "getFeature");
  return found->second;
}

void EthTool::setFeatures(const Features& requested) const {
  proc::Child tool;
  tool.args = {m_ethtool, "-K", interface_};
  for (const auto& [name, flags] : requested) {
    const std::string shortened = shortName(name);
    if (shortened.empty()) {
      // A feature without a short name aborts before ethtool runs, so no part of the request is
      // applied.
      RYV_RAISE(DynError("No translation for feature ", nullptr) << '"' << name << "\" yet",
                "setFeatures");
    }
    tool.args.push_back(shortened);
    // Only kFeatureOn is used here; the other flags in the request are ignored.
    tool.args.push_back(flags & kFeatureOn ? "on" : "off");
  }
  tool.create();
  if (!systemtool::succeeded(tool.wait()))
    RYV_RAISE(RuntimeError("external ethtool failed"), "setFeatures");
}

}  // namespace ryv::net
