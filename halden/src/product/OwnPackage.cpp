/*
 * Opens an installer's own file, reads its section table and classifies the file as Ready,
 * Incomplete, NoPackage or Damaged, stopping at the first problem found. A file becomes Ready only
 * when its header and payload sections are both present, the header parses, and the SBOM record
 * and the gzip header are sound. The payload section is then mapped, and the Payload record is
 * filled with pointers into the header, the digest array, the mapping and the table, all members
 * of this object, so it is valid only for the object's life.
 */
#include "product/OwnPackage.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "product/GzipStream.h"
#include "product/Sbom.h"
#include "product/SectionTable.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Exception.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/Strings.h"
#include "ryvpal/proc/Info.h"

namespace ryv {

OwnPackage::OwnPackage(const std::string& executable) {
  file_.open(executable, fs::File::ReadOnly);
  struct stat status;
  checkCall(::fstat(file_.fd(), &status), "fstat");
  fileSize_ = static_cast<std::uint64_t>(status.st_size);
  // Kept in table_ because payload_.file points to it.
  const SectionTable& table = table_.emplace(file_.fd(), fileSize_);
  // Damage is checked before completeness, so a damaged table is reported as damaged even when the
  // file is short.
  if (!table.damage().empty()) {
    state_ = State::Damaged;
    damage_ = table.damage();
    return;
  }
  neededSize_ = table.neededSize();
  // neededSize_ is set first so that the Incomplete message can give both sizes.
  if (!table.complete()) {
    state_ = State::Incomplete;
    return;
  }
  const Section* header = table.find(kHeaderSection);
  const Section* payload = table.find(kPayloadSection);
  // Neither section present: state_ stays NoPackage, the bare runtime.
  if (!header && !payload) return;
  std::string headerText = header ? table.contents(*header) : std::string();
  // One section without the other, an empty payload or an unparseable header keeps the default
  // phrase "its package header cannot be read".
  if (!header || !payload || payload->size() == 0 || !header_.parse(headerText)) {
    state_ = State::Damaged;
    return;
  }
  const std::string sbomDamage = sbomRecordDamage(table, header_);
  if (!sbomDamage.empty()) {
    state_ = State::Damaged;
    damage_ = sbomDamage;
    return;
  }
  // The header's digest is 32 bytes of hexadecimal: parse checked it.
  const std::vector<unsigned char> digest = *parseHex(header_.payloadDigest);
  std::copy(digest.begin(), digest.end(), digest_);
  // Maps only the payload's range; gzipHeaderDamage then reads its first bytes through the
  // mapping.
  mapping_.emplace(file_.fd(), payload->offset(), payload->size());
  const std::string gzipDamage = gzipHeaderDamage(mapping_->data(), payload->size());
  if (!gzipDamage.empty()) {
    state_ = State::Damaged;
    damage_ = gzipDamage;
    return;
  }
  payload_.tarData = mapping_->data();
  payload_.tarSize = payload->size();
  payload_.fileOffset = payload->offset();
  payload_.digest = digest_;
  // These c_str pointers stay valid only while header_ is unchanged.
  payload_.productCode = header_.product.c_str();
  payload_.catalogueEnd = header_.catalogueEnd;
  payload_.unpacked = header_.unpacked();
  payload_.streamBound = header_.streamBound();
  // Whether the header records tarBytes, that is, whether the inflated length is known exactly
  // rather than only bounded.
  payload_.exactStream = header_.tarBytes.has_value();
  payload_.catalogueLanguages = header_.catalogueLanguages.c_str();
  payload_.catalogueDigest = header_.catalogueDigest.c_str();
  payload_.headerText = std::move(headerText);
  payload_.build = header_.build;
  payload_.sbomDigest = header_.sbomDigest.c_str();
  payload_.supportedDistributions = header_.supportedDistributions.c_str();
  // Only read when a run needs them.
  if (const Section* config = table.find(kConfigSection))
    payload_.attachedConfigSize = config->size();
  payload_.file = &table;
  state_ = State::Ready;
}

std::string packageStateMessage(const OwnPackage& package, const std::string& name) {
  char text[1024];
  // snprintf truncates a message longer than 1024 bytes, for example one with a very long name.
  switch (package.state()) {
    case OwnPackage::State::Incomplete:
      std::snprintf(text, sizeof text,
                    "The installer file '%s' is incomplete: it has %llu bytes, at least %llu are "
                    "needed. Download it again.",
                    shownName(name).c_str(), static_cast<unsigned long long>(package.fileSize()),
                    static_cast<unsigned long long>(package.neededSize()));
      return text;
    case OwnPackage::State::NoPackage:
      return "'" + shownName(name) +
             "' is the installer runtime without a product; ryv-pack packs a product onto it.";
    case OwnPackage::State::Damaged:
      return damagedFileMessage(name, package.damage());
    case OwnPackage::State::Ready:
      // A Ready package gives an empty message.
      break;
  }
  return "";
}

std::string damagedFileMessage(const std::string& name, const std::string& damage) {
  return "The installer file '" + shownName(name) + "' is damaged: " + damage +
         ". Download it again.";
}

std::string ownFileName(const char* argv0) {
  try {
    // When proc::exe raises, argv0 is used instead, and a null argv0 gives an empty name.
    return proc::exe();
  } catch (const Exception&) {
    return argv0 ? argv0 : "";
  }
}

}  // namespace ryv
