/*
 * Implements the packing commands. packProduct checks a request, builds the payload tar stream and
 * gzip-compresses it into an unnamed scratch file while hashing it. It then writes the runtime, a
 * PackageHeader, an optional bill of materials and the payload into a new installer.
 * replacePackedSection rewrites one packed section of an existing installer, statementOf verifies
 * an installer's digests and renders an InstallerStatement, and extractSection copies one section
 * out. Each file output goes through ReplacingFile, so a failure leaves the destination path
 * untouched.
 */
#include "pack/Packer.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "pack/GlibcNeed.h"
#include "pack/PackError.h"
#include "pack/PackageWriter.h"
#include "pack/ParallelGzip.h"
#include "pack/PayloadMembers.h"
#include "pack/TarStream.h"
#include "product/CalendarDate.h"
#include "product/GzipStream.h"
#include "product/InstallerStatement.h"
#include "product/MappedRange.h"
#include "product/PackageHeader.h"
#include "product/Product.h"
#include "product/Sbom.h"
#include "product/Sha256.h"
#include "product/SignedImage.h"
#include "product/SupportedList.h"
#include "ryvpal/Exception.h"
#include "ryvpal/fs/Ops.h"

namespace ryv {

namespace {

// Rejects any value isHeaderValue refuses; the message names the option with its leading dashes.
void checkValue(const char* option, const std::string& value) {
  if (!isHeaderValue(value)) {
    throw PackError(std::string("--") + option +
                    " must be given, without control characters or blanks at either end");
  }
}

// Counts the CPUs in this thread's affinity mask, which can be fewer than the machine has, and
// falls back to 1 when the mask cannot be read.
unsigned usableCores() {
  cpu_set_t cores;
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return CPU_COUNT(&cores);
  return 1;
}

}  // namespace

// Without the RYV_PACK_THREADS text every usable core is used; with it, the whole string must be a
// decimal number in range. Worked: with 8 cores the limit is 32, so "12" gives 12, while "12x",
// "0" and "40" are refused.
unsigned packThreads(const char* text) {
  const unsigned cores = usableCores();
  if (text == nullptr) return cores;
  const unsigned most = 4 * cores;
  const char* const end = text + std::strlen(text);
  unsigned threads = 0;
  const auto [stop, error] = std::from_chars(text, end, threads);
  if (error != std::errc() || stop != end || threads < 1 || threads > most) {
    throw PackError("RYV_PACK_THREADS must be a whole number from 1 to " + std::to_string(most) +
                    " (four per usable core), not '" + text + "'");
  }
  return threads;
}

namespace {

// The mode a new executable gets under this process's umask.
unsigned executableMode() {
  // The umask can only be read by setting it, so it is set and then restored at once. Worked: a
  // mask of 027 gives 0777 & ~027 = 0750.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0777 & ~mask;
}

// An unnamed file in the directory of `path`, gone when closed.
fs::File scratchFileBeside(const std::string& path) {
  // The temporary name is created beside `path` and never committed, and the duplicate descriptor
  // keeps the data reachable after that name is removed.
  ReplacingFile probe(path);
  // Unlinked when `probe` ends: nothing stays behind whatever ends the packing.
  const int fd = ::dup(probe.fd());
  if (fd < 0) throw systemError("cannot open a file beside '" + path + "'");
  return fs::File(fd);
}

// The bill of materials at `path`, checked to be a CycloneDX or SPDX
// document in JSON of at most kMaxSbom bytes.
std::string readSbom(const std::string& path) {
  std::string contents;
  // Every outcome is handled, so only a file read whole within kMaxSbom reaches summarizeSbom.
  switch (fs::readRegularFile(path, kMaxSbom, contents)) {
    case fs::RegularRead::Absent:
      throw PackError("the bill of materials '" + path + "' is no readable file");
    case fs::RegularRead::Cut:
      throw PackError("the bill of materials '" + path + "' is larger than " +
                      std::to_string(kMaxSbom) + " bytes");
    case fs::RegularRead::Whole:
      break;
  }
  std::string why;
  if (!summarizeSbom(contents, why))
    throw PackError("the bill of materials '" + path + "' is refused: " + why);
  return contents;
}

// A supported list names a few distributions; more is a mistaken file.
constexpr std::size_t kMaxSupportedList = 64 * 1024;

// The supported list of the file `path` in the header's one-line form;
// raises PackError naming the line that is no entry.
std::string readSupportedList(const std::string& path) {
  std::string text;
  // A missing file and an oversized one are refused alike.
  if (fs::readRegularFile(path, kMaxSupportedList, text) != fs::RegularRead::Whole)
    throw PackError("the supported list '" + path + "' is no readable file of at most " +
                    std::to_string(kMaxSupportedList) + " bytes");
  std::string error;
  const std::optional<std::vector<SupportedEntry>> entries = parseSupportedList(text, error);
  if (!entries) throw PackError("the supported list '" + path + "' is refused: " + error);
  // Returns the entries reformatted by supportedListLine, not the file's own text.
  return supportedListLine(*entries);
}

}  // namespace

std::string packProduct(const PackRequest& request) {
  // The request's values are checked before any file is opened.
  if (!Product::isProductCode(request.product))
    throw PackError("'" + request.product + "' is no product code of the product table (" +
                    Product::productCodes() + ")");
  checkValue("version", request.version);
  checkValue("build-label", request.buildLabel);
  checkValue("build-nr", request.buildNr);
  // The file must carry the runtime note but no payload or header section, so an installer is
  // never packed a second time.
  const PackageInput runtime(request.runtime);
  if (!runtime.isRuntime())
    throw PackError("'" + request.runtime + "' is no ryv runtime: it carries no runtime note");
  if (runtime.payload() || runtime.packed(kHeaderSection))
    throw PackError("'" + request.runtime + "' is a packed installer, not the runtime");

  std::optional<std::string> sbom;
  // Empty paths mean no bill of materials and no supported list; both files are read and checked
  // before the payload is built.
  if (!request.sbom.empty()) sbom = readSbom(request.sbom);
  const std::string supported =
      request.supportedList.empty() ? "" : readSupportedList(request.supportedList);
  std::vector<PayloadMember> members = payloadMembers(request.payloadDir, request.catalogueDir);
  // Computed before `members` is moved into the tar stream.
  const std::string languages = catalogueLanguages(members);
  TarStream tar(std::move(members));

  // Stays open until this function returns; its name is already gone, so the compressed archive
  // never outlives the packing.
  fs::File archive = scratchFileBeside(request.output);
  Sha256 digest;
  std::uint64_t archiveSize = 0;
  GzipOptions options;
  // A thread count of 0 in the request means one thread per usable core.
  options.threads = request.threads ? request.threads : usableCores();
  // The tar stream is made on a thread of its own, ahead of the compressing,
  // and the archive hashed and written on this one; every other thread has
  // ended when the call returns or throws, so `tar` is read here afterwards.
  compressGzip([&](unsigned char* buffer, std::size_t size) { return tar.read(buffer, size); },
               [&](const unsigned char* data, std::size_t size) {
                 // Each compressed chunk is hashed and written in the order it arrives;
                 // archiveSize counts the same bytes and becomes the payload size below.
                 digest.update(data, size);
                 writeAll(archive.fd(), data, size, "the payload archive");
                 archiveSize += size;
               },
               options);

  PackageHeader header;
  header.product = request.product;
  header.build = runtimeBuild(request.version, request.buildLabel, request.buildNr);
  header.payloadDigest = digest.finishHex();
  // These totals are final only after compressGzip has drained the whole tar stream.
  header.catalogueEnd = tar.catalogueEnd();
  header.catalogueDigest = tar.catalogueDigest();
  header.catalogueLanguages = languages;
  header.unpackedBytes = tar.unpackedBytes();
  header.unpackedEntries = tar.unpackedEntries();
  header.unpackedSpace = tar.unpackedSpace();
  header.tarBytes = tar.streamBytes();
  header.supportedDistributions = supported;
  // The runtime reads the catalogues into memory before anything else.
  if (!header.plausible()) {
    throw PackError("the catalogues end at byte " + std::to_string(header.catalogueEnd) +
                    " of the tar stream; the runtime reads at most " +
                    std::to_string(kMaxCatalogueEnd));
  }

  // The header records the digest of the bill of materials, so it must be set before header.text()
  // is taken.
  if (sbom) header.sbomDigest = sha256Hex(sbom->data(), sbom->size());
  // The listing order does not matter, because writePackage lays sections out in kPackedSections
  // order.
  std::vector<AddedSection> sections = {{kHeaderSection, header.text()}};
  if (sbom) sections.push_back({kSbomSection, *sbom});
  ReplacingFile output(request.output);
  // The payload is read from the scratch file starting at offset 0, with the size counted while it
  // was written.
  writePackage(runtime, sections, {archive.fd(), 0, archiveSize}, output.fd());
  // The output name appears only now; any throw before this leaves the temporary file to be
  // removed.
  output.commit(executableMode());
  // Empty when the runtime names no GLIBC_ version.
  return newestGlibc(runtime.table());
}

void replacePackedSection(const std::string& installer, const char* name,
                          const std::string& contents, const std::string& output) {
  // `output` may be `installer` itself: the new file is renamed onto the path only after
  // writePackage has read everything through the still open input.
  const PackageInput input(installer);
  const auto payload = input.payload();
  // Both the payload and the header section must be present.
  if (!payload || !input.packed(kHeaderSection))
    throw PackError("'" + installer + "' is no packed installer");
  std::vector<AddedSection> sections;
  // Walking kPackedSections replaces or adds the named section and keeps every other one that is
  // present, as it was.
  for (const char* kept : kPackedSections) {
    if (std::string(kept) == name) {
      sections.push_back({kept, contents});
    } else if (auto existing = input.packed(kept)) {
      sections.push_back({kept, *existing});
    }
  }
  ReplacingFile written(output);
  writePackage(input, sections, *payload, written.fd());
  // The rewritten installer keeps the input's permission bits rather than those from the umask.
  written.commit(input.mode());
}

std::string statementOf(const std::string& installer, const std::string& expires) {
  // The date form is checked before the installer is opened; an empty `expires` is allowed.
  if (!expires.empty() && !isCalendarDate(expires))
    throw PackError("'" + expires + "' is no day written YYYY-MM-DD");
  const PackageInput input(installer);
  const auto payload = input.payload();
  const auto headerText = input.packed(kHeaderSection);
  PackageHeader header;
  // A missing payload, a missing header and a header that does not parse are all reported as no
  // installer.
  if (!payload || !headerText || !header.parse(*headerText))
    throw PackError("'" + installer + "' is no packed installer");
  // The statement binds the header and so the bill of materials it records.
  const std::string sbomDamage = sbomRecordDamage(input.table(), header);
  if (!sbomDamage.empty()) throw PackError("'" + installer + "' is damaged: " + sbomDamage);
  // Compares the carried bill of materials with the digest the header records.
  if (readCarriedSbom(input.table(), header.sbomDigest).state == CarriedSbom::State::Damaged) {
    throw PackError("the bill of materials of '" + installer +
                    "' does not match its recorded digest");
  }

  std::optional<MappedRange> mapped;
  try {
    // Maps the payload's range of the installer file; a mapping failure is reported with errno's
    // text.
    mapped.emplace(payload->fd, payload->offset, payload->size);
  } catch (const Exception&) {
    throw systemError("cannot map the payload of '" + installer + "'");
  }
  // The whole compressed payload must match its digest before any of it is inflated.
  if (sha256Hex(mapped->data(), payload->size) != header.payloadDigest)
    throw PackError("the payload of '" + installer + "' does not match its recorded digest");
  Sha256 catalogues;
  std::uint64_t inflated = 0;
  try {
    // header.catalogueEnd is passed along; the count of inflated bytes must then equal it exactly,
    // and their hash must equal the recorded catalogue digest.
    inflateGzip(mapped->data(), payload->size, header.catalogueEnd,
                [&](const unsigned char* data, std::size_t size) {
                  catalogues.update(data, size);
                  inflated += size;
                });
  } catch (const Exception&) {
    throw PackError("the payload of '" + installer + "' cannot be inflated");
  }
  if (inflated != header.catalogueEnd || catalogues.finishHex() != header.catalogueDigest)
    throw PackError("the catalogues of '" + installer + "' do not match their recorded digest");

  InstallerStatement statement;
  statement.expires = expires;
  statement.product = header.product;
  statement.payloadDigest = header.payloadDigest;
  statement.payloadSize = payload->size;
  statement.catalogueDigest = header.catalogueDigest;
  // Hashes the header text as carried, byte for byte, not a rendering of the parsed header.
  statement.headerDigest = sha256Hex(headerText->data(), headerText->size());
  try {
    // signedImage reads through the section table; any failure there is reported as an unreadable
    // runtime.
    const std::string image = signedImage(input.table());
    statement.executableDigest = sha256Hex(image.data(), image.size());
  } catch (const Exception&) {
    throw PackError("the runtime of '" + installer + "' cannot be read");
  }
  return statement.text();
}

void extractSection(const std::string& installer, const std::string& name,
                    const std::string& output) {
  const PackageInput input(installer);
  // Any section name is accepted, not only the packed ones.
  const Section* section = input.table().find(name);
  if (!section) throw PackError("'" + installer + "' has no section '" + name + "'");
  // "-" sends the bytes to standard output instead of to a file.
  if (output == "-") {
    copyRange(input.fd(), section->offset(), section->size(), STDOUT_FILENO);
    return;
  }
  ReplacingFile written(output);
  copyRange(input.fd(), section->offset(), section->size(), written.fd());
  // Execute bits are dropped: with a umask of 022 this is 0755 & 0666 = 0644.
  written.commit(executableMode() & 0666);
}

}  // namespace ryv
