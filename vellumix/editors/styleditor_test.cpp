#include "vellumix/editors/styleditor.h"

#include <sstream>

#include <gtest/gtest.h>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "support/logcapture.h"
#include "support/settingtesting.h"
#include "support/testsupport.h"
#include "vellumix/editors/stylevalues.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/runtimelog.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::writeFile;

// A base stylesheet and a configuration's own one.
constexpr std::string_view baseSty = R"(# the base
\Marker p
\Name p - Paragraph - Normal
\StyleType Paragraph
\TextType VerseText
\TextProperties paragraph publishable vernacular
\FontSize 12
\FirstLineIndent .125
\LineSpacing 1

\Marker q1
\Name q1 - Poetry - Level 1
\FontSize 12
\LeftMargin .5

\Marker q
\Name q - Poetry - Level 1
\FontSize 12
\LeftMargin .5

\Marker qt-e
\zderived qt-s
\FontSize 12

\Marker v
\StyleType Character
\Superscript
\Raise 2mm
)";

class StyleEditorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initFontCache(true); }

  StyleEditorTest() {
    model_.setConsole(out_);
    writeFile(base_, baseSty);
    markweft::getLogger("vellumix.styleditor").setLevel(markweft::loglevel::INFO);
    setRuntimeLogEcho(&echo_);
  }
  ~StyleEditorTest() override {
    setRuntimeLogEcho(nullptr);
    markweft::getLogger("vellumix.styleditor").setLevel(markweft::loglevel::NOTSET);
  }

  // Loads the base stylesheet and `own` as the configuration's vellumix.sty.
  void loadOwn(std::string_view own) {
    writeFile(dir_ / "vellumix.sty", own);
    se_.reset(base_);
    se_.load({base_, dir_ / "vellumix.sty"});
    model_.changed(false);
  }

  SettingValue ownValue(const std::string& mkr, const std::string& key) const {
    auto rec = se_.sheet.find(mkr);
    return rec == se_.sheet.end() ? SettingValue() : rec->second.get(markweft::lower(key), SettingValue());
  }

  std::string written(bool inArchive = false) {
    std::ostringstream out;
    se_.output_diffile(out, inArchive);
    return out.str();
  }

  std::ostringstream out_, echo_;
  testsupport::TempDir dir_;
  fs::path base_ = dir_ / "usfm_sb.sty";
  ViewModel model_{std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros"};
  StyleEditor se_{model_};
};

// ---- reading ----

using StyleEditorReading = StyleEditorTest;

TEST_F(StyleEditorReading, RecordsAreContinuedAndLeadingTextDropped) {
  loadOwn(R"(\FontSize 8
\Marker p
\FontSize 10
   \SpaceBefore 6
\Marker q1
\Bold
\Marker p
\FontSize 11
\Category sidebar
)");
  ASSERT_TRUE(se_.sheet.contains("p"));
  EXPECT_EQ(se_.sheet["p"].keys(), (std::vector<std::string>{"fontsize", "spacebefore", "category"}));
  EXPECT_EQ(se_.getval("p", "FontSize"), SettingValue(11.0 / 12));  // the later line wins
  EXPECT_EQ(se_.getval("p", "SpaceBefore"), SettingValue(0.5));     // blanks before the backslash
  EXPECT_EQ(se_.getval("p", "category"), SettingValue("sidebar"));  // an ordinary key here
  EXPECT_EQ(se_.getval("q1", "bold"), SettingValue(true));
  EXPECT_EQ(se_.sheet.size(), 2u);
}

TEST_F(StyleEditorReading, ValuesFailingTheirConstraintAreDropped) {
  testsupport::LogCapture log(markweft::loglevel::INFO);
  loadOwn("\\Marker p\n\\FontSize 1.2\n\\LineSpacing 1.5\n\\TextType Poetry\n");
  EXPECT_FALSE(se_.sheet["p"].contains("fontsize"));
  EXPECT_FALSE(se_.sheet["p"].contains("texttype"));
  EXPECT_EQ(se_.getval("p", "linespacing"), SettingValue(1.5));
  const std::string file = (dir_ / "vellumix.sty").string();
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                // Warned with file and line as the file is read,
                file + " line 2: \\FontSize 1.2: fails the constraint in range(0.1, 10.0); the line is kept but "
                       "not used",
                file + " line 4: \\TextType Poetry: fails the constraint in versetext, notetext, bodytext, title, "
                       "section, other, chapternumber, versenumber, unspecified, standalone; the line is kept but not "
                       "used",
                // and dropped from the layer.
                "Failed constraint: p/fontsize = " + markweft::floatRepr(1.2 / 12) + " constraint: in range(0.1, 10.0)",
                "Failed constraint: p/texttype = Poetry constraint: in versetext, notetext, bodytext, title, section, "
                "other, chapternumber, versenumber, unspecified, standalone"}));
}

