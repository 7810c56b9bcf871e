// The vendor's signature, made by tools/sign-installer with throwaway keys
// in a private gpg home, checked by the real installers with the real gpgv.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ChildComm.h"
#include "EmbeddedArchive.h"
#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "SigningKeys.h"
#include "SudoAccount.h"
#include "TestSupport.h"
#include "product/InstallerStatement.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::InstallerCall;
using ryv::test::InstallerRun;
using ryv::test::readFile;
using ryv::test::TempDir;

const std::string kStep = "Checking the vendor's signature... ";
const std::string kVendor = ryv::test::SigningKeys::kVendor;

// The keys, the routine installer signed by the vendor, unsigned, and the
// demo installer signed by the vendor.
class Signature : public ryv::test::SignedRoutineTest {
 protected:
  void SetUp() override {
    SignedRoutineTest::SetUp();
    if (!ryv::fs::exists(demoSigned())) keys().sign(RYV_INSTALLER, demoSigned());
  }

  static std::string demoSigned() { return keys().dir() / "demo-signed"; }
  static std::string home() { return keys().home(); }
};

// `installer` as a new file in `dir` whose signature section holds
// `section`, through ryv-pack.
std::string withSignatureSection(const std::string& installer, const std::string& section,
                                 const TempDir& dir, const std::string& name) {
  ryv::test::writeFile(dir / (name + ".section"), section);
  ryv::test::runTool({SDK_BIN_DIR "/ryv-pack", "--attach-signature", dir / (name + ".section"),
                      installer, dir / name});
  return dir / name;
}

// The signature section of `installer`.
std::string signatureSection(const std::string& installer, const TempDir& dir) {
  ryv::test::runTool(
      {"objcopy", "--dump-section", "ryv_signature=" + dir / "dumped", installer, dir / "scratch"});
  return readFile(dir / "dumped");
}

