#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "product/BuildInfo.h"
#include "product/SectionTable.h"
#include "product/UnpackedSize.h"

namespace ryv {

// The installation data an installer carries: the gzip tar archive, mapped
// from its place in the installer's file, the SHA-256 digest recorded when it
// was packed, the code and build of the packaged product, how many bytes of
// the uncompressed tar stream come before the first member after the
// catalogues, the room its members take unpacked, the languages of the
// catalogues ("de:fr") and the package header these come from, as stored.
struct Payload {
  const unsigned char* tarData = nullptr;
  std::uint64_t tarSize = 0;
  // Where the archive lies in the installer's file.
  std::uint64_t fileOffset = 0;
  const unsigned char* digest = nullptr;  // 32 bytes
  const char* productCode = "";
  std::uint64_t catalogueEnd = 0;
  UnpackedSize unpacked;
  // The most bytes the inflated tar stream may hold, and whether it must
  // hold exactly that many (its length is recorded) or may hold fewer.
  std::uint64_t streamBound = 0;
  bool exactStream = false;
  const char* catalogueLanguages = "";
  // The catalogues' recorded SHA-256 digest in hexadecimal.
  const char* catalogueDigest = "";
  BuildInfo build;
  std::string headerText;
  // The size of the attached configuration, when the installer carries one.
  std::optional<std::uint64_t> attachedConfigSize;
  // The recorded digest of the bill of materials in hexadecimal; empty when
  // none is carried.
  const char* sbomDigest = "";
  // The product's own supported list in its header's one-line form; empty
  // where the built-in list holds.
  const char* supportedDistributions = "";
  // The installer's file as read, with the signature section and the loaded
  // image the signature binds; null where no file stands behind the payload.
  const SectionTable* file = nullptr;
};

}  // namespace ryv
