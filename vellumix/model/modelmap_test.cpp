/*
 * Checks the key map, which ties a setting's TeX name to a widget id, a category and a conversion,
 * against totals and lists written out by hand. The first tests look at the table as a whole: its
 * size, groupings, shared ids and lookups. Later ones send values along two routes, through
 * configText and configValue to the configuration file and back, and through process into the form
 * TeX reads. Those conversions may consult a view model and a job, so the ModelMapRows fixture
 * builds a model in a known state, and the results in ownCases hold for that state. Adding,
 * removing or regrouping a key means changing the totals here too.
 */
#include "vellumix/model/modelmap.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"

namespace vellumix {

// googletest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace, so this stays outside the one below. The angle brackets keep an empty text or
// trailing blanks visible in a failure message.
void PrintTo(const SettingValue& v, std::ostream* os) { *os << "<" << settingText(v) << ">"; }

namespace {

using V = SettingValue;
const ModelMap& table() { return ModelMap::table(); }

// Groups the table's rows by whatever `key` returns and counts each group. A group without rows
// gets no entry, so comparing the whole map fails for an unexpected group as well as for a missing
// one.
std::map<std::string, int> countBy(auto key) {
  std::map<std::string, int> counts;
  for (const auto& e : table()) ++counts[key(e)];
  return counts;
}

// ---- the table's checksums ----

TEST(ModelMap, HasEveryKeyBySection) {
  // The section counts below add up to this total, as do the kind and category counts of the next
  // test, so a new key changes one number in each of the four places.
  EXPECT_EQ(table().size(), 444u);
  auto sections = countBy([](const ModelInfo& e) { return std::string(e.section()); });
  EXPECT_EQ(sections,
            (std::map<std::string, int>{
                {"", 13},           {"document", 104}, {"notes", 59},      {"project", 37},   {"import", 29},
                {"paper", 25},      {"fancy", 22},     {"strongsndx", 19}, {"cover", 16},     {"config", 14},
                {"studynotes", 13}, {"finishing", 12}, {"header", 12},     {"paragraph", 11}, {"covergen", 11},
                {"thumbtabs", 11},  {"grid", 10},      {"scripts", 6},     {"footer", 5},     {"viewer", 5},
                {"slice", 4},       {"snippets", 4},   {"poly", 1},        {"color", 1},
            }));
  for (const auto& e : table()) {
    SCOPED_TRACE(std::string(e.texname));
    // The rule runs one way: a key without a section ends in an underscore, but so do some keys
    // that have a section, such as document/hasnofront_.
    if (e.section().empty()) {
      EXPECT_TRUE(e.texname.ends_with("_"));
    }
    // Comparing addresses, not names, is what finds duplicates: two rows with the same name would
    // get the same answer from find, and one of them would not be the row found.
    EXPECT_EQ(table().find(e.texname), &e);  // each key once
  }
  // The name splits at its first slash: the section is "scripts", and the option keeps the second
  // slash. That is why the section counts above have no "scripts/arab".
  EXPECT_EQ(table()["scripts/arab/lrcolon"].option(), "arab/lrcolon");
}

TEST(ModelMap, CountsConversionsAndCategories) {
  auto kinds = countBy([](const ModelInfo& e) {
    switch (e.process.kind()) {
      case ConversionKind::None: return "none";
      case ConversionKind::On: return "on";
      case ConversionKind::Off: return "off";
      case ConversionKind::TrueFalse: return "tf";
      case ConversionKind::FalseTrue: return "ft";
      case ConversionKind::Text: return "text";
      case ConversionKind::Header: return "hdr";
      case ConversionKind::Font: return "font";
      case ConversionKind::OwnRule: return "own";
    }
    // Reached just when a row has a kind that the switch does not name. The "?" then appears as a
    // group of its own and fails the comparison, instead of being counted under a wrong name.
    return "?";
  });
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"none", 253},
                                               {"on", 43},
                                               {"tf", 28},
                                               {"off", 20},
                                               {"text", 7},
                                               {"font", 5},
                                               {"hdr", 4},
                                               {"ft", 3},
                                               {"own", 81}}));
  // Rows without a category are gathered under "(none)", so that the counts still cover the whole
  // table.
  auto categories = countBy([](const ModelInfo& e) { return std::string(e.category.value_or("(none)")); });
  EXPECT_EQ(categories, (std::map<std::string, int>{
                            {"noteref", 73},   {"body", 42},       {"finish", 39}, {"(none)", 35},   {"meta", 28},
                            {"cover", 28},     {"fontscript", 28}, {"layout", 22}, {"diglot", 20},   {"decorate", 20},
                            {"headfoot", 19},  {"strongs", 19},    {"front", 18},  {"advanced", 15}, {"pictures", 14},
                            {"thumbtabs", 11}, {"uiprefs", 7},     {"slice", 4},   {"fancy", 2},
                        }));
  EXPECT_EQ(ImportCategories.size(), 13u);
  std::set<std::string_view> used;
  for (const auto& e : table()) {
    if (e.category) used.insert(*e.category);
  }
  // An import category that no key uses would give a checkbox with no keys of this table behind
  // it. The category texpert is let through without a key here.
  for (const auto& row : ImportCategories) {
    SCOPED_TRACE(std::string(row.checkbox));
    EXPECT_TRUE(row.category == "texpert" || used.count(row.category));
  }
}

