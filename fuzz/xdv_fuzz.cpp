// XDV files (XeTeX's extended DVI): the reader with its positions, a copy
// through the writer read back, the colouring filter, the archive scan and
// the last page's number (with and without the cover spread).
#include "fuzzing.h"
#include "vellumix/output/colouring.h"
#include "vellumix/output/getfiles.h"
#include "vellumix/output/xdv.h"
#include "vellumix/services/utils_xdvpdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto path = fuzzing::writeScratch("in.xdv", fuzzing::bytes(data, size));
  auto out = fuzzing::scratchDir() / "out.xdv";
  fuzzing::expectErrors([&] { (void)vellumix::xdvigetpages(path); });
  fuzzing::expectErrors([&] { (void)vellumix::xdvibookpages(path); });
  fuzzing::expectErrors([&] {
    vellumix::XDViPositionedReader r(path);
    r.findTfm = nullptr;  // no TeX font metrics looked up (tfm_fuzz reads those)
    r.parse([](vellumix::Command&) {});
  });
  fuzzing::expectErrors([&] {
    vellumix::copyXdv(path, out);
    vellumix::XDViReader again(out);  // what the writer wrote reads back
    again.parse([](vellumix::Command&) {});
  });
  fuzzing::expectErrors([&] { vellumix::procxdv(path, out); });
  fuzzing::expectErrors([&] { (void)vellumix::procxdv(path); });
  return 0;
}
