// FontRef's text forms.  The process-wide font cache is made without fc-list
// and holds only the small fonts built here.
#include "vellumix/services/font.h"

#include "support/testsupport.h"
#include "support/testfont.h"

using namespace vellumix;
using namespace testfonts;
using markweft::Value;

namespace {

// Tests that need real font files use this fixture. Its setup runs once, before the first of them,
// so they share one cache and must not change the fonts. The plain FontRef tests above and below
// don't get this setup.
class FontRefInstalled : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, so that the directory object lives on after this function returns; the tests read
    // the font files in it later.
    static testsupport::TempDir dir;
    // The only font here built with the last argument true. The Graphite expectations rest on it,
    // just as the test of a lost Graphite flag rests on Ref Plain having no such tables.
    writeFont(dir, "graphite.ttf", testFont("Ref Graphite", "Regular", true));
    writeFont(dir, "plain.ttf", testFont("Ref Plain", "Regular", false));
    writeFont(dir, "full-r.ttf", testFont("Ref Full", "Regular", false));
    // Ref Full has a Regular and a Bold file but no italic one. StyleVariants needs exactly this
    // mix to see a real bold next to a faked slant.
    writeFont(dir, "full-b.ttf", testFont("Ref Full", "Bold", false));
    // The cache has to exist before the directory is added to it on the next line.
    initFontCache(true);
    ASSERT_TRUE(cachepath(dir.path().string()).empty());
  }
};

// A style record held in memory. Tests can fill m beforehand and afterwards compare the whole map,
// which shows keys that were erased as well as keys that were written.
struct MapRecord : StyleRecord {
  std::map<std::string, Value> m;
  // An absent key gives nullopt, which differs from a stored false; fromTeXStyle is tested with
  // records that lack keys.
  std::optional<Value> get(const std::string& k) const override {
    auto it = m.find(k);
    return it == m.end() ? std::nullopt : std::optional<Value>(it->second);
  }
  void set(const std::string& k, const Value& v) override { m[k] = v; }
  void erase(const std::string& k) override { m.erase(k); }
};

}  // namespace

TEST(FontRef, ConfigValues) {
  // Each row is read and written again. Output has both flags in lower case, even where the input
  // lacks the second one: in the older form "smcp=1" stands in the fourth place, is taken as a
  // feature, and spacing becomes false. "junk" has no "=" and is dropped.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"X|Bold Italic|false|false|", "X| Italic Bold|false|false|"},
      {"X| Italic Bold|false|false|", "X| Italic Bold|false|false|"},
      {"X|Regular|true", "X||true|false|"},                                         // three fields
      {"X||false|smcp=1|language=de", "X||false|false|smcp=1|language=de"},         // older form
      {"X||false|false||language=de", "X||false|false||language=de"},               // language only
      {"X|Semibold Italic|FALSE|True|smcp=1|onum=2", "X|Semibold Italic|false|true|smcp=1|onum=2"},
      {"X|Medium|false|false|junk|mapping=mappings/arabic-indicdigits",
       "X|Medium|false|false|mapping=mappings/arabic-indicdigits"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FontRef::fromConfig(c.in).asConfig(), c.out);
  }
  // The first row again, seen through the fields: Bold and Italic move out of the style into
  // flags, which leaves the style empty. "Semibold Italic" in the table stays whole as a style.
  FontRef bi = FontRef::fromConfig("X|Bold Italic|false|false|");
  EXPECT_TRUE(bi.isBold && bi.isItalic);
  EXPECT_EQ(bi.style, "");
  FontRef three = FontRef::fromConfig("X|Regular|true");
  EXPECT_TRUE(three.isGraphite);
  EXPECT_FALSE(three.isCtxtSpace);
  EXPECT_TRUE(three.feats.empty());
  EXPECT_FALSE(three.lang);
  EXPECT_EQ(FontRef::fromConfig("X||false|smcp=1|language=de").feats.get("smcp"), Value(std::string("1")));

  EXPECT_THROW_MSG(FontRef::fromConfig("X|Bold"), FontError, "Cannot read the font setting: X|Bold");
  // A stored setting with two "=" in a feature is an error, whereas parseFeatString passes over
  // the same item.
  EXPECT_THROW_MSG(FontRef::fromConfig("X||false|false|a=b=c"), FontError, "Cannot read the font feature: a=b=c");
}

