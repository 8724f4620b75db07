/*
 * Runs the colouring filter over small XDV files built in memory and compares what comes out. Most
 * tests pass their bytes to coloured, which writes them to a temporary folder, calls procxdv,
 * reads the result back and turns each command into a short string. Expected glyph runs are built
 * by run in the same notation. Glyph ids are looked up in the font itself through gid, so those
 * tests do not depend on its glyph numbering.
 */
#include "vellumix/output/colouring.h"

#include <gtest/gtest.h>

#include "support/logcapture.h"
#include "support/testsupport.h"
#include "support/xdvtesting.h"
#include "vellumix/services/font.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using xdvtesting::XdvBytes;

namespace vellumix {
namespace {

// Gives 0 when the font has no glyph for the character.
unsigned gid(char32_t c) {
  auto ids = TTFont::get(std::nullopt, "", xdvtesting::dejaVuSans)->getgids({c}, {}, {});
  return ids.empty() ? 0 : *ids.begin();
}

// A page in DejaVu Sans (font 1, selected) followed by `body`.
XdvBytes page(int pageno = 1) {
  XdvBytes b;
  // Opcode 171 selects font 0 in DVI, so 172 selects font 1, the one just defined.
  b.pre().bop(pageno).nativeFont(1, xdvtesting::dejaVuSans).op(172);
  return b;
}

// One output command, shortly: "xxx <text>", "253 w=<width> <gids>", ...
std::string shortly(const Command& c) {
  if (auto* x = std::get_if<Xxx>(&c.record)) return "xxx " + x->text;
  if (auto* g = std::get_if<XGlyphs>(&c.record)) {
    std::string s = g->glyphsOnly ? "253" : "254";
    s += " w=";
    s += std::to_string(g->width);
    // Only the x of each position is shown, so a wrong y would go unnoticed here.
    for (std::size_t i = 0; i < g->glyphs.size(); ++i) {
      s += ' ';
      s += std::to_string(g->glyphs[i]);
      s += '@';
      s += std::to_string(g->positions[i].x);
    }
    if (!g->glyphsOnly) {
      s += " \"";
      s += glyphText(g->text);
      s += '"';
    }
    return s;
  }
  return std::string(familyName(c.family()));
}

// The page's commands after colouring, from the first font selection to eop.
std::vector<std::string> coloured(const std::string& bytes) {
  TempDir tmp;
  writeFile(tmp / "in.xdv", bytes);
  procxdv(tmp / "in.xdv", tmp / "out.xdv");
  XDViReader r(tmp / "out.xdv");
  std::vector<std::string> out;
  bool on = false;
  r.parse([&](Command& c) {
    if (c.family() == Family::font) on = true;
    if (on && c.opcode != 140) out.push_back(shortly(c));
    // Opcode 140 is eop; switching off here keeps the postamble out of the comparison.
    if (c.opcode == 140) on = false;
  });
  return out;
}

// "<head> <id>@<x> ...", a glyph run as shortly() gives it.
std::string run(std::string head, std::initializer_list<unsigned> g, std::initializer_list<int> x) {
  // The two lists are walked together, so x needs at least as many entries as g.
  auto xi = x.begin();
  for (unsigned id : g) {
    head += ' ';
    head += std::to_string(id);
    head += '@';
    head += std::to_string(*xi++);
  }
  return head;
}

TEST(Colouring, ThreeGlyphAccentedWord) {
  const unsigned e = gid(U'e'), acute = gid(0x301), x = gid(U'x');
  ASSERT_TRUE(e && acute && x);
  const std::u16string text = u"e\u0301x";
  auto b = page();
  // The blanks around the last special check that a command is recognised after trimming.
  b.special("vlmx:diacolour acc rgb 1 0 0").special("vlmx:diaglyphs acc U+0300-036F").special(" vlmx:diastart acc ");
  b.glyphs(900, {{0, 0}, {300, 0}, {600, 0}}, {static_cast<std::uint16_t>(e), static_cast<std::uint16_t>(acute),
                                             static_cast<std::uint16_t>(x)},
           &text);
  b.op(140).end(15);
  // The accent, U+0301, lies in the set's range and goes out first with width 0. The other two
  // glyphs have no colour, as before the run, so they come last with the width of 900 and the
  // whole text, accent included.
  EXPECT_EQ(coloured(b.s), (std::vector<std::string>{
                               "font", "xxx color push rgb 1 0 0", run("253 w=0", {acute}, {300}), "xxx color pop",
                               run("254 w=900", {e, x}, {0, 600}) + " \"e\xCC\x81x\""}));
}

TEST(Colouring, PushedColourStaysUntilARunNeedsAnother) {
  const auto e = static_cast<std::uint16_t>(gid(U'e')), x = static_cast<std::uint16_t>(gid(U'x'));
  auto b = page();
  // One glyph is named by id and the other by name, whose slash is removed before the lookup. Both
  // are red, so the first run stays whole and keeps its width of 500.
  b.special("vlmx:diacolour red cmyk 0 1 1 0")
      .special("vlmx:diaglyphs red " + std::to_string(e) + " /x")
      .special("vlmx:diastart red")
      .glyphs(500, {{0, 0}, {250, 0}}, {e, x})
      .special("vlmx:diastop red")
      .glyphs(300, {{0, 0}}, {x})
      .glyphs(200, {{0, 0}}, {e})
      .op(140)
      .end(15);
  // The pop waits for the second run, the first that needs no colour. The third finds no active
  // set and no pushed colour and passes straight through.
  EXPECT_EQ(coloured(b.s), (std::vector<std::string>{"font", "xxx color push cmyk 0 1 1 0",
                                                      run("253 w=500", {e, x}, {0, 250}), "xxx color pop",
                                                      run("253 w=300", {x}, {0}), run("253 w=200", {e}, {0})}));
}

TEST(Colouring, ColourChangedAfterTheFontAppliesToLaterText) {
  const auto acute = static_cast<std::uint16_t>(gid(0x301));
  auto b = page();
  b.special("vlmx:diacolour acc rgb 1 0 0")
      .special("vlmx:diaglyphs acc U+0301")
      .special("vlmx:diastart acc")  // resolved for font 1 now
      .glyphs(10, {{0, 0}}, {acute})
      .special("vlmx:diacolour acc rgb 0 0 1")
      .glyphs(10, {{0, 0}}, {acute})
      .op(140)
      .end(15);
  EXPECT_EQ(coloured(b.s),
            (std::vector<std::string>{"font", "xxx color push rgb 1 0 0", run("253 w=10", {acute}, {0}),
                                      "xxx color pop", "xxx color push rgb 0 0 1", run("253 w=10", {acute}, {0})}));
}

TEST(Colouring, MalformedSpecialsAreLoggedWithTheirPageAndSkipped) {
  const auto acute = static_cast<std::uint16_t>(gid(0x301));
  auto b = page(3);
  b.special("vlmx:diacolour acc")
      .special("vlmx:diaglyphs acc U+0300-0301-0302")
      .special("vlmx:diaglyphs")
      .special("vlmx:diastart acc")
      .glyphs(10, {{0, 0}}, {acute})
      .op(140)
      .end(15);
  testsupport::LogCapture log;
  EXPECT_EQ(coloured(b.s), (std::vector<std::string>{"font", run("253 w=10", {acute}, {0})}));
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "Page 3: the special \"vlmx:diacolour acc\" is skipped: it needs a set and a colour",
                "Page 3: the special \"vlmx:diaglyphs acc U+0300-0301-0302\" is skipped: the range U+0300-0301-0302 "
                "has more than one \"-\"",
                "Page 3: the special \"vlmx:diaglyphs\" is skipped: it needs a set"}));
}

