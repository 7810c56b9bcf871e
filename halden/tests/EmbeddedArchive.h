#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ChildComm.h"
#include "TestSupport.h"

namespace ryv::test {

// An installer's bytes with its payload archive, to damage and write out as
// another installer.
struct EmbeddedArchive {
  std::string executable;
  // Where the archive starts in the executable, and its size.
  std::size_t offset = std::string::npos;
  std::size_t size = 0;

  // Byte `i` of the archive.
  char& at(std::size_t i) { return executable[offset + i]; }
  std::string archive() const { return executable.substr(offset, size); }
};

// The installer `installer`, whose payload archive is the file `archive`;
// its offset stays npos unless the archive occurs in it exactly once.
inline EmbeddedArchive embeddedArchive(const std::string& installer, const std::string& archive) {
  EmbeddedArchive embedded;
  embedded.executable = readFile(installer);
  const std::string bytes = readFile(archive);
  const std::size_t offset = embedded.executable.find(bytes);
  if (offset != std::string::npos &&
      embedded.executable.find(bytes, offset + 1) == std::string::npos) {
    embedded.offset = offset;
    embedded.size = bytes.size();
  }
  return embedded;
}

// The SHA-256 digest of `bytes` as 32 raw bytes, as the real sha256sum
// computes it; empty when it cannot.
inline std::string sha256(const std::string& bytes) {
  aux::ChildComm tool;
  if (!tool.setProgram("sha256sum")) return "";
  std::string hex, errors;
  if (!tool.pipe(&bytes, &hex, &errors) || hex.size() < 64) return "";
  std::string digest;
  for (std::size_t i = 0; i < 64; i += 2)
    digest += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return digest;
}

}  // namespace ryv::test