TEST_F(Signature, KeyringsAndSignatureDecideTheRun) {
  TempDir dir;
  const std::string section = signatureSection(signedInstaller(), dir);
  ASSERT_THAT(section, HasSubstr("-----BEGIN PGP SIGNATURE-----\n"));
  // The statement changed after signing, the signature left as it was.
  std::string changedStatement = section;
  changedStatement.replace(changedStatement.find("payload-size "), 13, "payload-size 1");
  // A base64 line of the signature with two characters swapped.
  std::string damaged = section;
  const std::size_t body = damaged.find("\n\n", damaged.find("-----BEGIN")) + 2;
  std::swap(damaged[body + 10], damaged[body + 11]);
  ASSERT_NE(section, damaged);
  // The payload repacked with its new digest recorded, the vendor's
  // signature left in place.
  ryv::test::EmbeddedArchive repacked =
      ryv::test::embeddedArchive(signedInstaller(), RYV_TEST_INSTALLER_ROUTINE_ARCHIVE);
  ASSERT_NE(std::string::npos, repacked.offset);
  const std::string recorded = ryv::test::sha256(repacked.archive());
  repacked.at(repacked.size / 2) = static_cast<char>(~repacked.at(repacked.size / 2));
  const std::size_t digestAt = repacked.executable.find(recorded);
  ASSERT_NE(std::string::npos, digestAt);
  repacked.executable.replace(digestAt, 64, ryv::test::sha256(repacked.archive()));
  ryv::test::writeFile(dir / "repacked", repacked.executable, 0755);
  // The header says the catalogues end elsewhere (a value of the same
  // length): the signature binds the header, which is compared before the
  // catalogues are read by what it says.
  std::string moved = readFile(signedInstaller());
  const std::size_t endAt = moved.find("\ncatalogue-end ") + 15;
  const std::size_t endLength = moved.find('\n', endAt) - endAt;
  const std::uint64_t end = std::stoull(moved.substr(endAt, endLength));
  std::string movedEnd = std::to_string(end % 10 == 0 ? end + 1 : end - 1);
  ASSERT_EQ(endLength, movedEnd.size());
  moved.replace(endAt, endLength, movedEnd);
  ryv::test::writeFile(dir / "moved", moved, 0755);

  const std::string vendor = "--keyring=" + vendorKeyring();
  const std::string other = "--keyring=" + otherKeyring();
  const std::string verified =
      kStep + "succeeded\nSigned by key " + vendorFingerprint() + " (" + kVendor + ")\n";
  const struct {
    const char* name;
    std::string installer;
    std::vector<std::string> arguments;  // "--keyring=<file>" stands for "--keyring" "<file>"
    int code;
    std::string out;  // a part of standard output; of standard error after "failed\n"
    std::string err;
  } cases[] = {
      {"signed, the vendor's keyring", signedInstaller(), {vendor}, 0, verified, ""},
      {"signed, the vendor's among other keyrings",
       signedInstaller(),
       {other, vendor},
       0,
       verified,
       ""},
      {"signed, another keyring",
       signedInstaller(),
       {other},
       2,
       kStep,
       "failed\nThe installer is signed by key " + vendorFingerprint() +
           ", which is none of the trusted "
           "keys.\n"},
      {"statement changed after signing",
       withSignatureSection(RYV_TEST_INSTALLER_ROUTINE, changedStatement, dir, "changed"),
       {vendor},
       2,
       kStep,
       "failed\nThe signature by key " + vendorFingerprint() +
           " does not match the signed statement"},
      {"damaged signature",
       withSignatureSection(RYV_TEST_INSTALLER_ROUTINE, damaged, dir, "damaged"),
       {vendor},
       2,
       kStep,
       "failed\n"},
      {"another installer's signature",
       withSignatureSection(RYV_TEST_INSTALLER_ROUTINE, signatureSection(demoSigned(), dir), dir,
                            "foreign"),
       {vendor},
       2,
       kStep,
       "but it was made for another installer: its '"},
      {"catalogues moved in the header",
       dir / "moved",
       {vendor},
       2,
       kStep,
       "but it was made for another installer: its 'header-sha256' differs.\n"},
      {"repacked payload with its new digest",
       dir / "repacked",
       {vendor},
       2,
       kStep,
       "but it was made for another installer: its 'payload-sha256' differs.\n"},
      {"unsigned, a keyring",
       RYV_TEST_INSTALLER_ROUTINE,
       {vendor},
       2,
       kStep,
       "failed\nThe installer carries no signature, but trusted keys are given. Give "
       "--allow-unsigned to accept it anyway.\n"},
      {"unsigned, a keyring, --allow-unsigned",
       RYV_TEST_INSTALLER_ROUTINE,
       {vendor, "--allow-unsigned"},
       0,
       "",
       "The installer carries no signature; it is accepted as --allow-unsigned asks.\n"},
      {"signed, no keyring",
       signedInstaller(),
       {},
       0,
       "",
       "The installer is signed, but no trusted keys are given: its authenticity was not "
       "checked.\n"},
      {"unsigned, no keyring", RYV_TEST_INSTALLER_ROUTINE, {}, 0, "", ""},
      {"a keyring that is no file",
       signedInstaller(),
       {"--keyring=" + dir / "missing.gpg"},
       2,
       "",
       "The keyring '" + dir / "missing.gpg" + "' is no readable file.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run;
    InstallerCall call;
    call.installer = c.installer;
    call.arguments = {"--batch", "--tempdir", run / "unpacked"};
    for (const std::string& argument : c.arguments) {
      if (argument.rfind("--keyring=", 0) == 0) {
        call.arguments.insert(call.arguments.end(), {"--keyring", argument.substr(10)});
      } else {
        call.arguments.push_back(argument);
      }
    }
    call.routine = {"LOG=" + run / "routine.log"};
    const InstallerRun result = ryv::test::runInstaller(call);
    EXPECT_EQ(c.code, result.code) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.out));
    EXPECT_THAT(result.err, HasSubstr(c.err));
    if (c.code == 0 && c.out.empty()) {
      EXPECT_THAT(result.out, Not(HasSubstr(kStep)));
    }
    // A refusal comes before the payload's digest is checked.
    EXPECT_EQ(c.code == 0,
              result.out.find("Verfying contained installation data") != std::string::npos);
    EXPECT_EQ(c.code == 0, ryv::fs::exists(run / "routine.log")) << "the routine ran or not";
    EXPECT_FALSE(ryv::fs::exists(run / "unpacked"));
  }
}

