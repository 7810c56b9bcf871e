// tools/verify-installer, the check of a signed installer without running
// it, against the installer's own check of the same file: damaged and cut
// copies of a signed installer are refused by both, called incomplete or
// damaged in the same cases, and never end with a signal or a hang.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildComm.h"
#include "InstallerRun.h"
#include "SigningKeys.h"
#include "TestSupport.h"
#include "product/OwnPackage.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/proc/Child.h"

using ::testing::HasSubstr;

namespace {

using ryv::test::InstallerCall;
using ryv::test::InstallerRun;
using ryv::test::readFile;
using ryv::test::TempDir;

const std::string kVerifyInstaller = SDK_BIN_DIR "/verify-installer";
const std::string kStep = "Checking the vendor's signature... ";

using ryv::test::runVerifyInstaller;

// What stands between `prefix` and `suffix` when `text` is exactly
// prefix + something + suffix.
std::optional<std::string> between(const std::string& text, const std::string& prefix,
                                   const std::string& suffix) {
  if (text.size() < prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

Elf64_Ehdr elfHeaderOf(const std::string& bytes) {
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  return header;
}

Elf64_Shdr entryAt(const std::string& bytes, std::size_t at) {
  Elf64_Shdr entry;
  std::memcpy(&entry, bytes.data() + at, sizeof entry);
  return entry;
}

// Where the section table entry of the last section named `name` lies in
// `bytes`, an ELF file with plain numbering.
std::size_t entryOffset(const std::string& bytes, const std::string& name) {
  const Elf64_Ehdr header = elfHeaderOf(bytes);
  const Elf64_Shdr names = entryAt(bytes, header.e_shoff + header.e_shstrndx * sizeof(Elf64_Shdr));
  std::size_t found = 0;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const std::size_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
    if (bytes.compare(names.sh_offset + entryAt(bytes, at).sh_name, name.size() + 1, name.c_str(),
                      name.size() + 1) == 0)
      found = at;
  }
  EXPECT_NE(0u, found) << "no section " << name;
  return found;
}

template <class Value>
void put(std::string& bytes, std::size_t at, Value value) {
  std::memcpy(&bytes[at], &value, sizeof value);
}

// The keys and the routine installer signed by the vendor.
class VerifyInstaller : public ryv::test::SignedRoutineTest {};

// The installer's verdict on a file.
enum class Verdict {
  Accepted,
  // "The installer file '...' is incomplete: ..."
  Incomplete,
  // "The installer file '...' is damaged: ..."
  Damaged,
  // The tables are read, a later check (signature, digests) fails.
  CheckFailed,
};

// Copies of the signed routine installer, each changed in one way, checked
// by the installer (--verify with the vendor's keyring, in English and in
// German) and by verify-installer. Where the file cannot run as a program
// at all (it ends inside the headers the system loads it by, or its loaded
// segments do not fit it, so the system refuses it or its loader fails
// before the installer's code), the installer's package reader is asked in
// this process instead. Both refuse the same files, name the same needed
// size for a file cut short and the same damage, and the installer ends with
// a code, never a signal.
TEST_F(VerifyInstaller, RefusesWhatTheInstallerRefuses) {
  const std::string whole = readFile(signedInstaller());
  const Elf64_Ehdr elf = elfHeaderOf(whole);
  ASSERT_EQ(sizeof(Elf64_Shdr), elf.e_shentsize);
  const std::size_t table = elf.e_shoff;
  const std::size_t namesEntry = table + elf.e_shstrndx * sizeof(Elf64_Shdr);
  const std::size_t headerEntry = entryOffset(whole, "ryv_header");
  const std::size_t payloadEntry = entryOffset(whole, "ryv_payload");
  const std::size_t signatureEntry = entryOffset(whole, "ryv_signature");
  const std::size_t sbomEntry = entryOffset(whole, "ryv_sbom");
  const Elf64_Shdr header = entryAt(whole, headerEntry);
  const Elf64_Shdr sbom = entryAt(whole, sbomEntry);
  ASSERT_NE(0u, sbom.sh_size) << "the signed installer carries no bill of materials";
  const std::size_t sbomName =
      entryAt(whole, namesEntry).sh_offset + entryAt(whole, sbomEntry).sh_name;
  const std::size_t sbomRecord = whole.find("\nsbom-sha256 ", header.sh_offset) + 1;
  ASSERT_LT(sbomRecord, header.sh_offset + header.sh_size);
  const Elf64_Shdr payload = entryAt(whole, payloadEntry);
  ASSERT_EQ(whole.size(), payload.sh_offset + payload.sh_size)
      << "the payload does not end the file";
  // The section that follows the package header in the file.
  std::uint64_t next = whole.size();
  for (std::size_t i = 0; i < elf.e_shnum; ++i) {
    const Elf64_Shdr entry = entryAt(whole, table + i * sizeof(Elf64_Shdr));
    if (entry.sh_type != SHT_NOBITS && entry.sh_size > 0 && entry.sh_offset > header.sh_offset)
      next = std::min<std::uint64_t>(next, entry.sh_offset);
  }
  ASSERT_LE(header.sh_offset + header.sh_size, next);

  const auto cut = [](std::size_t size) { return [=](std::string& b) { b.resize(size); }; };
  const auto field = [](std::size_t at, auto value) {
    return [=](std::string& b) { put(b, at, value); };
  };
  const auto type = [&](std::size_t entry, Elf64_Word value) {
    return field(entry + offsetof(Elf64_Shdr, sh_type), value);
  };
  const auto flags = [&](std::size_t entry, Elf64_Xword value) {
    return field(entry + offsetof(Elf64_Shdr, sh_flags), value);
  };
  const auto offset = [&](std::size_t entry, Elf64_Off value) {
    return field(entry + offsetof(Elf64_Shdr, sh_offset), value);
  };
  // e_shnum 0 and `count` in the first entry's size.
  const auto extended = [&](std::uint64_t count) {
    return [=](std::string& b) {
      put(b, offsetof(Elf64_Ehdr, e_shnum), Elf64_Half{0});
      put(b, table + offsetof(Elf64_Shdr, sh_size), count);
    };
  };
  // The size in the file of the last loaded segment.
  std::size_t loadedSize = 0;
  for (std::size_t i = 0; i < elf.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = elf.e_phoff + i * elf.e_phentsize;
    std::memcpy(&segment, whole.data() + at, sizeof segment);
    if (segment.p_type == PT_LOAD) loadedSize = at + offsetof(Elf64_Phdr, p_filesz);
  }
  ASSERT_NE(0u, loadedSize) << "no loaded segment";
  const std::size_t middle = payload.sh_offset + payload.sh_size / 2;
  const std::uint64_t far = std::uint64_t{1} << 63;

  const struct {
    const char* name;
    std::function<void(std::string&)> change;
    Verdict verdict;
    // Damaged: what both name; CheckFailed: verify-installer's line.
    std::string says;
    // Whether the file runs as a program.
    bool runs = true;
  } rows[] = {
      {"as signed", [](std::string&) {}, Verdict::Accepted, ""},
      {"cut inside the ELF header", cut(40), Verdict::Incomplete, "", false},
      {"cut inside the program headers", cut(elf.e_phoff + 2 * elf.e_phentsize + 10),
       Verdict::Incomplete, "", false},
      {"cut inside the section table", cut(table + 100), Verdict::Incomplete, ""},
      {"cut inside the package header", cut(header.sh_offset + 10), Verdict::Incomplete, ""},
      {"cut inside the payload", cut(middle), Verdict::Incomplete, ""},
      {"one byte short", cut(whole.size() - 1), Verdict::Incomplete, ""},
      {"section entries of 32 bytes", field(offsetof(Elf64_Ehdr, e_shentsize), Elf64_Half{32}),
       Verdict::Damaged, "its section table has entries of 32 bytes"},
      {"program header entries of 40 bytes",
       field(offsetof(Elf64_Ehdr, e_phentsize), Elf64_Half{40}), Verdict::Damaged,
       "its program headers have entries of 40 bytes", false},
      {"a loaded segment far beyond any size", field(loadedSize, std::uint64_t{1} << 45),
       Verdict::Damaged, "a loaded segment would end beyond any installer's size", false},
      {"a loaded segment beyond the file", field(loadedSize, Elf64_Xword{whole.size()}),
       Verdict::Incomplete, "", false},
      {"e_shnum 0, the count in the first entry", extended(elf.e_shnum), Verdict::Accepted, ""},
      {"e_shnum 0 and the names' index in the first entry",
       [&](std::string& b) {
         extended(elf.e_shnum)(b);
         put(b, offsetof(Elf64_Ehdr, e_shstrndx), Elf64_Half{SHN_XINDEX});
         put(b, table + offsetof(Elf64_Shdr, sh_link), Elf64_Word{elf.e_shstrndx});
       },
       Verdict::Accepted, ""},
      {"e_shnum 1", field(offsetof(Elf64_Ehdr, e_shnum), Elf64_Half{1}), Verdict::Damaged,
       "its section table holds no sections"},
      {"e_shnum 0, no count in the first entry", extended(0), Verdict::Damaged,
       "its section table holds no sections"},
      {"e_shnum 0, 70000 sections in the first entry", extended(70000), Verdict::Damaged,
       "its section table claims 70000 sections"},
      {"a section table far beyond the file",
       field(offsetof(Elf64_Ehdr, e_shoff), std::uint64_t{1} << 62), Verdict::Damaged,
       "its section table would end beyond any installer's size"},
      {"the names' index beyond the table",
       field(offsetof(Elf64_Ehdr, e_shstrndx), Elf64_Half(elf.e_shnum + 5)), Verdict::Damaged,
       "its table of section names cannot be found"},
      {"names that are no string table", type(namesEntry, SHT_PROGBITS), Verdict::Damaged,
       "its table of section names cannot be found"},
      {"names flagged compressed", flags(namesEntry, SHF_COMPRESSED), Verdict::Damaged,
       "its table of section names cannot be found"},
      {"names of more than 1 MiB, after the payload",
       [&](std::string& b) {
         offset(namesEntry, b.size())(b);
         put(b, namesEntry + offsetof(Elf64_Shdr, sh_size), Elf64_Xword{(1 << 20) + 1});
         b.append((1 << 20) + 1, '\0');
       },
       Verdict::Damaged, "its table of section names is larger than 1048576 bytes"},
      {"a name beyond the names",
       field(payloadEntry + offsetof(Elf64_Shdr, sh_name), Elf64_Word{0x7fffffff}),
       Verdict::Damaged, "a section's name lies outside the table of names"},
      {"the payload typed NOBITS", type(payloadEntry, SHT_NOBITS), Verdict::Damaged,
       "its section 'ryv_payload' has no contents in the file"},
      {"the payload typed NOBITS, cut inside it",
       [&](std::string& b) {
         type(payloadEntry, SHT_NOBITS)(b);
         b.resize(middle);
       },
       Verdict::Damaged, "its section 'ryv_payload' has no contents in the file"},
      {"the signature typed NOBITS", type(signatureEntry, SHT_NOBITS), Verdict::Damaged,
       "its section 'ryv_signature' has no contents in the file"},
      {"the signature flagged compressed", flags(signatureEntry, SHF_COMPRESSED), Verdict::Damaged,
       "its section 'ryv_signature' is compressed"},
      {"an empty payload", field(payloadEntry + offsetof(Elf64_Shdr, sh_size), Elf64_Xword{0}),
       Verdict::Damaged, "its package header cannot be read"},
      {"the package header at offset 2^63", offset(headerEntry, far), Verdict::Damaged,
       "section " + std::to_string((headerEntry - table) / sizeof(Elf64_Shdr)) +
           " would end beyond any installer's size"},
      {"the package header at offset 2^63, typed NOBITS",
       [&](std::string& b) {
         offset(headerEntry, far)(b);
         type(headerEntry, SHT_NOBITS)(b);
       },
       Verdict::Damaged,
       "section " + std::to_string((headerEntry - table) / sizeof(Elf64_Shdr)) +
           " would end beyond any installer's size"},
      {"the package header grown into the next section",
       field(headerEntry + offsetof(Elf64_Shdr, sh_size), Elf64_Xword{next - header.sh_offset + 1}),
       Verdict::Damaged, "overlap"},
      {"the signature over the section table", offset(signatureEntry, table + 8), Verdict::Damaged,
       "the section table and section"},
      {"the signature over the section table, cut inside the payload",
       [&](std::string& b) {
         offset(signatureEntry, table + 8)(b);
         b.resize(middle);
       },
       Verdict::Damaged, "the section table and section"},
      {"the bill of materials typed NOBITS", type(sbomEntry, SHT_NOBITS), Verdict::Damaged,
       "its section 'ryv_sbom' has no contents in the file"},
      {"the bill of materials 2^62 bytes long",
       field(sbomEntry + offsetof(Elf64_Shdr, sh_size), std::uint64_t{1} << 62), Verdict::Damaged,
       "section " + std::to_string((sbomEntry - table) / sizeof(Elf64_Shdr)) +
           " would end beyond any installer's size"},
      {"a changed bill of materials byte",
       [&](std::string& b) {
         const std::size_t at = sbom.sh_offset + sbom.sh_size / 2;
         b[at] = static_cast<char>(~b[at]);
       },
       Verdict::Damaged,
       "its section 'ryv_sbom' differs from the digest its package header records"},
      {"the bill of materials under another name",
       [&](std::string& b) { b.replace(sbomName, 8, "ryv_sbox"); }, Verdict::Damaged,
       "its section 'ryv_sbom', which its package header records, is missing"},
      {"the header's record of it under another key", [&](std::string& b) { b[sbomRecord] = 'x'; },
       Verdict::Damaged, "its package header does not record its section 'ryv_sbom'"},
      {"the ELF class byte", field(EI_CLASS, std::uint8_t{ELFCLASS32}), Verdict::Damaged,
       "its ELF identification names no 64-bit little-endian program"},
      {"the ELF data byte", field(EI_DATA, std::uint8_t{ELFDATA2MSB}), Verdict::Damaged,
       "its ELF identification names no 64-bit little-endian program"},
      {"a reserved flag in the payload's gzip header",
       [&](std::string& b) { b[payload.sh_offset + 3] |= 0x20; }, Verdict::Damaged,
       "its archive's gzip header sets reserved flags"},
      {"the payload's gzip magic", [&](std::string& b) { b[payload.sh_offset] = 'P'; },
       Verdict::Damaged, "its archive is no gzip stream"},
      {"a changed payload byte", [&](std::string& b) { b[middle] = static_cast<char>(~b[middle]); },
       Verdict::CheckFailed, "verify-installer: the payload differs from the signed one"},
  };
  TempDir dir;
  const std::string installer = dir / "installer";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = whole;
    row.change(bytes);
    ryv::test::writeFile(installer, bytes, 0755);
    const std::string size = std::to_string(bytes.size());
    const std::string file = "The installer file '" + installer + "' is ";
    const std::string own = "verify-installer: '" + installer + "' is ";

    const InstallerRun check = runVerifyInstaller({installer, vendorKeyring()});
    // 1 for a file that does not match its signature, 4 for one the
    // runtime would not run.
    const int code = row.verdict == Verdict::Accepted      ? 0
                     : row.verdict == Verdict::CheckFailed ? 1
                                                           : 4;
    EXPECT_EQ(code, check.code) << check.out << check.err;
    if (row.verdict == Verdict::Accepted) {
      EXPECT_THAT(check.out, HasSubstr("is signed by key " + vendorFingerprint() +
                                       "; payload, bill of materials and executable match\n"));
      EXPECT_EQ("", check.err);
    } else {
      EXPECT_EQ("", check.out);
    }

    // The installer's words on the file: its runs' standard error, or its
    // package reader's message.
    std::vector<std::pair<std::string, std::string>> verdicts;
    if (!row.runs) {
      const ryv::OwnPackage package(installer);
      verdicts.emplace_back("package reader", ryv::packageStateMessage(package, installer) + "\n");
    }
    for (const char* lang : {"C", "de_DE.UTF-8"}) {
      if (!row.runs) continue;
      SCOPED_TRACE(lang);
      const InstallerRun run = ryv::test::runWithOwnCatalogues(
          installer, {"--verify", "--keyring", vendorKeyring()}, lang);
      EXPECT_LT(run.code, 128) << run.err;
      EXPECT_EQ(row.verdict == Verdict::Accepted ? 0 : 2, run.code) << run.out << run.err;
      if (row.verdict == Verdict::CheckFailed) {
        EXPECT_THAT(run.out, HasSubstr(kStep));
      }
      verdicts.emplace_back(lang, run.err);
    }
    for (const auto& [who, message] : verdicts) {
      SCOPED_TRACE(who);
      switch (row.verdict) {
        case Verdict::Accepted:
          EXPECT_EQ("", message);
          break;
        case Verdict::Incomplete: {
          const auto needed =
              between(message, file + "incomplete: it has " + size + " bytes, at least ",
                      " are needed. Download it again.\n");
          if (!needed) {
            ADD_FAILURE() << "not an incomplete file: " << message;
            break;
          }
          EXPECT_EQ(own + "incomplete: it has " + size + " bytes, at least " + *needed +
                        " are needed; download it again\n",
                    check.err);
          break;
        }
        case Verdict::Damaged: {
          const auto damage = between(message, file + "damaged: ", ". Download it again.\n");
          EXPECT_TRUE(damage) << "not a damaged file: " << message;
          if (damage) {
            EXPECT_THAT(*damage, HasSubstr(row.says));
          }
          const auto named = between(check.err, own + "damaged: ", "; download it again\n");
          EXPECT_TRUE(named) << "not a damaged file: " << check.err;
          if (named) {
            EXPECT_THAT(*named, HasSubstr(row.says));
          }
          break;
        }
        case Verdict::CheckFailed:
          EXPECT_EQ(std::string::npos, message.find(file)) << message;
          EXPECT_EQ(row.says + "\n", check.err);
          break;
      }
    }
  }
}

// An installer signed with an expiry date is refused once the day is over
// (UTC), unless --allow-expired accepts it with a warning; one valid through
// today or until tomorrow, and one signed without a date (the statement's
// previous form), pass.
TEST_F(VerifyInstaller, ExpiryIsChecked) {
  TempDir dir;
  const auto [yesterday, today, tomorrow] = ryv::test::expiryDays();
  const struct {
    std::string expires;
    bool expired;
    const char* says;  // the end of the verdict's line
  } cases[] = {
      {yesterday, true, "; the signature expired on "},
      {today, false, "; the signature is valid until "},
      {tomorrow, false, "; the signature is valid until "},
      {"", false, "payload, bill of materials and executable match\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires);
    const std::string installer = dir / "installer";
    keys().sign(RYV_TEST_INSTALLER_ROUTINE, installer, c.expires);
    for (const bool allow : {false, true}) {
      SCOPED_TRACE(allow);
      std::vector<std::string> arguments = {installer, vendorKeyring()};
      if (allow) arguments.insert(arguments.begin(), "--allow-expired");
      const InstallerRun check = runVerifyInstaller(arguments);
      if (c.expired && !allow) {
        EXPECT_EQ(1, check.code) << check.out << check.err;
        EXPECT_EQ("verify-installer: the signature expired on " + c.expires +
                      "; ask the vendor for a current installer (--allow-expired accepts it)\n",
                  check.err);
        continue;
      }
      EXPECT_EQ(0, check.code) << check.out << check.err;
      EXPECT_THAT(check.out, HasSubstr(c.says + c.expires));
      EXPECT_EQ(c.expired ? "verify-installer: the signature expired on " + c.expires +
                                "; accepted as --allow-expired asks\n"
                          : "",
                check.err);
    }
  }
}

// The files verify-installer is given: a signature by a key outside the
// keyring, an unsigned installer, a file that is absent, a directory, and a
// keyring that is absent, each refused in one line with code 1; the runtime
// without a product (in the runtime's words) and a file that is no ELF file
// with code 4, as no installer; misuse, an option where --sbom wants its
// file included, ends with code 2; a bill of materials that cannot be
// written is one line of its own with code 3.
TEST_F(VerifyInstaller, NamesWhatItCannotCheck) {
  const std::string kUsage =
      "usage: verify-installer [--allow-expired] [--sbom <file>|-] <installer> <keyring>\n"
      "exit codes: 0 verified, 1 not verified, 2 misuse, 3 the bill of materials cannot be "
      "written,\n  4 no installer, incomplete or damaged\n";
  TempDir dir;
  const std::string absent = dir / "absent";
  ryv::test::writeFile(dir / "notes.txt", std::string(100, 'n') + "\n");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int code;
    std::string err;
  } cases[] = {
      {"another keyring",
       {signedInstaller(), otherKeyring()},
       1,
       "verify-installer: the signature is not good for the keys in '" + otherKeyring() +
           "': it is signed by key " + vendorFingerprint() + ", which is none of them\n"},
      {"unsigned",
       {RYV_TEST_INSTALLER_ROUTINE, vendorKeyring()},
       1,
       "verify-installer: '" RYV_TEST_INSTALLER_ROUTINE "' carries no signature\n"},
      {"an absent installer",
       {absent, vendorKeyring()},
       1,
       "verify-installer: '" + absent + "' is not a readable file\n"},
      {"a directory",
       {dir.path(), vendorKeyring()},
       1,
       "verify-installer: '" + dir.path() + "' is not a readable file\n"},
      {"an absent keyring",
       {signedInstaller(), absent},
       1,
       "verify-installer: '" + absent + "' is not a readable file\n"},
      {"the runtime without a product",
       {RYV_RUNTIME, vendorKeyring()},
       4,
       "verify-installer: '" RYV_RUNTIME
       "' is the installer runtime without a product; ryv-pack packs a product onto it\n"},
      {"a text file",
       {dir / "notes.txt", vendorKeyring()},
       4,
       "verify-installer: '" + dir / "notes.txt" + "' is no installer: it is no ELF file\n"},
      {"one argument", {signedInstaller()}, 2, kUsage},
      {"--sbom without its file", {"--sbom", signedInstaller(), vendorKeyring()}, 2, kUsage},
      {"--sbom followed by an option",
       {"--sbom", "--allow-expired", signedInstaller(), vendorKeyring()},
       2,
       kUsage},
      {"a bill of materials that cannot be written",
       {"--sbom", absent + "/missing/sbom.json", signedInstaller(), vendorKeyring()},
       3,
       "verify-installer: the bill of materials cannot be written to '" + absent +
           "/missing/sbom.json'\n"},
      {"an unknown option", {"--sbom-file", absent, signedInstaller(), vendorKeyring()}, 2, kUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InstallerRun run = runVerifyInstaller(c.arguments);
    EXPECT_EQ(c.code, run.code);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ("", run.out);
  }
}

// A file the caller cannot read (a root-owned 0600 copy, checked by the test
// account) is refused in one line, without the words of the tools that
// would read it.
TEST_F(VerifyInstaller, UnreadableFileIsNamed) {
  ASSERT_NE(nullptr, ryv::test::testAccount()) << "no test account";
  TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  const std::string installer = ryv::test::copyOf(signedInstaller(), dir, "installer");
  ASSERT_EQ(0, ::chmod(installer.c_str(), 0600));
  ryv::test::writeFile(dir / "vendor.gpg", readFile(vendorKeyring()), 0644);
  InstallerCall call;
  call.installer = ryv::test::copyOf(kVerifyInstaller, dir, "verify-installer");
  call.arguments = {installer, dir / "vendor.gpg"};
  call.buildCatalogues = false;
  const InstallerRun run = ryv::test::runInstaller(ryv::test::accountCall(call));
  EXPECT_EQ(1, run.code);
  EXPECT_EQ("verify-installer: '" + installer + "' is not a readable file\n", run.err);
  EXPECT_EQ("", run.out);
}

// verify-installer reads the installer through od (the tables) and
// tail | head -c (the sections it digests); wrappers in front of the real
// tools record how much each call reads. A valid installer, with plain and
// with extended section numbering, is checked reading each byte of the file
// about once: no more than its size and its program headers (read for the
// tables and again as part of the loaded image), at least its payload,
// package header, bill of materials, signature and loaded image.
TEST_F(VerifyInstaller, ReadsTheFileOnce) {
  TempDir dir;
  ASSERT_EQ(0, ::mkdir((dir / "bin").c_str(), 0755));
  const std::string log = dir / "reads";
  for (const char* tool : {"od", "head"}) {
    ryv::test::writeFile(dir / (std::string("bin/") + tool),
                         std::string("#!/bin/sh\nprintf '%s\\n' \"") + tool + " $*\" >>'" + log +
                             "'\nexec '" + ryv::fs::findProgram(tool) + "' \"$@\"\n",
                         0755);
  }
  const std::string whole = readFile(signedInstaller());
  const Elf64_Ehdr elf = elfHeaderOf(whole);
  std::uint64_t loadedEnd = 0;
  for (std::size_t i = 0; i < elf.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, whole.data() + elf.e_phoff + i * elf.e_phentsize, sizeof segment);
    if (segment.p_type == PT_LOAD)
      loadedEnd = std::max<std::uint64_t>(loadedEnd, segment.p_offset + segment.p_filesz);
  }
  std::uint64_t needed = loadedEnd;
  for (const char* name : {"ryv_payload", "ryv_header", "ryv_sbom", "ryv_signature"})
    needed += entryAt(whole, entryOffset(whole, name)).sh_size;
  std::string extended = whole;
  put(extended, offsetof(Elf64_Ehdr, e_shnum), Elf64_Half{0});
  put(extended, elf.e_shoff + offsetof(Elf64_Shdr, sh_size), std::uint64_t{elf.e_shnum});
  ryv::test::writeFile(dir / "extended", extended, 0755);

  for (const std::string& installer : {signedInstaller(), dir / "extended"}) {
    SCOPED_TRACE(installer);
    ryv::test::writeFile(log, "");
    const InstallerRun run =
        runVerifyInstaller({installer, vendorKeyring()},
                           dir / "bin" + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    ASSERT_EQ(0, run.code) << run.err;
    // "od ... -N <count> <installer>" and "head -c <count>".
    std::uint64_t read = 0;
    std::istringstream calls(readFile(log));
    for (std::string line; std::getline(calls, line);) {
      std::istringstream words(line);
      std::vector<std::string> word{std::istream_iterator<std::string>(words), {}};
      for (std::size_t i = 1; i + 1 < word.size(); ++i) {
        if ((word[0] == "od" && word[i] == "-N" && word.back() == installer) ||
            (word[0] == "head" && word[i] == "-c"))
          read += std::stoull(word[i + 1]);
      }
    }
    EXPECT_GE(read, needed) << readFile(log);
    EXPECT_LE(read, whole.size() + elf.e_phnum * elf.e_phentsize) << readFile(log);
  }
}

}  // namespace
