#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "config/PlainCfg.h"
#include "product/BuildInfo.h"
#include "ryvpal/fs/Path.h"

namespace ryv {

// The products of the maker's product line; Invalid and above name none.
enum class ProductType : std::uint32_t { Kev, Lom, Pir, Dut, DutXauth, Zdm, Nax, Invalid };

// One product with its build information and, when it is installed, its
// installation root and group account from the global product configuration
// file.
class Product {
 public:
  // The global product configuration file.
  static std::string m_global_cfg;

  // Takes the product code ("zdm"; "kevn" and "dutxa" also name their
  // products) and reads the installed product's record. An unknown code
  // raises DynError; a global file with syntax errors raises ConfigError.
  explicit Product(const std::string& code);

  ProductType type() const { return type_; }
  std::string codeName() const;
  std::string fullName() const;
  // The name of the product's group in the global product configuration file.
  std::string sectionName() const;
  // The maker's short name, for default names.
  static const char* vendorPrefix() { return "ryv"; }
  // Whether the constructor accepts `code`.
  static bool isProductCode(const std::string& code);
  // Every code isProductCode accepts, joined by ", ".
  static std::string productCodes();

  const BuildInfo& buildInfo() const { return build_; }
  void setBuildInfo(const BuildInfo& build) { build_ = build; }
  const std::string& root() const { return root_; }
  const std::string& group() const { return group_; }

  // Fills the record from this product's group in the global product
  // configuration file; false when the file or the group is missing or the
  // group lacks its "root" (that one is warned about on standard error).
  // Syntax errors raise ConfigError.
  bool load();
  // Writes the product code and build information as a plain configuration
  // file for the payload's installation routine.
  void writePlain(const fs::Path& path) const;
  // That file's settings.
  aux::PlainCfg plainFile() const;

 private:
  ProductType type_;
  BuildInfo build_;
  std::string root_;
  std::string group_;
};

// The information block: names, build information when known, group account.
// It ends without a line end.
std::ostream& operator<<(std::ostream& os, const Product& product);

}  // namespace ryv
