// The installer's inflater against gzip itself, on archives gzip made.
#include "product/GzipStream.h"

#include <optional>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "InstallerRun.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"

namespace {

using ryv::test::readFile;
using ryv::test::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// What inflateGzip makes of `archive` up to `limit`, and what it reported
// as read.
struct Inflated {
  // Everything the output callback received, appended in the order of the calls.
  std::string data;
  // The last count the progress callback passed; it stays 0 if that callback is never called.
  std::uint64_t consumed = 0;
};

// With the default kWholeStream the whole stream is inflated; a smaller `limit` asks for only that
// many leading bytes of output.
Inflated inflate(const std::string& archive, std::uint64_t limit = ryv::kWholeStream) {
  Inflated result;
  ryv::inflateGzip(
      reinterpret_cast<const unsigned char*>(archive.data()), archive.size(), limit,
      [&](const unsigned char* data, std::size_t size) {
        result.data.append(reinterpret_cast<const char*>(data), size);
      },
      [&](std::uint64_t consumed) {
        // The consumed count must never go down from one report to the next.
        EXPECT_LE(result.consumed, consumed) << "what was read went back";
        result.consumed = consumed;
      });
  return result;
}

// `gzip -dc` of `archive`: its output, or nothing when it refuses it.
std::optional<std::string> gunzip(const TempDir& dir, const std::string& archive) {
  // Always the same file name, so each call overwrites the archive of the previous one.
  ryv::test::writeFile(dir / "archive.gz", archive);
  ryv::aux::ChildComm gzip;
  gzip.args = {ryv::fs::findProgram("gzip"), "-dc", dir / "archive.gz"};
  const std::string none;
  std::string out, err;
  // A false result from pipe is taken as gzip refusing the archive.
  if (!gzip.pipe(&none, &out, &err)) return std::nullopt;
  return out;
}

// `contents` compressed by gzip at `level`.
std::string gzipped(const TempDir& dir, const std::string& contents, const char* level) {
  ryv::test::writeFile(dir / "plain", contents);
  // "-n" keeps name and time stamp out of the header, so equal contents give equal bytes; "-f"
  // lets gzip replace the plain.gz of an earlier call.
  ryv::test::runTool({"gzip", "-n", "-f", level, dir / "plain"});
  return readFile(dir / "plain.gz");
}

// 3 MiB of text and random bytes, in runs that compress well and not at all.
std::string mixedContents() {
  // The fixed seed makes every call return the same bytes, which RefusesWhatGzipRefuses relies on
  // when it calls this again for the length.
  std::mt19937 random(7);
  std::string contents;
  // 3u << 20 is 3,145,728 bytes; each round adds 2000 text lines and 50,000 random bytes, so the
  // result can be up to one round longer.
  while (contents.size() < (3u << 20)) {
    for (int i = 0; i < 2000; ++i)
      contents += "line " + std::to_string(i % 97) + " of the product's files\n";
    for (int i = 0; i < 50000; ++i)
      contents += static_cast<char>(random());
  }
  return contents;
}

// Whole archives and leading parts of them inflate to what gzip gives,
// and the whole archive is read.
TEST(GzipStream, InflatesWhatGzipInflates) {
  TempDir dir;
  const std::string mixed = mixedContents();
  const struct {
    const char* name;
    std::string archive;
  } cases[] = {
      {"the routine's payload", readFile(RYV_TEST_INSTALLER_ROUTINE_ARCHIVE)},
      {"the demo payload", readFile(RYV_INSTALLER_ARCHIVE)},
      {"mixed data, best", gzipped(dir, mixed, "-9")},
      {"mixed data, fastest", gzipped(dir, mixed, "-1")},
      {"nothing", gzipped(dir, "", "-9")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = gunzip(dir, c.archive);
    ASSERT_TRUE(expected.has_value());
    const Inflated whole = inflate(c.archive);
    EXPECT_TRUE(whole.data == *expected) << "inflated data differs from gzip's";
    // The reported count must reach the archive's full size, trailer included.
    EXPECT_EQ(c.archive.size(), whole.consumed);
    // Limits of 1 byte, 87,040 bytes and the whole output. A limit past the output is skipped: for
    // "nothing" the output is empty, so only the limit 0 runs and must give nothing.
    for (const std::uint64_t limit : {std::uint64_t{1}, std::uint64_t{512} * 170,
                                      static_cast<std::uint64_t>(expected->size())}) {
      if (limit > expected->size()) continue;
      SCOPED_TRACE(limit);
      // A leading part must equal gzip's output cut at the same length, and inflating it must not
      // raise.
      EXPECT_TRUE(inflate(c.archive, limit).data == expected->substr(0, limit));
    }
  }
}

// What gzip refuses, the inflater refuses, saying what is wrong; a leading
// part of the stream longer than the data says how much is missing.
TEST(GzipStream, RefusesWhatGzipRefuses) {
  TempDir dir;
  const std::string archive = gzipped(dir, mixedContents(), "-6");
  // Half the compressed size lands inside the deflate data, past the header.
  const std::size_t middle = archive.size() / 2;
  auto flipped = [&](std::size_t at) {
    std::string bytes = archive;
    // Complements every bit of the byte at `at`.
    bytes[at] = static_cast<char>(~bytes[at]);
    return bytes;
  };
  std::string reservedFlag = archive;
  // Byte 3 is the gzip flags byte; 0x20 is one of its reserved bits.
  reservedFlag[3] = static_cast<char>(reservedFlag[3] | 0x20);
  const struct {
    const char* name;
    std::string archive;
    const char* damage;  // null: any "its archive ..." phrase
  } cases[] = {
      {"cut inside the header", archive.substr(0, 5), "its archive is cut short"},
      {"cut in the middle", archive.substr(0, middle), "its archive is cut short"},
      {"cut inside the trailer", archive.substr(0, archive.size() - 3), "its archive is cut short"},
      {"trailing bytes", archive + "junk", "its archive has 4 bytes after the end of its data"},
      {"not gzip", "PK\x03\x04" + archive.substr(4), "its archive is no gzip stream"},
      {"another method", archive.substr(0, 2) + '\x07' + archive.substr(3),
       "its archive's gzip header names an unknown compression method"},
      {"a reserved flag", reservedFlag, "its archive's gzip header sets reserved flags"},
      {"a wrong checksum", flipped(archive.size() - 6),
       "its archive cannot be inflated: incorrect data check"},
      {"a changed byte in the data", flipped(middle), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every damaged archive must be one that gzip refuses as well.
    EXPECT_FALSE(gunzip(dir, c.archive).has_value()) << "gzip accepts it";
    // The header check alone must report damage exactly when the archive holds a full 10-byte
    // header whose first four bytes differ from the good archive's. So "a reserved flag" is caught
    // there, while the 5-byte cut and "a changed byte in the data" are not.
    EXPECT_EQ(c.archive.size() >= 10 && c.archive.compare(0, 4, archive, 0, 4) != 0,
              !ryv::gzipHeaderDamage(reinterpret_cast<const unsigned char*>(c.archive.data()),
                                     c.archive.size())
                   .empty())
        << "the header alone tells";
    // Inflating must raise ArchiveDamage, and the second lambda checks its message.
    ryv::test::expectRaised<ryv::ArchiveDamage>([&] { inflate(c.archive); },
                                                [&](const ryv::ArchiveDamage& e) {
                                                  if (c.damage) {
                                                    EXPECT_EQ(c.damage, e.message());
                                                  } else {
                                                    EXPECT_THAT(e.message(),
                                                                StartsWith("its archive "));
                                                  }
                                                });
  }
  // The same seed gives the same contents, so this is the exact inflated length; asking for 100
  // bytes more must report that it ends 100 bytes early.
  const std::uint64_t length = mixedContents().size();
  ryv::test::expectRaised<ryv::ArchiveDamage>([&] { inflate(archive, length + 100); },
                                              [](const ryv::ArchiveDamage& e) {
                                                EXPECT_EQ("its archive ends 100 bytes early",
                                                          e.message());
                                              });
}

}  // namespace