// The root process does not trust what the first process concluded: started
// as the reinvoked process with a keyring that does not hold the signing
// key, it refuses on its own.
TEST_F(Signature, RootProcessChecksOnItsOwn) {
  for (const bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "the vendor's keyring" : "another keyring");
    TempDir run;
    InstallerCall call;
    call.installer = signedInstaller();
    call.arguments = {"--batch",
                      "--tempdir",
                      run / "unpacked",
                      "--keyring",
                      trusted ? vendorKeyring() : otherKeyring(),
                      "--",
                      "--reinvoked"};
    call.routine = {"LOG=" + run / "routine.log"};
    const InstallerRun result = ryv::test::runInstaller(call);
    EXPECT_EQ(trusted ? 0 : 2, result.code) << result.err;
    EXPECT_THAT(result.out, HasSubstr(kStep));
    EXPECT_EQ(trusted, ryv::fs::exists(run / "routine.log"));
    EXPECT_FALSE(ryv::fs::exists(run / "unpacked"));
  }
}

// --info shows the signature's state as a run would find it.
// The output of `command` (a program and its arguments) given `input`.
std::string filtered(const std::vector<std::string>& command, const std::string& input) {
  ryv::aux::ChildComm tool;
  EXPECT_TRUE(tool.tryProgram(command.front(), false));
  tool.args.insert(tool.args.end(), command.begin() + 1, command.end());
  std::string out, err;
  EXPECT_TRUE(tool.pipe(&input, &out, &err)) << err;
  return out;
}

// A German catalogue changed in the payload of a signed installer, its
// recorded digest kept (the signature over it still holds) or re-recorded:
// with trusted keys nothing of the payload is shown before the signature
// and the catalogues' digest hold, so the refusal comes in English. Without
// trusted keys the changed catalogue is kept back too: the catalogues are
// checked against the package header's digest in any case.
TEST_F(Signature, ChangedCatalogueIsRefusedInEnglish) {
  TempDir dir;
  ryv::test::EmbeddedArchive changed =
      ryv::test::embeddedArchive(signedInstaller(), RYV_TEST_INSTALLER_ROUTINE_ARCHIVE);
  ASSERT_NE(std::string::npos, changed.offset);
  const std::string recorded = ryv::test::sha256(changed.archive());
  std::string stream = filtered({"gzip", "-dc"}, changed.archive());
  const std::string german = "Prüfe enthaltene Installationsdaten";
  const std::size_t at = stream.find(german);
  ASSERT_NE(std::string::npos, at) << "no German text in the payload";
  stream.replace(at, std::string("Prüfe").size(), "FALSCH");
  std::string archive = filtered({"gzip", "-9n", "-c"}, stream);
  ASSERT_LE(archive.size(), changed.size) << "the changed archive does not fit";
  archive.resize(changed.size, '\0');
  changed.executable.replace(changed.offset, changed.size, archive);
  ryv::test::writeFile(dir / "digest-kept", changed.executable, 0755);
  const std::size_t digestAt = changed.executable.find(recorded);
  ASSERT_NE(std::string::npos, digestAt);
  changed.executable.replace(digestAt, 64, ryv::test::sha256(archive));
  ryv::test::writeFile(dir / "digest-recorded", changed.executable, 0755);

  const std::vector<std::string> trusted = {"--keyring", vendorKeyring()};
  const std::string catalogueDiffers = "failed\nThe signature by key " + vendorFingerprint() +
                                       " is good, but it was made for another installer: its "
                                       "'catalogue-sha256' differs.\n";
  const struct {
    const char* name;
    std::string installer;
    std::vector<std::string> keyring;
    int code;
    std::string says;
  } cases[] = {
      {"digest kept", dir / "digest-kept", trusted, 2, catalogueDiffers},
      // The parser refuses this form; the language set-up takes it as a key
      // all the same, so the refusal is not shown in the changed texts.
      {"digest kept, --keyring=FILE",
       dir / "digest-kept",
       {"--keyring=" + vendorKeyring()},
       1,
       "PARSE ERROR: Argument: --keyring="},
      {"digest re-recorded", dir / "digest-recorded", trusted, 2,
       "failed\nThe signature by key " + vendorFingerprint() +
           " is good, but it was made for another installer: its 'payload-sha256' differs.\n"},
      {"digest kept, no trusted keys",
       dir / "digest-kept",
       {},
       2,
       "The installer's message catalogues are damaged; it goes on in English.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--verify"};
    arguments.insert(arguments.end(), c.keyring.begin(), c.keyring.end());
    const InstallerRun result =
        ryv::test::runWithOwnCatalogues(c.installer, arguments, "de_DE.UTF-8");
    EXPECT_EQ(c.code, result.code) << result.out << result.err;
    EXPECT_THAT(result.out + result.err, HasSubstr(c.says)) << result.out << result.err;
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("FALSCH")));
    if (!c.keyring.empty()) {
      if (c.code == 2) {
        EXPECT_THAT(result.out, HasSubstr(kStep));
      }
      EXPECT_THAT(result.out + result.err, Not(HasSubstr("Signatur")));
    }
  }
}

