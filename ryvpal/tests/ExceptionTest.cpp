/*
 * Checks how the exception classes build their text, record where they were raised, copy
 * themselves, capture errno, chain causes and list backtraces. The text is assembled lazily by
 * what() from a location header plus each class's appendDetails, so unlocated() clears the
 * location to keep the expected strings short. The backtrace tests switch the feature through the
 * RYV_BACKTRACE environment variable, which takes effect only when
 * Exception::configureBacktraces() is called afterwards. Their fixture turns backtraces off again
 * after each test, so the other tests see text without a backtrace section.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libconfig.h++>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "ExpectRaised.h"
#include "ryvpal/Errors.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace ryv {
namespace {

// Reports without the location line, so the tables show only the details.
template <class E>
E unlocated(E e) {
  // Passing the m_off sentinel drops the location part, leaving the header as "Exception occured"
  // followed by a blank line.
  e.setLocation(Exception::m_off, 0, "");
  return e;
}

TEST(Exception, TextShapes) {
  const std::string header = "Exception occured\n\n";
  libconfig::Config config;
  std::string parseError;
  try {
    // The value after "=" is missing, so readString throws a ParseException; its text shows
    // nothing before ":1" because no file was read.
    config.readString("a = ;");
  } catch (const libconfig::ParseException& e) {
    // If no exception were thrown, parseError would stay empty and the config case below would
    // fail.
    parseError = unlocated(ConfigError("Cannot read", e)).what();
  }
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"runtime", unlocated(RuntimeError("T")).what(), "Runtime error occured. T"},
      {"usage", unlocated(UsageError("bad call")).what(), "Usage error occured. bad call"},
      {"no category", unlocated(StaticError("T", nullptr)).what(), "error occured. T"},
      {"no text", unlocated(StaticError(nullptr, "Cat")).what(), "Cat error occured."},
      {"dyn", unlocated(DynError("msg", "Cat")).what(), "Cat error occured. msg"},
      {"dyn without category", unlocated(DynError("msg", nullptr)).what(), "msg"},
      {"dyn appended", unlocated(DynError("a", nullptr) << "b" << 7).what(), "ab7"},
      {"fs", unlocated(FsError("/x/y", ENOENT)).what(),
       "File system error occured. At location: \"/x/y\"\nReason: No such file or directory."},
      {"fs without error", unlocated(FsError("/x", 0)).what(),
       "File system error occured. At location: \"/x\""},
      {"fs subclass", unlocated(NoSuchFileError("/n", ENOENT) << "\nmore").what(),
       "File system error occured. At location: \"/n\"\nmore\nReason: No such file or directory."},
      {"os", unlocated(OsError(EACCES)).what(),
       "System/Library call error: Permission denied (13)"},
      {"net", unlocated(NoPeer(ECONNREFUSED)).what(),
       "System/Library call error: Connection refused (111)"},
      {"config", parseError, ":1 - syntax error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The config case gets its own expectation because ConfigError puts its own sentence and a
    // line break in front of the parser's message.
    if (std::string(c.name) == "config") {
      EXPECT_EQ(header + "Config Error error occured. Cannot read\n" + c.expected, c.text);
    } else {
      EXPECT_EQ(header + c.expected, c.text);
    }
  }
}

// A located header quotes "file:line (function)" and is followed by a blank line before the
// details.
TEST(Exception, LocationHeader) {
  RuntimeError located("T");
  located.setLocation("ryvpal/src/x.cpp", 42, "doIt");
  EXPECT_EQ("Exception occured at \"ryvpal/src/x.cpp:42 (doIt)\"\n\nRuntime error occured. T",
            std::string(located.what()));

  // Only the sentinel itself suppresses the location, not any empty text.
  static const char otherEmpty[] = "";
  RuntimeError empty("T");
  empty.setLocation(otherEmpty, 1, "f");
  EXPECT_EQ("Exception occured at \":1 (f)\"\n\nRuntime error occured. T",
            std::string(empty.what()));

  // Without setLocation the header uses placeholders for the file and function and 0 for the line.
  RuntimeError defaults("T");
  EXPECT_EQ(
      "Exception occured at \"<unknown-file>:0 (<unknown-function>)\"\n\nRuntime error occured. T",
      std::string(defaults.what()));
}

TEST(Exception, RaiseRecordsSiteAndThrowsMostDerivedType) {
  int line = 0;
  try {
    // Taken one line early, so it equals the line on which RYV_RAISE expands.
    line = __LINE__ + 1;
    RYV_RAISE(NoSuchFileError("/missing", ENOENT), "openThing");
  } catch (const FsError& e) {
    // The handler catches the FsError base, and the cast shows that the raised object is still the
    // derived NoSuchFileError and was not cut down to its base.
    EXPECT_NE(nullptr, dynamic_cast<const NoSuchFileError*>(&e));
    EXPECT_STREQ("ryvpal/tests/ExceptionTest.cpp", e.file());
    EXPECT_EQ(static_cast<unsigned>(line), e.line());
    EXPECT_STREQ("openThing", e.function());
    // Returning here keeps the FAIL below for the case where nothing was thrown.
    return;
  }
  FAIL() << "nothing was raised";
}

TEST(Exception, ThrowCopyAndCloneKeepTheDynamicType) {
  const FileBusyError original("/bin/busy", ETXTBSY);
  const Exception& base = original;
  // Both clone() and throwCopy() are called through a base reference, so only dynamic dispatch can
  // produce the FileBusyError that is checked.
  auto copy = base.clone();
  EXPECT_NE(nullptr, dynamic_cast<FileBusyError*>(copy.get()));
  EXPECT_THROW(base.throwCopy(), FileBusyError);
  EXPECT_EQ(std::string(original.what()), copy->what());
}

// Counts how often the text is built.
class CountingError : public RuntimeError {
 public:
  explicit CountingError(int* builds) : RuntimeError("counted"), builds_(builds) {}
  // Supplies the copy operations for this type, so the clone in the test below still counts builds
  // through appendDetails.
  RYV_EXCEPTION_COPIES(CountingError)

 protected:
  void appendDetails(std::string& text) const override {
    ++*builds_;
    RuntimeError::appendDetails(text);
  }

 private:
  // Points at a counter owned by the test and shared by every copy, so it must outlive them all.
  int* builds_;
};

TEST(Exception, TextIsBuiltOnceAndNotCopied) {
  int builds = 0;
  CountingError e(&builds);
  EXPECT_EQ(0, builds) << "building the exception must not build its text";
  // The first what() builds the text and keeps it; the second call returns the same text without
  // building it again, which leaves builds at 1.
  const std::string first = e.what();
  const std::string second = e.what();
  EXPECT_EQ(first, second);
  EXPECT_EQ(1, builds);

  // A clone carries no cached text, so its first what() builds it again and raises builds from 1
  // to 2.
  auto copy = e.clone();
  EXPECT_EQ(1, builds) << "a copy starts without text";
  EXPECT_EQ(first, copy->what());
  EXPECT_EQ(2, builds);
}

TEST(Exception, ErrnoIsCapturedAtConstruction) {
  // The constructors without an error number read errno when they run, so changing errno to EACCES
  // afterwards does not change codes already stored; passing -1 reads errno at that moment
  // instead.
  errno = ENOENT;
  const OsError os;
  const FsError fs("/p");
  const PermissionError perm;
  errno = EACCES;
  EXPECT_EQ(ENOENT, os.errorCode());
  EXPECT_EQ(ENOENT, fs.errorCode());
  EXPECT_EQ(ENOENT, perm.errorCode());
  EXPECT_EQ(EACCES, OsError(-1).errorCode());
  EXPECT_EQ(EPERM, OsError(EPERM).errorCode());
}

TEST(Exception, ErrorTextOfUnknownNumber) {
  // A number with no system message gets the C library's fallback text.
  EXPECT_EQ("Unknown error 123456", OsError(123456).errorText());
}

// fullReport numbers the links from the outermost (#1) inwards and indents every line of each
// report with a tab, so the blank line after a header becomes a lone tab.
TEST(Exception, FullReportNumbersTheChain) {
  auto inner = unlocated(OsError(ENOENT));
  auto middle = unlocated(FsError("/a", 0));
  // middle already holds inner before outer takes middle, so the chain reaches three links.
  middle.setCause(inner);
  auto outer = unlocated(DynError("Update failed", nullptr));
  outer.setCause(middle);

  EXPECT_EQ(
      "\n#1)\n"
      "\tException occured\n\t\n\tUpdate failed\n"
      "\n#2)\n"
      "\tException occured\n\t\n\tFile system error occured. At location: \"/a\"\n"
      "\n#3)\n"
      "\tException occured\n\t\n\tSystem/Library call error: No such file or directory (2)\n",
      fullReport(outer));

  // The chain survives copies; replacing the cause drops the old one.
  auto copy = outer.clone();
  ASSERT_NE(nullptr, copy->cause());
  ASSERT_NE(nullptr, copy->cause()->cause());
  EXPECT_EQ(ENOENT, dynamic_cast<const OsError&>(*copy->cause()->cause()).errorCode());
  // Replacing the cause with inner, which has no cause of its own, shortens the chain to two
  // links.
  outer.setCause(inner);
  EXPECT_EQ(nullptr, outer.cause()->cause());
}

}  // namespace

// Frames the backtrace test expects by name (external linkage, so the symbol
// table has them): the raising operation is left out, its caller is the
// innermost frame listed.
namespace backtrace_test {
// volatile keeps the compiler from treating the condition as constant, so raisingOperation still
// looks as if it can return.
volatile bool raiseNow = true;
int callsReturned = 0;
[[gnu::noinline]] void raisingOperation() {
  // The raise leaves before the function returns, so only callerOfRaise's frame should show up in
  // the backtrace.
  if (raiseNow) RYV_RAISE(RuntimeError("deep"), "raisingOperation");
}
// Work after the call keeps the return address inside this function.
[[gnu::noinline]] void callerOfRaise() {
  raisingOperation();
  ++callsReturned;
}
}  // namespace backtrace_test

namespace {
using backtrace_test::callerOfRaise;

class Backtraces : public ::testing::Test {
 protected:
  // Removing the variable and reconfiguring returns the process-wide switch to off, whatever the
  // test left behind.
  void TearDown() override {
    ::unsetenv("RYV_BACKTRACE");
    Exception::configureBacktraces();
  }
};

TEST_F(Backtraces, OffUnlessTheSwitchIsSet) {
  ::unsetenv("RYV_BACKTRACE");
  // configureBacktraces reads the environment only when it is called, so it must come after the
  // unsetenv.
  Exception::configureBacktraces();
  ryv::test::expectRaised<Exception>(callerOfRaise, [](const Exception& e) {
    EXPECT_TRUE(e.backtrace().empty());
    EXPECT_THAT(e.what(), Not(HasSubstr("Function call backtrace:")));
  });
}

TEST_F(Backtraces, ListInnermostFirstWithoutTheRaisingOperation) {
  ::setenv("RYV_BACKTRACE", "", 1);  // set, even empty, switches them on
  Exception::configureBacktraces();
  // The switch is static, so it tells whether the configuration took hold before anything is
  // raised.
  ASSERT_TRUE(Exception::m_gen_backtraces);
  ryv::test::expectRaised<Exception>(
      [&] { callerOfRaise(); },
      [&](const Exception& e) {
        const std::string text = e.what();
        // The frames follow this heading, one per line, starting with the innermost one.
        const auto section = text.find("\n\nFunction call backtrace:\n\n");
        ASSERT_NE(std::string::npos, section) << text;
        const auto firstFrame = section + std::string("\n\nFunction call backtrace:\n\n").size();
        const std::string innermost =
            text.substr(firstFrame, text.find('\n', firstFrame) - firstFrame);
        EXPECT_THAT(innermost, HasSubstr("(ryv::backtrace_test::callerOfRaise()+")) << text;
        EXPECT_THAT(text, Not(HasSubstr("raisingOperation()"))) << text;
        // The internal frames used to raise and record the backtrace are left out, just like the
        // raising operation.
        EXPECT_THAT(text, Not(HasSubstr("raiseLocated"))) << text;
        EXPECT_THAT(text, Not(HasSubstr("captureBacktrace"))) << text;
        // Outermost frames (main) come last.
        EXPECT_LT(text.find("callerOfRaise"), text.rfind("main")) << text;
      });
}

}  // namespace
}  // namespace ryv
