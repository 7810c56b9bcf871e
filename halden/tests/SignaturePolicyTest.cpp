// One policy for the vendor's signature whichever tool checks it: keys and
// signatures made by the real gpg (with faked times, SHA-1, a revocation),
// read by the installer's own OpenPGP reader, and whole installers checked
// by the test account with gpgv, with sqv alone, and with neither on its
// search path.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "SigningKeys.h"
#include "TestSupport.h"
#include "openpgp/Keys.h"
#include "openpgp/Sha1.h"
#include "openpgp/Signature.h"
#include "ryvpal/Strings.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;

namespace {

using ryv::test::InstallerCall;
using ryv::test::InstallerRun;
using ryv::test::readFile;
using ryv::test::TempDir;

// Every case expects this prefix on standard output, since the step is announced before its
// outcome, which may then come on standard error.
const std::string kStep = "Checking the vendor's signature... ";
const std::string kVendor = ryv::test::SigningKeys::kVendor;

// Keys beside the vendor's: one that expired after it signed, one revoked
// after it signed; installers signed by each and by the vendor with SHA-1
// and with a date days ahead.
class SignaturePolicy : public ryv::test::SignedRoutineTest {
 protected:
  // Runs before each test, but the keys and installers it makes live in static members and the key
  // directory, so they are made only once per suite.
  void SetUp() override {
    SignedRoutineTest::SetUp();
    // made_ is cleared only in TearDownTestSuite, so every later test in the suite reuses the
    // fingerprints recorded by the first SetUp.
    if (made_) return;
    made_ = true;
    // One clock reading for all faked times, so the day offsets below stay consistent with each
    // other.
    const std::time_t now = std::time(nullptr);
    // gpg's --faked-system-time with a trailing "!" freezes gpg's clock at that second, so key
    // creation and signing dates are exact.
    const auto at = [](std::time_t when) {
      return "--faked-system-time=" + std::to_string(when) + "!";
    };
    // Made ten days ago with a two-day lifetime, the key expired eight days ago; signing nine days
    // ago happens while it is still valid, so only the later expiry can refuse it.
    expiredFingerprint_ =
        keys().makeKey(kExpired, path("expired.gpg"), "2d", {at(now - 10 * 86400)});
    keys().signBy(RYV_TEST_INSTALLER_ROUTINE, path("by-expired"), "expired@ryv.example",
                  {at(now - 9 * 86400)});
    // No faked time, so this key is made and signs now; the revocation comes after the signature,
    // which is what the refusal message is about.
    revokedFingerprint_ = keys().makeKey(kRevoked, path("revoked.gpg"));
    keys().signBy(RYV_TEST_INSTALLER_ROUTINE, path("by-revoked"), "revoked@ryv.example", {});
    // Must follow signBy: a revoked key could no longer sign, and the keyring file is rewritten
    // with the revocation.
    keys().revoke(revokedFingerprint_, kRevoked, path("revoked.gpg"));
    // A primary key that certifies and a subkey of its own that signs.
    subkeyOwner_ = keys().makeKey(kSubkeyOwner, path("subkey.gpg"));
    // Adds an ed25519 signing subkey to the fresh primary key inside gpg's home; the export below
    // then rewrites subkey.gpg so it holds both keys.
    keys().gpg(
        {"gpg", "--batch", "--passphrase", "", "--quick-add-key", subkeyOwner_, "ed25519", "sign"});
    keys().gpg(
        {"gpg", "--batch", "--export", "--output", path("subkey.gpg"), "--yes", subkeyOwner_});
    std::string subkey;
    std::istringstream listing(
        keys().gpg({"gpg", "--batch", "--with-colons", "--with-subkey-fingerprints", "--list-keys",
                    subkeyOwner_}));
    // In the colon listing a line starting "fpr:" has nine empty fields, so the 40 hex digits
    // start at offset 12. The subkey is listed after the primary key, so the last match, which
    // overwrites the earlier one, is the subkey.
    for (std::string line; std::getline(listing, line);) {
      if (line.compare(0, 4, "fpr:") == 0) subkey = line.substr(12, 40);
    }
    // The trailing "!" makes gpg sign with exactly that subkey rather than picking a key for the
    // user id.
    keys().signBy(RYV_TEST_INSTALLER_ROUTINE, path("by-subkey"), subkey + "!", {});
    // Signed by the vendor's key but with SHA-1 as the digest, for the policy that refuses SHA-1.
    keys().signBy(RYV_TEST_INSTALLER_ROUTINE, path("sha1"), "vendor@ryv.example",
                  {"--digest-algo", "SHA1"});
    // Frozen five days ahead, so the signature claims a creation date in the future.
    keys().signBy(RYV_TEST_INSTALLER_ROUTINE, path("future"), "vendor@ryv.example",
                  {at(now + 5 * 86400)});
  }
  // Resets the guard so another suite run makes fresh keys in a fresh key directory.
  static void TearDownTestSuite() {
    made_ = false;
    SignedRoutineTest::TearDownTestSuite();
  }

