#pragma once

#include <string>

namespace ryv {

// What ryv-pack packs: a product's payload directory onto a runtime.
struct PackRequest {
  std::string product;
  std::string version;
  std::string buildLabel;
  std::string buildNr;
  std::string runtime;
  // The runtime's compiled catalogues: <lang>/LC_MESSAGES/<domain>.mo.
  std::string catalogueDir;
  std::string payloadDir;
  std::string output;
  // A software bill of materials (CycloneDX or SPDX JSON) to carry; empty:
  // none.
  std::string sbom;
  // The product's own supported list (SupportedList.h); empty: the
  // installer's built-in list holds.
  std::string supportedList;
  // Compressing threads; 0: one per core this process may use.
  unsigned threads = 0;
};

// The compressing threads that `text` (RYV_PACK_THREADS; null when unset)
// asks for: a whole number from 1 to four per usable core, or without it
// one per usable core. Raises PackError for anything else.
unsigned packThreads(const char* text);

// Packs the request's installer: the payload archive compressed on every
// core into a file beside the output, its header, then the installer written
// beside the output and renamed onto it. Returns the newest glibc version
// the runtime, and so the installer, needs (empty when it names none).
// Raises PackError.
std::string packProduct(const PackRequest& request);

// Writes `installer` with its packed section `name` ("ryv" or
// "ryv_signature") replaced by `contents` to `output` (which may be
// `installer` itself), keeping its mode. Raises PackError.
void replacePackedSection(const std::string& installer, const char* name,
                          const std::string& contents, const std::string& output);

// The statement that a vendor's signature of `installer` binds, after
// checking the payload and the catalogues against the header's digests;
// with `expires` ("YYYY-MM-DD") the signature vouches for it through that
// day (UTC). Raises PackError.
std::string statementOf(const std::string& installer, const std::string& expires = "");

// Writes the contents of the section `name` of `installer` to `output`
// ("-": standard output). Raises PackError.
void extractSection(const std::string& installer, const std::string& name,
                    const std::string& output);

}  // namespace ryv
