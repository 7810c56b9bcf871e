#include "app/TarInstaller.h"

#include <algorithm>
#include <iostream>

#include "ChildComm.h"
#include "InstallerText.h"
#include "app/ProgramStart.h"
#include "product/GzipStream.h"
#include "product/StreamedPages.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Pipe.h"
#include "ryvpal/proc/Info.h"

namespace ryv {

namespace {

// A stream passes through the pipe to its reader in pieces of this size.
constexpr std::size_t kPipeBuffer = 1024 * 1024;
constexpr std::size_t kPiece = 1024 * 1024;

}  // namespace

TarInstaller::TarInstaller(int argc, char** argv, const Payload& payload)
    : PrivilegeApp(argc, argv),
      tarData(payload.tarData),
      tarSize(payload.tarSize),
      recordedDigest(payload.digest),
      productCode(payload.productCode),
      catalogueEnd(payload.catalogueEnd),
      catalogueLanguages(payload.catalogueLanguages),
      unpackedSize(payload.unpacked) {
  // The auxiliary library's texts, such as the choices of questions.
  aux::bindCatalogue();
  platform().addQuitHandler(&setUpQuit_);
  setUpLanguage();
  // This process does the work: the run's own handler takes over requests.
  platform().removeQuitHandler(&setUpQuit_);
}

TarInstaller::~TarInstaller() {
  platform().removeQuitHandler(&setUpQuit_);
}

void TarInstaller::writePayload(StepProgress& progress) {
  fs::setPipeSize(child.in.fd(), kPipeBuffer);
  // Where the executable's file holds the archive, the system moves it from
  // its cache into the pipe and this process touches none of it; otherwise
  // the pipe refers to the mapped bytes, which leave the resident memory
  // once passed on.
  fs::File self;
  std::uint64_t fileOffset = 0;
  if (proc::offsetInExe(tarData, fileOffset)) self.open(kOwnExecutable, fs::File::ReadOnly);
  StreamedPages pages(tarData, tarSize);
  for (std::uint64_t offset = 0; offset < tarSize;) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, tarSize - offset));
    if (self.isOpen()) {
      fs::spliceFileToPipe(self.fd(), fileOffset + offset, piece, child.in.fd());
    } else {
      fs::spliceToPipe(child.in.fd(), tarData + offset, piece);
      pages.streamedUpTo(offset + piece);
    }
    offset += piece;
    progress.update(offset);
  }
}

void TarInstaller::writeInflatedPayload(StepProgress& progress) {
  fs::setPipeSize(child.in.fd(), kPipeBuffer);
  StreamedPages pages(tarData, tarSize);
  inflateGzip(
      tarData, tarSize, kWholeStream,
      [this](const unsigned char* data, std::size_t size) { child.writeIn(data, size); },
      [&](std::uint64_t consumed) {
        pages.streamedUpTo(consumed);
        progress.update(consumed);
      });
}

bool TarInstaller::findTar(TarDetail detail, TarStep step) {
  if (!prepareProgram(child, "tar", "")) {
    if (step == TarStep::Open) printFailed();
    printError(installerFormat("Unable to find the '%s' utility", "tar"));
    return false;
  }
  if (detail == TarDetail::Shown) {
    printDetail(
        installerFormat("using '%s' for unpacking installation data", child.args.front().c_str()),
        true);
  }
  return true;
}

bool TarInstaller::tarHasTimestampWarning() {
  if (!tarHasTimestampWarning_) tarHasTimestampWarning_ = probeTar();
  return *tarHasTimestampWarning_;
}

bool TarInstaller::probeTar() {
  if (!findTar(TarDetail::Hidden, TarStep::None)) return false;
  // A tar that knows its warning keywords lists them for an unknown one.
  child.args.push_back("--warning=no-xxx");
  std::string output;
  child.pipe(nullptr, &output, &output);
  return output.find("timestamp") != std::string::npos;
}

}  // namespace ryv
