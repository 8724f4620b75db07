/*
 * Checks the settings reader and the menu builders with documents parsed from short texts, so no
 * settings file or widget is needed. The reader is tried without settings, with good values and
 * with unreadable ones, since its main rule is to fall back to a default key by key. The menu
 * tests compare the markup as well as the current flag, because the two have to agree on the same
 * row.
 */
#include "vellumix/windowlogic/windowsetup.h"

#include <gtest/gtest.h>

#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

TEST(WindowSetup, InitChoicesDefaultsWithoutSettings) {
  const IniDocument empty;
  // The cast gives both list elements one pointer type; a bare nullptr would stop the list's type
  // from being deduced.
  for (const IniDocument* uc : {static_cast<const IniDocument*>(nullptr), &empty}) {
    InitChoices c = readInitChoices(uc);
    EXPECT_EQ(c.uilevel, 4);
    EXPECT_FALSE(c.quickrun);
    EXPECT_TRUE(c.updatepdf);
    EXPECT_TRUE(c.bkview);
    EXPECT_EQ(c.mruBooks, std::vector<std::string>{""});  // one empty entry
    EXPECT_EQ(c.noInt, std::nullopt);                     // never chosen
    EXPECT_EQ(c.showPDFmode, "preview");
  }
}

TEST(WindowSetup, InitChoicesFromTheUserSettings) {
  // The keys here are in lower case although the reader asks for "mruBooks" and "showPDFmode", so
  // the lookup has to ignore case. The indented line continues the value above it and arrives as a
  // second line without its tab.
  IniDocument uc = IniDocument::parse(
      "[init]\nuserinterface = 2\nquickrun = True\nupdatepdf = false\nbkview = 0\n"
      "mrubooks = GEN EXO\n\tMAT-REV\nnointernet = false\nshowpdfmode = sysviewer\n");
  InitChoices c = readInitChoices(&uc);
  EXPECT_EQ(c.uilevel, 2);
  EXPECT_TRUE(c.quickrun);
  EXPECT_FALSE(c.updatepdf);
  EXPECT_FALSE(c.bkview);
  EXPECT_EQ(c.mruBooks, (std::vector<std::string>{"GEN EXO", "MAT-REV"}));
  EXPECT_EQ(c.noInt, false);
  EXPECT_EQ(c.showPDFmode, "sysviewer");

  // Values that cannot be read keep the defaults.
  IniDocument odd = IniDocument::parse("[init]\nuserinterface = lots\nquickrun = maybe\nmrubooks =\nnointernet = yes\n");
  // "yes" is a readable boolean and "maybe" is not; an empty book list counts as an absent one.
  InitChoices d = readInitChoices(&odd);
  EXPECT_EQ(d.uilevel, 4);
  EXPECT_FALSE(d.quickrun);
  EXPECT_EQ(d.mruBooks, std::vector<std::string>{""});
  EXPECT_EQ(d.noInt, true);

  // Levels run from 1 to 6: a number outside them is the default.
  const struct { const char* text; int level; } levels[] = {{"1", 1}, {"6", 6}, {"8", 4}, {"0", 4}, {"-3", 4}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.text);
    IniDocument doc = IniDocument::parse(std::string("[init]\nuserinterface = ") + l.text + "\n");
    EXPECT_EQ(readInitChoices(&doc).uilevel, l.level);
  }
}

std::vector<MenuRow> languages() { return {{"English", "en"}, {"Français", "fr"}, {"Deutsch", "de"}}; }

TEST(WindowSetup, LanguageMenuMarksTheLanguageInUse) {
  struct Case {
    const char* lang;
    int current;  // -1: none
  };
  // The numbers are positions in languages(). The empty language marks no row, as it does not
  // begin with any of the codes.
  const Case cases[] = {{"fr_FR.UTF-8", 1}, {"fr", 1}, {"en", 0}, {"de_CH", 2}, {"ko", -1}, {"", -1}};
  for (const auto& c : cases) {
    auto items = languageMenu(languages(), c.lang);
    ASSERT_EQ(items.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(items[i].current, i == c.current) << c.lang << " " << i;
      EXPECT_EQ(items[i].value, languages()[i].value);
      // Copied into a string of its own, because the vector that languages() returns is gone at
      // the end of this statement.
      std::string plain = languages()[i].label;
      EXPECT_EQ(items[i].markup, i == c.current ? "<span foreground=\"medium blue\"><b>" + plain + "</b></span>" : plain);
    }
  }
}

TEST(WindowSetup, LevelAndShowPDFMenus) {
  std::vector<MenuRow> levels = {{"Minimal", "1"}, {"Basic", "2"}, {"Full", "4"}};
  // Level 4 is the third row, which shows that the row is found by its value and not by its
  // position.
  auto items = levelMenu(levels, 4);
  EXPECT_EQ(items[2].markup, "<span foreground=\"#0000CD\"><b>Full</b></span>");
  EXPECT_EQ(items[0].markup, "Minimal");
  EXPECT_FALSE(items[1].current);
  std::vector<MenuRow> modes = {{"Preview", "preview"}, {"System viewer", "sysviewer"}, {"Folder", "openfolder"}};
  auto shown = showPDFMenu(modes, "openfolder");
  EXPECT_TRUE(shown[2].current);
  EXPECT_EQ(shown[2].markup, "<span foreground=\"medium blue\"><b>Folder</b></span>");
  EXPECT_EQ(shown[0].markup, "Preview");
}

TEST(WindowSetup, SplashAndDelayTexts) {
  EXPECT_EQ(splashCommand("/opt/vx/bin", "/opt/vx/data/splash.glade"),
            (std::vector<std::string>{"/opt/vx/bin/runsplash", "/opt/vx/data/splash.glade"}));
  EXPECT_EQ(updateDelayText(3.0), "(3s delay)");
  EXPECT_EQ(updateDelayText(1.5), "(1.5s delay)");
}

}  // namespace
}  // namespace vellumix
