// Contents files written by the macro package: reading, every variant table
// and their TeX must hold on any input.  The text is decoded as the
// program decodes the file (undecodable bytes dropped).
#include "fuzzing.h"
#include "markweft/ustring.h"
#include "vellumix/job/toc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellumix::TOC toc = vellumix::TOC::fromText(
      markweft::decodeUtf8(fuzzing::bytes(data, size), markweft::DecodeErrorMode::Ignore));
  (void)vellumix::generateTex(toc.createtocvariants());
  return 0;
}
