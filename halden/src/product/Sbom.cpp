/*
 * Checks a carried software bill of materials in two ways. summarizeSbom parses its JSON and
 * reports its format, version and component count. sbomRecordDamage catches a ryv_sbom section
 * that is present without a recorded digest, or recorded without being present. readCarriedSbom
 * reads the section whole and accepts it only when its SHA-256 in hexadecimal equals the recorded
 * text.
 */
#include "product/Sbom.h"

#include <nlohmann/json.hpp>

#include "product/PackedSections.h"
#include "product/Sha256.h"

namespace ryv {

namespace {

// The number of entries of the array `name` of `document`; 0 without one.
std::optional<std::uint64_t> countOf(const nlohmann::json& document, const char* name) {
  const auto found = document.find(name);
  // A missing list counts as zero components; only one that is present but not an array is an
  // error.
  if (found == document.end()) return 0;
  if (!found->is_array()) return std::nullopt;
  return found->size();
}

}  // namespace

std::optional<SbomSummary> summarizeSbom(const std::string& text, std::string& why) {
  // With exceptions off, bad input yields a discarded value instead of a throw.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    why = "it is no JSON";
    return std::nullopt;
  }
  SbomSummary summary;
  std::optional<std::uint64_t> count;
  if (!document.is_object()) {
    why = "it is no JSON object";
    return std::nullopt;
  }
  const auto bomFormat = document.find("bomFormat");
  const auto spdxVersion = document.find("spdxVersion");
  if (bomFormat != document.end() && *bomFormat == "CycloneDX") {
    const auto version = document.find("specVersion");
    if (version == document.end() || !version->is_string()) {
      why = "its CycloneDX specVersion is missing";
      return std::nullopt;
    }
    summary.format = "CycloneDX";
    summary.specVersion = version->get<std::string>();
    count = countOf(document, "components");
  } else if (spdxVersion != document.end() && spdxVersion->is_string() &&
             spdxVersion->get<std::string>().rfind("SPDX-", 0) == 0) {
    summary.format = "SPDX";
    summary.specVersion = spdxVersion->get<std::string>().substr(5);
    count = countOf(document, "packages");
  } else {
    why = "it is neither a CycloneDX nor an SPDX document";
    return std::nullopt;
  }
  if (!count) {
    why = "its list of components is no array";
    return std::nullopt;
  }
  summary.components = *count;
  return summary;
}

std::string sbomRecordDamage(const SectionTable& file, const PackageHeader& header) {
  const bool carried = file.find(kSbomSection) != nullptr;
  // The two agree when the section and the digest are both present or both absent.
  if (carried == !header.sbomDigest.empty()) return "";
  return carried ? "its package header does not record its section 'ryv_sbom'"
                 : "its section 'ryv_sbom', which its package header records, is missing";
}

CarriedSbom readCarriedSbom(const SectionTable& file, const std::string& recordedDigest) {
  CarriedSbom sbom;
  if (recordedDigest.empty()) return sbom;
  std::optional<std::string> text = file.contentsOf(kSbomSection);
  // The header's digest stands for the whole section, read in full here.
  if (!text || sha256Hex(text->data(), text->size()) != recordedDigest) {
    sbom.state = CarriedSbom::State::Damaged;
    return sbom;
  }
  sbom.state = CarriedSbom::State::Intact;
  sbom.text = std::move(*text);
  return sbom;
}

}  // namespace ryv
