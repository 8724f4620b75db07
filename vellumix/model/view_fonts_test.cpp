// The view model's fonts, fonts in use and missing characters.  The font
// cache holds only the fonts built here: "Fonts Test" (Regular, with the
// characters of "Word text n" and U+2E24, and Bold) and "Fonts Fallback"
// (Regular, with "+:." and U+2E25).
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/fakestyles.h"
#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "support/testfont.h"
#include "support/testsupport.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// The fonts are built once for the whole suite, while each test gets its own project tree, style
// model, output stream and view model. Tests can therefore set any body font without affecting one
// another.
class ViewModelFontsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static so that the font files outlast this function: the cache and later tests refer to them
    // by path.
    static testsupport::TempDir dir;
    using testfonts::testFont;
    using testfonts::writeFont;
    writeFont(dir, "test-r.ttf", testFont("Fonts Test", "Regular", false, U"Wordtexn\u2E24"));
    writeFont(dir, "test-b.ttf", testFont("Fonts Test", "Bold", false, U"Wordtexn"));
    writeFont(dir, "fallback.ttf", testFont("Fonts Fallback", "Regular", false, U"+:.\u2E25"));
    fontdir_ = dir.path();
    initFontCache(true);
    // The directory is added only after all three fonts are written and the cache is initialised.
    // A failed assertion here stops the suite, as the tests depend on these fonts.
    ASSERT_TRUE(cachepath(dir.path().string()).empty());
  }

  // A project of the tree holding one book, Ruth, with `text` in `encoding`.
  void makeProject(const std::string& prjid, const std::string& text, const std::string& encoding = "65001",
                   const std::string& ldml = "") {
    // The book's file name has to agree with the settings written beside it: "08RUT" follows the
    // form "41MAT", and the project id with ".SFM" is the post part. The language code qaa
    // likewise matches the name of qaa.ldml.
    fs::path dir = tree_ / prjid;
    fixtures::writeSettings(dir, {{"Name", prjid},
                                  {"Encoding", encoding},
                                  {"LanguageIsoCode", "qaa:::"},
                                  {"FileNameBookNameForm", "41MAT"},
                                  {"FileNamePostPart", prjid + ".SFM"}});
    // The encoding goes into the settings only and the text is not converted, so a caller passes
    // bytes already in that code page.
    testsupport::writeFile(dir / ("08RUT" + prjid + ".SFM"), text);
    if (!ldml.empty()) testsupport::writeFile(dir / "qaa.ldml", ldml);
  }
  // Chooses Ruth as the single book, the one makeProject writes, so that the character search
  // reads just that text.
  void openProject(const std::string& prjid) {
    fixtures::openProject(model(), tree_.path(), prjid);
    model().set("r_book", "single");
    model().set("ecb_book", "RUT");
  }
  ViewModel& model() { return *model_; }
  // Returns the font in its configuration form, which shows name, style, features and slant in one
  // comparison. A Regular style appears there as an empty field, as in "Fonts Test||false|false|".
  std::string fontConfig(std::string_view wid) {
    SettingValue v = model().get(wid);
    return v.font() ? v.font()->asConfig() : "(none)";
  }

  static inline fs::path fontdir_;
  testsupport::TempDir tree_;
  std::ostringstream out_;
  std::shared_ptr<fixtures::FakeStyleModel> styles_ = std::make_shared<fixtures::FakeStyleModel>();
  // Declared last because its initialiser uses out_ and styles_. Members are destroyed in reverse
  // order, so the model also goes before the stream it was given.
  std::unique_ptr<ViewModel> model_ = fixtures::makeModel(out_, fixtures::partsWithStyles(styles_));
};

using ViewModelFonts = ViewModelFontsTest;

