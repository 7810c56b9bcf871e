#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ryv::net {

// Reads and changes the offload features of one network interface with the
// ethtool program.
class EthTool {
 public:
  // Bits of a feature's flags.
  static constexpr unsigned kFeatureOn = 1;
  static constexpr unsigned kFeatureFixed = 2;  // cannot be changed
  static constexpr unsigned kFeatureRequestedOn = 8;

  // The kernel's feature name and its flags.
  using Features = std::map<std::string, unsigned>;

  struct Feature {
    std::string name;
    unsigned flags = 0;
  };

  // Full path of ethtool; empty when there is none.
  static std::string m_ethtool;

  // Start-up look-up of ethtool on `searchPath` (directories separated by ":").
  static void lookUpTool(const std::string& searchPath);

  // One line of "ethtool -k" output, such as "rx-checksumming: on [fixed]";
  // none for the heading and for lines that are not "name: value".
  static std::optional<Feature> parseFeatureLine(const std::string& line);
  // The name "ethtool -K" accepts for a kernel feature name; empty when
  // there is none.
  static std::string shortName(const std::string& feature);
  // This process's environment for a child whose messages must not be
  // translated: LC_ALL and LC_MESSAGES replaced by "LC_MESSAGES=C".
  static std::vector<std::string> untranslatedEnvironment();

  // Raises RuntimeError when ethtool was not found.
  explicit EthTool(std::string interface);

  // All features of the interface; raises RuntimeError when ethtool fails.
  Features features() const;
  // The flags of one feature; an unknown name raises RuntimeError.
  unsigned getFeature(const std::string& name) const;
  // Switches each feature of `requested` on or off by its kFeatureOn bit. A
  // feature without a short name raises DynError before ethtool runs.
  void setFeatures(const Features& requested) const;

 private:
  std::string interface_;
};

}  // namespace ryv::net
