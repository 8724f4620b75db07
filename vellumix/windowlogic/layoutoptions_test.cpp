/*
 * Checks the layout code in two layers: free functions that turn numbers or text into a decision,
 * driven by small tables, and the LayoutOptions handlers, run over MemoryHost, a window without a
 * screen. A handler test puts widget values in place with h.set, calls the handler directly as the
 * window would after a user's click or edit, and reads the outcome from the widgets or from what
 * the host recorded. Each test gets its own host and options, but within a test the state carries
 * over from one step to the next, so the order of the steps matters.
 */
#include "vellumix/windowlogic/layoutoptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "tests/fixtures/fakestyles.h"
#include "vellumix/model/widgetid.h"

namespace vellumix {
namespace {

using namespace layout;

// ---- plain decisions ----

TEST(LinesOnPage, LabelClassAndWholeNumbers) {
  // The label is the body height divided by the line spacing, rounded to one decimal: 303 / 10
  // gives "30.3". A spacing of 0 has to give "0.0" instead of a division result that cannot be
  // shown.
  const struct {
    double height, spacing;
    std::string shown;
    bool whole;
  } cases[] = {
      {303, 10, "30.3", false}, {307, 10, "30.7", false}, {300, 10, "30.0", true},
      {300.4, 10, "30.0", true},  // 30.04 shows as 30.0
      {309.6, 10, "31.0", true},  // 30.96 rounds up to 31.0
      {100, 0, "0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::string shown = linesText(linesOnPage(c.height, c.spacing));
    EXPECT_EQ(shown, c.shown);
    // Wholeness is judged on the rounded text and not on the exact quotient, so 30.04 lines count
    // as whole. Label and verdict can therefore not disagree.
    EXPECT_EQ(wholeLines(shown), c.whole);
  }
}

TEST(MagicAdjust, EachActionMakesTheLinesWhole) {
  // Spacing 10 mm is 10 * 72.27 / 25.4 pt.
  const double spacingPt = 10 * 72.27 / 25.4;
  // The body is 10 mm per line. At 303 mm, 3 mm are left over after 30 lines and the margin takes
  // them; at 307 mm a 31st line lacks 3 mm and the margin gives them up. The spacing action leaves
  // the margins alone and stretches or squeezes the lines instead: 28.45 pt * 30.7 / 31 is about
  // 28.18 pt.
  const struct {
    double height;
    MagicAction action;
    std::string id;
    double want;
    const char* note;
  } cases[] = {
      {303, MagicAction::Top, "s_topmargin", 20 + 3, "30.3 lines: the top margin grows by 0.3 lines"},
      {303, MagicAction::Bottom, "s_bottommargin", 15 + 3, "the bottom margin likewise"},
      {307, MagicAction::Top, "s_topmargin", 20 - 3, "30.7 lines: the top margin shrinks to fit 31"},
      {307, MagicAction::Spacing, "s_linespacing", spacingPt * 30.7 / 31, "30.7 lines: 31 lines fit"},
      {303, MagicAction::Spacing, "s_linespacing", spacingPt * 30.3 / 30, "30.3 lines: 30 lines fill it"},
      {300, MagicAction::Top, "s_topmargin", 20, "whole already: nothing moves"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // The spacing goes in twice, in millimetres to count the lines and in points because the new
    // spacing is returned in points. The last two arguments are the top and bottom margins in
    // millimetres, and a margin result comes back in that unit too.
    MagicChange got = magicAdjust(c.action, c.height, 10, spacingPt, 20, 15);
    EXPECT_EQ(got.id, c.id);
    EXPECT_NEAR(got.value, c.want, 1e-9);
  }
  // After "spacing" the body holds a whole number of lines.
  MagicChange s = magicAdjust(MagicAction::Spacing, 307, 10, spacingPt, 20, 15);
  // The new spacing is in points, so it is turned back into millimetres before counting: 307 / (10
  // * 30.7 / 31) is 31.
  EXPECT_NEAR(linesOnPage(307, s.value * 25.4 / 72.27), 31, 1e-9);
}

TEST(MagicAdjust, ActionFromTheButtonId) {
  EXPECT_EQ(magicAction("btn_adjust_spacing"), MagicAction::Spacing);
  EXPECT_EQ(magicAction("btn_adjust_top"), MagicAction::Top);
  EXPECT_EQ(magicAction("btn_adjust_bottom"), MagicAction::Bottom);
  // An id outside the three adjust buttons gives no action, so a caller has to test the result
  // before using it.
  EXPECT_EQ(magicAction("btn_adjust_diglot"), std::nullopt);
}

TEST(NoteSpacing, RangeAndValueOfTheMaximum) {
  // The lower bound is the whole part of the minimum plus 4, so 10.7 gives 14 and not 14.7. A
  // maximum from that bound up to just under 40 is kept; any other grows by 4 and is then held to
  // the range: 12 becomes 16, while 40 becomes 44 and is cut to 40.
  const struct {
    double min, max, lower, value;
  } cases[] = {
      {10, 12, 14, 16},   // below the range: grows by 4
      {10, 20, 14, 20},   // inside: stays
      {10, 39, 14, 39},   // the top of the kept span
      {10, 40, 14, 40},   // 40 grows by 4, the range keeps it at 40
      {10.7, 13, 14, 17}, // the minimum's whole part counts
      {38, 12, 42, 42},   // a range that starts above 40 keeps its lower bound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " " << c.max);
    NoteSpacingMax r = noteSpacingMax(c.min, c.max);
    EXPECT_EQ(r.lower, c.lower);
    // The upper bound stays 40 even when the lower one passes it. With a minimum of 38 the range
    // is 42 to 40, and 12 + 4 = 16 ends at 42 because the lower bound wins, so code using this
    // range must not assume lower <= upper.
    EXPECT_EQ(r.upper, 40);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST(CallerReset, AlternatesBetweenHostAndBuiltin) {
  // The host's list is separated by spaces and the widget's by commas, so the list is converted
  // first. The comparison with the current text is made on the converted form, which is why a
  // second reset can recognise the host's list and move on to the built-in one.
  EXPECT_EQ(callerReset("* + ‡", "a,b", builtinFootnoteCallers), "*,+,‡");
  EXPECT_EQ(callerReset("* + ‡", "*,+,‡", builtinFootnoteCallers), builtinFootnoteCallers);
  EXPECT_EQ(callerReset("", "x", builtinXrefCallers), builtinXrefCallers);
}

TEST(StyleJump, MarkerOfTheButton) {
  // The marker is what follows "lb_style_", with underscores stripped at both ends, so
  // "lb_style__v" and "lb_style_s_" give "v" and "s". Characters such as "-" and "|" inside the
  // marker are kept.
  const struct {
    std::string_view id, marker;
  } cases[] = {
      {"lb_style_v", "v"},       {"lb_style__v", "v"},   {"lb_style_toc3", "toc3"},
      {"lb_style_s_", "s"},      {"lb_style_", ""},      {"lb_style_x-credit|fig", "x-credit|fig"},
  };
  for (const auto& c : cases) EXPECT_EQ(styleJumpMarker(c.id), c.marker) << c.id;
  // The pair names the two options that onCallersClicked turns on along with this one.
  EXPECT_EQ(callerFollowers("c_fnautocallers"), (std::pair<std::string, std::string>{"c_fnomitcaller", "c_fnpageresetcallers"}));
}

// Spaces between the numbers are accepted, an alpha part is dropped, and hex input comes back in
// lower case, so results can be compared as text. A colour name is not looked up: "red" falls back
// to black.
TEST(Colours, HexText) {
  EXPECT_EQ(hexColour("rgb(255,128,0)"), "#ff8000");
  EXPECT_EQ(hexColour("rgb(0, 0, 0)"), "#000000");
  EXPECT_EQ(hexColour("rgba(17,34,51,0.5)"), "#112233");
  EXPECT_EQ(hexColour("#AABBCC"), "#aabbcc");
  EXPECT_EQ(hexColour("red"), "#000000");
}

TEST(ThumbTabs, VerticalSampleAngles) {
  // Settings 1 and 2 turn the left and right samples in opposite directions, 3 and 4 turn both the
  // same way. Any other text gives no angles rather than a default.
  const struct {
    std::string_view rotate;
    int left, right;
  } cases[] = {{"1", 270, 90}, {"2", 90, 270}, {"3", 90, 90}, {"4", 270, 270}};
  for (const auto& c : cases) EXPECT_EQ(verticalThumbAngles(c.rotate), (std::pair{c.left, c.right})) << c.rotate;
  EXPECT_EQ(verticalThumbAngles("5"), std::nullopt);
  EXPECT_EQ(verticalThumbAngles(""), std::nullopt);
}

// The arguments are tabs on, rotated, and odd pages only. The result lists vertical left, vertical
// right, horizontal left, horizontal right: rotation picks the pair, and odd pages only drops its
// left half.
TEST(ThumbTabs, SampleVisibility) {
  EXPECT_EQ(thumbSamples(false, true, false), ThumbSamples{});
  EXPECT_EQ(thumbSamples(true, true, true), (ThumbSamples{false, true, false, false}));  // odd pages, rotated
  EXPECT_EQ(thumbSamples(true, true, false), (ThumbSamples{true, true, false, false}));
  EXPECT_EQ(thumbSamples(true, false, false), (ThumbSamples{false, false, true, true}));
  EXPECT_EQ(thumbSamples(true, false, true), (ThumbSamples{false, false, false, true}));
}

TEST(ThumbTabs, SampleMarkup) {
  // The arguments are background, text colour, bold, italic and vertical; the last one picks the
  // word shown. The text is compared in full, including the two spaces on either side of the word.
  EXPECT_EQ(thumbSampleMarkup("#ffeedd", "#000000", true, false, true),
            "<span background=\"#ffeedd\" foreground=\"#000000\" font-weight=\"bold\" font-style=\"normal\">  "
            "Vertical  </span>");
}

// ---- the handlers over an in-memory window ----

// A window in memory: widgets in a MemoryUiPort, radio groups read and
// written by their group id, and a record of what the handlers asked for.
class MemoryHost : public LayoutHost {
 public:
  // Holds one value per widget. A radio group has no entry of its own here: its value is worked
  // out from its buttons in get() and spread over them in set().
  MemoryUiPort port;
  fixtures::FakeStyleModel styleModel;
  bool isLoading = false, hasStyles = true;
  std::string statusLine = "<none>";
  std::vector<std::string> errors, simple, sensi, shownStyles, selected;
  // These maps and the ones below keep the last value per id, so a later call for the same widget
  // overwrites the earlier one.
  std::map<std::string, bool> expanded, highlighted;
  std::map<std::string, std::string> buttonLabels;
  std::map<std::string, std::pair<double, double>> ranges;
  std::map<std::string, int> angles;
  std::pair<double, double> body{300, 10};
  bool tabsLabels = true;
  bool listed = true;
  int metricReads = 0;  // reads of the body height or the header labels
  // Keyed by the name the handler passes, so asking again under the same key replaces the stored
  // action instead of adding a second run.
  std::map<std::string, std::function<void()>> waiting;
  // Call counters, except for changes, which also goes up when set() is called with mod true. The
  // tests therefore pass false when they prepare values.
  int thumbLines = 0, frontMatter = 0, positions = 0, titles = 0, strongsDropped = 0, changes = 0;
  double ratio = 1.0;
  std::optional<double> pgFont, pgBaseline;
  std::map<std::string, std::string> host;
  std::set<std::string> hiddenDialogs;

  void add(std::initializer_list<std::string_view> ids) {
    for (auto id : ids) port.add(id);
  }

  UiPort& ui() override { return port; }
  // An id that starts with "r_" but names no single button is a group: the answer is the member
  // part of the first button that is on, such as "column" for r_fnpos_column, or the default when
  // none is on. Other ids are read from the port, and a widget that was never added gives the
  // default.
  SettingValue get(std::string_view id, const SettingValue& dflt) override {
    if (id.starts_with("r_") && !radioMember(id)) {
      for (const auto& m : members(id))
        if (truthy(port.get(m, false))) return radioMember(m)->member;
      return dflt;
    }
    return port.exists(id) ? port.get(id, dflt) : dflt;
  }
  // Setting a group writes every button in it, on for the matching member and off for the rest,
  // which keeps at most one on. A value that matches no member leaves the whole group off.
  void set(std::string_view id, const SettingValue& value, bool mod) override {
    if (id.starts_with("r_") && !radioMember(id)) {
      for (const auto& m : members(id)) port.set(m, radioMember(m)->member == settingText(value));
    } else {
      port.set(id, value);
    }
    if (mod) ++changes;
  }
  bool loading() const override { return isLoading; }
  void status(const std::string& text) override { statusLine = text; }
  void errorBox(const std::string& text) override { errors.push_back(text); }
  void changed() override { ++changes; }
  StyleModel* styles() override { return hasStyles ? &styleModel : nullptr; }
  // Only the id is kept; whether the dependants were switched on or off is not recorded.
  void sensiVisible(std::string_view id, bool) override { sensi.emplace_back(id); }
  void simpleClicked(std::string_view id) override { simple.emplace_back(id); }
  void colorTabs() override {}
  void highlight(std::string_view id, bool on) override { highlighted[std::string(id)] = on; }
  void setExpanded(std::string_view id, bool on) override { expanded[std::string(id)] = on; }
  void setButtonLabel(std::string_view id, const std::string& label) override { buttonLabels[std::string(id)] = label; }
  void setRange(std::string_view id, double lo, double hi) override { ranges[std::string(id)] = {lo, hi}; }
  void setLabelAngle(std::string_view id, int deg) override { angles[std::string(id)] = deg; }
  // Gives the body height and the line spacing, both in millimetres. The count lets a test prove
  // that a handler did not touch the font metrics too early.
  std::pair<double, double> bodyHeight() override {
    ++metricReads;
    return body;
  }
  bool numTabsChanged() override {
    ++metricReads;
    return tabsLabels && !isLoading;
  }
  bool fontsListed() override { return listed; }
  // Only stores the action, even when the list is already there; nothing runs until fontsArrive()
  // is called.
  void whenFontsListed(const std::string& key, std::function<void()> action) override {
    waiting[key] = std::move(action);
  }
  // The font list arrives: what waited for it runs.
  void fontsArrive() {
    listed = true;
    // The map is emptied before the actions run, so one that asks to wait again lands in the fresh
    // map and cannot disturb the loop. listed is set first, because the actions ask fontsListed()
    // again and would otherwise just queue themselves once more.
    auto due = std::move(waiting);
    waiting.clear();
    for (auto& [key, a] : due) a();
  }
  void updateThumbLines() override { ++thumbLines; }
  // Returns a reference: the handlers write a new ratio straight into the field, and the tests set
  // it the same way.
  double& font2baselineRatio() override { return ratio; }
  std::string hostSetting(std::string_view key) override {
    auto it = host.find(std::string(key));
    return it == host.end() ? std::string() : it->second;
  }
  void dropStrongs() override { ++strongsDropped; }
  int layoutVersion() override { return 7; }
  void makeLocalFrontMatter() override { ++frontMatter; }
  void refreshPicturePositions() override { ++positions; }
  void updateTitle() override { ++titles; }
  void showStyle(const std::string& marker) override { shownStyles.push_back(marker); }
  void selectStyle(const std::string& marker) override { selected.push_back(marker); }
  void hideDialog(std::string_view id) override { hiddenDialogs.insert(std::string(id)); }
  // What the border dialog does when the user presses OK (nothing when unset).
  std::function<void()> borderDialogOk;
  void textBorderDialog() override {
    if (borderDialogOk) borderDialogOk();
  }
  void polyglotSizes(std::optional<double> f, std::optional<double> b) override {
    pgFont = f;
    pgBaseline = b;
  }
  int bodySizeNews = 0;  // calls of bodyFontSizeChanged
  void bodyFontSizeChanged() override { ++bodySizeNews; }

 private:
  // The buttons of each group, which must match the ids added in SetUp. An unknown group has no
  // members, so get() returns the default and set() writes nothing. std::less<> lets find() take
  // the string_view without building a string.
  std::vector<std::string> members(std::string_view group) {
    static const std::map<std::string, std::vector<std::string>, std::less<>> groups = {
        {"r_fnpos", {"r_fnpos_normal", "r_fnpos_column", "r_fnpos_endnote"}},
        {"r_xrpos", {"r_xrpos_normal", "r_xrpos_column", "r_xrpos_centre", "r_xrpos_below", "r_xrpos_blend"}},
        {"r_thumbText", {"r_thumbText_toc3", "r_thumbText_zthumbtab"}},
        {"r_border", {"r_border_page", "r_border_text", "r_border_pdf"}},
    };
    auto it = groups.find(group);
    return it == groups.end() ? std::vector<std::string>{} : it->second;
  }
};

class LayoutHandlers : public testing::Test {
 protected:
  MemoryHost h;
  // Must be declared after h: members are constructed in order of declaration, and opts is built
  // on the host.
  LayoutOptions opts{h};
  // The radio buttons are added for every test, since handlers read and write the groups even
  // where a test is about something else. Each test adds the other widgets it needs itself.
  void SetUp() override {
    h.add({"r_fnpos_normal", "r_fnpos_column", "r_fnpos_endnote", "r_xrpos_normal", "r_xrpos_column",
           "r_xrpos_centre", "r_xrpos_below", "r_xrpos_blend", "r_thumbText_toc3", "r_thumbText_zthumbtab",
           "r_border_page", "r_border_text", "r_border_pdf"});
  }
};

TEST_F(LayoutHandlers, OutputFormatWithThumbTabs) {
  h.add({"fcb_outputFormat", "c_thumbtabs", "c_tabsOddOnly", "c_includeillustrations", "l_spotColor",
         "col_spotColor", "l_spotColorTolerance", "s_spotColorTolerance"});
  h.port.addCombo("fcb_outputFormat", {{"Screen", "Screen"}, {"CMYK", "CMYK"}, {"Spot", "Spot"}});
  // Pictures are included and thumb tabs are on, so both status messages would apply; the one
  // about thumb tabs is the one shown. Only once the tabs are off does the note on slow picture
  // conversion appear.
  h.set("fcb_outputFormat", "CMYK", false);
  h.set("c_thumbtabs", true, false);
  h.set("c_includeillustrations", true, false);
  opts.outputFormatChanged();
  EXPECT_TRUE(truthy(h.get("c_tabsOddOnly", false)));
  EXPECT_EQ(h.statusLine, "Thumb tabs set to 'Only Show on Odd Pages' for PDF Output Format (CMYK).");
  EXPECT_FALSE(h.port.isSensitive("col_spotColor"));
  // Thumb tabs off: the slow-run warning.
  h.set("c_thumbtabs", false, false);
  opts.outputFormatChanged();
  EXPECT_EQ(h.statusLine, "Note: It may take a while for pictures to convert for selected PDF Output Format (CMYK).");
  h.set("fcb_outputFormat", "Spot", false);
  opts.outputFormatChanged();
  // The spot colour widgets can be used only with the Spot format; with CMYK the same widget was
  // insensitive above.
  EXPECT_TRUE(h.port.isSensitive("col_spotColor"));
  // Nothing while loading.
  h.isLoading = true;
  h.statusLine = "<none>";
  opts.outputFormatChanged();
  EXPECT_EQ(h.statusLine, "<none>");
}

TEST_F(LayoutHandlers, LinesOnPageLabelAndButtons) {
  h.add({"l_linesOnPage", "btn_adjust_spacing", "btn_adjust_top", "btn_adjust_bottom"});
  const struct {
    double height;
    std::string shown, cls;
    bool buttons;
  } cases[] = {{303, "30.3", "red-label", true}, {300, "30.0", "blue-label", false}};
  // Both rows run on the same window, so the second also proves that the red class is taken off
  // when the blue one is put on. The adjust buttons work only while there is something to adjust.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    h.body = {c.height, 10};
    opts.onBodyHeightChanged();
    EXPECT_EQ(settingText(h.get("l_linesOnPage", {})), c.shown);
    EXPECT_TRUE(h.port.hasClass("l_linesOnPage", c.cls));
    EXPECT_FALSE(h.port.hasClass("l_linesOnPage", c.cls == "red-label" ? "blue-label" : "red-label"));
    for (auto id : {"btn_adjust_spacing", "btn_adjust_top", "btn_adjust_bottom"})
      EXPECT_EQ(h.port.isSensitive(id), c.buttons) << id;
  }
  EXPECT_EQ(h.changes, 0) << "the label is for information";
}

TEST_F(LayoutHandlers, MagicAdjustTopRaisesTheMargin) {
  h.add({"s_topmargin", "s_linespacing", "s_bottommargin"});
  h.set("s_topmargin", "20", false);
  // 303 / 10 is 30.3 lines, so the 3 mm beyond 30 lines move into the top margin: 20 + 3 = 23.
  h.body = {303, 10};
  opts.onMagicAdjustClicked("btn_adjust_top");
  EXPECT_EQ(settingText(h.get("s_topmargin", {})), "23");
}

// While the fonts are still being listed, the handlers that read the regular
// font's metrics read nothing: they wait for the list and then run, once
// however often they were asked meanwhile.
TEST_F(LayoutHandlers, MetricsWaitForTheFontList) {
  h.add({"l_linesOnPage", "btn_adjust_spacing", "btn_adjust_top", "btn_adjust_bottom", "s_topmargin",
         "s_linespacing", "s_bottommargin", "c_thumbtabs", "l_thumbVerticalL", "l_thumbVerticalR",
         "l_thumbHorizontalL", "l_thumbHorizontalR"});
  h.set("s_topmargin", "20", false);
  h.body = {303, 10};
  // Each row pairs a handler with a check that its work was done. For the header labels the check
  // is that a sample shown beforehand gets hidden, which is the outcome when c_thumbtabs is off.
  const struct {
    const char* name;
    std::function<void()> ask;
    std::function<bool()> done;
  } cases[] = {
      {"lines on page", [&] { opts.onBodyHeightChanged(); },
       [&] { return settingText(h.get("l_linesOnPage", {})) == "30.3"; }},
      {"magic adjust", [&] { opts.onMagicAdjustClicked("btn_adjust_top"); },
       [&] { return settingText(h.get("s_topmargin", {})) == "23"; }},
      {"header labels", [&] { opts.onNumTabsChanged(); }, [&] { return h.port.isVisible("l_thumbHorizontalR") == false; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.listed = false;
    h.metricReads = 0;
    // Undoes what an earlier row left in the label and the sample, so that done() can only come
    // true through this row's own run.
    h.set("l_linesOnPage", "", false);
    h.port.setVisible("l_thumbHorizontalR", true);
    c.ask();
    // The second request shares the key of the first, so one action waits and the metrics are read
    // once after the list arrives.
    c.ask();
    EXPECT_EQ(h.metricReads, 0);
    EXPECT_EQ(h.waiting.size(), 1u);
    h.fontsArrive();
    EXPECT_EQ(h.metricReads, 1);
    EXPECT_TRUE(c.done());
    // The magic adjust row has moved the margin to 23; this puts the starting value back.
    h.set("s_topmargin", "20", false);
  }
  // A configuration loading asks for no header labels at all.
  h.listed = false;
  h.isLoading = true;
  opts.onNumTabsChanged();
  // Loading is checked before the wait is set up, so no action is left behind to run later, when
  // the list arrives.
  EXPECT_TRUE(h.waiting.empty());
}

TEST_F(LayoutHandlers, NoteSpacingMaximum) {
  h.add({"s_notespacingmin", "s_notespacingmax"});
  h.set("s_notespacingmin", "10", false);
  h.set("s_notespacingmax", "12", false);
  opts.onNoteSpacingChanged();
  // A minimum of 10 gives the range 14 to 40, and 12 lies below it, so it becomes 12 + 4 = 16. The
  // 20 set afterwards is inside the range and stays.
  EXPECT_EQ(h.ranges["s_notespacingmax"], (std::pair<double, double>{14, 40}));
  EXPECT_EQ(settingText(h.get("s_notespacingmax", {})), "16");
  h.set("s_notespacingmax", "20", false);
  opts.onNoteSpacingChanged();
  EXPECT_EQ(settingText(h.get("s_notespacingmax", {})), "20");
}

TEST_F(LayoutHandlers, CallerResetTwiceShowsHostThenBuiltin) {
  h.add({"t_fncallers"});
  h.host["footnotes"] = "* † ‡";
  h.set("t_fncallers", "a,b,c", false);
  opts.onResetFNcallersClicked();
  EXPECT_EQ(settingText(h.get("t_fncallers", {})), "*,†,‡");
  // The widget now holds the host's list in its comma form, so the same click brings up the
  // built-in callers.
  opts.onResetFNcallersClicked();
  EXPECT_EQ(settingText(h.get("t_fncallers", {})), builtinFootnoteCallers);
}

TEST_F(LayoutHandlers, TwoColumnsHalveAndDoubleTheIndent) {
  h.add({"c_doublecolumn", "s_indentUnit", "c_layoutAnalysis", "c_differentColLayout"});
  h.set("s_indentUnit", "2", false);
  h.set("c_doublecolumn", true, false);
  // The checkbox already holds its new state when the handler runs, and the handler reads the
  // direction from it: on halves the indent from 2 to 1, off doubles it back. The button label
  // names the layout opposite to the current one.
  opts.on2colClicked("c_doublecolumn");
  EXPECT_EQ(settingText(h.get("s_indentUnit", {})), "1");
  EXPECT_EQ(h.buttonLabels["c_differentColLayout"], "Use One Column\nLayout for These Books:");
  h.set("c_doublecolumn", false, false);
  opts.on2colClicked("c_doublecolumn");
  EXPECT_EQ(settingText(h.get("s_indentUnit", {})), "2");
  EXPECT_EQ(h.buttonLabels["c_differentColLayout"], "Use Two Column\nLayout for These Books:");
  // One refresh of the picture positions for each of the two clicks.
  EXPECT_EQ(h.positions, 2);
}

TEST_F(LayoutHandlers, SizeLockKeepsTheRatioWithoutWritingBack) {
  h.add({"s_fontsize", "s_linespacing", "c_lockFontSize2Baseline"});
  // The ratio is font size divided by line spacing, so locked at 0.8 a size of 12 asks for a
  // spacing of 12 / 0.8 = 15.
  h.ratio = 0.8;
  h.set("c_lockFontSize2Baseline", true, false);
  h.set("s_fontsize", "12", false);
  // The window fires the spacing's handler while the font-size handler
  // writes it: that one must not write the font size back.
  opts.onBaseFontSizeChanged();
  EXPECT_EQ(settingText(h.get("s_linespacing", {})), "15");
  EXPECT_EQ(h.pgBaseline, 15);
  EXPECT_EQ(h.pgFont, 12);
  // The flag stops the two locked handlers from answering each other's writes. With it set, the
  // spacing of 20 leaves the size at 12; once it is cleared, the same call gives 20 * 0.8 = 16.
  opts.noUpdate = true;  // as inside the font-size handler
  h.set("s_linespacing", "20", false);
  opts.onBaseLineSpacingChanged();
  EXPECT_EQ(settingText(h.get("s_fontsize", {})), "12");
  opts.noUpdate = false;
  opts.onBaseLineSpacingChanged();
  EXPECT_EQ(settingText(h.get("s_fontsize", {})), "16");
  // Unlocked: the ratio follows the two values.
  h.set("c_lockFontSize2Baseline", false, false);
  h.set("s_fontsize", "10", false);
  opts.onBaseFontSizeChanged();
  // 10 / 20 = 0.5. The new ratio is what a later lock would hold on to, and the spacing itself is
  // not touched.
  EXPECT_DOUBLE_EQ(h.ratio, 0.5);
  EXPECT_EQ(settingText(h.get("s_linespacing", {})), "20");
}

// What shows a size worked out from the body font size (the style
// editor's size line) hears of every change of it: typed, or following the
// line spacing it is locked to; not while a configuration loads, and not
// for a spacing change that leaves the size alone.
TEST_F(LayoutHandlers, ABodyFontSizeChangeIsPassedOn) {
  h.add({"s_fontsize", "s_linespacing", "c_lockFontSize2Baseline"});
  h.ratio = 0.8;
  h.set("s_fontsize", "12", false);
  opts.onBaseFontSizeChanged();
  EXPECT_EQ(h.bodySizeNews, 1);
  h.set("s_linespacing", "16", false);
  opts.onBaseLineSpacingChanged();  // unlocked: the size stays
  EXPECT_EQ(h.bodySizeNews, 1);
  h.set("c_lockFontSize2Baseline", true, false);
  // Set again because the ratio can move while the lock is off. With 12 / 16 = 0.75 the locked
  // size would come out as 12 again and there would be no change to announce; 0.8 gives 16 * 0.8 =
  // 12.8.
  h.ratio = 0.8;
  opts.onBaseLineSpacingChanged();
  EXPECT_EQ(settingText(h.get("s_fontsize", {})), "12.8");
  EXPECT_EQ(h.bodySizeNews, 2);
  h.isLoading = true;
  opts.onBaseFontSizeChanged();
  EXPECT_EQ(h.bodySizeNews, 2);
}

TEST_F(LayoutHandlers, FootnoteAndCrossReferencePositions) {
  // Cross-references follow the footnotes between "normal" and "column", whichever way the change
  // goes. A position such as "centre" is a choice of its own and is left alone.
  const struct {
    std::string fn, xr, fnAfter, xrAfter;
  } fnCases[] = {{"column", "normal", "column", "column"}, {"normal", "column", "normal", "normal"},
                 {"column", "centre", "column", "centre"}};
  for (const auto& c : fnCases) {
    SCOPED_TRACE(c.fn + "/" + c.xr);
    h.set("r_fnpos", c.fn, false);
    h.set("r_xrpos", c.xr, false);
    opts.onFnPosChanged();
    EXPECT_EQ(settingText(h.get("r_fnpos", {})), c.fnAfter);
    EXPECT_EQ(settingText(h.get("r_xrpos", {})), c.xrAfter);
  }
  h.styleModel.base["x"]["notecallerstyle"] = "x";
  h.set("r_xrpos", "blend", false);
  h.set("r_fnpos", "normal", false);
  opts.onXrefLocnClicked("r_xrpos_blend");
  // Blending is stored in the style of the cross-reference notes, not in a widget. Leaving "blend"
  // must remove the value again, as the last check shows, or the notes would stay merged into "f".
  EXPECT_EQ(h.styleModel.getval("x", "NoteBlendInto"), SettingValue("f"));
  h.set("r_xrpos", "centre", false);
  opts.onXrefLocnClicked("r_xrpos_centre");
  // Choosing "centre" moves the footnotes from "normal" to "column" and opens the list settings.
  EXPECT_EQ(settingText(h.get("r_fnpos", {})), "column");
  EXPECT_TRUE(h.expanded["ex_xrListSettings"]);
  EXPECT_TRUE(h.styleModel.getval("x", "NoteBlendInto").isNone());
}

TEST_F(LayoutHandlers, StyleJumps) {
  h.styleModel.base["v"]["fontsize"] = "8";
  h.styleModel.base["zthumbtab"]["bold"] = "";
  h.styleModel.base["w+strong-s"]["bold"] = "";
  h.styleModel.base["k"]["bold"] = "";
  h.add({"c_styTextProperties"});
  opts.onEditStyleClicked("lb_style_v");
  // With the tab text taken from zthumbtab, the toc3 button leads to that style instead of its
  // own.
  h.set("r_thumbText", "zthumbtab", false);
  int before = h.changes;
  opts.onEditStyleClicked("lb_style_toc3");
  EXPECT_TRUE(truthy(h.get("c_styTextProperties", false)));
  EXPECT_EQ(h.changes, before) << "turned on without marking the configuration changed";
  // A marker joined with "+" is looked up whole first, then by the part before the "+": w+strong-s
  // is in the model, for k+strong-s only k is, and for q+strong-s neither, so no style is shown.
  opts.onEditStyleClicked("lb_style_w+strong-s");
  opts.onEditStyleClicked("lb_style_k+strong-s");
  opts.onEditStyleClicked("lb_style_q+strong-s");  // neither known: nothing
  opts.onEditStyleClicked("lb_style_x-credit|fig");
  EXPECT_EQ(h.shownStyles, (std::vector<std::string>{"v", "zthumbtab", "w+strong-s", "k", "x-credit|fig"}));
  // The jump to the credit style also closes the credit dialog. Its marker is shown although the
  // model holds no record for it.
  EXPECT_TRUE(h.hiddenDialogs.contains("dlg_overlayCredit"));
}

TEST_F(LayoutHandlers, StyleColourTurnsColouredTextOn) {
  h.add({"col_styColor", "l_styColor", "c_colorfonts"});
  h.set("col_styColor", "rgb(0,0,0)", false);
  opts.onstyColorSet();
  // Black needs no coloured text, so the option stays off and no status appears. The first other
  // colour turns it on and tells the user.
  EXPECT_FALSE(truthy(h.get("c_colorfonts", false)));
  EXPECT_EQ(settingText(h.get("l_styColor", {})), "Color:\n#000000");
  EXPECT_EQ(h.statusLine, "<none>");
  h.set("col_styColor", "rgb(200,0,16)", false);
  opts.onstyColorSet();
  EXPECT_TRUE(truthy(h.get("c_colorfonts", false)));
  EXPECT_EQ(h.statusLine, "'Enable Colored Text' has now been turned on. (See Fonts+Script tab for details.)");
}

TEST_F(LayoutHandlers, PublishableTextBorder) {
  h.add({"c_useOrnaments", "c_inclPageBorder", "c_styTextProperties"});
  h.styleModel.base["textborder"]["textproperties"] = "publishable";
  h.set("c_useOrnaments", true, false);
  h.set("c_inclPageBorder", true, false);
  h.set("r_border", "page", false);
  h.set("c_styTextProperties", true, false);
  opts.onBorderClicked("c_inclPageBorder");
  // Only a border of the "text" kind is publishable. With "page" the word is swapped for
  // "nonpublishable" and "verse" is added, and the text properties checkbox is kept in step with
  // the style.
  EXPECT_EQ(h.styleModel.getval("textborder", "TextProperties"), SettingValue("nonpublishable verse"));
  EXPECT_FALSE(truthy(h.get("c_styTextProperties", false)));
  EXPECT_EQ(h.selected.back(), "textborder");
  h.set("r_border", "text", false);
  opts.onBorderClicked("r_border_text");
  EXPECT_EQ(h.styleModel.getval("textborder", "TextProperties"), SettingValue("publishable verse"));
  EXPECT_TRUE(truthy(h.get("c_styTextProperties", false)));
  // A style the model lacks: nothing, quietly.
  h.add({"c_inclTitleBorders"});
  h.set("c_inclTitleBorders", true, false);
  opts.onBookTitleClicked("c_inclTitleBorders");
  // The missing style must not be created as a side effect, so reading it still gives none.
  EXPECT_TRUE(h.styleModel.getval("cat:titlebox|esb", "TextProperties").isNone());
}

// The stylesheets hold no "textborder" record until the border dialog
// writes one: a border chosen there is publishable at once.
TEST_F(LayoutHandlers, TextBorderChosenInTheDialogIsPublishable) {
  h.add({"c_useOrnaments", "c_inclPageBorder", "c_styTextProperties"});
  h.set("c_useOrnaments", true, false);
  h.set("c_inclPageBorder", true, false);
  h.set("r_border", "text", false);
  // The starting point matters: with a record already present, the test would not show that the
  // handler copes with one that appears only during the dialog.
  ASSERT_TRUE(h.styleModel.getval("textborder", "Border").isNone());
  // Runs inside textBorderDialog(), so the record exists by the time that call returns. The
  // handler has to set the text properties after the dialog, not before it.
  h.borderDialogOk = [&] { h.styleModel.setval("textborder", "Border", std::string("All"), true); };
  opts.onOpenTextBorderDialog();
  EXPECT_EQ(h.styleModel.getval("textborder", "Border"), SettingValue("All"));
  EXPECT_EQ(h.styleModel.getval("textborder", "TextProperties"), SettingValue("publishable verse"));
  EXPECT_TRUE(truthy(h.get("c_styTextProperties", false)));
}

TEST_F(LayoutHandlers, ThumbTabsOn) {
  h.add({"c_thumbtabs", "c_usetoc3", "c_thumbrotate", "c_tabsOddOnly", "col_thumbback", "l_thumbbackValue",
         "l_thumbVerticalL", "l_thumbVerticalR", "l_thumbHorizontalL", "l_thumbHorizontalR"});
  h.styleModel.base["zthumbtab"] = {{"bold", ""}, {"italic", "false"}, {"color", "xFF0000"}};
  h.set("c_thumbtabs", true, false);
  h.set("c_thumbrotate", true, false);
  h.set("c_tabsOddOnly", true, false);
  h.set("col_thumbback", "rgb(255,238,221)", false);
  opts.onTabsClicked("c_thumbtabs");
  EXPECT_EQ(settingText(h.get("r_thumbText", {})), "zthumbtab");
  EXPECT_FALSE(h.port.isSensitive("r_thumbText_toc3"));
  // Both choices are greyed out here, so the user cannot move the tab text away from zthumbtab.
  EXPECT_FALSE(h.port.isSensitive("r_thumbText_zthumbtab"));
  EXPECT_EQ(h.thumbLines, 1);
  // Rotated tabs on odd pages only leave a single sample, the vertical one on the right.
  EXPECT_TRUE(h.port.isVisible("l_thumbVerticalR"));
  for (auto id : {"l_thumbVerticalL", "l_thumbHorizontalL", "l_thumbHorizontalR"}) EXPECT_FALSE(h.port.isVisible(id)) << id;
  // The samples were coloured before the tab text moved to the thumb-tab
  // marker; its radio button's handler colours them again.
  opts.onThumbColorChange();
  // The text colour comes from the zthumbtab style, where xFF0000 becomes #ff0000, and the
  // background from the colour button: 255, 238, 221 is #ffeedd. The hidden samples are recoloured
  // as well, so they are right when shown later.
  EXPECT_EQ(settingText(h.get("l_thumbHorizontalR", {})),
            "<span background=\"#ffeedd\" foreground=\"#ff0000\" font-weight=\"bold\" font-style=\"normal\">  "
            "Horizontal  </span>");
  EXPECT_TRUE(h.port.isMarkup("l_thumbHorizontalR"));
  EXPECT_EQ(settingText(h.get("l_thumbbackValue", {})), "#ffeedd");
}

TEST_F(LayoutHandlers, RotationTurnsTheVerticalSamples) {
  h.add({"fcb_rotateTabs"});
  h.port.addCombo("fcb_rotateTabs", {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}});
  h.set("fcb_rotateTabs", "2", false);
  opts.onRotateTabsChanged();
  EXPECT_EQ(h.angles["l_thumbVerticalL"], 90);
  EXPECT_EQ(h.angles["l_thumbVerticalR"], 270);
}

TEST_F(LayoutHandlers, MarginDiagram) {
  h.add({"c_doublecolumn", "c_verticalrule", "c_rhrule", "c_noinkinmargin"});
  for (const auto& id : marginImageIds()) h.port.add(id);
  // Collects the images visible at this moment. The result is a snapshot, so it has to be taken
  // again after every handler call.
  auto shown = [&] {
    std::set<std::string> out;
    for (const auto& id : marginImageIds())
      if (h.port.isVisible(id)) out.insert(id);
    return out;
  };
  h.set("c_doublecolumn", true, false);
  h.set("c_verticalrule", true, false);
  opts.updateMarginGraphics();
  std::set<std::string> s = shown();
  // The options combine: two columns pick the column images, and the rule images are added on top.
  // No horizontal rule shows because c_rhrule is off.
  for (auto id : {"img_top2col", "img_bot2col", "img_topvrule", "img_botvrule", "img_topgrid", "img_botgrid"})
    EXPECT_TRUE(s.contains(id)) << id;
  EXPECT_FALSE(s.contains("img_top1col"));
  EXPECT_FALSE(s.contains("img_tophrule"));
  // One column: the vertical rules stay hidden although the option is on.
  h.set("c_doublecolumn", false, false);
  opts.updateMarginGraphics();
  s = shown();
  EXPECT_FALSE(s.contains("img_topvrule"));
  EXPECT_FALSE(s.contains("img_botvrule"));
  EXPECT_TRUE(s.contains("img_top1col"));
  // No ink in the margin: hovering the bottom margin shows one arrow only.
  h.set("c_noinkinmargin", true, false);
  // No separate refresh is needed after the option changed: entering the field redraws the diagram
  // with the images of the no-ink variant and hides every arrow but the one for this margin.
  opts.onMarginEnterNotifyEvent("s_bottommargin");
  s = shown();
  EXPECT_TRUE(s.contains("img_nibotred"));
  EXPECT_FALSE(s.contains("img_botred"));
  EXPECT_FALSE(s.contains("img_topred"));
  EXPECT_FALSE(s.contains("img_nibotblue"));
  opts.onMarginLeaveNotifyEvent("s_bottommargin");
  s = shown();
  // Leaving the field brings all arrows back, but the bottom margin keeps its no-ink images in
  // place of the ordinary ones.
  for (auto id : {"img_nibotgrid", "img_nibot1col", "img_nibotred", "img_nibotblue", "img_topred"})
    EXPECT_TRUE(s.contains(id)) << id;
  EXPECT_FALSE(s.contains("img_botgrid"));
  EXPECT_FALSE(s.contains("img_botred"));
}

TEST_F(LayoutHandlers, FollowersAndExclusions) {
  h.add({"c_fnautocallers", "c_fnomitcaller", "c_fnpageresetcallers", "c_pageNumTitlePage", "c_printConfigName",
         "c_marginalverses", "c_hangpoetry", "c_interlinear", "c_letterSpacing", "c_lockXeTeXLayout",
         "s_lmoxversion", "c_noteLines", "c_pagegutter", "c_outerGutter", "col_noteLines", "s_pagegutter"});
  h.set("c_fnautocallers", true, false);
  opts.onCallersClicked("c_fnautocallers");
  EXPECT_TRUE(truthy(h.get("c_fnomitcaller", false)));
  EXPECT_TRUE(truthy(h.get("c_fnpageresetcallers", false)));
  h.set("c_printConfigName", true, false);
  // Both options are on before the handler runs, which the window itself would not keep. The one
  // just clicked stays, and the other is turned off.
  h.set("c_pageNumTitlePage", true, false);
  opts.onPageNumTitlePageChanged();
  EXPECT_FALSE(truthy(h.get("c_printConfigName", false)));
  h.set("c_hangpoetry", true, false);
  h.set("c_marginalverses", true, false);
  opts.onMarginalVersesClicked("c_marginalverses");
  EXPECT_FALSE(truthy(h.get("c_hangpoetry", false)));
  h.set("c_interlinear", true, false);
  h.set("c_letterSpacing", true, false);
  opts.onInterlinearClicked();
  EXPECT_FALSE(truthy(h.get("c_letterSpacing", false)));
  // ASSERT because the next check indexes the list. A count of one also shows that the exclusions
  // before this one were made without a message.
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0],
            "FYI: This Interlinear option is not compatible with the\n'Spacing Adjustments Between Letters' on the "
            "Fonts+Script page.\nSo that option has just been disabled.");
  h.set("c_lockXeTeXLayout", true, false);
  opts.onlockXeTeXLayoutClicked();
  // Locking the layout stores the host's current layout version, 7 in MemoryHost.
  EXPECT_EQ(settingText(h.get("s_lmoxversion", {})), "7");
  h.set("s_pagegutter", "12", false);
  h.set("c_noteLines", true, false);
  opts.onNoteLinesClicked();
  // Note lines need room to write: the gutter goes from 12 to 40, the outer gutter is turned on,
  // and the line colour becomes visible.
  EXPECT_EQ(settingText(h.get("s_pagegutter", {})), "40");
  EXPECT_TRUE(truthy(h.get("c_outerGutter", false)));
  EXPECT_TRUE(h.port.isVisible("col_noteLines"));
}

TEST_F(LayoutHandlers, EndOfVerseDecorationMakesTheCallerStyle) {
  h.add({"c_decorator_endayah", "c_verseNumbers", "c_includeFootnotes", "c_includeXrefs"});
  h.styleModel.base["v"] = {{"fontsize", "0.7"}, {"bold", ""}};
  h.styleModel.base["f"] = {{"callerstyle", "fv"}};
  h.styleModel.base["x"] = {};
  h.set("c_decorator_endayah", true, false);
  h.set("c_includeFootnotes", true, false);
  h.set("c_includeXrefs", true, false);
  opts.onMoveEndOfAyahClicked();
  // The default is true, so a handler that never wrote the option would fail this check.
  EXPECT_FALSE(truthy(h.get("c_verseNumbers", true)));
  // The new fncaller style starts as a copy of the verse style "v", which is where 0.7 comes from,
  // and then gets its own name and text properties.
  EXPECT_EQ(h.styleModel.getval("fncaller", "fontsize"), SettingValue("0.7"));
  EXPECT_EQ(h.styleModel.getval("fncaller", "name"), SettingValue("fncaller"));
  EXPECT_EQ(h.styleModel.getval("fncaller", "textproperties"), SettingValue("publishable"));
  // "f" comes with a callerstyle, which is kept while the new style goes into notecallerstyle. "x"
  // has none, and there it is put into callerstyle.
  EXPECT_EQ(h.styleModel.getval("f", "callerstyle"), SettingValue("fv"));
  EXPECT_EQ(h.styleModel.getval("f", "notecallerstyle"), SettingValue("fncaller"));
  EXPECT_EQ(h.styleModel.getval("x", "callerstyle"), SettingValue("fncaller"));
}

TEST_F(LayoutHandlers, DirectionChangeSetsBindingOncePerChange) {
  h.add({"fcb_textDirection", "c_RTLbookBinding"});
  h.port.addCombo("fcb_textDirection", {{"ltr", "ltr"}, {"rtl", "rtl"}});
  h.set("fcb_textDirection", "rtl", false);
  h.isLoading = true;
  // The handler compares the direction with the last one it saw. During loading it takes in "rtl"
  // without touching the binding, so a loaded configuration keeps its own binding, and the repeat
  // call below finds no change.
  opts.onDirectionChanged();
  EXPECT_FALSE(truthy(h.get("c_RTLbookBinding", false))) << "while loading only remembered";
  h.isLoading = false;
  opts.onDirectionChanged();
  EXPECT_FALSE(truthy(h.get("c_RTLbookBinding", false))) << "no change since";
  h.set("fcb_textDirection", "ltr", false);
  // Turned on by hand so that the change to "ltr" has something to turn off.
  h.set("c_RTLbookBinding", true, false);
  opts.onDirectionChanged();
  EXPECT_FALSE(truthy(h.get("c_RTLbookBinding", true)));
}

}  // namespace
}  // namespace vellumix
