// Contents files written by the macro package: reading, every variant table
// and their TeX must hold on any input.
#include "fuzzing.h"
#include "vellumix/job/toc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellumix::TOC toc = vellumix::TOC::fromText(fuzzing::bytes(data, size));
  (void)vellumix::generateTex(toc.createtocvariants());
  return 0;
}
