#include "vellumix/model/initvalues.h"

#include <gtest/gtest.h>

#include <set>

#include "support/testsupport.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

TEST(InitialValuesTable, ReadsTextsAsTheConfigurationReaderDoes) {
  auto table = parseInitialValues(
      R"j({"s_fontsize": "10.5", "c_mainBodyText": "true", "ecb_pagesize": "148mm, 210mm (A5)", "c_includeXrefs": "false"})j",
      "t.json");
  ASSERT_EQ(table.size(), 4u);
  // The file's order is kept.
  EXPECT_EQ(table[0].widget, "s_fontsize");
  EXPECT_EQ(table[0].value, SettingValue(10.5));
  EXPECT_EQ(table[1].value, SettingValue(true));
  EXPECT_EQ(table[2].value, SettingValue("148mm, 210mm (A5)"));
  EXPECT_EQ(table[3].value, SettingValue(false));
}

TEST(InitialValuesTable, RefusesWhatNoSettingTakes) {
  const struct {
    const char* json;
    const char* msg;
  } cases[] = {
      {"[1]", "t.json: not a JSON object"},
      {"{", "t.json: not a JSON text"},
      {R"j({"c_mainBodyText": true})j", "t.json: c_mainBodyText: the value must be a text"},
      {R"j({"c_noSuchSetting": "true"})j", "t.json: c_noSuchSetting: no setting of the key map has this id"},
      {R"j({"s_fontsize": "ten"})j", "t.json: s_fontsize: Not a number: ten"},
      {R"j({"c_justify": "yes please"})j", "t.json: c_justify: Not a boolean: yes please"},
      {R"j({"ecb_pagesize": "None"})j", "t.json: ecb_pagesize: \"None\" gives no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_THROW_MSG(parseInitialValues(c.json, "t.json"), InvalidValueError, c.msg);
  }
}

// The program's own table: every value is one its setting takes, and a
// fresh publication prints its text with chapter and verse numbers, while
// footnotes and cross-references stay off as a proof leaves them out.
TEST(InitialValuesTable, TheProgramsTableStartsAReadablePublication) {
  std::map<std::string, SettingValue> byId;
  for (const auto& v : initialValues()) EXPECT_TRUE(byId.emplace(v.widget, v.value).second) << v.widget;
  const std::pair<const char*, SettingValue> expected[] = {
      {"c_mainBodyText", true},   {"c_chapterNumber", true},    {"c_verseNumbers", true},
      {"c_sectionHeads", true},   {"c_bookIntro", true},        {"c_justify", true},
      {"c_includeFootnotes", false}, {"c_includeXrefs", false}, {"ecb_pagesize", "148mm, 210mm (A5)"},
      {"s_fontsize", 10.0},       {"s_linespacing", 12.0},
  };
  for (const auto& [id, value] : expected) {
    ASSERT_TRUE(byId.contains(id)) << id;
    EXPECT_EQ(byId[id], value) << id;
  }
}

}  // namespace
}  // namespace vellumix

namespace vellumix {
namespace {

// The colour and choice settings that start unset, and why: the window
// shows them empty too (the book scope: unset reads as one book, as the
// window's "single" does).
const std::set<std::string, std::less<>>& startingUnset() {
  static const std::set<std::string, std::less<>> ids = {
      // The books: a configuration opens with the project's first book.
      "r_book", "ecb_book", "ecb_booklist",
      // Texts and choices of the user's own: none until chosen.
      "ecb_licenseText", "fcb_marginVrsPosn", "fcb_colXRside",
      // Choices whose change makes the texts be prepared again: unset reads
      // as "ai" (glossary words as marked), all books and no list.
      "fcb_glossaryMarkupStyle", "fcb_filterXrefs", "fcb_xRefExtListSource",
      // The dialogs' own lists, filled when they open.
      "fcb_coverBorder", "fcb_strongsFallbackProj", "fcb_strongsMajorLg", "fcb_strongsNdxBookId", "fcb_impProject",
      "ecb_impConfig", "ecb_targetProject", "ecb_targetConfig"};
  return ids;
}

// Every colour and choice setting of the key map (colour buttons, choice
// lists, radio groups) starts with the value the window shows, or is one
// of the few that start unset on purpose: a print without the window never
// reads an empty value where the window has one.
TEST(InitialValuesTable, EveryColourAndChoiceSettingStartsWithAValue) {
  std::set<std::string, std::less<>> named;
  for (const auto& v : initialValues()) {
    named.insert(v.widget);
    EXPECT_FALSE(startingUnset().contains(v.widget)) << v.widget;
  }
  std::size_t checked = 0;
  for (const auto& e : ModelMap::table()) {
    if (!e.saved()) continue;
    std::string_view id = *e.widget;
    bool choice = id.starts_with("col_") || id.starts_with("fcb_") || id.starts_with("ecb_") ||
                  (id.starts_with("r_") && !radioMember(id));
    if (!choice) continue;
    ++checked;
    EXPECT_TRUE(named.contains(id) || startingUnset().contains(id)) << id << " (" << e.texname << ") has no initial value";
  }
  EXPECT_GT(checked, 40u);
}

}  // namespace
}  // namespace vellumix
