// ryv-pack: packs a product's payload onto the installer runtime, and
// attaches configurations and signatures to packed installers.
#include <tclap/CmdLine.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "console/StandardOutput.h"
#include "pack/PackError.h"
#include "pack/Packer.h"
#include "product/PackedSections.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Exception.h"
#include "ryvpal/FailureCause.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"
#include "ryvpal/proc/Info.h"

namespace {

// The five forms are told apart by the first argument in run; anything else is the packing form.
constexpr const char* kUsage =
    "usage: ryv-pack --product CODE --version V --build-label L --build-nr N [--runtime FILE]\n"
    "                [--sbom FILE] [--supported FILE] PAYLOAD_DIR OUTPUT\n"
    "       ryv-pack --attach-config CONFIG INSTALLER [OUTPUT]\n"
    "       ryv-pack --attach-signature SECTION INSTALLER [OUTPUT]\n"
    "       ryv-pack --statement INSTALLER [--expires YYYY-MM-DD]\n"
    "       ryv-pack --section NAME INSTALLER OUTPUT\n"
    "\n"
    "The first form packs PAYLOAD_DIR (with ryvinst/install/coreinstall) and the runtime's\n"
    "catalogues onto the runtime (by default the one of this SDK) into OUTPUT. The others\n"
    "attach a configuration or a signature section to a packed installer (in place without\n"
    "OUTPUT), print the statement its signature binds (with the last day, UTC, the\n"
    "signature vouches for it), or copy out one of its sections (OUTPUT \"-\": standard\n"
    "output). RYV_PACK_THREADS sets how many threads compress. --supported gives the\n"
    "product's own list of supported distributions (see README.md).\n";

// Exit status 2 marks a misused command line, apart from the status 1 that runReporting gives for
// a failed run.
int usage() {
  std::cerr << kUsage;
  return 2;
}

// The SDK's directory: the parent of this program's bin/.
std::string sdkDir() {
  // For example, /opt/sdk/bin/ryv-pack gives /opt/sdk.
  return ryv::fs::Path(ryv::proc::exe()).parent().parent().str();
}

int pack(int argc, char** argv) {
  // The last argument turns off TCLAP's own --help and --version; run answers --help itself.
  TCLAP::CmdLine cmd("Packs a product onto the installer runtime", ' ', "", false);
  TCLAP::ValueArg<std::string> product("", "product", "product code", true, "", "CODE", cmd);
  TCLAP::ValueArg<std::string> version("", "version", "product version", true, "", "V", cmd);
  TCLAP::ValueArg<std::string> label("", "build-label", "build label", true, "", "L", cmd);
  TCLAP::ValueArg<std::string> number("", "build-nr", "build number", true, "", "N", cmd);
  TCLAP::ValueArg<std::string> runtime("", "runtime", "installer runtime", false, "", "FILE", cmd);
  TCLAP::ValueArg<std::string> sbom(
      "", "sbom", "software bill of materials (CycloneDX or SPDX JSON)", false, "", "FILE", cmd);
  TCLAP::ValueArg<std::string> supported("", "supported", "the product's supported distributions",
                                         false, "", "FILE", cmd);
  // Unlabeled arguments are taken in the order they are declared: PAYLOAD_DIR first, then OUTPUT.
  TCLAP::UnlabeledValueArg<std::string> payload("payload", "payload directory", true, "",
                                                "PAYLOAD_DIR", cmd);
  TCLAP::UnlabeledValueArg<std::string> output("output", "installer to write", true, "", "OUTPUT",
                                               cmd);
  // parse then throws TCLAP::ArgException instead of exiting, so runReporting prints it with the
  // usage text.
  cmd.setExceptionHandling(false);
  cmd.parse(argc, argv);

  ryv::PackRequest request;
  request.product = product.getValue();
  request.version = version.getValue();
  request.buildLabel = label.getValue();
  request.buildNr = number.getValue();
  const std::string sdk = sdkDir();
  // The default runtime and the catalogues both lie below the SDK directory found from this
  // program's path.
  request.runtime = runtime.isSet() ? runtime.getValue() : sdk + "/libexec/ryv-runtime";
  request.catalogueDir = sdk + "/share/ryv/i18n";
  request.payloadDir = payload.getValue();
  request.output = output.getValue();
  request.sbom = sbom.getValue();
  request.supportedList = supported.getValue();
  request.threads = ryv::packThreads(std::getenv("RYV_PACK_THREADS"));
  // A non-empty result is the oldest glibc the packed installer needs; it is printed only as a
  // note.
  const std::string glibc = ryv::packProduct(request);
  // Refused nowhere: the vendor decides which machines the installer is for.
  if (!glibc.empty())
    std::cout << "ryv-pack: '" << request.output << "' needs glibc " << glibc << " or newer\n";
  return 0;
}

int run(int argc, char** argv) {
  // Without arguments the mode is empty and falls through to pack, where TCLAP reports the missing
  // required arguments.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--help" || mode == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (mode == "--attach-config" || mode == "--attach-signature") {
    // ryv-pack MODE FILE INSTALLER [OUTPUT]: four or five arguments.
    if (argc != 4 && argc != 5) return usage();
    std::string contents;
    // Configurations and signatures are small; more is a mistaken file,
    // refused rather than cut.
    switch (ryv::fs::readRegularFile(argv[2], ryv::kMaxPackedSection, contents)) {
      case ryv::fs::RegularRead::Absent:
        throw ryv::PackError(std::string("'") + argv[2] + "' is not a readable file");
      case ryv::fs::RegularRead::Cut:
        throw ryv::PackError(std::string("'") + argv[2] + "' is larger than " +
                             std::to_string(ryv::kMaxPackedSection) + " bytes");
      case ryv::fs::RegularRead::Whole:
        break;
    }
    // Without OUTPUT the installer itself is the output, so the section is replaced in place.
    ryv::replacePackedSection(
        argv[3], mode == "--attach-config" ? ryv::kConfigSection : ryv::kSignatureSection, contents,
        argc == 5 ? argv[4] : argv[3]);
    return 0;
  }
  if (mode == "--statement") {
    // Either "--statement INSTALLER" (argc 3) or "--statement INSTALLER --expires YYYY-MM-DD"
    // (argc 5); any other count prints the usage text.
    const bool expiring = argc == 5 && std::string(argv[3]) == "--expires";
    if (argc != 3 && !expiring) return usage();
    // Flushing here leaves any failed write in std::cout's state before main finishes standard
    // output.
    std::cout << ryv::statementOf(argv[2], expiring ? argv[4] : "") << std::flush;
    return 0;
  }
  if (mode == "--section") {
    if (argc != 5) return usage();
    // The installer (argv[3]) comes before the section name (argv[2]), unlike the command-line
    // order.
    ryv::extractSection(argv[3], argv[2], argv[4]);
    return 0;
  }
  return pack(argc, argv);
}

int runReporting(int argc, char** argv) {
  // ArgException must be caught before std::exception, from which it derives; otherwise a misused
  // command line would end with status 1 and no usage text.
  try {
    return run(argc, argv);
  } catch (const ryv::Exception& e) {
    std::cerr << "ryv-pack: " << ryv::failurePhrase(e) << std::endl;
    return 1;
  } catch (const TCLAP::ArgException& e) {
    std::cerr << "ryv-pack: " << e.error() << " (" << e.argId() << ")\n";
    return usage();
  } catch (const std::exception& e) {
    std::cerr << "ryv-pack: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A statement lost on its way (a full disk under a redirect) is a failure:
  // sign-installer would sign nothing.
  return ryv::finishStandardOutput(runReporting(argc, argv), 1);
}
