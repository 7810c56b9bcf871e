/*
 * Writes and reads the text form of a packed installer's package header. text() emits the form
 * line, then one "<key> <value>" line per field; it adds the bill-of-materials digest, tar length
 * and supported list only when they are set. parse() first gathers every line into a map and
 * refuses a repeated key. It then checks the eight build text fields, the digests, the numbers and
 * the optional fields, in that order, and ends with plausible(). plausible() and streamBound()
 * share membersBound, the saturating upper limit on the tar stream that a header without tar-bytes
 * falls back to.
 */
#include "product/PackageHeader.h"

#include "product/Product.h"
#include "product/Saturating.h"
#include "product/SupportedList.h"
#include "ryvpal/Strings.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace ryv {

namespace {

// parse() refuses any text whose first line differs from this one, even by a trailing blank or
// carriage return.
constexpr const char* kForm = "RYV package header 1";

// The most tar adds to a member: its header block, the padding of its
// contents, and a long name and a long link target of a path's length
// (PATH_MAX), each in a record of its own.
constexpr std::uint64_t kMemberOverhead = 512 + 511 + 2 * (512 + 4608);
// The two empty blocks at the end and the padding to a 10,240-byte record.
constexpr std::uint64_t kEndOverhead = 10240 + 1024;

// The most the stream of members with `bytes` of contents can hold.
std::uint64_t membersBound(std::uint64_t bytes, std::uint64_t entries) {
  // kMemberOverhead is 11263 and kEndOverhead is 11264, so 1000 bytes in 2 entries give 1000 +
  // 22526 + 11264 = 34790. Absurd counts saturate at the largest value instead of wrapping to a
  // small bound.
  return saturatingAdd(saturatingAdd(bytes, saturatingMul(kMemberOverhead, entries)),
                       kEndOverhead);
}

// Stores into `value` only on success; on failure parse() returns false anyway.
bool parseNumber(const std::string& text, std::uint64_t& value) {
  const std::optional<std::uint64_t> parsed = parseDecimal(text);
  if (parsed) value = *parsed;
  return parsed.has_value();
}

}  // namespace

