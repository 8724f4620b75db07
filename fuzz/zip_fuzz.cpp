// Zip archives (settings imports): every member listed and read, as bytes
// and as text.
#include "fuzzing.h"
#include "vellumix/services/utils_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto path = fuzzing::writeScratch("in.zip", fuzzing::bytes(data, size));
  fuzzing::expectErrors([&] {
    vellumix::ZipFile zf(path);
    for (const auto& name : zf.namelist()) {
      fuzzing::expectErrors([&] { (void)zf.read(name); });
      fuzzing::expectErrors([&] { (void)vellumix::zipopentext(zf, name); });
    }
    fuzzing::expectErrors([&] { (void)vellumix::zipopentext(zf, "vellumix.cfg", "Default/"); });
  });
  return 0;
}
