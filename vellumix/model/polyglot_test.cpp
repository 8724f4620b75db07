/*
 * Checks PolyglotConfig by driving it with small configurations parsed from strings and comparing
 * the resulting texts, fields and settings. The tests follow a column's path: reading a section,
 * writing it back with or without a difference base, then overriding job settings and filling a
 * view model. The last one checks the configmap table itself against the key map.
 */
#include "vellumix/model/polyglot.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/view.h"

namespace vellumix {
namespace {

// Starts from a fresh config, so whatever the section lacks stays empty apart from captions. Tests
// that need earlier values call readConfig on their own object.
PolyglotConfig readSection(const std::string& ini, std::string_view sect = "diglot_R") {
  PolyglotConfig pc;
  pc.readConfig(IniDocument::parse(ini), sect);
  return pc;
}

TEST(PolyglotConfig, ReadsEveryOptionOfItsSection) {
  auto pc = readSection(
      "[diglot_R]\ncode = R\nprojectid = WEBT\nprojectguid = 0123\nconfig = Default\npage = 1\nfraction = 45.5\n"
      "weight = 60\nfontsize = 11\nbaseline = 13.2\ncaptions = true\nbackcolor = #FFEEDD\n");
  // The numbers show the display form, where 60 becomes "60.0"; writeConfig uses another form, in
  // which 50.0 becomes "50".
  EXPECT_EQ(pc.str(), "polyglot config (R, WEBT, 0123, Default, 1, 45.5, 60.0, 11.0, 13.2, True, #FFEEDD)");
  EXPECT_EQ(PolyglotConfig().str(),
            "polyglot config (None, None, None, None, None, None, None, None, None, None, None)");
}

TEST(PolyglotConfig, ReadsCaptionsLeniently) {
  const struct {
    const char* line;
    bool want;
  } cases[] = {
      {"captions = YES\n", true},
      {"captions =  on \n", true},
      {"captions = 1\n", true},
      {"captions = True\n", true},
      {"captions = maybe\n", false},
      {"captions = off\n", false},
      {"", false},  // absent: false
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The left side is an optional, and an empty one doesn't equal false. The absent case
    // therefore passes only if reading gave captions a value.
    EXPECT_EQ(readSection("[diglot_R]\n" + std::string(c.line)).captions, c.want);
  }
}

TEST(PolyglotConfig, KeepsFieldsWhoseOptionsAreAbsent) {
  PolyglotConfig pc;
  pc.prj = "OLD";
  pc.fraction = 30;
  pc.captions = true;
  pc.readConfig(IniDocument::parse("[diglot_A]\ncode = A\n"), "diglot_A");
  EXPECT_EQ(pc.code, "A");
  EXPECT_EQ(pc.prj, "OLD");
  EXPECT_EQ(pc.fraction, 30.0);
  EXPECT_EQ(pc.captions, false);                                            // a boolean always takes a value
  // The document has a section, but not the one asked for, so code stays "A" rather than becoming
  // "B".
  pc.readConfig(IniDocument::parse("[diglot_B]\ncode = B\n"), "diglot_A");  // no such section
  EXPECT_EQ(pc.code, "A");
}

TEST(PolyglotConfig, ReportsNumbersThatAreNoNumbers) {
  testsupport::LogCapture log;
  PolyglotConfig pc;
  // Gives weight a value beforehand, so that the check below proves a bad number clears the field
  // instead of keeping the old one.
  pc.weight = 50;
  EXPECT_NO_THROW(pc.readConfig(
      IniDocument::parse("[diglot_R]\nfraction = wide\nweight = nan\nfontsize = 1e999\nbaseline = 14\n"), "diglot_R"));
  // Compares the whole list, so an extra warning, such as one for the valid baseline, would fail
  // too. The messages come in row order.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                R"([diglot_R] fraction: "wide" is not a number; left without a value)",
                                R"([diglot_R] weight: "nan" is not a number; left without a value)",
                                R"([diglot_R] fontsize: "1e999" is not a number; left without a value)",
                            }));
  EXPECT_EQ(pc.fraction, std::nullopt);
  EXPECT_EQ(pc.weight, std::nullopt);
  EXPECT_EQ(pc.fontsize, std::nullopt);
  EXPECT_EQ(pc.baseline, 14.0);
}

TEST(PolyglotConfig, WritesFieldsThatHaveValues) {
  PolyglotConfig pc;
  pc.code = "R";
  pc.prj = "WEBT";
  // Has more decimals than the written form keeps: it is stored as 33.333, and that is what the
  // read back below yields.
  pc.fraction = 33.3333;
  pc.fontsize = 50.0;
  // False is still a value, so it must be written; only an empty optional leaves its option out.
  pc.captions = false;
  pc.color = "rgb(255,0,0)";
  IniDocument config;
  pc.writeConfig(config, "diglot_R");
  EXPECT_EQ(config.write(),
            "[diglot_R]\ncode = R\nprojectid = WEBT\nfraction = 33.333\nfontsize = 50\ncaptions = false\n"
            "backcolor = rgb(255,0,0)\n\n");

  PolyglotConfig back;
  back.readConfig(config, "diglot_R");
  EXPECT_EQ(back.str(), "polyglot config (R, WEBT, None, None, None, 33.333, None, 50.0, None, False, rgb(255,0,0))");

  IniDocument empty;
  PolyglotConfig().writeConfig(empty, "diglot_L");
  EXPECT_FALSE(empty.has_section("diglot_L"));  // nothing to write, no section
}