// Pins which keys are fed by one widget. Such keys often carry different forms of a single value:
// ecb_pagesize gives paper/height, paper/width and paper/pagesize, and c_hyphenate gives a key and
// its opposite.
TEST(ModelMap, SharedWidgetIdsGiveSeveralKeys) {
  const std::map<std::string, std::vector<std::string>> shared = {
      {"c_diglot", {"L_", "R_", "document/ifdiglot", "document/ifndiglot", "snippets/diglot"}},
      {"fcb_outputFormat", {"transparency_", "snippets/pdfoutput"}},
      {"ecb_booklist", {"project/booklist", "document/subject"}},
      {"c_frontmatter", {"project/iffrontmatter", "document/hasnofront_"}},
      {"ecb_pagesize", {"paper/height", "paper/width", "paper/pagesize"}},
      {"c_noteLines", {"paper/notelines", "paper/ifnotelines_"}},
      {"col_noteLines", {"majornlcolor_", "paper/majornlcolor"}},
      {"col_gridMajor", {"majorcolor_", "grid/majorcolor"}},
      {"col_gridMinor", {"minorcolor_", "grid/minorcolor"}},
      {"s_gridMinorDivisions", {"grid/divisions", "grid/xyadvance"}},
      {"c_useOrnaments", {"fancy/enableornaments", "snippets/fancyborders"}},
      {"c_borderPageWide", {"fancy/pageborderfullpage", "fancy/pagebordernfullpage_"}},
      {"r_sectHead", {"fancy/sectionborder", "fancy/sectionbordertype"}},
      {"c_hyphenate", {"paragraph/ifhyphenate", "paragraph/ifnothyphenate"}},
      {"fcb_textDirection", {"document/ifrtl", "document/toptobottom"}},
      {"c_includeillustrations", {"document/ifinclfigs", "document/ifusepiclist", "document/includeimg"}},
      {"c_letterSpacing", {"document/ifletter", "document/letterspace"}},
      {"_dibackcol", {"document/diglotcolour", "document/ifdiglotcolour"}},
      {"c_inclSettingsInPDF", {"document/settingsinpdf", "finishing/inclsettings"}},
      {"s_spotColorTolerance", {"finishing/spottolerance", "color/spotcolrange"}},
      {"r_xrpos", {"notes/xrlocation", "notes/xrpos"}},
      {"fcb_xRefExtListSource", {"notes/xrlistsource", "notes/xrextlistsource"}},
      {"r_fnpos", {"notes/fnpos", "notes/columnnotes_", "notes/endnotes_"}},
  };
  // Keys are collected in table order, and the vectors are compared element by element, so the
  // lists above must name the keys in the order of the table's rows. Moving a row past another
  // with the same id fails this test.
  std::map<std::string, std::vector<std::string>> byWidget;
  for (const auto& e : table())
    if (e.widget) byWidget[std::string(*e.widget)].push_back(std::string(e.texname));
  for (const auto& [wid, keys] : byWidget) {
    SCOPED_TRACE(wid);
    auto it = shared.find(wid);
    // An id that is not listed above must belong to a single key, so a newly shared id has to be
    // added to the list on purpose.
    if (it == shared.end())
      EXPECT_EQ(keys.size(), 1u);
    else
      EXPECT_EQ(keys, it->second);
  }
  // This gives 412 different ids. The loop above visits the ids found in the table, so it cannot
  // notice a listed id that has vanished; this total does.
  EXPECT_EQ(byWidget.size(), 441u - 52 + 23);  // 441 keys with an id, 52 of them share 23 ids
}

TEST(ModelMap, KnowsWhichKeysConfigurationFilesHold) {
  std::vector<std::string> notSaved;
  for (const auto& e : table())
    if (!e.saved()) notSaved.push_back(std::string(e.texname));
  // The 13 equals the number of keys without a section, and the 5 and the 3 match the keys with a
  // section named below: five end in an underscore and three do not.
  EXPECT_EQ(notSaved.size(), 13u + 5 + 3);
  for (const char* k :
       {"paper/ifnotelines_", "fancy/pagebordernfullpage_", "document/hasnofront_", "notes/columnnotes_",
        "notes/endnotes_", "paper/ifgrid", "document/title", "document/author", "L_", "transparency_"}) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(table()[k].saved());
  }
}

