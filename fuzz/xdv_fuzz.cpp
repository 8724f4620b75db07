// XDV files (XeTeX's extended DVI): the last page's number and the fonts.
#include "fuzzing.h"
#include "vellumix/services/utils_xdvpdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto path = fuzzing::writeScratch("in.xdv", fuzzing::bytes(data, size));
  fuzzing::expectErrors([&] { (void)vellumix::xdvigetpages(path); });
  fuzzing::expectErrors([&] { (void)vellumix::xdvigetfonts(path); });
  return 0;
}
