#include <elf.h>
#include <tclap/ArgException.h>

#include <iostream>
#include <string_view>

#include "InstallerText.h"
#include "app/RootInstaller.h"
#include "app/privilege/Reinvocation.h"
#include "console/StandardOutput.h"
#include "product/OwnPackage.h"
#include "product/PackedSections.h"
#include "ryvpal/Exception.h"
#include "ryvpal/fs/File.h"

namespace {

// Marks this executable as the installer runtime, for ryv-pack to tell it
// from any other; it lies in the loaded image, which stripping keeps.
struct RuntimeNote {
  Elf64_Nhdr header;
  char name[4];
  char text[8];
};
static_assert(std::string_view(".note.ryv.runtime") == ryv::kRuntimeNoteSection);
[[gnu::section(".note.ryv.runtime"), gnu::used, gnu::aligned(4)]] const RuntimeNote kRuntimeNote = {
    {sizeof kRuntimeNote.name, sizeof kRuntimeNote.text, ryv::kRuntimeNoteType}, "RYV", "runtime"};

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a closed standard input must read as empty.
  ryv::fs::File::occupyStandardDescriptors();
  // Before the platform layer reads anything from the environment.
  ryv::prepareProcessEnvironment(argc, argv);
  try {
    // Before anything else reads the file: a download cut short is said so.
    const ryv::OwnPackage package(ryv::kOwnExecutable);
    if (package.state() != ryv::OwnPackage::State::Ready) {
      std::cerr << ryv::packageStateMessage(package, ryv::ownFileName(argv[0])) << std::endl;
      return 2;
    }
    ryv::RootInstaller installer(argc, argv, package.payload());
    return ryv::finishStandardOutput(installer.execute(false));
  } catch (const ryv::Exception& e) {
    std::cerr << ryv::installerText("Error occured") << ":\n" << ryv::fullReport(e) << std::endl;
  } catch (const TCLAP::CmdLineParseException& e) {
    std::cerr << ryv::installerText("The command line arguments could not be parsed") << ":\n\n"
              << e.what() << std::endl;
  }
  return 2;
}
