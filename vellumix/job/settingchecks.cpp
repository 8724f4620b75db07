#include "vellumix/job/settingchecks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <variant>

#include "markweft/errors.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/modelmap_help.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/model/view.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// The setting as the user knows it: its help text, without a closing note
// on what it needs that names other settings by their ids (the settings
// page's, not the label's); the id where there is none.
std::string settingLabel(std::string_view key, std::string_view id) {
  const SettingHelp* help = settingHelp(key);
  std::string label = help && !help->what.empty() ? std::string(help->what) : std::string(id);
  if (auto open = label.rfind(" ("); open != std::string::npos && label.ends_with(')') &&
      label.find('`', open) != std::string::npos)
    label.resize(open);
  return label;
}

}  // namespace

std::string SettingProblem::text() const {
  // The setting as the user knows it (its label), then where the file
  // keeps it and the id -D takes.
  return settingLabel(key, id) + " (" + key + ", -D " + id + "): " + what;
}

std::optional<double> texLength(std::string_view text) {
  static const std::pair<std::string_view, double> units[] = {
      {"pt", 1},          {"mm", 72.27 / 25.4}, {"cm", 72.27 / 2.54},         {"in", 72.27},
      {"bp", 72.27 / 72}, {"pc", 12},           {"dd", 1238.0 / 1157},        {"cc", 12 * 1238.0 / 1157},
      {"sp", 1.0 / 65536}};
  std::string t = markweft::strip(text);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  std::size_t digits = i;
  while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
  if (i == digits) return std::nullopt;
  auto n = markweft::parseFloat(std::string_view(t).substr(0, i));
  if (!n || !std::isfinite(*n)) return std::nullopt;
  std::string unit = markweft::strip(std::string_view(t).substr(i));
  for (const auto& [name, size] : units)
    if (unit == name) return *n * size;
  return std::nullopt;
}

namespace {

// A length in points for a message: the millimetres as written in the
// settings, and the points.
std::string asMm(double pt) { return f2s(pt * 25.4 / 72.27, 1) + " mm"; }
std::string asPt(double pt) { return f2s(pt, 2) + " pt"; }

constexpr double PointsPerMm = 72.27 / 25.4;
// The side margin a configuration has when it sets none, in millimetres.
constexpr double UsualSideMargin = 12;

// With c_hangpoetry on, the macro package sets the turned lines of poetry
// this much deeper than their style's left margin, in indent units (its
// \PoetryTurnIndent and the markers it treats so); with it off they stand
// at the left margin.
constexpr double PoetryTurnIndent = 0.1875;
const std::set<std::string, std::less<>> PoetryMarkers = {"q", "q1", "q2", "q3", "q4", "qm", "qm1", "qm2", "qm3"};

// The number an "s_" setting holds; no value when it is unset or empty.
// InvalidSettingError when it holds text that is no number.
std::optional<double> numberOf(const SettingValue& v) {
  if (v.isNone()) return std::nullopt;
  if (const bool* b = v.boolean()) return *b ? 1.0 : 0.0;
  if (auto i = std::get_if<long long>(&v.variant())) return static_cast<double>(*i);
  if (auto d = std::get_if<double>(&v.variant())) return *d;
  std::string t = markweft::strip(settingText(v));
  if (t.empty()) return std::nullopt;
  auto n = markweft::parseFloat(t);
  if (!n || !std::isfinite(*n)) throw InvalidSettingError("\"" + settingText(v) + "\" is not a number");
  return n;
}

class Checker {
 public:
  explicit Checker(ViewModel& view) : view_(view) {}

  std::vector<SettingProblem> run() {
    texts();
    numbers();
    auto page = pageSize();
    std::optional<double> height = page ? std::optional(page->height) : std::nullopt;
    bodyFont(height);
    lineSpacing(height);
    lengths();
    if (page) textBlock(*page);
    footer();
    indents();
    xrColumn();
    modsFiles();
    return std::move(problems_);
  }

 private:
  void add(std::string_view id, std::string_view key, std::string what) {
    if (!reported_.insert(std::string(id)).second) return;
    problems_.push_back({std::string(id), std::string(key), std::move(what)});
  }
  bool reported(std::string_view id) const { return reported_.contains(std::string(id)); }

