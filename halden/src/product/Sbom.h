#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace ryv
