#pragma once

#include <sys/stat.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildComm.h"
#include "InstallerRun.h"
#include "TestSupport.h"
#include "product/CalendarDate.h"
#include "ryvpal/fs/Ops.h"

namespace ryv::test {

// Two throwaway keys in a private gpg home, the vendor's and someone
// else's, each exported to a keyring file, for tests that sign installers
// with sign-installer and check them with the real gpgv. Failures while
// they are made fail the test that makes them.
class SigningKeys {
 public:
  static constexpr const char* kVendor = "RYV Vendor <vendor@ryv.example>";
  static constexpr const char* kOther = "Someone Else <else@ryv.example>";

  SigningKeys() {
    ::mkdir(home().c_str(), 0700);
    vendorFingerprint_ = makeKey(kVendor, vendorKeyring());
    makeKey(kOther, otherKeyring());
  }
  // Ends the agent gpg leaves running.
  ~SigningKeys() { gpg({"gpgconf", "--homedir", home(), "--kill", "gpg-agent"}); }
  SigningKeys(const SigningKeys&) = delete;
  SigningKeys& operator=(const SigningKeys&) = delete;

  // Runs `command` with GNUPGHOME set to the keys' home; its output. A
  // failure fails the test.
  std::string gpg(std::vector<std::string> command) const {
    aux::ChildComm tool;
    tool.args = std::move(command);
    tool.args.front() = fs::findProgram(tool.args.front());
    tool.env = {"GNUPGHOME=" + home(), "PATH=/usr/bin:/bin", "LC_ALL=C"};
    const std::string none;
    std::string out, err;
    if (!tool.pipe(&none, &out, &err)) {
      ADD_FAILURE() << tool.args.front() << " failed:\n" << err;
      return "";
    }
    return out;
  }

  // Signs `installer` into `output` with the vendor's key, valid through the
  // day `expires` ("YYYY-MM-DD") when one is given. sign-installer refuses
  // a day already past: such a signature is made by its steps by hand, as
  // one made earlier looks once its day has passed.
  void sign(const std::string& installer, const std::string& output,
            const std::string& expires = "") const {
    if (expires.empty() || expires >= utcDay(std::time(nullptr))) {
      std::vector<std::string> command = {"sh", SDK_BIN_DIR "/sign-installer"};
      if (!expires.empty()) command.insert(command.end(), {"--expires", expires});
      command.insert(command.end(), {installer, "vendor@ryv.example", output});
      gpg(command);
      return;
    }
    signBy(installer, output, "vendor@ryv.example", {}, expires);
  }

  // Signs `installer` into `output` by sign-installer's steps by hand, with
  // the key of `user` and `gpgOptions` for gpg (a faked time, a digest).
  void signBy(const std::string& installer, const std::string& output, const std::string& user,
              const std::vector<std::string>& gpgOptions, const std::string& expires = "") const {
    const std::string statement = dir_ / "by-hand-statement";
    std::vector<std::string> pack = {SDK_BIN_DIR "/ryv-pack", "--statement", installer};
    if (!expires.empty()) pack.insert(pack.end(), {"--expires", expires});
    writeFile(statement, gpg(pack));
    std::vector<std::string> command = {"gpg", "--batch", "--yes"};
    command.insert(command.end(), gpgOptions.begin(), gpgOptions.end());
    command.insert(command.end(), {"--armor", "--local-user", user, "--output", statement + ".asc",
                                   "--detach-sign", statement});
    gpg(command);
    writeFile(dir_ / "by-hand-section", readFile(statement) + readFile(statement + ".asc"));
    gpg({SDK_BIN_DIR "/ryv-pack", "--attach-signature", dir_ / "by-hand-section", installer,
         output});
  }

