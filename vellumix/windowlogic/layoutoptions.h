// The handlers of the layout options that do more than the window's common
// toggle: options that exclude or imply one another, status-line warnings for
// slow prints, the lock between body font size and line spacing, the "lines
// on page" indicator with its three one-click corrections, the caller and
// thumb-tab group resets, the jumps from an option to its style, and the
// thumb-tab samples, ornament borders and margin diagram of the Tabs+Borders
// and Layout pages.
//
// The decisions are plain functions (the first half of this header), tested
// as tables.  `LayoutOptions` applies them: it reads and writes settings and
// widgets through a `LayoutHost` (the window, or an in-memory host in tests)
// and keeps the three fields the handlers share.  Handlers are named as the
// UI definition names them and take the id of the widget that fired.
//
// Units: page measures in millimetres, font sizes and line spacing in TeX
// points (1 in = 72.27 pt).  Used on the GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/model/setting.h"
#include "vellumix/windowlogic/margindiagram.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {

class StyleModel;

namespace layout {

// Built-in lists the reset buttons put back.
inline constexpr std::string_view builtinFootnoteCallers = "a,b,c,d,e,f,✶,☆,✦,✪,†,‡,§";
inline constexpr std::string_view builtinXrefCallers = "†,‡,§,∥,#";
inline constexpr std::string_view builtinThumbGroups =
    "RUT 1SA; EZR NEH EST; ECC SNG; HOS JOL AMO OBA JON MIC; NAM HAB ZEP HAG ZEC MAL; GAL EPH PHP COL; "
    "1TH 2TH 1TI 2TI TIT PHM; JAS 1PE 2PE 1JN 2JN 3JN JUD";

// ---- lines on page ----

// Lines of `spacingMm` that fit in `heightMm` (0 for a spacing not above 0).
double linesOnPage(double heightMm, double spacingMm);
// The number as the label shows it: one decimal ("30.3").
std::string linesText(double lines);
// Whether the shown number is whole: its fractional part below 0.05.
bool wholeLines(std::string_view shown);

enum class MagicAction { Spacing, Top, Bottom };
// The action a button names by the last "_"-separated part of its id
// ("btn_adjust_top"); none for another.
std::optional<MagicAction> magicAction(std::string_view id);
// The one setting a magic adjustment changes and its new value.
struct MagicChange {
  std::string id;  // s_linespacing, s_topmargin or s_bottommargin
  double value = 0;
};
// Makes the body hold a whole number of lines: lines are rounded to the
// nearest whole number (a fraction of .5 or more goes up) and the difference
// is taken from the line spacing (spread over the lines), the top margin or
// the bottom margin.
MagicChange magicAdjust(MagicAction action, double heightMm, double spacingMm, double linespacingPt,
                        double topMarginMm, double bottomMarginMm);

// ---- note spacing ----

// The range and value of the maximum note spacing for a minimum `min`: the
// range is [whole part of min + 4, 40]; the maximum's whole part stays when
// it lies in [lower, 39], otherwise it grows by 4 (kept inside the range).
struct NoteSpacingMax {
  double lower = 0;
  double upper = 40;
  double value = 0;
};
NoteSpacingMax noteSpacingMax(double min, double max);

// ---- callers, markers, texts ----

// The caller list a reset button gives: the host's list (blanks turned into
// ",") unless it is empty or already the entry's text; then the built-in one.
std::string callerReset(std::string_view hostCallers, std::string_view entry, std::string_view builtin);
// The marker of a style-jump button: its id without the first nine
// characters, "_" trimmed from both ends ("lb_style_v" gives "v").
std::string styleJumpMarker(std::string_view id);
// The two checks that follow a caller option: the id's first four characters
// followed by "omitcaller" and "pageresetcallers".
std::pair<std::string, std::string> callerFollowers(std::string_view id);
// A colour text ("rgb(r,g,b)", "#rrggbb") as "#" and six lower-case
// hexadecimal digits; "#000000" for a text that is no colour.
std::string hexColour(std::string_view colour);
// The label of c_differentColLayout for one or two columns.
std::string oneTwoColumnLabel(bool twoColumns);
// Whether an output format turns thumb tabs to odd pages only.
bool formatNeedsOddTabs(std::string_view format);

// ---- size lock ----

// With the lock on, the line spacing that keeps `ratio` for a font size, and
// the font size for a line spacing.
inline double lockedLineSpacing(double fontsize, double ratio) { return fontsize / ratio; }
inline double lockedFontSize(double linespacing, double ratio) { return linespacing * ratio; }

// ---- thumb tabs ----

// The rotation in degrees of the left and right vertical samples for a value
// of fcb_rotateTabs; none for another value.
std::optional<std::pair<int, int>> verticalThumbAngles(std::string_view rotate);
// Which of the four samples show.
struct ThumbSamples {
  bool verticalL = false, verticalR = false, horizontalL = false, horizontalR = false;
  friend bool operator==(const ThumbSamples&, const ThumbSamples&) = default;
};
ThumbSamples thumbSamples(bool tabsOn, bool rotated, bool oddOnly);
// A sample label's markup: "<span background=.. foreground=.. font-weight=..
// font-style=..>  Vertical  </span>".
std::string thumbSampleMarkup(std::string_view background, std::string_view foreground, bool bold, bool italic,
                              bool vertical);

}  // namespace layout