TEST_F(StyleEditorReading, LoadingNothingChangesNothing) {
  loadOwn("\\Marker p\n\\FontSize 10\n");
  StyleLayer base = se_.basesheet, own = se_.sheet;
  se_.load({});
  EXPECT_EQ(se_.basesheet, base);
  EXPECT_EQ(se_.sheet, own);
  // Without a reset, a load adds to the base layer.
  fs::path extra = dir_ / "extra.sty";
  writeFile(extra, "\\Marker zz\n\\FontSize 9\n");
  se_.load({extra, dir_ / "missing.sty"});
  EXPECT_TRUE(se_.basesheet.contains("p"));
  EXPECT_TRUE(se_.basesheet.contains("zz"));
  EXPECT_TRUE(se_.sheet.empty());  // the last file is missing
}

TEST_F(StyleEditorReading, FontsFromTheKeysOfTheOwnRecord) {
  loadOwn("\\Marker k\n\\FontName Some Face\n\\Italic\n");
  const FontRef* font = se_.sheet["k"].get("font")->font();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->name, "Some Face");
  EXPECT_TRUE(font->isItalic);
}

TEST_F(StyleEditorReading, TheShippedStylesheetsReadWithoutLoss) {
  testsupport::LogCapture log(markweft::loglevel::INFO);
  fs::path shipped = testsupport::sourceDir() / "data" / "quillset";
  se_.reset(shipped / "usfm_sb.sty");
  se_.load({shipped / "usfm_sb.sty", shipped / "quillset.sty", dir_ / "vellumix.sty"});
  EXPECT_TRUE(log.messages().empty()) << log.messages().front();
  EXPECT_GT(se_.basesheet.size(), 300u);
  EXPECT_TRUE(se_.sheet.empty());
  EXPECT_EQ(written(), "");
}

// Lines of ASCII are cut in place; a blank that is not ASCII at each line's
// end (which the reading strips) sends every line the other way: both read
// the same records.
TEST_F(StyleEditorReading, AsciiLinesReadAsAnyOther) {
  std::string text = testsupport::readFile(testsupport::sourceDir() / "data" / "quillset" / "usfm_sb.sty");
  text += "\\Marker zodd\n  \\FontSize\t 9 \x1f\n\\ Bold\n\\\n \\Italic\x0b\n\x1c\\Color  12  34 \n"
          "\\TextProperties  paragraph   publishable vernacular paragraph \n\\Endmarker zodd*";
  std::string marked;
  for (std::string_view line : markweft::textLines(text)) marked += std::string(line) + "\u00a0\n";
  StyleEditor other{model_};
  std::istringstream a(text), b(marked);
  se_.loadfh(a);
  other.loadfh(b);
  EXPECT_GT(se_.sheet.size(), 300u);
  ASSERT_TRUE(se_.sheet.contains("zodd"));
  EXPECT_EQ(se_.sheet["zodd"].keys(), (std::vector<std::string>{"fontsize", "italic", "color", "textproperties", "endmarker"}));
  EXPECT_TRUE(se_.sheet == other.sheet);
  // Words of a set parted by white space of other scripts read as parted
  // by blanks.
  std::string wide;
  for (std::string_view line : markweft::textLines(text)) {
    std::string l(line);
    if (l.starts_with("\\TextProperties") || l.starts_with("\\OccursUnder"))
      for (std::size_t at = l.find(' ', l.find(' ') + 1); at != std::string::npos; at = l.find(' ', at + 2))
        l.replace(at, 1, "\u00a0");
    wide += l + "\n";
  }
  ASSERT_NE(wide.find("\u00a0"), std::string::npos);
  StyleEditor third{model_};
  std::istringstream c(wide);
  third.loadfh(c);
  EXPECT_TRUE(se_.sheet == third.sheet);
}

// ---- kept readings of base stylesheets ----

// A base stylesheet whose reading consults the model: lengths in em and ex
// (the marker's font size), a Font line, fonts from the layers' font keys,
// a marker in two blocks, and warnings of each kind.
constexpr std::string_view consultingSty = R"(\Raise 3pt
\Marker p
\FontSize 10
\Raise 1em
\TextProperties paragraph publishable
\Marker v
\Raise 0.5ex
\Raise 2em
\Font anything
\Bold
\Marker p
\SpaceBefore 6
\Font other
\Marker empty
\Marker k
\FontSize big
\Marker k
\Italic
\Baseline 2mm
)";

