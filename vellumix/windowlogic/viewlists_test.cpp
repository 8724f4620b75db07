/*
 * Checks the list-building functions against literal expectations, mostly as tables of cases run
 * in a loop. Project lists are fed from entries made in memory, so stamps can be set exactly; only
 * the tests of projectEntries() and mappingFiles() touch the disk, each in its own temporary
 * folder. Widget classes are checked on a MemoryUiPort, to which a test must add a widget before
 * it counts as existing. Several tests pin the sizes of the fixed tables, so a deliberate change
 * to a table needs its number changed here too.
 */
#include "vellumix/windowlogic/viewlists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>

#include "support/testsupport.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// `n` projects "P00".."Pnn" in list order; `stamps` gives some of them a
// "unique.id" time by index.
std::vector<ProjectEntry> projects(int n, const std::vector<std::pair<int, std::int64_t>>& stamps = {}) {
  std::vector<ProjectEntry> out;
  for (int i = 0; i < n; ++i) {
    // Padding covers one digit only: the ids run "P09", "P10" and, in the large case, "P100".
    const std::string id = (i < 10 ? "P0" : "P") + std::to_string(i);
    // The path does not contain "_Vellumix", so no project counts as a resource until a test
    // changes its path. The stamp stays 0 and the flag false by default.
    out.push_back({{id, "guid-" + id, "/trees/main/" + id}});
  }
  // The index is not checked, so each one must be below `n`.
  for (const auto& [i, t] : stamps) out[i].stamp = t;
  return out;
}

// The ids come in row order, not by stamp, and the expected lists must be written that way.
std::vector<std::string> boldIds(const ProjectLists& lists) {
  std::vector<std::string> out;
  for (const auto& row : lists.projects)
    if (row.weight == kWeightBold) out.push_back(row.prjid);
  return out;
}

