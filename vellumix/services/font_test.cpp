// Font file facts, OpenType tables and glyph outlines.  Small fonts are built
// here table by table; the installed DejaVu fonts stand for real files.
#include "vellumix/services/font.h"

#include <cmath>
#include <filesystem>

#include "support/testfont.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"

using namespace vellumix;
namespace fs = std::filesystem;

using namespace testfonts;


TEST(FontOTTables, FeatureNamesAndLanguages) {
  EXPECT_EQ(OTFeatNames().size(), 65u);
  EXPECT_EQ(OTFeatNames().begin()->first, "aalt");
  EXPECT_EQ(OTFeatNames().get("palt"), "Propotionarl Alternate Widths");
  EXPECT_EQ(OTInternalFeats().size(), 54u);
  EXPECT_TRUE(OTInternalFeats().count("liga"));
  EXPECT_FALSE(OTInternalFeats().count("dlig"));
  const struct {
    const char* code;
    const char* tag;
  } rows[] = {{"en", "ENG"}, {"fr", "FRA"}, {"ar", "ARA"},  {"zh", "ZHS"}, {"yue", "ZHH"}, {"lzh", "ZHT"},
              {"sr", "SRB"}, {"aa", "AFR"}, {"he", "IWR"},  {"my", "BRM"}, {"bo", "TIB"},  {"ku", "KUR"},
              {"tpi", "CPP"}, {"bi", "CPP"}, {"hy", "HYE"}, {"chp", "ATH"}, {"crj", "CRE"}, {"dv", "DHV"},
              {"hoc", "HO "}, {"wbm", "WA "}};
  for (auto& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(OTLangs().at(r.code), r.tag);
  }
  EXPECT_GT(OTLangs().size(), 900u);
  EXPECT_EQ(otLangCodes("KUR "), (std::vector<std::string>{"ckb", "kmr", "ku", "sdh"}));
  EXPECT_EQ(otLangCodes("HO  "), std::vector<std::string>{"hoc"});
  EXPECT_EQ(otLangCodes("XYZ "), std::vector<std::string>{"hbot-XYZ"});
  EXPECT_EQ(num2tag(1), "1");
  EXPECT_EQ(num2tag(0x736D6370), "smcp");
  EXPECT_EQ(num2tag(0x64650000), "de");
}