// A signature with an expiry date vouches for the installer through that
// day (UTC): an expired one is refused before anything is unpacked, unless
// --allow-expired accepts it with a warning; --info and its JSON carry the
// date. An installer signed without a date (the previous statement form)
// is accepted as before. The refusal is translated: the expired signature
// still vouches for the catalogues.
TEST_F(Signature, ExpiredSignatureIsRefusedUnlessAllowed) {
  TempDir dir;
  const auto [yesterday, today, tomorrow] = ryv::test::expiryDays();
  const struct {
    const char* name;
    std::string expires;
    bool expired;
  } cases[] = {
      {"expired yesterday", yesterday, true},
      {"valid through today", today, false},
      {"valid until tomorrow", tomorrow, false},
      {"no date", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string installer = dir / "installer";
    keys().sign(RYV_TEST_INSTALLER_ROUTINE, installer, c.expires);
    const auto run = [&](std::vector<std::string> arguments, const char* lang = "C") {
      arguments.insert(arguments.end(), {"--keyring", vendorKeyring()});
      return ryv::test::runWithOwnCatalogues(installer, arguments, lang);
    };
    const std::string refusal = "The installer's signature expired on " + c.expires +
                                ". Ask the vendor for a current installer.\n";
    const std::string warning = "The installer's signature expired on " + c.expires +
                                "; it is accepted as --allow-expired asks.";
    const InstallerRun verify = run({"--verify"});
    const InstallerRun allowed = run({"--verify", "--allow-expired"});
    EXPECT_EQ(0, allowed.code) << allowed.out << allowed.err;
    EXPECT_THAT(allowed.out, HasSubstr("Verfying contained installation data... succeeded"));
    if (c.expired) {
      EXPECT_EQ(2, verify.code) << verify.out << verify.err;
      EXPECT_THAT(verify.out + verify.err, HasSubstr("failed\n" + refusal));
      EXPECT_THAT(verify.out, Not(HasSubstr("Verfying contained installation data")));
      EXPECT_THAT(ryv::test::unwrapped(allowed.err), HasSubstr(warning));
      const InstallerRun german = run({"--verify"}, "de_DE.UTF-8");
      EXPECT_EQ(2, german.code) << german.out << german.err;
      EXPECT_THAT(german.out + german.err,
                  HasSubstr("Die Signatur des Installationsprogramms ist am " + c.expires +
                            " abgelaufen."));
    } else {
      EXPECT_EQ(0, verify.code) << verify.out << verify.err;
      EXPECT_THAT(verify.out + verify.err, Not(HasSubstr("expired")));
      EXPECT_THAT(allowed.out + allowed.err, Not(HasSubstr("expired")));
    }
    const InstallerRun info = run({"--info"});
    const std::string verified =
        "\nSignature: signed by key " + vendorFingerprint() + " (" + kVendor + "), verified";
    const std::string suffix = c.expires.empty() ? "\n"
                               : c.expired       ? ", expired on " + c.expires + "\n"
                                                 : ", valid until " + c.expires + "\n";
    EXPECT_THAT(info.out, HasSubstr(verified + suffix)) << info.out;
    const InstallerRun json = run({"--info", "--json"});
    const auto document = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << json.out;
    const auto& expires = document.at("payload").at("signature").at("expires");
    if (c.expires.empty()) {
      EXPECT_TRUE(expires.is_null()) << json.out;
    } else {
      EXPECT_EQ(c.expires, expires) << json.out;
    }
  }
}

// ryv-pack makes no statement with an expiry date that is no day.
TEST_F(Signature, StatementRefusesADateThatIsNoDay) {
  for (const char* date : {"2026-02-30", "tomorrow", "2026-1-1"}) {
    SCOPED_TRACE(date);
    ryv::aux::ChildComm pack;
    pack.args = {RYV_PACK, "--statement", signedInstaller(), "--expires", date};
    const std::string none;
    std::string out, err;
    EXPECT_FALSE(pack.pipe(&none, &out, &err));
    EXPECT_EQ(1, pack.result().code());
    EXPECT_EQ(std::string("ryv-pack: '") + date + "' is no day written YYYY-MM-DD\n", err);
    EXPECT_EQ("", out);
  }
}

TEST_F(Signature, InfoShowsTheState) {
  const struct {
    std::string installer;
    std::vector<std::string> keyring;
    std::string line;
  } cases[] = {
      {signedInstaller(),
       {"--keyring", vendorKeyring()},
       "\nSignature: signed by key " + vendorFingerprint() + " (" + kVendor + "), verified\n"},
      {signedInstaller(),
       {"--keyring", otherKeyring()},
       "\nSignature: refused: The installer is signed by key " + vendorFingerprint() +
           ", which is none of the trusted keys.\n"},
      {signedInstaller(), {}, "\nSignature: signed, no trusted keys to check it\n"},
      {RYV_TEST_INSTALLER_ROUTINE, {}, "\nSignature: unsigned\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    InstallerCall call;
    call.installer = c.installer;
    call.arguments = {"--info"};
    call.arguments.insert(call.arguments.end(), c.keyring.begin(), c.keyring.end());
    const InstallerRun result = ryv::test::runInstaller(call);
    EXPECT_EQ(0, result.code) << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.line));
  }
}