TEST(PolyglotConfig, PassesOverValuesOfTheDifferenceBase) {
  PolyglotConfig pc;
  pc.code = "R";
  pc.fraction = 50;
  pc.captions = true;
  // Code and fraction match the column's texts and are passed over, while captions differ. The
  // output should therefore hold captions alone, in a section added for it.
  IniDocument base = IniDocument::parse("[diglot_R]\ncode = R\nfraction = 50\ncaptions = false\n");
  IniDocument config;
  pc.writeConfig(config, "diglot_R", &base);
  EXPECT_EQ(config.write(), "[diglot_R]\ncaptions = true\n\n");
}

TEST(PolyglotConfig, OverridesTheColumnsJobSettings) {
  PolyglotConfig pc;
  pc.fraction = 60;
  pc.fontsize = 10;
  pc.baseline = 14.4;
  pc.captions = true;
  pc.color = "#FFFFFF";
  JobSettings job;
  job.dict.set("paper/margins", "12");
  pc.updateTM(job);
  // Lists the settings in the order the dictionary should yield them: the one set beforehand, then
  // the keys in row order. A fraction of 60 per cent becomes "0.6", and captions that are on
  // arrive as "true" after being negated first and then converted.
  const std::vector<std::pair<std::string, SettingValue>> want = {
      {"paper/margins", "12"},
      {"poly/fraction", "0.6"},
      {"paper/fontfactor", "0.83333333"},
      {"paragraph/linespacing", "14.4"},
      {"document/iffigshowcaptions", "true"},  // captions on: shown
      {"document/diglotcolour", "1.00 1.00 1.00"},
      {"document/ifdiglotcolour", "%"},
  };
  // Stops the test on a size mismatch, which keeps want[i] within bounds in the loop below.
  ASSERT_EQ(job.dict.size(), want.size());
  std::size_t i = 0;
  for (const auto& [k, v] : job.dict) {
    EXPECT_EQ(k, want[i].first);
    EXPECT_EQ(v, want[i].second) << k;
    ++i;
  }

  // Runs a second update on the same job, showing that a value set by an earlier update is
  // replaced.
  pc.captions = false;
  pc.updateTM(job);
  EXPECT_EQ(job.dict.at("document/iffigshowcaptions"), SettingValue("false"));
}

TEST(PolyglotConfig, LeavesJobSettingsOfEmptyFieldsAlone) {
  PolyglotConfig pc;
  pc.color = "rgb(200,220,240)";
  JobSettings job;
  // Both settings are given values beforehand while their fields stay empty, so any write by
  // updateTM to these keys with another value would show.
  job.dict.set("document/iffigshowcaptions", "%");
  job.dict.set("poly/fraction", "0.5");
  pc.updateTM(job);
  EXPECT_EQ(job.dict.at("poly/fraction"), SettingValue("0.5"));
  EXPECT_EQ(job.dict.at("document/iffigshowcaptions"), SettingValue("%"));
  // Each channel is divided by 255 and rounded to two places: 200 gives 0.78, 220 gives 0.86 and
  // 240 gives 0.94. The second key is "" for this colour, whereas white gives "%" in the test
  // above.
  EXPECT_EQ(job.dict.at("document/diglotcolour"), SettingValue("0.78 0.86 0.94"));
  EXPECT_EQ(job.dict.at("document/ifdiglotcolour"), SettingValue(""));

  PolyglotConfig none;
  JobSettings untouched;
  none.updateTM(untouched);
  EXPECT_TRUE(untouched.dict.empty());
}

TEST(PolyglotConfig, CopiesEveryFieldIntoAViewModel) {
  std::ostringstream out;
  ViewModel view(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  view.setConsole(out);
  PolyglotConfig pc;
  pc.code = "A";
  pc.fontsize = 11;
  pc.captions = true;
  pc.updateView(view);
  // Covers both texts for an empty field, "0" for fraction and "None" for the others, along with
  // one set field of each kind.
  const struct {
    const char* wid;
    const char* want;
  } cases[] = {
      {"polycode_", "A"},        {"polyprojectid_", "None"}, {"polyfraction_", "0"},     {"polyweight_", "None"},
      {"polyfontsize_", "11.0"}, {"polycaptions_", "True"},  {"polybackcolor_", "None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wid);
    EXPECT_EQ(view.get(c.wid), SettingValue(c.want));
  }
}

TEST(PolyglotConfig, NamesItsJobSettingsInTheKeyMap) {
  for (const auto& row : PolyglotConfig::configmap) {
    for (const auto& tk : row.texkeys) {
      if (tk.key.empty()) continue;
      SCOPED_TRACE(std::string(tk.key));
      // updateTM stores a value unconverted when its key isn't in the map, so a misspelt key would
      // go unnoticed there; this check catches it.
      EXPECT_NE(ModelMap::table().find(tk.key), nullptr);
    }
  }
  // One row of each kind pins the match between the FieldType order and the variant's
  // alternatives, on which the cast in type() rests. The fixed indexes must follow if rows are
  // moved.
  EXPECT_EQ(PolyglotConfig::configmap[5].type(), PolyglotConfig::FieldType::Number);
  EXPECT_EQ(PolyglotConfig::configmap[9].type(), PolyglotConfig::FieldType::Boolean);
  EXPECT_EQ(PolyglotConfig::configmap[10].type(), PolyglotConfig::FieldType::Text);
}

}  // namespace
}  // namespace vellumix