// A layer with each record's keys in their order.
std::string dumped(const StyleLayer& layer) {
  std::string out;
  for (const auto& [mkr, rec] : layer) {
    out += mkr + ":";
    for (const auto& [k, v] : rec) {
      const FontRef* f = v.font();
      out += " " + k + "=" + (f ? "font(" + f->name + (f->isBold ? ",bold" : "") + (f->isItalic ? ",italic" : "") + ")"
                                : settingText(v)) +
             (v.isNone() ? "(none)" : "");
    }
    out += "\n";
  }
  return out;
}

class StyleEditorKeptReadings : public StyleEditorTest {
 protected:
  ~StyleEditorKeptReadings() override { keepStyleSheetReadings(true); }

  // The states of a model that the reading of a base stylesheet consults.
  enum class State { Empty, FontsAndSizes, BaseFonts };

  void enter(StyleEditor& se, State state) {
    se.basesheet.clear();
    se.sheet.clear();
    model_.set("s_fontsize", state == State::Empty ? 12.0 : 11.0);
    if (state == State::FontsAndSizes) {
      se.sheet["p"].set("fontname", std::string("Some Face"));
      se.sheet["p"].set("fontsize", 0.75);
      se.sheet["v"].set("fontsize", 0.0);
      se.basesheet["k"].set("fontname", std::string("Other Face"));
      se.basesheet["k"].set("bold", true);
    }
    if (state == State::BaseFonts) {
      se.basesheet["v"].set("fontname", std::string("Base Face"));
      se.basesheet["v"].set("italic", true);
      se.basesheet["v"].set("fontsize", 2.0);
    }
  }

  // The base layer and the warnings that reset and load give in `state`.
  std::pair<std::string, std::vector<std::string>> read(const fs::path& sheet, State state, bool viaLoad) {
    StyleEditor se{model_};
    enter(se, state);
    testsupport::LogCapture log(markweft::loglevel::INFO);
    if (viaLoad)
      se.load({sheet, dir_ / "vellumix.sty"});
    else
      se.reset(sheet);
    return {dumped(se.basesheet), log.messages()};
  }
};

// Each state reads the same with and without kept readings, whether the
// reading is made in that state or was kept from another.
TEST_F(StyleEditorKeptReadings, GiveWhatReadingTheFileGives) {
  fs::path consulting = dir_ / "consulting.sty";
  writeFile(consulting, consultingSty);
  writeFile(dir_ / "vellumix.sty", "\\Marker p\n\\Bold\n");
  const fs::path shipped = testsupport::sourceDir() / "data" / "quillset" / "usfm_sb.sty";
  // The same lists under several markers and keys, with words repeated.
  fs::path lists = dir_ / "lists.sty";
  writeFile(lists,
            "\\Marker a\n\\OccursUnder p q p  r\n\\TextProperties paragraph publishable\n"
            "\\Marker b\n\\OccursUnder p q p  r\n\\TextProperties p q p  r\n\\OccursUnder r p\n"
            "\\Marker c\n\\OccursUnder  \u00e9 p \u00e9 # a comment\n\\TextProperties\n"
            "\\Marker a\n\\OccursUnder r p\n");
  const std::vector<State> states{State::Empty, State::FontsAndSizes, State::BaseFonts};
  for (const fs::path& sheet : {consulting, shipped, lists}) {
    for (bool viaLoad : {false, true}) {
      std::vector<std::pair<std::string, std::vector<std::string>>> fresh;
      keepStyleSheetReadings(false);
      for (State state : states) fresh.push_back(read(sheet, state, viaLoad));
      for (std::size_t first = 0; first < states.size(); ++first) {
        keepStyleSheetReadings(true, std::chrono::seconds(0));
        for (std::size_t n = 0; n < states.size(); ++n) {
          std::size_t i = (first + n) % states.size();
          SCOPED_TRACE(sheet.filename().string() + (viaLoad ? " load" : " reset") + " state " + std::to_string(i) +
                       (n ? " kept" : " read"));
          auto kept = read(sheet, states[i], viaLoad);
          EXPECT_EQ(kept.first, fresh[i].first);
          EXPECT_EQ(kept.second, fresh[i].second);
        }
      }
    }
  }
  // The states do make a difference: to lengths in em and ex, to fonts, and
  // to the warnings.
  keepStyleSheetReadings(false);
  auto empty = read(consulting, State::Empty, false), sized = read(consulting, State::FontsAndSizes, false);
  auto based = read(consulting, State::BaseFonts, false);
  EXPECT_NE(empty.first, sized.first);
  EXPECT_NE(sized.first.find("font=font(Some Face) spacebefore"), std::string::npos) << sized.first;
  EXPECT_NE(sized.first.find("k: fontsize=0.0 font=font(Other Face) italic"), std::string::npos) << sized.first;
  EXPECT_NE(based.first.find("v: raise=2.0 font=font(Base Face) bold"), std::string::npos) << based.first;
  EXPECT_NE(based.first.find("spacebefore=0.5 font=None(none)"), std::string::npos) << based.first;
  // No marker, not a number and out of range; with a font size of 0 also
  // the lengths of v in em and ex (the first of which its second replaces).
  EXPECT_EQ(empty.second.size(), 3u);
  EXPECT_EQ(sized.second.size(), 5u);
}

