/*
 * Turns clicks and edits on the layout widgets into changes to settings, styles and other widgets.
 * The free functions work only on the values passed in, while the handlers fetch current values
 * with `on`, `num` and `text`, apply a rule and write the outcome back through the host. Because a
 * write may fire another handler, some handlers write only on a mismatch and the two size handlers
 * share `noUpdate` as a guard. Several return early while a configuration loads, so that derived
 * values do not replace the ones being loaded. Work that needs font metrics goes through
 * `deferUntilFontsListed`, which postpones the handler and later runs it again from its start.
 */
#include "vellumix/windowlogic/layoutoptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace layout {
namespace {

// A translated template with its one "{}" filled.
std::string fillOne(std::string_view tmpl, std::string_view value) {
  // The template is translated before the search, so the key looked up still holds its "{}" and
  // the value itself is not translated. A translation without "{}" comes out as it is, with no
  // value in it.
  std::string out = _(tmpl);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Accepts a text only when the whole of it, blanks at the ends aside, is one integer: " 3 " gives
// 3, while "3x", an empty text and a number too large for int give none.
std::optional<int> readInt(std::string_view s) {
  s = markweft::strip(s);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

double linesOnPage(double heightMm, double spacingMm) { return spacingMm > 0 ? heightMm / spacingMm : 0; }

std::string linesText(double lines) { return markweft::fixedRepr(lines, 1); }

// The text is the one-decimal label, so rounding has already happened: 29.97 lines are shown as
// "30.0" and count as whole, while "30.1" does not. `modf` keeps the sign of its input, hence the
// `fabs`. A text that is no number counts as not whole.
bool wholeLines(std::string_view shown) {
  auto v = markweft::parseFloat(markweft::strip(shown));
  if (!v) return false;
  double whole = 0;
  return std::fabs(std::modf(*v, &whole)) < 0.05;
}

std::optional<MagicAction> magicAction(std::string_view id) {
  // An id without "_" is compared as a whole, so a bare "top" also names an action.
  auto at = id.rfind('_');
  std::string_view last = at == std::string_view::npos ? id : id.substr(at + 1);
  if (last == "spacing") return MagicAction::Spacing;
  if (last == "top") return MagicAction::Top;
  if (last == "bottom") return MagicAction::Bottom;
  return std::nullopt;
}

// Worked example: 200 mm at 6 mm a line is 33.33 lines, so count is 33, excess -0.33 and excessMm
// -2. Subtracting that adds 2 mm to the margin, and the body shrinks to 198 mm, which is 33 lines.
// At 202 mm (33.67 lines) the count becomes 34, excessMm is +2, and the margin gives up 2 mm to
// make 204 mm.
MagicChange magicAdjust(MagicAction action, double heightMm, double spacingMm, double linespacingPt,
                        double topMarginMm, double bottomMarginMm) {
  double lines = linesOnPage(heightMm, spacingMm);
  double count = std::trunc(lines);
  double excess = count - lines;  // zero or negative
  // A fraction above one half moves to the next line up. Excess and count must both grow by 1,
  // since excess has to remain the difference between the count and the real number of lines.
  if (excess < -0.5) {
    excess += 1;
    count += 1;
  }
  double excessMm = excess * spacingMm;
  switch (action) {
    case MagicAction::Spacing:
      // A body shorter than half a line gives a count of 0. The spacing is then returned unchanged
      // instead of being divided by zero.
      if (count <= 0) return {"s_linespacing", linespacingPt};
      // The difference is converted from millimetres to points and shared among the lines. For 200
      // mm at 6 mm, 2 mm is 5.69 pt, so each of the 33 lines gains about 0.17 pt and together they
      // fill the 200 mm.
      return {"s_linespacing", linespacingPt - excessMm * 72.27 / 25.4 / count};
    case MagicAction::Top:
      return {"s_topmargin", topMarginMm - excessMm};
    case MagicAction::Bottom:
      return {"s_bottommargin", bottomMarginMm - excessMm};
  }
  // Reached only for a value outside the three enumerators; the empty id then names no setting.
  return {};
}

// With min 8 the lower bound is 12: a maximum of 10 lies below it and becomes 14, while a maximum
// of 20 stays. Feeding the result back in gives the same result, so a handler that fires on its
// own write settles at once.
NoteSpacingMax noteSpacingMax(double min, double max) {
  NoteSpacingMax r;
  r.lower = std::trunc(min) + 4;
  r.upper = 40;
  double whole = std::trunc(max);
  r.value = whole >= r.lower && whole <= 39 ? whole : whole + 4;
  // `std::clamp` needs its bounds in order. A minimum of 38 makes the lower bound 42, above the
  // upper bound of 40, so the larger of the two serves as the upper limit and the value becomes
  // 42.
  r.value = std::clamp(r.value, r.lower, std::max(r.lower, r.upper));
  return r;
}

// The comparison is made after blanks have become commas, so a host list "a b" matches an entry
// "a,b". When the host has its own list, repeated presses alternate: the first puts that list in
// the entry, the next finds it there and gives the built-in one.
std::string callerReset(std::string_view hostCallers, std::string_view entry, std::string_view builtin) {
  std::string host(hostCallers);
  std::replace(host.begin(), host.end(), ' ', ',');
  if (host.empty() || host == entry) return std::string(builtin);
  return host;
}

std::string styleJumpMarker(std::string_view id) {
  // An id of nine characters or fewer leaves no marker, and the result is empty.
  std::string_view m = id.size() > 9 ? id.substr(9) : std::string_view();
  while (!m.empty() && m.front() == '_') m.remove_prefix(1);
  while (!m.empty() && m.back() == '_') m.remove_suffix(1);
  return std::string(m);
}

// The prefix carries the note type over to the followers: an id starting with "c_fn" gives
// "c_fnomitcaller" and "c_fnpageresetcallers".
std::pair<std::string, std::string> callerFollowers(std::string_view id) {
  std::string head(id.substr(0, std::min<std::size_t>(4, id.size())));
  return {head + "omitcaller", head + "pageresetcallers"};
}

// Both notations are reduced to three numbers and written out again, so "rgb(255,128,0)" gives
// "#ff8000" and " #FF8000 " gives the same. Callers can compare the result as plain text, but
// cannot tell real black from an unreadable colour.
std::string hexColour(std::string_view colour) {
  std::string c = markweft::lower(markweft::strip(colour));
  std::array<int, 3> rgb{0, 0, 0};
  if (c.size() == 7 && c[0] == '#') {
    for (int i = 0; i < 3; ++i) {
      int v = 0;
      // The pairs start at offsets 1, 3 and 5. Checking the end pointer as well as the error code
      // rejects a pair such as "1g", of which only the first digit would be read.
      auto [p, ec] = std::from_chars(c.data() + 1 + 2 * i, c.data() + 3 + 2 * i, v, 16);
      if (ec != std::errc() || p != c.data() + 3 + 2 * i) return "#000000";
      rgb[i] = v;
    }
  } else if (c.starts_with("rgb")) {
    // Only the "rgb" prefix is tested, so "rgba(…)" is accepted too; parts after the third are
    // ignored.
    auto open = c.find('('), close = c.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return "#000000";
    auto parts = markweft::split(c.substr(open + 1, close - open - 1), ",");
    if (parts.size() < 3) return "#000000";
    for (int i = 0; i < 3; ++i) {
      auto v = markweft::parseFloat(markweft::strip(parts[i]));
      if (!v) return "#000000";
      // Fractions are rounded and numbers outside the range are held to 0 to 255, so that each
      // channel fits the two digits written below: 300 gives "ff".
      rgb[i] = std::clamp(static_cast<int>(std::lround(*v)), 0, 255);
    }
  } else {
    return "#000000";
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "#";
  for (int v : rgb) {
    out += digits[(v >> 4) & 15];
    out += digits[v & 15];
  }
  return out;
}

// The label names the layout the button would switch to, hence the opposite of the current one:
// with two columns on, it offers one column.
std::string oneTwoColumnLabel(bool twoColumns) {
  return twoColumns ? _("Use One Column") + "\n" + _("Layout for These Books:")
                    : _("Use Two Column") + "\n" + _("Layout for These Books:");
}

bool formatNeedsOddTabs(std::string_view format) {
  return format == "CMYK" || format == "Gray" || format == "Spot";
}

// The first angle is for the left sample and the second for the right. Values 1 and 2 turn the two
// sides in opposite directions, 3 and 4 turn both the same way.
std::optional<std::pair<int, int>> verticalThumbAngles(std::string_view rotate) {
  auto n = readInt(rotate);
  if (!n) return std::nullopt;
  switch (*n) {
    case 1: return std::pair{270, 90};
    case 2: return std::pair{90, 270};
    case 3: return std::pair{90, 90};
    case 4: return std::pair{270, 270};
  }
  return std::nullopt;
}

// With tabs on, the right-hand sample of the chosen direction shows, and its left-hand partner
// joins it unless tabs are limited to odd pages. Rotated and odd only, for example, leaves just
// verticalR.
ThumbSamples thumbSamples(bool tabsOn, bool rotated, bool oddOnly) {
  ThumbSamples s;
  if (!tabsOn) return s;
  s.verticalR = rotated;
  s.horizontalR = !rotated;
  s.verticalL = rotated && !oddOnly;
  s.horizontalL = !rotated && !oddOnly;
  return s;
}

// The colours are inserted without escaping, so they must hold no quotes or other markup
// characters. `onThumbColorChange` passes results of `hexColour`, which are "#" and six
// hexadecimal digits.
std::string thumbSampleMarkup(std::string_view background, std::string_view foreground, bool bold, bool italic,
                              bool vertical) {
  return "<span background=\"" + std::string(background) + "\" foreground=\"" + std::string(foreground) +
         "\" font-weight=\"" + (bold ? "bold" : "normal") + "\" font-style=\"" + (italic ? "italic" : "normal") +
         "\">  " + (vertical ? _("Vertical") : _("Horizontal")) + "  </span>";
}

}  // namespace layout

// ---- the handlers ----

using namespace layout;

bool LayoutOptions::on(std::string_view id) { return truthy(h_.get(id, false)); }
// A missing setting and a blank text both give the default, so an entry the user has just emptied
// does not reach `widgetNumber`.
double LayoutOptions::num(std::string_view id, double dflt) {
  SettingValue v = h_.get(id);
  if (v.isNone()) return dflt;
  if (const std::string* t = v.text(); t && markweft::strip(*t).empty()) return dflt;
  return widgetNumber(v);
}
// A missing setting reads as empty text, which lets handlers compare the result directly.
std::string LayoutOptions::text(std::string_view id) {
  SettingValue v = h_.get(id);
  return v.isNone() ? std::string() : settingText(v);
}
// Answers false when there is no style model. A true result therefore also tells the caller that
// `h_.styles()` is not null, and some handlers use the pointer on that ground alone.
bool LayoutOptions::styleKnown(std::string_view marker) {
  StyleModel* st = h_.styles();
  if (!st) return false;
  auto all = st->allStyles();
  return std::find(all.begin(), all.end(), marker) != all.end();
}

// The status line is cleared when the warning does not apply, so turning either option off removes
// an earlier note, along with whatever other message stood there.
void LayoutOptions::warnStrongsInText(std::string_view) {
  if (on("c_useXrefList") && on("c_strongsShowInText"))
    h_.status(_("Note: It may take a while for the PDF to be produced due to including Strong's numbers in the text."));
  else
    h_.status("");
}

void LayoutOptions::warnSlowRun(std::string_view) {
  std::string fmt = text("fcb_outputFormat");
  if (on("c_includeillustrations") && fmt != "Screen")
    h_.status(fillOne("Note: It may take a while for pictures to convert for selected PDF Output Format ({}).", fmt));
  else
    h_.status("");
}

void LayoutOptions::enableDisableSpotColor(std::string_view format) {
  bool spot = format == "Spot";
  for (auto id : {"l_spotColor", "col_spotColor", "l_spotColorTolerance", "s_spotColorTolerance"})
    h_.ui().setSensitive(id, spot);
}

void LayoutOptions::outputFormatChanged(std::string_view) {
  if (h_.loading()) return;
  std::string fmt = text("fcb_outputFormat");
  enableDisableSpotColor(fmt);
  if (on("c_thumbtabs") && !on("c_tabsOddOnly")) {
    if (formatNeedsOddTabs(fmt)) {
      h_.set("c_tabsOddOnly", true);
      h_.status(fillOne("Thumb tabs set to 'Only Show on Odd Pages' for PDF Output Format ({}).", fmt));
    }
    // `warnSlowRun` writes or clears the status line, so going on to it would wipe the note about
    // odd pages just shown.
    return;
  }
  warnSlowRun();
}

void LayoutOptions::onPagesPerSpreadChanged(std::string_view) {
  h_.colorTabs();
  // Only the exact text "1" disables the signature widgets; an unset value leaves them enabled.
  bool sens = text("fcb_pagesPerSpread") != "1";
  for (auto id : {"s_sheetsPerSignature", "ecb_sheetSize", "s_foldCutMargin", "c_foldFirst", "l_sheetsPerSignature",
                  "l_sheetSize", "l_foldCutMargin"})
    h_.ui().setSensitive(id, sens);
}

// The colophon option is kept opposite to the front matter option. Turning the front matter off
// also turns the cover off, and the user is told only if the cover was on.
void LayoutOptions::onLocalFRTclicked(std::string_view) {
  if (h_.loading()) return;
  if (on("c_frontmatter")) {
    h_.set("c_colophon", false);
    h_.makeLocalFrontMatter();
    return;
  }
  h_.set("c_colophon", true);
  if (on("c_makeCoverPage")) {
    h_.status(_("The Cover is disabled because Local Front Matter is turned off."));
    h_.set("c_makeCoverPage", false);
  }
}

// Only "column" and "normal" are brought into step; other cross-reference positions stay as they
// are. After either write the two settings agree, so a further run of this handler writes nothing.
void LayoutOptions::onFnPosChanged(std::string_view) {
  std::string fn = text("r_fnpos"), xr = text("r_xrpos");
  if (fn == "column" && xr == "normal")
    h_.set("r_xrpos", std::string("column"));
  else if (fn == "normal" && xr == "column")
    h_.set("r_xrpos", std::string("normal"));
}

void LayoutOptions::onXrefLocnClicked(std::string_view id) {
  std::string fn = text("r_fnpos"), xr = text("r_xrpos");
  if (xr == "column" && fn == "normal")
    h_.set("r_fnpos", std::string("column"));
  else if (xr == "normal" && fn == "column")
    h_.set("r_fnpos", std::string("normal"));
  // "centre" demands footnotes in columns whatever their position was, which the matching above
  // does not cover.
  if (xr == "centre" || xr == "column") h_.set("r_fnpos", std::string("column"));
  if (xr == "centre") h_.setExpanded("ex_xrListSettings", true);
  if (!id.empty()) h_.simpleClicked(id);
  StyleModel* st = h_.styles();
  if (!st || !styleKnown("x")) return;
  // A position other than "blend" writes an empty value, so that an "f" left from an earlier
  // choice does not keep blending the notes.
  st->setval("x", "NoteBlendInto", xr == "blend" ? SettingValue(std::string("f")) : SettingValue());
}

void LayoutOptions::onFootnotesClicked(std::string_view) {
  h_.sensiVisible("c_includeFootnotes");
  std::string xr = text("r_xrpos");
  // "below" and "blend" place cross-references relative to the footnotes, so neither can stay once
  // footnotes are off. They move to "centre" if the cross-reference list is in use, otherwise to
  // "normal".
  if (!on("c_includeFootnotes") && (xr == "below" || xr == "blend"))
    h_.set("r_xrpos", std::string(on("c_useXrefList") ? "centre" : "normal"));
}

void LayoutOptions::updateColxrefSetting(std::string_view) {
  h_.ui().setSensitive("fr_colXrefs", text("r_xrpos") == "centre");
  h_.setExpanded("ex_xrListSettings", on("c_useXrefList"));
}

void LayoutOptions::onVertRuleClicked(std::string_view id) {
  h_.simpleClicked(id);
  updateMarginGraphics();
}

void LayoutOptions::on2colClicked(std::string_view id) {
  h_.simpleClicked(id);
  updateMarginGraphics();
  h_.updateTitle();
  h_.set("c_layoutAnalysis", false);
  // A loading configuration brings an indent unit that already suits its column count; scaling it
  // here would change it with each load.
  if (h_.loading()) return;
  h_.refreshPicturePositions();
  double unit = num("s_indentUnit", 1);
  // Two columns halve the unit and one column doubles it, so 1 goes to 0.5 and back to 1. The
  // scaling starts from the current value, so this must run once for each real change: a second
  // run with the same state would halve or double again.
  h_.set("s_indentUnit", f2s(on(id.empty() ? "c_doublecolumn" : id) ? unit / 2 : unit * 2));
}

void LayoutOptions::setOneTwoColumnLabel() {
  h_.setButtonLabel("c_differentColLayout", oneTwoColumnLabel(on("c_doublecolumn")));
}

void LayoutOptions::onSimpleFocusClicked(std::string_view id) { h_.sensiVisible(id, true); }

void LayoutOptions::onCallersClicked(std::string_view id) {
  h_.sensiVisible(id, true);
  // Both followers take the new state in either direction, so turning the option off also clears
  // them.
  bool val = on(id);
  auto [omit, reset] = callerFollowers(id);
  h_.set(omit, val);
  h_.set(reset, val);
  h_.changed();
}

// This handler and `onPrintConfigNameChanged` exclude each other's option. Each writes only when
// its own option is on, so the "off" it writes does not bounce back, and both may be off together.
void LayoutOptions::onPageNumTitlePageChanged(std::string_view) {
  if (on("c_pageNumTitlePage")) h_.set("c_printConfigName", false);
}

void LayoutOptions::onPrintConfigNameChanged(std::string_view) {
  if (on("c_printConfigName")) h_.set("c_pageNumTitlePage", false);
}

void LayoutOptions::onResetFNcallersClicked(std::string_view) {
  h_.set("t_fncallers", callerReset(h_.hostSetting("footnotes"), text("t_fncallers"), builtinFootnoteCallers));
  h_.changed();
}

void LayoutOptions::onResetXRcallersClicked(std::string_view) {
  h_.set("t_xrcallers", callerReset(h_.hostSetting("crossrefs"), text("t_xrcallers"), builtinXrefCallers));
  h_.changed();
}

void LayoutOptions::onResetTabGroupsClicked(std::string_view) {
  h_.set("t_thumbgroups", std::string(builtinThumbGroups));
}

void LayoutOptions::onverseNumbersClicked(std::string_view id) {
  h_.simpleClicked(id);
  // A model that knows "v" is required before the pointer is used below; the toggle itself has
  // already been carried out without it.
  if (!styleKnown("v")) return;
  h_.styles()->setval("v", "TextProperties",
                      std::string(on(id.empty() ? "c_verseNumbers" : id) ? "publishable verse" : "nonpublishable verse"));
}

void LayoutOptions::onDirectionChanged(std::string_view) {
  bool now = text("fcb_textDirection") == "rtl";
  // During a load the direction is only recorded, which leaves the loaded binding choice alone and
  // gives later changes something to compare with.
  if (h_.loading()) {
    rtl = now;
    return;
  }
  // An event that does not change the direction must not touch the binding, or it would undo a
  // binding the user had set by hand.
  if (now == rtl) return;
  rtl = now;
  h_.set("c_RTLbookBinding", rtl);
}

void LayoutOptions::onEditStyleClicked(std::string_view id) {
  std::string marker = styleJumpMarker(id);
  // When the tabs take their text style from "zthumbtab", editing "toc3" would not alter them, so
  // the jump goes to the style in use.
  if (marker == "toc3" && text("r_thumbText") == "zthumbtab") {
    h_.set("c_styTextProperties", true, false);
    marker = "zthumbtab";
  } else if (marker == "x-credit|fig") {
    h_.hideDialog("dlg_overlayCredit");
  } else if (marker.ends_with("strong-s")) {
    // For "x+strong-s" the part is "x": the combined style is preferred, then "x" alone, and with
    // neither known no style is shown. A marker without "+" is its own part, so a plain "strong-s"
    // is still found by the second test.
    std::string part = marker.substr(0, marker.find('+'));
    if (styleKnown(part + "+strong-s"))
      marker = part + "+strong-s";
    else if (styleKnown(part))
      marker = part;
    else
      return;
  }
  h_.showStyle(marker);
}

void LayoutOptions::onProcessScriptClicked(std::string_view) {
  h_.colorTabs();
  h_.sensiVisible("c_processScript");
  // With the option on but no script chosen, neither branch runs and the edit button stays as
  // `sensiVisible` left it.
  if (!on("c_processScript"))
    h_.ui().setSensitive("btn_editScript", false);
  else if (!text("btn_selectScript").empty())
    h_.ui().setSensitive("btn_editScript", true);
  h_.changed();
}

void LayoutOptions::onIntroOutlineClicked(std::string_view) {
  h_.sensiVisible("c_introOutline");
  if (!on("c_introOutline")) h_.set("c_prettyIntroOutline", false);
  h_.changed();
}

void LayoutOptions::onNoteSpacingChanged(std::string_view) {
  if (h_.loading()) return;
  NoteSpacingMax r = noteSpacingMax(num("s_notespacingmin"), num("s_notespacingmax"));
  // The range is set before the value because a spin button holds its value to the range in force;
  // a new value could otherwise be cut to the old limits.
  h_.setRange("s_notespacingmax", r.lower, r.upper);
  h_.set("s_notespacingmax", f2s(r.value));
  h_.changed();
}

void LayoutOptions::onParagraphednotesClicked(std::string_view) {
  // The spacing between notes matters while at least one of the two kinds is run together in a
  // paragraph, so the widgets are disabled only when both kinds start on new lines.
  bool sens = !(on("c_fneachnewline") && on("c_xreachnewline"));
  for (auto id : {"l_paragraphedNotes", "s_notespacingmin", "s_notespacingmax", "l_min", "l_max"})
    h_.ui().setSensitive(id, sens);
}

void LayoutOptions::onstyColorSet(std::string_view) {
  std::string hex = hexColour(text("col_styColor"));
  h_.set("l_styColor", _("Color:") + "\n" + hex, false);
  // Black needs no coloured text, and an unreadable colour also arrives here as black, so neither
  // turns the option on.
  if (hex != "#000000" && !on("c_colorfonts")) {
    h_.set("c_colorfonts", true);
    h_.status(_("'Enable Colored Text' has now been turned on. (See Fonts+Script tab for details.)"));
  }
}

void LayoutOptions::onRHruleClicked(std::string_view) {
  updateMarginGraphics();
  bool rule = on("c_rhrule");
  h_.ui().setSensitive("l_rhruleposition", rule);
  h_.ui().setSensitive("s_rhruleposition", rule);
}

void LayoutOptions::onInterlinearClicked(std::string_view) {
  h_.sensiVisible("c_interlinear");
  // Interlinear wins the conflict: letter spacing is turned off and the user is told, as the
  // option sits on another page and the change would go unseen.
  if (on("c_interlinear") && on("c_letterSpacing")) {
    h_.set("c_letterSpacing", false);
    h_.errorBox(_("FYI: This Interlinear option is not compatible with the") + "\n" +
                _("'Spacing Adjustments Between Letters' on the Fonts+Script page.") + "\n" +
                _("So that option has just been disabled."));
  }
  h_.changed();
}

void LayoutOptions::onFootnoteRuleClicked(std::string_view) {
  h_.sensiVisible("c_footnoterule");
  h_.ui().setVisible("rule_footnote", on("c_footnoterule"));
}

void LayoutOptions::onXrefRuleClicked(std::string_view) {
  h_.sensiVisible("c_xrefrule");
  h_.ui().setVisible("rule_xref", on("c_xrefrule"));
}

void LayoutOptions::onMarginalVersesClicked(std::string_view id) {
  h_.simpleClicked(id);
  if (on("c_marginalverses")) h_.set("c_hangpoetry", false);
}

void LayoutOptions::onOnlyShowVerseumsToggled(std::string_view) { h_.dropStrongs(); }

void LayoutOptions::onExtListSourceChanges(std::string_view) {
  // The cached data belongs to the previous source, so it is dropped before the widgets are set
  // for the new one.
  h_.dropStrongs();
  std::string src = text("fcb_xRefExtListSource");
  // The tooltip is borrowed from the radio button named by the source text up to its first "_", or
  // by the whole text when it has none: "custom" reads the tooltip of "r_xrSource_custom".
  h_.ui().setTooltip("btn_infoXrefSource", h_.ui().tooltip("r_xrSource_" + src.substr(0, src.find('_'))));
  h_.ui().setSensitive("fr_strongs", src.starts_with("strongs"));
  h_.ui().setSensitive("btn_selectXrFile", src == "custom");
}

void LayoutOptions::onlockXeTeXLayoutClicked(std::string_view) {
  h_.set("s_lmoxversion", on("c_lockXeTeXLayout") ? std::to_string(h_.layoutVersion()) : std::string("0"));
}

void LayoutOptions::onlockUI4LayoutClicked(std::string_view) { h_.sensiVisible("c_lockUI4Layout"); }

void LayoutOptions::onProtectPicListClicked(std::string_view) {
  bool warn = !on("c_protectPicList");
  h_.ui().setVisible("l_picListWarn1", warn);
  h_.ui().setVisible("l_picListWarn2", warn);
}

void LayoutOptions::onMoveEndOfAyahClicked(std::string_view) {
  bool decor = on("c_decorator_endayah");
  // Verse numbers are kept opposite to the decorator. This line runs during a load as well; the
  // style changes below do not.
  h_.set("c_verseNumbers", !decor);
  if (!decor || h_.loading()) return;
  StyleModel* st = h_.styles();
  if (!st) return;
  bool made = false;
  for (auto [marker, option] : {std::pair{"f", "c_includeFootnotes"}, std::pair{"x", "c_includeXrefs"}}) {
    if (!on(option)) continue;
    // The two properties are checked separately, so one that the user has already set is kept and
    // only the missing one is filled.
    bool lacksCaller = st->getval(marker, "callerstyle").isNone();
    bool lacksNoteCaller = st->getval(marker, "notecallerstyle").isNone();
    if (!lacksCaller && !lacksNoteCaller) continue;
    // The shared "fncaller" style is built when it is absent or has no properties, and at most
    // once for both note types. An existing one with properties is used unchanged.
    if (!made && (!styleKnown("fncaller") || st->allValueKeys("fncaller").empty())) {
      st->addMarker("fncaller", "fncaller");
      for (const std::string& key : st->allValueKeys("v")) st->setval("fncaller", key, st->getval("v", key), false);
      // Name and TextProperties must follow the copying loop, because the values copied from "v"
      // would otherwise replace them. The caller would then bear the name of "v" and could inherit
      // its nonpublishable state.
      st->setval("fncaller", "name", std::string("fncaller"), false);
      st->setval("fncaller", "TextProperties", std::string("publishable"), false);
      made = true;
    }
    if (lacksCaller) st->setval(marker, "callerstyle", std::string("fncaller"), false);
    if (lacksNoteCaller) st->setval(marker, "notecallerstyle", std::string("fncaller"), false);
  }
}

void LayoutOptions::onGridSettingChanged(std::string_view) {
  if (h_.loading()) return;
  bool noGrid = on("c_noGrid");
  h_.ui().setSensitive("c_variableLineSpacing", noGrid);
  // Both options follow the grid setting in each direction, so a change here replaces what the
  // user had chosen for them.
  h_.set("c_variableLineSpacing", noGrid);
  h_.set("c_allowUnbalanced", noGrid);
  if (noGrid && on("c_doublecolumn") && num("s_bottomrag") == 0) h_.highlight("c_allowUnbalanced", true);
}

void LayoutOptions::onAllowUnbalancedClicked(std::string_view) {
  if (h_.loading()) return;
  // Unbalanced columns need some bottom rag to have an effect, so a rag of 0 is raised to 3 and
  // the option is marked. A rag the user has already set is not 0 and stays.
  if (on("c_doublecolumn") && on("c_allowUnbalanced") && num("s_bottomrag") == 0) {
    h_.highlight("c_allowUnbalanced", true);
    h_.set("s_bottomrag", std::string("3"));
  } else {
    h_.highlight("c_allowUnbalanced", false);
  }
}

void LayoutOptions::onNoteLinesClicked(std::string_view) {
  if (h_.loading()) return;
  h_.sensiVisible("c_noteLines");
  bool lines = on("c_noteLines");
  h_.set("c_pagegutter", lines);
  h_.set("c_outerGutter", lines);
  h_.ui().setVisible("col_noteLines", lines);
  // A gutter below 30 is widened to 40 to hold the lines; one of 30 or more stays. Turning the
  // lines off again does not restore the old width.
  if (lines && num("s_pagegutter") < 30) h_.set("s_pagegutter", std::string("40"));
}

// ---- lines on page and size lock ----

bool LayoutOptions::deferUntilFontsListed(const std::string& key, std::function<void()> action) {
  // A true result means the caller must return at once, since the action will run the whole
  // handler again and read the settings as they are then. Because of the key, a burst of changes
  // while fonts load ends in one run.
  if (h_.fontsListed()) return false;
  h_.whenFontsListed(key, std::move(action));
  return true;
}

void LayoutOptions::onBodyHeightChanged(std::string_view) {
  if (deferUntilFontsListed("onBodyHeightChanged", [this] { onBodyHeightChanged(); })) return;
  auto [height, spacing] = h_.bodyHeight();
  // The label must be written before the colouring, which reads the number back from it. The
  // colour thus judges the rounded number the user sees and not the exact one.
  h_.set("l_linesOnPage", linesText(linesOnPage(height, spacing)), false);
  colorLinesOnPage();
}

void LayoutOptions::colorLinesOnPage() {
  bool whole = wholeLines(text("l_linesOnPage"));
  // One class is added and the other removed, so the two colours do not pile up as the count
  // changes. The three correction buttons work only while the count is not whole.
  h_.ui().addClass("l_linesOnPage", whole ? "blue-label" : "red-label");
  h_.ui().removeClass("l_linesOnPage", whole ? "red-label" : "blue-label");
  setMagicAdjustSensitive(!whole);
}

void LayoutOptions::setMagicAdjustSensitive(bool clickable) {
  for (auto id : {"btn_adjust_spacing", "btn_adjust_top", "btn_adjust_bottom"}) h_.ui().setSensitive(id, clickable);
}

void LayoutOptions::onMagicAdjustClicked(std::string_view id) {
  auto action = magicAction(id);
  if (!action) return;
  // The action may run long after this call, when the memory behind `id` can be gone, so the
  // lambda keeps its own copy of the text.
  std::string held(id);
  if (deferUntilFontsListed("onMagicAdjustClicked", [this, held] { onMagicAdjustClicked(held); })) return;
  auto [height, spacing] = h_.bodyHeight();
  MagicChange c = magicAdjust(*action, height, spacing, num("s_linespacing"), num("s_topmargin"),
                              num("s_bottommargin"));
  h_.set(c.id, f2s(c.value));
}

void LayoutOptions::onBaseFontSizeChanged(std::string_view) {
  if (h_.loading() || noUpdate) return;
  // Writing the line spacing can fire `onBaseLineSpacingChanged`, which would write the font size
  // back; the flag makes that handler return. It must be cleared on each way out, or both size
  // handlers would stop responding.
  noUpdate = true;
  double fontsize = num("s_fontsize");
  std::optional<double> spacing;
  // With a ratio of 0.8, a font size of 12 sets the spacing to 15. A ratio of 0 would mean
  // dividing by zero, so even with the lock on the code then learns the ratio from the two current
  // sizes.
  if (on("c_lockFontSize2Baseline") && h_.font2baselineRatio() != 0) {
    spacing = lockedLineSpacing(fontsize, h_.font2baselineRatio());
    h_.set("s_linespacing", f2s(*spacing));
  } else if (double ls = num("s_linespacing"); ls > 0) {
    h_.font2baselineRatio() = fontsize / ls;
  }
  // `spacing` is empty when the lock did not move it, so the polyglot table can tell a new
  // baseline from an untouched one.
  h_.polyglotSizes(fontsize, spacing);
  h_.bodyFontSizeChanged();
  noUpdate = false;
}

// The mirror of `onBaseFontSizeChanged`: at a ratio of 0.8, a spacing of 15 sets the font size to
// 12. With the lock off it records the ratio of the two sizes, ready for the lock to be turned on.
void LayoutOptions::onBaseLineSpacingChanged(std::string_view) {
  if (h_.loading() || noUpdate) return;
  noUpdate = true;
  double spacing = num("s_linespacing");
  std::optional<double> fontsize;
  if (on("c_lockFontSize2Baseline")) {
    fontsize = lockedFontSize(spacing, h_.font2baselineRatio());
    h_.set("s_fontsize", f2s(*fontsize));
  } else if (spacing > 0) {
    h_.font2baselineRatio() = num("s_fontsize") / spacing;
  }
  h_.polyglotSizes(fontsize, spacing);
  // The body font size moves here only when the lock is on, so the notice is sent only then.
  if (fontsize) h_.bodyFontSizeChanged();
  noUpdate = false;
}

void LayoutOptions::onLockRatioClicked(std::string_view) {
  if (h_.loading() || !on("c_lockFontSize2Baseline")) return;
  // The ratio is taken from the sizes in force at the click, so locking changes neither of them. A
  // spacing of 0 keeps the earlier ratio.
  if (double ls = num("s_linespacing"); ls > 0) h_.font2baselineRatio() = num("s_fontsize") / ls;
}

// ---- ornaments and thumb tabs ----

void LayoutOptions::setPublishable(BorderStyle which) {
  // A single condition that is off is enough to mark the border style nonpublishable.
  bool all = true;
  for (std::string_view id : borderConditions(which)) all = all && on(id);
  std::string prefix = all ? "" : "non";
  std::string marker(borderStyleMarker(which));
  if (!styleKnown(marker)) return;
  // The style has to be selected first, because the c_styTextProperties checkbox set below belongs
  // to the style the editor currently holds.
  h_.selectStyle(marker);
  h_.styles()->setval(marker, "TextProperties", prefix + "publishable verse");
  h_.set("c_styTextProperties", prefix.empty());
}

void LayoutOptions::setPublishableTextBorder() { setPublishable(BorderStyle::Text); }
void LayoutOptions::setPublishableSectionBorder() { setPublishable(BorderStyle::Section); }
void LayoutOptions::setPublishableTitleBorder() { setPublishable(BorderStyle::Title); }

void LayoutOptions::borderToggled(std::string_view id, BorderStyle which) {
  if (h_.loading()) return;
  h_.simpleClicked(id);
  h_.sensiVisible("c_useOrnaments");
  h_.colorTabs();
  setPublishable(which);
}

void LayoutOptions::onBorderClicked(std::string_view id) { borderToggled(id, BorderStyle::Text); }
void LayoutOptions::onSectHeadingsBorderClicked(std::string_view id) { borderToggled(id, BorderStyle::Section); }
void LayoutOptions::onBookTitleClicked(std::string_view id) { borderToggled(id, BorderStyle::Title); }

// The dialog makes the "textborder" record when the stylesheets lack it,
// so the record is marked publishable after it has run: a border chosen
// there prints at once.
void LayoutOptions::onOpenTextBorderDialog(std::string_view) {
  h_.textBorderDialog();
  setPublishableTextBorder();
}

void LayoutOptions::onTabsClicked(std::string_view id) {
  h_.simpleClicked(id.empty() ? "c_thumbtabs" : id);
  h_.sensiVisible("c_thumbtabs");
  h_.colorTabs();
  onNumTabsChanged();
  // With tabs off the text style choice is left as it was. The refresh above has already been
  // asked for, as it is also what hides the samples.
  if (!on("c_thumbtabs")) return;
  bool toc3 = on("c_usetoc3");
  // Without toc3 the tabs can only use "zthumbtab", so it is chosen here and both radio buttons
  // are disabled, there being nothing left to choose.
  if (!toc3) h_.set("r_thumbText", std::string("zthumbtab"));
  h_.ui().setSensitive("r_thumbText_toc3", toc3);
  h_.ui().setSensitive("r_thumbText_zthumbtab", toc3);
}

void LayoutOptions::onNumTabsChanged(std::string_view) {
  if (h_.loading()) return;
  if (deferUntilFontsListed("onNumTabsChanged", [this] { onNumTabsChanged(); })) return;
  if (!h_.numTabsChanged()) return;
  if (on("c_thumbtabs")) {
    h_.updateThumbLines();
    onThumbColorChange();
  }
  // Runs with tabs off as well, since that is when the four samples have to be hidden.
  tabsHorizVert();
}

void LayoutOptions::tabsHorizVert() {
  ThumbSamples s = thumbSamples(on("c_thumbtabs"), on("c_thumbrotate"), on("c_tabsOddOnly"));
  h_.ui().setVisible("l_thumbVerticalL", s.verticalL);
  h_.ui().setVisible("l_thumbVerticalR", s.verticalR);
  h_.ui().setVisible("l_thumbHorizontalL", s.horizontalL);
  h_.ui().setVisible("l_thumbHorizontalR", s.horizontalR);
}

void LayoutOptions::onThumbColorChange(std::string_view) {
  std::string bg = hexColour(text("col_thumbback"));
  h_.set("l_thumbbackValue", bg, false);
  std::string style = text("r_thumbText") == "zthumbtab" ? "zthumbtab" : "toc3";
  std::string fg = "#000000";
  bool bold = false, italic = false;
  if (StyleModel* st = h_.styles()) {
    SettingValue colour = st->getval(style, "color");
    std::optional<std::string> tex;
    if (!colour.isNone()) tex = settingText(colour);
    fg = hexColour(textocol(tex));
    SettingValue b = st->getval(style, "bold"), i = st->getval(style, "italic");
    // A style flag is on when its value is present but empty. A missing value or any other text
    // counts as off.
    bold = b.text() && b.text()->empty();
    italic = i.text() && i.text()->empty();
  }
  // All four samples are rewritten, hidden ones included, because `tabsHorizVert` only shows or
  // hides them and does not refresh their text or colours.
  for (auto [id, vertical] : {std::pair{"l_thumbVerticalL", true}, std::pair{"l_thumbVerticalR", true},
                              std::pair{"l_thumbHorizontalL", false}, std::pair{"l_thumbHorizontalR", false}})
    h_.ui().setMarkup(id, thumbSampleMarkup(bg, fg, bold, italic, vertical));
  h_.changed();
}

void LayoutOptions::onRotateTabsChanged(std::string_view) {
  auto angles = verticalThumbAngles(text("fcb_rotateTabs"));
  if (!angles) return;
  h_.setLabelAngle("l_thumbVerticalL", angles->first);
  h_.setLabelAngle("l_thumbVerticalR", angles->second);
}

// ---- margin diagram ----

void LayoutOptions::updateMarginGraphics(std::string_view) {
  setOneTwoColumnLabel();
  // The values are matched to the fields by position, so their order here must follow the
  // declaration of `MarginDiagramState`.
  MarginDiagramState s{on("c_doublecolumn"), on("c_verticalrule"), on("c_rhrule"), on("c_noinkinmargin")};
  std::vector<std::string> shown = marginImagesShown(s);
  // Going through the full list of images, and not just those to show, is what hides the ones left
  // from the previous state.
  for (const std::string& id : marginImageIds())
    h_.ui().setVisible(id, std::find(shown.begin(), shown.end(), id) != shown.end());
}

void LayoutOptions::showColouredArrows(bool status) {
  bool noInk = on("c_noinkinmargin");
  for (auto [setting, stem] : marginArrows()) {
    std::string img = "img_" + std::string(stem);
    // Arrows whose stem starts with "bot" have two pictures, one for each state of
    // c_noinkinmargin. Both are set on each call, so the picture for the other state is hidden,
    // and with `status` false both are.
    if (stem.starts_with("bot")) {
      std::string ni = "img_ni" + std::string(stem);
      h_.ui().setVisible(ni, noInk && status);
      h_.ui().setVisible(img, !noInk && status);
    } else {
      h_.ui().setVisible(img, status);
    }
  }
}

void LayoutOptions::highlightMargin(std::string_view id, bool onMargin) {
  auto arrow = marginArrowFor(id, on("c_noinkinmargin"));
  if (!arrow) return;
  // All arrows are cleared first, so at most one is lit while the pointer is on a margin. When it
  // leaves, the diagram is rebuilt from the settings, which brings back any image that the
  // clearing hid.
  showColouredArrows(false);
  if (onMargin)
    h_.ui().setVisible(*arrow, true);
  else
    updateMarginGraphics();
}

}  // namespace vellumix