TEST(FontRef, FeatureEntries) {
  // The form without "=": names and values alternate, quotes come off, and the last name is
  // dropped because no value follows it.
  auto [lang, feats] = parseFeatString("smcp 1 \"onum\" 2 lonely");
  EXPECT_FALSE(lang);
  EXPECT_EQ(feats, (FontFeats{{"smcp", std::string("1")}, {"onum", std::string("2")}}));

  FontRef r("X", "", {.feats = {{"smcp", std::string("1")}, {"embolden", 2LL}}, .lang = "de"});
  // embolden is a faked effect and not a font feature, so it stays out of this text. The language
  // comes last.
  EXPECT_EQ(r.asFeatStr(), "smcp=1, language=de");
  for (const char* text : {"smcp=1, language=de", "smcp=1, language=de,", "smcp=1 ;language=de"}) {
    SCOPED_TRACE(text);
    auto [l, f] = parseFeatString(text);
    EXPECT_EQ(l, "de");
    EXPECT_EQ(f, (FontFeats{{"smcp", std::string("1")}}));
  }
  // A language's defaults replace the general ones.
  FontFeats defaults{{"1", std::string("0")}};
  // With the text below, 1 becomes "1" from the entry for de instead of the general "0", and the
  // written 2=4 wins over that entry's "3".
  std::map<std::string, FontFeats> langfeats{{"de", {{"1", std::string("1")}, {"2", std::string("3")}}}};
  EXPECT_EQ(parseFeatString("language=de, 2=4", defaults, langfeats).second,
            (FontFeats{{"1", std::string("1")}, {"2", std::string("4")}}));
  EXPECT_EQ(parseFeatString("", defaults, langfeats).second, defaults);
  // An item with two "=" is passed over; the others count.
  EXPECT_EQ(parseFeatString("a=b=c, smcp=1").second, (FontFeats{{"smcp", std::string("1")}}));

  // Updating keeps or replaces.
  FontRef u("X", "", {.feats = {{"onum", std::string("1")}}, .lang = "fr"});
  // With true, the old features and language stay and smcp is added. Without it, as in the next
  // call, both are replaced, so "fr" goes because the new text names no language.
  u.updateFeats("smcp=1", true);
  EXPECT_EQ(u.feats.keys(), (std::vector<std::string>{"onum", "smcp"}));
  EXPECT_EQ(u.lang, "fr");
  u.updateFeats("smcp=2");
  EXPECT_EQ(u.feats, (FontFeats{{"smcp", std::string("2")}}));
  EXPECT_FALSE(u.lang);
}

TEST(FontRef, DialogFields) {
  // The pair in bi holds embolden and slant. A slant of "0" means none and leaves no feature
  // behind, so getFake finds nothing for it.
  FontRef r = FontRef::fromDialog({.name = "X",
                                   .style = "Bold",
                                   .featstring = "smcp=1",
                                   .bi = std::pair<std::string, std::string>{"1.5", "0"},
                                   .fontextend = "1.1",
                                   .fontdigits = "Arabic-Indic"});
  EXPECT_TRUE(r.isBold);
  // The typed features come first, then embolden, extend and mapping.
  EXPECT_EQ(r.asConfig(), "X| Bold|false|false|smcp=1|embolden=1.5|extend=1.1|mapping=mappings/arabic-indicdigits");
  EXPECT_EQ(r.getMapping(), "Arabic-Indic");
  EXPECT_EQ(r.getFake("embolden"), "1.5");
  EXPECT_EQ(r.getFake("slant"), std::nullopt);
  const struct {
    std::optional<std::string> digits;
    const char* mapping;  // "" for none
    const char* shown;
  } cases[] = {
      {"Default", "", "Default"},
      {"DEFAULT", "", "Default"},
      {std::nullopt, "", "Default"},
      {"thai", "mappings/thai", "thai"},
      {"Bengali", "mappings/bengalidigits", "Bengali"},
  };
  // "Default" in either case, or no digits at all, stores no mapping but is still shown as
  // "Default". Other names are stored in lower case as a path, and getMapping turns that path back
  // into the name to show.
  for (auto& c : cases) {
    FontRef d = FontRef::fromDialog({.name = "X", .fontdigits = c.digits});
    EXPECT_EQ(d.getFake("mapping").value_or(""), c.mapping);
    EXPECT_EQ(d.getMapping(), c.shown);
    EXPECT_FALSE(d.feats.contains("extend"));
  }
}

