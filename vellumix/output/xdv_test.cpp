/*
 * Checks the XDV codec from both sides: the opcode rows, the exact bytes a writer produces, the
 * records a reader decodes, and the positions it tracks. The helpers go through real files in a
 * temporary directory: written() runs a callback against a writer and returns the finished file as
 * a string, while readBytes() stores a string as a file and returns its commands. Input is mostly
 * built by hand, so expected offsets can be counted byte by byte. Two tests join the halves
 * through copyXdv() and demand identical bytes, the second on output of XeTeX itself.
 */
#include "vellumix/output/xdv.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/testsupport.h"
#include "support/xdvtesting.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using xdvtesting::hex;
using xdvtesting::XdvBytes;

namespace vellumix {
namespace {

// What a writer writes between the preamble and finish().
std::string written(const std::function<void(XDViWriter&)>& f) {
  TempDir tmp;
  {
    // The inner block ends the writer's life before the file is read back. finish() must come
    // first, since it pads and closes the file; the returned string therefore ends in padding,
    // which callers have to allow for.
    XDViWriter w(tmp / "o.xdv");
    f(w);
    w.finish();
  }
  return readFile(tmp / "o.xdv");
}

// The commands of a file, each as a copy.
std::vector<Command> readAll(const fs::path& p, bool diffable = false) {
  XDViReader r(p, diffable);
  std::vector<Command> out;
  // The copy matters: a command handed out by the reader stays valid only until the next one is
  // read, so keeping pointers would not do.
  r.parse([&](Command& c) { out.push_back(c); });
  return out;
}

std::vector<Command> readBytes(const std::string& bytes, bool diffable = false) {
  TempDir tmp;
  writeFile(tmp / "i.xdv", bytes);
  return readAll(tmp / "i.xdv", diffable);
}

TEST(Xdv, OpcodeTable) {
  const struct { int op; Family family; std::vector<int> widths; Param param; } rows[] = {
      {0, Family::setchar, {}, Param::none},       {130, Family::parmop, {3}, Param::setcode},
      {131, Family::parmop, {-4}, Param::setcode}, {137, Family::multiparm, {-4, -4}, Param::setrule},
      {145, Family::parmop, {-3}, Param::right},   {147, Family::simple, {}, Param::w},
      {160, Family::parmop, {-4}, Param::down},    {234, Family::font, {}, Param::none},
      {238, Family::font, {4}, Param::none},       {242, Family::xxx, {4}, Param::none},
      {243, Family::fontdef, {1, 4, 4, 4, 1, 1}, Param::none},
      {248, Family::multiparm, {4, 4, 4, 4, 4, 4, 2, 2}, Param::post},
      {249, Family::multiparm, {4, 1}, Param::postpost}, {252, Family::xfontdef, {4, 4, 2}, Param::none},
      {255, Family::parmop, {1}, Param::direction},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.op);
    const OpcodeRow& row = opcodes[r.op];
    EXPECT_EQ(row.family, r.family);
    // A row has room for 11 widths but uses only the first noperands, so just that part is
    // compared. A negative width marks a signed operand: -4 is four bytes, two's complement.
    EXPECT_EQ(std::vector<int>(row.widths.begin(), row.widths.begin() + row.noperands), r.widths);
    EXPECT_EQ(row.param, r.param);
  }
  // The opcodes 171 to 234 select fonts 0 to 63 without an operand, so row 234 carries 234 - 171 =
  // 63.
  EXPECT_EQ(opcodes[234].number, 63);
  EXPECT_EQ(opcodes[253].number, 1);
  EXPECT_EQ(opcodes[254].number, 0);
}

TEST(Xdv, WriterBytes) {
  // The flags stay 0 here on purpose. The writer is expected to set the bits from the fields that
  // are filled: 0x200 for the colour and 0x800 for the variations give the 0A 00 in the wanted
  // bytes.
  Font coloured;
  coloured.name = "a.ttf";
  coloured.rawsize = 655360;
  coloured.color = 0xFF0000FF;
  coloured.variations = {1, -2};
  Font vertical;
  vertical.name = "v.ttf";
  vertical.rawsize = 655360;
  vertical.flags = 0x0100 | kFlagSlant;  // slant bit without a slant: not written
  XGlyphs run;
  run.glyphsOnly = false;
  run.text = u"A";
  run.width = 1000;
  // One position for one glyph id, as the format pairs them. In the wanted bytes the text length
  // and UTF-16 unit come first, then the width 1000 (03 E8), the glyph count, x and y as four
  // bytes each, and last the glyph id 40000 (9C 40).
  run.positions = {{0, -1}};
  run.glyphs = {40000};
  const std::string big(300, 'x');
  const struct { const char* note; std::function<void(XDViWriter&)> f; std::string want; } cases[] = {
      {"right3 -40000", [](XDViWriter& w) { w.parmop(145, -40000); }, "91 FF 63 C0"},
      {"down3 -40000", [](XDViWriter& w) { w.parmop(159, -40000); }, "9F FF 63 C0"},
      {"w1 keeps its width", [](XDViWriter& w) { w.parmop(148, 5); }, "94 05"},
      {"set_char", [](XDViWriter& w) { w.setchar(65); }, "41"},
      {"font 63", [](XDViWriter& w) { w.font(63); }, "EA"},
      {"font 64", [](XDViWriter& w) { w.font(64); }, "EB 40"},
      {"font 256", [](XDViWriter& w) { w.font(256); }, "EC 01 00"},
      {"font 2^24", [](XDViWriter& w) { w.font(16777216); }, "EE 01 00 00 00"},
      {"special", [](XDViWriter& w) { w.xxx("ab"); }, "EF 02 61 62"},
      {"native font: colour and variations",
       [&](XDViWriter& w) { w.xfontdef(1, coloured); },
       "FC 00 00 00 01 00 0A 00 00 0A 00 05 61 2E 74 74 66 00 00 00 00 FF 00 00 FF 00 02 00 00 00 01 FF FF FF FE"},
      {"native font: vertical flag carried",
       [&](XDViWriter& w) { w.xfontdef(2, vertical); },
       "FC 00 00 00 02 00 0A 00 00 01 00 05 76 2E 74 74 66 00 00 00 00"},
      {"glyph run with text",
       [&](XDViWriter& w) { w.xglyphs(run); },
       "FE 00 01 00 41 00 00 03 E8 00 01 00 00 00 00 FF FF FF FF 9C 40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    std::string out = written(c.f);
    // Cuts off the padding that finish() added. This works only while no wanted byte string itself
    // ends in DF; a new case that did would lose its own last byte.
    std::size_t body = out.find_last_not_of('\xDF') + 1;
    EXPECT_EQ(hex(out.substr(0, body)), c.want);
  }
  std::string special = written([&](XDViWriter& w) { w.xxx(big); });
  EXPECT_EQ(hex(special.substr(0, 3)), "F0 01 2C");  // 300 bytes: xxx2
}

TEST(Xdv, PaddingAndBackPointers) {
  for (int n : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(n);
    std::string out = written([&](XDViWriter& w) { w.outbytes(std::string(static_cast<std::size_t>(n), 'a')); });
    const std::size_t pad = out.size() - static_cast<std::size_t>(n);
    EXPECT_EQ(out.size() % 4, 0u);
    // At least four padding bytes are due, then as many as reach a multiple of 4. For n = 1 that
    // is 7 (total 8), for n = 3 it is 5 (total 8), and for n = 4 it is 4 (total 8).
    EXPECT_EQ(pad, n % 4 == 0 ? 4u : 8u - n % 4);
    EXPECT_EQ(out.find_first_not_of('\xDF', static_cast<std::size_t>(n)), std::string::npos);
  }
  // A bop takes 1 + 11 x 4 = 45 bytes, hence the offsets 2, 47 and 92. All pointers are passed in
  // as 0, so the values checked below can come only from the writer's own bookkeeping.
  std::string out = written([](XDViWriter& w) {
    w.outbytes("xx");
    w.bop(Bop{});  // at 2
    w.bop(Bop{});  // at 47
    MultiParm post{Param::post, 8, {}};
    w.multiparm(248, post);  // at 92
    MultiParm pp{Param::postpost, 2, {0, 7}};
    w.multiparm(249, pp);
  });
  // The previous-bop pointer is the eleventh value, so it starts 1 + 10 x 4 = 41 bytes into the
  // bop.
  EXPECT_EQ(hex(out.substr(2 + 41, 4)), "FF FF FF FF");  // the first bop points nowhere
  EXPECT_EQ(hex(out.substr(47 + 41, 4)), "00 00 00 02");
  EXPECT_EQ(hex(out.substr(93, 4)), "00 00 00 2F");        // post: the last bop
  // post is 1 + 6 x 4 + 2 x 2 = 29 bytes long, so post_post begins at 121 and its pointer at 122.
  // 0x5C is 92, where post stands.
  EXPECT_EQ(hex(out.substr(92 + 29 + 1, 4)), "00 00 00 5C");  // post_post: post
}

TEST(Xdv, ReaderValues) {
  std::u16string text = u"A\U0001D400";  // a surrogate pair
  XdvBytes b;
  b.pre().bop(7).op(145).u(-40000, 3).op(159).u(70000, 3);
  b.op(252).u(3, 4).u(655360, 4).u(0x0100 | kFlagColour | kFlagVariations | kFlagExtend, 2).u(10, 1);
  // The optional fields follow in a fixed order: after the face index 1 come the colour, the
  // variation count 2 with its values 5 and -6, and then the extend value.
  b.raw("/a/b/c.ttf").u(1, 4).u(0xFFFFFFFF, 4).u(2, 2).u(5, 4).u(-6, 4).u(65536 * 2, 4);
  // The 15 given to end() is the offset of the bop, right after a 15-byte preamble. It has to be
  // right because the copy below recomputes the pointers and is compared byte for byte.
  b.glyphs(1234, {{1, -2}}, {40000}).glyphs(0, {}, {}, &text).op(140).end(15);
  auto cmds = readBytes(b.s);
  ASSERT_EQ(cmds.size(), 10u);
  EXPECT_EQ(std::get<Bop>(cmds[1].record).values[0], 7);
  EXPECT_EQ(std::get<ParmOp>(cmds[2].record).value, -40000);
  EXPECT_EQ(std::get<ParmOp>(cmds[3].record).value, 70000);
  const Font& f = std::get<XFontDef>(cmds[4].record).font;
  EXPECT_EQ(f.name, "/a/b/c.ttf");
  EXPECT_EQ(f.ident, 1);
  EXPECT_EQ(f.color, -1);  // present as 0xFFFFFFFF: not the absent colour
  EXPECT_EQ(f.variations, (std::vector<std::int32_t>{5, -6}));
  EXPECT_EQ(f.ext, 131072);
  EXPECT_EQ(f.flags & 0x0100, 0x0100);
  const auto& run = std::get<XGlyphs>(cmds[5].record);
  EXPECT_TRUE(run.glyphsOnly);
  EXPECT_EQ(run.width, 1234);
  EXPECT_EQ(run.glyphs, std::vector<std::uint16_t>{40000});
  EXPECT_EQ(run.positions[0].y, -2);
  EXPECT_TRUE(run.text.empty());
  const auto& textRun = std::get<XGlyphs>(cmds[6].record);
  EXPECT_FALSE(textRun.glyphsOnly);
  EXPECT_TRUE(textRun.glyphs.empty());
  EXPECT_EQ(glyphText(textRun.text), "A\xF0\x9D\x90\x80");
  EXPECT_EQ(std::get<XFontDef>(readBytes(b.s, true)[4].record).font.name, "c.ttf");  // diffable

  // Copying gives the same bytes, the native font's vertical flag included.
  TempDir tmp;
  writeFile(tmp / "i.xdv", b.s);
  copyXdv(tmp / "i.xdv", tmp / "o.xdv");
  // This also guards the colour 0xFFFFFFFF: if -1 were mistaken for kNoColour, the copy would drop
  // the field.
  EXPECT_EQ(hex(readFile(tmp / "o.xdv")), hex(b.s));
}

TEST(Xdv, BadFilesNameTheOffset) {
  XdvBytes good;
  // The preamble with its one-byte comment takes 16 bytes and the bop 45, so the special starts at
  // 61 and its text at 63. A cut at 65 leaves two of the five letters.
  good.pre("c").bop(1).special("hello").glyphs(5, {{1, 2}}, {3}).op(140).end(0);
  const struct { const char* note; std::string bytes; std::string want; } cases[] = {
      {"no preamble", "\x8B", "does not begin with the preamble (opcode 247) (opcode at byte 0)"},
      {"cut in a special", good.s.substr(0, 65),
       "Bad XDV file '*': it ends at byte 65 where 5 more bytes are due at byte 63 (opcode at byte 61)"},
      {"no post_post", XdvBytes().pre().bop(1).op(140).s, "it ends before post_post (opcode at byte 61)"},
      {"huge special", XdvBytes().pre().op(242).u(0xFFFFFFF0, 4).s, "4294967280 more bytes are due at byte 20"},
      {"special not UTF-8", XdvBytes().pre().special("\xFF").s, "a special is not valid UTF-8 (opcode at byte 15)"},
      {"negative text length", XdvBytes().pre().op(254).u(-1, 2).s, "negative text length (opcode at byte 15)"},
      {"lone surrogate", XdvBytes().pre().op(254).u(1, 2).u(0xD800, 2).u(0, 4).u(0, 2).s, "not valid UTF-16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    try {
      readBytes(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const XdvError& e) {
      std::string want = c.want, got = e.what();
      // The path differs on each run, so a star stands for it: the text before the star must open
      // the message, and the text after it may occur anywhere.
      if (auto star = want.find('*'); star != std::string::npos) {  // the file name
        EXPECT_EQ(got.substr(0, star), want.substr(0, star));
        want = want.substr(star + 1);
      }
      EXPECT_NE(got.find(want), std::string::npos) << got;
    }
  }
  // Every cut of a good file fails cleanly.
  for (std::size_t n = 0; n + 4 < good.s.size(); ++n) {
    EXPECT_THROW(readBytes(good.s.substr(0, n)), XdvError) << n;
  }
  EXPECT_THROW(XDViReader(fs::path("/nonexistent/x.xdv")), MissingFileError);
}

TEST(Xdv, PositionedReader) {
  XdvBytes b;
  b.pre().bop(1).op(143).u(100, 1)                  // right1 100
      .op(141).op(145).u(65781, 3).op(142)          // push, right3, pop
      .op(148).u(10, 1).op(147)                     // w1 10, w0: h += 20
      .op(161).op(162).u(30, 1)                     // y0 (y is 0), y1 30
      .op(132).u(5, 4).u(1000, 4)                   // set_rule: h += 1000
      .op(137).u(5, 4).u(1000, 4)                   // put_rule: no move
      .glyphs(500, {{0, 0}}, {1})                   // h += 500
      .op(140).bop(2, 0).end(0);
  TempDir tmp;
  writeFile(tmp / "p.xdv", b.s);
  XDViPositionedReader r(tmp / "p.xdv");
  std::vector<std::pair<double, double>> at;
  r.parse([&](Command& c) {
    // The reader updates its registers before it hands a command out, so at[i] is the position
    // after command i, with the preamble as command 0.
    at.emplace_back(r.h, r.v);
    if (c.opcode == 247) {
      EXPECT_DOUBLE_EQ(r.dviratio, 1 / 65781.76);
    }
  });
  // TeX has 65536 units to its point and 72.27 points to the inch, so 1/72 inch is 65536 x 72.27 /
  // 72 = 65781.76 units.
  const double u = 1 / 65781.76;
  EXPECT_DOUBLE_EQ(at[1].first, 72);
  EXPECT_DOUBLE_EQ(at[2].first, 72 + 100 * u);
  EXPECT_DOUBLE_EQ(at[4].first, 72 + (100 + 65781) * u);
  EXPECT_DOUBLE_EQ(at[5].first, 72 + 100 * u);  // pop
  // w1 moves by 10 and stores it, and w0 moves by the stored value again: 100 + 10 + 10 = 120.
  EXPECT_DOUBLE_EQ(at[7].first, 72 + 120 * u);
  EXPECT_DOUBLE_EQ(at[9].second, 72 + 30 * u);
  EXPECT_DOUBLE_EQ(at[10].first, 72 + 1120 * u);  // set_rule moves right
  EXPECT_DOUBLE_EQ(at[11].first, 72 + 1120 * u);  // put_rule does not
  EXPECT_DOUBLE_EQ(at[12].first, 72 + 1620 * u);
  EXPECT_DOUBLE_EQ(at[14].first, 72);  // the next page starts at 72, 72
  EXPECT_DOUBLE_EQ(at[14].second, 72);
}

TEST(Xdv, CopyOfXeTeXOutputIsIdentical) {
  TempDir tmp;
  fs::path xdv = xdvtesting::xetexXdv(tmp.path(), "sample", xdvtesting::sampleTex());
  copyXdv(xdv, tmp / "copy.xdv");
  const std::string in = readFile(xdv), out = readFile(tmp / "copy.xdv");
  EXPECT_EQ(in.size(), out.size());
  // Compared as a bool so that a mismatch does not print two whole binary files.
  EXPECT_TRUE(in == out);
  // It has the kinds of opcode this reader must carry.
  std::set<Family> seen;
  // Without this check the copy test could pass on a sample that lacks native fonts or glyph runs
  // and so prove little.
  for (const auto& c : readAll(xdv)) seen.insert(c.family());
  for (Family f : {Family::xfontdef, Family::xglyphs, Family::xxx, Family::bop, Family::multiparm})
    EXPECT_TRUE(seen.count(f)) << familyName(f);
}

}  // namespace
}  // namespace vellumix
