// The job settings dictionary: truth of values, the derived keys of a
// model over a view model with a fixture project open, headers and footers,
// note rules, margins and the text block.  The font cache holds only the
// font built here, "TM Test" (ascent 1900, descent -500, 2048 units per em).
#include "vellumix/job/texmodel.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/fakestyles.h"
#include "fixtures/openproject.h"
#include "support/testfont.h"
#include "support/testsupport.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/model/expertoptions.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// A model without a view model whose dictionary holds `keys`.
std::unique_ptr<TexModel> modelWith(const std::vector<std::pair<std::string, SettingValue>>& keys) {
  auto tm = std::make_unique<TexModel>(nullptr, nullptr);
  for (const auto& [k, v] : keys) tm->set(k, v);
  return tm;
}

// ---- truth and dictionary access ----

TEST(TexModelDict, AsBoolFollowsTheSwitchConvention) {
  auto tm = modelWith({{"empty", ""}, {"zero", 0}, {"zerotext", "0"}, {"pct", "%"}, {"falsetext", "false"},
                       {"none", SettingValue()}, {"no", false}, {"yes", true}, {"word", "x"}});
  const struct {
    std::string_view key;
    bool want;
  } cases[] = {
      {"empty", true}, {"zero", true}, {"zerotext", true}, {"word", true}, {"yes", true},
      {"pct", false},  {"falsetext", false}, {"none", false}, {"no", false}, {"missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(tm->asBool(c.key), c.want);
  }
  EXPECT_TRUE(tm->asBool("pct", SettingValue("%")));
  EXPECT_FALSE(tm->asBool("empty", SettingValue("%")));
  EXPECT_FALSE(tm->asBool("missing", SettingValue("%")));
  EXPECT_TRUE(tm->asBool("empty", std::nullopt, SettingValue("%")));
  EXPECT_FALSE(tm->asBool("pct", std::nullopt, SettingValue("%")));
}

TEST(TexModelDict, KeysKeepTheirOrderAndMissingKeysAreErrors) {
  auto tm = modelWith({{"b", 1}, {"a", 2}});
  tm->set("b", 3);
  std::vector<std::string> keys;
  for (const auto& [k, v] : tm->dict) keys.push_back(k);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ((*tm)["b"], SettingValue(3));
  EXPECT_THROW_MSG((*tm)["nokey"], MissingKeyError, "Unknown key: nokey");
  EXPECT_EQ(tm->text("nokey", "dflt"), "dflt");
  EXPECT_TRUE(tm->contains("/vellumixlibpath"));
}

TEST(TexModelTables, MakeChangeRecordsItsMaker) {
  auto rule = makeChange(R"(^\\p\s)", "\\\\m ");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rule->context));
  EXPECT_EQ(rule->location.substr(0, rule->location.find(" line ")), "texmodel_test.cpp");
  auto m = rule->pattern->search("x\n\\p text");
  ASSERT_TRUE(m);  // multi-line by default: "^" matches after the line end
  EXPECT_EQ(glossaryMarkup(std::string("bd"), "word"), "\\+bd word\\+bd*");
  EXPECT_EQ(glossaryMarkup(std::string("fc"), "w"), "\\+zglm \u230A\\+zglm*w\\+zglm \u230B\\+zglm*");
  EXPECT_EQ(glossaryMarkup(std::string("da"), "w"), "w\u2021");
  EXPECT_EQ(glossaryMarkup(std::nullopt, "w"), "w");
  EXPECT_TRUE(bcvref().search("see GEN 3:4-6"));
}

// A pattern is compiled once: rules made from the same pattern and flags
// share it, other flags or a faulty pattern are not mixed up with it.
TEST(TexModelTables, MakeChangeCompilesAPatternOnce) {
  auto a = makeChange(R"(\\q(\d)\s)", "\\q\\1 ");
  auto b = makeChange(R"(\\q(\d)\s)", "");
  auto c = makeChange(R"(\\q(\d)\s)", "", markweft::Regex::Multiline | markweft::Regex::DotAll);
  EXPECT_EQ(a->pattern, b->pattern);
  EXPECT_NE(a->pattern, c->pattern);
  EXPECT_EQ(c->pattern->flags(), markweft::Regex::Multiline | markweft::Regex::DotAll);
  EXPECT_EQ(a->pattern->sub("\\q2 x", std::get<markweft::Template>(a->replacement)), "\\q2 x");
  EXPECT_THROW(makeChange("(unclosed", ""), markweft::RegexError);
  EXPECT_THROW(makeChange("(unclosed", ""), markweft::RegexError);
}