  // Files of this suite sit in the shared key directory beside the vendor's keyring.
  static std::string path(const std::string& name) { return keys().dir() / name; }

  static constexpr const char* kExpired = "Expired Key <expired@ryv.example>";
  static constexpr const char* kRevoked = "Revoked Key <revoked@ryv.example>";
  static constexpr const char* kSubkeyOwner = "Subkey Owner <subkey@ryv.example>";
  inline static bool made_ = false;
  inline static std::string expiredFingerprint_, revokedFingerprint_, subkeyOwner_;
};

// The keys as gpg lists them: fingerprint, expiry, revocation.
TEST_F(SignaturePolicy, KeysReadAsGpgListsThem) {
  // Each keyring holds exactly one primary key, so the reader must return a single key whose own
  // and primary fingerprints agree.
  const struct {
    std::string keyring, fingerprint, userId;
    bool expires, revoked;
  } cases[] = {
      {vendorKeyring(), vendorFingerprint(), kVendor, false, false},
      {path("expired.gpg"), expiredFingerprint_, kExpired, true, false},
      {path("revoked.gpg"), revokedFingerprint_, kRevoked, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userId);
    std::vector<ryv::openpgp::PublicKey> keys;
    ASSERT_EQ(ryv::openpgp::KeyringForm::PublicKeys,
              ryv::openpgp::readPublicKeys(readFile(c.keyring), keys));
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ(c.fingerprint, keys[0].fingerprint);
    EXPECT_EQ(c.fingerprint, keys[0].primaryFingerprint);
    // A v4 key id is the last 16 of the 40 hex digits, hence substr(24).
    EXPECT_EQ(c.fingerprint.substr(24), keys[0].keyId);
    EXPECT_EQ(c.userId, keys[0].userId);
    EXPECT_EQ(c.revoked, keys[0].revoked);
    if (c.expires) {
      // Two days after it was made, ten days ago.
      EXPECT_EQ(keys[0].created + 2 * 86400, keys[0].expires);
      EXPECT_LT(keys[0].expires, std::time(nullptr));
    } else {
      // Zero stands for a key that never expires.
      EXPECT_EQ(0, keys[0].expires);
    }
  }
  // gpg's own keybox and an armored export are no keyrings of public keys.
  std::vector<ryv::openpgp::PublicKey> none;
  // The keybox is recognised by its form and reported as such, so callers can name it in their
  // refusal.
  EXPECT_EQ(ryv::openpgp::KeyringForm::Keybox,
            ryv::openpgp::readPublicKeys(readFile(keys().home() + "/pubring.kbx"), none));
  // ASCII armor is not read as binary packets, so an armored export counts as Other, as does empty
  // input.
  EXPECT_EQ(ryv::openpgp::KeyringForm::Other,
            ryv::openpgp::readPublicKeys(
                keys().gpg({"gpg", "--batch", "--armor", "--export", kVendor}), none));
  EXPECT_EQ(ryv::openpgp::KeyringForm::Other, ryv::openpgp::readPublicKeys("", none));
  // None of the three refused inputs may leave keys behind in the output vector.
  EXPECT_TRUE(none.empty());
  // A subkey names its primary key and is found by its own fingerprint.
  std::vector<ryv::openpgp::PublicKey> pair;
  ASSERT_EQ(ryv::openpgp::KeyringForm::PublicKeys,
            ryv::openpgp::readPublicKeys(readFile(path("subkey.gpg")), pair));
  // Primary first, subkey second, matching the order of the export.
  ASSERT_EQ(2u, pair.size());
  EXPECT_EQ(subkeyOwner_, pair[1].primaryFingerprint);
  // findKey matches by fingerprint when the key id is empty and by key id when the fingerprint is
  // empty; it returns a pointer into the vector itself.
  EXPECT_EQ(&pair[1], ryv::openpgp::findKey(pair, pair[1].fingerprint, ""));
  EXPECT_EQ(&pair[1], ryv::openpgp::findKey(pair, "", pair[1].keyId));
}

// SHA-1 as FIPS 180 gives it, across a block's end.
TEST(Sha1, KnownDigests) {
  // The 56-character input leaves no room for the padding byte and the 8-byte length in its
  // 64-byte block, so padding spills into a second block; 1000 bytes span sixteen blocks.
  const struct {
    std::string input, digest;
  } cases[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {std::string(1000, 'a'), "291E9A6C66994949B57BA5E650361E98FC36B1BA"},
  };
  for (const auto& c : cases) {
    const auto digest = ryv::openpgp::sha1(c.input.data(), c.input.size());
    // Compared as uppercase hex; on failure the input's size is printed instead of the possibly
    // long input.
    EXPECT_EQ(c.digest, ryv::hexDump(digest.data(), digest.size(), true)) << c.input.size();
  }
}

// What a signature says of itself: its key, hash and date.
TEST_F(SignaturePolicy, SignatureFactsAsGpgWroteThem) {
  TempDir dir;
  const std::time_t now = std::time(nullptr);
  const struct {
    std::string installer;
    int hash;
    // 8 and 2 are OpenPGP's numbers for SHA-256 and SHA-1. The window allows an hour since the
    // suite made the signatures, and an hour either side of the frozen future time.
    std::time_t from, to;  // when it says it was made
  } cases[] = {
      {signedInstaller(), 8, now - 3600, now},
      {path("sha1"), 2, now - 3600, now},
      {path("future"), 8, now + 5 * 86400 - 3600, now + 5 * 86400 + 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installer);
    // objcopy is given a separate output file, so the installer itself is left unchanged while the
    // section is written out.
    ryv::test::runTool({"objcopy", "--dump-section", "ryv_signature=" + dir / "section",
                        c.installer, dir / "scratch"});
    const std::string section = readFile(dir / "section");
    // The section holds the statement text first, so parsing starts at the armor.
    const auto facts =
        ryv::openpgp::readDetachedSignature(section.substr(section.find("-----BEGIN PGP")));
    ASSERT_TRUE(facts);
    EXPECT_EQ(vendorFingerprint(), facts->issuerFingerprint);
    EXPECT_EQ(vendorId(), facts->issuerKeyId);
    EXPECT_EQ(c.hash, facts->hashAlgorithm);
    ASSERT_TRUE(facts->created);
    EXPECT_GE(*facts->created, c.from);
    EXPECT_LE(*facts->created, c.to);
  }
  // Both text with no armor and armor whose body is no valid base64 packet give an empty result.
  EXPECT_FALSE(ryv::openpgp::readDetachedSignature("no signature"));
  EXPECT_FALSE(ryv::openpgp::readDetachedSignature(
      "-----BEGIN PGP SIGNATURE-----\n\n!!!!\n-----END PGP SIGNATURE-----\n"));
}

// The test account's run of `installer --verify` with `keyring`, with only
// `tools` (and tar and sha256sum) on its search path.
InstallerRun verifyWith(const std::string& installer, const std::string& keyring,
                        const std::vector<std::string>& tools) {
  TempDir bin;
  // The temporary directory is made private; the test account needs to enter it to run the copies
  // and links inside.
  EXPECT_EQ(0, ::chmod(bin.path().c_str(), 0755));
  std::vector<std::string> linked = tools;
  // tar and sha256sum are always linked because the check needs them whichever signature tool is
  // offered.
  linked.insert(linked.end(), {"tar", "sha256sum"});
  for (const std::string& tool : linked) {
    EXPECT_FALSE(ryv::fs::findProgram(tool).empty()) << tool << " is needed";
    ryv::test::makeLink(bin / tool, ryv::fs::findProgram(tool));
  }
  InstallerCall call;
  call.installer = ryv::test::copyOf(installer, bin, "installer");
  // Both files are copied into the directory so the test account can read them wherever the
  // originals lie.
  call.arguments = {"--verify", "--keyring", ryv::test::copyOf(keyring, bin, "trusted.gpg")};
  // The search path is this directory alone, so only the linked tools can be found.
  call.path = bin.path();
  call.cwd = "/";
  return ryv::test::runInstaller(ryv::test::accountCall(call));
}

// Each case answers the same with gpgv and with sqv, which differ by
// themselves on all but the first.
TEST_F(SignaturePolicy, BothToolsAnswerAlike) {
  const std::string verified =
      kStep + "succeeded\nSigned by key " + vendorFingerprint() + " (" + kVendor + ")\n";
  const struct {
    const char* name;
    std::string installer, keyring;
    // An empty part matches any output, so a good case only checks the code and the out part.
    std::string out, err;  // parts of them; none for a good signature
  } cases[] = {
      {"good", signedInstaller(), vendorKeyring(), verified, ""},
      {"good, by a signing subkey", path("by-subkey"), path("subkey.gpg"),
       kStep + "succeeded\nSigned by key " + subkeyOwner_ + " (" + kSubkeyOwner + ")\n", ""},
      {"SHA-1", path("sha1"), vendorKeyring(), kStep,
       "The signature by key " + vendorFingerprint() +
           " was made with SHA-1, which is not trusted any more.\n"},
      {"dated days ahead", path("future"), vendorKeyring(), kStep,
       "The signature by key " + vendorFingerprint() + " is dated " +
           ryv::utcDay(std::time(nullptr) + 5 * 86400)},
      {"key expired since it signed", path("by-expired"), path("expired.gpg"), kStep,
       "The key " + expiredFingerprint_ + " that signed the installer expired on " +
           ryv::utcDay(std::time(nullptr) - 8 * 86400) + ".\n"},
      {"key revoked since it signed", path("by-revoked"), path("revoked.gpg"), kStep,
       "The key " + revokedFingerprint_ + " that signed the installer has been revoked.\n"},
      {"another key", signedInstaller(), otherKeyring(), kStep,
       "The installer is signed by key " + vendorFingerprint() +
           ", which is none of the trusted keys.\n"},
  };
  for (const char* tool : {"gpgv", "sqv"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tool) + ": " + c.name);
      const InstallerRun result = verifyWith(c.installer, c.keyring, {tool});
      // A refused signature ends the run with code 2.
      EXPECT_EQ(c.err.empty() ? 0 : 2, result.code) << result.out << result.err;
      EXPECT_THAT(result.out, HasSubstr(c.out));
      EXPECT_THAT(result.err, HasSubstr(c.err));
    }
  }
}

