/*
 * Tests ryv::checkDistributionVersion against the built-in supported list. Each case builds a
 * Distro over an empty temporary root and sets its id and version fields directly. The test then
 * compares the check's verdict with what it wrote to standard output and standard error. A version
 * outside a distribution's range gets a word-wrapped warning on standard error that names the
 * nearer end of the range. An unrecognised distribution is unsupported and gets a two-line warning
 * on standard output instead.
 */
#include "distro/Compatibility.h"

#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TextWrap.h"

namespace {

using ryv::test::StreamCapture;

using ryv::DistroId;

// The warning for a version outside the range, `limit` being its nearer end.
std::string outOfRange(bool tooNew, const char* name, const char* limit, const char* running) {
  // Builds the expected text with the same wordWrap helper and one trailing newline. For example,
  // Debian 8.2 yields "too new ... newest supported version is 8.1 but you are using 8.2".
  return ryv::aux::wordWrap(std::string("You're using a version of ") + name + " that is too " +
                            (tooNew ? "new" : "old") + " for this version of Product X. The " +
                            (tooNew ? "newest" : "oldest") + " supported version is " + limit +
                            " but you are using " + running + ". Please consider " +
                            (tooNew ? "getting an updated software package from us."
                                    : "updating your operating system.")) +
         "\n";
}

std::string tooNew(const char* name, const char* newest, const char* running) {
  return outOfRange(true, name, newest, running);
}

std::string tooOld(const char* name, const char* oldest, const char* running) {
  return outOfRange(false, name, oldest, running);
}

TEST(Compatibility, VersionsAreCheckedAgainstTheSupportedRange) {
  ryv::test::TempDir emptyRoot;
  // Debian 12.11 must count as newer than 8.1, which holds only if versions compare as numbers,
  // major first, and not as text. Minor 4 is written "10.4". ArchLinux is supported at both 0.0
  // and 99.99.
  const struct {
    DistroId id;
    std::uint64_t major, minor;
    bool supported;
    std::string warning;
  } cases[] = {
      {DistroId::Debian, 8, 1, true, ""},
      {DistroId::Debian, 5, 0, true, ""},
      {DistroId::Debian, 8, 2, false, tooNew("Debian", "8.1", "8.2")},
      {DistroId::Debian, 4, 0, false, tooOld("Debian", "5.0", "4.0")},
      {DistroId::Debian, 12, 11, false, tooNew("Debian", "8.1", "12.11")},
      {DistroId::Ubuntu, 10, 4, true, ""},
      {DistroId::Ubuntu, 10, 3, false, tooOld("Ubuntu", "10.4", "10.3")},
      {DistroId::Gentoo, 2, 2, true, ""},
      {DistroId::Gentoo, 2, 1, false, tooOld("Gentoo", "2.2", "2.1")},
      {DistroId::Gentoo, 2, 3, false, tooNew("Gentoo", "2.2", "2.3")},
      {DistroId::ArchLinux, 0, 0, true, ""},
      {DistroId::ArchLinux, 99, 99, true, ""},
      {DistroId::Sles, 12, 1, true, ""},
      {DistroId::OpenSuse, 13, 2, false, tooNew("openSUSE", "13.1", "13.2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.id)) + " " + std::to_string(c.major) + "." +
                 std::to_string(c.minor));
    // The empty root and empty second argument give a Distro whose detected fields are then
    // overwritten for each case.
    ryv::Distro distro(emptyRoot.path(), "");
    distro.m_id = c.id;
    distro.m_major = c.major;
    distro.m_minor = c.minor;
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    EXPECT_EQ(c.supported,
              ryv::checkDistributionVersion(distro, "Product X", ryv::builtInSupportedList()));
    // A recognised distribution writes nothing to standard output, whatever the verdict.
    EXPECT_EQ("", out.text());
    EXPECT_EQ(c.warning, err.text());
  }
}

TEST(Compatibility, UnrecognisedDistributionIsWarnedAbout) {
  ryv::test::TempDir emptyRoot;
  const ryv::Distro distro(emptyRoot.path(), "");
  // Asserted so that the test stops if something is detected from an empty root.
  ASSERT_EQ(DistroId::Unknown, distro.m_id);
  StreamCapture out(std::cout);
  StreamCapture err(std::cerr);
  EXPECT_FALSE(ryv::checkDistributionVersion(distro, "Product X", ryv::builtInSupportedList()));
  EXPECT_EQ(
      "Warning: Unable to determine or recognize the running Linux distribution\n"
      "Installation may fail or some features may be unavailable\n",
      out.text());
  // This warning goes only to standard output, unlike the range warnings.
  EXPECT_EQ("", err.text());
}

}  // namespace