  // Makes a key for `uid` that expires after `expire` (gpg's words:
  // "never", "2d"), with `gpgOptions` (a faked time), and exports it to
  // `keyring`; its fingerprint.
  std::string makeKey(const std::string& uid, const std::string& keyring,
                      const std::string& expire = "never",
                      const std::vector<std::string>& gpgOptions = {}) const {
    std::vector<std::string> command = {"gpg", "--batch", "--quiet", "--passphrase", ""};
    command.insert(command.end(), gpgOptions.begin(), gpgOptions.end());
    command.insert(command.end(), {"--quick-generate-key", uid, "ed25519", "sign", expire});
    gpg(command);
    writeFile(keyring, gpg({"gpg", "--batch", "--export", uid}));
    // fpr:::::::::<fingerprint>:
    std::istringstream listing(
        gpg({"gpg", "--batch", "--with-colons", "--with-fingerprint", "--list-keys", uid}));
    for (std::string line; std::getline(listing, line);) {
      if (line.compare(0, 4, "fpr:") == 0 && line.size() > 52) return line.substr(12, 40);
    }
    return "";
  }

  // Revokes the key `fingerprint` (of `uid`) with the certificate gpg made
  // with it, and exports it to `keyring` again.
  void revoke(const std::string& fingerprint, const std::string& uid,
              const std::string& keyring) const {
    // gpg keeps the certificate with a ':' before its armor, against an
    // import by mistake.
    std::string certificate = readFile(home() + "/openpgp-revocs.d/" + fingerprint + ".rev");
    const std::size_t armor = certificate.find(":-----BEGIN");
    if (armor != std::string::npos) certificate.erase(armor, 1);
    writeFile(dir_ / "revocation", certificate);
    gpg({"gpg", "--batch", "--quiet", "--import", dir_ / "revocation"});
    writeFile(keyring, gpg({"gpg", "--batch", "--export", uid}));
  }

  // The vendor key's fingerprint and long id; empty when it could not be
  // made.
  const std::string& vendorFingerprint() const { return vendorFingerprint_; }
  std::string vendorId() const {
    return vendorFingerprint_.size() == 40 ? vendorFingerprint_.substr(24) : "";
  }
  std::string vendorKeyring() const { return dir_ / "vendor.gpg"; }
  std::string otherKeyring() const { return dir_ / "else.gpg"; }
  std::string home() const { return dir_ / "gnupg"; }
  // A private directory for what is made with the keys.
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string vendorFingerprint_;
};

// The days (UTC, "YYYY-MM-DD") around now that signatures expire on in the
// tests: yesterday's has expired, today's and tomorrow's have not.
struct ExpiryDays {
  std::string yesterday, today, tomorrow;
};

inline ExpiryDays expiryDays() {
  const std::time_t now = std::time(nullptr);
  return {utcDay(now - 86400), utcDay(now), utcDay(now + 86400)};
}

// tools/verify-installer (as the SDK has it) with `arguments`, searching
// `path` when given; ended after a minute (code 124) should it hang.
inline InstallerRun runVerifyInstaller(const std::vector<std::string>& arguments,
                                       const std::string& path = "") {
  InstallerCall call;
  call.installer = fs::findProgram("timeout");
  call.arguments = {"60", SDK_BIN_DIR "/verify-installer"};
  call.arguments.insert(call.arguments.end(), arguments.begin(), arguments.end());
  call.buildCatalogues = false;
  if (!path.empty()) call.path = path;
  return runInstaller(call);
}

// A suite with the keys and the routine installer signed by the vendor,
// made once by its first test, not in the suite's set-up, so that a failure
// there fails the tests instead of skipping them.
class SignedRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keys_) {
      keys_ = new SigningKeys;
      keys_->sign(RYV_TEST_INSTALLER_ROUTINE, signedInstaller());
    }
    ASSERT_FALSE(vendorId().empty()) << "no vendor key";
    ASSERT_TRUE(fs::exists(signedInstaller())) << "no signed installer";
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }

  static const SigningKeys& keys() { return *keys_; }
  static std::string vendorKeyring() { return keys_->vendorKeyring(); }
  static std::string otherKeyring() { return keys_->otherKeyring(); }
  static std::string signedInstaller() { return keys_->dir() / "routine-signed"; }
  static std::string vendorId() { return keys_->vendorId(); }
  static const std::string& vendorFingerprint() { return keys_->vendorFingerprint(); }

 private:
  inline static SigningKeys* keys_ = nullptr;
};

}  // namespace ryv::test