// ---- headers and footers ----

class TexModelHeaders : public ::testing::Test {
 protected:
  TexModelHeaders() {
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"header/hdrleft", "First Reference"},  {"header/hdrcenter", "-empty-"},
             {"header/hdrright", "Last Reference"},  {"footer/ftrcenter", "Page Number"},
             {"header/hdrleftside", "Pri"},          {"header/hdrcenterside", "Pri"},
             {"header/hdrrightside", "Pri"},         {"footer/ftrcenterside", "Pri"},
             {"header/mirrorlayout", "false"},       {"footer/ifftrtitlepagenum", "%"},
             {"footer/ifprintconfigname", "%"},      {"document/ifdiglot", "%"},
             {"document/diglotadjcenter", "false"},  {"poly/fraction", "0.5"},
             {"config/name", "Default"}})
      tm->set(k, v);
  }
  void process() { tm->processHdrFtr(*view); }
  std::string at(std::string_view k) { return tm->text(k); }

  std::ostringstream out_;
  std::unique_ptr<ViewModel> view = fixtures::makeModel(out_);
  std::unique_ptr<TexModel> tm = std::make_unique<TexModel>(nullptr, nullptr);
};

TEST_F(TexModelHeaders, MonoglotTitlePageNumberIsMarkedForItsSide) {
  tm->set("footer/ifftrtitlepagenum", "");
  process();
  EXPECT_EQ(at("footer/titleoddcenter"), "\\pagenumberL");
  EXPECT_EQ(at("footer/titleevencenter"), "\\pagenumberL");
  EXPECT_EQ(at("footer/oddcenter"), "\\pagenumber");
  tm->set("footer/ftrcenterside", "Sec");
  process();
  EXPECT_EQ(at("footer/titleoddcenter"), "\\cstyle{hR}{\\pagenumberR}");
}

TEST_F(TexModelHeaders, DiglotMarksColumnsAndMirroringLeavesTheSecondaryAlone) {
  tm->set("document/ifdiglot", "");
  tm->set("header/hdrleft", "Book (\\h)");
  tm->set("header/hdrright", "First Reference");
  tm->set("header/hdrrightside", "Sec");
  tm->set("header/mirrorlayout", "true");
  process();
  EXPECT_EQ(at("header/oddleft"), "\\headfootL{\\book}");
  EXPECT_EQ(at("header/oddright"), "\\cstyle{hR}{\\firstrefR}");
  EXPECT_EQ(at("header/noVoddright"), "\\cstyle{hR}{\\firstrefR}");  // not blanked
  EXPECT_EQ(at("header/evenleft"), "\\cstyle{hR}{\\firstrefR}");     // moved, not swapped
  EXPECT_EQ(at("header/oddcenter"), "\\empty");                       // no column marking
}

