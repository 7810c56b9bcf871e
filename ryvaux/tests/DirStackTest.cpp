/*
 * Checks that DirStack's push changes the process working directory and that pop returns to the
 * directory before it, last pushed first. It also checks that a change failing with FsError leaves
 * the remembered entries as they were. Both tests end in the directory they started in, because
 * the working directory is shared by the whole test process.
 */
#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "fs/DirStack.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"

namespace ryv::aux {
namespace {

using test::TempDir;

TEST(DirStack, PopsBackInStackOrder) {
  TempDir dir;
  test::makeDir(dir / "a");
  test::makeDir(dir / "a/b");
  const fs::Path start = fs::cwd();
  DirStack stack;
  stack.push(dir / "a");
  stack.push(dir / "a/b");
  EXPECT_EQ(dir / "a/b", fs::cwd().str());
  stack.pop();
  EXPECT_EQ(dir / "a", fs::cwd().str());
  stack.pop();
  EXPECT_EQ(start, fs::cwd());
  EXPECT_TRUE(stack.empty());
  // Popping once more than was pushed is a UsageError, not a directory change.
  ryv::test::expectErrorText<UsageError>([&] { stack.pop(); }, "pop() with empty dir stack", "pop");
}

TEST(DirStack, FailedChangesKeepTheStackConsistent) {
  TempDir dir;
  test::makeDir(dir / "a");
  test::makeDir(dir / "gone");
  const fs::Path start = fs::cwd();
  DirStack stack;
  EXPECT_THROW(stack.push(dir / "missing"), FsError);
  EXPECT_TRUE(stack.empty()) << "a change that did not happen is not remembered";

  stack.push(dir / "gone");
  stack.push(dir / "a");
  // With its target gone, the pop that leaves a fails, and the working directory stays in a.
  fs::removeDir(dir / "gone");
  EXPECT_THROW(stack.pop(), FsError);
  EXPECT_EQ(dir / "a", fs::cwd().str());
  test::makeDir(dir / "gone");
  stack.pop();  // the entry stayed: the way back works once it exists again
  EXPECT_EQ(dir / "gone", fs::cwd().str());
  stack.pop();
  EXPECT_EQ(start, fs::cwd());
}

}  // namespace
}  // namespace ryv::aux
