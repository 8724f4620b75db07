/*
 * Checks the decisions about levels, links, sensitivity, tab labels and locks without a real
 * window. Functions that return a plan are checked on the plan itself, and also by applying it to
 * a MemoryUiPort and reading visibility and sensitivity back. The sensitivity tests add a few
 * widgets, set a key's value, run sensiVisible or applyAllSensitivities with a probe that reads
 * the same port, and then look at the dependants. Many tests carry one port through several steps,
 * so a later step has to undo what an earlier one left behind. The order of the steps is therefore
 * part of those tests.
 */
#include "vellumix/windowlogic/uilevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vellumix {
namespace {

bool has(const std::vector<std::string>& v, std::string_view id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}

// Pins the sizes of the tables, so an id dropped or added by accident fails here. A deliberate
// change to a table needs its number changed too.
TEST(UiLevels, ListSizes) {
  EXPECT_EQ(uiMinimal().size(), 88u);
  // The set drops repeats, so 87 against 88 means exactly one surplus entry in the minimal list.
  EXPECT_EQ(std::set<std::string_view>(uiMinimal().begin(), uiMinimal().end()).size(), 87u);
  EXPECT_EQ(uiBasic().size(), 214u);  // with the image-set install button, which has an id of its own
  EXPECT_EQ(uiNoToggleVisible().size(), 9u);
  EXPECT_EQ(uiKeepHidden().size(), 31u);
  EXPECT_EQ(webLinkWidgets().size(), 16u);
  EXPECT_EQ(smallDialogButtons().size(), 24u);
  EXPECT_EQ(smallDialogButtons().front(), "btn_dbl_cancel");
  EXPECT_EQ(showActiveTabs().size(), 9u);
  // (The import's "everything" greys its categories out, and a diglot the
  // one-column choice: non-sensitivities.)
  EXPECT_EQ(sensitivities().size(), 81u);
  EXPECT_EQ(nonsensitivities().size(), 14u);
}

TEST(UiLevels, ParseLevel) {
  // Text that is not a whole number warns, and "2x" shows that leading digits are not enough.
  // Numbers outside 1 to 6, such as 0 or "7", fall back to 4 without a warning.
  const struct {
    SettingValue ui;
    int level;
    bool warns;
  } cases[] = {
      {"abc", 4, true}, {"", 4, true}, {"5", 5, false}, {"1", 1, false}, {0, 4, false},
      {7, 4, false},    {6, 6, false}, {"0", 4, false}, {"7", 4, false}, {"2x", 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(settingText(c.ui));
    auto got = parseUiLevel(c.ui);
    EXPECT_EQ(got.level, c.level);
    EXPECT_EQ(got.warning.has_value(), c.warns);
  }
  EXPECT_EQ(parseUiLevel("abc").warning.value_or(""), "Unexpected ui value of abc");
}

// Mixes ids that the rules treat differently: btn_menu appears from level 2, c_mirrorpages from
// level 4, c_hyphenate only at level 6, tb_Logging never, and btn_deleteConfig is greyed rather
// than hidden. The list is deliberately unsorted here, so the order checks on the plans mean
// something.
const std::vector<std::string> controls = {"btn_menu",         "tb_Basic",    "c_mirrorpages",
                                           "tb_Logging",       "lb_homePage", "c_hyphenate",
                                           "btn_deleteConfig", "tb_Printers", "tb_Diglot",
                                           "btn_menu_level",   "l_menu_level"};

TEST(UiLevels, SwitchShowsTheListsOfTheLevelsNotAbove) {
  // No settingOn is passed, so levelSwitch has to cope with an empty function, at level 6 below as
  // well.
  auto shown = [](int level) { return levelSwitch({.level = level, .controls = controls}).show; };
  EXPECT_EQ(shown(1), (std::vector<std::string>{"btn_menu_level", "l_menu_level"}));  // only the level menu
  EXPECT_TRUE(has(shown(2), "btn_menu"));
  EXPECT_FALSE(has(shown(2), "c_mirrorpages"));
  // The lists start at levels 2 and 4, so 3 adds nothing to 2 and 5 nothing to 4. Comparing whole
  // vectors pins the order too.
  EXPECT_EQ(shown(3), shown(2));
  EXPECT_TRUE(has(shown(4), "c_mirrorpages"));
  EXPECT_EQ(shown(5), shown(4));
  // The basic list names btn_about, which is always hidden.
  EXPECT_FALSE(has(shown(4), "btn_about"));
  auto six = levelSwitch({.level = 6, .controls = controls});
  EXPECT_TRUE(has(six.show, "c_hyphenate"));
  EXPECT_FALSE(has(six.show, "tb_Logging"));
  EXPECT_TRUE(has(six.hide, "tb_Logging"));
  EXPECT_FALSE(has(six.hide, "lb_homePage"));  // the internet rule decides
  EXPECT_TRUE(std::is_sorted(six.show.begin(), six.show.end()));
  auto below = levelSwitch({.level = 4, .controls = controls});
  // Reading hide backwards must give ascending order, so the list itself runs descending:
  // tb_Printers and tb_Logging come first, btn_menu and btn_deleteConfig last.
  EXPECT_TRUE(std::is_sorted(below.hide.rbegin(), below.hide.rend()));
  // Below level 6 all 11 controls are in hide, even those that show names again. A plan therefore
  // only works if the hiding is applied before the showing.
  EXPECT_EQ(below.hide.size(), controls.size());
}

// The import dialog's boxes the lists leave out show with their group, so
// no box the user cannot see decides what an import takes.
TEST(UiLevels, ALevelShowsADialogsCategoryBoxesTogether) {
  const struct {
    int level;
    bool shown;
  } cases[] = {{1, false}, {3, false}, {4, true}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    // None of the ids checked here is in the control list. Below level 6 the shown ids come from
    // the level lists, so show can name widgets the given controls do not include.
    auto show = levelSwitch({.level = c.level, .controls = controls}).show;
    for (auto id : {"c_impEverything", "c_oth_Finish", "c_oth_Texpert", "c_oth_Decorate"})
      EXPECT_EQ(has(show, id), c.shown) << id;
    EXPECT_EQ(has(show, "c_impPictures"), c.shown);
  }
}

TEST(UiLevels, LevelSixShowsPagesOfActiveFeatures) {
  // Only c_diglot is on. fr_diglot is not among the controls, so it can reach show only through
  // the table of active features.
  auto plan =
      levelSwitch({.level = 6, .controls = controls, .settingOn = [](std::string_view k) { return k == "c_diglot"; }});
  EXPECT_TRUE(has(plan.show, "fr_diglot"));
  EXPECT_FALSE(has(plan.show, "bx_colophon"));
  // An id in keepAsTheyAre drops out of hide; the same switch without it hides tb_Printers, which
  // would close a page the user had opened on purpose.
  auto opened = levelSwitch({.level = 6, .controls = controls, .keepAsTheyAre = {"tb_Printers"}});
  EXPECT_FALSE(has(opened.hide, "tb_Printers"));
  EXPECT_TRUE(has(levelSwitch({.level = 6, .controls = controls}).hide, "tb_Printers"));
}

TEST(UiLevels, LevelOneHidesEvenTheMinimalListAndGreysSensitivityOnlyIds) {
  MemoryUiPort ui;
  for (const auto& id : controls) ui.add(id);
  // btn_deleteConfig is in hide like every other control, but toggleUIdetails turns the hiding
  // into greying for it, so it stays visible and becomes insensitive.
  applyLevelSwitch(ui, levelSwitch({.level = 1, .controls = controls}));
  EXPECT_FALSE(ui.isVisible("btn_menu"));
  EXPECT_FALSE(ui.isVisible("tb_Basic"));
  EXPECT_TRUE(ui.isVisible("btn_menu_level"));  // the way back to another level
  EXPECT_TRUE(ui.isVisible("l_menu_level"));
  EXPECT_TRUE(ui.isVisible("btn_deleteConfig"));
  EXPECT_FALSE(ui.isSensitive("btn_deleteConfig"));
  // Runs on the port that level 1 left behind, so it also checks the way back: btn_menu must
  // reappear and btn_deleteConfig become usable again. The level lists name many ids this port
  // lacks, and applying the plan has to pass over them.
  applyLevelSwitch(ui, levelSwitch({.level = 4, .controls = controls}));
  EXPECT_TRUE(ui.isVisible("btn_menu"));
  EXPECT_TRUE(ui.isSensitive("btn_deleteConfig"));
  EXPECT_FALSE(ui.isVisible("c_hyphenate"));
  EXPECT_FALSE(ui.isVisible("tb_Logging"));
}

TEST(UiLevels, InternetLinkRule) {
  MemoryUiPort ui;
  for (std::string_view id : {"lb_homePage", "l_url_usfm", "lb_techFAQ", "l_prjdir", "lb_openBible"}) ui.add(id);
  // The three rules are applied to one port in turn, so each has to set its widgets both ways and
  // not merely hide them. lb_openBible is greyed instead of hidden when internet use is forbidden.
  applyLinkRule(ui, internetLinkRule(true, 6, false));
  EXPECT_FALSE(ui.isVisible("lb_homePage"));
  EXPECT_FALSE(ui.isVisible("lb_techFAQ"));
  EXPECT_TRUE(ui.isVisible("l_prjdir"));
  EXPECT_FALSE(ui.isSensitive("lb_openBible"));
  applyLinkRule(ui, internetLinkRule(false, 6, true));
  EXPECT_TRUE(ui.isVisible("lb_homePage"));
  EXPECT_TRUE(ui.isVisible("lb_techFAQ"));
  EXPECT_TRUE(ui.isSensitive("lb_openBible"));
  // lb_techFAQ gets two entries in the rule's visible list: shown because links are not hidden,
  // then hidden because the level is 4. The entries must be applied in order, and sorting them or
  // keeping them in a map could let the wrong one win.
  applyLinkRule(ui, internetLinkRule(false, 4, true));
  EXPECT_FALSE(ui.isVisible("l_prjdir"));
  EXPECT_FALSE(ui.isVisible("lb_techFAQ"));  // named twice: the later rule (level 6 and online) holds
}

TEST(UiLevels, SplitURL) {
  const struct {
    std::string_view url, first, second;
  } cases[] = {
      {"https://a.b.org/x/y/", "https://a.b.org", "x/y"},
      {"https://a.b.org", "https://a.b.org", ""},
      {"https://a.b.org/", "https://a.b.org", ""},
      {"http://h.example/p", "http://h.example", "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto [first, second] = splitURL(c.url);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

TEST(UiLevels, TranslatedHelpLinks) {
  const std::string_view proxy = "translate.example.net";
  EXPECT_EQ(helpLinkLanguage("fr", false), "fr");
  EXPECT_EQ(helpLinkLanguage("fr", true), std::nullopt);
  EXPECT_EQ(helpLinkLanguage("en", false), std::nullopt);
  // The whole code is compared, region included: "ar_SA" is in the list of languages while plain
  // "ar" is not.
  EXPECT_EQ(helpLinkLanguage("ar_SA", false), "ar_SA");
  EXPECT_EQ(helpLinkLanguage("ar", false), std::nullopt);
  // The host "a.b.org" becomes "a-b-org" in front of the service domain, the path "x/y" follows
  // without its trailing slash, and the language goes into _x_tr_tl.
  const std::string fr = translatedHelpLink("https://a.b.org/x/y/", "fr", proxy);
  EXPECT_EQ(fr,
            "https://a-b-org.translate.example.net/x/y"
            "?_x_tr_sl=en&_x_tr_tl=fr&_x_tr_hl=en&_x_tr_pto=wapp&_x_tr_hist=true");
  // Once rewritten it stays so, whatever the language afterwards.
  EXPECT_EQ(translatedHelpLink(fr, std::nullopt, proxy), fr);
  // An address already on the service is left alone, so changing from "fr" to "es" keeps the
  // French link. To get a Spanish one the caller must start again from the original address.
  EXPECT_EQ(translatedHelpLink(fr, "es", proxy), fr);
  EXPECT_EQ(translatedHelpLink("https://a.b.org/x", std::nullopt, proxy), "https://a.b.org/x");
  EXPECT_EQ(translatedHelpLink("https://code.example/tree/main", "fr", proxy), "https://code.example/tree/main");
}

// A window state for the sensitivity tables.
struct Window {
  MemoryUiPort ui;
  std::set<std::string, std::less<>> locked;
  // The probe holds a pointer to this Window and reads the port anew on each call, so it sees
  // later changes but must not outlive the Window.
  SettingProbe probe() {
    return [this](std::string_view id) { return ui.get(id); };
  }
  void add(std::initializer_list<std::string_view> ids) {
    for (auto id : ids) ui.add(id);
  }
};

TEST(UiLevels, RadioGroupMembersDecideTheirDependants) {
  Window w;
  w.add({"r_xrpos_below", "r_xrpos_blend", "r_xrpos_centre", "s_internote", "l_internote", "fr_colXrefs"});
  const struct {
    std::string_view member;
    bool internote, colXrefs;
  } cases[] = {
      {"r_xrpos_centre", true, true},
      {"r_xrpos_blend", false, false},
      {"r_xrpos_below", true, false},
  };
  // The members take turns on one port: blend has to grey what centre left usable, and below has
  // to open s_internote again while fr_colXrefs stays grey.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    w.ui.set(c.member, true);
    // The key is the group's name, which is what sensitivityKey gives for a changed member.
    sensiVisible(w.ui, "r_xrpos", w.probe(), w.locked);
    EXPECT_EQ(w.ui.isSensitive("s_internote"), c.internote);
    EXPECT_EQ(w.ui.isSensitive("fr_colXrefs"), c.colXrefs);
  }
  w.add({"r_border_text", "r_border_page", "r_border_pdf", "btn_selectPageBorderPDF", "lb_style_pageborder"});
  w.ui.set("r_border_pdf", true);
  sensiVisible(w.ui, "r_border", w.probe(), w.locked);
  EXPECT_TRUE(w.ui.isSensitive("btn_selectPageBorderPDF"));
  EXPECT_FALSE(w.ui.isSensitive("lb_style_pageborder"));
}

TEST(UiLevels, CheckKeysAndLockedDependants) {
  Window w;
  w.add({"c_includeFootnotes", "r_fnpos_endnote", "c_fneachnewline"});
  w.ui.set("c_includeFootnotes", false);
  auto r = sensiVisible(w.ui, "c_includeFootnotes", w.probe(), w.locked, {.focus = true});
  EXPECT_FALSE(w.ui.isSensitive("r_fnpos_endnote"));
  EXPECT_EQ(r.state, SettingValue(false));
  // The focus id is reported even though the key is off. It is c_fneachnewline although
  // r_fnpos_endnote was added to the port first, so the order of adding does not decide.
  EXPECT_EQ(r.focus, "c_fneachnewline");
  w.ui.set("c_includeFootnotes", true);
  sensiVisible(w.ui, "c_includeFootnotes", w.probe(), w.locked);
  EXPECT_TRUE(w.ui.isSensitive("r_fnpos_endnote"));
  // A locked dependant stays as the lock left it.
  w.ui.setSensitive("r_fnpos_endnote", false);
  // Being in the locked set greys nothing by itself, which is why the widget is made insensitive
  // by hand first. The key is on, so without the lock the table would open it again.
  w.locked.insert("r_fnpos_endnote");
  sensiVisible(w.ui, "c_includeFootnotes", w.probe(), w.locked);
  EXPECT_FALSE(w.ui.isSensitive("r_fnpos_endnote"));
  // A given state wins over the widget's.
  sensiVisible(w.ui, "c_includeFootnotes", w.probe(), w.locked, {.state = SettingValue(false)});
  // The check box itself still holds true in the port, so only the state passed in can have greyed
  // this widget.
  EXPECT_FALSE(w.ui.isSensitive("c_fneachnewline"));
  // Non-sensitivity: sensitive when the key is off.
  w.add({"c_interlinear", "c_letterSpacing"});
  w.ui.set("c_interlinear", true);
  sensiVisible(w.ui, "c_interlinear", w.probe(), w.locked);
  EXPECT_FALSE(w.ui.isSensitive("c_letterSpacing"));
}

TEST(UiLevels, FullLoadAppliesEveryCheckKey) {
  Window w;
  w.add({"c_noGrid", "c_variableLineSpacing", "c_doublecolumn", "fcb_colXRside", "gr_doubleColumn", "c_lockUI4Layout",
         "s_fontsize"});
  w.ui.set("c_noGrid", true);
  w.ui.set("c_lockUI4Layout", true);
  // New widgets start out sensitive, so the two expected to be grey prove that the load acted, and
  // the other two that it does not grey too much. c_doublecolumn was never set and counts as off.
  applyAllSensitivities(w.ui, w.probe(), w.locked);
  EXPECT_TRUE(w.ui.isSensitive("c_variableLineSpacing"));
  EXPECT_FALSE(w.ui.isSensitive("gr_doubleColumn"));
  EXPECT_TRUE(w.ui.isSensitive("fcb_colXRside"));
  EXPECT_FALSE(w.ui.isSensitive("s_fontsize"));
}

// Ticking "everything" in the import dialog greys out the categories it
// takes in; unticking it gives them back.
TEST(UiLevels, ImportEverythingGreysOutTheCategories) {
  Window w;
  const std::vector<std::string_view> categories = {"c_impPictures", "c_impLayout", "c_impFontsScript",
                                                    "c_impStyles", "c_impOther"};
  w.add({"c_impEverything"});
  for (auto id : categories) w.add({id});
  // Ticked comes first: the boxes start out sensitive, so with the order turned round the unticked
  // case would pass without anything being given back.
  for (bool everything : {true, false}) {
    SCOPED_TRACE(everything);
    w.ui.set("c_impEverything", everything);
    sensiVisible(w.ui, "c_impEverything", w.probe(), w.locked);
    for (auto id : categories) EXPECT_EQ(w.ui.isSensitive(id), !everything) << id;
  }
}

// A control under two switches is usable only when both let it be, whichever
// switch changes and after a load; a radio group's members decide theirs
// after a load as when chosen; the front matter's overwrite of an import
// needs either of its two switches.
TEST(UiLevels, EveryKeyOfADependantHasItsSay) {
  Window w;
  w.add({"c_includeFootnotes", "c_fnautocallers", "t_fncallers", "c_fneachnewline", "c_doublecolumn",
         "r_fnpos_column", "r_border_text", "r_border_page", "r_border_pdf", "btn_selectPageBorderPDF",
         "lb_style_pageborder", "c_oth_FrontMatter", "c_oth_Cover", "c_oth_OverwriteFrtMatter"});
  // The expected callers value is footnotes and autocallers together, the expected column value
  // footnotes and columns together. In the second row autocallers is off, so t_fncallers is grey
  // while r_fnpos_column stays usable.
  const struct {
    bool footnotes, autocallers, columns;
    bool callers, column;
  } cases[] = {
      {false, true, true, false, false},
      {true, false, true, false, true},
      {true, true, false, true, false},
      {true, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.footnotes << c.autocallers << c.columns);
    w.ui.set("c_includeFootnotes", c.footnotes);
    w.ui.set("c_fnautocallers", c.autocallers);
    w.ui.set("c_doublecolumn", c.columns);
    // Each row is run once with each switch as the one that changed, and once as a full load, for
    // which the empty key stands.
    for (auto key : {"c_includeFootnotes", "c_fnautocallers", "c_doublecolumn", ""}) {
      SCOPED_TRACE(*key ? key : "load");
      // Both widgets are first put in the opposite of the expected state, so a call that leaves
      // them untouched fails the check.
      w.ui.setSensitive("t_fncallers", !c.callers);
      w.ui.setSensitive("r_fnpos_column", !c.column);
      if (*key)
        sensiVisible(w.ui, key, w.probe(), w.locked);
      else
        applyAllSensitivities(w.ui, w.probe(), w.locked);
      // c_doublecolumn has no say over t_fncallers, so a call for that key leaves the wrong value
      // set above in place. The same holds for c_fnautocallers and r_fnpos_column below.
      if (std::string_view(key) != "c_doublecolumn") {
        EXPECT_EQ(w.ui.isSensitive("t_fncallers"), c.callers);
      }
      if (std::string_view(key) != "c_fnautocallers") {
        EXPECT_EQ(w.ui.isSensitive("r_fnpos_column"), c.column);
      }
    }
  }
  w.ui.set("r_border_pdf", true);
  // Greyed beforehand, so the button can only be usable afterwards if the load also works through
  // radio groups.
  w.ui.setSensitive("btn_selectPageBorderPDF", false);
  applyAllSensitivities(w.ui, w.probe(), w.locked);
  EXPECT_TRUE(w.ui.isSensitive("btn_selectPageBorderPDF"));
  EXPECT_FALSE(w.ui.isSensitive("lb_style_pageborder"));
  for (bool front : {false, true})
    for (bool cover : {false, true}) {
      w.ui.set("c_oth_FrontMatter", front);
      w.ui.set("c_oth_Cover", cover);
      applyAllSensitivities(w.ui, w.probe(), w.locked);
      // The mixed cases tell "either" from "both": with front off and cover on the box must be
      // usable, where the rule for other shared dependants would grey it.
      EXPECT_EQ(w.ui.isSensitive("c_oth_OverwriteFrtMatter"), front || cover) << front << cover;
    }
}

TEST(UiLevels, SensitivityKeyOfARadioMemberIsItsGroup) {
  EXPECT_EQ(sensitivityKey("r_xrpos_blend"), "r_xrpos");
  // This id has an underscore too but stays whole; only radio members lose their last part.
  EXPECT_EQ(sensitivityKey("c_hyphenate"), "c_hyphenate");
}

TEST(UiLevels, TabLabels) {
  Window w;
  w.add({"lb_Finishing", "lb_TabsBorders", "lb_Font", "lb_NotesRefs", "fr_tabs", "fr_borders"});
  w.ui.addCombo("fcb_pagesPerSpread", {{"1", "1"}, {"2", "2"}});
  // Works the labels out afresh on each call, so each check sees the port as it is then. A label
  // that is missing reads as an empty string from the map and fails the comparison.
  auto labels = [&] {
    std::map<std::string, std::string> out;
    for (auto& [id, m] : tabLabels(
             w.probe(), [&](std::string_view id) { return w.ui.exists(id); },
             [&](std::string_view id) { return w.ui.isVisible(id); },
             [](std::string_view t) { return std::string(t); }))
      out[id] = m;
    return out;
  };
  // "1" is a value but counts as off for this label; "2" turns it blue.
  w.ui.set("fcb_pagesPerSpread", "1");
  EXPECT_EQ(labels()["lb_Finishing"], "Finishing");
  w.ui.set("fcb_pagesPerSpread", "2");
  EXPECT_EQ(labels()["lb_Finishing"], "<span color=\"#0000CD\">Finishing</span>");
  EXPECT_FALSE(labels().contains("lb_Pictures"));  // no such label in this window
  EXPECT_EQ(labels()["lb_Font"], "Fonts+Scripts");
  EXPECT_EQ(labels()["lb_NotesRefs"], "Notes+Refs");
  // These settings were absent until now, and the labels above came out plain: an absent setting
  // counts as off.
  w.add({"c_useXrefList", "c_thumbtabs"});
  w.ui.set("c_useXrefList", true);
  w.ui.set("c_thumbtabs", true);
  EXPECT_EQ(labels()["lb_NotesRefs"], "Notes+<span color=\"#0000CD\">Refs</span>");
  EXPECT_EQ(labels()["lb_TabsBorders"], "<span color=\"#0000CD\">Tabs</span>+Borders");
  // A hidden frame takes its half of the label and the "+" with it.
  w.ui.setVisible("fr_borders", false);
  EXPECT_EQ(labels()["lb_TabsBorders"], "<span color=\"#0000CD\">Tabs</span>");
  // Now both frames are hidden, and the label names both halves again instead of becoming empty.
  w.ui.setVisible("fr_tabs", false);
  EXPECT_EQ(labels()["lb_TabsBorders"], "<span color=\"#0000CD\">Tabs</span>+Borders");
}

TEST(UiLevels, LockPainting) {
  MemoryUiPort ui;
  LockState state;
  // The group is keyed without its "r_" prefix. paintLock given "r_xrpos" works on r_xrpos_below,
  // r_xrpos_blend and r_xrpos_centre.
  const RadioGroups radios = {{"xrpos", {"below", "blend", "centre"}}};
  for (std::string_view id :
       {"r_xrpos_below", "r_xrpos_blend", "r_xrpos_centre", "c_hyphenate", "s_fontsize", "txbf_notes", "c_grey"})
    ui.add(id);
  ui.setSensitive("c_grey", false);
  paintLock(ui, state, radios, "r_xrpos", true, false);
  paintLock(ui, state, radios, "c_hyphenate", false, true);
  paintLock(ui, state, radios, "txbf_notes", false, true);
  paintLock(ui, state, radios, "s_fontsize", false, false);  // neither: nothing
  paintLock(ui, state, radios, "c_grey", true, false);       // already insensitive: not ours to unlock
  paintLock(ui, state, radios, "c_missing", true, false);
  for (auto id : {"r_xrpos_below", "r_xrpos_blend", "r_xrpos_centre"}) EXPECT_FALSE(ui.isSensitive(id)) << id;
  EXPECT_TRUE(ui.hasClass("c_hyphenate", "highlighted"));
  // txbf_notes is recorded as painted without getting the class, so painted is no list of widgets
  // that carry it.
  EXPECT_FALSE(ui.hasClass("txbf_notes", "highlighted"));
  EXPECT_EQ(state.painted, (std::set<std::string, std::less<>>{"c_hyphenate", "txbf_notes"}));
  // Only the three radio members count: the group name, the already grey c_grey and the absent
  // c_missing are not in locked.
  EXPECT_EQ(state.locked.size(), 3u);
  EXPECT_TRUE(ui.isSensitive("s_fontsize"));
  unpaintUnlock(ui, state);
  for (auto id : {"r_xrpos_below", "r_xrpos_blend", "r_xrpos_centre"}) EXPECT_TRUE(ui.isSensitive(id)) << id;
  EXPECT_FALSE(ui.hasClass("c_hyphenate", "highlighted"));
  EXPECT_FALSE(ui.isSensitive("c_grey"));
  EXPECT_TRUE(state.painted.empty() && state.locked.empty());
}

// A control an override file fixes while its switch has it greyed out
// stays greyed when the switch turns on, until the locks are undone.
TEST(UiLevels, ALockedControlGreyedByItsSwitchStaysGreyed) {
  Window w;
  LockState state;
  const RadioGroups radios;
  w.add({"c_includeFootnotes", "c_fneachnewline"});
  w.ui.set("c_includeFootnotes", false);
  applyAllSensitivities(w.ui, w.probe(), state.fixed());
  ASSERT_FALSE(w.ui.isSensitive("c_fneachnewline"));
  // The widget is already grey, so it goes into held and not into locked. fixed() has to include
  // held, or the sensiVisible call below would open it when the switch turns on.
  paintLock(w.ui, state, radios, "c_fneachnewline", true, false);
  w.ui.set("c_includeFootnotes", true);
  sensiVisible(w.ui, "c_includeFootnotes", w.probe(), state.fixed());
  EXPECT_FALSE(w.ui.isSensitive("c_fneachnewline"));
  unpaintUnlock(w.ui, state);
  EXPECT_FALSE(w.ui.isSensitive("c_fneachnewline"));  // undoing the locks makes nothing usable by itself
  EXPECT_TRUE(state.fixed().empty());
  // After unpaintUnlock the tables must be applied again; only then does the switch, on since
  // before, make the widget usable.
  sensiVisible(w.ui, "c_includeFootnotes", w.probe(), state.fixed());
  EXPECT_TRUE(w.ui.isSensitive("c_fneachnewline"));
}

}  // namespace
}  // namespace vellumix