// The administrator's keyrings in /etc/ryv/trusted.d count without
// --keyring (here in a copy of /etc in a mount namespace of the run's own),
// also through root's link to a keyring only root can change. A keyring
// that another account could change, directly or behind a link, or an
// entry that is no regular file, fails closed: the administrator asked for
// signatures, so nothing is verified, unpacked or installed, and --info
// says why.
TEST_F(Signature, TrustedKeyringDirectoryCounts) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const TempDir dir;
  const std::string setUp = "mkdir -p '" + dir / "etc" + "'\nmount -t tmpfs tmpfs '" + dir / "etc" +
                            "'\ncp -a /etc/. '" + dir / "etc" + "'\nmount --bind '" + dir / "etc" +
                            "' /etc\nmkdir -p /etc/ryv/trusted.d\ncp '" + vendorKeyring() +
                            "' /etc/ryv/trusted.d/vendor.gpg";
  // The vendor's key only in a keyring every account can write, or in one
  // that belongs to the test account.
  const std::string writableByAll =
      "\nmv /etc/ryv/trusted.d/vendor.gpg /etc/ryv/trusted.d/open.gpg"
      "\nchmod 666 /etc/ryv/trusted.d/open.gpg";
  const std::string accounts = std::string("\nchown ") + ryv::test::testAccount()->pw_name +
                               " /etc/ryv/trusted.d/vendor.gpg";
  const std::string openRefused =
      "The trusted keyring '/etc/ryv/trusted.d/open.gpg' cannot be relied on: "
      "'/etc/ryv/trusted.d/open.gpg' can be changed by another account.";
  const std::string accountsRefused =
      "The trusted keyring '/etc/ryv/trusted.d/vendor.gpg' cannot be relied on: "
      "'/etc/ryv/trusted.d/vendor.gpg' can be changed by another account.";
  // The keyring moved beside the directory, reached through root's link.
  const std::string linked =
      "\nmv /etc/ryv/trusted.d/vendor.gpg /etc/ryv/vendor.gpg"
      "\nln -s /etc/ryv/vendor.gpg /etc/ryv/trusted.d/vendor.gpg";
  const std::string linkedToAccounts =
      linked + "\nchown " + ryv::test::testAccount()->pw_name + " /etc/ryv/vendor.gpg";
  const std::string linkRefused =
      "The trusted keyring '/etc/ryv/trusted.d/vendor.gpg' cannot be relied on: "
      "'/etc/ryv/vendor.gpg' can be changed by another account.";
  const struct {
    const char* name;
    std::string installer;
    std::string more;  // set-up
    std::vector<std::string> arguments;
    int code;
    std::string says;
  } cases[] = {
      {"signed",
       signedInstaller(),
       "",
       {"--verify"},
       0,
       kStep + "succeeded\nSigned by key " + vendorFingerprint()},
      {"unsigned",
       RYV_TEST_INSTALLER_ROUTINE,
       "",
       {"--verify"},
       2,
       "The installer carries no signature, but trusted keys"},
      {"root's link to a keyring only root can change",
       signedInstaller(),
       linked,
       {"--verify"},
       0,
       kStep + "succeeded\nSigned by key " + vendorFingerprint()},
      {"root's link to a keyring only root can change, unsigned",
       RYV_TEST_INSTALLER_ROUTINE,
       linked,
       {"--batch"},
       2,
       "The installer carries no signature, but trusted keys"},
      {"a link to another account's keyring, unsigned installation",
       RYV_TEST_INSTALLER_ROUTINE,
       linkedToAccounts,
       {"--batch"},
       2,
       kStep + "failed\n" + linkRefused},
      {"a FIFO beside the keyring",
       signedInstaller(),
       "\nmkfifo /etc/ryv/trusted.d/a-fifo.gpg",
       {"--verify"},
       2,
       kStep + "failed\nThe keyring '/etc/ryv/trusted.d/a-fifo.gpg' is no readable file."},
      {"keyring writable by all",
       signedInstaller(),
       writableByAll,
       {"--verify"},
       2,
       kStep + "failed\n" + openRefused},
      {"keyring writable by all, unsigned installation",
       RYV_TEST_INSTALLER_ROUTINE,
       writableByAll,
       {"--batch"},
       2,
       kStep + "failed\n" + openRefused},
      {"another account's keyring, unpacking",
       signedInstaller(),
       accounts,
       {"--batch", "-x", dir / "unpacked"},
       2,
       kStep + "failed\n" + accountsRefused},
      {"keyring writable by all, information",
       signedInstaller(),
       writableByAll,
       {"--info"},
       0,
       "Signature: refused: " + openRefused},
      {"keyring writable by all, JSON",
       signedInstaller(),
       writableByAll,
       {"--info", "--json"},
       0,
       "\"signature\": {\n      \"expires\": null,\n      \"fingerprint\": null,\n      \"key\": "
       "null,\n      \"state\": "
       "\"refused\"\n    }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call;
    call.installer = ryv::fs::findProgram("timeout");
    call.arguments = {"20", c.installer};
    call.arguments.insert(call.arguments.end(), c.arguments.begin(), c.arguments.end());
    call.routine = {"LOG=" + dir / "routine.log"};
    const InstallerRun result = ryv::test::runWithPrivateMounts(setUp + c.more, call);
    EXPECT_EQ(c.code, result.code) << result.err;
    EXPECT_THAT(result.out + result.err, HasSubstr(c.says));
    EXPECT_THAT(result.out, Not(HasSubstr("Unpacking")));
    EXPECT_FALSE(ryv::fs::exists(dir / "unpacked"));
    EXPECT_FALSE(ryv::fs::exists(dir / "routine.log"));
  }
}

