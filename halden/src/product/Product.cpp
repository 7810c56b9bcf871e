/*
 * Maps product codes to a product type and its names, and fills a Product from its group in the
 * global libconfig file. kProducts, one row per ProductType in enum order, gives each product's
 * code, its section in the global file and its full name. kAcceptedCodes lists the codes the
 * constructor takes, including the aliases kevn and dutxa. The constructor resolves the code,
 * raising on an unknown one, then calls load() and ignores its result. A product that is not
 * installed therefore still constructs, with empty root, group and build. writePlain and
 * operator<< present what the object holds.
 */
#include "product/Product.h"

#include <libconfig.h++>

#include <iostream>
#include <iterator>

#include "MarlowText.h"
#include "config/PlainCfg.h"
#include "ryvpal/Errors.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/Strings.h"
#include "ryvpal/Text.h"
#include "ryvpal/fs/Ops.h"

namespace ryv {

// Static, so it can point elsewhere before a Product is built; load() reads whatever path it holds
// at the time of the call.
std::string Product::m_global_cfg = "/etc/ryv.info";

namespace {

struct ProductNames {
  const char* code;
  const char* section;
  const char* fullName;
};

// Indexed by ProductType.
constexpr ProductNames kProducts[] = {
    {"kev", "kevn", "RYV Veltor Client"},
    {"lom", "lom", "RYV Veltor Gateway Server"},
    {"pir", "pir", "RYV Veltor Standby Server"},
    {"dut", "dut", "RYV Veltor Console Server"},
    {"dut-xauth", "dutxa", "RYV Extended Login Add-On"},
    {"zdm", "zdm", "RYV Trusted Zone Probe Server"},
    {"nax", "nax", "RYV Veltor Relay Server"},
};
// kProducts is indexed by the enum value, so it needs one row per type before Invalid, in the same
// order. The assert catches a missing or extra row, but not a row out of order.
static_assert(std::size(kProducts) == static_cast<std::size_t>(ProductType::Invalid),
              "a row per product type");

struct AcceptedCode {
  const char* code;
  ProductType type;
};

// acceptedCode searches these in order, and productCodes() lists them in the same order, aliases
// included.
constexpr AcceptedCode kAcceptedCodes[] = {
    {"kev", ProductType::Kev},        {"kevn", ProductType::Kev},
    {"lom", ProductType::Lom},        {"pir", ProductType::Pir},
    {"dut", ProductType::Dut},        {"dut-xauth", ProductType::DutXauth},
    {"dutxa", ProductType::DutXauth}, {"zdm", ProductType::Zdm},
    {"nax", ProductType::Nax},
};

// The global file records a few installations; more is no such file.
constexpr std::size_t kMaxGlobalCfg = 1024 * 1024;

// Invalid or any larger value yields null, and the callers fall back to a placeholder name instead
// of indexing past the table.
const ProductNames* namesOf(ProductType type) {
  return type < ProductType::Invalid ? &kProducts[static_cast<std::uint32_t>(type)] : nullptr;
}

const AcceptedCode* acceptedCode(const std::string& code) {
  for (const AcceptedCode& accepted : kAcceptedCodes) {
    if (code == accepted.code) return &accepted;
  }
  return nullptr;
}

ProductType typeOf(const std::string& code) {
  if (const AcceptedCode* accepted = acceptedCode(code)) return accepted->type;
  // Thrown for any code outside kAcceptedCodes, with the code appended after a colon.
  RYV_RAISE(DynError(marlowText("Invalid product code name"), nullptr) << ":" << code, "Product");
}

// Reads `path` into `config`; false when it is no regular file or cannot be
// read at all (a FIFO in its place must not stall the start-up).
bool openConfig(const std::string& path, libconfig::Config& config) {
  std::string text;
  // A file cut at the limit would be read as another one.
  if (fs::readRegularFile(path, kMaxGlobalCfg, text) != fs::RegularRead::Whole) return false;
  // ParseException must be caught before ConfigException, since it is a kind of it. Syntax errors
  // raise ConfigError with the path; any other libconfig error reads as no file.
  try {
    config.readString(text);
  } catch (const libconfig::ParseException& e) {
    std::string text = marlowText("The global product configuration file '%s' contains errors:");
    replaceAll(text, "%s", path);
    RYV_RAISE(ConfigError(text, e, path.c_str()), "openConfig");
  } catch (const libconfig::ConfigException&) {
    return false;
  }
  return true;
}

}  // namespace

bool Product::isProductCode(const std::string& code) {
  return acceptedCode(code) != nullptr;
}

std::string Product::productCodes() {
  std::string codes;
  for (const AcceptedCode& accepted : kAcceptedCodes)
    codes += (codes.empty() ? "" : ", ") + std::string(accepted.code);
  return codes;
}

// type_ is set before load(), which finds its group through sectionName().
Product::Product(const std::string& code) : type_(typeOf(code)) {
  load();
}

std::string Product::codeName() const {
  const ProductNames* names = namesOf(type_);
  return names ? names->code : marlowText("invalid");
}

std::string Product::fullName() const {
  const ProductNames* names = namesOf(type_);
  return names ? names->fullName : marlowText("RYV Invalid Product");
}

std::string Product::sectionName() const {
  const ProductNames* names = namesOf(type_);
  return names ? names->section : marlowText("unknown");
}

// Uses a fresh Config on each call. lookupValue leaves a member unchanged when its setting is
// missing, so build values set earlier survive a group that lacks them.
bool Product::load() {
  libconfig::Config config;
  if (!openConfig(m_global_cfg, config)) return false;
  const libconfig::Setting& top = config.getRoot();
  const std::string section = sectionName();
  // The group is named by section, not by code: Kev is looked up as "kevn" and DutXauth as
  // "dutxa".
  if (!top.exists(section)) return false;
  // A setting of another type than a group, or a value that is not a
  // string, reads as missing.
  const libconfig::Setting& group = top[section.c_str()];
  if (!group.isGroup() || !group.lookupValue("root", root_)) {
    std::cerr << marlowText(
                     "Strange product section in global configuration file. Missing root setting.")
              << std::endl;
    return false;
  }
  group.lookupValue("arch", build_.arch);
  group.lookupValue("os", build_.os);
  group.lookupValue("build_type", build_.buildType);
  group.lookupValue("build_label", build_.buildLabel);
  group.lookupValue("lib_type", build_.libType);
  group.lookupValue("version_nr", build_.versionNr);
  group.lookupValue("build_nr", build_.buildNr);
  group.lookupValue("group", group_);
  return true;
}

void Product::writePlain(const fs::Path& path) const {
  // Written into a directory just unpacked: whatever is there already was
  // not put there by this run.
  plainFile().write(path, aux::PlainCfg::Existing::Refuse);
}

// The build settings are written only when arch is known; the label and number are written only
// when non-empty.
aux::PlainCfg Product::plainFile() const {
  aux::PlainCfg cfg;
  cfg.set("product", codeName());
  if (!build_.arch.empty()) {
    cfg.set("arch", build_.arch);
    cfg.set("os", build_.os);
    cfg.set("build_type", build_.buildType);
    cfg.set("lib_type", build_.libType);
    cfg.set("version_nr", build_.versionNr);
    if (!build_.buildLabel.empty()) cfg.set("build_label", build_.buildLabel);
    if (!build_.buildNr.empty()) cfg.set("build_nr", build_.buildNr);
  }
  return cfg;
}

// Optional lines begin with their own '\n', so the block never ends with a line end; for the same
// reason, "Library type" is written without one.
std::ostream& operator<<(std::ostream& os, const Product& product) {
  // The values come with the package: escaped, and cut when longer than a line.
  const auto line = [&](const std::string& label, const std::string& value) -> std::ostream& {
    return os << label << ": " << shownValue(value);
  };
  line(marlowText("Product code name"), product.codeName()) << '\n';
  line(marlowText("Product full name"), product.fullName()) << '\n';
  const BuildInfo& build = product.buildInfo();
  if (!build.arch.empty()) {
    if (!build.versionNr.empty()) line(marlowText("Product version"), build.versionNr) << '\n';
    line(marlowText("Target architecture"), build.arch) << '\n';
    line(marlowText("Target OS"), build.os) << '\n';
    line(marlowText("Build type"), build.buildType) << '\n';
    line(marlowText("Library type"), build.libType);
    if (!build.buildLabel.empty())
      line(std::string("\n") + marlowText("Build label"), build.buildLabel);
    if (!build.buildNr.empty())
      line(std::string("\n") + marlowText("Build revision"), build.buildNr);
  }
  if (!product.group().empty())
    line(std::string("\n") + marlowText("Group Account"), product.group());
  return os;
}

}  // namespace ryv