// What the layout handlers need of the window.
class LayoutHost {
 public:
  virtual ~LayoutHost() = default;
  virtual UiPort& ui() = 0;
  // A setting by widget id, as the window reads and writes it; `mod` false
  // writes without marking the configuration changed.
  virtual SettingValue get(std::string_view id, const SettingValue& dflt = {}) = 0;
  virtual void set(std::string_view id, const SettingValue& value, bool mod = true) = 0;
  // Whether a configuration is loading.
  virtual bool loading() const = 0;
  // The status line ("" clears it) and the error box.
  virtual void status(const std::string& text) = 0;
  virtual void errorBox(const std::string& text) = 0;
  virtual void changed() = 0;
  // The style model; null when there is none.
  virtual StyleModel* styles() = 0;
  // The window's common handlers: the sensitivity tables for one id (with
  // `focus`, the first dependent widget takes the focus), the generic toggle
  // of an option, the page-label colours, a widget revealed and marked.
  virtual void sensiVisible(std::string_view id, bool focus = false) = 0;
  virtual void simpleClicked(std::string_view id) = 0;
  virtual void colorTabs() = 0;
  virtual void highlight(std::string_view id, bool on) = 0;
  // Widget details the UiPort does not carry: an expander opened, a
  // button's label, a spin button's range, a label's angle in degrees.
  virtual void setExpanded(std::string_view id, bool on) = 0;
  virtual void setButtonLabel(std::string_view id, const std::string& label) = 0;
  virtual void setRange(std::string_view id, double lower, double upper) = 0;
  virtual void setLabelAngle(std::string_view id, int degrees) = 0;
  // The model: body height and line spacing in mm; the header and footer
  // labels (false while loading); thumb-tab count; the size ratio.
  virtual std::pair<double, double> bodyHeight() = 0;
  virtual bool numTabsChanged() = 0;
  // Whether the installed fonts are listed.  The body height and the header
  // labels read the regular font's metrics, and finding its file waits for
  // that list: while it loads, those handlers hand themselves to
  // `whenFontsListed`, which runs an action once the list is there (a newer
  // action under the same `key` replaces one still waiting).
  virtual bool fontsListed() = 0;
  virtual void whenFontsListed(const std::string& key, std::function<void()> action) = 0;
  virtual void updateThumbLines() = 0;
  virtual double& font2baselineRatio() = 0;
  // The host project's setting `key` ("footnotes", "crossrefs"); empty
  // without one.
  virtual std::string hostSetting(std::string_view key) = 0;
  // Forgets the cached Strong's data.
  virtual void dropStrongs() = 0;
  // The macro package's layout version.
  virtual int layoutVersion() = 0;
  // Makes the configuration's own front matter when it is missing or empty
  // (from the basic template), rescans its variables and shows it afresh.
  virtual void makeLocalFrontMatter() = 0;
  // The picture list's position choices after a column change.
  virtual void refreshPicturePositions() = 0;
  virtual void updateTitle() = 0;
  // The style editor shows `marker` on its page, the window comes forward
  // and the page's tab label is wiggled.
  virtual void showStyle(const std::string& marker) = 0;
  // The style editor takes `marker` as its current style (without showing
  // its page), so what a handler sets next on the style panel is that one's.
  virtual void selectStyle(const std::string& marker) = 0;
  virtual void hideDialog(std::string_view id) = 0;
  // The sidebar border dialog of the text border.
  virtual void textBorderDialog() = 0;
  // The polyglot table's font size and baseline, when it exists.
  virtual void polyglotSizes(std::optional<double> fontsize, std::optional<double> baseline) = 0;
  // The body font size changed (typed, or following the line spacing): what
  // shows a size worked out from it follows (the style editor's size line).
  virtual void bodyFontSizeChanged() {}
};

// The layout handlers over a host.  Each takes the id of the widget that
// fired (empty when another handler calls it).
class LayoutOptions {
 public:
  explicit LayoutOptions(LayoutHost& host) : h_(host) {}

  // The text direction last applied; set while one of the two locked sizes
  // is written.
  bool rtl = false;
  bool noUpdate = false;