  SettingValue value(std::string_view id) { return view_.get(id, {}, {.skipmissing = true}); }

  // Values that hold NUL bytes (a damaged file, or one written by a program
  // that padded it), and texts with a line longer than XeTeX reads.
  void texts() {
    for (const auto& e : ModelMap::table()) {
      if (!e.widget || e.category == "uiprefs" || reported(*e.widget)) continue;
      SettingValue v = value(*e.widget);
      if (!v.text()) continue;
      const std::string& t = *v.text();
      if (std::size_t nul = t.find('\0'); nul != std::string::npos) {
        const auto count = std::count(t.begin(), t.end(), '\0');
        add(*e.widget, e.texname,
            "the value holds " + std::to_string(count) + (count == 1 ? " NUL byte" : " NUL bytes") +
                (nul == 0 ? std::string(" at its start") : " after \"" + t.substr(0, std::min<std::size_t>(nul, 40)) + "\"") +
                ": remove them from the configuration");
        continue;
      }
      std::size_t longest = 0;
      for (std::size_t at = 0; at <= t.size();) {
        std::size_t end = std::min(t.find('\n', at), t.size());
        longest = std::max(longest, end - at);
        at = end + 1;
      }
      if (longest > MaxTextLine)
        add(*e.widget, e.texname,
            "the text has a line of " + std::to_string(longest) + " bytes, more than XeTeX reads in one line, " +
                std::to_string(MaxTextLine));
    }
  }

  // Number settings that are no number, and conversions that cannot read
  // their setting as a number.
  void numbers() {
    ConversionContext ctx{&view_, nullptr};
    for (const auto& e : ModelMap::table()) {
      if (!e.widget || e.category == "uiprefs" || e.process.kind() == ConversionKind::Font || reported(*e.widget))
        continue;
      std::string_view id = *e.widget;
      SettingValue v = value(id);
      try {
        if (id.starts_with("s_")) numberOf(v);
        if (e.process) e.process(ctx, v);
      } catch (const InvalidSettingError& err) {
        std::string what = err.what();
        if (what.starts_with("Not a number")) what = "\"" + settingText(v) + "\" is not a number";
        if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
        add(id, e.texname, what);
      } catch (const std::exception&) {
        // Other failures (a font setting that does not read, say) are the
        // job's to report with their own words.
      }
    }
  }

  struct Page {
    double width = 0, height = 0;
  };

  // The page's sides in points when the page size can be printed.
  std::optional<Page> pageSize() {
    const std::string id = "ecb_pagesize", key = "paper/pagesize";
    if (reported(id)) return std::nullopt;
    SettingValue v = value(id);
    ConversionContext ctx{&view_, nullptr};
    Page page;
    for (const char* side : {"width", "height"}) {
      std::string part = settingText(ModelMap::table()[std::string("paper/") + side].process(ctx, v));
      auto len = texLength(part);
      std::string what;
      if (!len)
        what = std::string(1, '"').append(settingText(v)).append(
            "\" is not a page size: give a width and a height with units, such as 148mm, 210mm");
      else if (*len == 0)
        what = std::string("the page ") + side + " is 0";
      else if (*len < 0)
        what = std::string("the page ") + side + " " + part + " is negative";
      else if (*len < MinPageSide)
        what = std::string("the page ") + side + " " + part + " is below the smallest page, " + asMm(MinPageSide);
      else if (*len > MaxTeXLength)
        what = std::string("the page ") + side + " " + part + " is beyond the longest length XeTeX can set, " +
               asPt(MaxTeXLength) + " (" + asMm(MaxTeXLength) + ")";
      if (!what.empty()) {
        add(id, key, what);
        return std::nullopt;
      }
      (side == std::string_view("width") ? page.width : page.height) = *len;
    }
    return page;
  }