// A keyring given as a FIFO (or swapped for one) is refused without waiting
// for a writer, in a language the payload carries too, where the language
// set-up reads the keyrings before the run does.
TEST_F(Signature, FifoKeyringIsRefusedWithoutWaiting) {
  const TempDir dir;
  ASSERT_EQ(0, ::mkfifo((dir / "fifo.gpg").c_str(), 0644));
  for (const char* lang : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(lang);
    InstallerCall call;
    call.lang = lang;
    call.buildCatalogues = false;
    // A run that waits is ended after a while, with code 124.
    call.installer = ryv::fs::findProgram("timeout");
    call.arguments = {"20", signedInstaller(), "--verify", "--keyring", dir / "fifo.gpg"};
    const InstallerRun result = ryv::test::runInstaller(call);
    EXPECT_EQ(2, result.code) << result.err;
    EXPECT_THAT(result.err, HasSubstr("'" + dir / "fifo.gpg" + "'")) << result.err;
    EXPECT_THAT(result.out, Not(HasSubstr("Verfying"))) << result.out;
  }
}

// An account installs through sudo with the keyring named relative to its
// working directory: the root process gets the absolute path and checks
// the signature again.
TEST_F(Signature, ThroughSudoWithARelativeKeyring) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo rules for the test account";
  const ryv::test::SudoCopy installer("nopasswd", signedInstaller());
  const ryv::test::AccountWork work;
  ryv::test::writeFile(work / "vendor.gpg", readFile(vendorKeyring()), 0644);
  InstallerCall call = work.callOf(installer);
  call.arguments = {"--batch", "--keyring", "vendor.gpg"};
  const InstallerRun result = work.run(call);
  EXPECT_EQ(0, result.code) << result.err;
  EXPECT_THAT(readFile(work / "sudo-args"), HasSubstr("\n--keyring\n" + work / "vendor.gpg\n"));
  // Once as the account, once as root.
  const std::string signedBy = kStep + "succeeded\nSigned by key " + vendorFingerprint();
  const std::size_t first = result.out.find(signedBy);
  ASSERT_NE(std::string::npos, first) << result.out;
  EXPECT_NE(std::string::npos, result.out.find(signedBy, first + 1)) << result.out;
}