TEST_F(StyleEditorKeptReadings, AChangedFileIsReadAgain) {
  keepStyleSheetReadings(true, std::chrono::seconds(0));
  fs::path sheet = dir_ / "base.sty";
  writeFile(sheet, "\\Marker p\n\\FontSize 10\n");
  se_.reset(sheet);
  EXPECT_EQ(dumped(se_.basesheet), "p: fontsize=" + settingText(SettingValue(10.0 / 12)) + "\n");
  writeFile(sheet, "\\Marker p\n\\FontSize 9\n\\Bold\n");
  se_.reset(sheet);
  EXPECT_EQ(se_.basesheet["p"].keys(), (std::vector<std::string>{"fontsize", "bold"}));
  fs::remove(sheet);
  se_.reset(sheet);
  EXPECT_TRUE(se_.basesheet.empty());
}

// ---- values ----

using StyleEditorValues = StyleEditorTest;

TEST_F(StyleEditorValues, OwnValuesAndTheBase) {
  loadOwn("\\Marker q1\n\\TextProperties\n");
  // No own record: the default, unless the base is asked for.
  EXPECT_EQ(se_.getval("p", "FontSize", "none"), SettingValue("none"));
  EXPECT_EQ(se_.getval("p", "FontSize", {}, {.includebase = true}), SettingValue(1.0));
  EXPECT_EQ(se_.getval("p", "FontSize"), SettingValue(1.0));  // the view model's form includes the base
  // An own value that is empty does not fall back.
  EXPECT_EQ(se_.getval("q1", "textproperties", {}), SettingValue(SettingList{}));
  EXPECT_EQ(se_.getval("q1", "leftmargin", {}), SettingValue(0.5));
  EXPECT_EQ(se_.getval("q1", "textproperties", {}, {.baseonly = true}), SettingValue());
  EXPECT_TRUE(se_.haskey("q1", "LeftMargin"));
  EXPECT_FALSE(se_.haskey("q1", "RightMargin"));
  // Markers in neither layer.
  EXPECT_EQ(se_.getval("zz", "FontSize", 3LL, {.includebase = true}), SettingValue(3LL));
  EXPECT_EQ(se_.allValueKeys("q1"), (std::set<std::string>{"fontsize", "leftmargin", "name", "textproperties"}));
}

TEST_F(StyleEditorValues, EveryChangeOfTheOwnLayerMarksTheConfiguration) {
  loadOwn("");
  const struct {
    std::string note, key;
    SettingValue value;
    bool mapin;
    SettingValue own;  // the own value afterwards
    bool changed;
  } steps[] = {
      {"a new value", "FontSize", 10.0 / 12, false, 10.0 / 12, true},
      {"the same again", "FontSize", 10.0 / 12, false, 10.0 / 12, false},
      {"back to the base", "FontSize", "12", true, SettingValue(), true},
      {"the base once more", "FontSize", 1.0, false, SettingValue(), false},
      {"a new key", "Justification", "Center", false, "Center", true},
      {"no value", "Justification", SettingValue(), false, SettingValue(), true},
      {"no value again", "Justification", SettingValue(), false, SettingValue(), false},
      {"text is not a number", "LineSpacing", "1", false, "1", true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.note);
    model_.changed(false);
    se_.setval("p", s.key, s.value, StyleSetOptions{.mapin = s.mapin});
    EXPECT_EQ(ownValue("p", s.key), s.own);
    EXPECT_EQ(model_.isChanged, s.changed);
  }
}

