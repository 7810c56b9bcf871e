#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "product/PackageHeader.h"
#include "product/SectionTable.h"

namespace ryv {

// The most a software bill of materials may hold: it is read whole.
constexpr std::uint64_t kMaxSbom = 16 << 20;

// What an installer tells of the bill of materials it carries.
struct SbomSummary {
  std::string format;       // "CycloneDX" or "SPDX"
  std::string specVersion;  // "1.5", "2.3"
  std::uint64_t components = 0;
};

// The summary of `text`, a CycloneDX or SPDX document in JSON; nothing,
// and why in `why`, when it is no such document.
std::optional<SbomSummary> summarizeSbom(const std::string& text, std::string& why);

// The bill of materials an installer carries, read from its file and
// compared with the digest its package header records.
struct CarriedSbom {
  enum class State { None, Intact, Damaged };
  State state = State::None;
  // The section's bytes when intact.
  std::string text;
};

// Why the bill of materials `file` carries disagrees with what its package
// header `header` records: carried but not recorded, or recorded but
// missing; empty when they agree. Such a file is damaged.
std::string sbomRecordDamage(const SectionTable& file, const PackageHeader& header);

// Reads the section ryv_sbom of `file`; `recordedDigest` (hexadecimal) is
// empty when the header records none, and then none is read.
CarriedSbom readCarriedSbom(const SectionTable& file, const std::string& recordedDigest);

// Why an installer whose bill of materials is Damaged is damaged, as a
// phrase for "is damaged: ...".
constexpr const char* kSbomDamage =
    "its section 'ryv_sbom' differs from the digest its package header records";

}  // namespace ryv
