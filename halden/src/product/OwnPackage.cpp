#include "product/OwnPackage.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "product/SectionTable.h"
#include "ryvpal/Errors.h"

namespace ryv {

namespace {

bool hexToBytes(const std::string& hex, unsigned char* bytes) {
  for (std::size_t i = 0; i < hex.size() / 2; ++i) {
    unsigned value = 0;
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1) return false;
    bytes[i] = static_cast<unsigned char>(value);
  }
  return true;
}

}  // namespace

OwnPackage::OwnPackage(const std::string& executable) {
  file_.open(executable, fs::File::ReadOnly);
  struct stat status;
  if (::fstat(file_.fd(), &status) != 0) RYV_RAISE(OsError(), "fstat");
  fileSize_ = static_cast<std::uint64_t>(status.st_size);
  const SectionTable table(file_.fd(), fileSize_);
  neededSize_ = table.neededSize();
  if (!table.complete()) {
    state_ = State::Incomplete;
    return;
  }
  const Section* header = table.find(kHeaderSection);
  const Section* payload = table.find(kPayloadSection);
  if (!header && !payload) return;
  if (!header || !payload || payload->size() == 0 || !header_.parse(table.contents(*header)) ||
      !hexToBytes(header_.payloadDigest, digest_)) {
    state_ = State::Damaged;
    return;
  }
  mapPayload(payload->offset(), payload->size());
  payload_.digest = digest_;
  payload_.productCode = header_.product.c_str();
  payload_.catalogueEnd = header_.catalogueEnd;
  payload_.unpacked = header_.unpacked();
  payload_.catalogueLanguages = header_.catalogueLanguages.c_str();
  payload_.headerText = table.contents(*header);
  payload_.build = header_.build;
  state_ = State::Ready;
}

OwnPackage::~OwnPackage() {
  if (mapping_) ::munmap(mapping_, mappingSize_);
}

void OwnPackage::mapPayload(std::uint64_t offset, std::uint64_t size) {
  // A mapping starts on a page; the archive starts anywhere in it.
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t start = offset / page * page;
  mappingSize_ = static_cast<std::size_t>(offset + size - start);
  mapping_ =
      ::mmap(nullptr, mappingSize_, PROT_READ, MAP_PRIVATE, file_.fd(), static_cast<off_t>(start));
  if (mapping_ == MAP_FAILED) {
    mapping_ = nullptr;
    RYV_RAISE(OsError(), "mmap");
  }
  payload_.tarData = static_cast<const unsigned char*>(mapping_) + (offset - start);
  payload_.tarSize = size;
  payload_.fileOffset = offset;
}

std::string packageStateMessage(const OwnPackage& package, const std::string& name) {
  char text[1024];
  switch (package.state()) {
    case OwnPackage::State::Incomplete:
      std::snprintf(text, sizeof text,
                    "The installer file '%s' is incomplete: it has %llu bytes, at least %llu are "
                    "needed. Download it again.",
                    name.c_str(), static_cast<unsigned long long>(package.fileSize()),
                    static_cast<unsigned long long>(package.neededSize()));
      return text;
    case OwnPackage::State::NoPackage:
      return "'" + name +
             "' is the installer runtime without a product; ryv-pack packs a product onto it.";
    case OwnPackage::State::Damaged:
      return "The installer file '" + name +
             "' is damaged: its package header cannot be read. Download it again.";
    case OwnPackage::State::Ready:
      break;
  }
  return "";
}

}  // namespace ryv
