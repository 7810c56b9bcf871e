#pragma once

#include <cstdint>

namespace ryv {

// The sections ryv-pack adds after the runtime, outside its loaded image:
// the payload archive, the package header that describes it, the product's
// software bill of materials, an attached configuration and the vendor's
// signature.
constexpr const char* kPayloadSection = "ryv_payload";
constexpr const char* kHeaderSection = "ryv_header";
constexpr const char* kConfigSection = "ryv";
constexpr const char* kSignatureSection = "ryv_signature";
constexpr const char* kSbomSection = "ryv_sbom";

// The packed sections besides the payload, in the order they are written.
inline const char* const kPackedSections[] = {kHeaderSection, kSbomSection, kConfigSection,
                                              kSignatureSection};

// The most that one of those holds: they are read into memory whole.
constexpr std::uint64_t kMaxPackedSection = 64 << 20;

// The note every runtime carries in its loaded image, so that a runtime is
// told apart from any other executable, stripped or not.
constexpr const char* kRuntimeNoteSection = ".note.ryv.runtime";
constexpr const char* kRuntimeNoteName = "RYV";
constexpr const char* kRuntimeNoteText = "runtime";
constexpr std::uint32_t kRuntimeNoteType = 1;

}  // namespace ryv
