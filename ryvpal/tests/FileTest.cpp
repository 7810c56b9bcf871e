/*
 * Tests File, StreamFile and Pipe against real descriptors in temporary directories, checking the
 * results directly through fcntl and stat rather than through the classes themselves. Most tests
 * are tables, each case run in a fresh TempDir under SCOPED_TRACE so that a failure names the
 * case. Failures during closing are not thrown but written to stderr, and they are captured with
 * StderrCapture. Pipe ends that have not been handed to a File must be closed before the Pipe is
 * destroyed, otherwise its destructor reports them.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExpectRaised.h"

#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/InOut.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Pipe.h"
#include "ryvpal/fs/StreamFile.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::FsError;
using ryv::OsError;
using ryv::UsageError;
using ryv::fs::Access;
using ryv::fs::File;
using ryv::fs::Path;
using ryv::fs::Pipe;
using ryv::fs::StreamFile;
using ryv::test::EnvGuard;
using ryv::test::isCloseOnExec;
using ryv::test::readFile;
using ryv::test::StderrCapture;
using ryv::test::TempDir;
using ryv::test::UmaskGuard;
using ryv::test::writeFile;

// Returns the permission bits including setuid, setgid and sticky, or -1 when stat fails, which is
// how the table marks a missing file.
int modeOf(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// F_GETFD fails only on a number that is not open; a number reused by a later open would count as
// open again.
bool isOpenDescriptor(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// Ignores SIGPIPE for one test, so that a write without reader fails with
// EPIPE instead of ending the process.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    // Zero-initialised, so no flags are set; only the handler is changed.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }

 private:
  // The disposition that was in place before, restored by the destructor.
  struct sigaction previous_;
};

TEST(File, OpenFollowsCreationFlags) {
  // Fixes the umask so the modes expected below do not depend on the environment running the
  // tests.
  const UmaskGuard umask(022);
  struct Case {
    const char* name;
    bool existing;  // a 0644 file holding "old" is there before the open
    File::AccessKind kind;
    int flags;
    // Empty means the file is opened without an Access; otherwise the file is created with this
    // mode.
    std::optional<int> accessMode;
    // Expected errno; the open must then raise an FsError naming "open" and the path.
    int error;  // 0: the open succeeds
    // "<missing>" is what readFile returns when no file exists at the path.
    const char* content;
    int mode;
  } cases[] = {
      {"exclusive create of existing",
       true,
       File::WriteOnly,
       File::CreateExclusive,
       {},
       EEXIST,
       "old",
       0644},
      {"create and truncate existing",
       true,
       File::WriteOnly,
       File::Create | File::Truncate,
       {},
       0,
       "",
       0644},
      {"create keeps existing", true, File::ReadWrite, File::Create, {}, 0, "old", 0644},
      {"truncate without create of existing",
       true,
       File::WriteOnly,
       File::Truncate,
       {},
       0,
       "",
       0644},
      {"plain open of missing", false, File::ReadOnly, File::NoCreate, {}, ENOENT, "<missing>", -1},
      {"truncate without create of missing",
       false,
       File::WriteOnly,
       File::Truncate,
       {},
       ENOENT,
       "<missing>",
       -1},
      {"create of missing without access", false, File::ReadWrite, File::Create, {}, 0, "", 0600},
      {"exclusive create of missing with access", false, File::WriteOnly, File::CreateExclusive,
       0640, 0, "", 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = tmp / "file";
    // Each case starts in a fresh directory, so cases cannot see each other's files.
    if (c.existing) writeFile(path, "old");
    std::optional<Access> access;
    if (c.accessMode) access = Access{-1, -1, *c.accessMode};

    File file;
    if (c.error == 0) {
      file.open(path, c.kind, c.flags, access);
      EXPECT_TRUE(file.isOpen());
      EXPECT_TRUE(isCloseOnExec(file.fd()));
    } else {
      ryv::test::expectSystemError<FsError>(
          [&] { file.open(path, c.kind, c.flags, access); }, c.error, "open",
          [&](const FsError& e) { EXPECT_THAT(e.what(), HasSubstr(path)); });
      EXPECT_FALSE(file.isOpen());
    }
    // After a failed open this also shows that the file that was there was left untouched.
    EXPECT_EQ(c.content, readFile(path));
    EXPECT_EQ(c.mode, modeOf(path));
  }
}

// NoFollow refuses a link in the last place; a lock is held by one open of
// a file at a time and ends with it.
TEST(File, NoFollowAndLocks) {
  TempDir tmp;
  const std::string path = tmp / "lock";
  writeFile(path, "");
  // "link" points to the real file, so NoFollow must refuse it with ELOOP even though Create is
  // given.
  ASSERT_EQ(0, ::symlink(path.c_str(), (tmp / "link").c_str()));
  File viaLink;
  ryv::test::expectSystemError<FsError>(
      [&] { viaLink.open(tmp / "link", File::ReadWrite, File::Create | File::NoFollow); }, ELOOP,
      "open");

  File first, second;
  first.open(path, File::ReadWrite, File::Create | File::NoFollow);
  second.open(path, File::ReadWrite);
  // The lock belongs to the open that took it: the same open can take it again, another open of
  // the same file cannot, and closing the first open frees it.
  EXPECT_TRUE(first.tryLock());
  EXPECT_TRUE(first.tryLock()) << "taking it again through the same open";
  EXPECT_FALSE(second.tryLock());
  first.close();
  EXPECT_TRUE(second.tryLock());
}

TEST(File, AccessKindSetsOpenMode) {
  TempDir tmp;
  const std::string path = tmp / "file";
  writeFile(path, "data");
  const struct {
    File::AccessKind kind;
    int openMode;
  } cases[] = {{File::ReadOnly, O_RDONLY}, {File::WriteOnly, O_WRONLY}, {File::ReadWrite, O_RDWR}};
  for (const auto& c : cases) {
    // The trace shows the enumerator's number.
    SCOPED_TRACE(c.kind);
    File file;
    file.open(path, c.kind);
    // O_ACCMODE masks out the status flags, leaving only the read/write mode.
    EXPECT_EQ(c.openMode, ::fcntl(file.fd(), F_GETFL) & O_ACCMODE);
    EXPECT_TRUE(isCloseOnExec(file.fd()));
  }
}

TEST(File, OpenClosesWhatWasOpen) {
  TempDir tmp;
  writeFile(tmp / "a", "a");
  writeFile(tmp / "b", "b");
  File file;
  file.open(tmp / "a", File::ReadOnly);
  const int first = file.fd();
  file.open(tmp / "b", File::ReadOnly);
  // A new descriptor takes the lowest free number: the same one only when the
  // first was closed before the second open.
  EXPECT_EQ(first, file.fd());
  struct stat byFd, byPath;
  ASSERT_EQ(0, ::fstat(file.fd(), &byFd));
  ASSERT_EQ(0, ::stat((tmp / "b").c_str(), &byPath));
  // Matching inodes prove that the descriptor now refers to "b", not to "a".
  EXPECT_EQ(byPath.st_ino, byFd.st_ino);
}

TEST(File, OpenTemporaryCreatesPrivateFileFromTemplate) {
  TempDir tmp;
  // Points TMPDIR at the test directory, so a template without a directory is placed there.
  const EnvGuard tmpdir("TMPDIR", tmp.path().c_str());
  const struct {
    const char* name;
    std::string templ;
    std::string prefix;
  } cases[] = {
      {"template with directory", tmp / "data.", tmp / "data."},
      {"bare template goes below TMPDIR", "bare.", tmp / "bare."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Path templ(c.templ);
    File file;
    file.openTemporary(templ);
    ASSERT_TRUE(file.isOpen());
    // openTemporary writes the chosen name back into the Path.
    const std::string& path = templ.str();
    // Six characters are appended to the template: "bare." becomes the TMPDIR path, then "/bare.",
    // then six more characters.
    ASSERT_EQ(c.prefix.size() + 6, path.size()) << path;
    EXPECT_EQ(c.prefix, path.substr(0, c.prefix.size()));
    EXPECT_THAT(path, Not(HasSubstr("XXXXXX")));

    struct stat byPath, byFd;
    ASSERT_EQ(0, ::stat(path.c_str(), &byPath));
    ASSERT_EQ(0, ::fstat(file.fd(), &byFd));
    EXPECT_EQ(byPath.st_ino, byFd.st_ino);
    EXPECT_TRUE(S_ISREG(byPath.st_mode));
    EXPECT_EQ(0600, static_cast<int>(byPath.st_mode & 07777));
    EXPECT_EQ(O_RDWR, ::fcntl(file.fd(), F_GETFL) & O_ACCMODE);
    EXPECT_TRUE(isCloseOnExec(file.fd()));
  }
}

TEST(File, OpenTemporaryInMissingDirectoryFails) {
  TempDir tmp;
  const std::string missing = tmp / "missing/data.";
  Path templ(missing);
  File file;
  ryv::test::expectSystemError<FsError>(
      [&] { file.openTemporary(templ); }, ENOENT, "open",
      [&](const FsError& e) { EXPECT_THAT(e.what(), HasSubstr(missing)); });
  EXPECT_FALSE(file.isOpen());
  // On failure the template keeps its original text, with nothing appended.
  EXPECT_EQ(missing, templ.str());
}

TEST(File, OpenFromPipeTakesTheEnd) {
  for (const bool readEnd : {true, false}) {
    SCOPED_TRACE(readEnd ? "read end" : "write end");
    Pipe pipe;
    const int taken = readEnd ? pipe.readEnd() : pipe.writeEnd();
    const int other = readEnd ? pipe.writeEnd() : pipe.readEnd();

    File file;
    // true takes the read end; the Pipe's slot becomes -1, so the File now owns that descriptor.
    file.open(pipe, readEnd);
    EXPECT_EQ(taken, file.fd());
    EXPECT_EQ(-1, readEnd ? pipe.readEnd() : pipe.writeEnd());
    EXPECT_EQ(other, readEnd ? pipe.writeEnd() : pipe.readEnd());

    File second;
    // Taking an end that was already taken raises a UsageError and leaves both File objects as
    // they were.
    ryv::test::expectErrorText<UsageError>([&] { second.open(pipe, readEnd); },
                                           "bad pipe end passed", "open");
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(taken, file.fd());

    // The other end is closed here so that the Pipe destructor has nothing left to report.
    if (readEnd) {
      pipe.closeWrite();
    } else {
      pipe.closeRead();
    }
  }
}

TEST(File, PipeEndsTakenByStreamFilesCarryData) {
  Pipe pipe;
  StreamFile reader, writer;
  reader.open(pipe, true);
  writer.open(pipe, false);
  // Through the byte stream interfaces, as their users see them.
  ryv::IOutput& out = writer;
  ryv::IInput& in = reader;
  ASSERT_EQ(4u, out.write("ping", 4));
  out.flush();
  // Closing the only write end is what makes the second read return 0, the end of the stream.
  writer.close();
  char buffer[16];
  ASSERT_EQ(4u, in.read(buffer, sizeof buffer));
  EXPECT_EQ("ping", std::string(buffer, 4));
  EXPECT_EQ(0u, in.read(buffer, sizeof buffer));
}

TEST(File, CloseReleasesDescriptor) {
  TempDir tmp;
  writeFile(tmp / "file", "x");
  File file;
  file.open(tmp / "file", File::ReadOnly);
  const int fd = file.fd();
  file.close();
  EXPECT_EQ(-1, file.fd());
  EXPECT_FALSE(isOpenDescriptor(fd));
  file.close();  // closing a closed file is harmless
  EXPECT_FALSE(file.isOpen());
}

TEST(File, DestructorReportsFailedClose) {
  TempDir tmp;
  writeFile(tmp / "file", "x");
  StderrCapture capture;
  {
    File file;
    file.open(tmp / "file", File::ReadOnly);
    // Closed behind the object's back, so that its own close fails.
    ::close(file.fd());
  }
  const std::string report = capture.finish();
  // The report opens with its own line and then the fullReport form, with the chain numbered from
  // #1.
  EXPECT_EQ(0u, report.find("Error closing file:\n\n\n#1)\n\t")) << report;
  EXPECT_THAT(report, HasSubstr("(close)")) << report;
  EXPECT_THAT(report, HasSubstr("(" + std::to_string(EBADF) + ")\n\n")) << report;
}

TEST(File, SetAccessNeedsOpenFile) {
  TempDir tmp;
  const std::string path = tmp / "file";
  writeFile(path, "x", 0600);
  File file;
  ryv::test::expectRaised<UsageError>(
      [&] {
        // Before any open, setAccess raises a UsageError instead of touching a descriptor.
        file.setAccess(Access{-1, -1, 0640});
      },
      [&](const UsageError& e) { EXPECT_STREQ("no file opened", e.text()); });
  file.open(path, File::ReadOnly);
  file.setAccess(Access{-1, -1, 0640});
  EXPECT_EQ(0640, modeOf(path));
}

TEST(StreamFile, WriteSeekAndReadOnRegularFile) {
  TempDir tmp;
  StreamFile file;
  file.open(tmp / "file", File::ReadWrite, File::Create);
  ASSERT_EQ(11u, file.write("hello world", 11));
  file.flush();

  // Each step seeks, then reads up to `length` bytes from there.
  const struct {
    off_t offset;
    StreamFile::Origin origin;
    off_t position;
    std::size_t length;
    const char* text;
  } steps[] = {
      {0, StreamFile::FromStart, 0, 5, "hello"},  {1, StreamFile::FromCurrent, 6, 5, "world"},
      {-11, StreamFile::FromEnd, 0, 3, "hel"},    {-2, StreamFile::FromCurrent, 1, 4, "ello"},
      {0, StreamFile::FromEnd, 11, 5, ""},        {20, StreamFile::FromStart, 20, 5, ""},
      {-5, StreamFile::FromEnd, 6, 100, "world"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.offset) + " from " + std::to_string(s.origin));
    off_t offset = s.offset;
    EXPECT_EQ(s.position, file.seek(offset, s.origin));
    // seek also writes the new position back through its offset argument.
    EXPECT_EQ(s.position, offset);
    char buffer[128];
    const std::size_t got = file.read(buffer, s.length);
    EXPECT_EQ(s.text, std::string(buffer, got));
  }

  off_t before = -1;
  // A negative position from the start fails with EINVAL, and the offset argument keeps its value.
  ryv::test::expectSystemError([&] { file.seek(before, StreamFile::FromStart); }, EINVAL, "seek");
  EXPECT_EQ(-1, before);
}

TEST(StreamFile, FailedReadAndWriteRaiseOsError) {
  TempDir tmp;
  writeFile(tmp / "file", "data");
  StreamFile readOnly;
  readOnly.open(tmp / "file", File::ReadOnly);
  // Writing through a read-only descriptor fails with EBADF, and reading through a write-only one
  // fails the same way.
  ryv::test::expectSystemError([&] { readOnly.write("x", 1); }, EBADF, "write");
  StreamFile writeOnly;
  writeOnly.open(tmp / "file", File::WriteOnly);
  char buffer[4];
  ryv::test::expectSystemError([&] { writeOnly.read(buffer, sizeof buffer); }, EBADF, "read");
}

// A pipe cannot be synchronised (fsync gives EINVAL): flushing it passes,
// and what was written before still reaches the reader.
TEST(StreamFile, FlushSucceedsOnPipe) {
  Pipe pipe;
  StreamFile writer;
  writer.open(pipe, false);
  writer.writeAll("data", 4);
  EXPECT_NO_THROW(writer.flush());
  EXPECT_TRUE(writer.isOpen());
  writer.close();
  EXPECT_EQ("data", ryv::test::readAll(pipe.readEnd()));
}

TEST(StreamFile, WriteToPipeWithoutReaderFailsWithEpipe) {
  // Must outlive the write, or the SIGPIPE would end the test process.
  const IgnoreSigpipe ignore;
  Pipe pipe;
  StreamFile writer;
  writer.open(pipe, false);
  pipe.closeRead();
  ryv::test::expectSystemError([&] { writer.write("lost", 4); }, EPIPE, "write");
}

TEST(StreamFile, WriteToFullPipeWritesFewerBytes) {
  Pipe pipe;
  StreamFile writer;
  writer.open(pipe, false);
  // Non-blocking, so a write larger than the pipe buffer returns a partial count instead of
  // waiting for a reader that never comes.
  ASSERT_EQ(0, ::fcntl(writer.fd(), F_SETFL, O_NONBLOCK));
  const std::vector<char> data(4 * 1024 * 1024, 'x');

  const std::size_t put = writer.write(data.data(), data.size());
  EXPECT_GT(put, 0u);
  EXPECT_LT(put, data.size());
  // With the pipe already full, the next write cannot place a single byte and fails with EAGAIN.
  ryv::test::expectSystemError([&] { writer.write(data.data(), data.size()); }, EAGAIN, "write");
  // The writer owns the write end; closing the read end leaves the Pipe destructor nothing to
  // report.
  pipe.closeRead();
}

TEST(Pipe, SizeCanGrowAndNoPipeHasNone) {
  ryv::fs::Pipe pipe;
  const std::size_t before = static_cast<std::size_t>(::fcntl(pipe.writeEnd(), F_GETPIPE_SZ));
  // setPipeSize returns the size the pipe ends up with, here four times the original.
  const std::size_t after = ryv::fs::setPipeSize(pipe.writeEnd(), 4 * before);
  EXPECT_EQ(4 * before, after);
  EXPECT_EQ(static_cast<int>(after), ::fcntl(pipe.readEnd(), F_GETPIPE_SZ))
      << "one buffer, two ends";
  ryv::test::TempDir dir;
  const int file = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_NE(-1, file);
  // On a descriptor that is not a pipe, setPipeSize returns 0 instead of raising.
  EXPECT_EQ(0u, ryv::fs::setPipeSize(file, 1 << 20));
  ::close(file);
}

TEST(Pipe, SplicedMemoryArrivesWholeAndAGoneReaderIsAnError) {
  // 3 * 1024 * 1024 / 2 = 1572864 bytes; static so the memory stays valid while the reader thread
  // runs.
  static const std::string data(3 * 1024 * 1024 / 2, 'x');
  ryv::fs::Pipe pipe;
  std::string received;
  // The reader drains the pipe at the same time; without it, splicing more than the buffer holds
  // would block.
  std::thread reader([&] { received = ryv::test::readAll(pipe.readEnd()); });
  ryv::fs::spliceToPipe(pipe.writeEnd(), data.data(), data.size());
  // Closing the write end gives the reader end-of-file, so readAll returns and join can finish.
  pipe.closeWrite();
  reader.join();
  EXPECT_EQ(data, received);

  const IgnoreSigpipe ignore;
  ryv::fs::Pipe gone;
  gone.closeRead();
  // SIGPIPE is ignored above, so the gone reader shows up as EPIPE raised from spliceToPipe.
  ryv::test::expectSystemError([&] { ryv::fs::spliceToPipe(gone.writeEnd(), data.data(), 16); },
                               EPIPE, "spliceToPipe");
  gone.closeWrite();
}

TEST(Pipe, EndsAreCloseOnExecUntilClosed) {
  Pipe pipe;
  const int read = pipe.readEnd();
  const int write = pipe.writeEnd();
  EXPECT_TRUE(isCloseOnExec(read));
  EXPECT_TRUE(isCloseOnExec(write));

  pipe.closeRead();
  EXPECT_EQ(-1, pipe.readEnd());
  EXPECT_FALSE(isOpenDescriptor(read));
  pipe.closeRead();  // a closed end stays closed
  pipe.closeWrite();
  EXPECT_EQ(-1, pipe.writeEnd());
  EXPECT_FALSE(isOpenDescriptor(write));
}

TEST(Pipe, DestructorReportsOpenEndsAndClosesThem) {
  const struct {
    const char* name;
    bool closeRead;
    bool closeWrite;
    bool report;
  } cases[] = {
      {"both ends open", false, false, true},
      {"write end open", true, false, true},
      {"read end open", false, true, true},
      {"both ends closed", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int read, write;
    // Capture starts before the Pipe's scope, so its destructor's report lands in the capture.
    StderrCapture capture;
    {
      Pipe pipe;
      read = pipe.readEnd();
      write = pipe.writeEnd();
      if (c.closeRead) pipe.closeRead();
      if (c.closeWrite) pipe.closeWrite();
    }
    const std::string output = capture.finish();
    // In every case, reported or not, the destructor leaves neither descriptor open.
    EXPECT_FALSE(isOpenDescriptor(read));
    EXPECT_FALSE(isOpenDescriptor(write));
    if (!c.report) {
      EXPECT_EQ("", output);
      continue;
    }
    // The report uses the numbered fullReport form, with the location naming the Pipe destructor.
    EXPECT_EQ(0u, output.find("\n#1)\n\tException occured at \"")) << output;
    EXPECT_THAT(output, HasSubstr(" (~Pipe)\"\n")) << output;
    const std::string last = "\n\tUsage error occured. One or both Pipe FDs weren't closed\n\n";
    EXPECT_THAT(output, EndsWith(last)) << output;
  }
}

}  // namespace