  // A size in points that must lie between `least` and `most`, and within
  // the page when its height is known.
  void length(std::string_view id, std::string_view key, std::string_view name, double least, double most,
              std::string_view mostWhy, const std::optional<double>& page) {
    if (reported(id)) return;
    std::optional<double> n = numberOf(value(id));
    if (!n) return;
    std::string size = std::string("the ") + std::string(name) + " " + f2s(*n) + " pt";
    if (*n <= 0)
      add(id, key, size + " is not above 0");
    else if (*n < least)
      add(id, key, size + " is below " + asPt(least));
    else if (*n > most)
      add(id, key, size + " is beyond " + std::string(mostWhy) + ", " + asPt(most));
    else if (page && *n > *page)
      add(id, key, size + " is more than the page height, " + asPt(*page));
  }

  void bodyFont(const std::optional<double>& page) {
    length("s_fontsize", "paper/fontfactor", "font size", MinFontSize, MaxFontSize, "the largest font XeTeX can set",
           page);
  }

  void lineSpacing(const std::optional<double>& page) {
    length("s_linespacing", "paragraph/linespacing", "line spacing", MinLineSpacing, MaxTeXLength,
           "the longest length XeTeX can set", page);
  }

  // Lengths that XeTeX cannot hold, either way from 0.
  void lengths() {
    for (const auto& e : ModelMap::table()) {
      if (!e.widget || !e.widget->starts_with("s_") || e.category == "uiprefs" || reported(*e.widget)) continue;
      const double unit = pointsPerUnit(e.texname);
      std::optional<double> n = unit > 0 ? numberOf(value(*e.widget)) : std::nullopt;
      if (!n || std::abs(*n * unit) <= MaxTeXLength) continue;
      std::string what = settingLabel(e.texname, *e.widget);
      if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
      const double most = *n < 0 ? -MaxTeXLength : MaxTeXLength;
      add(*e.widget, e.texname,
          "the " + what + " " + f2s(*n) + (unit == 1 ? " pt" : " mm") +
              " is beyond the longest length XeTeX can set, " + asPt(most) + " (" + asMm(most) + ")");
    }
  }

  // A number setting as the print takes it: `dflt` when it is unset.
  double number(std::string_view id, double dflt) {
    std::optional<double> n = numberOf(value(id));
    return n ? *n : dflt;
  }

