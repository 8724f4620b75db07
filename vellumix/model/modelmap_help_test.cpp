// The help of the key map and the page docs/settings.md made from it.
#include "vellumix/model/modelmap_help.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/testsupport.h"
#include "vellumix/model/initvalues.h"
#include "vellumix/model/modelmap.h"

namespace vellumix {
namespace {

TEST(SettingHelp, EveryKeyOfTheMapHasALine) {
  for (const auto& e : ModelMap::table()) {
    SCOPED_TRACE(std::string(e.texname));
    const SettingHelp* h = settingHelp(e.texname);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->what.empty());
    EXPECT_EQ(h->what.find('\n'), std::string_view::npos);
  }
  EXPECT_EQ(settingHelp("paper/nosuchkey"), nullptr);
}

TEST(SettingHelp, KindsFromTheWidgetIdAndTheTable) {
  const struct {
    std::string key, kind;
  } cases[] = {
      {"paper/cropmarks", "true or false"},
      {"finishing/pgsperspread", "choice: 1, 2, 4 or 8"},
      {"paper/margins", "number: millimetres"},
      {"document/fontregular", "font"},
      {"paper/watermarkpdf", "file path"},  // a path field: -D does not reach it
      {"grid/majorcolor", "colour"},
      {"notes/fnpos", "choice: normal, column or endnote"},
      {"document/multibook", "true or false"},  // a radio member
      {"document/title", "computed"},
      {"config/notes", "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(settingKind(ModelMap::table()[c.key], settingHelp(c.key)), c.kind);
  }
}

TEST(SettingsPage, NamesPlacesIdsAndDefaults) {
  std::string page = settingsPage();
  for (std::string row : {
           "| `pagesize` | `ecb_pagesize` | text: a width and a height with units, such as 148mm, 210mm (A5); 5.5in x "
           "8.5in | 148mm, 210mm (A5) | Page size: width, height and an optional name |",
           "| `includefootnotes` | `c_includeFootnotes` | true or false | false | Prints footnotes (off unless turned on) |",
           "| `watermarkpdf` | — | file path | unset | The watermark PDF |",
           "| `L_` | `c_diglot` | TeX only: \"L\" when the print is a diglot (the first column's code) |",
       }) {
    EXPECT_NE(page.find(row + "\n"), std::string::npos) << row;
  }
  // A key the file repeats says so; values never in the file are listed apart.
  EXPECT_NE(page.find("| `xyadvance` | `s_gridMinorDivisions` | number | 5 | Repeats `grid/divisions` for TeX: the "
                      "step between minor grid lines |"),
            std::string::npos);
  EXPECT_NE(page.find("| `paper/ifgrid` | — | TeX only:"), std::string::npos);
}

// The default column gives every setting with an initial value that value,
// and no help row names a default of its own for it.
TEST(SettingsPage, DefaultsAreTheInitialValues) {
  const std::string page = settingsPage();
  for (const auto& v : initialValues()) {
    for (const auto& e : ModelMap::table()) {
      if (!e.saved() || e.widget != v.widget) continue;
      SCOPED_TRACE(std::string(e.texname));
      const SettingHelp* h = settingHelp(e.texname);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->dflt, "");
      const std::string row = "| `" + std::string(e.option()) + "` | `" + v.widget + "` | " + settingKind(e, h) +
                              " | " + v.text + " |";
      EXPECT_NE(page.find(row), std::string::npos) << row;
    }
  }
}

// The committed page is the page the program makes.  scripts/settings_doc.sh
// writes it anew (this test with VELLUMIX_WRITE_SETTINGS_DOC set).
TEST(SettingsPage, CommittedPageIsUpToDate) {
  const auto file = testsupport::sourceDir() / "docs" / "settings.md";
  const std::string page = settingsPage();
  if (std::getenv("VELLUMIX_WRITE_SETTINGS_DOC")) testsupport::writeFile(file, page);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(testsupport::readFile(file) == page)
      << "docs/settings.md is out of date: run scripts/settings_doc.sh and commit the page";
}

}  // namespace
}  // namespace vellumix