TEST_F(StyleEditorValues, OnlyWhenUnchanged) {
  loadOwn("\\Marker p\n\\FontSize 10\n");
  se_.setval("p", "fontsize", 0.5, StyleSetOptions{.ifunchanged = true});
  EXPECT_EQ(se_.getval("p", "fontsize"), SettingValue(10.0 / 12));
  se_.setval("p", "leftmargin", 0.5, StyleSetOptions{.ifunchanged = true});
  EXPECT_EQ(se_.getval("p", "leftmargin"), SettingValue(0.5));
}

TEST_F(StyleEditorValues, ClearingABaseValueIsKeptAndWritten) {
  loadOwn("");
  se_.setval("p", "FirstLineIndent", {}, StyleSetOptions{});
  se_.setval("v", "Superscript", {}, StyleSetOptions{});
  se_.setval("p", "TextProperties", {}, StyleSetOptions{});
  EXPECT_TRUE(model_.isChanged);
  EXPECT_EQ(se_.getval("p", "firstlineindent"), SettingValue(""));
  EXPECT_EQ(se_.getval("v", "superscript"), SettingValue(false));
  EXPECT_EQ(se_.getval("p", "firstlineindent", {}, {.baseonly = true}), SettingValue(0.125));
  std::string sty = written();
  EXPECT_EQ(sty, "\n\\Marker p\n\\FirstLineIndent \n\\TextProperties \n\n\\Marker v\n\\Superscript -\n");
  // Saved and loaded again, the values stay cleared.
  loadOwn(sty);
  EXPECT_EQ(se_.getval("p", "firstlineindent"), SettingValue(""));
  EXPECT_EQ(se_.getval("p", "textproperties"), SettingValue(SettingList{}));
  EXPECT_EQ(se_.getval("v", "superscript"), SettingValue(false));
  // No value once more gives the base back.
  se_.setval("p", "FirstLineIndent", {}, StyleSetOptions{});
  EXPECT_EQ(se_.getval("p", "firstlineindent"), SettingValue(0.125));
}

TEST_F(StyleEditorValues, MarkersAddedDeletedAndMoved) {
  loadOwn("\\Marker p\n\\FontSize 10\n");
  se_.addMarker("zcustom", "zcustom - My style");
  EXPECT_TRUE(model_.isChanged);
  EXPECT_EQ(se_.sheet["zcustom"].keys(), (std::vector<std::string>{" deletable", "name"}));

  model_.changed(false);
  EXPECT_FALSE(se_.delMarker("p"));  // the base has it
  EXPECT_FALSE(model_.isChanged);
  EXPECT_TRUE(se_.delMarker("zcustom"));
  EXPECT_TRUE(model_.isChanged);
  EXPECT_FALSE(se_.sheet.contains("zcustom"));

  // A marker the configuration added, read back from its stylesheet.
  loadOwn("\\Marker zmine\n\\FontSize 9\n");
  EXPECT_TRUE(se_.delMarker("zmine"));
  EXPECT_TRUE(model_.isChanged);

  loadOwn("\\Marker x-credit:box=a|fig\n\\FontSize 9\n");
  se_.moveMarker("x-credit:box=a|fig", "a|x-credit");
  EXPECT_TRUE(model_.isChanged);
  EXPECT_EQ(se_.allStyles(), (std::vector<std::string>{"a|x-credit", "p", "q", "q1", "qt-e", "v"}));
}

TEST_F(StyleEditorValues, PublishableSwitch) {
  loadOwn("");
  EXPECT_TRUE(se_.publishable("p"));
  se_.setPublishable("p", false);
  EXPECT_TRUE(model_.isChanged);
  EXPECT_FALSE(se_.publishable("p"));
  EXPECT_EQ(se_.getval("p", "textproperties"), SettingValue(SettingList{"nonpublishable", "paragraph", "vernacular"}));
  EXPECT_EQ(written(), "\n\\Marker p\n\\TextProperties nonpublishable paragraph vernacular\n");
  model_.changed(false);
  se_.setPublishable("p", false);
  EXPECT_FALSE(model_.isChanged);
  se_.setPublishable("p", true);
  EXPECT_TRUE(model_.isChanged);
  EXPECT_EQ(written(), "");  // the same words as the base
}