  // The text block the margins leave on the page (as the macro package
  // makes it: the first baseline a line spacing below the top margin).
  void textBlock(const Page& page) {
    for (const char* id : {"s_margins", "s_topmargin", "s_bottommargin", "s_pagegutter", "s_fontsize",
                           "s_linespacing", "s_colgutterfactor"})
      if (reported(id)) return;
    constexpr double mm = PointsPerMm;
    const double side = number("s_margins", UsualSideMargin) * mm;
    const double gutter = truthy(value("c_pagegutter")) ? std::round(number("s_pagegutter", 0)) * mm : 0;
    const double font = number("s_fontsize", 12), spacing = number("s_linespacing", font);
    const double top = number("s_topmargin", 0) * mm, bottom = number("s_bottommargin", 0) * mm;
    const int columns = truthy(value("c_doublecolumn")) ? 2 : 1;
    if (font <= 0 || spacing <= 0) return;
    const double gap = std::round(number("s_colgutterfactor", 4) * 3) * font / 12;
    const double width = page.width - 2 * side - gutter;
    const double column = (width - (columns - 1) * gap) / columns;
    if (width <= 0) {
      add("s_margins", "paper/margins",
          "the side margins (2 x " + asMm(side) + (gutter > 0 ? ", and a gutter of " + asMm(gutter) : "") +
              ") leave no text block on the page width " + asMm(page.width));
    } else if (column < MinLineEms * font && columns > 1 &&
               (width - (columns - 1) * font) / columns >= MinLineEms * font) {
      // The columns would hold a line with the usual gap of an em.
      add("s_colgutterfactor", "document/colgutterfactor",
          "the gap between the columns, " + asMm(gap) + " at the font size " + f2s(font) + " pt, leaves columns of " +
              asMm(column) + ": a line of a few words needs " + f2s(MinLineEms) + " ems, " + asMm(MinLineEms * font));
    } else if (column < MinLineEms * font && side > UsualSideMargin * mm &&
               (page.width - 2 * UsualSideMargin * mm - gutter - (columns - 1) * gap) / columns >= MinLineEms * font) {
      // The font fits the usual margins: the wide margins are what changed.
      add("s_margins", "paper/margins",
          "the side margins (2 x " + asMm(side) + ") leave " + (columns > 1 ? "columns of " : "a text block of ") +
              asMm(column) + ", too narrow for a line of a few words at the font size " + f2s(font) + " pt: it needs " +
              f2s(MinLineEms) + " ems, " + asMm(MinLineEms * font));
    } else if (column < MinLineEms * font) {
      add("s_fontsize", "paper/fontfactor",
          "the font size " + f2s(font) + " pt is too large for " +
              (columns > 1 ? "the columns (with the gap between them it makes), " : "the text block, ") +
              asMm(column) + ": a line of a few words needs " + f2s(MinLineEms) + " ems, " +
              asMm(MinLineEms * font));
    } else {
      column_ = column;
      font_ = font;
      gutterShare_ = gutter / columns;
    }
    const double height = page.height - top - bottom;
    if (spacing < MinSpacingShare * font) {
      add("s_linespacing", "paragraph/linespacing",
          "the line spacing " + f2s(spacing) + " pt is less than " + f2s(MinSpacingShare) + " of the font size " +
              f2s(font) + " pt: its lines would print over each other");
    } else if (height < MinTextLines * spacing) {
      std::string what = "the top and bottom margins (" + asMm(top) + ", " + asMm(bottom) + ") leave " +
                         (height <= 0 ? "no text block on the page height " + asMm(page.height)
                                      : asMm(height) + " of the page height " + asMm(page.height)) +
                         ": room for fewer than " + std::to_string(MinTextLines) + " lines of " + asPt(spacing);
      if (top + bottom >= page.height / 2)
        add("s_topmargin", "paper/topmargin", what);
      else
        add("s_linespacing", "paragraph/linespacing", what);
    } else if (height * columns > MaxTeXLength) {
      add("ecb_pagesize", "paper/pagesize",
          "the text block " + asPt(height) + " high" + (columns > 1 ? ", in " + std::to_string(columns) + " columns," : "") +
              " is beyond the longest length XeTeX can set, " + asPt(MaxTeXLength));
    }
  }

  // The running foot, where something prints in it: its top lies the
  // footer position below the text block, and its figures (about
  // FolioShare of the body font high) must end above the paper's edge and
  // start below the text.
  void footer() {
    for (const char* id : {"s_footerposition", "s_bottommargin", "s_fontsize"})
      if (reported(id)) return;
    const std::string centre = markweft::strip(settingText(value("ecb_ftrcenter")));
    const bool prints = (!centre.empty() && centre != "-empty-") || truthy(value("c_pageNumTitlePage")) ||
                        truthy(value("c_printConfigName"));
    std::optional<double> position = numberOf(value("s_footerposition"));
    if (!prints || !position) return;
    // (without a bottom margin set the print takes its own)
    std::optional<double> margin = numberOf(value("s_bottommargin"));
    const double bottom = margin ? *margin * PointsPerMm : std::numeric_limits<double>::infinity();
    const double folio = FolioShare * number("s_fontsize", 12);
    const std::string what = "the footer position " + f2s(*position) + " pt puts the top of the footer ";
    if (*position < 0)
      add("s_footerposition", "paper/footerpos",
          what + f2s(-*position) + " pt above the foot of the text block: the folio prints over the last lines of "
                 "text; give 0 or more");
    else if (*position + folio > bottom)
      add("s_footerposition", "paper/footerpos",
          what + f2s(*position) + " pt below the text block, and the folio (" + asPt(folio) +
              " high) past the bottom margin of " + asMm(bottom) + " (" + asPt(bottom) +
              "): it prints off the paper; give at most " + f2s(std::floor(bottom - folio)) +
              " pt or a larger bottom margin");
  }