TEST(Colouring, SetsPausesAndItems) {
  auto b = page();
  // U+ZZ is dropped, 12 is a glyph id, and the double blank gives an empty word that is skipped.
  // The range runs from 0x300 to 0x36F, 0x70 or 112 characters, and u+41 adds one more.
  b.special("vlmx:diaglyphs s U+0300-036F U+ZZ 12 /acute u+41  B")
      .special("vlmx:diastart s t")
      .special("vlmx:pause")
      .special("vlmx:unpause")
      .special("vlmx:unpause")
      .special("VLMX:DIASTOP t")
      .op(140)
      .end(15);
  TempDir tmp;
  writeFile(tmp / "in.xdv", b.s);
  XDViReader r(tmp / "in.xdv");
  XDViWriter w(tmp / "out.xdv");
  // The filter is driven directly because procxdv keeps its own to itself, and the sets could not
  // be examined afterwards.
  VLMXxdviFilter f(r, w);
  f.process();
  w.finish();
  const DiaSet& s = f.diasets.at("s");
  EXPECT_EQ(s.unicodes.size(), 113u);  // the 112 combining marks and A
  EXPECT_EQ(s.gids, std::set<unsigned>{12});
  EXPECT_EQ(s.gnames, (std::set<std::string>{"acute", "B"}));
  EXPECT_FALSE(s.colour);
  EXPECT_EQ(f.currdias, std::vector<std::string>{"s"});
  EXPECT_TRUE(f.pauses.empty());
}

TEST(Colouring, WithoutOurSpecialsItIsACopyWithSpecialsTrimmed) {
  auto in = page();
  in.special("  pdf:dest (GEN.1:1) [@thispage /XYZ @xpos @ypos null] ").glyphs(5, {{0, 0}}, {3}).op(140).end(15);
  auto want = page();
  want.special("pdf:dest (GEN.1:1) [@thispage /XYZ @xpos @ypos null]").glyphs(5, {{0, 0}}, {3}).op(140).end(15);
  TempDir tmp;
  writeFile(tmp / "in.xdv", in.s);
  procxdv(tmp / "in.xdv", tmp / "out.xdv");
  // Trailing 0xDF bytes pad a DVI file and their number may differ, so they are cut off before
  // comparing.
  auto unpadded = [](std::string b) { return xdvtesting::hex(b.substr(0, b.find_last_not_of('\xDF') + 1)); };
  EXPECT_EQ(unpadded(readFile(tmp / "out.xdv")), unpadded(want.s));
}

TEST(Colouring, BadInputLeavesNoOutput) {
  TempDir tmp;
  writeFile(tmp / "in.xdv", page().s);  // no post_post
  // The error must come through to the caller even though procxdv catches it to remove the output.
  EXPECT_THROW(procxdv(tmp / "in.xdv", tmp / "out.xdv"), XdvError);
  EXPECT_FALSE(fs::exists(tmp / "out.xdv"));
}

}  // namespace
}  // namespace vellumix