TEST_F(TexModelHeaders, MirroredMonoglotSwapsFirstAndLast) {
  tm->set("header/mirrorlayout", "true");
  process();
  const struct {
    std::string_view key, want;
  } cases[] = {
      {"header/oddleft", "\\firstref"},   {"header/oddright", "\\lastref"},   {"header/evenleft", "\\firstref"},
      {"header/evenright", "\\lastref"},  {"header/noVoddleft", "\\empty"},   {"header/noVoddright", "\\empty"},
      {"header/noVevenleft", "\\empty"},  {"header/noVevenright", "\\empty"}, {"header/evencenter", "\\empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(at(c.key), c.want);
  }
}

TEST_F(TexModelHeaders, DiglotCentreGlueFollowsTheColumnFraction) {
  tm->set("document/ifdiglot", "");
  tm->set("document/diglotadjcenter", true);
  tm->set("poly/fraction", "0.6");
  process();
  const std::string glue05 = "\\ifdiglot\\ifseriesdiglot\\else\\hskip 0pt plus 0.5fil\\fi\\fi";
  EXPECT_EQ(at("footer/oddcenter"), glue05 + "\\pagenumberL");
  EXPECT_EQ(at("header/oddcenter"), glue05 + "\\empty");
  tm->set("poly/fraction", "0.5");
  tm->set("header/mirrorlayout", "true");
  process();
  const std::string glue0 = "\\ifdiglot\\ifseriesdiglot\\else\\hskip 0pt plus 0fil\\fi\\fi";
  EXPECT_EQ(at("footer/oddcenter"), "\\pagenumberL" + glue0);
  EXPECT_EQ(at("footer/evencenter"), glue0 + "\\pagenumberL");  // mirrored: glue on the other side
  tm->set("poly/fraction", "0");  // no width for the primary: no glue, no division by zero
  process();
  EXPECT_EQ(at("footer/oddcenter"), "\\pagenumberL");
}

TEST_F(TexModelHeaders, ConfigurationNameOnTheTitlePageIsEscaped) {
  tm->set("footer/ifprintconfigname", "");
  tm->set("config/name", "Draft_2 & final");
  process();
  EXPECT_EQ(at("footer/titleoddcenter"), "Draft\\char`\\_ 2 \\char`\\&\\ final");
  EXPECT_EQ(at("footer/titleevencenter"), at("footer/titleoddcenter"));
}

TEST_F(TexModelHeaders, ChoicesReadByKeyInEveryLanguage) {
  setLocaleDir(testsupport::fixturesDir() / "mo");  // holds German labels; the interface stays English
  const struct {
    std::string_view choice, want;
  } cases[] = {
      {"First Reference", "\\firstref"},                  // stored label
      {"Erste Stelle", "\\firstref"},                     // saved under a German interface
      {"Seitenzahl", "\\pagenumber"},
      {"\\rangeref", "\\rangeref"},                        // the TeX text itself
      {"Printed on YYYY-MM-DD", "Printed\\ on\\ \\isodate"},
      {"\\input{secret} 100%", "\\char`\\\\ input\\char`\\{ secret\\char`\\}\\ 100\\char`\\% "},  // the user's own
      {"Smith & Sons <ed.>)", "Smith \\char`\\&\\ Sons <ed.>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    EXPECT_EQ(tm->headerChoiceTeX(c.choice), c.want);
  }
}

TEST(TexModelHeaderTables, AddLRAndMirror) {
  EXPECT_EQ(TexModel::_addLR("\\rangeref", true), "\\rangerefL");
  EXPECT_EQ(TexModel::_addLR("\\bookalt", false), "\\cstyle{hR}{\\bookaltR}");
  EXPECT_EQ(TexModel::_addLR("\\empty", false), "\\empty");
  EXPECT_EQ(TexModel::_addLR("\\isodate", false), "\\headfootR{\\isodate}");
  EXPECT_EQ(TexModel::mirrorHeaders("\\firstrefL", true), "\\lastrefL");
  EXPECT_EQ(TexModel::mirrorHeaders("\\cstyle{hR}{\\firstrefR}", true), "\\cstyle{hR}{\\firstrefR}");
  EXPECT_EQ(TexModel::mirrorHeaders("\\lastref"), "\\firstref");
  EXPECT_EQ(TexModel::mirrorHeaders("\\pagenumber"), "\\pagenumber");
}

// ---- note rules ----

std::vector<std::pair<std::string, SettingValue>> notes(std::string fnpos, std::string xrpos) {
  // (notes/endnotes_ as the key map derives it from notes/fnpos)
  return {{"notes/endnotes_", fnpos == "endnotes" ? "" : "%"},
          {"notes/fnpos", fnpos},          {"notes/xrpos", xrpos},         {"notes/fnruleposn", "1"},
          {"notes/fnruleindent", "5"},     {"notes/fnrulethick", ""},      {"notes/fnrulelength", "50"},
          {"notes/belownoterulespace", "2"}, {"notes/abovenotespace", "3"}, {"notes/xrruleposn", "2"},
          {"notes/xrruleindent", ""},      {"notes/xrrulethick", "0.8"},   {"notes/xrrulelength", ""},
          {"notes/snruleposn", "3"},       {"notes/snruleindent", "1.5"},  {"notes/abovestudyspace", "4.25"}};
}

TEST(TexModelNoteRules, FootRuleFollowsFootnotesUnlessTheyAreEndnotes) {
  const struct {
    std::string fnpos, xrpos;
    std::string_view footFrom, endFrom, markers;
  } cases[] = {
      {"page", "page", "fn", "", ""},
      {"endnote", "page", "xr", "fn", "\\NoteAtEnd{f}"},
      {"endnotes", "page", "xr", "fn", "\\NoteAtEnd{f}"},
      {"endnote", "endnote", "", "fn", "\\NoteAtEnd{f}\n\\NoteAtEnd{x}"},
      {"page", "endnote", "fn", "xr", "\\NoteAtEnd{x}"},
  };
  // The definitions of rule `name` from the footnote or cross-reference settings above.
  auto rule = [](const std::string& name, std::string_view from) -> std::string {
    if (from.empty()) return "";
    const std::string above = name == "Foot" ? "\\Above" : "\\Above" + name;
    if (from == "fn")
      return "\\def\\" + name + "NoteRuleLeftIndent{\\hskip 5.00 mm}\n\\def\\" + name +
             "NoteRuleRightIndent{\\hss}\n\\def\\" + name + "NoteRuleThickness{0.4 pt}\n\\def\\" + name +
             "NoteRuleWidth{0.50}\n\\def\\Below" + name + "NoteRuleSpace{2.0 pt}\n" + above + "NoteSpace=5.0 pt";
    return "\\def\\" + name + "NoteRuleLeftIndent{\\hss}\n\\def\\" + name +
           "NoteRuleRightIndent{\\hskip 0.00 mm}\n\\def\\" + name + "NoteRuleThickness{0.8 pt}\n\\def\\" + name +
           "NoteRuleWidth{1.00}\n\\def\\Below" + name + "NoteRuleSpace{0.0 pt}\n" + above + "NoteSpace=0.0 pt";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fnpos + "/" + c.xrpos);
    auto tm = modelWith(notes(c.fnpos, c.xrpos));
    tm->calcRuleParameters();
    EXPECT_EQ(tm->text("noterules/endnotemarkers"), c.markers);
    EXPECT_EQ(tm->text("noterules/foot"), rule("Foot", c.footFrom));
    EXPECT_EQ(tm->text("noterules/end"), rule("End", c.endFrom));
  }
}

TEST(TexModelNoteRules, PositionsPlaceTheRule) {
  const struct {
    std::string_view posn, left, right;
  } cases[] = {
      {"1", "\\hskip 5.00 mm", "\\hss"},
      {"2", "\\hss", "\\hskip 5.00 mm"},
      {"5", "\\hss", "\\hss"},
      {"", "\\hskip 5.00 mm", "\\hss"},  // empty counts 0
      {"3", "\\ifodd\\pageno \\hskip 5.00 mm\\else \\hss\\fi", "\\ifodd\\pageno \\hss\\else \\hskip 5.00 mm\\fi"},
      {"4", "\\ifodd\\pageno \\hss\\else \\hskip 5.00 mm\\fi", "\\ifodd\\pageno \\hskip 5.00 mm\\else \\hss\\fi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posn);
    auto tm = modelWith(notes("page", "page"));
    tm->set("notes/fnruleposn", c.posn);
    tm->calcRuleParameters();
    std::string foot = tm->text("noterules/foot");
    EXPECT_NE(foot.find("\\def\\FootNoteRuleLeftIndent{" + std::string(c.left) + "}\n"), std::string::npos) << foot;
    EXPECT_NE(foot.find("\\def\\FootNoteRuleRightIndent{" + std::string(c.right) + "}\n"), std::string::npos) << foot;
  }
  auto tm = modelWith(notes("page", "page"));
  tm->set("notes/fnruleposn", "left");
  EXPECT_THROW_MSG(tm->calcRuleParameters(), InvalidSettingError,
                   "In TeXModel with key notes/fnruleposn, not a whole number: left");
  tm = modelWith(notes("page", "page"));
  tm->calcRuleParameters();
  EXPECT_EQ(tm->text("noterules/study"),
            "\\def\\StudyNoteRuleLeftIndent{\\ifodd\\pageno \\hskip 1.50 mm\\else \\hss\\fi}\n"
            "\\def\\StudyNoteRuleRightIndent{\\ifodd\\pageno \\hss\\else \\hskip 1.50 mm\\fi}\n"
            "\\def\\StudyNoteRuleThickness{0.4 pt}\n\\def\\StudyNoteRuleWidth{1.00}\n"
            "\\def\\BelowStudyNoteRuleSpace{0.0 pt}\n\\AboveStudyNoteSpace=4.2 pt");
}

// ---- text block ----

TEST(TexModelTextBlock, PageHeightReadsWithOrWithoutUnit) {
  const struct {
    std::string_view height;
    double want;
  } cases[] = {
      {"210mm", 597.513},
      {"210", 597.513},        // a bare number is millimetres, as page sizes are
      {"297", 845.0541},       // not 210 mm whatever the number
      {"21cm", 597.513},
      {"8.5in", 614.295},
      {"8.5\"", 614.295},
      {"600pt", 600},
      {"A5", 597.513},         // does not read: 210 mm, with a warning
      {"", 597.513},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    auto tm = modelWith({{"paper/height", c.height}, {"paper/topmargin", "15"}, {"paper/bottommargin", "10"}});
    TextBlockSize t = tm->getTextBlockSize();
    EXPECT_NEAR(t.pageheight, c.want, 1e-6);
    EXPECT_NEAR(t.upper, c.want - 15 * 2.8453, 1e-6);
    EXPECT_NEAR(t.lower, 28.453, 1e-6);
  }
}

// ---- a model over a view model ----

class TexModelUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static testsupport::TempDir dir;
    testfonts::writeFont(dir, "tm.ttf", testfonts::testFont("TM Test", "Regular", false));
    initFontCache(true);
    ASSERT_TRUE(cachepath(dir.path().string()).empty());
  }
  TexModelUpdate() {
    fixtures::copyHostProjects(tree_.path(), {"WEBL", "WEBT"});
    fixtures::openProject(*view, tree_.path(), "WEBL");
    fixtures::applyConfig(*view, {{"paper/height", "148mm, 210mm"},
                                  {"paper/fontfactor", "14.4"},
                                  {"paragraph/linespacing", "14.4"},
                                  {"paper/margins", "12"},
                                  {"paper/topmargin", "15"},
                                  {"paper/bottommargin", "10"},
                                  {"paper/headerpos", "10"},
                                  {"paper/footerpos", "20"},
                                  {"paper/rulegap", "4"},
                                  {"project/plugins", "alpha, beta  gamma"},
                                  {"document/tocleaders", "4"},
                                  {"header/hdrleft", "First Reference"}});
  }
  static ViewParts parts() {
    ViewParts p = ViewParts::standIns();
    ExpertOption scaled{"gutterscale", 2.0};
    scaled.valfn = [](const SettingValue& v) { return SettingValue(settingText(v) + "pt"); };
    p.expertOptions = std::make_shared<ExpertOptionTable>(std::vector<ExpertOption>{
        {"linespacebase", 12.0}, {"underlinethickness", 0.05}, {"rtlbidi", true}, scaled});
    return p;
  }
  std::unique_ptr<TexModel> make(bool archive = false) {
    return std::make_unique<TexModel>(view.get(), view->lmosettings, std::nullopt, archive);
  }

  testsupport::TempDir tree_;
  std::ostringstream out_;
  std::unique_ptr<ViewModel> view = fixtures::makeModel(out_, parts());
};