TEST_F(StyleEditorValues, LegacyTypesAndSwitchedKeys) {
  loadOwn("\\Marker zq\n\\mrktype versepara\n");
  se_.set_legacy_types("zq");
  EXPECT_EQ(se_.getval("zq", "styletype"), SettingValue("Paragraph"));
  EXPECT_EQ(se_.getval("zq", "texttype"), SettingValue("Versetext"));

  model_.set("s_linespacing", "14");
  EXPECT_EQ(se_._convertabs("BaseLine", 1.0), SettingValue(14.0));
  EXPECT_EQ(se_._convertabs("linespacing", "28"), SettingValue(2.0));
  EXPECT_EQ(se_._convertabs("FontSize", 0.8), SettingValue(0.8));
}

TEST_F(StyleEditorValues, ChangedKeys) {
  loadOwn("\\Marker p\n\\FontSize 10\n\\Name p - changed\n\\LineSpacing 1\n");
  EXPECT_EQ(se_.haschanged("p"), (std::vector<std::string>{"fontsize", "name"}));
  EXPECT_EQ(se_.haschanged("p", true), (std::vector<std::string>{"fontsize"}));
  EXPECT_TRUE(se_.haschanged("v").empty());
}

TEST_F(StyleEditorValues, CopiesAreIndependent) {
  loadOwn("\\Marker p\n\\FontSize 10\n");
  se_.marker = "p";
  auto copy = se_.copy();
  EXPECT_EQ(copy->marker, "p");
  copy->setval("p", "fontsize", 0.5, StyleSetOptions{});
  copy->basesheet.erase("v");
  EXPECT_EQ(se_.getval("p", "fontsize"), SettingValue(10.0 / 12));
  EXPECT_TRUE(se_.basesheet.contains("v"));
}

// ---- writing ----

using StyleEditorWriting = StyleEditorTest;

TEST_F(StyleEditorWriting, OnlyWhatDiffersFromTheBase) {
  loadOwn(R"(\Marker p
\FontSize 12
\LineSpacing 1.004
\FirstLineIndent 0.25
\Name p - Paragraph - Normal
\Marker v
\Raise 2 mm
\Marker q1
\Raise 6pt
)");
  // FontSize, LineSpacing (within 0.005), Name and Raise (the same length in
  // points) equal the base.
  EXPECT_EQ(written(), "\n\\Marker p\n\\FirstLineIndent 0.25\n\n\\Marker q\n\\Raise 6 pt\n\n\\Marker q1\n\\Raise 6 pt\n");
  loadOwn("\\Marker p\n\\FontSize 12\n");
  EXPECT_EQ(written(), "");
}

TEST_F(StyleEditorWriting, AliasesCarryTheirNumberedValues) {
  loadOwn("\\Marker q1\n\\LeftMargin 1\n\\Bold\n");
  EXPECT_EQ(written(), "\n\\Marker q\n\\LeftMargin 1\n\\Bold \n\n\\Marker q1\n\\LeftMargin 1\n\\Bold \n");
}

TEST_F(StyleEditorWriting, DerivedMarkersAreNeverWritten) {
  loadOwn("\\Marker qt-e\n\\FontSize 10\n\\Marker qt-s\n\\FontSize 10\n\\zderived x\n");
  EXPECT_EQ(written(), "");
}

TEST_F(StyleEditorWriting, FontsAreWrittenAsTheirKeys) {
  loadOwn("");
  se_.setval("p", "font", FontRef("Own Face", "Italic"), StyleSetOptions{});
  model_.changed(false);
  EXPECT_EQ(written(), "\n\\Marker p\n\\FontName Own Face\n\\Bold -\n\\Italic \n");
  EXPECT_FALSE(model_.isChanged) << "writing is no edit";
  // In archive mode the keys written back are not written this time.
  loadOwn("");
  se_.setval("p", "font", FontRef("Own Face", "Italic"), StyleSetOptions{});
  EXPECT_EQ(written(true), "");
}

TEST_F(StyleEditorWriting, OtherLayersGiven) {
  // A diglot side's own values against the main side's.
  loadOwn("\\Marker p\n\\FontSize 10\n");
  StyleLayer side = se_.asStyle(), main = se_.asStyle();
  main["p"].set("fontsize", 1.0);
  std::ostringstream out;
  se_.output_diffile(out, side, main);
  // The alias q writes q1's values, whose Name differs from q's.
  EXPECT_EQ(out.str(), "\n\\Marker p\n\\FontSize 10\n\n\\Marker q\n\\Name q1 - Poetry - Level 1\n");
}