TEST_F(ViewModelFonts, GivesTheBodyFontOfAStyle) {
  const struct {
    std::string_view style, widget;
  } cases[] = {{"regular", "bl_fontR"},
               {"bold", "bl_fontB"},
               {"italic", "bl_fontI"},
               {"bolditalic", "bl_fontBI"},
               {"extraregular", "bl_fontExtraR"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    EXPECT_FALSE(model().getFont(c.style));
    // The family is named after its widget, so the name that comes back shows which setting was
    // read.
    model().set(c.widget, FontRef(std::string(c.widget)));
    ASSERT_TRUE(model().getFont(c.style));
    EXPECT_EQ(model().getFont(c.style)->name, c.widget);
  }
  // A style that no body font has gives null, and getFont without an argument means the regular
  // font.
  EXPECT_FALSE(model().getFont("semibold"));
  EXPECT_EQ(model().getFont()->name, "bl_fontR");

  // setFont builds both keys from the name it is given.
  model().setFont("bl_fontX", "Noto Sans", "Bold");
  EXPECT_EQ(model().get("bl_fontX/name"), SettingValue("Noto Sans"));
  EXPECT_EQ(model().get("bl_fontX/style"), SettingValue("Bold"));
}

TEST_F(ViewModelFonts, DerivesTheOtherBodyFontsFromTheRegularOne) {
  // The entry for "Other" comes first, so taking the first font of the LDML instead of the one
  // matching the family would give onum=1 and fail.
  makeProject("GEO", "\\id RUT\n", "65001",
              R"(<ldml xmlns:ext="urn:example:ldml"><special><ext:external-resources>)"
              R"(<ext:font name="Other" features="onum=1"/><ext:font name="Fonts Test" features="smcp=1"/>)"
              R"(</ext:external-resources></special></ldml>)");
  openProject("GEO");
  model().onFontChanged();  // no regular font: nothing
  EXPECT_TRUE(model().get("bl_fontB").isNone());

  model().set("bl_fontR", FontRef("Fonts Test", "Regular"));
  // With a regular font now set, only the loading flag can keep the bold face from being derived.
  model().loadingConfig = true;
  model().onFontChanged();
  EXPECT_TRUE(model().get("bl_fontB").isNone());
  model().loadingConfig = false;

  model().onFontChanged();
  EXPECT_EQ(fontConfig("bl_fontR"), "Fonts Test||false|false|smcp=1");  // features from the LDML
  // A Bold font file exists, so bold is a real face. There is no italic one, so italic is the
  // regular face slanted by 0.15, and bold italic is the Bold face with the same slant.
  EXPECT_EQ(fontConfig("bl_fontB"), "Fonts Test| Bold|false|false|smcp=1");
  EXPECT_EQ(fontConfig("bl_fontI"), "Fonts Test||false|false|smcp=1|slant=0.15");  // no italic face: slanted
  EXPECT_EQ(fontConfig("bl_fontBI"), "Fonts Test|Bold|false|false|smcp=1|slant=0.15");

  // A font with features of its own keeps them.
  model().set("bl_fontR", FontRef("Fonts Test", "Regular", {.feats = {{"liga", markweft::Value(0LL)}}}));
  // The faces are already set from the call before, so liga=0 on the bold face shows that a change
  // of the regular font replaces them.
  model().onFontChanged();
  EXPECT_EQ(fontConfig("bl_fontR"), "Fonts Test||false|false|liga=0");
  EXPECT_EQ(fontConfig("bl_fontB"), "Fonts Test| Bold|false|false|liga=0");
}

TEST_F(ViewModelFonts, TheHostsDefaultFontComesWithItsBoldAndItalicFonts) {
  // GEM's host settings name "Fonts Test" and it has no configuration; GEN's
  // has one that names no font.
  for (const std::string prjid : {"GEM", "GEN"}) {
    // Written directly instead of through makeProject, which records no DefaultFont.
    fixtures::writeSettings(tree_ / prjid, {{"Name", prjid},
                                            {"DefaultFont", "Fonts Test"},
                                            {"FileNameBookNameForm", "41MAT"},
                                            {"FileNamePostPart", prjid + ".SFM"}});
    fixtures::writeBook(tree_ / prjid / ("08RUT" + prjid + ".SFM"), "RUT");
  }
  fixtures::addConfig(tree_ / "GEN", "shared/vellumix", "Default");
  // Shared by both ways of opening, which must end with the same fonts. No LDML is written here,
  // so the features stay empty.
  auto expectHostFonts = [&] {
    EXPECT_EQ(fontConfig("bl_fontR"), "Fonts Test||false|false|");
    EXPECT_EQ(fontConfig("bl_fontB"), "Fonts Test| Bold|false|false|");
    EXPECT_EQ(fontConfig("bl_fontI"), "Fonts Test||false|false|slant=0.15");  // no italic face: slanted
    EXPECT_EQ(fontConfig("bl_fontBI"), "Fonts Test|Bold|false|false|slant=0.15");
    EXPECT_EQ(model().get("ecb_book"), SettingValue("RUT"));  // and the project's first book
  };
  // Opened as a batch run opens a project: without reading, then the
  // configuration, which has no file.
  model().prjTree->addTreedir(tree_.path().string());
  auto gem = model().prjTree->findProject("GEM");
  ASSERT_TRUE(gem);
  model().setPrjid(gem->prjid, gem->guid, {.loadConfig = false, .startup = true});
  // The switch is expected to report failure because GEM has no configuration, yet the host's font
  // and its faces must still be in place afterwards.
  EXPECT_EQ(model().setConfigId("Default", {.force = false}), SwitchOutcome::Failed);
  expectHostFonts();
  // A configuration file without a font.
  fixtures::openProject(model(), tree_.path(), "GEN");
  model().resetToInitValues();
  // A negative result would mean that no configuration was read, and the font checks after it
  // would prove nothing.
  ASSERT_GE(model().readConfig(), 0);
  expectHostFonts();
}

TEST_F(ViewModelFonts, AFileNamingOnlyTheRegularFontGetsItsOtherFaces) {
  // As a user writes it by hand: the regular font alone, or with its bold
  // face; the faces the file names stay as named.
  const struct {
    // In the second case the bold face names a different family, so replacing it with the derived
    // one would be noticed.
    std::string_view lines, bold, italic;
  } cases[] = {
      {"fontregular = Fonts Test|Regular|false|false|\n", "Fonts Test| Bold|false|false|",
       "Fonts Test||false|false|slant=0.15"},
      {"fontregular = Fonts Test|Regular|false|false|\nfontbold = Fonts Fallback|Regular|false|false|\n",
       "Fonts Fallback||false|false|", "Fonts Test||false|false|slant=0.15"},
  };
  makeProject("GEP", "\\id RUT\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // The file is rewritten and the project opened again in each round, so each case is read from
    // disk.
    testsupport::writeFile(tree_ / "GEP/shared/vellumix/Default/vellumix.cfg",
                           "[config]\nversion = 3.01\n[document]\n" + std::string(c.lines));
    fixtures::openProject(model(), tree_.path(), "GEP");
    model().resetToInitValues();
    ASSERT_GE(model().readConfig(), 0);
    EXPECT_EQ(fontConfig("bl_fontR"), "Fonts Test||false|false|");
    EXPECT_EQ(fontConfig("bl_fontB"), c.bold);
    EXPECT_EQ(fontConfig("bl_fontI"), c.italic);
    // The same in both cases: bold italic follows the regular font, even when the file names a
    // bold face of another family.
    EXPECT_EQ(fontConfig("bl_fontBI"), "Fonts Test|Bold|false|false|slant=0.15");
  }
}

// The note for fonts the configuration names that are not installed: each
// family once with its styles, the fallback font only while it is used,
// and none when all are installed.
TEST_F(ViewModelFonts, NamesTheBodyFontsThatAreNotInstalled) {
  // Stands in for the real lookup and goes by the name alone: "Fonts Test" is installed and "Made
  // Up Serif" is not.
  auto installed = [](const std::string& family) { return family.starts_with("Fonts "); };
  const struct {
    std::vector<std::pair<std::string, std::string>> fonts;  // widget, family
    bool fallbackUsed;
    std::string note;  // empty: none
  } cases[] = {
      {{{"bl_fontR", "Fonts Test"}, {"bl_fontB", "Fonts Test"}}, false, ""},
      {{{"bl_fontR", "Made Up Serif"}, {"bl_fontB", "Fonts Test"}},
       false,
       "The regular font Made Up Serif is not installed: nothing stands in for it, so a print stops at it. Install "
       "it, or choose an installed font on the Fonts+Scripts page."},
      {{{"bl_fontR", "Made Up Serif"}, {"bl_fontB", "Made Up Serif"}, {"bl_fontI", "Fonts Test"},
        {"bl_fontBI", "Made Up Serif"}, {"bl_fontExtraR", "Made Up Sans"}},
       true,
       "The regular, bold and bold italic fonts Made Up Serif and the fallback font Made Up Sans are not installed: "
       "nothing stands in for them, so a print stops at them. Install them, or choose installed fonts on the "
       "Fonts+Scripts page."},
      {{{"bl_fontR", "Fonts Test"}, {"bl_fontExtraR", "Made Up Sans"}}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // One model serves all the cases, so each starts with the five fonts unset; otherwise a family
    // from the case before could turn up in the note.
    for (const char* id : {"bl_fontR", "bl_fontB", "bl_fontI", "bl_fontBI", "bl_fontExtraR"})
      model().set(id, SettingValue());
    for (const auto& [id, family] : c.fonts) model().set(id, FontRef(family));
    // The last case differs here: its fallback font is missing but switched off, so no note is
    // expected.
    model().set("c_useFallbackFont", c.fallbackUsed);
    // Having no note is compared as an empty string, which is how the table writes it.
    EXPECT_EQ(model().missingFontsNote(installed).value_or(""), c.note);
  }
}

TEST_F(ViewModelFonts, ListsTheFontFilesInUse) {
  model().set("bl_fontR", FontRef("Fonts Test", "Regular"));
  model().set("bl_fontB", FontRef("Fonts Test", "Bold"));
  model().set("bl_fontI", FontRef("No Such Family", "Italic"));  // no file
  model().set("bl_fontExtraR", FontRef("Fonts Fallback", "Regular"));
  // The fallback font is set but its switch is not, so its file is left out at first. The italic
  // font resolves to no file and is left out throughout.
  std::set<std::string> body{(fontdir_ / "test-r.ttf").string(), (fontdir_ / "test-b.ttf").string()};
  EXPECT_EQ(model().getallfonts(), body);
  model().set("c_useFallbackFont", true);
  body.insert((fontdir_ / "fallback.ttf").string());
  EXPECT_EQ(model().getallfonts(), body);

  // A second model whose body fonts are not set, so that its files can come only from the styles.
  // It shares styles_, and therefore sees the markers set after it was made.
  auto styled = fixtures::makeModel(out_, fixtures::partsWithStyles(styles_));
  // The three markers cover the three paths: a whole font, a font made up from separate fields,
  // and a style with no font name.
  styles_->setOwn("s", "font", FontRef("Fonts Fallback", "Regular"));
  styles_->setOwn("k", "FontName", "Fonts Test");  // font fields only
  // The value "-" counts as bold: the expected file is test-b.ttf and not test-r.ttf.
  styles_->setOwn("k", "Bold", "-");
  styles_->setOwn("x", "FontSize", 1.2);  // no font
  EXPECT_EQ(styled->getallfonts(),
            (std::set<std::string>{(fontdir_ / "fallback.ttf").string(), (fontdir_ / "test-b.ttf").string()}));
}

TEST_F(ViewModelFonts, FindsTheCharactersTheRegularFontLacks) {
  // "Z" occurs only in parts that are removed, and the font lacks it, so a part left in by mistake
  // would show up in the result. From the verse line "Word text+ : note." remains, apart from
  // spacing: the "+" is the note's caller and the ":" is left of "1:3" once the digits are gone.
  makeProject("GEO",
              "\\id RUT 1234 Z\n"
              "\\rem Zz remark\n"
              "\\c 1\n\\p\n"
              "\\v 3 Word12 text\\f + \\fr 1:3 \\ft note.\\f*\n"
              "\\fig Zebra|zebra.jpg|col|tr|Zoe|Zebra|1:3\\fig*\n"
              "\\fig Zebra|src=\"zebra.jpg\" size=\"col\"\\fig*\n");
  openProject("GEO");
  model().set("bl_fontR", FontRef("Fonts Test", "Regular"));
  // Digits, markers, remarks, the \id line and pictures do not count.
  EXPECT_EQ(model().onFindMissingCharsClicked(), (std::vector<std::string>{"+", ":", "."}));
  // The setting holds the same characters as the returned list, separated by spaces.
  EXPECT_EQ(model().get("t_missingChars"), SettingValue("+ : ."));

  // The brackets follow the characters of the book, as they are counted last. The style "none"
  // matches no bracket pair and adds nothing.
  const struct {
    std::string_view style;
    std::vector<std::string> want;
  } glossary[] = {
      {"fb", {"+", ":", ".", "\u2E25"}},  // the font has U+2E24
      {"fc", {"+", ":", ".", "\u230A", "\u230B"}},
      {"cc", {"+", ":", ".", "\u231E", "\u231F"}},
      {"none", {"+", ":", "."}},
  };
  for (const auto& c : glossary) {
    SCOPED_TRACE(c.style);
    model().set("fcb_glossaryMarkupStyle", c.style);
    EXPECT_EQ(model().onFindMissingCharsClicked(), c.want);
  }
}

TEST_F(ViewModelFonts, ReadsBooksInTheProjectsCodePage) {
  // The byte E9 is é in code page 1252 but is not valid UTF-8 before a space. Read as UTF-8, the
  // book could not be decoded and the list would be empty.
  makeProject("GEL", std::string("\\id RUT\n\\p Wor\xE9 text\n"), "1252");
  openProject("GEL");
  model().set("bl_fontR", FontRef("Fonts Test", "Regular"));
  EXPECT_EQ(model().onFindMissingCharsClicked(), std::vector<std::string>{"\u00E9"});
}

TEST_F(ViewModelFonts, ChecksTheFallbackFont) {
  const std::string sameFont = "The Fallback Font needs to be something other than the Regular Font.";
  const std::string lacking = "The Fallback Font just selected does NOT support all the missing characters listed.";
  model().set("bl_fontR", FontRef("Fonts Test", "Regular"));
  // Another style of the same family, which must be refused as well because only the names are
  // compared.
  model().set("bl_fontExtraR", FontRef("Fonts Test", "Bold"));
  model().onFontExtraRclicked();
  // Only the first message may appear: the check for missing characters is not reached once the
  // families are the same.
  EXPECT_EQ(out_.str(), sameFont + "\nPlease select a different Font.\n");

  const struct {
    std::string_view missing;
    bool fits;
  } cases[] = {
      {"+ : .", true},
      {"\\u002B \\u003A \\U002E25", true},  // escapes name the characters
      {"+ \\u2E24", false},
      {"\\u2e245", false},  // U+2E245
  };
  model().set("bl_fontExtraR", FontRef("Fonts Fallback", "Regular"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    // Empties the stream so that a message from the case before is not compared again.
    out_.str("");
    model().set("t_missingChars", c.missing);
    model().onFontExtraRclicked();
    EXPECT_EQ(out_.str(), c.fits ? "" : lacking + "\nPlease select a different Font.\n");
  }
}

}  // namespace
}  // namespace vellumix
