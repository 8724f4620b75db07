// A settings archive chosen for import: the input is read as a zip, the
// folder of its configuration is found as the import dialog finds it, and
// the archive is unpacked into a scratch folder as exporting to a folder
// does (nothing may land outside it).
#include <filesystem>

#include "fuzzing.h"
#include "vellumix/windowlogic/fileimport.h"
#include "vellumix/services/utils_zip.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string zip(fuzzing::bytes(data, size));
  fuzzing::expectErrors([&] {
    vellumix::ZipLimits limits;
    limits.maxTotal = 8u << 20;
    limits.maxRead = 4u << 20;
    limits.ratioFloor = 1u << 20;
    vellumix::ZipBytes archive(zip, "fuzz.zip", limits);
    (void)vellumix::findProjectInArchive(archive);
    const fs::path target = fuzzing::scratchDir() / "settingsarchive";
    fs::remove_all(target);
    vellumix::extractZipBytes(zip, target, "fuzz.zip", limits);
  });
  return 0;
}