TEST_F(StyleEditorWriting, AChangedModelReadsBackTheSame) {
  loadOwn("\\Marker p\n\\FontSize 10\n\\Marker zmine\n\\Name zmine - mine\n\\TextType Other\n");
  se_.setval("p", "SpaceBefore", "6", StyleSetOptions{.mapin = true});
  se_.setval("p", "FirstLineIndent", {}, StyleSetOptions{});
  se_.setval("p", "BorderColor", "0.5 0.5 0.5", StyleSetOptions{.mapin = true});
  se_.setval("v", "Raise", "1in", StyleSetOptions{.mapin = true});
  se_.setval("v", "Underline", "-", StyleSetOptions{.mapin = true});
  se_.setval("q1", "BgImage", R"("my pics/a b.png")", StyleSetOptions{.mapin = true});
  se_.setval("q1", "OccursUnder", "c p", StyleSetOptions{.mapin = true});
  se_.setval("p", "font", FontRef("Own Face", "Bold"), StyleSetOptions{});
  se_.setPublishable("v", false);
  se_.addMarker("znew", "znew - new");
  std::string sty = written();

  StyleEditor back(model_, base_);
  std::istringstream in(sty);
  back.load({base_});
  back.loadfh(in);
  std::ostringstream again;
  back.output_diffile(again);
  EXPECT_EQ(again.str(), sty);
  for (const auto& mkr : se_.allStyles()) {
    if (isAlias(mkr)) continue;  // an alias is edited through its "1" record
    for (const auto& key : se_.allValueKeys(mkr)) {
      if (key[0] == ' ') continue;
      SCOPED_TRACE(mkr + "/" + key);
      EXPECT_TRUE(_eq_val(se_.getval(mkr, key), back.getval(mkr, key), key, &se_));
    }
  }
}

// ---- the configuration's own file kept as written ----

using StyleEditorOwnFile = StyleEditorTest;

// A hand-written stylesheet: a byte-order mark, Windows line ends, a
// comment, values equal to the base, a value that fails its constraint, one
// that cannot be read, an alias block and a font feature.
constexpr std::string_view handSty =
    "\xEF\xBB\xBF# My styles\r\n"
    "\\Marker v\r\n"
    "\\Superscript\r\n"
    "\r\n"
    "\\Marker zmine\r\n"
    "\\TextType Paragraph\r\n"
    "\\Underline 99999999999999999999\r\n"
    "\\Marker q\r\n"
    "\\FontSize 10\r\n"
    "\\Marker p\r\n"
    "\\ztexFontFeatures +smcp\r\n"
    "\\FontSize 11 # smaller\r\n";

std::string ownFile(StyleEditor& se) {
  std::ostringstream out;
  se.output_ownfile(out);
  return out.str();
}

TEST_F(StyleEditorOwnFile, AnUnchangedFileComesOutAsRead) {
  testsupport::LogCapture log(markweft::loglevel::WARNING);
  loadOwn(handSty);
  EXPECT_EQ(ownFile(se_), handSty);
  // What a person means: the first block despite the byte-order mark, the
  // alias's values as the "1" record's, a long number as "on".
  EXPECT_EQ(se_.getval("v", "superscript"), SettingValue(true));
  EXPECT_EQ(se_.getval("q1", "fontsize"), SettingValue(10.0 / 12));
  EXPECT_TRUE(truthy(se_.getval("zmine", "underline")));
  EXPECT_EQ(se_.getval("p", "ztexfontfeatures"), SettingValue("+smcp"));
  const std::string file = (dir_ / "vellumix.sty").string();
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                file + " line 6: \\TextType Paragraph: fails the constraint in versetext, notetext, bodytext, "
                       "title, section, other, chapternumber, versenumber, unspecified, standalone; the line is kept "
                       "but not used",
                file + " line 7: \\Underline 99999999999999999999: a number out of range; the line is kept as "
                       "written"}));
  // A copy (a publication archive's) keeps the file too.
  EXPECT_EQ(ownFile(*se_.copy()), handSty);
}