TEST(FontTTFont, ReadsABuiltFont) {
  testsupport::TempDir dir;
  auto path = writeFont(dir, "built.ttf", testFont("Built Test", "bold italic"));
  auto f = TTFont::get(std::nullopt, "", path.string());
  EXPECT_EQ(f->family, "Built Test");
  EXPECT_EQ(f->style, "Bold Italic");
  EXPECT_EQ(f->filename, fs::absolute(path).string());
  EXPECT_TRUE(f->isGraphite);
  EXPECT_TRUE(f->has("GSUB"));
  EXPECT_EQ(f->upem, 2048);
  EXPECT_EQ(f->ascent, 1900);
  EXPECT_EQ(f->descent, -500);

  // Graphite: the feature without settings is absent.
  EXPECT_EQ(f->feats.keys(), std::vector<std::string>{"1"});
  EXPECT_EQ(f->feats.get("1"), "Alt forms");
  EXPECT_EQ(f->featnames.at("Alt forms"), "1");
  EXPECT_EQ(f->featvals.at("1").get(1), "Alternate");
  EXPECT_EQ(f->featvalnames.at("1").at("Normal"), 0);
  EXPECT_EQ(f->featdefaults.at("1"), 0);
  EXPECT_EQ(f->grLangs.at("de"), "de");
  EXPECT_EQ(f->langfeats.at("de").get("1"), 1);

  // OpenType: liga is internal; a cv feature names its values, the one
  // without a name by its own value; a stylistic set names itself.
  EXPECT_EQ(f->otFeats.keys(), (std::vector<std::string>{"kern", "smcp", "cv01", "ss01"}));
  EXPECT_EQ(f->otFeats.get("kern"), "Kerning");
  EXPECT_EQ(f->otFeats.get("smcp"), "Small Caps");
  EXPECT_EQ(f->otFeats.get("cv01"), "Tail shape");
  EXPECT_EQ(f->otFeats.get("ss01"), "Hooked forms");
  EXPECT_EQ(f->tipFeats.at("ss01"), "");
  auto& cv = f->otVals.at("cv01");
  EXPECT_EQ(cv.keys(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(cv.get(0), "Off");
  EXPECT_EQ(cv.get(1), "Short");
  EXPECT_EQ(cv.get(2), "2");
  EXPECT_EQ(cv.get(3), "Curly");
  EXPECT_EQ(f->tipFeats.at("cv01"),
            "Choose a tail\n<span font_family=\"Built Test\" font_features=\"cv01=0\">Qq</span> -> "
            "<span font_family=\"Built Test\" font_features=\"cv01=1\">Qq</span> -> "
            "<span font_family=\"Built Test\" font_features=\"cv01=2\">Qq</span> -> "
            "<span font_family=\"Built Test\" font_features=\"cv01=3\">Qq</span>");
  for (const char* code : {"ckb", "kmr", "ku", "sdh", "hoc", "hbot-XYZ", "en"}) EXPECT_TRUE(f->otLangs.count(code)) << code;

  // Glyphs only on request; three advances give no space width.
  EXPECT_TRUE(f->glyphs.empty());
  f->readfont(true);
  EXPECT_EQ(f->advances, (std::vector<int>{500, 600, 700}));
  EXPECT_FALSE(f->space_width);
  ASSERT_EQ(f->glyphs.size(), 3u);
  EXPECT_EQ(f->glyphs[0], (TTFont::Box{0, 0, 0, 0}));
  EXPECT_EQ(f->glyphs[1], (TTFont::Box{10, -20, 300, 400}));
}

TEST(FontTTFont, CharacterVariantCountIsBoundedByTheTable) {
  testsupport::TempDir dir;
  // A cv01 that claims 65535 named parameters in a table of 36 bytes: each
  // value needs an alternate glyph id (two bytes) in the table, so 18 at most.
  Be gsub;
  gsub.u32(0x00010000).u16(10).u16(12).u16(0);  // scripts at 10, features at 12
  gsub.u16(0);                                   // no scripts
  gsub.u16(1).tag("cv01").u16(8);                // one feature, its table 8 bytes on
  gsub.u16(4).u16(0);                            // parameters 4 bytes on, no lookups
  gsub.u16(0).u16(260).u16(0).u16(0).u16(65535).u16(263);
  ASSERT_EQ(gsub.b.size(), 36u);
  auto p = writeFont(dir, "many.ttf", sfnt({{"name", nameTable(winNames("Many", "Regular", {{263, "First"}}))},
                                           {"GSUB", gsub.b}}));
  auto f = TTFont::get(std::nullopt, "", p.string());
  const auto& vals = f->otVals.at("cv01");
  EXPECT_EQ(vals.size(), 19u);
  EXPECT_EQ(vals.get(0), "Off");
  EXPECT_EQ(vals.get(1), "First");
  EXPECT_EQ(vals.get(18), "18");
  EXPECT_FALSE(vals.get(19));
}

TEST(FontTTFont, NamesAndStyles) {
  testsupport::TempDir dir;
  const struct {
    std::vector<NameRec> names;
    const char* family;
    const char* style;
  } cases[] = {
      {{{0, 3, 0, 1, "Uni Name"}, {0, 3, 0, 2, "Bold"}, {3, 1, 1033, 1, "Win Name"}, {3, 1, 1033, 2, "Italic"}},
       "Win Name", "Italic"},                                                       // Windows English wins
      {{{3, 1, 1033, 1, "Caps"}, {3, 1, 1033, 2, "REGULAR"}}, "Caps", ""},          // regular is empty
      {{{3, 1, 1031, 1, "German only"}, {0, 3, 0, 1, "Uni"}}, "Uni", ""},           // other languages ignored
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.family);
    auto p = writeFont(dir, "n" + std::to_string(n++) + ".ttf", sfnt({{"name", nameTable(c.names)}}));
    auto f = TTFont::get(std::nullopt, "", p.string());
    EXPECT_EQ(f->family, c.family);
    EXPECT_EQ(f->style, c.style);
  }
}

TEST(FontTTFont, FeatVersionOneReadsTheSame) {
  testsupport::TempDir dir;
  auto names = nameTable(winNames("Feat", "Regular", {{256, "Alt forms"}, {257, "Normal"}, {258, "Alternate"}}));
  auto f1 = TTFont::get(std::nullopt, "", writeFont(dir, "v1.ttf", sfnt({{"name", names}, {"Feat", featTable(1)}})).string());
  auto f2 = TTFont::get(std::nullopt, "", writeFont(dir, "v2.ttf", sfnt({{"name", names}, {"Feat", featTable(2)}})).string());
  EXPECT_EQ(f1->feats, f2->feats);
  EXPECT_EQ(f1->featvals, f2->featvals);
  EXPECT_EQ(f1->featdefaults, f2->featdefaults);
  EXPECT_FALSE(f1->isGraphite);
}

TEST(FontTTFont, DamagedFilesGiveClearErrors) {
  testsupport::TempDir dir;
  std::string good = testFont("Cut", "Regular");
  // The directory says GSUB runs past the end of the file.
  auto cut = writeFont(dir, "cut.ttf", good.substr(0, good.size() - 40));
  EXPECT_THROW(TTFont::get(std::nullopt, "", cut.string()), FontError);
  auto tiny = writeFont(dir, "tiny.ttf", "\x00\x01");
  EXPECT_THROW_MSG(TTFont::get(std::nullopt, "", tiny.string()), FontError,
                   "Font file " + tiny.string() + " is damaged: the font header lies beyond the end of the file");
  // A table whose offsets point outside it.
  Be gsub;
  gsub.u32(0x00010000).u16(0xFFF0).u16(0xFFF0).u16(0);
  auto bad = writeFont(dir, "bad.ttf", sfnt({{"GSUB", gsub.b}}));
  EXPECT_THROW_MSG(TTFont::get(std::nullopt, "", bad.string()), FontError,
                   "Font file " + bad.string() + " is damaged: table 'GSUB' is cut short");
  EXPECT_THROW(TTFont::get(std::nullopt, "", (dir / "missing.ttf").string()), vellumix::MissingFileError);
  EXPECT_THROW(TTFont::get(std::nullopt, "", ""), vellumix::MissingFileError);  // as an XDV font may name it
}

TEST(FontTTFont, CollectionsPickTheRequestedFace) {
  testsupport::TempDir dir;
  std::string a = sfnt({{"name", nameTable(winNames("Face A", "Regular"))}});
  std::string b = sfnt({{"name", nameTable(winNames("Face B", "Bold"))}});
  // Each face's table offsets count from the file's start.
  auto shift = [](std::string face, std::size_t by) {
    std::size_t n = (static_cast<unsigned char>(face[4]) << 8) | static_cast<unsigned char>(face[5]);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t at = 12 + 16 * i + 8;
      unsigned long off = 0;
      for (int k = 0; k < 4; ++k) off = (off << 8) | static_cast<unsigned char>(face[at + k]);
      off += by;
      for (int k = 3; k >= 0; --k, off >>= 8) face[at + k] = static_cast<char>(off & 0xFF);
    }
    return face;
  };
  std::size_t start = 12 + 8;
  Be h;
  h.tag("ttcf").u32(0x00010000).u32(2).u32(start).u32(start + a.size());
  std::string file = h.b + shift(a, start) + shift(b, start + a.size());
  auto p = writeFont(dir, "two.ttc", file);
  EXPECT_EQ(TTFont::get(std::nullopt, "", p.string())->family, "Face A");
  // A face index (as an XDV font definition gives it) picks that face.
  auto second = TTFont::get(std::nullopt, "", p.string(), 1);
  EXPECT_EQ(second->family, "Face B");
  EXPECT_EQ(second->faceIndex(), 1);
  EXPECT_EQ(TTFont::get(std::nullopt, "", p.string(), 0)->family, "Face A");
  EXPECT_THROW_MSG(TTFont::get(std::nullopt, "", p.string(), 2), FontError,
                   "Font file " + fs::absolute(p).lexically_normal().string() + " has no face 2 (it holds 2)");
}