TEST(ModelMap, FindsOptionsInAnyCase) {
  const struct {
    const char* key;
    const char* texname;
    const char* section;
    const char* option;
  } cases[] = {
      {"config/updatePDF", "config/updatePDF", "config", "updatepdf"},
      {"cover/makeseparatepdf", "cover/makeseparatePDF", "cover", "makeseparatepdf"},
      {"import/OVERRIDEALLSTYLES", "import/overrideAllstyles", "import", "overrideallstyles"},
      {"L_", "L_", "", "l_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The row keeps the spelling it was declared with, while option() is in lower case:
    // "config/updatePDF" stays the texname and "updatepdf" is the option.
    const ModelInfo& e = table()[c.key];
    EXPECT_EQ(e.texname, c.texname);
    EXPECT_EQ(e.section(), c.section);
    EXPECT_EQ(e.option(), c.option);
  }
  EXPECT_EQ(table().find("Paper/margins"), nullptr);  // sections compare exactly
  // Ignoring case covers just the part after the section. "L_" has no section, so its name must
  // match exactly, even though its option() is "l_".
  EXPECT_EQ(table().find("l_"), nullptr);
  // find answers an unknown key with null, while the index operator throws, so code that may meet
  // a foreign key should use find.
  EXPECT_THROW_MSG(table()["paper/nosuch"], MissingKeyError, "Unknown key: paper/nosuch");
}

TEST(ModelMap, FillsTheViewModelsKeyTable) {
  auto keys = table().keyTable();
  ASSERT_EQ(keys->entries().size(), table().size());
  EXPECT_EQ(keys, ViewParts::standIns().keys);  // one table for every model
  // The view model's table is walked in step with the map by index, so the test requires the same
  // rows in the same order, not merely the same set of keys.
  std::size_t i = 0;
  for (const auto& e : table()) {
    const auto& k = keys->entries()[i++];
    EXPECT_EQ(k.key, e.texname);
    EXPECT_EQ(k.widget, e.widget);
    EXPECT_EQ(k.category, e.category);
  }
  // The row is declared as "cover/makeseparatePDF", so this also shows that the view model's table
  // ignores the option's case as the map does.
  EXPECT_EQ(keys->find("cover/makeseparatepdf")->widget, "c_coverSeparatePDF");
}

// ---- conversions of every row ----

class ModelMapRows : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, unlike the constructor, which gives every test a
  // fresh model.
  static void SetUpTestSuite() { initFontCache(true); }

  // Sets the state that ownCases is written against. Many rules ignore the value passed in and
  // read these settings instead: project/selectscript turns "ignored" into /scripts/fix.py, and
  // c_inclFrontMatter lets the two front PDFs through as two \includepdf lines. Changing a line
  // here changes the results expected in that table.
  ModelMapRows() {
    model_.setConsole(out_);
    model_.set("c_inclFrontMatter", true);
    model_.setPathField("FrontPDFs", std::vector<Path>{Path("/pdf/a.pdf"), Path("/pdf/b.pdf")});
    model_.setPathField("BackPDFs", std::vector<Path>{Path("/pdf/c.pdf")});  // its switch is off
    model_.setPathField("customScript", Path("/scripts/fix.py"));
    model_.set("c_applyWatermark", true);
    model_.setPathField("watermarks", Path("/pdf/water.pdf"));
    model_.set("c_gridGraph", true);
    model_.setPathField("pageborder", Path("/pdf/border.pdf"));
    model_.setPathField("impTargetFolder", Path("/tgt"));
    model_.setvar("maintitle", "My Bible");
    // With r_book at "multiple", document/subject passes on its own book list. The book set on the
    // next line comes into play once a test switches to a single book.
    model_.set("r_book", "multiple");
    model_.set("ecb_book", "RUT");
    model_.set("c_fnautocallers", true);
    model_.set("c_xrautocallers", false);
  }

  // Runs one row's conversion with the fixture's model. While job_ is empty the rule gets a null
  // job, and a test that wants rules to see a job must fill job_ first.
  V convert(std::string_view key, const V& v) {
    return table()[key].process(ConversionContext{&model_, job_ ? &*job_ : nullptr}, v);
  }

  // Declared before model_ so that it is destroyed after it, since the model is handed this stream
  // as its console.
  std::ostringstream out_;
  ViewModel model_{std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros"};
  // Empty unless a test calls emplace. Without a job the decoration rules leave the library key
  // itself in the path, as in /vellumixlibpath/decoration.pdf; with one they look the folder up in
  // its dict.
  std::optional<JobSettings> job_;
};

// The value each widget id's prefix holds in the store.
V sampleValue(std::string_view wid) {
  // A radio member holds true or false like a checkbox, while its group holds a text: the fixture
  // sets r_book to "multiple", and a later test sets r_book_single to true. The member test
  // therefore has to come before the final fallback to text.
  if (wid.starts_with("c_") || radioMember(wid)) return true;
  if (wid.starts_with("s_")) return "12.5";
  if (wid.starts_with("col_")) return "rgb(10,20,30)";
  if (wid.starts_with("bl_")) return FontRef("Not Installed", "Bold Italic");
  if (wid.starts_with("txbf_")) return "first line\nsecond line";
  return "some text";
}

// Sends a value through the whole trip for each row with a widget: into the store, out as file
// text, back through the reader and into a second model. It proves that writer and reader agree
// with each other; the exact spellings are pinned by the two tests after it.
TEST_F(ModelMapRows, ConvertEveryRowIntoTheFileAndBack) {
  for (const auto& e : table()) {
    SCOPED_TRACE(std::string(e.texname));
    if (!e.widget) {
      EXPECT_EQ(e.configValue("x"), std::nullopt);
      continue;
    }
    // A new model for each row, because several keys share an id: a value left by an earlier row
    // could otherwise hide a reader that returns the wrong one.
    ViewModel back(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
    for (const V& sample : {sampleValue(*e.widget), V(false)}) {
      // False is a second sample for checkboxes and radio members alone; other ids hold no
      // booleans, so they are tried once.
      if (sample == V(false) && !(e.widget->starts_with("c_") || radioMember(*e.widget))) continue;
      model_.set(*e.widget, sample);
      // The comparison uses what the store gives back, not the sample, so any change the store
      // makes when a value is set does not count as a loss in the file.
      V held = model_.get(*e.widget);
      auto text = e.configText(held);
      // The ASSERT is needed because the optional is dereferenced on the next line; a row with a
      // widget and a value must yield a text.
      ASSERT_TRUE(text);
      auto read = e.configValue(*text);
      ASSERT_TRUE(read);
      back.set(*e.widget, *read);
      EXPECT_EQ(back.get(*e.widget), held) << *text;
    }
  }
}

TEST_F(ModelMapRows, WritesValuesByTheirIdsPrefix) {
  const struct {
    const char* key;
    V value;
    // An empty optional means that the setting is not written at all, which differs from writing
    // an empty text.
    std::optional<std::string> want;
  } cases[] = {
      {"document/ifinclfigs", true, "true"},  // as every writer of the file spells them
      {"document/ifinclfigs", false, "false"},
      {"document/multibook", true, "true"},  // a radio member
      {"paper/margins", "12.5", "12.5"},
      {"paper/margins", 12.3456, "12.346"},
      {"paper/margins", 15, "15"},
      {"grid/majorcolor", "rgb(12.0,34.0,56.0)", "rgb(12,34,56)"},
      {"grid/majorcolor", "#FF8000", "#FF8000"},
      {"document/fontregular", FontRef("DejaVu Serif", "Bold"), FontRef("DejaVu Serif", "Bold").asConfig()},
      {"project/colophontext", "a\nb", "a\nb"},
      {"config/printcount", 3, "3"},
      {"paper/pagesize", V(), std::nullopt},  // no value: left out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Numbers are written with at most three decimals and no trailing zeros: 12.3456 becomes
    // "12.346" and 15 stays "15". An rgb colour loses its decimals, while a colour given as
    // #FF8000 passes unchanged.
    EXPECT_EQ(table()[c.key].configText(c.value), c.want);
  }
}

// What "None" and an empty text mean depends on the kind. For margins both read as 0.0, for a
// checkbox "None" reads as false, and for a book list "None" is no value at all while an empty
// text is kept as an empty text.
TEST_F(ModelMapRows, ReadsFileTextsByTheirIdsPrefix) {
  const struct {
    const char* key;
    const char* text;
    std::optional<V> want;
  } cases[] = {
      {"paper/margins", "15", V(15.0)},
      {"paper/margins", "None", V(0.0)},
      {"paper/margins", "", V(0.0)},
      {"document/ifinclfigs", "yes", V(true)},
      {"document/ifinclfigs", "ON", V(true)},
      {"document/ifinclfigs", "0", V(false)},
      {"document/ifinclfigs", "None", V(false)},
      {"document/multibook", "False", V(false)},
      {"project/booklist", "None", std::nullopt},
      {"project/booklist", "", V("")},
      {"document/fontregular", "None", std::nullopt},
      {"document/fontregular", "DejaVu Serif|Bold|false|false|", V(FontRef::fromConfig("DejaVu Serif|Bold|false|false|"))},
      {"document/title", "x", std::nullopt},  // no widget: passed over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    EXPECT_EQ(table()[c.key].configValue(c.text), c.want);
  }
  // Unlike "None" or an empty text, a word that cannot be read stops with an error that quotes it,
  // so a typing mistake in the file does not silently turn into zero or false.
  EXPECT_THROW_MSG(table()["paper/margins"].configValue("wide"), InvalidSettingError, "Not a number: wide");
  EXPECT_THROW_MSG(table()["document/ifinclfigs"].configValue("maybe"), InvalidSettingError, "Not a boolean: maybe");
}

// Inputs and TeX forms of the rows with a rule of their own, in the state
// the fixture sets up.
struct OwnCase {
  // The value handed to the rule, standing for what the widget holds; V() stands for no value.
  V in;
  // A rule's result may be a number or a text, and a default can differ in type from a converted
  // value: paper/margins gives the number 12.35 for "12.345" but the text "12" for an empty input.
  V want;
};
// Lists the expected results by key; the lookup and the size check in ConvertEveryRowIntoTeX
// require an entry here for each row with a rule of its own, and no others. The empty inputs
// matter as much as the filled ones, since they pin the defaults, such as "999" for
// document/chapto.
const std::map<std::string, std::vector<OwnCase>>& ownCases() {
  // Some numbers traced: paper/gutter rounds halves to the even neighbour, so 6.5 gives 6 and 7.5
  // gives 8. paper/fontfactor divides by 12, so 11 gives 0.91666667. document/spacestretch drops
  // the fraction, then takes the part above 100 as a ratio: 175.9 becomes 175 and then 0.75.
  // document/spaceshrink takes the part below 100, so 66 gives 0.34. grid/xyadvance is one over
  // the divisions, 0.25 for 4, with 1.0 for zero. document/ifdiglotcolour treats 254,254,254 as
  // white but 253,253,253 as a colour.
  static const std::map<std::string, std::vector<OwnCase>> cases = {
      {"L_", {{true, "L"}, {false, ""}}},
      {"R_", {{true, "R"}, {false, ""}}},
      {"transparency_", {{V(), "false"}, {"None", "false"}, {"PDF/X-4", "false"}, {"Screen", "true"}}},
      {"majornlcolor_",
       {{"rgb(255,255,255)", "1.00 1.00 1.00"}, {"rgb(128,64,0)", "0.50 0.25 0.00"}, {V(), "0.8 0.8 0.8"}}},
      {"majorcolor_", {{V(), "0.8 0.8 0.8"}, {"#0000FF", "0.00 0.00 1.00"}}},
      {"minorcolor_", {{V(), "0.8 1.0 1.0"}, {"0 0.5 1", "0.00 0.50 1.00"}}},
      {"project/modulefile", {{"C:\\mods\\a.sfm", "C:/mods/a.sfm"}, {V(), ""}}},
      {"project/frontincludes", {{V(), "\\includepdf{/pdf/a.pdf}\n\\includepdf{/pdf/b.pdf}"}}},
      {"project/backincludes", {{V(), ""}}},  // its switch is off
      {"project/selectscript", {{"ignored", "/scripts/fix.py"}}},
      {"project/ruby", {{true, "t"}, {false, "b"}}},
      // The text as typed; the job's settings escape it for TeX.
      {"project/license", {{"\\u00A9 see https://x.org", "\u00A9 see https://x.org"}, {V(), ""}}},
      {"project/copyright", {{"\\u00A9 2024", "\u00A9 2024"}, {V(), ""}}},
      {"project/colophontext", {{"\\u00A9 Society", "\u00A9 Society"}, {V(), ""}}},
      {"paper/height", {{"148mm, 210mm (A5)", "210mm"}, {"148mm x 210mm", "210mm"}, {"", "210mm"}}},
      {"paper/width", {{"148mm, 210mm (A5)", "148mm"}, {"5.5in X 8.5in", "5.5in"}, {V(), "148mm"}}},
      {"paper/watermarkpdf", {{V(), "/pdf/water.pdf"}}},
      {"paper/ifgrid", {{V(), ""}}},  // graph paper is on
      {"paper/margins", {{"12.345", 12.35}, {"10.125", 10.12}, {"15", 15.0}, {"", "12"}}},
      {"paper/gutter", {{"6.5", 6}, {"7.5", 8}, {"", "0"}}},
      {"paper/notelines", {{true, "\\doNoteLines"}, {false, ""}}},
      {"paper/colgutteroffset", {{"3", "3.0"}, {"0.25", "0.2"}, {"", "0.0"}}},
      {"paper/columns", {{true, "2"}, {false, "1"}}},
      {"paper/fontfactor", {{"11", "0.91666667"}, {"12", "1"}, {"", "1.000"}}},
      {"grid/gridlines", {{true, "\\doGridLines"}, {false, ""}}},
      {"grid/gridgraph", {{true, "\\doGraphPaper"}, {false, ""}}},
      {"grid/divisions", {{"10.7", 10}, {"", "10"}}},
      {"grid/xyadvance", {{"4", 0.25}, {"0", 1.0}, {"abc", 0.25}, {"", "0.25"}}},
      {"fancy/pageborderpdf", {{V(), "/pdf/border.pdf"}}},
      {"fancy/sectionborder", {{"legacy", ""}, {"pdf", "%"}}},
      {"fancy/sectionheaderpdf", {{V(), "/vellumixlibpath/A5 section head border.pdf"}}},
      {"fancy/sectionheadershift", {{"2.5", 2.5}, {"", 0}}},
      {"fancy/sectionheaderscale", {{"1.5", 1000}, {"2", 2000}, {"", 1000}}},
      {"fancy/endofbookpdf", {{V(), "/vellumixlibpath/decoration.pdf"}}},
      {"fancy/versedecoratorpdf", {{V(), "/vellumixlibpath/Verse number star.pdf"}}},
      {"fancy/versedecoratorshift", {{"-1", -1.0}, {"", 0}}},
      {"fancy/versedecoratorscale", {{"0.5", 0}, {"", 1000}}},
      {"document/title", {{V(), "My Bible"}}},
      {"document/subject", {{"GEN EXO", "GEN EXO"}}},  // r_book is "multiple"
      {"document/author", {{V(), ""}}},                // no host settings
      {"document/startpagenum", {{"3.9", 3}, {"", "1"}}},
      {"document/chapfrom", {{"3.6", "4"}, {"", "1"}}},
      {"document/chapto", {{"20.5", "20"}, {"", "999"}}},
      {"document/colgutterfactor", {{"2.5", 8}, {"", 12}}},
      {"document/ifrtl", {{"rtl", "true"}, {"ltr", "false"}}},
      {"document/toptobottom", {{"ttb", ""}, {"ltr", "%"}}},
      {"document/script", {{"Zyyy", ""}, {"Latn", ":script=latn"}, {"", ""}}},
      {"document/columnshift", {{"20", "20"}, {"", "16"}}},
      {"document/customfigfolder", {{V(), ""}}},
      {"document/glossarydepth", {{"2", 2}, {"", V()}}},
      {"document/indentunit", {{"1.25", 1.2}, {"0.96", 1.0}, {"", 1.0}}},
      {"document/spacestretch", {{"150", "0.5"}, {"175.9", "0.75"}, {"", "0.5"}}},
      {"document/spaceshrink", {{"66", "0.34"}, {"", "0.34"}}},
      {"document/letterspace", {{true, "1"}, {false, "0"}}},
      {"document/letterstretch", {{"10", 0.1}, {"", 0.05}}},
      {"document/lettershrink", {{"", 0.01}}},
      {"document/clabelbooks", {{"gen exo", "GEN EXO"}, {"", ""}}},
      {"document/diglotcolour", {{"rgb(255,255,255)", "1.00 1.00 1.00"}, {V(), "1.0 1.0 1.0"}}},
      {"document/ifdiglotcolour",
       {{"rgb(254,254,254)", "%"}, {"rgb(253,253,253)", ""}, {V(), "%"}, {"rgb(255,0,0)", ""}, {"#FFFFFF", "%"}}},
      {"document/rulethickness", {{"0.5", 0.5}, {"", 0.4}}},
      {"document/diffpdf", {{V(), ""}}},
      {"paragraph/linespacing", {{"14.4", "14.4"}, {"1.123456789", "1.12345679"}, {"", "15"}}},
      {"poly/fraction", {{"60", "0.6"}, {"", "0.0"}}},
      {"cover/coverartbleed", {{"3", "3"}, {"", "0"}}},
      {"header/chvseparator", {{"colon", ":"}, {"period", "."}, {"x", "."}, {"", ":"}, {V(), ":"}}},
      {"notes/fncallers", {{"a b c", "a b c"}}},  // automatic callers on
      {"notes/xrcallers", {{"a b", ""}}},         // off
      {"notes/xrlocation", {{"centre", ""}, {"below", "%"}}},
      {"notes/xrcentrecolwidth", {{"55.9", 55}, {"", "60"}}},
      {"notes/xrguttermargin", {{"3", "3.0"}, {"", "2.0"}}},
      {"notes/columnnotes_", {{"column", "true"}, {"page", "false"}}},
      {"notes/endnotes_", {{"endnote", ""}, {"endnotes", ""}, {"page", "%"}, {"normal", "%"}}},
      {"notes/internotespace", {{"4.5", "4.5"}, {"", "3"}}},
      {"notes/horiznotespacemin", {{"8.25", "8.25"}, {"", "7"}}},
      {"notes/horiznotespacemax", {{"30", "30"}, {V(), "27"}}},
      {"studynotes/colgutterfactor", {{"", 12}}},
      {"studynotes/internote", {{"1.25", "1.2"}, {"", "0.0"}}},
      {"studynotes/colgutteroffset", {{"", "0.0"}}},
      {"snippets/diglot", {{true, true}, {false, false}, {"x", true}}},
      {"import/impsourcepdf", {{V(), ""}}},
      {"import/imptgtfolder", {{V(), "/tgt"}}},
  };
  return cases;
}

// Takes each row through process. Rows of a shared kind are checked by that kind's general rule,
// and rows with their own rule by their entries in ownCases.
TEST_F(ModelMapRows, ConvertEveryRowIntoTeX) {
  FontRef font("Not Installed", "Bold Italic");
  std::size_t own = 0;
  for (const auto& e : table()) {
    std::string key(e.texname);
    SCOPED_TRACE(key);
    switch (e.process.kind()) {
      case ConversionKind::None:
        for (const V& v : {V("x"), V(true), V()}) EXPECT_EQ(convert(key, v), v);
        break;
      case ConversionKind::On:
        // On gives an empty text for true and "%" for false; Off is its mirror image. In TeX "%"
        // starts a comment, so a line that begins with the result is either live or switched off.
        EXPECT_EQ(convert(key, true), V(""));
        // This differs from reading the file, where configValue turns the text "0" into false for
        // a checkbox. Conversions test whether a text is empty and do not interpret it.
        EXPECT_EQ(convert(key, "0"), V(""));  // a non-empty text is true
        EXPECT_EQ(convert(key, false), V("%"));
        EXPECT_EQ(convert(key, V()), V("%"));
        break;
      case ConversionKind::Off:
        EXPECT_EQ(convert(key, true), V("%"));
        EXPECT_EQ(convert(key, ""), V(""));
        break;
      case ConversionKind::TrueFalse:
        EXPECT_EQ(convert(key, true), V("true"));
        EXPECT_EQ(convert(key, false), V("false"));
        break;
      case ConversionKind::FalseTrue:
        EXPECT_EQ(convert(key, true), V("false"));
        EXPECT_EQ(convert(key, V()), V("true"));
        break;
      case ConversionKind::Text:
        EXPECT_EQ(convert(key, "abc"), V("abc"));
        EXPECT_EQ(convert(key, V()), V(""));
        break;
      case ConversionKind::Header:
        EXPECT_EQ(convert(key, "~ref"), V("~ref"));
        // An empty header slot is spelled out as "-empty-" instead of passing on an empty text;
        // other content goes through unchanged.
        EXPECT_EQ(convert(key, ""), V("-empty-"));
        break;
      case ConversionKind::Font:
        EXPECT_EQ(convert(key, font), V("Not Installed/B/I"));
        // A font may arrive as a FontRef or as its configuration text, and both must give the same
        // TeX name, with /B and /I appended for bold and italic.
        EXPECT_EQ(convert(key, font.asConfig()), V("Not Installed/B/I"));
        EXPECT_EQ(convert(key, V()), V(""));
        break;
      case ConversionKind::OwnRule: {
        ++own;
        auto it = ownCases().find(key);
        // Has to be an ASSERT, because the iterator is dereferenced right after; an own rule added
        // without cases stops here with its key named.
        ASSERT_NE(it, ownCases().end()) << "no cases for " << key;
        for (const auto& c : it->second) {
          SCOPED_TRACE(settingText(c.in));
          EXPECT_EQ(convert(key, c.in), c.want);
        }
        break;
      }
    }
  }
  // The lookup above proves that each own rule has cases. Equal counts prove the reverse, that no
  // entry is left over for a key that was renamed or given another kind.
  EXPECT_EQ(own, ownCases().size());
}

// A path setting read from a configuration file reaches the job through
// the id its key names, in a print without a window as in the window.
TEST(ModelMapPaths, PathSettingsReadFromAFileReachTheirKeysId) {
  ViewModel v(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  std::ostringstream out;
  v.setConsole(out);
  v.loadConfig(IniDocument::parse("[project]\nselectxrfile = /xr/own.xrf\n"));
  // The option is called selectxrfile, but the model keeps the path under customXRfile, so loading
  // has to translate one name into the other. std::get would throw if the field held a list of
  // paths, as FrontPDFs does.
  EXPECT_EQ(std::get<Path>(v.pathField("customXRfile")).str(), "/xr/own.xrf");
  const ModelInfo& e = table()["project/selectxrfile"];
  ASSERT_TRUE(e.widget);
  // Reading through the row's own widget id must reach the same path, since a key with an id the
  // model does not connect to the field would load and then appear unset.
  EXPECT_EQ(settingText(v.get(*e.widget)), "/xr/own.xrf");
}

// Changes the fixture's state step by step, so the order of the lines matters: each expectation
// rests on the settings made before it.
TEST_F(ModelMapRows, OwnRulesThatReadOtherSettings) {
  model_.set("c_sensitive", true);
  // The fixture's maintitle is still set here, so it is c_sensitive that hides the title.
  EXPECT_EQ(convert("document/title", V()), V("[Unknown]"));
  EXPECT_EQ(convert("document/author", V()), V(""));
  model_.set("c_sensitive", false);
  model_.pubvars.erase("maintitle");
  EXPECT_EQ(convert("document/title", V()), V("[Unknown]"));  // no variable, no host settings

  // Setting the member switches the group to a single book, so the subject now comes from
  // ecb_book, "RUT", and the list passed in is ignored.
  model_.set("r_book_single", true);
  EXPECT_EQ(convert("document/subject", "GEN EXO"), V("RUT"));
  model_.set("c_inclFrontMatter", false);
  EXPECT_EQ(convert("project/frontincludes", V()), V(""));
  model_.set("c_applyWatermark", false);
  EXPECT_EQ(convert("paper/watermarkpdf", V()), V(""));
  model_.set("c_gridGraph", false);
  EXPECT_EQ(convert("paper/ifgrid", V()), V("%"));
  // Graph paper was turned off just above, so this shows that note lines alone are enough to make
  // paper/ifgrid live again; "%" needs both to be off.
  model_.set("c_noteLines", true);
  EXPECT_EQ(convert("paper/ifgrid", V()), V(""));
}

TEST_F(ModelMapRows, DecorationFilesFallBackToTheJobsLibraryFolder) {
  job_.emplace();
  job_->dict.set(std::string(LibraryPathKey), libraryPath());
  EXPECT_EQ(convert("fancy/endofbookpdf", V()), V(libraryPath() + "/decoration.pdf"));
  EXPECT_EQ(convert("fancy/pageborderpdf", V()), V("/pdf/border.pdf"));  // the field wins
  EXPECT_EQ(libraryPath(), pycodedir().generic_string());

  // A job whose dict lacks the library folder is an error, whereas having no job at all leaves the
  // key in the path. Code that makes a job must therefore fill in LibraryPathKey before
  // decorations are converted.
  job_->dict.clear();
  EXPECT_THROW_MSG(convert("fancy/endofbookpdf", V()), MissingKeyError, "Unknown key: /vellumixlibpath");
}

// A decoration turned on without a file of the user's prints the library's
// own: each default names a PDF that the data folder ships (a missing one
// stopped the print with a TeX error).
TEST_F(ModelMapRows, TheDefaultDecorationFilesAreShipped) {
  job_.emplace();
  job_->dict.set(std::string(LibraryPathKey), libraryPath());
  for (const char* key : {"fancy/pageborderpdf", "fancy/sectionheaderpdf", "fancy/endofbookpdf",
                          "fancy/versedecoratorpdf"}) {
    SCOPED_TRACE(key);
    // The fixture gives the page border a file of its own, which would win over the default. An
    // empty path counts as no file, so the rule falls back to the library's.
    model_.setPathField("pageborder", Path());
    V got = convert(key, V());
    ASSERT_NE(got.text(), nullptr);
    std::string path = *got.text();
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    // Filled with zero bytes first, so a file shorter than five bytes leaves some of them in place
    // and fails the comparison with the mark that opens a PDF.
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
  }
}

TEST_F(ModelMapRows, FontsLearnWhetherTheJobIsAnArchiveJob) {
  job_.emplace();
  job_->inArchive = true;
  // The job's archive flag leaves the TeX name as it is: the family, then /B alone, since this
  // font is bold but not italic.
  EXPECT_EQ(convert("document/fontbold", FontRef("Not Installed", "Bold")), V("Not Installed/B"));
}

// An empty text falls back to a default in these rules, but a wrong one must not. "inf" is refused
// although many number parsers accept it, and 1e300 is a valid number that paper/gutter cannot
// turn into a whole one, hence the different message.
TEST_F(ModelMapRows, NumberRulesRefuseTextsThatAreNoNumbers) {
  const struct {
    const char* key;
    V in;
    const char* message;
  } cases[] = {
      {"paper/margins", "wide", "Not a number: wide"},
      {"document/chapfrom", "one", "Not a number: one"},
      {"paper/fontfactor", "inf", "Not a number: inf"},
      {"paper/gutter", "1e300", "Number out of range: 1e+300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_THROW_MSG(convert(c.key, c.in), InvalidSettingError, c.message);
  }
}

// Rules must cope with a context that has neither model nor job. Pure arithmetic works as usual,
// with 60 / 100 giving "0.6" and 10 / 12 giving "0.83333333", while rules that read other settings
// fall back to "[Unknown]", an empty text or the bare library key.
TEST(ModelMapConversions, NeedNoViewModel) {
  ConversionContext none;
  const struct {
    const char* key;
    V in;
    V want;
  } cases[] = {
      {"poly/fraction", 60.0, "0.6"},
      {"paper/fontfactor", 10.0, "0.83333333"},
      {"paragraph/linespacing", 14.4, "14.4"},
      {"document/iffigshowcaptions", true, "false"},
      {"document/diglotcolour", "#FFFFFF", "1.00 1.00 1.00"},
      {"document/ifdiglotcolour", "#FFFFFF", "%"},
      {"document/title", V(), "[Unknown]"},
      {"project/frontincludes", V(), ""},
      {"fancy/endofbookpdf", V(), "/vellumixlibpath/decoration.pdf"},  // the key itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ModelMap::table()[c.key].process(none, c.in), c.want);
  }
}

}  // namespace
}  // namespace vellumix