TEST(FontRef, NumbersAsTheyAreWritten) {
  const struct {
    double d;
    const char* text;
  } cases[] = {{2.0, "2.0"},       {0.15, "0.15"},   {-1.5, "-1.5"},       {100000.0, "100000.0"},
               {1e16, "1e+16"},    {1e-5, "1e-05"},  {0.0001, "0.0001"},   {123.456, "123.456"},
               {1.5e300, "1.5e+300"}, {0.0, "0.0"}};
  // A whole double keeps its ".0", so 2.0 differs in text from the integer 2. Exponents appear at
  // 1e16 and at 1e-5, while 100000.0 and 0.0001 are written out.
  for (auto& c : cases) EXPECT_EQ(featValueText(c.d), c.text);
  EXPECT_EQ(featValueText(2LL), "2");
  EXPECT_EQ(featValueText(std::string("2")), "2");
}

TEST(FontRef, LegacySections) {
  // The size after the name is cut off. embolden=3 in the features text wins over the 2 in the
  // first section, and a slant of "0" adds nothing.
  FontRef r = FontRef::fromLegacy({{"name", "DejaVu Serif, 12"}, {"style", "Bold"}, {"fakeit", "True"},
                                   {"embolden", "2"}, {"slant", "0"}},
                                  {{"features", "smcp=1, embolden=3"}, {"usegraphite", "true"}});
  EXPECT_EQ(r.name, "DejaVu Serif");
  EXPECT_TRUE(r.isBold);
  EXPECT_TRUE(r.isGraphite);
  EXPECT_EQ(r.asConfig(), "DejaVu Serif| Bold|true|false|embolden=3|smcp=1");
  FontRef plain = FontRef::fromLegacy({{"name", "Noto Sans 11"}, {"fakeit", "true"}, {"embolden", "2"}}, {});
  // The section's own embolden is read as a number, so "2" is written as 2.0; the value from the
  // features text above stayed "3".
  EXPECT_EQ(plain.asConfig(), "Noto Sans||false|false|embolden=2.0");
  EXPECT_EQ(FontRef::fromLegacy({{"name", "Font,12"}}, {}).name, "Font,12");  // no blank before the size
}

TEST(FontRef, EqualityAndCopies) {
  FontRef a("X", "Bold", {.isGraphite = true, .feats = {{"embolden", 2LL}}, .lang = "de"});
  FontRef b("X", "", {.isGraphite = true, .isCtxtSpace = true, .feats = {{"embolden", 2LL}}, .lang = "de"});
  EXPECT_EQ(a, b);  // bold and contextual spacing are not compared
  // The integer 2 and the text "2" are different values here, although featValueText writes both
  // as "2".
  EXPECT_FALSE(a == FontRef("X", "", {.isGraphite = true, .feats = {{"embolden", std::string("2")}}, .lang = "de"}));
  EXPECT_FALSE(a == FontRef("X", "Semibold", {.isGraphite = true, .feats = {{"embolden", 2LL}}, .lang = "de"}));
  // The second argument true leaves the style out of the comparison.
  EXPECT_TRUE(a._iseq(FontRef("X", "Semibold", {.isGraphite = true, .feats = {{"embolden", 2LL}}, .lang = "de"}), true));
  FontRef c = a.copy();
  // A copy keeps the bold flag but not the language.
  EXPECT_FALSE(c.lang);
  EXPECT_TRUE(c.isBold);
  EXPECT_EQ(a.repr(), "FontRef" + a.asConfig());
  EXPECT_EQ(FontRef("X", "Italic").asPango({"Source Code Pro", "Y"}, "12"), "X,Source Code Pro,Y  Italic 12");
}

