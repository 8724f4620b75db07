// TeX font metric files: the widths of every code, and the positioned XDV
// reader moving by them.  The input is the metric file; it is read
// directly and as the metrics of a one-font XDV file that sets a few
// characters.
#include "fuzzing.h"
#include "vellumix/output/xdv.h"
#include "vellumix/output/xdv_tfm.h"

namespace {

// pre, fnt_def1 0 "f" at 10pt, bop, fnt_num_0, set_char 'A', set1 200, set4 -1, eop, post, post_post.
std::string oneFontXdv() {
  std::string s;
  auto u = [&](std::int64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) s += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
  };
  u(247, 1), u(7, 1), u(25400000, 4), u(473628672, 4), u(1000, 4), u(0, 1);
  u(243, 1), u(0, 1), u(0, 4), u(655360, 4), u(655360, 4), u(0, 1), u(1, 1), s += 'f';
  const std::int64_t bop = static_cast<std::int64_t>(s.size());
  u(139, 1);
  for (int i = 0; i < 10; ++i) u(0, 4);
  u(-1, 4);
  u(171, 1), u('A', 1), u(128, 1), u(200, 1), u(131, 1), u(-1, 4), u(140, 1);
  const std::int64_t post = static_cast<std::int64_t>(s.size());
  u(248, 1), u(bop, 4), u(25400000, 4), u(473628672, 4), u(1000, 4), u(0, 4), u(0, 4), u(1, 2), u(1, 2);
  u(249, 1), u(post, 4), u(7, 1), u(0xDFDFDFDF, 4);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    auto f = vellumix::readTfm(fuzzing::bytes(data, size), "in.tfm");
    for (int c = -1; c <= 256; ++c) (void)f.width(c);
  });
  auto tfm = fuzzing::writeScratch("in.tfm", fuzzing::bytes(data, size));
  auto xdv = fuzzing::writeScratch("in.xdv", oneFontXdv());
  fuzzing::expectErrors([&] {
    vellumix::XDViPositionedReader r(xdv);
    r.findTfm = [&](const std::string&) -> std::optional<std::filesystem::path> { return tfm; };
    r.parse([](vellumix::Command&) {});
  });
  return 0;
}
