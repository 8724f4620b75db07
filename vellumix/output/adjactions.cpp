/*
 * Computes what clicks and menu choices on a page preview do: clickAction picks an action,
 * applyParaAction writes it to the adjustment list, and resetPairs collects pairs in the form
 * removeRows takes. The paragraph menu shows sizes from the same step arithmetic that
 * applyParaAction uses, so the two must change together. Picture positions are short letter codes,
 * taken apart by currentPosition and put together again by withVpos and withHpos. Only Reprint
 * keeps changing state between calls: its timer id, the delay and the time the pause began.
 */
#include "vellumix/output/adjactions.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "vellumix/editors/adjlist.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix::adjust {

namespace {

bool isColumnLetter(char c) { return c == 'L' || c == 'R' || (c >= 'A' && c <= 'G'); }

// Menu labels are markup, so references, markers and extension names pass through here; an entry's
// arg keeps the raw text.
std::string escapeMarkup(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string pct(int p) { return std::to_string(p) + "%"; }

MenuEntry item(std::string label, std::string action, std::string arg = {}, bool sensitive = true,
               std::string tooltip = {}) {
  MenuEntry e;
  e.label = std::move(label);
  e.action = std::move(action);
  e.arg = std::move(arg);
  e.sensitive = sensitive;
  e.tooltip = std::move(tooltip);
  return e;
}

MenuEntry separator() {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Separator;
  return e;
}

MenuEntry submenu(std::string label, std::vector<MenuEntry> children) {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Submenu;
  e.label = std::move(label);
  e.children = std::move(children);
  return e;
}

// Sets the row's stretch text directly.
void setStretch(AdjList& list, const std::string& adjref, const std::string& stretch) {
  list.changeval(adjref, [&](std::size_t pos) {
    AdjRow row = list.liststore().row(pos);
    if (row.stretch == stretch) return;
    row.stretch = stretch;
    list.liststore().setRow(pos, row);
    list.changed = true;
  });
}

}  // namespace

RefParts splitRef(std::string_view ref) {
  RefParts p;
  // The fourth character decides: "GENR1.1" gives book "GENR", column "R" and rest "1.1", while
  // "GEN 1.1" has a blank there and gives book "GEN" and rest "1.1", with column left at "L".
  if (ref.size() > 3 && isColumnLetter(ref[3])) {
    p.book = std::string(ref.substr(0, 4));
    p.column = std::string(1, ref[3]);
    p.hasColumn = true;
    p.rest = std::string(ref.substr(4));
  } else {
    p.book = std::string(ref.substr(0, std::min<std::size_t>(3, ref.size())));
    p.rest = ref.size() > 3 ? std::string(ref.substr(3)) : "";
  }
  p.rest.erase(0, p.rest.find_first_not_of(' '));
  if (p.rest.find_first_not_of(' ') == std::string::npos) p.rest.clear();
  return p;
}

std::string adjRef(std::string_view ref, int parnum) {
  std::string out(ref);
  if (parnum > 1) out += "[" + std::to_string(parnum) + "]";
  return out;
}

int stretchLines(std::string_view stretch) {
  // Capping at a million after each digit keeps a long digit string from overflowing. Other
  // characters are skipped and a "-" anywhere negates, so "+2" gives 2 and "-1" gives -1.
  long long n = 0;
  for (char c : stretch)
    if (c >= '0' && c <= '9') n = std::min<long long>(n * 10 + (c - '0'), 1'000'000);
  return static_cast<int>(stretch.find('-') != std::string_view::npos ? -n : n);
}

// Goes half of the way to the lowest size, or all the way when half would be less than one shrink
// step. With the default limits 100 gives -5 (to 95); 93 gives -1 at first, under the step of 2,
// and so -3 (to 90). At the lowest size it gives 0, and below it a positive amount.
int shrinkBothAmt(int p, const Limits& l) {
  int amt = static_cast<int>(std::trunc(0.5 * (l.lowest - p) - 0.1));
  if (amt > -l.shrinkStep) amt = l.lowest - p;
  return amt;
}

// Mirrors shrinkBothAmt towards the highest size: 100 gives 5, while 106 gives 2, less than the
// step of 3, and so takes the whole 4 to 110.
int expandBothAmt(int p, const Limits& l) {
  int amt = static_cast<int>(std::trunc(0.5 * (l.highest - p) + 0.1));
  if (amt < l.expandStep) amt = l.highest - p;
  return amt;
}

bool applyParaAction(AdjList& list, const std::string& adjref, const std::string& marker, ParaAction a,
                     const Limits& l) {
  std::optional<AdjInfo> info = list.getinfo(adjref, true);
  if (!info) return false;
  const int p = info->expand;
  const std::optional<std::string> mk = marker.empty() ? std::nullopt : std::optional(marker);
  switch (a) {
    case ParaAction::ShrinkLine:
      list.increment(adjref, -1);
      break;
    case ParaAction::ExpandLine:
      list.increment(adjref, 1);
      break;
    case ParaAction::ShrinkText:
      list.expand(adjref, std::max(l.lowest, p - l.shrinkStep) - p, mk);
      break;
    case ParaAction::ExpandText:
      list.expand(adjref, std::min(l.highest, p + l.expandStep) - p, mk);
      break;
    case ParaAction::ShrinkBoth:
      // At or below the lowest size there is nothing to shrink, and below it shrinkBothAmt would
      // enlarge the text. The stretch is still looked at then.
      if (p > l.lowest) list.expand(adjref, shrinkBothAmt(p, l), mk);
      // A paragraph already shrunk by lines keeps its value, so "-2" is not raised to "-1".
      if (stretchLines(info->stretch) >= 0) setStretch(list, adjref, "-1");
      break;
    case ParaAction::ExpandBoth:
      list.expand(adjref, expandBothAmt(p, l), mk);
      // Unlike Shrink Both, this replaces whatever stretch was there, a negative one included.
      setStretch(list, adjref, "1");
      break;
  }
  return true;
}

ClickResult clickAction(unsigned button, bool ctrl, bool shift) {
  if (button == 2) return {ctrl || shift ? Click::ResetPara : Click::None};
  if (button != 1 && button != 3) return {};
  bool left = button == 1;
  // Both modifiers are tested first, since either single test would match as well.
  if (ctrl && shift) return {Click::Action, left ? ParaAction::ShrinkBoth : ParaAction::ExpandBoth};
  if (shift) return {Click::Action, left ? ParaAction::ShrinkLine : ParaAction::ExpandLine};
  if (ctrl) return {Click::Action, left ? ParaAction::ShrinkText : ParaAction::ExpandText};
  return {left ? Click::None : Click::Menu};
}

// ---- resets ----

std::vector<std::pair<std::string, int>> resetPairs(const Paragraphs& model, std::string_view scope, int pageIndex,
                                                    const std::vector<int>& spread,
                                                    const std::shared_ptr<ParInfo>& clicked) {
  std::vector<std::shared_ptr<ParInfo>> paras;
  // The page the reset starts on. For a spread of pages 4 and 5, a first paragraph whose first
  // rectangle is on page 3 is dropped at the end, unless it is the only one.
  int firstPage = pageIndex;
  if (scope == "para") {
    if (clicked) paras.push_back(clicked);
  } else if (scope == "col") {
    for (auto& [p, r] : model.getParasByColumnOrParref(std::nullopt, clicked)) paras.push_back(p);
    if (clicked && !clicked->rects.empty()) firstPage = clicked->rects.front()->pagenum;
  } else if (scope == "page") {
    for (auto& [p, r] : model.getParas(pageIndex)) paras.push_back(p);
  } else if (scope == "sprd") {
    for (int pg : spread)
      for (auto& [p, r] : model.getParas(pg)) paras.push_back(p);
    if (!spread.empty()) firstPage = *std::min_element(spread.begin(), spread.end());
  }
  std::vector<std::pair<std::string, int>> out;
  std::vector<std::shared_ptr<ParInfo>> owners;
  for (const auto& p : paras) {
    std::pair<std::string, int> key{p->ref, p->parnum.value_or(1)};
    // A linear search keeps the page model's order. The owners list grows in step with out, so the
    // front of each is the same paragraph.
    if (std::find(out.begin(), out.end(), key) != out.end()) continue;
    out.push_back(std::move(key));
    owners.push_back(p);
  }
  // A paragraph carried over from the page before keeps its adjustment: it
  // was set on that page.
  if (out.size() > 1 && !owners.front()->rects.empty() && owners.front()->rects.front()->pagenum < firstPage)
    out.erase(out.begin());
  return out;
}

int removeRows(AdjList& list, const std::vector<std::pair<std::string, int>>& pairs) {
  // "RUT 1:3" and the row's "RUT" and "1.3" name the same paragraph.
  auto norm = [](std::string s) {
    std::replace(s.begin(), s.end(), ':', '.');
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
  };
  int removed = 0;
  AdjRowStore& store = list.liststore();
  // Walks backwards so that an erase does not shift the rows still to be checked; the test before
  // the decrement ends the loop at 0 without using a wrapped position.
  for (std::size_t pos = store.size(); pos-- > 0;) {
    AdjRow row = store.row(pos);
    std::string key = norm(row.book + row.cv);
    bool hit = std::any_of(pairs.begin(), pairs.end(),
                           [&](const auto& pr) { return pr.second == row.para && norm(pr.first) == key; });
    if (!hit) continue;
    store.erase(pos);
    ++removed;
  }
  if (removed) list.changed = true;
  return removed;
}

// ---- the paragraph menu ----

std::vector<MenuEntry> paragraphMenu(const ParaMenuInput& in) {
  const Limits& l = in.limits;
  const int p = in.percent;
  const RefParts parts = splitRef(in.ref);
  const std::string lineBar(LineBar), textBar(TextBar);
  std::vector<MenuEntry> m;

  std::string stretch = in.stretch;
  if (stretch.find('-') == std::string::npos && stretch.find('+') == std::string::npos) stretch = "+" + stretch;
  std::string head = parts.book + " " + parts.rest + (in.parnum > 1 ? "[" + std::to_string(in.parnum) + "]" : "") +
                     " \\" + in.marker + " " + stretch + " " + pct(p);
  m.push_back(item(escapeMarkup(head), "", "", false));
  m.push_back(separator());

  // A minus text other than exactly "-1", such as "-2", changes the label; the entry's action is
  // the same either way.
  const bool sure = in.stretch.find('-') != std::string::npos && in.stretch != "-1";
  // The sizes the text actions would reach, clamped as in applyParaAction. With the default
  // limits, at 90 the low target equals p, so Shrink Text and Shrink Both turn insensitive; at 110
  // the same happens to the expand pair.
  const int lowText = std::max(l.lowest, p - l.shrinkStep);
  const int highText = std::min(l.highest, p + l.expandStep);
  m.push_back(item(lineBar + "    " + (sure ? _("Yes! Shrink -1 line") : _("Try Shrink -1 line")) + " (" +
                       std::to_string(in.lines - 1) + ")",
                   "shrink_paragraph", "", true, _("Shift + Left-Click")));
  m.push_back(item(textBar + "    " + _("Shrink Text") + " (" + pct(lowText) + ")", "shrink_text", "", p > lowText,
                   _("Ctrl + Left-Click")));
  m.push_back(item(lineBar + textBar + " " + _("Shrink Both") + " (" + pct(p + shrinkBothAmt(p, l)) + ")",
                   "shrink_both", "", p > lowText, _("Ctrl + Shift + Left-Click")));
  m.push_back(separator());
  m.push_back(item(_("Expand +1 line") + " (" + std::to_string(in.lines + 1) + ")       " + lineBar,
                   "expand_paragraph", "", true, _("Shift + Right-Click")));
  m.push_back(item(_("Expand Text") + " (" + pct(highText) + ")       " + textBar, "expand_text", "", p < highText,
                   _("Ctrl + Right-Click")));
  m.push_back(item(_("Expand Both") + " (" + pct(p + expandBothAmt(p, l)) + ")   " + textBar + lineBar, "expand_both",
                   "", p < highText, _("Ctrl + Shift + Right-Click")));
  m.push_back(separator());

  if (!in.custom.empty()) {
    std::vector<MenuEntry> custom;
    bool anyOn = false;
    for (const UIExtension& e : in.custom) {
      MenuEntry c = item(escapeMarkup(e.menuEntry), "extension", e.id, true, e.tooltip);
      // A trigger keeps the extension's id in arg; its content is only compared with the
      // paragraph's triggers to set the check mark.
      if (e.type == "trigger" && !e.content.empty()) {
        c.kind = MenuEntry::Kind::Check;
        c.action = "trigger";
        c.checked = std::find(in.triggers.begin(), in.triggers.end(), e.content) != in.triggers.end();
        anyOn = anyOn || c.checked;
      }
      custom.push_back(std::move(c));
    }
    std::string label = escapeMarkup(_("Custom"));
    m.push_back(submenu(anyOn ? "<b>" + label + "</b>" : label, std::move(custom)));
    m.push_back(separator());
  }

  std::vector<MenuEntry> resets;
  // Insensitive only when there is nothing to undo: size 100 and a stretch of 0 lines. The other
  // scopes stay sensitive, since the input describes just the one paragraph.
  resets.push_back(item(_("Paragraph"), "reset", "para", !(p == 100 && stretchLines(in.stretch) == 0),
                        _("Ctrl/Shift + Middle-Click")));
  if (in.doubleColumn) resets.push_back(item(_("Column"), "reset", "col"));
  resets.push_back(item(_("Page"), "reset", "page"));
  if (in.spreadReset) resets.push_back(item(_("Spread"), "reset", "sprd"));
  m.push_back(submenu(_("Reset Adjustments"), std::move(resets)));
  m.push_back(separator());

  if (!in.diglot && (in.marker == "p" || in.marker == "m")) m.push_back(item(_("SpeedSlice"), "speed_slice"));
  if (in.markerKnown)
    m.push_back(item(_("Edit Style") + " \\" + escapeMarkup(in.marker), "edit_style", in.marker));
  if (in.broadcast) m.push_back(item(_("Send Ref to Lumora"), "broadcast", in.ref));
  m.push_back(item(_("Zoom to Fit") + " (Ctrl + F)", "fit"));
  if (!in.autoUpdate) m.push_back(item(_("Print (Update PDF)"), "update_pdf"));
  return m;
}

// ---- pictures ----

const std::vector<Option>& frameOptions() {
  static const std::vector<Option> t{{"col", "Column"}, {"span", "Span"}, {"page", "Page"}, {"full", "Full"}};
  return t;
}
const std::vector<Option>& mirrorOptions() {
  static const std::vector<Option> t{
      {"", "Never"}, {"both", "Always"}, {"odd", "If on odd page"}, {"even", "If on even page"}};
  return t;
}
const std::vector<Option>& vposOptions() {
  static const std::vector<Option> t{{"t", "Top"},          {"-", "Center"},          {"b", "Bottom"},
                                     {"h", "Before Verse"}, {"p", "After Paragraph"}, {"c", "Cutout"},
                                     {"B", "Below Notes"}};
  return t;
}
const std::vector<Option>& hposOptions() {
  static const std::vector<Option> t{{"l", "Left"},  {"c", "Center"}, {"r", "Right"},
                                     {"i", "Inner"}, {"o", "Outer"},  {"-", "Unspecified"}};
  return t;
}

// Each letter is one code from the option tables, looked up by choices(). An empty string offers
// nothing, which is what a span gets horizontally and an unknown frame gets in both directions.
std::pair<std::string, std::string> positionsFor(std::string_view frame) {
  if (frame == "col") return {"tbhpc", "lrio-"};
  if (frame == "span") return {"tbB", ""};
  if (frame == "page" || frame == "full") return {"t-b", "lcrio-"};
  return {"", ""};
}

std::optional<std::string> codeOf(const std::vector<Option>& table, std::string_view label) {
  for (const Option& o : table)
    if (_(o.label) == label || o.label == label) return std::string(o.code);
  return std::nullopt;
}

std::string pictureRef(std::string_view ref) {
  std::string r(ref);
  const std::string_view cut = "-preverse";
  if (r.size() >= cut.size() && r.compare(r.size() - cut.size(), cut.size(), cut) == 0) r.resize(r.size() - cut.size());
  // One leading digit is allowed, so "1CO3.4" becomes "1CO 3.4". A column letter is a capital too
  // and stays with the book: "GENR1.1" becomes "GENR 1.1". Nothing is inserted without a capital
  // letter, before an existing blank or at the end.
  std::size_t i = 0;
  if (i < r.size() && std::isdigit(static_cast<unsigned char>(r[i]))) ++i;
  std::size_t letters = i;
  while (i < r.size() && r[i] >= 'A' && r[i] <= 'Z') ++i;
  if (i > letters && i < r.size() && r[i] != ' ') r.insert(i, " ");
  return r;
}

namespace {

bool pageLike(std::string_view frame) { return frame == "page" || frame == "full"; }

std::string stripPF(std::string_view code) {
  std::string s(code);
  while (!s.empty() && (s.front() == 'P' || s.front() == 'F')) s.erase(s.begin());
  while (!s.empty() && (s.back() == 'P' || s.back() == 'F')) s.pop_back();
  return s;
}

std::string trimC(std::string s) {
  if (!s.empty() && s.front() == 'c') s.erase(s.begin());
  if (!s.empty() && s.back() == 'c') s.pop_back();
  return s;
}

// A dash is a choice in the menu tables, centred or unspecified, but is not written into a
// finished code.
std::string noDashes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
  return s;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  // An empty search text matches everywhere and could keep the loop from ending.
  if (from.empty()) return s;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

Position currentPosition(std::string_view frame, std::string_view pgpos) {
  std::string code(pgpos);
  // Page codes are stored as frame letter, horizontal, vertical, so "Plt" is stripped to "lt" and
  // reversed to "tl": vertical "t", horizontal "l". Codes of other frames are read with the
  // vertical letter first.
  if (pageLike(frame)) {
    code = stripPF(code);
    std::reverse(code.begin(), code.end());
  }
  if (code.empty()) return {"c", "c"};
  if (code.size() == 1) return {code, "-"};
  return {code.substr(0, 1), code.substr(code.size() - 1)};
}

// Page codes are built anew from the frame letter, the old horizontal and the new vertical: "Plt"
// with "b" gives "Plb". In other frames the old letter is swapped in place, so "tl" with "b" gives
// "bl".
std::string withVpos(std::string_view frame, std::string_view pgpos, std::string_view code) {
  Position cur = currentPosition(frame, pgpos);
  std::string out;
  if (pageLike(frame)) {
    std::string first = pgpos.empty() ? (frame == "full" ? "F" : "P") : std::string(pgpos.substr(0, 1));
    out = trimC(first + cur.h + std::string(code));
  } else {
    out = replaceAll(std::string(pgpos), cur.v, code);
  }
  return noDashes(out);
}

std::string withHpos(std::string_view frame, std::string_view pgpos, std::string_view code) {
  Position cur = currentPosition(frame, pgpos);
  std::string out;
  if (pageLike(frame)) {
    std::string first = pgpos.empty() ? (frame == "full" ? "F" : "P") : std::string(pgpos.substr(0, 1));
    out = trimC(first + std::string(code) + cur.v);
  } else if (pgpos.size() == 1) {
    // There is no horizontal letter to swap, so the new one is added: "t" with "l" gives "tl".
    out = std::string(pgpos) + std::string(code);
  } else {
    out = replaceAll(std::string(pgpos), cur.h, code);
  }
  // In a column, choosing "-" turns "tl" into "t-", and dropping the dash leaves "t".
  return noDashes(out);
}

std::string framePosition(std::string_view frame) {
  if (frame == "page") return "P";
  if (frame == "full") return "F";
  if (frame == "span") return "t";
  return "tl";
}

std::optional<std::pair<std::string, int>> grownScale(double scale, double height, double points) {
  if (height == 0) return std::nullopt;
  // Scales in proportion to the new height: 0.5 at 200 points high, grown by 20, gives 0.55.
  // Negative points shrink the picture.
  double next = scale * (points / height + 1);
  if (next < 0.05 || next > 2.0) return std::nullopt;
  std::string text = f2s(next, 3);
  // The editor's whole percent, rounded: 1.15 is 115, not 114.
  return std::pair(text, static_cast<int>(std::lround(next * 100)));
}

namespace {

std::vector<MenuEntry> choices(const std::vector<Option>& table, std::string_view offered, std::string_view current,
                               const std::string& action) {
  std::vector<MenuEntry> out;
  for (const Option& o : table) {
    // The code is looked for as a substring of offered, so a multi-letter code must not be part of
    // another one listed there.
    if (offered.find(o.code) == std::string_view::npos && !(o.code.empty() && offered.empty())) continue;
    bool isCurrent = o.code == current;
    std::string label = escapeMarkup(_(o.label));
    out.push_back(item((isCurrent ? "\u25CF " : " ") + label, action, std::string(o.code), !isCurrent));
  }
  return out;
}

}  // namespace

std::vector<MenuEntry> pictureMenu(const PicMenuInput& in) {
  std::vector<MenuEntry> m;
  if (!in.listLoaded) return m;
  if (!in.found) {
    m.push_back(item(_("Image Anchor Not Found"), "", "", false));
    return m;
  }
  m.push_back(item(_("Anchored at:") + " " + escapeMarkup(in.ref), "", "", false));
  m.push_back(item(_("Change Anchor Ref"), "edit_anchor"));
  Position pos = currentPosition(in.frame, in.pgpos);
  auto [vcodes, hcodes] = positionsFor(in.frame);
  m.push_back(submenu(_("Frame Size"), choices(frameOptions(), "col span page full", in.frame, "frame")));
  m.push_back(submenu(_("Vertical Position"), choices(vposOptions(), vcodes, pos.v, "vpos")));
  if (in.frame != "span") m.push_back(submenu(_("Horizontal Position"), choices(hposOptions(), hcodes, pos.h, "hpos")));
  {
    std::vector<MenuEntry> mirror;
    // The mirror options are offered whatever the frame, among them the one with an empty code,
    // which is current when in.mirror is empty.
    for (const Option& o : mirrorOptions()) {
      bool isCurrent = o.code == in.mirror;
      mirror.push_back(item((isCurrent ? "\u25CF " : " ") + escapeMarkup(_(o.label)), "mirror", std::string(o.code),
                            !isCurrent));
    }
    m.push_back(submenu(_("Mirror Picture"), std::move(mirror)));
  }
  m.push_back(separator());
  m.push_back(item(_("Shrink by 1 line"), "shrink_pic"));
  m.push_back(item(_("Grow by 1 line"), "grow_pic"));
  m.push_back(separator());
  m.push_back(item(_("Show Details..."), "details"));
  m.push_back(item(_("Edit Caption Style") + " \\fig", "edit_fig_style"));
  if (in.broadcast) {
    m.push_back(separator());
    m.push_back(item(_("Send Ref to Lumora"), "broadcast", in.ref));
  }
  if (!in.autoUpdate) {
    m.push_back(separator());
    m.push_back(item(_("Print (Update PDF)"), "update_pdf"));
  }
  return m;
}

// ---- the delayed re-print ----

Reprint::Reprint(Clock clock, StartTimer start, CancelTimer cancel, std::function<void()> print)
    : clock_(std::move(clock)), start_(std::move(start)), cancel_(std::move(cancel)), print_(std::move(print)) {}

// The timer's callback holds the this pointer, so a timer that outlived the object would call into
// a destroyed one.
Reprint::~Reprint() {
  if (timer_) cancel_(timer_);
}

void Reprint::hit(double delay, bool autoUpdate) {
  // With automatic update off, a timer already running is left to run.
  if (!autoUpdate) return;
  delay_ = delay;
  last_ = clock_();
  if (timer_) cancel_(timer_);
  // Id 0 stands for no timer, so start_ must give other numbers. Seconds become milliseconds, 3.0
  // giving 3000.
  timer_ = start_(static_cast<unsigned>(std::lround(delay * 1000)), [this] { fired(); });
}

void Reprint::fired() {
  // The one-shot timer is spent, so its id is cleared first; otherwise a later hit() or the
  // destructor would cancel it again. For a delay of 3, a change at 10 and a menu opened at 12,
  // the timer fires at 13, finds only 1 second passed and prints nothing.
  timer_ = 0;
  // A menu opened since the change: wait for the next change.
  if (clock_() - last_ < delay_) return;
  print_();
}

}  // namespace vellumix::adjust