TEST_F(FontRefInstalled, TeXFontTexts) {
  FontRef plain("Ref Plain", "", {.feats = {{"smcp", std::string("1")}}, .lang = "xx"});
  EXPECT_EQ(plain.asTeXFont(), "Ref Plain:language=xx:+smcp=1");
  const struct {
    const char* style;
    const char* tex;
  } styles[] = {{"Semibold", "Ref Plain Semibold"}, {"Oblique", "Ref Plain/I"}, {"Medium", "Ref Plain Medium"},
                {"Bold Italic", "Ref Plain/B/I"}, {"Condensed Bold", "Ref Plain Condensed/B"}};
  // Bold, Italic and Oblique become the suffixes /B and /I; other style words stay in the font
  // name. "Condensed Bold" thus gives "Ref Plain Condensed/B".
  for (auto& s : styles) EXPECT_EQ(FontRef("Ref Plain", s.style).asTeXFont(), s.tex);

  FontRef gr("Ref Graphite", "",
             {.isGraphite = true, .feats = {{"1", std::string("1")}, {"9", std::string("2")}, {"slant", 0.15}}});
  // Feature 1 and its value 1 are written by the names the font gives them. The font has no
  // feature 9, so that one keeps its number.
  EXPECT_EQ(gr.asTeXFont(), "Ref Graphite/GR:Alt forms=Alternate:9=2:slant=0.15");

  // A font found without Graphite tables loses the flag; a missing font keeps it.
  FontRef noGr = FontRef::fromConfig("Ref Plain||true|false|");
  // Called for its effect: asTeXFont looks the font up and clears the Graphite flag, which the
  // next line then sees.
  noGr.asTeXFont();
  EXPECT_EQ(noGr.asConfig(), "Ref Plain||false|false|");
  FontRef missing = FontRef::fromConfig("Not Installed||true|false|");
  EXPECT_EQ(missing.asTeXFont(), "Not Installed/GR");
  EXPECT_EQ(missing.asConfig(), "Not Installed||true|false|");
}

TEST_F(FontRefInstalled, StylesheetRecords) {
  FontRef gr("Ref Graphite", "",
             {.isGraphite = true, .isCtxtSpace = true, .feats = {{"1", std::string("1")}}, .lang = "de"});
  MapRecord rec;
  gr.updateTeXStyle(rec);
  EXPECT_EQ(rec.m.at("FontName"), Value(std::string("Ref Graphite/GR")));
  EXPECT_EQ(rec.m.at("ztexFontFeatures"), Value(std::string(":language=de:Alt forms=Alternate")));
  EXPECT_EQ(rec.m.at("ztexFontGrSpace"), Value(std::string("2")));
  // The style flags are written even when false.
  EXPECT_EQ(rec.m.at("Bold"), Value(false));
  EXPECT_EQ(rec.m.at("Italic"), Value(false));

  // Read back: the flags come off the name, named features become ids.
  auto back = FontRef::fromTeXStyle(rec);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Ref Graphite");
  EXPECT_TRUE(back->isGraphite);
  EXPECT_TRUE(back->isCtxtSpace);
  EXPECT_FALSE(back->isBold);
  EXPECT_EQ(back->lang, "de");
  EXPECT_EQ(back->feats, (FontFeats{{"1", std::string("1")}}));

  // A language alone writes no feature text.
  MapRecord langOnly;
  FontRef("Ref Plain", "", {.lang = "de"}).updateTeXStyle(langOnly);
  EXPECT_FALSE(langOnly.contains("ztexFontFeatures"));
  EXPECT_FALSE(langOnly.contains("ztexFontGrSpace"));

  // Equal to the regular font (style aside): only the style flags differ.
  MapRecord same;
  // Filled beforehand so that erasing shows. The two fonts differ only in bold and italic, so the
  // name and features are removed, Bold is set, and Italic turns from true to false.
  same.m = {{"FontName", std::string("Other")}, {"ztexFontFeatures", std::string(":+smcp=1")}, {"Italic", true}};
  FontRef regular("Ref Plain", "Italic");
  FontRef boldOne("Ref Plain", "Bold");
  boldOne.updateTeXStyle(same, regular);
  EXPECT_EQ(same.m, (std::map<std::string, Value>{{"Bold", true}, {"Italic", false}}));
  // Leaving the style keys alone; and forced to write the font all the same.
  MapRecord noStyles;
  noStyles.m = {{"FontName", std::string("Other")}, {"Italic", true}};
  boldOne.updateTeXStyle(noStyles, regular, {.noStyles = true});
  EXPECT_EQ(noStyles.m, (std::map<std::string, Value>{{"Italic", true}}));
  MapRecord forced;
  boldOne.updateTeXStyle(forced, regular, {.force = true});
  EXPECT_EQ(forced.m.at("FontName"), Value(std::string("Ref Plain")));
  EXPECT_EQ(forced.m.at("Bold"), Value(true));

  MapRecord none;
  // Without a FontName there is no font to return.
  EXPECT_FALSE(FontRef::fromTeXStyle(none));
  MapRecord ot;
  ot.m = {{"FontName", std::string(" Ref Plain ")}, {"ztexFontFeatures", std::string("/BI:+smcp=1;onum=2")}};
  auto r = FontRef::fromTeXStyle(ot);
  EXPECT_EQ(r->name, "Ref Plain");
  EXPECT_FALSE(r->isBold);  // the record's own Bold (absent) decides
  EXPECT_EQ(r->feats, (FontFeats{{"smcp", std::string("1")}, {"onum", std::string("2")}}));
  // Features as XeTeX writes them, switched on and off by a sign.
  MapRecord signs;
  signs.m = {{"FontName", std::string("Ref Plain")}, {"ztexFontFeatures", std::string("+smcp;-liga,onum=2")}};
  // A plus sign gives "1", a minus sign "0", and an item with "=" keeps its own value; both ";"
  // and "," separate items.
  EXPECT_EQ(FontRef::fromTeXStyle(signs)->feats,
            (FontFeats{{"smcp", std::string("1")}, {"liga", std::string("0")}, {"onum", std::string("2")}}));
}

