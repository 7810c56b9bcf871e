/*
 * Builds the installer from its payload record and runs the steps that feed the carried tar
 * archive to child programs. The constructor keeps its own quit handler registered only while
 * setUpLanguage runs, so quit requests during the language set-up reach onSetUpQuit. writePayload
 * and openPayloadToFileEnd both read the archive from the running executable at payloadFileOffset:
 * the first splices it into a pipe in pieces, the second hands over a file already positioned at
 * it. writeInflatedPayload instead inflates the mapped archive into the child's input. findTar
 * prepares the shared child for tar, and tarHasTimestampWarning probes that tar once and caches
 * the answer, so it must run before the child is prepared for real work.
 */
#include "app/TarInstaller.h"

#include "distro/Compatibility.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "ChildComm.h"
#include "InstallerText.h"
#include "app/ProgramStart.h"
#include "product/GzipStream.h"
#include "product/StreamedPages.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Pipe.h"
#include "ryvpal/signal/Set.h"

namespace ryv {

namespace {

// A stream passes through the pipe to its reader in pieces of this size.
constexpr std::size_t kPipeBuffer = 1024 * 1024;
// The pieces match the requested pipe size. A 2.5 MiB archive moves as pieces of 1 MiB, 1 MiB and
// 0.5 MiB, the last one cut short by the min in writePayload.
constexpr std::size_t kPiece = 1024 * 1024;

}  // namespace

TarInstaller::TarInstaller(int argc, char** argv, const Payload& payload)
    : PrivilegeApp(argc, argv),
      tarData(payload.tarData),
      tarSize(payload.tarSize),
      payloadFileOffset(payload.fileOffset),
      recordedDigest(payload.digest),
      productCode(payload.productCode),
      catalogueEnd(payload.catalogueEnd),
      catalogueLanguages(payload.catalogueLanguages),
      recordedCatalogueDigest(payload.catalogueDigest),
      unpackedSize(payload.unpacked),
      streamBound(payload.streamBound),
      exactStream(payload.exactStream),
      packageHeaderText(payload.headerText),
      recordedSbomDigest(payload.sbomDigest),
      attachedConfigSize(payload.attachedConfigSize),
      installerFile(payload.file),
      supportedList(supportedListOf(payload.supportedDistributions)) {
  // The auxiliary library's texts, such as the choices of questions.
  aux::bindCatalogue();
  // Registered before setUpLanguage because that call may hand the work to a second process and
  // end this one. Requests that arrive in the meantime reach onSetUpQuit.
  platform().addQuitHandler(&setUpQuit_);
  setUpLanguage();
  // This process does the work: the run's own handler takes over requests.
  platform().removeQuitHandler(&setUpQuit_);
}

TarInstaller::~TarInstaller() {
  platform().removeQuitHandler(&setUpQuit_);
}

bool TarInstaller::stepStopped(bool programSignalled) const {
  // Once the flag is set, the stop is certain and no waiting is needed.
  if (quitRequested_) return true;
  // With no signalled program and no pending quit signal, the failure is the program's own.
  if (!programSignalled && !signal::quitSignalPending()) return false;
  // Waits at most 50 × 10 ms, about half a second, for the signal handler thread to set
  // quitRequested_, and leaves early once it does.
  for (int waited = 0; waited < 50 && !quitRequested_; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return quitRequested_;
}

void TarInstaller::writePayload(aux::ChildComm& reader, StepProgress* progress) const {
  // Asks for a 1 MiB pipe so that fewer, larger splices move the archive.
  fs::setPipeSize(reader.in.fd(), kPipeBuffer);
  // The system moves the archive from its cache into the pipe: this process
  // touches none of it.
  fs::File self;
  // Reads the running executable itself, in which the archive begins at payloadFileOffset.
  self.open(kOwnExecutable, fs::File::ReadOnly);
  // The offset counts from the archive's start. With a tarSize of 3 MiB, the loop splices at file
  // offsets payloadFileOffset, +1 MiB and +2 MiB, and reports progress of 1, 2 and 3 MiB.
  for (std::uint64_t offset = 0; offset < tarSize;) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, tarSize - offset));
    fs::spliceFileToPipe(self.fd(), payloadFileOffset + offset, piece, reader.in.fd());
    offset += piece;
    if (progress) progress->update(offset);
  }
}

bool TarInstaller::openPayloadToFileEnd(fs::File& file) const {
  file.open(kOwnExecutable, fs::File::ReadOnly);
  struct stat status;
  // Succeeds only when the file ends exactly where the archive does, and then seeks to the
  // archive's first byte. A file of payloadFileOffset + tarSize + 1 bytes fails here.
  if (::fstat(file.fd(), &status) != 0 ||
      static_cast<std::uint64_t>(status.st_size) != payloadFileOffset + tarSize ||
      ::lseek(file.fd(), static_cast<off_t>(payloadFileOffset), SEEK_SET) < 0) {
    // The file is closed on every failure path, so a false result always leaves `file` closed.
    file.close();
    return false;
  }
  return true;
}

void TarInstaller::writeInflatedPayload(StepProgress& progress) {
  fs::setPipeSize(child.in.fd(), kPipeBuffer);
  // Told, through the progress callback below, how many archive bytes inflation has consumed so
  // far.
  StreamedPages pages(tarData, tarSize);
  // tar never receives more than the package header promised.
  inflateGzipWithin(
      tarData, tarSize, streamBound, exactStream ? StreamLength::Exact : StreamLength::AtMost,
      [this](const unsigned char* data, std::size_t size) { child.writeIn(data, size); },
      [&](std::uint64_t consumed) {
        // The same consumed count drives both the page tracker and the progress display.
        pages.streamedUpTo(consumed);
        progress.update(consumed);
      });
}

bool TarInstaller::findTar(TarDetail detail, TarStep step) {
  // When tar is missing, an open step is first closed as failed, and only then is the error line
  // printed.
  if (!prepareProgram(child, "tar", "")) {
    if (step == TarStep::Open) printFailed();
    printError(installerFormat("Unable to find the '%s' utility", "tar"));
    return false;
  }
  if (detail == TarDetail::Shown) {
    printDetail(installerFormat("using '%s' for unpacking installation data",
                                shownName(child.args.front()).c_str()),
                true);
  }
  return true;
}

bool TarInstaller::tarHasTimestampWarning() {
  // Probes only on the first call. Afterwards the optional holds the answer, including false when
  // no tar was found.
  if (!tarHasTimestampWarning_) tarHasTimestampWarning_ = probeTar();
  return *tarHasTimestampWarning_;
}

bool TarInstaller::probeTar() {
  // Hidden and with no open step, but a missing tar still prints its error line, and the answer is
  // false.
  if (!findTar(TarDetail::Hidden, TarStep::None)) return false;
  // A tar that knows its warning keywords lists them for an unknown one.
  child.args.push_back("--warning=no-xxx");
  std::string output;
  // Standard output and standard error are gathered into one string and searched together.
  child.pipe(nullptr, &output, &output);
  // The exit status is ignored: only whether the text mentions "timestamp" decides.
  return output.find("timestamp") != std::string::npos;
}

}  // namespace ryv
