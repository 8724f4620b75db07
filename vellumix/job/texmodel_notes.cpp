// Note rules, margin factors and the text block of a job.
//
// The macro package measures the top and bottom margins and the header and
// footer positions in side margins, so a side margin of 0 cannot express
// them: the factors are then written as 0 and the job refuses to run
// (prePrintChecks) unless those margins are 0 as well.
#include <charconv>
#include <cmath>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/model/view.h"
#include "vellumix/job/settingchecks.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.texmodel"); }

// A note kind: its code in the settings and its word in the space keys.
struct NoteKind {
  std::string_view code;
  std::string_view word;
};
constexpr NoteKind Footnotes{"fn", "note"};
constexpr NoteKind CrossRefs{"xr", "xref"};
constexpr NoteKind StudyNotes{"sn", "study"};

// Millimetres to points for the text block (the macro package's own factor).
constexpr double TextBlockMM = 2.8453;

}  // namespace

std::string TexModel::filled(std::string_view key) const {
  auto v = dict.getptr(key);
  return v && !v->isNone() ? settingText(*v) : std::string();
}

std::string TexModel::ruleDefinitions(std::string_view name, std::string_view code, std::string_view word) const {
  const std::string k = "notes/" + std::string(code);
  const std::string N(name);
  int posn = 0;
  if (std::string p = markweft::strip(filled(k + "ruleposn")); !p.empty()) {
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), posn);
    if (ec != std::errc() || end != p.data() + p.size())
      throw InvalidSettingError("In TeXModel with key " + k + "ruleposn, not a whole number: " + p);
  }
  std::string L = "\\hskip " + markweft::fixedRepr(number(k + "ruleindent", 0), 2) + " mm";
  std::string R = "\\hss";
  if (posn == 2 || posn == 4) std::swap(L, R);
  if (posn == 5) L = "\\hss";
  std::vector<std::string> lines;
  if (posn < 3 || posn == 5) {
    lines.push_back("\\def\\" + N + "NoteRuleLeftIndent{" + L + "}");
    lines.push_back("\\def\\" + N + "NoteRuleRightIndent{" + R + "}");
  } else {
    lines.push_back("\\def\\" + N + "NoteRuleLeftIndent{\\ifodd\\pageno " + L + "\\else " + R + "\\fi}");
    lines.push_back("\\def\\" + N + "NoteRuleRightIndent{\\ifodd\\pageno " + R + "\\else " + L + "\\fi}");
  }
  std::string thick = markweft::strip(filled(k + "rulethick"));
  lines.push_back("\\def\\" + N + "NoteRuleThickness{" + (thick.empty() ? std::string("0.4") : thick) + " pt}");
  lines.push_back("\\def\\" + N + "NoteRuleWidth{" + markweft::fixedRepr(number(k + "rulelength", 100) / 100, 2) + "}");
  double below = number("notes/below" + std::string(word) + "rulespace", 0);
  lines.push_back("\\def\\Below" + N + "NoteRuleSpace{" + markweft::fixedRepr(below, 1) + " pt}");
  double above = number("notes/above" + std::string(word) + "space", 0) + below;
  lines.push_back("\\Above" + (N == "Foot" ? std::string() : N) + "NoteSpace=" + markweft::fixedRepr(above, 1) + " pt");
  return markweft::join(lines, "\n");
}

void TexModel::calcRuleParameters() {
  std::vector<std::string> markers;
  std::optional<NoteKind> foot, end;
  for (const NoteKind& kind : {Footnotes, CrossRefs}) {
    // Footnotes also go to the end where the key map turned notes/endnotes_ on.
    const bool footAtEnd = kind.code == Footnotes.code && chosen("notes/endnotes_");
    if (footAtEnd || text("notes/" + std::string(kind.code) + "pos") == "endnote") {
      markers.push_back("\\NoteAtEnd{" + std::string(1, kind.code[0]) + "}");
      if (!end) end = kind;
    } else if (!foot) {
      foot = kind;
    }
  }
  const std::pair<std::string_view, std::optional<NoteKind>> rules[] = {
      {"Foot", foot}, {"End", end}, {"Study", StudyNotes}};
  for (const auto& [name, kind] : rules)
    set("noterules/" + markweft::lowerAscii(std::string(name)),
        kind ? ruleDefinitions(name, kind->code, kind->word) : std::string());
  set("noterules/endnotemarkers", markweft::join(markers, "\n"));
}

void TexModel::calculateMargins() {
  if (!printer) return;
  Margins m = printer->getMargins();
  marginProblem_.clear();
  if (m.side == 0 || !std::isfinite(m.side)) {
    for (auto key : {"paper/topmarginfactor", "paper/bottommarginfactor", "paper/headerposition",
                     "paper/footerposition"})
      set(key, "0");
    if (m.top != 0 || m.bottom != 0 || m.header != 0 || m.footer != 0)
      marginProblem_ = SettingProblem{"s_margins", "paper/margins",
                                      _("the side margin is 0 mm: the top and bottom margins and the header and "
                                        "footer positions are measured in side margins, so the side margin must be "
                                        "above 0")}
                           .text();
  } else {
    set("paper/topmarginfactor", f2s(m.top / m.side));
    set("paper/bottommarginfactor", f2s(m.bottom / m.side));
    set("paper/headerposition", f2s(m.header / m.side));
    set("paper/footerposition", f2s(m.footer / m.side));
  }
  set("paper/ruleposition", f2s(m.ruler * 72.27 / 25.4));
}

namespace {

// The size in points of a page height's unit; no value for an unknown unit.
double textBlockUnit(std::string_view unit) {
  if (unit.empty() || unit == "mm") return TextBlockMM;  // a bare number is millimetres, as page sizes are
  if (unit == "cm") return 28.453;
  if (unit == "in" || unit == "\"") return 72.27;
  return 1.0;  // "pt" and any other unit
}

// A page height: a leading number and a unit; no value when it does not read.
std::optional<double> pageHeightPoints(std::string_view h) {
  std::string s = markweft::strip(std::string(h));
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
  auto x = markweft::parseFloat(std::string_view(s).substr(0, i));
  if (!x) return std::nullopt;
  std::string unit = markweft::strip(s.substr(i));
  for (char c : unit)
    if (std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return *x * textBlockUnit(unit);
}

}  // namespace

TextBlockSize TexModel::getTextBlockSize() const {
  std::string h = text("paper/height");
  std::optional<double> height = pageHeightPoints(h);
  if (!height) {
    MW_WARNING(logger(), "Page height '" + h + "' does not read as a length; taking 210mm");
    height = 210 * TextBlockMM;
  }
  return {*height, *height - number("paper/topmargin", 0) * TextBlockMM, number("paper/bottommargin", 0) * TextBlockMM};
}

}  // namespace vellumix