TEST_F(FontRefInstalled, StyleVariants) {
  FontRef plain("Ref Plain", "");
  // Ref Plain has no bold file, so bold is faked with embolden=2, and italic below with
  // slant=0.15.
  EXPECT_EQ(plain.fromStyle({.bold = true})->asConfig(), "Ref Plain||false|false|embolden=2");
  EXPECT_EQ(plain.fromStyle({.bold = true, .italic = true})->asConfig(), "Ref Plain||false|false|embolden=2|slant=0.15");
  FontRef full("Ref Full", "", {.feats = {{"smcp", std::string("1")}}, .lang = "de"});
  EXPECT_EQ(full.fromStyle({.bold = true})->asConfig(), "Ref Full| Bold|false|false|smcp=1");
  // No bold italic file exists, so the real Bold is used and only the slant is faked. The language
  // is not carried over in any of these variants.
  EXPECT_EQ(full.fromStyle({.bold = true, .italic = true})->asConfig(), "Ref Full|Bold|false|false|smcp=1|slant=0.15");
  EXPECT_EQ(full.fromStyle({.italic = true})->asConfig(), "Ref Full||false|false|smcp=1|slant=0.15");
  EXPECT_EQ(full.fromStyle()->asConfig(), "Ref Full||false|false|smcp=1");
  EXPECT_FALSE(FontRef("Not Installed").fromStyle({.bold = true}));
  EXPECT_EQ(full.getTtfont()->filename.has_value(), true);
  EXPECT_EQ(FontRef("Ref Full", "Bold").getTtfont()->style, "Bold");
}

TEST_F(FontRefInstalled, FontFactsAreKeptPerFamilyAndStyle) {
  auto a = TTFont::get("Ref Full", "Bold");
  EXPECT_EQ(a, TTFont::get("Ref Full", "Bold"));
  EXPECT_EQ(a->ascent, 1900);
  // A style without a file gives empty facts, asked again each time so that
  // a font added later is found.
  auto none = TTFont::get("Ref Full", "Italic");
  EXPECT_FALSE(none->filename);
  // One and not zero, so that dividing a measure by upem stays defined for a font without a file.
  EXPECT_EQ(none->upem, 1);
  EXPECT_EQ(none->ascent, 0);
  EXPECT_TRUE(none->otFeats.empty());
  // With no character map every character but the blank counts as missing.
  EXPECT_EQ(none->testcmap("ab "), "ab");
}