TEST_F(TexModelUpdate, DerivesTheJobKeys) {
  auto tm = make();
  const struct {
    std::string_view key, want;
  } cases[] = {
      {"project/id", "WEBL"},
      {"config/name", "Default"},
      {"document/directory", "."},
      {"paragraph/linespacingfactor", "1"},  // 14.4 / 12 / 1.2
      {"texpert/linespacebase", "12.0"},
      {"texpert/rtlbidi", "True"},
      {"texpert/gutterscale", "2.0pt"},  // through the option's value function
      {"project/plugins", ""},
      {"document/iftocleaders", ""},
      {"document/tocleaderstyle", "\\hrule"},
      {"document/tocleaderrule", "hrule"},
      {"header/oddleft", "\\firstref"},
      {"/modspath", "../../../shared/vellumix/Default/vellumix-mods.tex"},
      {"project/adjlists", "../../../shared/vellumix/Default/AdjLists/"},
      {"project/picdir", "../../../figures"},
      {"paper/pagegutter", "148.00mm"},
      {"rangesep_", "\u2013"},
      {"bksep_", "\\ "},
      {"cover/spinewidth_", "-0.1"},
      {"document/hyphenlang_", "fr"},  // the project's "fr::CA:" without its region
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(tm->text(c.key, "<missing>"), c.want);
  }
  EXPECT_EQ(tm->plugins, (std::set<std::string>{"alpha", "beta", "gamma"}));
  // Without a regular font there is no contextual space count and no margin factor.
  EXPECT_FALSE(tm->contains("document/spacecntxtlztn"));
  EXPECT_FALSE(tm->contains("paper/topmarginfactor"));
  EXPECT_EQ(tm->prePrintChecks(), std::vector<std::string>{"Missing font (regular)"});
}

