// TeX font metrics: files built byte by byte (widths, missing characters,
// damaged files) and the positioned reader moving right by set_char over
// XDV built by hand and written by XeTeX with a TeX font.
#include "vellumix/output/xdv_tfm.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "support/xdvtesting.h"
#include "vellumix/output/xdv.h"

namespace {

namespace fs = std::filesystem;
using vellumix::readTfm;
using vellumix::TfmError;
using xdvtesting::XdvBytes;

// A TFM file with characters bc..ec; `index` gives each its width index
// (0: no character) into widths (width[0] is 0).
std::string tfm(int bc, int ec, const std::vector<int>& index, const std::vector<double>& widths) {
  XdvBytes b;
  const int lh = 2, nchars = ec - bc + 1, nw = static_cast<int>(widths.size()) + 1;
  const int lf = 6 + lh + nchars + nw + 1 + 1 + 1;  // nh, nd, ni of one zero each
  for (int v : {lf, lh, bc, ec, nw, 1, 1, 1, 0, 0, 0, 0}) b.u(v, 2);
  b.u(0x12345678, 4).u(10 << 20, 4);  // checksum, design size 10pt
  for (int i : index) b.u(i, 1).u(0, 1).u(0, 1).u(0, 1);
  b.u(0, 4);
  for (double w : widths) b.u(static_cast<std::int64_t>(w * (1 << 20)), 4);
  b.u(0, 4).u(0, 4).u(0, 4);
  return b.s;
}

TEST(Tfm, Widths) {
  auto f = readTfm(tfm(65, 67, {1, 0, 2}, {0.75, 0.5}), "t.tfm");
  EXPECT_EQ(f.checksum, 0x12345678u);
  EXPECT_DOUBLE_EQ(f.designsize, 10);
  EXPECT_EQ(f.width(65), 0.75);
  EXPECT_FALSE(f.width(66));  // width index 0: no such character
  EXPECT_EQ(f.width(67), 0.5);
  EXPECT_FALSE(f.width(64));
  EXPECT_FALSE(f.width(300));
  auto empty = readTfm(tfm(1, 0, {}, {}), "e.tfm");
  EXPECT_FALSE(empty.width(0));
}

TEST(Tfm, DamagedFiles) {
  std::string good = tfm(65, 66, {1, 1}, {0.5});
  std::string negative = good, codes = good, sum = good, index = tfm(65, 66, {1, 5}, {0.5});
  negative[8] = static_cast<char>(0x80);  // nw with its top bit set
  codes[6] = 1, codes[7] = 0;             // ec 256
  sum[1] = static_cast<char>(sum[1] + 1);  // lf one word too many
  const struct {
    std::string bytes, message;
  } cases[] = {
      {good.substr(0, 20), "it ends early"},
      {good.substr(0, good.size() - 4), "it ends early"},
      {negative, "a table length is negative"},
      {codes, "its character codes run from 65 to 256"},
      {sum, "its table lengths do not add up to its length"},
      {index, "character 66 has no width"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      readTfm(c.bytes, "bad.tfm");
      ADD_FAILURE() << "no error";
    } catch (const TfmError& e) {
      EXPECT_EQ(std::string(e.what()), "Bad TeX font metric file 'bad.tfm': " + c.message);
    }
  }
  // Every cut of a good file is an error, never a read past its end.
  for (std::size_t n = 0; n < good.size(); ++n) EXPECT_THROW(readTfm(good.substr(0, n), "cut.tfm"), TfmError) << n;
}

TEST(Tfm, FindsTeXFontsByName) {
  auto cmr = vellumix::findTfm("cmr10");
  ASSERT_TRUE(cmr);
  EXPECT_EQ(cmr->filename(), "cmr10.tfm");
  EXPECT_NEAR(*vellumix::readTfmFile(*cmr).width('A'), 0.750002, 1e-6);
  EXPECT_FALSE(vellumix::findTfm("no-such-font-here"));
  EXPECT_FALSE(vellumix::findTfm("--version"));  // never an option
  EXPECT_FALSE(vellumix::findTfm("../cmr10"));
}

TEST(Tfm, SetCharMovesRight) {
  testsupport::TempDir tmp;
  testsupport::writeFile(tmp.path() / "t.tfm", tfm(65, 67, {1, 0, 2}, {0.75, 0.5}));
  XdvBytes b;
  b.pre().op(243).u(5, 1).u(0, 4).u(655360, 4).u(655360, 4).u(0, 1).u(4, 1).raw("test");  // fnt_def1 5 "test" at 10pt
  b.bop(1).op(235).u(5, 1)      // fnt1 5
      .op(65)                   // set_char A: 7.5 pt
      .op(128).u(67, 1)         // set1 C: 5 pt
      .op(133).u(65, 1)         // put1 A: no move
      .op(66)                   // B: not in the font, no move
      .op(140).end(0);
  testsupport::writeFile(tmp.path() / "c.xdv", b.s);
  vellumix::XDViPositionedReader r(tmp.path() / "c.xdv");
  r.findTfm = [&](const std::string& name) -> std::optional<fs::path> {
    EXPECT_EQ(name, "test");
    return tmp.path() / "t.tfm";
  };
  std::vector<double> h;
  r.parse([&](vellumix::Command&) { h.push_back(r.h); });
  const double pt = 72 / 72.27;  // TeX points in PDF points
  EXPECT_NEAR(h.at(4) - 72, 7.5 * pt, 1e-9);
  EXPECT_NEAR(h.at(5) - 72, 12.5 * pt, 1e-9);
  EXPECT_NEAR(h.at(6), h.at(5), 1e-12);
  EXPECT_NEAR(h.at(7), h.at(5), 1e-12);
}

TEST(Tfm, SetCharOfARealTeXFont) {
  // Plain XeTeX with Computer Modern: "AB" then a special; kerns between the
  // letters come as moves of their own, so the special sits after both widths.
  testsupport::TempDir tmp;
  fs::path xdv = xdvtesting::xetexXdv(tmp.path(), "cm",
                                      "\\font\\x=cmr10 \\x\\noindent AB\\special{here}\\hfil\\break\\bye\n");
  vellumix::XDViPositionedReader r(xdv);
  std::optional<double> at;
  r.parse([&](vellumix::Command& c) {
    if (auto* s = std::get_if<vellumix::Xxx>(&c.record); s && s->text == "here") at = r.h;
  });
  ASSERT_TRUE(at);
  const double pt = 72 / 72.27;
  EXPECT_NEAR(*at - 72, (7.50002 + 7.08336) * pt, 1e-3);
}

}  // namespace
