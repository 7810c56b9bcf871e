/*
 * Tests ChildComm by running small sh -c scripts: pipe with strings in each combination, the raw
 * create, writeIn and readOut calls, assureCall's error report, pipeTo between two children,
 * program lookup and translated messages. A global environment opens the null files and blocks
 * SIGPIPE before any test runs, as the NULL_ flags and the EPIPE handling need. Several scripts
 * read /proc/$$/fd to report where the child's descriptors lead, so those tests rely on Linux's
 * /proc.
 */
#include "ChildComm.h"

#include <libintl.h>
#include <signal.h>

#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Locale.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Ops.h"

namespace {

using ryv::aux::ChildComm;
using ryv::test::readFile;
using ryv::test::TempDir;

// What platform start-up provides to every run: the null files, and SIGPIPE
// blocked so that a child closing its input shows as EPIPE.
class ChildCommEnvironment : public ::testing::Environment {
 public:
  // With SIGPIPE blocked, a write to a pipe whose reader is gone fails with EPIPE instead of
  // ending the test process.
  void SetUp() override {
    sigset_t pipeSignal;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // nullFd takes the NULL_ descriptors from these files and raises UsageError while they are
    // closed.
    ryv::fs::File::openNullFiles();
  }
  void TearDown() override { ryv::fs::File::closeNullFiles(); }
};

::testing::Environment* const childCommEnvironment =
    ::testing::AddGlobalTestEnvironment(new ChildCommEnvironment);

// A ChildComm running `sh -c script`; further words become $0, $1, ...
struct Shell : ChildComm {
  // A new ChildComm already holds an empty program slot as args[0]; setProgram fills it, so "-c",
  // the script and the words follow it, the first word becoming $0.
  explicit Shell(const std::string& script, std::initializer_list<std::string> words = {}) {
    EXPECT_TRUE(setProgram("sh"));
    args.push_back("-c");
    args.push_back(script);
    args.insert(args.end(), words);
  }
};

// Letters whose cycle of 26 shifts by one every 251 bytes, so the whole pattern repeats only after
// 251*26 = 6526 bytes; for example i=0 gives 'a', i=1 gives 'h' and i=251 gives 'q'.
std::string patterned(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return data;
}

TEST(ChildComm, NewObjectIsIdleWithAnEmptyProgramSlot) {
  const ChildComm child;
  // The single empty argument is the slot that setProgram and tryProgram overwrite.
  EXPECT_EQ(std::vector<std::string>{""}, child.args);
  EXPECT_EQ(-1, child.pid);
  EXPECT_EQ(-1, child.inFd);
  EXPECT_EQ(-1, child.outFd);
  EXPECT_EQ(-1, child.errFd);
  EXPECT_FALSE(child.result().finished);
  EXPECT_FALSE(child.in.isOpen() || child.out.isOpen() || child.err.isOpen());
}

// "empty input closed at once": with nothing to write, feed closes the input on its first turn, so
// cat ends. "no input" uses NULL_IN, so cat reads the null device and ends.
TEST(ChildComm, PipeRunsWithStringsAsStreams) {
  const struct {
    const char* name;
    const char* script;
    bool withInput;
    const char* input;
    bool sameOutputAndError;
    bool succeeds;
    const char* output;
    const char* error;
  } cases[] = {
      {"input echoed", "cat", true, "hello\nworld", false, true, "hello\nworld", ""},
      {"streams apart, exit code", "echo out; echo err >&2; exit 3", false, "", false, false,
       "out\n", "err\n"},
      {"streams joined in order", "echo a; echo b >&2; echo c", false, "", true, true, "a\nb\nc\n",
       "a\nb\nc\n"},
      {"empty input closed at once", "cat; echo done", true, "", false, true, "done\n", ""},
      {"no input is the null device", "cat; echo done", false, "", false, true, "done\n", ""},
      {"killed child", "echo before; kill -9 $$", false, "", false, false, "before\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell child(c.script);
    const std::string input = c.input;
    // Both strings start non-empty to show that pipe clears each string it fills.
    std::string output = "stale output";
    std::string separateError = "stale error";
    // Passing one string for output and error adds ERR_TO_OUT, so both streams share one pipe and
    // keep their order; *error is then the output string itself.
    std::string* error = c.sameOutputAndError ? &output : &separateError;
    EXPECT_EQ(c.succeeds, child.pipe(c.withInput ? &input : nullptr, &output, error));
    EXPECT_EQ(c.output, output);
    EXPECT_EQ(c.error, *error);
    EXPECT_TRUE(child.result().finished);
    // Once pipe returns, the child has been reaped and every stream is closed.
    EXPECT_EQ(-1, child.pid);
    EXPECT_FALSE(child.in.isOpen() || child.out.isOpen() || child.err.isOpen());
  }
}

// Each descriptor that does not lead to /dev/null ends the script with 10 plus its number, for
// example 11 for standard output, so status 0 means all three do.
TEST(ChildComm, PipeWithoutStringsPutsEveryStreamOnTheNullDevice) {
  Shell child(
      "for fd in 0 1 2; do [ \"$(readlink /proc/$$/fd/$fd)\" = /dev/null ] || exit $((10 + fd)); "
      "done");
  EXPECT_TRUE(child.pipe(nullptr, nullptr, nullptr));
  EXPECT_EQ(0, child.result().status);
}

TEST(ChildComm, PipeMovesMoreThanPipeCapacityBothWays) {
  // cat writes back while it still reads: the input must be fed in pieces
  // between reads of the output, or both sides wait for each other.
  Shell child("cat");
  // In 4096-byte turns this is 768 full chunks and a last one of 17 bytes, when each write takes
  // its whole chunk.
  const std::string input = patterned(3 * 1024 * 1024 + 17);
  std::string output;
  EXPECT_TRUE(child.pipe(&input, &output, nullptr));
  // The strings are compared with == so that a failure prints only the sizes, not megabytes of
  // data.
  EXPECT_TRUE(output == input) << "got " << output.size() << " of " << input.size() << " bytes";
}

TEST(ChildComm, PipeStopsFeedingAChildThatClosedItsInput) {
  // After head has taken its bytes, the shell closes its input and keeps running for the sleep.
  // The remaining writes of the 1 MiB input then fail with EPIPE, which feed takes as the end of
  // feeding rather than an error.
  Shell child("head -c 10; exec <&-; sleep 0.1");
  const std::string input = patterned(1024 * 1024);
  std::string output;
  EXPECT_TRUE(child.pipe(&input, &output, nullptr));
  EXPECT_EQ(input.substr(0, 10), output);
}

TEST(ChildComm, PipeRefusesTheInputStringAsOutput) {
  Shell child("cat");
  std::string text = "x";
  for (const bool asError : {false, true}) {
    SCOPED_TRACE(asError ? "as error" : "as output");
    ryv::test::expectErrorText<ryv::UsageError>(
        [&] { child.pipe(&text, asError ? nullptr : &text, asError ? &text : nullptr); },
        "Passed the same string object for stdin as for stdout and/or stderr", "pipe");
    // The refusal comes before create, so no child is started.
    EXPECT_EQ(-1, child.pid);
  }
}

TEST(ChildComm, WriteInDeliversEveryByteToASlowReader) {
  TempDir dir;
  const std::string target = dir.path() + "/received";
  // The child reads nothing for 0.3 s, so writeIn has to block on a full pipe until cat drains it;
  // the target file is passed as $0.
  Shell child("sleep 0.3; exec cat >\"$0\"", {target});
  child.create(ChildComm::PIPE_IN);
  const std::string data = patterned(1024 * 1024 + 3);
  EXPECT_EQ(data.size(), child.writeIn(data.data(), data.size()));
  // cat needs the end of its input to finish; wait would close the input as well.
  child.closeIn();
  EXPECT_TRUE(child.wait());
  EXPECT_TRUE(readFile(target) == data);
}

// With whole false, readOut returns after one read, which gets "abc" before the sleep. With whole
// true, it keeps reading until the room is full or a read returns 0, so it gets "def" and then the
// end of standard output. The error stream is then read in a 4-byte room ("prob") and to its end
// ("lem").
TEST(ChildComm, ReadOutOnceOrWhole) {
  Shell child("printf abc; sleep 0.2; printf def; printf problem >&2");
  child.create(ChildComm::PIPE_OUT | ChildComm::PIPE_ERR);
  char buffer[16] = {};
  EXPECT_EQ(3u, child.readOut(buffer, sizeof buffer, false));
  EXPECT_EQ("abc", std::string(buffer, 3));
  EXPECT_EQ(3u, child.readOut(buffer, sizeof buffer, true));
  EXPECT_EQ("def", std::string(buffer, 3));
  EXPECT_EQ(4u, child.readOut(buffer, 4, true, false));
  EXPECT_EQ("prob", std::string(buffer, 4));
  EXPECT_EQ(3u, child.readOut(buffer, sizeof buffer, true, false));
  EXPECT_EQ("lem", std::string(buffer, 3));
  EXPECT_TRUE(child.wait());
}

TEST(ChildComm, CreateSelectsEachStream) {
  TempDir dir;
  ryv::fs::File kept;
  kept.open(dir.path() + "/kept", ryv::fs::File::WriteOnly, ryv::fs::File::Create);
  const struct {
    const char* name;
    int flags;
    const char* expected;  // where the child's 0, 1 and 2 lead
  } cases[] = {
      {"null device", ChildComm::NULL_IN | ChildComm::NULL_OUT | ChildComm::NULL_ERR,
       "/dev/null /dev/null /dev/null"},
      {"pipe wins over null",
       ChildComm::PIPE_OUT | ChildComm::NULL_OUT | ChildComm::NULL_IN | ChildComm::NULL_ERR,
       "/dev/null pipe /dev/null"},
      {"kept descriptors", ChildComm::KEEP_IN | ChildComm::KEEP_OUT | ChildComm::KEEP_ERR,
       "kept kept kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = dir.path() + "/report";
    Shell child(
        "r=; for fd in 0 1 2; do t=$(readlink /proc/$$/fd/$fd); case $t in pipe:*) t=pipe;; "
        "*/kept) t=kept;; esac;"
        " r=\"$r$t \"; done; printf %s \"$r\" >\"$0\"",
        {report});
    // All three fields hold the kept descriptor before create: KEEP_ flags pass it on, PIPE_ and
    // NULL_ flags replace it, and a stream with no flag at all becomes -1.
    child.inFd = child.outFd = child.errFd = kept.fd();
    child.create(c.flags);
    EXPECT_TRUE(child.wait());
    // The script ends each entry with a blank, hence the trailing space.
    EXPECT_EQ(std::string(c.expected) + " ", readFile(report));
  }
}

TEST(ChildComm, ErrorJoinsTheOutputPipeOnlyWithAllThreeFlags) {
  Shell child("echo out; echo err >&2");
  child.create(ChildComm::PIPE_OUT | ChildComm::PIPE_ERR | ChildComm::ERR_TO_OUT);
  // Only PIPE_OUT, PIPE_ERR and ERR_TO_OUT together send errors into the output pipe, so no
  // separate error stream is opened.
  EXPECT_FALSE(child.err.isOpen());
  char buffer[64];
  const std::size_t got = child.readOut(buffer, sizeof buffer, true);
  EXPECT_EQ("out\nerr\n", std::string(buffer, got));
  EXPECT_TRUE(child.wait());
}

TEST(ChildComm, CreateRefusesASecondChildAndForgetsPipeEnds) {
  Shell child("cat >/dev/null");
  child.create(ChildComm::PIPE_IN | ChildComm::PIPE_OUT | ChildComm::PIPE_ERR);
  // The child's pipe ends are closed once create returns, so create forgets their numbers.
  EXPECT_EQ(-1, child.inFd);
  EXPECT_EQ(-1, child.outFd);
  EXPECT_EQ(-1, child.errFd);
  // pid stays set until wait, so a second create is refused.
  ryv::test::expectErrorText<ryv::UsageError>([&] { child.create(0); }, "A child is still present",
                                              "create");
  // wait closes the input, so cat ends.
  EXPECT_TRUE(child.wait());
  // Keeps only the program slot, sh, and gives it new arguments.
  child.args.resize(1);
  child.args.push_back("-c");
  child.args.push_back("exit 4");
  child.create(0);
  EXPECT_FALSE(child.wait());
  EXPECT_EQ(4, child.result().code());
}

// assureCall adds PIPE_ERR and reads the error stream to its end, or the output stream when the
// error stream was joined to it, then trims the text. For example, "  word \n\n" becomes "word",
// while "a\n b" keeps its inner line break and blank. With PIPE_OUT and ERR_TO_OUT the added
// PIPE_ERR completes all three flags, so "one\ntwo\n" is read from the output pipe. The killed
// child's code is expected to be 255.
TEST(ChildComm, AssureCallReportsTheTrimmedErrorOutput) {
  const struct {
    const char* name;
    const char* script;
    int flags;
    int code;
    const char* details;
  } cases[] = {
      {"exit code", "echo ignored; printf '  word \\n\\n' >&2; exit 3", ChildComm::NULL_OUT, 3,
       "word"},
      {"killed", "echo last words >&2; kill -9 $$", ChildComm::NULL_OUT, 255, "last words"},
      {"error joined to output", "echo one; echo two >&2; exit 1",
       ChildComm::PIPE_OUT | ChildComm::ERR_TO_OUT, 1, "one\ntwo"},
      {"unfinished last line", "printf 'a\\n b' >&2; exit 2", ChildComm::NULL_OUT, 2, "a\n b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell child(c.script);
    ryv::test::expectRaised<ryv::DynError>([&] { child.assureCall(c.flags); },
                                           [&](const ryv::DynError& e) {
                                             EXPECT_EQ("'" + child.commandLine() + "' failed (" +
                                                           std::to_string(c.code) + "):\n\n" +
                                                           c.details,
                                                       e.message());
                                             EXPECT_STREQ("assureCall", e.function());
                                           });
  }
  // Output on the error stream alone does not make the call fail; only the result does.
  Shell good("echo noise >&2; exit 0");
  EXPECT_NO_THROW(good.assureCall(ChildComm::NULL_OUT));
  EXPECT_TRUE(good.result().finished);
}

// A file without execute permission still starts a child; the failure shows as code 125 with a
// message from the child on its error stream, which assureCall appends.
TEST(ChildComm, AssureCallReportsAProgramThatCannotRun) {
  TempDir dir;
  const std::string notExecutable = dir.path() + "/plain";
  ryv::test::writeFile(notExecutable, "data", 0644);
  ChildComm child;
  child.args.front() = notExecutable;
  ryv::test::expectRaised<ryv::DynError>(
      [&] { child.assureCall(ChildComm::NULL_OUT); },
      [&](const ryv::DynError& e) {
        const std::string head = "'" + notExecutable + "' failed (125):\n\nIn child process ";
        EXPECT_EQ(head, e.message().substr(0, head.size()));
      });
}

TEST(ChildComm, PipeToFeedsOneProgramIntoAnother) {
  TempDir dir;
  const std::string sorted = dir.path() + "/sorted";
  Shell writer("printf 'b\\na\\n'");
  Shell sorter("sort >\"$0\"", {sorted});
  EXPECT_TRUE(writer.pipeTo(sorter));
  EXPECT_EQ("a\nb\n", readFile(sorted));
  // pipeTo lends the writer's output descriptor through inFd only while the reader starts, then
  // resets it.
  EXPECT_EQ(-1, sorter.inFd);

  // A failure on either side makes pipeTo return false, and both children are reaped either way.
  for (const bool writerFails : {true, false}) {
    SCOPED_TRACE(writerFails ? "writer fails" : "reader fails");
    Shell first(writerFails ? "exit 1" : "echo x");
    Shell second(writerFails ? "cat >/dev/null" : "cat >/dev/null; exit 2");
    EXPECT_FALSE(first.pipeTo(second));
    EXPECT_TRUE(first.result().finished && second.result().finished);
  }
}

// The reader has no program, so its create raises; pipeTo must still close the writer's output,
// reap the writer and reset the borrowed inFd.
TEST(ChildComm, PipeToReapsTheWriterWhenTheReaderCannotStart) {
  Shell writer("echo x");
  ChildComm reader;  // no program
  EXPECT_THROW(writer.pipeTo(reader), ryv::UsageError);
  EXPECT_EQ(-1, writer.pid);
  EXPECT_TRUE(writer.result().finished);
  EXPECT_EQ(-1, reader.inFd);
}

// A failed setProgram search overwrites the slot with an empty string. tryProgram takes an
// existing path as it is, even a file that is not executable. When the path does not exist,
// tryProgram searches for the part after its last '/', so dir/missing/sh finds sh.
TEST(ChildComm, FindsPrograms) {
  TempDir dir;
  const std::string sh = ryv::fs::findProgram("sh");
  ASSERT_FALSE(sh.empty());
  const std::string plain = dir.path() + "/plain";
  ryv::test::writeFile(plain, "", 0644);
  const struct {
    const char* name;
    std::string path;
    bool viaTry;
    bool found;
    std::string program;
  } cases[] = {
      {"set by name", "sh", false, true, sh},
      {"set missing", "no-such-program-ryv", false, false, ""},
      {"try existing entry unchanged", plain, true, true, plain},
      {"try searches the last component", dir.path() + "/missing/sh", true, true, sh},
      {"try missing everywhere", "/no/where/no-such-program-ryv", true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildComm child;
    child.args.front() = "previous";
    EXPECT_EQ(c.found, c.viaTry ? child.tryProgram(c.path, false) : child.setProgram(c.path));
    EXPECT_EQ(c.program, child.args.front());
  }

  // The empty slot left by the failed search makes create refuse with "No executable specified".
  ChildComm missing;
  missing.tryProgram("/no/where/no-such-program-ryv", false);
  ryv::test::expectErrorText<ryv::UsageError>([&] { missing.create(0); }, "No executable specified",
                                              "create");
  // With throwIfMissing, the message names only the last path component.
  ryv::test::expectRaised<ryv::DynError>(
      [&] { missing.tryProgram("/no/where/no-such-program-ryv", true); },
      [&](const ryv::DynError& e) {
        EXPECT_EQ("Couldn't find the 'no-such-program-ryv' program", e.message());
        EXPECT_STREQ("tryProgram", e.function());
      });
}

TEST(ChildComm, CommandLineJoinsArgumentsUnquoted) {
  ChildComm child;
  // join adds no quoting, so "a b" reads like two arguments and the empty one shows as a second
  // blank.
  child.args = {"/bin/echo", "a b", "", "c"};
  EXPECT_EQ("/bin/echo a b  c", child.commandLine());
}

// Calling bindtextdomain with a null directory returns the current binding, which is restored at
// the end. LANGUAGE is cleared because gettext would prefer it to LC_ALL.
TEST(ChildComm, MessagesComeFromTheAuxiliaryCatalogue) {
  const std::string savedDir = ryv::Locale::m_locale_dir;
  const std::string savedBinding = ::bindtextdomain("ryvaux", nullptr);
  ryv::test::EnvGuard language{"LANGUAGE", nullptr};
  ryv::Locale::m_locale_dir = "";
  // With no locale directory set, the domain cannot be bound.
  EXPECT_FALSE(ryv::aux::bindCatalogue());
  ryv::Locale::m_locale_dir = RYV_BUILD_I18N_DIR;
  ASSERT_TRUE(ryv::aux::bindCatalogue());
  // The test needs the de_DE.UTF-8 locale installed.
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "de_DE.UTF-8"));
  ChildComm child;
  ryv::test::expectRaised<ryv::DynError>(
      [&] { child.tryProgram("no-such-program-ryv", true); },
      [&](const ryv::DynError& e) {
        EXPECT_EQ("Das Programm 'no-such-program-ryv' wurde nicht gefunden", e.message());
      });
  // Restores the C locale and the earlier locale directory, so later tests see untranslated
  // messages.
  std::setlocale(LC_ALL, "C");
  ryv::Locale::m_locale_dir = savedDir;
  ::bindtextdomain("ryvaux", savedBinding.c_str());
}

}  // namespace