TEST_F(StyleEditorOwnFile, ChangesGoInTheirPlaces) {
  loadOwn(handSty);
  se_.setval("p", "FontSize", "9", StyleSetOptions{.mapin = true});     // rewritten in its line
  se_.setval("p", "LeftMargin", "1", StyleSetOptions{.mapin = true});   // added to the block
  se_.setval("v", "Superscript", false, StyleSetOptions{});             // rewritten
  EXPECT_TRUE(se_.delMarker("zmine"));                                  // its block goes
  se_.addMarker("znew", "znew - new");                                  // a block at the end
  se_.setval("q1", "Bold", true, StyleSetOptions{});                    // the alias's block too
  EXPECT_EQ(ownFile(se_),
            "\xEF\xBB\xBF# My styles\r\n"
            "\\Marker v\r\n"
            "\\Superscript -\r\n"
            "\r\n"
            "\\Marker q\r\n"
            "\\FontSize 10\r\n"
            "\\Bold \r\n"
            "\\Marker p\r\n"
            "\\ztexFontFeatures +smcp\r\n"
            "\\FontSize 9\r\n"
            "\\LeftMargin 1\r\n"
            "\r\n"
            "\\Marker q1\r\n"
            "\\Bold \r\n"
            "\r\n"
            "\\Marker znew\r\n"
            "\\Name znew - new\r\n");
  // A value set back to the base leaves its line.
  loadOwn("\\Marker p\n\\FontSize 10\n\\LeftMargin 2\n");
  se_.setval("p", "FontSize", "12", StyleSetOptions{.mapin = true});
  EXPECT_EQ(ownFile(se_), "\\Marker p\n\\LeftMargin 2\n");
}

// ---- merging ----

using StyleEditorMerging = StyleEditorTest;

TEST_F(StyleEditorMerging, ThreeWays) {
  loadOwn("\\Marker p\n\\FontSize 10\n\\LeftMargin 1\n");
  StyleEditor base(model_, base_), theirs(model_, base_);
  base.sheet["p"].set("fontsize", 11.0 / 12);
  base.sheet["p"].set("leftmargin", 1.0);
  theirs.sheet["p"].set("fontsize", 9.0 / 12);    // mine changed it too: mine stays
  theirs.sheet["p"].set("leftmargin", 2.0);       // only theirs changed it: theirs
  theirs.sheet["p"].set("rightmargin", 0.25);     // new on their side
  se_.merge(base, theirs);
  EXPECT_EQ(se_.getval("p", "fontsize"), SettingValue(10.0 / 12));
  EXPECT_EQ(se_.getval("p", "leftmargin"), SettingValue(2.0));
  EXPECT_EQ(se_.getval("p", "rightmargin"), SettingValue(0.25));
  EXPECT_TRUE(model_.isChanged);
}

TEST_F(StyleEditorMerging, ImportingAnotherModel) {
  loadOwn("\\Marker p\n\\FontSize 10\n");
  StyleEditor other(model_, base_);
  std::istringstream in("\\Marker p\n\\FontSize 9\n\\LeftMargin 1\n\\Marker zother\n\\Name zother - x\n\\Bold\n");
  other.loadfh(in);
  se_.mergein(other);
  EXPECT_EQ(se_.getval("p", "fontsize"), SettingValue(10.0 / 12));  // my own change stays
  EXPECT_EQ(se_.getval("p", "leftmargin"), SettingValue(1.0));
  EXPECT_EQ(se_.getval("zother", "name"), SettingValue("zother - x"));
  EXPECT_EQ(se_.getval("zother", "bold"), SettingValue(true));
  EXPECT_EQ(se_.getval("zother", " deletable"), SettingValue(true));

  loadOwn("\\Marker p\n\\FontSize 10\n\\RightMargin 1\n");
  se_.mergein(other, {.force = true, .exclfields = {"leftmargin"}});
  EXPECT_EQ(se_.getval("p", "fontsize"), SettingValue(9.0 / 12));
  EXPECT_EQ(se_.getval("p", "rightmargin"), SettingValue());  // the other lacks it
  EXPECT_EQ(se_.getval("p", "leftmargin", {}, {}), SettingValue());
}

TEST_F(StyleEditorMerging, OverridingAllImportsOnlyWhatTheImportSets) {
  // The configuration's base stack holds a stylesheet that the imported
  // sheet's base lacks: a sidebar marker of its own and another indent.
  fs::path extra = dir_ / "quillset.sty";
  writeFile(extra, "\\Marker esb\n\\StyleType Paragraph\n\\FontSize 10\n\\Marker p\n\\FirstLineIndent 0.5\n");
  writeFile(dir_ / "vellumix.sty", "");
  se_.reset(base_);
  se_.load({base_, extra, dir_ / "vellumix.sty"});
  StyleEditor other(model_, base_);
  std::istringstream in("\\Marker esb\n\\Bold\n\\Marker p\n\\FontSize 9\n");
  other.loadfh(in);
  for (bool force : {true, false}) {
    SCOPED_TRACE(force);
    se_.sheet.clear();
    se_.mergein(other, {.force = force});
    EXPECT_EQ(written(), "\n\\Marker esb\n\\Bold \n\n\\Marker p\n\\FontSize 9\n");
  }
}

}  // namespace
}  // namespace vellumix