  // ---- warnings and output format ----
  void warnStrongsInText(std::string_view id = {});
  void warnSlowRun(std::string_view id = {});
  void outputFormatChanged(std::string_view id = {});
  void enableDisableSpotColor(std::string_view format);
  void onPagesPerSpreadChanged(std::string_view id = {});
  // ---- front matter, notes, columns ----
  void onLocalFRTclicked(std::string_view id = {});
  void onFnPosChanged(std::string_view id = {});
  void onXrefLocnClicked(std::string_view id = {});
  void onFootnotesClicked(std::string_view id = {});
  void updateColxrefSetting(std::string_view id = {});
  void onVertRuleClicked(std::string_view id);
  void on2colClicked(std::string_view id);
  void setOneTwoColumnLabel();
  void onSimpleFocusClicked(std::string_view id);
  void onCallersClicked(std::string_view id);
  void onPageNumTitlePageChanged(std::string_view id = {});
  void onPrintConfigNameChanged(std::string_view id = {});
  void onResetFNcallersClicked(std::string_view id = {});
  void onResetXRcallersClicked(std::string_view id = {});
  void onResetTabGroupsClicked(std::string_view id = {});
  void onverseNumbersClicked(std::string_view id);
  void onDirectionChanged(std::string_view id = {});
  // The style jump: the marker of the button's id, after the thumb-tab,
  // credit and Strong's rules; nothing when the style editor lacks it.
  void onEditStyleClicked(std::string_view id);
  void onProcessScriptClicked(std::string_view id = {});
  void onIntroOutlineClicked(std::string_view id = {});
  void onNoteSpacingChanged(std::string_view id = {});
  void onParagraphednotesClicked(std::string_view id = {});
  void onstyColorSet(std::string_view id = {});
  void onRHruleClicked(std::string_view id = {});
  void onInterlinearClicked(std::string_view id = {});
  void onFootnoteRuleClicked(std::string_view id = {});
  void onXrefRuleClicked(std::string_view id = {});
  void onMarginalVersesClicked(std::string_view id);
  void onOnlyShowVerseumsToggled(std::string_view id = {});
  void onExtListSourceChanges(std::string_view id = {});
  void onlockXeTeXLayoutClicked(std::string_view id = {});
  void onlockUI4LayoutClicked(std::string_view id = {});
  void onProtectPicListClicked(std::string_view id = {});
  void onMoveEndOfAyahClicked(std::string_view id = {});
  void onGridSettingChanged(std::string_view id = {});
  void onAllowUnbalancedClicked(std::string_view id = {});
  void onNoteLinesClicked(std::string_view id = {});
  // ---- lines on page and size lock ----
  void onBodyHeightChanged(std::string_view id = {});
  void colorLinesOnPage();
  void onMagicAdjustClicked(std::string_view id);
  void setMagicAdjustSensitive(bool clickable = false);
  void onBaseFontSizeChanged(std::string_view id = {});
  void onBaseLineSpacingChanged(std::string_view id = {});
  void onLockRatioClicked(std::string_view id = {});

  // ---- ornaments and thumb tabs ----
  void onBorderClicked(std::string_view id);
  void onSectHeadingsBorderClicked(std::string_view id);
  void onBookTitleClicked(std::string_view id);
  void onOpenTextBorderDialog(std::string_view id = {});
  void setPublishableTextBorder();
  void setPublishableSectionBorder();
  void setPublishableTitleBorder();
  void onTabsClicked(std::string_view id = {});
  void onNumTabsChanged(std::string_view id = {});
  void tabsHorizVert();
  void onThumbColorChange(std::string_view id = {});
  void onRotateTabsChanged(std::string_view id = {});
  // ---- margin diagram ----
  void updateMarginGraphics(std::string_view id = {});
  void showColouredArrows(bool status = true);
  void highlightMargin(std::string_view id, bool on = true);
  void onMarginEnterNotifyEvent(std::string_view id) { highlightMargin(id, true); }
  void onMarginLeaveNotifyEvent(std::string_view id) { highlightMargin(id, false); }
  void onNoInkInMarginClicked(std::string_view id = {}) { (void)id; updateMarginGraphics(); }

 private:
  bool on(std::string_view id);
  double num(std::string_view id, double dflt = 0);
  std::string text(std::string_view id);
  bool styleKnown(std::string_view marker);
  // Hands `action` to the host when the fonts are not listed yet; whether
  // it did.
  bool deferUntilFontsListed(const std::string& key, std::function<void()> action);
  void setPublishable(layout::BorderStyle which);
  void borderToggled(std::string_view id, layout::BorderStyle which);
  LayoutHost& h_;
};

}  // namespace vellumix
