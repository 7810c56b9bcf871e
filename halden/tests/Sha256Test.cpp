/*
 * Tests ryv::Sha256 by checking known digests, comparing digests of data fed in pieces with one
 * fed whole, comparing against the sha256sum tool on files of boundary sizes, and comparing the
 * two engines with each other. The parameterized suite runs each of its tests once with
 * Engine::Fastest and once with Engine::Portable. The input is seeded pseudo-random bytes, so
 * every run hashes the same data and any failure can be reproduced.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "product/Sha256.h"

namespace {

using ryv::Sha256;
using Engine = Sha256::Engine;

// Writes each byte as two lowercase hex digits, high nibble first: 0xba gives "b" then "a". The 32
// bytes give 64 characters, the same form finishHex returns.
std::string hexOf(const std::array<unsigned char, 32>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Uses a fresh Sha256 for every call and feeds the whole buffer in a single update.
std::string digestOf(Engine engine, const void* data, std::size_t size) {
  Sha256 sha(engine);
  sha.update(data, size);
  return sha.finishHex();
}

std::string digestOf(Engine engine, const std::string& bytes) {
  return digestOf(engine, bytes.data(), bytes.size());
}

// The same pseudo-random bytes on every run.
std::string randomBytes(std::size_t size, unsigned seed) {
  // A fixed seed makes the sequence repeatable; only the low 8 bits of each 32-bit output become a
  // byte.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// What sha256sum prints for each of `files`, by path; empty when it fails.
std::map<std::string, std::string> sha256sumOf(const std::vector<std::string>& files) {
  // "--" ends option parsing, so sha256sum cannot read a path that starts with '-' as an option.
  std::string command = "sha256sum --";
  for (const std::string& file : files)
    command += " '" + file + "'";  // mkdtemp names need no further quoting
  std::map<std::string, std::string> sums;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return sums;
  std::string output;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, got);
  const int status = ::pclose(pipe);
  // A failed popen, an abnormal end or a nonzero exit all return an empty map, which the caller's
  // size check reports.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return sums;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // A sha256sum line is 64 hex digits, two separator characters, then the path, so the path
    // starts at offset 66; shorter lines are skipped.
    if (line.size() > 66) sums[line.substr(66)] = line.substr(0, 64);
  }
  return sums;
}

class Sha256Engines : public ::testing::TestWithParam<Engine> {};

INSTANTIATE_TEST_SUITE_P(Sha256, Sha256Engines,
                         ::testing::Values(Engine::Fastest, Engine::Portable),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           // Sets the name suffix of each instantiation, so a failing test shows
                           // which engine ran.
                           return info.param == Engine::Fastest ? "Fastest" : "Portable";
                         });

TEST_P(Sha256Engines, PublishedVectors) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Each vector is checked through both finishHex and finish() plus hexOf, so the two output forms
  // must agree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    EXPECT_EQ(c.digest, digestOf(GetParam(), c.message));
    Sha256 sha(GetParam());
    sha.update(c.message.data(), c.message.size());
    EXPECT_EQ(c.digest, hexOf(sha.finish()));
  }
}

TEST_P(Sha256Engines, PiecesOfEverySizeGiveTheSameDigestAsOneUpdate) {
  const std::string data = randomBytes(1000, 1);
  const std::string whole = digestOf(GetParam(), data);
  // Piece sizes from 1 to 130 fall below, at and above the 64-byte block and its double; min
  // shortens the last piece.
  for (std::size_t piece = 1; piece <= 130; ++piece) {
    SCOPED_TRACE(piece);
    Sha256 sha(GetParam());
    for (std::size_t at = 0; at < data.size(); at += piece)
      sha.update(data.data() + at, std::min(piece, data.size() - at));
    EXPECT_EQ(whole, sha.finishHex());
  }
  // Pieces of changing sizes, empty ones among them.
  Sha256 sha(GetParam());
  std::size_t at = 0;
  // Piece sizes run 0, 7, …, 126, then wrap to (126+7)%131 = 2, so the sequence contains an empty
  // update and sizes that never line up with block edges.
  for (std::size_t piece = 0; at < data.size(); piece = (piece + 7) % 131) {
    const std::size_t size = std::min(piece, data.size() - at);
    sha.update(data.data() + at, size);
    at += size;
  }
  EXPECT_EQ(whole, sha.finishHex());
}

TEST_P(Sha256Engines, AgreesWithSha256sum) {
  ryv::test::TempDir dir;
  // 55 and 56 bytes are the sizes at which the padding and 8-byte length still fit in the last
  // block or need one more; 119 and 120 are the same edge for two blocks. Each file is seeded by
  // its size, so every file holds different bytes.
  const std::size_t sizes[] = {
      0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, (3 << 20) + 17, 4 << 20};
  std::vector<std::string> files;
  std::map<std::string, std::string> digests;
  for (std::size_t size : sizes) {
    const std::string data = randomBytes(size, static_cast<unsigned>(size));
    const std::string file = dir / std::to_string(size);
    ryv::test::writeFile(file, data);
    files.push_back(file);
    // From an odd address, so that the blocks are not aligned in memory.
    const std::string shifted = " " + data;
    Sha256 sha(GetParam());
    sha.update(shifted.data() + 1, size);
    digests[file] = sha.finishHex();
  }
  const std::map<std::string, std::string> sums = sha256sumOf(files);
  ASSERT_EQ(files.size(), sums.size());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto sum = sums.find(file);
    ASSERT_NE(sums.end(), sum);
    EXPECT_EQ(sum->second, digests[file]);
  }
}

TEST(Sha256, ShaInstructionsAgreeWithThePortableCode) {
  if (!Sha256::hasShaInstructions()) GTEST_SKIP() << "no SHA instructions on this processor";
  const std::string data = randomBytes(70000, 2);
  for (std::size_t offset = 0; offset < 4; ++offset) {
    // The step is 1 below 300 and then a quarter of the current size (300, 375, 468, …), so small
    // sizes are all tried and large ones stay few.
    for (std::size_t size = 0; offset + size <= data.size(); size += size < 300 ? 1 : size / 4) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " size " << size);
      const char* bytes = data.data() + offset;
      EXPECT_EQ(digestOf(Engine::Portable, bytes, size), digestOf(Engine::Fastest, bytes, size));
    }
  }
}

TEST(Sha256, HexOfOneBuffer) {
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            ryv::sha256Hex("abc", 3));
  // A null pointer with size 0 must give the digest of the empty message.
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
            ryv::sha256Hex(nullptr, 0));
}

}  // namespace
