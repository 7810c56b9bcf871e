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
    vendorId_ = makeKey(kVendor, vendorKeyring());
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
    const std::string statement = dir_ / "past-statement";
    writeFile(statement, gpg({SDK_BIN_DIR "/ryv-pack", "--statement", installer, "--expires",
                              expires}));
    gpg({"gpg", "--batch", "--yes", "--armor", "--local-user", "vendor@ryv.example", "--output",
         statement + ".asc", "--detach-sign", statement});
    writeFile(dir_ / "past-section", readFile(statement) + readFile(statement + ".asc"));
    gpg({SDK_BIN_DIR "/ryv-pack", "--attach-signature", dir_ / "past-section", installer, output});
  }

  // The vendor key's long id; empty when it could not be made.
  const std::string& vendorId() const { return vendorId_; }
  std::string vendorKeyring() const { return dir_ / "vendor.gpg"; }
  std::string otherKeyring() const { return dir_ / "else.gpg"; }
  std::string home() const { return dir_ / "gnupg"; }
  // A private directory for what is made with the keys.
  const TempDir& dir() const { return dir_; }

 private:
  // The long id of the key made for `uid`, exported to `keyring`.
  std::string makeKey(const std::string& uid, const std::string& keyring) const {
    gpg({"gpg", "--batch", "--quiet", "--passphrase", "", "--quick-generate-key", uid, "ed25519",
         "sign", "never"});
    writeFile(keyring, gpg({"gpg", "--batch", "--export", uid}));
    // pub:u:255:22:<long key id>:...
    std::istringstream listing(gpg({"gpg", "--batch", "--with-colons", "--list-keys", uid}));
    for (std::string line; std::getline(listing, line);) {
      if (line.compare(0, 4, "pub:") != 0) continue;
      std::istringstream fields(line);
      std::string field;
      for (int i = 0; i < 5; ++i)
        std::getline(fields, field, ':');
      return field;
    }
    return "";
  }

  TempDir dir_;
  std::string vendorId_;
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
  static const std::string& vendorId() { return keys_->vendorId(); }

 private:
  inline static SigningKeys* keys_ = nullptr;
};

}  // namespace ryv::test