// A keyring neither tool reads alike is refused by name; a signature that
// does not match is refused with the tool's own first line; without either
// tool the run names both packages.
TEST_F(SignaturePolicy, WhatNoToolDecides) {
  TempDir dir;
  ryv::test::runTool({"objcopy", "--dump-section", "ryv_signature=" + dir / "section",
                      signedInstaller(), dir / "scratch"});
  std::string changed = readFile(dir / "section");
  // "payload-size " is 13 characters; putting a 1 in front of the number turns, say, "payload-size
  // 12" into "payload-size 112", so the statement no longer matches its signature.
  changed.replace(changed.find("payload-size "), 13, "payload-size 1");
  ryv::test::writeFile(dir / "changed.section", changed);
  // The changed section goes onto the unsigned routine installer, giving an installer whose only
  // flaw is the altered statement.
  ryv::test::runTool({SDK_BIN_DIR "/ryv-pack", "--attach-signature", dir / "changed.section",
                      RYV_TEST_INSTALLER_ROUTINE, dir / "changed"});
  ryv::test::writeFile(dir / "armored.gpg",
                       keys().gpg({"gpg", "--batch", "--armor", "--export", kVendor}));
  // The keybox and armored messages begin at the quote after the path, since the keyring is
  // checked under its copy's name inside the run's own directory.
  const struct {
    const char* name;
    std::string installer, keyring;
    std::vector<std::string> tools;
    std::string err;
  } cases[] = {
      {"keybox",
       signedInstaller(),
       keys().home() + "/pubring.kbx",
       {"gpgv", "sqv"},
       "' is a GnuPG keybox, which not every signature checker reads: export its keys with 'gpg "
       "--export' into a keyring of OpenPGP public keys.\n"},
      {"armored keyring",
       signedInstaller(),
       dir / "armored.gpg",
       {"gpgv", "sqv"},
       "' holds no OpenPGP public keys; a keyring is what 'gpg --export' writes.\n"},
      {"changed statement, gpgv",
       dir / "changed",
       vendorKeyring(),
       {"gpgv"},
       "The signature by key " + vendorFingerprint() +
           " does not match the signed statement: the signature or the statement was changed.\n"},
      {"changed statement, sqv",
       dir / "changed",
       vendorKeyring(),
       {"sqv"},
       "'sqv' did not accept the signature by key " + vendorFingerprint() +
           ": Message has been manipulated\n"},
      {"neither tool",
       signedInstaller(),
       vendorKeyring(),
       {},
       "Trusted keys are given, but neither 'gpgv' nor 'sqv' was found: the signature cannot be "
       "checked. Install the package gpgv or sqv.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InstallerRun result = verifyWith(c.installer, c.keyring, c.tools);
    // Every case is a refusal, and each comes after the step was announced.
    EXPECT_EQ(2, result.code) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(kStep));
    EXPECT_THAT(result.err, HasSubstr(c.err));
  }
}

