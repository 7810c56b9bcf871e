#pragma once

namespace ryv {

// Flushes standard output and checks that everything written reached it,
// as a program must before it ends: a run whose output was lost (a full
// disk under a redirect) has failed. Returns the exit code to end with:
// `exitCode` when all was written or the reader went away (a pipe into
// `head`), else `failureCode` after one line on standard error.
int finishStandardOutput(int exitCode, int failureCode = 2);

}  // namespace ryv