  // The paragraph styles of the books the print takes, indented in the
  // indent unit (inches): the narrowest line each leaves in the column,
  // left and right margins and a first line indented further or a turned
  // line of poetry, must hold MinLineEms.  The most indented style is named.
  void indents() {
    if (!column_ || reported("s_indentUnit") || !view_.styleEditor || !view_.project) return;
    const double unit = number("s_indentUnit", 1) * 72.27;
    std::optional<std::vector<std::string>> books;
    try {
      books = view_.getBooks({.local = true});
    } catch (const InvalidSettingError&) {
      return;  // a scope that cannot be read is reported where it is read
    }
    std::set<std::string> markers;
    for (const std::string& book : books.value_or(std::vector<std::string>{}))
      if (std::optional<fs::path> src = view_.getBookSrcPath(book))
        markers.merge(markersIn(markweft::readFileBytes(src->string())));
    const StyleModel& styles = *view_.styleEditor;
    const bool hang = truthy(value("c_hangpoetry"));
    double widest = 0;
    std::string widestMarker;
    for (const std::string& marker : markers) {
      if (markweft::lowerAscii(markweft::strip(settingText(styles.getval(marker, "styletype")))) != "paragraph")
        continue;
      auto inches = [&](std::string_view key) {
        try {
          return numberOf(styles.getval(marker, key)).value_or(0);
        } catch (const InvalidSettingError&) {
          return 0.0;  // the style's own checks name a value that is no number
        }
      };
      // The narrowest line: the first line, or a turned line of poetry.
      const double turn = hang && PoetryMarkers.contains(marker) ? PoetryTurnIndent : 0;
      const double indent = inches("leftmargin") + inches("rightmargin") + std::max(turn, inches("firstlineindent"));
      if (indent > widest) {
        widest = indent;
        widestMarker = marker;
      }
    }
    const double line = *column_ - widest * unit;
    if (widestMarker.empty() || line >= MinLineEms * font_) return;
    const std::string left = (line > 0 ? "leave " + asMm(line) + " of" : std::string("leave no room in")) +
                             " the column's " + asMm(*column_) + ": a line of a few words needs " + f2s(MinLineEms) +
                             " ems, " + asMm(MinLineEms * font_);
    const std::string indents = f2s(widest * unit / 72.27, 2) + " in";
    // An indent unit of 1 or less keeps the stylesheet's own indents: then
    // the font is too large for them, unless the binding gutter took the
    // room the lines would have without it.
    if (unit <= 72.27 && gutterShare_ > 0 && line + gutterShare_ >= MinLineEms * font_)
      add("s_pagegutter", "paper/gutter",
          "the binding gutter of " + asMm(gutterShare_ * (truthy(value("c_doublecolumn")) ? 2 : 1)) +
              " narrows the text block too much for the paragraphs of \\" + widestMarker + ", whose indents (" +
              indents + ") " + left);
    else if (unit > 72.27)
      add("s_indentUnit", "document/indentunit",
          "the indent unit " + f2s(unit / 72.27) + " makes the indents of \\" + widestMarker + " (" + indents + ") " + left);
    else
      add("s_fontsize", "paper/fontfactor",
          "the font size " + f2s(font_) + " pt is too large for the paragraphs of \\" + widestMarker +
              ", whose indents (" + indents + ") " + left);
  }

  // The configuration's TeX hook files, read by the job when their
  // settings are on: a missing one would stop XeTeX unable to find it.
  void modsFiles() {
    if (!view_.project) return;
    std::string folder = view_.project->srcPath(view_.cfgid);
    if (folder.empty()) return;
    for (auto [id, key, name] : {std::array<std::string_view, 3>{"c_usePreModsTex", "project/ifusepremodstex",
                                                                 "vellumix-premods.tex"},
                                 {"c_useModsTex", "project/ifusemodstex", "vellumix-mods.tex"}}) {
      if (reported(id) || !truthy(value(id))) continue;
      fs::path file = fs::path(folder) / name;
      std::error_code ec;
      if (!fs::is_regular_file(file, ec))
        add(id, key, "the file " + file.string() + " is missing: add it or turn the setting off");
    }
  }