TEST(FontTTFont, SpaceWidthAndBoxesOfACffFont) {
  // TeX Gyre Pagella has CFF outlines (no glyf table) and its glyph 3 is no
  // space: the width comes from the character map's glyph for U+0020, the
  // boxes from the outlines.
  auto f = TTFont::get(std::nullopt, "", "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrepagella-regular.otf");
  f->readfont(true);
  ASSERT_TRUE(f->space_width);
  EXPECT_DOUBLE_EQ(*f->space_width, 0.25);
  ASSERT_GT(f->advances.size(), 3u);
  EXPECT_NE(static_cast<double>(f->advances[3]) / f->upem, 0.25);
  const OutlineFont& of = f->loadttfont();
  ASSERT_EQ(f->glyphs.size(), of.numGlyphs());
  auto h = of.glyphId(of.cmap()->at(U'H'));
  ASSERT_TRUE(h);
  auto box = f->glyphs[*h];
  EXPECT_GT(box[2], box[0]);
  EXPECT_LE(std::abs(box[1]), 5);  // H stands on the baseline (with its overshoot)
  EXPECT_GT(box[3], 600);  // and is a capital's height
  EXPECT_EQ(f->glyphs[*of.glyphId(of.cmap()->at(U' '))], (TTFont::Box{0, 0, 0, 0}));
}