// An account with the narrow sudo rule runs an installer whose signature
// expired yesterday: root refuses it on its own clock and the verified
// statement's date, also when the account types the reinvocation marker,
// which spares the first process's check; nothing is unpacked and no routine
// runs. --allow-expired is the account's to give, as --allow-unsigned is:
// root then warns and installs the one file the rule names.
TEST_F(Signature, RootRefusesAnExpiredInstallerWhateverTheAccountTypes) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo rules for the test account";
  TempDir dir;
  const std::string expires = ryv::test::expiryDays().yesterday;
  keys().sign(RYV_TEST_INSTALLER_ROUTINE, dir / "expired", expires);
  const ryv::test::SudoCopy installer("nopasswd", dir / "expired");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool installs;
  } cases[] = {
      {"plain", {"--batch"}, false},
      {"the marker typed", {"--batch", "--", "--reinvoked"}, false},
      {"--allow-expired", {"--batch", "--allow-expired"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ryv::test::AccountWork work;
    ryv::test::writeFile(work / "vendor.gpg", readFile(vendorKeyring()), 0644);
    std::vector<std::string> arguments = {"--keyring", work / "vendor.gpg"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    InstallerCall call = work.sudoCall(installer, arguments);
    call.routine = {"LOG=" + work / "routine-log"};
    const InstallerRun result = work.run(call);
    EXPECT_EQ(c.installs, ryv::fs::exists(work / "routine-log")) << result.out << result.err;
    if (c.installs) {
      EXPECT_EQ(0, result.code) << result.out << result.err;
      EXPECT_THAT(ryv::test::unwrapped(result.out + result.err),
                  HasSubstr("The installer's signature expired on " + expires +
                            "; it is accepted as --allow-expired asks."));
      continue;
    }
    EXPECT_EQ(2, result.code) << result.out << result.err;
    // sudo may write its own words between the step and its outcome.
    EXPECT_THAT(result.out + result.err, HasSubstr(kStep));
    EXPECT_THAT(result.out + result.err,
                HasSubstr("failed\nThe installer's signature expired on " + expires +
                          ". Ask the vendor for a current installer.\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("Unpacking installation data")));
  }
}

TEST(InstallerStatement, TextAndDifferences) {
  ryv::InstallerStatement statement;
  statement.product = "zdm";
  statement.payloadDigest = "ab";
  statement.payloadSize = 12;
  statement.catalogueDigest = "ef";
  statement.headerDigest = "12";
  statement.executableDigest = "cd";
  EXPECT_EQ(
      "RYV installer statement 3\nproduct zdm\npayload-sha256 ab\npayload-size 12\n"
      "catalogue-sha256 ef\nheader-sha256 12\nexecutable-sha256 cd\n",
      statement.text());
  EXPECT_EQ("12", ryv::statementField(statement.text(), "header-sha256"));
  EXPECT_EQ("zdm", ryv::statementField(statement.text(), "product"));
  EXPECT_EQ("", ryv::statementField(statement.text(), "header"));
  EXPECT_EQ("", ryv::statementField(statement.text(), "RYV"));
  ryv::InstallerStatement other = statement;
  EXPECT_EQ("", ryv::firstDifference(statement.text(), other.text()));
  other.payloadSize = 13;
  EXPECT_EQ("payload-size", ryv::firstDifference(statement.text(), other.text()));
  EXPECT_EQ("form", ryv::firstDifference("RYV installer statement 1\n", statement.text()));
  EXPECT_EQ("executable-sha256",
            ryv::firstDifference(statement.text().substr(0, statement.text().rfind("exec")),
                                 statement.text()));

  // With an expiry date: form 4, the date last.
  ryv::InstallerStatement expiring = statement;
  expiring.expires = "2027-03-31";
  EXPECT_EQ(
      "RYV installer statement 4\nproduct zdm\npayload-sha256 ab\npayload-size 12\n"
      "catalogue-sha256 ef\nheader-sha256 12\nexecutable-sha256 cd\nexpires 2027-03-31\n",
      expiring.text());
  EXPECT_EQ("2027-03-31", ryv::statementField(expiring.text(), "expires"));
  EXPECT_EQ("form", ryv::firstDifference(expiring.text(), statement.text()));

  ryv::SignatureSection parts;
  const std::string armor = "-----BEGIN PGP SIGNATURE-----\n\nAAAA\n-----END PGP SIGNATURE-----\n";
  ASSERT_TRUE(ryv::splitSignatureSection(statement.text() + armor, parts));
  EXPECT_EQ(statement.text(), parts.statement);
  EXPECT_EQ(armor, parts.signature);
  EXPECT_FALSE(ryv::splitSignatureSection(statement.text(), parts));
}

}  // namespace
