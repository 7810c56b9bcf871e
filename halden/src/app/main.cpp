#include <tclap/ArgException.h>

#include <cstdint>
#include <iostream>

#include "InstallerText.h"
#include "app/Reinvocation.h"
#include "app/RootInstaller.h"
#include "app/StandardOutput.h"
#include "product/Payload.h"
#include "ryvpal/Exception.h"

// The payload of this executable, linked in by the packaging.
extern "C" {
extern const unsigned char _binary_tarfile_start[];
extern const unsigned char _binary_tarfile_end[];
extern const unsigned char ryv_payload_digest[32];
extern const char ryv_product_code[];
extern const std::uint64_t ryv_catalogue_end;
extern const char ryv_catalogue_languages[];
extern const std::uint64_t ryv_unpacked_bytes;
extern const std::uint64_t ryv_unpacked_entries;
extern const std::uint64_t ryv_unpacked_space[ryv::UnpackedSize::kBlockSizes];
}

int main(int argc, char** argv) {
  // Before the platform layer reads anything from the environment.
  ryv::prepareProcessEnvironment(argc, argv);
  const ryv::Payload payload{
      _binary_tarfile_start,
      static_cast<std::uint64_t>(_binary_tarfile_end - _binary_tarfile_start),
      ryv_payload_digest,
      ryv_product_code,
      ryv_catalogue_end,
      ryv::UnpackedSize{ryv_unpacked_bytes, ryv_unpacked_entries, ryv_unpacked_space},
      ryv_catalogue_languages};
  try {
    ryv::RootInstaller installer(argc, argv, payload);
    return ryv::finishStandardOutput(installer.execute(false));
  } catch (const ryv::Exception& e) {
    std::cerr << ryv::installerText("Error occured") << ":\n" << ryv::fullReport(e) << std::endl;
  } catch (const TCLAP::CmdLineParseException& e) {
    std::cerr << ryv::installerText("The command line arguments could not be parsed") << ":\n\n"
              << e.what() << std::endl;
  }
  return 2;
}
