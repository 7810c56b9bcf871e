#pragma once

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

// The SHA-256 digest of `bytes` in hexadecimal, as the real sha256sum
// computes it and the package header records it; empty when it cannot.
inline std::string sha256(const std::string& bytes) {
  aux::ChildComm tool;
  if (!tool.setProgram("sha256sum")) return "";
  std::string hex, errors;
  if (!tool.pipe(&bytes, &hex, &errors) || hex.size() < 64) return "";
  return hex.substr(0, 64);
}

}  // namespace ryv::test