TEST(ProjectLists, RecentAreTheNewestTenthOfStampedProjects) {
  // In the second case 25 / 10 leaves 2 places, and stamps 40 and 30 beat 20 and 10. In the third
  // there are 2 places but one stamp, so one place stays unused. Ten projects are not more than
  // ten, so their stamps do not matter.
  const struct {
    const char* name;
    std::vector<ProjectEntry> prjs;
    std::vector<std::string> bold;
  } cases[] = {
      {"ten projects show none as recent", projects(10, {{1, 50}, {2, 60}, {3, 70}}), {}},
      {"25 projects, 4 stamped: the 2 newest", projects(25, {{3, 10}, {7, 40}, {12, 30}, {20, 20}}), {"P07", "P12"}},
      {"25 projects, 1 stamped: only that one", projects(25, {{9, 5}}), {"P09"}},
      {"no stamps: none", projects(30), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lists = projectLists(c.prjs);
    EXPECT_EQ(boldIds(lists), c.bold);
    for (const auto& row : lists.projects) {
      // The import row has a colour of its own and would fail the check below.
      if (row.guid == kImportRowGuid) continue;
      EXPECT_EQ(row.colour, row.weight == kWeightBold ? "#00008B" : "#000000") << row.prjid;
    }
  }
  // At most ten are recent, however many projects there are.
  std::vector<std::pair<int, std::int64_t>> all;
  // A tenth of 150 would be 15, so the cap of ten decides here. Every project is stamped, so none
  // is left out for lack of a stamp.
  for (int i = 0; i < 150; ++i) all.emplace_back(i, 1000 + i);
  EXPECT_EQ(boldIds(projectLists(projects(150, all))).size(), 10u);
}

TEST(ProjectLists, RowsKeepListOrderAndEndWithTheImportRow) {
  // Twelve projects leave 12 / 10 = 1 recent place, which goes to P04 as the only stamped one.
  auto prjs = projects(12, {{4, 100}});
  prjs[4].dir.path = "/trees/main/_Vellumix/P04";  // a resource project that is also recent
  prjs[5].dir.path = "/trees/main/_Vellumix/P05";
  prjs[2].termRenderings = true;
  prjs[8].termRenderings = true;
  const auto lists = projectLists(prjs);

  ASSERT_EQ(lists.projects.size(), 13u);
  // P04 ranks first by stamp but must still stand fifth in the list.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(lists.projects[i].prjid, prjs[i].dir.prjid);
  // Colour and weight are decided apart: the resource colour replaces the recent one, while the
  // bold weight remains.
  EXPECT_EQ(lists.projects[4], (ProjectRow{"P04", "guid-P04", kWeightBold, "#800080"}));
  EXPECT_EQ(lists.projects[5], (ProjectRow{"P05", "guid-P05", kWeightNormal, "#800080"}));
  EXPECT_EQ(lists.projects.back(), (ProjectRow{"Import...", "__IMPORT_PROJECT__", kWeightNormal, "#0000CD"}));
  ASSERT_EQ(lists.digprojects.size(), 12u);
  EXPECT_EQ(lists.digprojects[3].prjid, "P03");
  EXPECT_EQ(lists.digprojects[3].guid, "guid-P03");
  // Only the two flagged projects are listed, again in list order.
  ASSERT_EQ(lists.strongs.size(), 2u);
  EXPECT_EQ(lists.strongs[0].prjid, "P02");
  EXPECT_EQ(lists.strongs[1].prjid, "P08");
}

TEST(ProjectLists, FallbackIsTheNewestElseTheFirst) {
  // With three or four projects nothing is marked recent, so these cases show that the fallback is
  // chosen without that threshold. Stamps 7 and 7 leave P01 ahead of P03 because it comes first in
  // the list.
  const struct {
    const char* name;
    std::vector<ProjectEntry> prjs;
    std::optional<std::string> fallback;
  } cases[] = {
      {"newest stamp wins", projects(3, {{0, 5}, {2, 9}}), "P02"},
      {"equal stamps keep list order", projects(4, {{1, 7}, {3, 7}}), "P01"},
      {"no stamps: the first", projects(3), "P00"},
      {"no projects: none", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lists = projectLists(c.prjs);
    // Reduces the project to its id, so that a missing fallback and a wrong one can be compared
    // with the same expectation.
    EXPECT_EQ(lists.fallback ? std::optional(lists.fallback->prjid) : std::nullopt, c.fallback);
  }
  EXPECT_EQ(projectLists({}).projects.size(), 1u);  // the import row alone
}

TEST(ProjectLists, DropDownColumnsGrowWithRows) {
  // The first number counts projects, and the import row adds one: 15 projects make 16 rows and 2
  // columns, 31 make 32 rows and 3, and 63 make 64 rows and 5.
  const struct {
    int projects;
    int columns;
  } cases[] = {{0, 1}, {13, 1}, {14, 1}, {15, 2}, {30, 2}, {31, 3}, {46, 3}, {47, 4}, {63, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.projects);
    EXPECT_EQ(projectLists(projects(c.projects)).columns, c.columns);
  }
  // Called directly, the function takes rows, so 15 gives 1 here although 15 projects give 2
  // above.
  EXPECT_EQ(dropDownColumns(15), 1);
  EXPECT_EQ(dropDownColumns(16), 2);
}

TEST(ProjectLists, EntriesReadUniqueIdTimesAndTermRenderings) {
  testsupport::TempDir tmp;
  // Creates the folder too, since the files written below need it to exist.
  const auto make = [&](const std::string& id) {
    fs::create_directories(tmp / id);
    return ProjectDir{id, "g" + id, (tmp / id).string()};
  };
  const auto a = make("Alpha"), b = make("Beta"), c = make("Gamma");
  testsupport::writeFile(tmp / "Alpha" / "unique.id", "x");
  testsupport::writeFile(tmp / "Gamma" / "unique.id", "x");
  testsupport::writeFile(tmp / "Gamma" / "TermRenderings.xml", "<x/>");
  fs::create_directories(tmp / "Beta" / "TermRenderings.xml");  // a folder does not count
  const auto now = fs::last_write_time(tmp / "Alpha" / "unique.id");
  // The two "unique.id" files are written almost at the same moment and might get equal times.
  // Moving one back two hours makes the order certain.
  fs::last_write_time(tmp / "Alpha" / "unique.id", now - std::chrono::hours(2));

  const auto entries = projectEntries({a, b, c});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_GT(entries[0].stamp, 0);
  // Beta has no "unique.id", and that must show as 0 rather than as an error.
  EXPECT_EQ(entries[1].stamp, 0);
  EXPECT_GT(entries[2].stamp, entries[0].stamp);
  EXPECT_FALSE(entries[0].termRenderings);
  EXPECT_FALSE(entries[1].termRenderings);
  EXPECT_TRUE(entries[2].termRenderings);
  // Runs both steps together: real file times lead to the fallback, and Gamma is the newest though
  // last in the list.
  EXPECT_EQ(projectLists(entries).fallback->prjid, "Gamma");
}

TEST(DigitMappings, BuiltInNamesKeepValuesThenProjectFilesOnce) {
  ASSERT_EQ(allDigits().size(), 63u);
  EXPECT_EQ(allDigits().front(), "Default");
  EXPECT_EQ(allDigits().back(), "Western-Cham");
  // A set drops repeats, so an equal size proves that no name occurs twice.
  EXPECT_EQ(std::set<std::string_view>(allDigits().begin(), allDigits().end()).size(), 63u);

  // Six files give four rows, because "Zed.map" and "Abc.tec" repeat names already taken. "Gone"
  // is not a built-in name, so its remembered value disappears.
  const auto rows = digitRows({{"Thai", "thai-custom"}, {"Gone", "gone"}},
                              {"Zed.tec", "Abc.map", "Zed.map", "plain", "my.font.tec", "Abc.tec"});
  ASSERT_EQ(rows.size(), 63u + 4u);
  EXPECT_EQ(rows[0], (DigitRow{"Default", "default"}));
  EXPECT_EQ(rows[3], (DigitRow{"Arabic-Indic", "arabic-indic"}));
  const auto thai = std::find_if(rows.begin(), rows.end(), [](const DigitRow& r) { return r.first == "Thai"; });
  EXPECT_EQ(thai->second, "thai-custom");
  // Skips the 63 built-in rows; the rest must keep the order of the files and the case of their
  // names.
  EXPECT_EQ(std::vector<DigitRow>(rows.begin() + 63, rows.end()),
            (std::vector<DigitRow>{{"Zed", "Zed"}, {"Abc", "Abc"}, {"plain", "plain"}, {"my.font", "my.font"}}));
  // Without a project only the built-in names, values reset to lower case.
  const auto again = digitRows({}, {});
  EXPECT_EQ(again.size(), 63u);
  // "Thai" stands at index 56 of the built-in list. Its custom value from the earlier call is
  // gone, as nothing is kept between calls.
  EXPECT_EQ(again[56], (DigitRow{"Thai", "thai"}));
}

TEST(DigitMappings, FilesOfTheProjectsMappingFolder) {
  testsupport::TempDir tmp;
  // The temporary folder has no mappings folder yet, and the result must be an empty list, not an
  // exception.
  EXPECT_TRUE(mappingFiles(tmp.path()).empty());
  const auto dir = tmp / "shared" / "fonts" / "mappings";
  // The subfolder is there to show that only files are listed.
  fs::create_directories(dir / "sub");
  testsupport::writeFile(dir / "Farsi.tec", "x");
  testsupport::writeFile(dir / "Farsi.map", "x");
  auto files = mappingFiles(tmp.path());
  // The order in which a folder is walked is not specified, so the names are sorted before
  // comparing.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Farsi.map", "Farsi.tec"}));
  const auto rows = digitRows({}, files);
  // Both files have the stem "Farsi" and share one row: 63 + 1.
  EXPECT_EQ(rows.size(), 64u);
  EXPECT_EQ(rows.back(), (DigitRow{"Farsi", "Farsi"}));
}

// A widget the window lacks is passed over without a word.
TEST(ObjectClasses, WidgetsGetTheirClassesAndMissingOnesArePassedOver) {
  MemoryUiPort ui;
  std::size_t widgets = 0;
  for (const auto& oc : objectClasses())
    for (auto wid : oc.widgets) {
      ++widgets;
      // Two listed ids are held back, so that the call below meets widgets the port does not have.
      if (wid != "nbk_PicList" && wid != "lb_style_gloss|rb") ui.add(wid);
    }
  // Counts pairs of widget and class, so a widget in two groups counts twice.
  EXPECT_EQ(widgets, 69u);
  addObjectClasses(ui);
  // Passing over a missing widget must not create it.
  EXPECT_FALSE(ui.exists("nbk_PicList"));
  const struct {
    const char* wid;
    std::vector<const char*> has;
  } cases[] = {
      {"btn_refreshFonts", {"printbutton", "stybutton"}}, {"nbk_Main", {"mainnb"}},
      {"col_noteLines", {"tinybutton"}},                    {"lb_style_cat:coverwhole|esb", {"stylinks"}},
      {"l_thumbHorizontalR", {"thumbtabs"}},                {"c_quickRun", {"smallbutton"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wid);
    for (auto cls : c.has) EXPECT_TRUE(ui.hasClass(c.wid, cls)) << cls;
  }
  // Widgets taken for later are neither looked for nor given a class now.
  MemoryUiPort partial;
  // Only one widget exists here, yet the callback must be offered the others as well; it is asked
  // before the port is.
  partial.add("nbk_Main");
  std::vector<std::pair<std::string, std::string>> taken;
  addObjectClasses(partial, [&](std::string_view wid, std::string_view cls) {
    // False means the widget is not claimed, so it gets its class at once.
    if (wid == "nbk_Main") return false;
    taken.emplace_back(wid, cls);
    return true;
  });
  EXPECT_TRUE(partial.hasClass("nbk_Main", "mainnb"));
  // "nbk_Main" is listed once, so every pair but one is claimed.
  EXPECT_EQ(taken.size(), widgets - 1);
  EXPECT_NE(std::find(taken.begin(), taken.end(), std::pair<std::string, std::string>("col_noteLines", "tinybutton")),
            taken.end());
  EXPECT_FALSE(ui.hasClass("nbk_Main", "viewernb"));
}

TEST(PopupMenus, CurrentChoiceIsBoldInItsColour) {
  // The third label has markup inside, which must come through nested and unescaped.
  const struct {
    const char* label;
    bool current;
    std::string_view colour;
    const char* markup;
  } cases[] = {
      {"Basic", true, kLevelMenuColour, R"(<span foreground="#0000CD"><b>Basic</b></span>)"},
      {"Basic", false, kLevelMenuColour, "Basic"},
      {"Preview <i>window</i>", true, kShowPDFMenuColour,
       R"(<span foreground="medium blue"><b>Preview <i>window</i></b></span>)"},
  };
  for (const auto& c : cases) EXPECT_EQ(menuLabelMarkup(c.label, c.current, c.colour), c.markup) << c.label;
}

TEST(WindowStyle, HasTheWindowsRules) {
  // Copied into a string so that the checks below can count and search in it.
  const std::string css(windowCss());
  // Each rule has one pair of braces, so the count of either brace is the number of rules, and
  // equal counts catch an unclosed one.
  EXPECT_EQ(std::count(css.begin(), css.end(), '{'), 35);
  EXPECT_EQ(std::count(css.begin(), css.end(), '}'), 35);
  for (const char* rule : {".tinybutton { font-size: 3pt; border: none;", "button { transition: color 0.3s ease-in-out; }",
                           ".mainnb tab:checked label { font-weight: bold; }",
                           "combobox.highlighted { border: 3px solid peachpuff; border-radius: 4px; }",
                           ".yellowlighted { background-color: rgb(255,255,102);"})
    EXPECT_NE(css.find(rule), std::string::npos) << rule;
}

TEST(ProcessingNeeded, ListsTheWidgetsThatNeedTheTextsAgain) {
  const auto& ids = processingNeeded();
  EXPECT_EQ(ids.size(), 77u);
  EXPECT_EQ(std::set<std::string_view>(ids.begin(), ids.end()).size(), 77u);
  for (const char* wid : {"c_hyphenate", "fcb_script", "btn_chooseBibleModule", "s_minSpace", "r_book_single"})
    EXPECT_TRUE(needsProcessing(wid)) << wid;
  // "r_book" is only the beginning of listed ids and must not match.
  for (const char* wid : {"c_quickRun", "s_fontsize", "r_book", ""}) EXPECT_FALSE(needsProcessing(wid)) << wid;
}

TEST(ProcessingNeeded, SignalByWidgetKind) {
  // The last row holds kinds that are not watched, among them the empty name; they must give no
  // signal rather than a default one.
  const struct {
    const char* kind;
    std::optional<std::string_view> signal;
  } cases[] = {
      {"GtkCheckButton", "toggled"}, {"GtkToggleButton", "toggled"},      {"GtkRadioButton", "toggled"},
      {"GtkComboBox", "changed"},    {"GtkComboBoxText", "changed"},      {"GtkEntry", "changed"},
      {"GtkSearchEntry", "changed"}, {"GtkSpinButton", "value-changed"}, {"GtkButton", "clicked"},
      {"GtkLabel", std::nullopt},    {"GtkFontButton", std::nullopt},    {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(changeSignal(c.kind), c.signal) << c.kind;
}

}  // namespace
}  // namespace vellumix