// The text form is line-based, so a control byte such as a newline would split or forge a field.
// Bytes from 0x80 up pass, because the cast keeps them from reading as negative.
bool isHeaderValue(const std::string& value) {
  return !value.empty() && value.front() != ' ' && value.back() != ' ' &&
         std::none_of(value.begin(), value.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool isSha256Hex(const std::string& text) {
  // Lower case, as sha256sum writes it: the readers compare digests as text.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Only the version, label and build number vary; the architecture, OS, build type and library type
// are fixed here.
BuildInfo runtimeBuild(const std::string& version, const std::string& buildLabel,
                       const std::string& buildNr) {
  BuildInfo build;
  build.arch = "x86_64";
  build.os = "linux";
  build.buildType = "release-speed";
  build.buildLabel = buildLabel;
  build.libType = "shared";
  build.versionNr = version;
  build.buildNr = buildNr;
  return build;
}

// parse() looks keys up by name, so this order is not needed to read the header back.
// unpacked-space is written as its numbers separated by blanks, and the line appears even when
// every number is zero.
std::string PackageHeader::text() const {
  std::ostringstream out;
  out << kForm << '\n'
      << "product " << product << '\n'
      << "version " << build.versionNr << '\n'
      << "build-label " << build.buildLabel << '\n'
      << "build-nr " << build.buildNr << '\n'
      << "arch " << build.arch << '\n'
      << "os " << build.os << '\n'
      << "build-type " << build.buildType << '\n'
      << "lib-type " << build.libType << '\n'
      << "payload-sha256 " << payloadDigest << '\n'
      << "catalogue-end " << catalogueEnd << '\n'
      << "catalogue-sha256 " << catalogueDigest << '\n'
      << "catalogue-languages " << catalogueLanguages << '\n'
      << "unpacked-bytes " << unpackedBytes << '\n'
      << "unpacked-entries " << unpackedEntries << '\n'
      << "unpacked-space";
  for (std::uint64_t space : unpackedSpace)
    out << ' ' << space;
  out << '\n';
  // Left out when empty or unset; parse() reads their absence back as empty or unset, so a header
  // without them round-trips.
  if (!sbomDigest.empty()) out << "sbom-sha256 " << sbomDigest << '\n';
  if (tarBytes) out << "tar-bytes " << *tarBytes << '\n';
  if (!supportedDistributions.empty())
    out << "supported-distributions " << supportedDistributions << '\n';
  return out.str();
}

bool PackageHeader::parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  // getline drops the newline; an empty text or any other first line is no header.
  if (!std::getline(in, line) || line != kForm) return false;
  std::map<std::string, std::string> fields;
  while (std::getline(in, line)) {
    // The key runs to the first blank and the value is the rest, inner blanks kept: "product zdm"
    // gives key "product" and value "zdm". Two empty lines would be two empty keys and fail as a
    // duplicate.
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    // Every field once; a field with no value is empty.
    if (!fields.emplace(key, blank == std::string::npos ? "" : line.substr(blank + 1)).second)
      return false;
  }
  // The two arrays pair by index, kTextFields[i] filling *kTextValues[i]; the static_assert keeps
  // their lengths equal.
  const char* const kTextFields[] = {"product", "version", "build-label", "build-nr",
                                     "arch",    "os",      "build-type",  "lib-type"};
  std::string* const kTextValues[] = {&product,         &build.versionNr, &build.buildLabel,
                                      &build.buildNr,   &build.arch,      &build.os,
                                      &build.buildType, &build.libType};
  static_assert(std::size(kTextFields) == std::size(kTextValues));
  for (std::size_t i = 0; i < std::size(kTextFields); ++i) {
    const auto found = fields.find(kTextFields[i]);
    if (found == fields.end() || !isHeaderValue(found->second)) return false;
    *kTextValues[i] = found->second;
  }
  // operator[] yields an empty string for a missing key. An absent optional field therefore reads
  // as empty, and an absent digest fails isSha256Hex below.
  payloadDigest = fields["payload-sha256"];
  catalogueDigest = fields["catalogue-sha256"];
  catalogueLanguages = fields["catalogue-languages"];
  sbomDigest = fields["sbom-sha256"];
  if (!isSha256Hex(payloadDigest) || !isSha256Hex(catalogueDigest) ||
      (!sbomDigest.empty() && !isSha256Hex(sbomDigest)) ||
      !parseNumber(fields["catalogue-end"], catalogueEnd) ||
      !parseNumber(fields["unpacked-bytes"], unpackedBytes) ||
      !parseNumber(fields["unpacked-entries"], unpackedEntries) ||
      (!catalogueLanguages.empty() && !isHeaderValue(catalogueLanguages)))
    return false;
  // Exactly one number per entry of unpackedSpace: too few fails on extraction, and the read of
  // `extra` below refuses any word left over.
  std::istringstream spaces(fields["unpacked-space"]);
  for (std::uint64_t& space : unpackedSpace) {
    std::string number;
    if (!(spaces >> number) || !parseNumber(number, space)) return false;
  }
  std::string extra;
  if (spaces >> extra) return false;
  supportedDistributions = fields["supported-distributions"];
  if (!supportedDistributions.empty() &&
      (!isHeaderValue(supportedDistributions) || !supportedListFromLine(supportedDistributions)))
    return false;
  // parse() may run on an object that already holds a length; a header without the line must leave
  // it unknown.
  tarBytes.reset();
  if (const auto recorded = fields.find("tar-bytes"); recorded != fields.end()) {
    std::uint64_t bytes = 0;
    if (!parseNumber(recorded->second, bytes)) return false;
    tarBytes = bytes;
  }
  // Well-formed values can still contradict each other; plausible() checks how they relate.
  return plausible();
}

std::uint64_t PackageHeader::streamBound() const {
  return tarBytes ? *tarBytes : membersBound(unpackedBytes, unpackedEntries);
}

// A recorded tar length must lie between the members' bytes and membersBound: 1000 bytes in 2
// entries allow 1000 to 34790. catalogueEnd must then lie within streamBound() and within
// kMaxCatalogueEnd, 16 MiB.
bool PackageHeader::plausible() const {
  const bool streamFits =
      !tarBytes ||
      (*tarBytes >= unpackedBytes && *tarBytes <= membersBound(unpackedBytes, unpackedEntries));
  return Product::isProductCode(product) && streamFits && catalogueEnd <= streamBound() &&
         catalogueEnd <= kMaxCatalogueEnd;
}

}  // namespace ryv