  // The centre column of the cross-references: a reference's word must
  // fit its width.
  void xrColumn() {
    if (reported("s_centreColWidth") || reported("s_fontsize")) return;
    if (markweft::strip(settingText(value("r_xrpos"))) != "centre") return;
    std::optional<double> width = numberOf(value("s_centreColWidth"));
    const double font = number("s_fontsize", 12);
    if (!width || font <= 0) return;
    const double least = std::ceil(MinXrColumnEms * font);
    if (*width < least)
      add("s_centreColWidth", "notes/xrcentrecolwidth",
          "the centre column of " + f2s(*width) + " pt is narrower than a reference's longer words at the font size " +
              f2s(font) + " pt: they would print over the text beside it; give at least " + f2s(least) + " pt (" +
              f2s(MinXrColumnEms) + " ems)");
  }

  ViewModel& view_;
  // The text block's column and body font, once they are known to work.
  std::optional<double> column_;
  double font_ = 0;
  // The binding gutter's share of each column's width (points).
  double gutterShare_ = 0;
  std::vector<SettingProblem> problems_;
  std::set<std::string, std::less<>> reported_;
};

}  // namespace

std::vector<SettingProblem> checkSettings(ViewModel& view) { return Checker(view).run(); }

std::set<std::string> markersIn(std::string_view text) {
  std::set<std::string> markers;
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
    std::size_t end = at + 1;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at + 1) markers.emplace(text.substr(at + 1, end - at - 1));
  }
  return markers;
}

double pointsPerUnit(std::string_view key) {
  const SettingHelp* help = settingHelp(key);
  if (!help) return 0;
  if (help->values.starts_with("points")) return 1;
  if (help->values.starts_with("millimetres") || help->values.starts_with("whole millimetres")) return PointsPerMm;
  return 0;
}

std::optional<std::string> pictureScaleProblem(std::string_view scale, double pageWidth) {
  std::string t = markweft::strip(scale);
  if (t.empty()) return std::nullopt;
  bool decimal = std::count(t.begin(), t.end(), '.') <= 1 &&
                 std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
  std::optional<double> n = decimal ? markweft::parseFloat(t) : std::nullopt;
  if (!n || !(*n > 0)) return "the scale \"" + std::string(scale) + "\" is not a number above 0";
  if (*n * pageWidth > MaxTeXLength)
    return "the scale \"" + std::string(scale) + "\" makes the picture wider than the longest length XeTeX can set, " +
           asPt(MaxTeXLength);
  return std::nullopt;
}

std::vector<std::string> adjListProblems(const fs::path& file) {
  std::vector<std::string> problems;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return problems;
  // Read as the list's loader reads it: bytes that are not UTF-8 stand
  // replaced in the row that is named.
  const std::vector<std::string> lines = markweft::split(
      markweft::decodeUtf8(markweft::readFileBytes(file.string()), markweft::DecodeErrorMode::Replace), "\n");
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string line = lines[n];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (markweft::strip(line.substr(0, line.find('%'))).empty()) continue;
    std::string what;
    std::optional<AdjRow> row = parseline(line, 100);
    if (!row) {
      what = "\"" + line + "\" is not a row of an adjustment list: give the book, the reference and the stretch, "
             "such as RUT 1.1 -1";
    } else {
      std::string stretch = row->stretch;
      std::erase(stretch, '+');
      auto count = markweft::parseInt(stretch);
      if (!count || *count < std::numeric_limits<int>::min() || *count > std::numeric_limits<int>::max())
        what = "the stretch " + row->stretch + " is beyond the numbers XeTeX can count";
    }
    if (!what.empty()) problems.push_back(file.string() + " row " + std::to_string(n + 1) + ": " + what);
  }
  return problems;
}

std::optional<std::string> unwritableFolder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return markweft::messages::cannotWrite(dir.string(), ec.message());
  if (!fs::is_directory(dir, ec)) return markweft::messages::cannotWrite(dir.string(), "not a folder");
  fs::path probe = dir / (".vellumix-write-" + std::to_string(::getpid()));
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    if (err != EEXIST) return markweft::messages::cannotWrite(dir.string(), std::strerror(err));
  } else {
    ::close(fd);
  }
  fs::remove(probe, ec);
  return std::nullopt;
}

}  // namespace vellumix
