#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "product/BuildInfo.h"
#include "product/PackedSections.h"
#include "product/UnpackedSize.h"

namespace ryv {

// The catalogues lead the tar stream and are small: the inflated stream is
// read up to their end, which lies below this.
constexpr std::uint64_t kMaxCatalogueEnd = 16 << 20;

// What a packed installer records about its product and payload: the
// product's code and build, the payload archive's SHA-256 digest, where in
// the inflated tar stream the catalogues end, their digest and languages,
// and the room the members take unpacked. Stored as text, a "<key> <value>"
// line per field after the line "RYV package header 1", so that shell tools
// can read it.
struct PackageHeader {
  std::string product;
  BuildInfo build;
  std::string payloadDigest;  // hexadecimal
  std::uint64_t catalogueEnd = 0;
  std::string catalogueDigest;  // hexadecimal
  // "de:fr"; empty when the payload carries no catalogues.
  std::string catalogueLanguages;
  std::uint64_t unpackedBytes = 0;
  std::uint64_t unpackedEntries = 0;
  std::array<std::uint64_t, UnpackedSize::kBlockSizes> unpackedSpace{};
  // The SHA-256 digest of the section ryv_sbom in hexadecimal; empty when
  // the installer carries no bill of materials.
  std::string sbomDigest;
  // The exact length of the inflated tar stream; unknown in headers of
  // installers packed before it was recorded.
  std::optional<std::uint64_t> tarBytes;
  // The product's own supported list in one line (SupportedList.h); empty
  // where the package carries none and the installer's built-in list holds.
  std::string supportedDistributions;

  std::string text() const;
  // Reads `text`; false when it is no header of this form, lacks a field,
  // holds a malformed value or values that are not plausible.
  bool parse(const std::string& text);
  // Whether the values can describe a payload: a known product code, a
  // stream at least as long as the members' contents and no longer than
  // they and tar's records for them can make it, and catalogues that end
  // within the stream and below kMaxCatalogueEnd.
  bool plausible() const;
  // The most the inflated stream may hold: tarBytes, or for a header
  // without it the members' contents and the most tar adds to them.
  std::uint64_t streamBound() const;

  UnpackedSize unpacked() const {
    return UnpackedSize{unpackedBytes, unpackedEntries, unpackedSpace.data()};
  }
};

// The build values of the runtime every product is packed onto.
BuildInfo runtimeBuild(const std::string& version, const std::string& buildLabel,
                       const std::string& buildNr);

// Whether `value` can stand in a header line: not empty, no control
// characters, no blank at either end.
bool isHeaderValue(const std::string& value);
// Whether `text` is a SHA-256 digest in lower-case hexadecimal: 64 digits.
bool isSha256Hex(const std::string& text);

}  // namespace ryv