TEST(FontTTFont, RealFontsOutlinesAndCharacterMaps) {
  auto f = TTFont::get(std::nullopt, "", (dejavu / "DejaVuSerif-Bold.ttf").string());
  EXPECT_EQ(f->family, "DejaVu Serif");
  EXPECT_EQ(f->style, "Bold");
  EXPECT_EQ(f->upem, 2048);
  EXPECT_FALSE(f->isGraphite);
  // DejaVu's language systems, as the language table names them; a tag the
  // table lacks (MOL) keeps its own name.
  for (const char* code : {"az", "mk", "ro", "sr", "tr", "hbot-MOL"}) EXPECT_TRUE(f->otLangs.count(code)) << code;
  EXPECT_FALSE(f->otLangs.count("en"));  // only the default system, which names no language
  f->readfont(true);
  ASSERT_TRUE(f->space_width);
  EXPECT_EQ(*f->space_width, 713.0 / 2048);  // the space's advance in a 2048-unit em
  EXPECT_EQ(static_cast<int>(f->glyphs.size()), f->numGlyphs);

  EXPECT_EQ(f->testcmap("Ab \xE2\x80\x8B\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");  // U+1F600 missing
  const OutlineFont& of = f->loadttfont();
  EXPECT_EQ(&of, &f->loadttfont());
  EXPECT_EQ(of.glyphOrder()[0], ".notdef");
  auto gids = f->getgids({U'A'}, {"B", "no-such-glyph"}, {5});
  EXPECT_EQ(gids.size(), 3u);
  EXPECT_TRUE(gids.count(5));
  EXPECT_TRUE(gids.count(*of.glyphId(of.cmap()->at(U'A'))));

  struct Recorder : GlyphPen {
    int moves = 0, lines = 0, curves = 0, closes = 0;
    double minY = 1e9;
    void moveTo(double, double y) override { ++moves; minY = std::min(minY, y); }
    void lineTo(double, double y) override { ++lines; minY = std::min(minY, y); }
    void qCurveTo(double, double, double, double y) override { ++curves; minY = std::min(minY, y); }
    void curveTo(double, double, double, double, double, double) override { ++curves; }
    void closePath() override { ++closes; }
  };
  Recorder o;
  of.drawGlyph(of.cmap()->at(U'o'), o);  // two contours with curves
  EXPECT_EQ(o.moves, 2);
  EXPECT_EQ(o.closes, 2);
  EXPECT_GT(o.curves, 4);
  Recorder space;
  of.drawGlyph(of.cmap()->at(U' '), space);
  EXPECT_EQ(space.moves, 0);
  // A composite (e with an acute accent) draws its components.
  Recorder e, eacute;
  of.drawGlyph(of.cmap()->at(U'e'), e);
  of.drawGlyph(of.cmap()->at(U'\u00E9'), eacute);
  EXPECT_GT(eacute.moves, e.moves);
}

TEST(FontTTFont, GlyphNamesWithoutAPostTable) {
  testsupport::TempDir dir;
  // The built font has no cmap and no glyph names: names are made up.
  auto f = TTFont::get(std::nullopt, "", writeFont(dir, "plain.ttf", testFont("Plain Names", "Regular")).string());
  EXPECT_EQ(f->testcmap("ab "), "ab");
  const OutlineFont& of = f->loadttfont();
  EXPECT_EQ(of.glyphOrder(), (std::vector<std::string>{".notdef", "glyph00001", "glyph00002"}));
  EXPECT_EQ(of.glyphId("glyph00002"), 2u);
}