// The cover's crop marks, art bleed and spine overlaps as the macro package
// reads them: "true" or "false", and millimetres (an art bleed below 0 is
// none; an overlap may be negative; an empty value is 0).
TEST_F(TexModelUpdate, DerivesTheCoverArtKeys) {
  const struct {
    bool cropMarks;
    std::string_view artBleed, back, front;
    std::string_view wantMarks, wantBleed, wantBack, wantFront;
  } cases[] = {
      {true, "2.5", "-1", "", "true", "2.5", "-1", "0"},
      {false, "-3", "4", "1.5", "false", "0", "4", "1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.artBleed);
    view->set("c_coverCropMarks", c.cropMarks);
    view->set("s_coverArtBleed", std::string(c.artBleed));
    view->set("s_spineOverlapBack", std::string(c.back));
    view->set("s_spineOverlapFront", std::string(c.front));
    auto tm = make();
    EXPECT_EQ(tm->text("cover/cropmarks_", "<missing>"), c.wantMarks);
    EXPECT_EQ(tm->text("cover/artbleed_", "<missing>"), c.wantBleed);
    EXPECT_EQ(tm->text("cover/spineoverlapback_", "<missing>"), c.wantBack);
    EXPECT_EQ(tm->text("cover/spineoverlapfront_", "<missing>"), c.wantFront);
  }
}

// The spine's width with the spine included: the label's millimetres, 0
// while it shows none.
TEST_F(TexModelUpdate, DerivesTheSpineWidth) {
  const struct {
    SettingValue shown;
    std::string_view want;
  } cases[] = {{SettingValue("12.500mm"), "12.500"}, {SettingValue(""), "0"}, {SettingValue(), "0"}};
  view->set("c_inclSpine", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(settingText(c.shown));
    view->set("l_spineWidth", c.shown);
    EXPECT_EQ(make()->text("cover/spinewidth_", "<missing>"), c.want);
  }
}

// Every switch of the key map behind a check box, ticked and unticked in the
// view: `chosen` answers what the box says, whichever of "" and "%" the
// switch stores.
TEST_F(TexModelUpdate, ChosenReadsEverySwitchAsItsBoxIsTicked) {
  auto isSwitch = [](const ModelInfo& e) {
    auto kind = e.process.kind();
    return (kind == ConversionKind::On || kind == ConversionKind::Off) && e.widget && e.widget->starts_with("c_");
  };
  std::size_t switches = 0;
  for (bool ticked : {true, false}) {
    for (const ModelInfo& e : ModelMap::table())
      if (isSwitch(e)) view->set(*e.widget, ticked);
    auto tm = make();
    for (const ModelInfo& e : ModelMap::table()) {
      if (!isSwitch(e)) continue;
      auto kind = e.process.kind();
      SCOPED_TRACE(std::string(e.texname) + (ticked ? " ticked" : " unticked"));
      const std::string stored = tm->text(e.texname, "<missing>");
      EXPECT_EQ(stored, (ticked == (kind == ConversionKind::On)) ? "" : "%");
      EXPECT_EQ(tm->chosen(e.texname), ticked);
      switches += ticked;
    }
  }
  EXPECT_GT(switches, 50u);
}

// A print without the window starts at the initial values: every setting
// that graph paper and thumb tabs read has a value once either is switched
// on (switches and texts may be unset: they read as off and empty; the
// number of tabs is worked out from the page).
TEST_F(TexModelUpdate, GridAndThumbTabSettingsHaveValuesWithoutTheWindow) {
  view->resetToInitValues();
  view->set("c_gridLines", true);
  view->set("c_thumbtabs", true);
  auto tm = make();
  std::size_t checked = 0;
  for (const ModelInfo& e : ModelMap::table()) {
    if (!e.widget || (e.section() != "grid" && e.section() != "thumbtabs")) continue;
    std::string_view id = *e.widget;
    if (id.starts_with("c_") || id.starts_with("t_") || id == "s_thumbtabs") continue;
    EXPECT_FALSE(view->get(std::string(id)).isNone()) << id;
    EXPECT_NE(tm->text(e.texname, "<missing>"), "None") << e.texname;
    ++checked;
  }
  EXPECT_GE(checked, 13u);
}

// The switches the print job reads to make generated notes, Strong's
// numbers and the list's credit, and two more, as the file stores them.
TEST(TexModelDict, ChosenKnowsWhichSwitchesAreInverted) {
  const struct {
    std::string_view key;
    SettingValue value;
    bool want;
  } cases[] = {
      {"notes/ifxrexternalist", "%", true},   // the external list is used
      {"notes/ifxrexternalist", "", false},
      {"notes/includefootnotes", "%", true},  // footnotes are printed
      {"notes/includefootnotes", "", false},
      {"project/iffrontmatter", "", true},    // a plain switch
      {"project/iffrontmatter", "%", false},
      {"notes/ifxrexternalist", true, true},  // values of other forms read as asBool
      {"notes/ifxrexternalist", "false", false},
      {"document/sectionheads", "", true},    // no switch
      {"document/sectionheads", "%", false},
      {"notes/ifxrexternalist", SettingValue(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + settingText(c.value));
    EXPECT_EQ(modelWith({{std::string(c.key), c.value}})->chosen(c.key), c.want);
  }
  EXPECT_FALSE(modelWith({})->chosen("notes/ifxrexternalist"));
}

TEST_F(TexModelUpdate, HostSeparators) {
  testsupport::TempDir host;
  fixtures::writeSettings(host.path(), {{"RangeIndicator", "x|to"}, {"ChapterRangeSeparator", "a|"},
                                        {"BookChapterSeparator", " "}, {"ChapterVerseSeparator", ","}});
  fixtures::applyConfig(*view, {{"header/chvseparator", "colon"}});
  TexModel tm(view.get(), std::make_shared<LumoraSettings>(host.path()));
  EXPECT_EQ(tm.text("rangesep_"), "to");
  EXPECT_EQ(tm.text("chaprangesep_"), "to");  // nothing after the bar: the range text
  EXPECT_EQ(tm.text("bksep_"), "\\ ");
  EXPECT_EQ(tm.text("chvssep_"), ",");
}

// What the user, the host project or an imported configuration typed comes
// out of the job's settings as TeX that prints it as typed.
TEST_F(TexModelUpdate, TypedTextsAreEscapedForTeX) {
  testsupport::TempDir host;
  fixtures::writeSettings(host.path(), {{"RangeIndicator", "%"}, {"ChapterRangeSeparator", "a|}"},
                                        {"BookChapterSeparator", "\\x"}, {"ChapterVerseSeparator", "#"}});
  fixtures::applyConfig(*view, {{"header/chvseparator", "colon"}});
  view->set("txbf_copyright", "\\u00A9 \\input{x} 50% https://x.org");
  view->set("ecb_licenseText", "CC {by} #1 ^^41 a|b");
  view->set("c_fnautocallers", true);
  view->set("t_fncallers", "*,%,\\relax");
  TexModel tm(view.get(), std::make_shared<LumoraSettings>(host.path()));
  const struct {
    std::string_view key, want;
  } cases[] = {
      {"project/copyright", "\u00A9 \\char`\\\\ input\\char`\\{ x\\char`\\}\\ 50\\char`\\%\\ https:\\char`\\/ \\char`\\/ x.org"},
      {"project/license", "CC \\char`\\{ by\\char`\\}\\ \\char`\\# 1 \\char`\\^ \\char`\\^ 41 a\\char`\\| b"},
      {"notes/fncallers", "*,\\char`\\% ,\\char`\\\\ relax"},
      {"rangesep_", "\\char`\\% "},
      {"chaprangesep_", "\\char`\\} "},
      {"bksep_", "\\char`\\\\ x"},
      {"chvssep_", "\\char`\\# "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(tm.text(c.key, "<missing>"), c.want);
  }
  // A second refresh starts from the view's texts again: nothing is escaped twice.
  tm.update();
  EXPECT_EQ(tm.text("project/copyright"), cases[0].want);
}

// The publication page's copyright: the configuration's text, else the
// host project's statement, except for a sensitive publication.
TEST_F(TexModelUpdate, CopyrightTextFallsBackToTheHostProjects) {
  const struct {
    std::string_view own;
    bool sensitive;
    std::string_view want;
  } cases[] = {
      {"", false, "Public domain"},  // the fixture host's statement
      {"Own words", false, "Own words"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.own) + (c.sensitive ? " sensitive" : ""));
    view->set("txbf_copyright", std::string(c.own));
    view->set("c_sensitive", c.sensitive);
    EXPECT_EQ(make()->text("project/copyright", "<missing>"), c.want);
  }
}

// The job file carries the hook files' bytes in a digest, so that what the
// macro package keeps of a book under the job file's sum is not reused
// once a hook that can add text to the book changes.
TEST_F(TexModelUpdate, TheHooksDigestFollowsTheHookFiles) {
  auto tm = make();
  std::string none = tm->text("/hooksdigest");
  EXPECT_EQ(none.size(), 64u);
  std::string cfg = view->project->srcPath(view->cfgid);
  testsupport::writeFile(cfg + "/vellumix-mods.tex", "\\def\\x{}\n");
  tm->update();
  std::string mods = tm->text("/hooksdigest");
  EXPECT_NE(mods, none);
  testsupport::writeFile(cfg + "/vellumix-mods.tex", "\\def\\x{\xce\xb1}\n");
  tm->update();
  EXPECT_NE(tm->text("/hooksdigest"), mods);
  // the same bytes in the other hook file are another state
  std::filesystem::remove(cfg + "/vellumix-mods.tex");
  testsupport::writeFile(cfg + "/vellumix-premods.tex", "\\def\\x{}\n");
  tm->update();
  EXPECT_NE(tm->text("/hooksdigest"), mods);
  EXPECT_NE(tm->text("/hooksdigest"), none);
}

TEST_F(TexModelUpdate, MarginFactorsAndASideMarginOfZero) {
  view->set("bl_fontR", FontRef("TM Test", "Regular"));
  auto tm = make();
  EXPECT_EQ(tm->text("document/spacecntxtlztn"), "0");
  EXPECT_EQ(tm->text("paper/topmarginfactor"), "1.25");  // (15 + 14.4pt - 14.4pt) / 12
  EXPECT_EQ(tm->text("paper/bottommarginfactor"), "0.833");
  EXPECT_EQ(tm->text("paper/ruleposition"), "6");
  EXPECT_TRUE(tm->prePrintChecks().empty());

  fixtures::applyConfig(*view, {{"paper/margins", "0"}});
  tm->update();
  EXPECT_EQ(tm->text("paper/topmarginfactor"), "0");  // finite, never a division by zero
  ASSERT_EQ(tm->prePrintChecks().size(), 1u);
  EXPECT_TRUE(tm->prePrintChecks()[0].starts_with("Side margins (paper/margins, -D s_margins): the side margin is 0 mm"))
      << tm->prePrintChecks()[0];
}

TEST_F(TexModelUpdate, ArchiveJobPointsDecorationsAtTheSharedFolder) {
  view->set("c_inclFrontMatter", true);
  view->setPathField("FrontPDFs", std::vector<Path>{Path("/some/where/a.pdf"), Path("/else/b.pdf")});
  auto tm = make(true);
  EXPECT_EQ(tm->text("project/frontincludes"),
            "\\includepdf{../shared/vellumix/a.pdf}\n\\includepdf{../shared/vellumix/b.pdf}");
}

TEST_F(TexModelUpdate, SecondaryColumnPathsAreRelativeToThePrimary) {
  auto primary = make();
  std::ostringstream out2;
  auto view2 = fixtures::makeModel(out2, parts());
  fixtures::openProject(*view2, tree_.path(), "WEBT");
  fs::create_directories(tree_.path() / "WEBT" / "Figures");  // the secondary's own: not looked at
  TexModel secondary(view2.get(), view2->lmosettings, std::nullopt, false, primary.get());
  EXPECT_EQ(secondary.text("project/id"), "WEBT");
  EXPECT_EQ(secondary.text("/modspath"), "../../../../WEBT/shared/vellumix/Default/vellumix-mods.tex");
  EXPECT_EQ(secondary.text("project/picdir"), "../../../figures");
}

TEST(TexModelWithProgramParts, HoldsEveryExpertOption) {
  testsupport::TempDir tree;
  fixtures::copyHostProjects(tree.path(), {"WEBL"});
  std::ostringstream out;
  auto view = fixtures::makeModel(out, withJob(ViewParts::standIns()));
  fixtures::openProject(*view, tree.path(), "WEBL");
  TexModel tm(view.get(), view->lmosettings);
  const auto* table = tm.expertTable();
  ASSERT_NE(table, nullptr);
  for (const auto& opt : table->options()) EXPECT_TRUE(tm.contains("texpert/" + opt.ident)) << opt.ident;
  EXPECT_TRUE(tm.contains("texpert/linespacebase"));
  EXPECT_FALSE(tm.text("paragraph/linespacingfactor").empty());
}

}  // namespace
}  // namespace vellumix
