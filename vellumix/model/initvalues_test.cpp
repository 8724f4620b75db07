#include "vellumix/model/initvalues.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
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