// A search path of every program in /usr/bin but those `missing`: links in
// a directory of its own.
class PathWithout {
 public:
  // Each entry of /usr/bin becomes a link of the same name unless it is listed in missing, so a
  // program is hidden only by name.
  explicit PathWithout(const std::vector<std::string>& missing) {
    ryv::fs::Dir usrBin("/usr/bin");
    while (usrBin.nextEntry()) {
      const std::string name = usrBin.entryName();
      if (std::find(missing.begin(), missing.end(), name) == missing.end())
        ryv::test::makeLink(bin_ / name, "/usr/bin/" + name);
    }
  }
  std::string path() const { return bin_.path(); }

 private:
  TempDir bin_;
};

// verify-installer holds gpgv and sqv to the same policy, in its own words.
TEST_F(SignaturePolicy, VerifyInstallerAnswersAlike) {
  // Builds verify-installer's refusal text, which names the keyring as given and then the reason.
  const auto notGood = [](const std::string& keyring, const std::string& why) {
    return "verify-installer: the signature is not good for the keys in '" + keyring + "': " + why;
  };
  const struct {
    const char* name;
    std::string installer, keyring;
    std::string says;  // a part of standard error, or of standard output when verified
  } cases[] = {
      {"good", signedInstaller(), vendorKeyring(),
       "is signed by key " + vendorFingerprint() +
           "; payload, bill of materials and executable match"},
      {"good, by a signing subkey", path("by-subkey"), path("subkey.gpg"),
       "is signed by key " + subkeyOwner_ + "; payload"},
      {"SHA-1", path("sha1"), vendorKeyring(),
       notGood(vendorKeyring(), "the signature by key " + vendorFingerprint() +
                                    " was made with SHA-1, which is not trusted any more\n")},
      {"dated days ahead", path("future"), vendorKeyring(),
       notGood(vendorKeyring(), "the signature by key " + vendorFingerprint() + " is dated " +
                                    ryv::utcDay(std::time(nullptr) + 5 * 86400))},
      {"key expired since it signed", path("by-expired"), path("expired.gpg"),
       notGood(path("expired.gpg"), "the key " + expiredFingerprint_ +
                                        " that signed the installer expired on " +
                                        ryv::utcDay(std::time(nullptr) - 8 * 86400) + "\n")},
      {"key revoked since it signed", path("by-revoked"), path("revoked.gpg"),
       notGood(path("revoked.gpg"),
               "the key " + revokedFingerprint_ + " that signed the installer has been revoked\n")},
      {"another key", signedInstaller(), otherKeyring(),
       notGood(otherKeyring(),
               "it is signed by key " + vendorFingerprint() + ", which is none of them\n")},
      {"keybox", signedInstaller(), keys().home() + "/pubring.kbx",
       "verify-installer: '" + keys().home() +
           "/pubring.kbx' is a GnuPG keybox, which not every signature checker reads: export its "
           "keys with 'gpg --export' into a keyring of OpenPGP public keys\n"},
  };
  for (const char* tool : {"gpgv", "sqv"}) {
    // Hides the other tool, so each pass checks the policy with only one of them available.
    const PathWithout path({tool == std::string("gpgv") ? "sqv" : "gpgv"});
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tool) + ": " + c.name);
      const InstallerRun result =
          ryv::test::runVerifyInstaller({c.installer, c.keyring}, path.path());
      // A case counts as good when its text starts with "is signed"; good cases expect code 0 and
      // the text on standard output, the rest code 1 and the text on standard error.
      const bool good = c.says.rfind("is signed", 0) == 0;
      EXPECT_EQ(good ? 0 : 1, result.code) << result.out << result.err;
      EXPECT_THAT(good ? result.out : result.err, HasSubstr(c.says));
    }
  }
  // With both hidden, the whole of standard error is compared, not just a part.
  const PathWithout neither({"gpgv", "sqv"});
  const InstallerRun result =
      ryv::test::runVerifyInstaller({signedInstaller(), vendorKeyring()}, neither.path());
  EXPECT_EQ(1, result.code);
  EXPECT_EQ("verify-installer: neither gpgv nor sqv was found; install the package gpgv or sqv\n",
            result.err);
}

// sqv alone, where gpgv is missing (as on Debian 13: here gpgv hidden in a
// mount namespace of the run's own), checks a whole installation by root.
TEST_F(SignaturePolicy, SqvAloneInstalls) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  TempDir run;
  InstallerCall call;
  call.installer = signedInstaller();
  call.arguments = {"--batch", "--tempdir", run / "unpacked", "--keyring", vendorKeyring()};
  // The routine writes this log only when it runs, so its existence shows the installation went
  // through.
  call.routine = {"LOG=" + run / "routine.log"};
  const InstallerRun result =
      ryv::test::runWithPrivateMounts("mount --bind /dev/null \"$(command -v gpgv)\"", call);
  EXPECT_EQ(0, result.code) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr(kStep + "succeeded\nSigned by key " + vendorFingerprint()));
  EXPECT_TRUE(ryv::fs::exists(run / "routine.log"));
}

}  // namespace
