// gpgv's status lines as the signature check reads them: lines in the form
// gpgv 2.2 writes them with --status-fd.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/trust/GpgvStatus.h"

namespace {

// The long key ID used in every case; it is the last 16 hex digits of kFingerprint, the way a long
// key ID ends a fingerprint.
constexpr const char* kKey = "36551F85BDCF4AF3";
constexpr const char* kFingerprint = "0E7A1C1F7E3A0F6B9B2C5D3E36551F85BDCF4AF3";

// Wraps `text` as one status line, with the "[GNUPG:] " prefix and a newline; the "lines without
// the prefix" case shows that lines lacking it are ignored.
std::string line(const std::string& text) {
  return "[GNUPG:] " + text + "\n";
}

TEST(GpgvStatus, ReadsWhatGpgvSays) {
  const std::string key = kKey;
  // After the key ID, the rest of the line is the signer, spaces included, as the expected signer
  // in the cases shows.
  const std::string goodsig = line("GOODSIG " + key + " RYV Vendor <vendor@ryv.example>");
  // The first field is the signing key's fingerprint and the last is the primary key's; here both
  // are kFingerprint.
  const std::string validsig = line(std::string("VALIDSIG ") + kFingerprint +
                                    " 2026-12-13 1797120000 0 4 0 22 10 00 " + kFingerprint);
  // Per case, the four flags and the key and signer. EXPSIG sets nothing, not even the key. When
  // ERRSIG comes first, its key wins over a later NO_PUBKEY's, but a later GOODSIG replaces it
  // while noKey stays true.
  const struct {
    const char* name;
    std::string output;
    bool good, valid, bad, noKey;
    std::string key, signer;
  } cases[] = {
      {"good and valid",
       line("NEWSIG") + line("KEY_CONSIDERED " + std::string(kFingerprint) + " 0") + goodsig +
           validsig,
       true, true, false, false, key, "RYV Vendor <vendor@ryv.example>"},
      {"good without VALIDSIG", goodsig, true, false, false, false, key,
       "RYV Vendor <vendor@ryv.example>"},
      {"bad", line("NEWSIG") + line("BADSIG " + key + " RYV Vendor <vendor@ryv.example>"), false,
       false, true, false, key, "RYV Vendor <vendor@ryv.example>"},
      {"expired: nothing it knows", line("EXPSIG " + key + " RYV Vendor <vendor@ryv.example>"),
       false, false, false, false, "", ""},
      {"no public key",
       line("ERRSIG " + key + " 22 10 00 1797120000 9 -") + line("NO_PUBKEY " + key), false, false,
       false, true, key, ""},
      {"NO_PUBKEY alone", line("NO_PUBKEY " + key), false, false, false, true, key, ""},
      {"the first missing key counts",
       line("ERRSIG 1111111111111111 22 10 00 0 9 -") + line("NO_PUBKEY " + key), false, false,
       false, true, "1111111111111111", ""},
      {"GOODSIG names the key after an ERRSIG",
       line("ERRSIG 1111111111111111 22 10 00 0 9 -") + goodsig + validsig, true, true, false, true,
       key, "RYV Vendor <vendor@ryv.example>"},
      {"lines without the prefix", "GOODSIG " + key + " someone\ngpgv: Good signature\n", false,
       false, false, false, "", ""},
      {"no output", "", false, false, false, false, "", ""},
  };
  for (const auto& c : cases) {
    // Tags any failure below with the case's name.
    SCOPED_TRACE(c.name);
    const ryv::GpgvStatus status = ryv::parseGpgvStatus(c.output);
    EXPECT_EQ(c.good, status.good);
    EXPECT_EQ(c.valid, status.valid);
    EXPECT_EQ(c.bad, status.bad);
    EXPECT_EQ(c.noKey, status.noKey);
    EXPECT_EQ(c.key, status.key);
    EXPECT_EQ(c.signer, status.signer);
  }
}

// VALIDSIG names the signing key, then its primary key; a line cut short
// names only what it holds.
TEST(GpgvStatus, ValidsigNamesSigningAndPrimaryKey) {
  // A 40-digit subkey fingerprint that differs from the primary, so the order of the two entries
  // is visible.
  const std::string subkey = "1111111111111111111111111111111111111111";
  EXPECT_EQ((std::vector<std::string>{subkey, kFingerprint}),
            ryv::parseGpgvStatus(line("VALIDSIG " + subkey +
                                      " 2026-12-13 1797120000 0 4 0 22 10 00 " + kFingerprint))
                .fingerprints);
  // Cut after the date, the line yields only the signing fingerprint: no empty or padded second
  // entry.
  EXPECT_EQ((std::vector<std::string>{subkey}),
            ryv::parseGpgvStatus(line("VALIDSIG " + subkey + " 2026-12-13")).fingerprints);
}

}  // namespace
