// The snippet table and its fragments (snippets.h).  The PDF metadata
// fragment is in pdfx.cpp.
#include "vellumix/job/snippets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/job/fillin.h"
#include "vellumix/job/pdfx.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_books.h"

namespace vellumix {

namespace {

// ---- fill-in ----

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty: it would match at every position
  // and the loop would not end.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// ---- the fragments ----

constexpr std::string_view fancyIntroTex = "\n\\sethook{before}{ior}{\\leaders\\hbox to 0.8em{\\hss.\\hss}\\hfill}\n\n";

// This text goes through fillSnippet: a single pair of braces marks a field and a doubled brace
// stands for one TeX brace, so {{{poly/fraction}}} becomes the value inside braces. A field in
// front of a command has to expand to nothing or to a comment sign, because whatever it yields
// stands before the command. The block is filled once, for side L, from the job's own settings.
constexpr std::string_view diglotBase = R"(
\def\DiglotLFraction{{{poly/fraction}}}
\addToSideHooks{{{s_}}}{{\RTL{document/ifrtl}}}
{notes/includefootnotes}\expandafter\def\csname f{s_}:properties\endcsname{{nonpublishable}}
{notes/includexrefs}\expandafter\def\csname x{s_}:properties\endcsname{{nonpublishable}}
\let\language{s_}=\langund
\should@xist{{}}{{f{s_}}}
\should@xist{{}}{{x{s_}}}
\catcode `@=12
\polyglotpages{{{document/diglotlayout}}}
\DiglotSeparateNotes{{{document/diglotsepnotes}}}
\DiglotNotesRule{{{document/diglotnotesrule}}}
\DiglotJoinVrule{{{document/diglotjoinvrule}}}
\DiglotHeaders{{{document/diglotheaders}}}
\def\DiglotCaptions{{{diglotcaptions_}}}
)";

// The hyphenation line names the side's list where the list writer puts it
// and where the switch in front of it looks for it: the project's shared
// settings folder.
constexpr std::string_view diglotSide = R"(
% Setup Diglot {s_}
{diglot[project/ifusecustomsty]}\stylesheet{s_}{{{diglot[/lmoxpath]}/custom.sty}}
{diglot[project/ifusemodssty]}\stylesheet{s_}{{{diglot[/cfgrpath]}/vellumix-mods.sty}} % Right side (secondary) modifications
\stylesheet{s_}{{{diglot[/cfgrpath]}/vellumix.sty}} % Right side (secondary) styles, changed in the style editor: read last
\def\Diglot{s_}Fraction{{{diglot[poly/fraction]}}}
\addToSideHooks{{{s_}}}{{\RTL{diglot[document/ifrtl]}}}
\def\regular{s_}{{"{diglot[document/fontregular]}{diglot[document/script]}"}}
\def\bold{s_}{{"{diglot[document/fontbold]}"}}
\def\italic{s_}{{"{diglot[document/fontitalic]}{diglot[document/script]}"}}
\def\bolditalic{s_}{{"{diglot[document/fontbolditalic]}{diglot[document/script]}"}}
\FontSizeUnit{s_}={diglot[paper/fontfactor]}pt
%\RTL{s_}{diglot[document/ifrtl]}
\def\LineSpacingFactor{s_}{{{diglot[paragraph/linespacingfactor]}}}
\def\AfterChapterSpaceFactor{s_}{{{diglot[texpert/afterchapterspace]}}}
\def\AfterVerseSpaceFactor{s_}{{{diglot[texpert/afterversespace]}}}
\IndentUnit{s_}={diglot[document/indentunit]}in
\newskip\intercharskip{s_} \intercharskip{s_}=0pt plus {diglot[document/letterstretch]:.4f}em minus {diglot[document/lettershrink]:.4f}em
\def\intercharspace{s_}{{\leavevmode\nobreak\hskip\intercharskip{s_}}}
\addToSideHooks{{{s_}}}{{\XeTeXinterchartokenstate={diglot[document/letterspace]}}}
{diglot[project/interlinear]}\expandafter\def\csname complex-rb\endcsname{{\ruby{diglot[project/ruby]}{{rb}}{{gloss}}}}
{diglot[document/ifdiglotcolour]}\SetDiglotBGColour{{{s_}}}{{{diglot[document/diglotcolour]}}}{{}}
{diglot[notes/includefootnotes]}\expandafter\def\csname f{s_}:properties\endcsname{{nonpublishable}}
{diglot[notes/includexrefs]}\expandafter\def\csname x{s_}:properties\endcsname{{nonpublishable}}
\makeatletter
\should@xist{{}}{{f{s_}}}
\should@xist{{}}{{x{s_}}}
\newlanguage\language{s_} \language\language{s_}
{diglot[paragraph/ifhavehyphenate]}{diglot[paragraph/ifhyphenate]}\bgroup\liter@lspecials\input "{diglot[/lmoxrpath]}/shared/vellumix/{diglot[/hyphenfile]}" \egroup
\catcode"FDEE=1 \catcode"FDEF=2
\def\zcopyright{s_})"
                                        "\uFDEE{diglot[project/copyright]}\uFDEF\n"
                                        R"(\def\zlicense{s_})"
                                        "\uFDEE{diglot[project/license]}\uFDEF\n"
                                        R"(\makeatother
)";

// Filled once per job, as nothing in it belongs to one side. A line with several switches in front
// takes effect only if none of them comments it out, which is how the two \PageBorder definitions
// exclude each other. The decoration is set in a box once and placed with \copy, which leaves the
// box full for the next book; \box would empty it.
constexpr std::string_view bordersCommon = R"(
% Define this to add a border to all pages, from a PDF file containing the graphic
%   "scaled <factor>" adjusts the size (1000 would keep the border at its original size)
% Can also use "xscaled 850 yscaled 950" to scale separately in each direction,
%   or "width 5.5in height 8in" to scale to a known size
{fancy/pageborders}{fancy/pageborder}{fancy/pageborderfullpage}\def\PageBorder{{"{fancy/pageborderpdf}" width {paper/width} height {paper/height}}}
{fancy/pageborders}{fancy/pageborder}{fancy/pagebordernfullpage_}\def\PageBorder{{"{fancy/pageborderpdf}" width {paper/pagegutter} height {paper/height}}}
% What the page border surrounds (page, text or pdf): "text" frames the text block
{fancy/pageborders}\def\PageBorderType{{{fancy/pagebordertype}}}

{fancy/endofbook}\newbox\decorationbox
{fancy/endofbook}\setbox\decorationbox=\hbox{{\XeTeXpdffile "{fancy/endofbookpdf}"\relax}}
{fancy/endofbook}\def\zBookEndDecoration{{\par\nobreak\vbox{{\kern \BookEndDecorationSkip\centerline{{\copy\decorationbox}}}}}}
{fancy/endofbook}\def\zautoBookEndDecoration{{\iffilehasverses \zBookEndDecoration\fi}}


)";

// Every name that belongs to a side carries its suffix %D%, where it is
// used as well as where it is defined.
constexpr std::string_view bordersSide = R"(
{fancy/sectionheader}{fancy/sectionborder}\newbox\sectionheadbox%D%
{fancy/sectionheader}{fancy/sectionborder}\def\placesectionheadbox%D%{{%
{fancy/sectionheader}{fancy/sectionborder}  \ifvoid\sectionheadbox%D% % set up the \sectionheadbox box the first time it's needed
{fancy/sectionheader}{fancy/sectionborder}    \global\setbox\sectionheadbox%D%=\hbox to \hsize{{\hss \XeTeXpdffile "{fancy/sectionheaderpdf}" scaled {fancy/sectionheaderscale} \relax\hss}}%
{fancy/sectionheader}{fancy/sectionborder}    \global\setbox\sectionheadbox%D%=\vbox to 0pt
{fancy/sectionheader}{fancy/sectionborder}        {{\kern-\ht\sectionheadbox%D% \kern {fancy/sectionheadershift}pt \box\sectionheadbox%D% \vss}}%
{fancy/sectionheader}{fancy/sectionborder}  \fi
{fancy/sectionheader}{fancy/sectionborder}  \vadjust{{\copy\sectionheadbox%D%}}%
{fancy/sectionheader}{fancy/sectionborder}}}
{fancy/sectionheader}{fancy/sectionborder}\sethook{{start}}{{s%D%}}{{\placesectionheadbox%D%}}
{fancy/sectionheader}{fancy/sectionborder}\sethook{{start}}{{s1%D%}}{{\placesectionheadbox%D%}}
{fancy/sectionheader}{fancy/sectionborder}\sethook{{start}}{{s2%D%}}{{\placesectionheadbox%D%}}
%{fancy/sectionheader}{fancy/sectionborder}\squashgridboxfalse

{fancy/versedecoratorisfile}\newbox\versestarbox%D%
{fancy/versedecoratorisfile}\setbox\versestarbox%D%=\hbox{{\XeTeXpdffile "{fancy/versedecoratorpdf}" scaled {fancy/versedecoratorscale} \relax}}
{fancy/versedecoratorisfile}\def\AdornVerseNumber%D%#1{{\beginL\rlap{{\hbox to \wd\versestarbox%D%{{\hfil #1\hfil}}}}%
{fancy/versedecoratorisfile}    \raise {fancy/versedecoratorshift}pt\copy\versestarbox%D%\endL}}
{fancy/versedecoratorisayah}\catcode`@=11\catcode`-=11\catcode`\~=12\lccode`\~=32\lowercase{{%
{fancy/versedecoratorisayah} \def\vp #1\vp*{{\edef\temp{{#1}}\x@\spl@tverses\temp --\relax
{fancy/versedecoratorisayah}  \ch@rstyle{{vp}}~\plainv@rse\ch@rstylepls{{vp}}*\kern 2\FontSizeUnit}}}}
{fancy/versedecoratorisayah}\catcode`@=12\catcode`-=12
{fancy/versedecoratorisayah}\def\AdornVerseNumber%D%#1{{\hbox{{\char"06DD #1}}}}
)";

constexpr std::string_view colophonTex = "\n\\catcode\"FDEE=1 \\catcode\"FDEF=2\n\\prepusfm\n"
                                         "\\def\\zcolophon\uFDEE\\esb\\cat colophon\\cat*\n\\bigskip\n"
                                         "{project/colophontext}\n\\esbe \uFDEF\n\\unprepusfm\n\n";

// The advance and its unit are two fields side by side, so 5 and mm give 5mm. The same advance
// serves both directions, which makes the cells square. The offsets are in millimetres and the
// line thicknesses in points, whatever unit the grid itself uses.
constexpr std::string_view gridTex = R"(
\def\GraphPaperX{{{grid/xyadvance}{grid/units}}}
\def\GraphPaperY{{{grid/xyadvance}{grid/units}}}
\def\GraphPaperXoffset{{{grid/xoffset_}mm}}
\def\GraphPaperYoffset{{{grid/yoffset_}mm}}
\def\GraphPaperMajorDiv{{{grid/divisions}}}
\def\GraphPaperLineMajor{{{grid/majorthickness}pt}}
\def\GraphPaperLineMinor{{{grid/minorthickness}pt}}
\def\GraphPaperColMajor{{{majorcolor_}}} % Colour (R G B)
\def\GraphPaperColMinor{{{minorcolor_}}} % Colour (R G B)
)";

// The @ has to become a letter before the two commands that have it in their names can be read.
// The custom characters are switched off while marginnotes.tex is read and switched on again
// afterwards. The doubled braces are needed because this text is filled in.
constexpr std::string_view paraLabellingTex = "\n\\catcode`\\@=11\n\\deactiv@tecustomch@rs\n\\input marginnotes.tex\n"
                                              "\\addtoeveryparhooks{{\\parmkr}}\n\\activ@tecustomch@rs\n";

// ---- generators ----

std::string diglotTex(const SettingValue&, TexModel& model) {
  // Without a second side there is nothing to set up, and the fragment stays empty even though the
  // snippet is selected.
  if (model.diglots.empty()) return {};
  // An unset or empty layout becomes L followed by the code of each other side, LR for a single
  // side R. It is stored in the model before the base text is filled, because that text reads the
  // layout from there.
  if (SettingValue given = model.get("document/diglotlayout"); given.isNone() || settingText(given).empty()) {
    std::string layout = "L";
    for (const auto& [code, side] : model.diglots) layout += code;
    model.set("document/diglotlayout", layout);
  }
  // No side model is passed, so a diglot[...] field would find no value here; the base text uses
  // none.
  std::string out = fillSnippet(diglotBase, {model, nullptr, "L"});
  for (const auto& [code, side] : model.diglots) {
    side->set("isNotR_", code == "R" ? "%" : "");
    // Both models are passed: {diglot[key]} reads the side's settings, a plain {key} the job's,
    // and {s_} gives the side's code.
    out += fillSnippet(diglotSide, {model, side.get(), code});
  }
  return out;
}

// Each side's block is filled from that side's own settings; the page-wide
// lines from the job's (primary) settings.
std::string fancyBordersTex(const SettingValue&, TexModel& model) {
  // The pointers are borrowed from the model, which has to keep its sides until the loop below is
  // done.
  std::vector<std::pair<std::string, const TexModel*>> sides;
  if (model.asBool("_isDiglot")) {
    sides.emplace_back("L", &model);
    for (const auto& [code, side] : model.diglots) sides.emplace_back(code, side.get());
  } else {
    // With one text the suffix is empty, so %D% vanishes and the name is plain \sectionheadbox;
    // with two sides it becomes \sectionheadboxL and \sectionheadboxR.
    sides.emplace_back("", &model);
  }
  std::string out = fillSnippet(bordersCommon, {model});
  // The marker is replaced before the filling, so the text is already complete in its names when
  // the fields are looked up. Passing the side as the main settings lets plain field names read
  // that side's values.
  for (const auto& [suffix, side] : sides)
    out += fillSnippet(replaceAll(std::string(bordersSide), "%D%", suffix), {*side});
  return out;
}

// A number as Python's float() reads it, else `dflt`.
double numberOr(const TexModel& model, std::string_view key, double dflt) {
  auto v = model.get(key);
  if (v.isNumber()) return *markweft::parseFloat(settingText(v));
  // Text that is not a number is treated like a missing value: a tab height of "abc" gives the
  // default and raises no error.
  if (auto t = v.text())
    if (auto x = markweft::parseFloat(*t)) return *x;
  return dflt;
}

// The tab of each book of the view model's multiple-book choice that is
// numbered 1 to 85 (canonical and deuterocanonical books), in book order.
std::vector<std::pair<std::string, int>> thumbTabNumbers(TexModel& model, int numtabs) {
  // The groups are kept in their written order, and groupOf leads from a book to its group. A book
  // listed in two groups belongs to the later one, since its entry is overwritten.
  std::vector<std::vector<std::string>> groups;
  std::map<std::string, std::size_t> groupOf;
  for (const std::string& g : markweft::split(model.text("thumbtabs/groups"), ";")) {
    groups.push_back(markweft::split(g));
    for (const std::string& bk : groups.back()) groupOf[bk] = groups.size() - 1;
  }
  std::vector<std::string> books;
  // Without a view model there are no books, and so no tabs.
  if (model.printer)
    if (auto bks = model.printer->getBooks(BookQuery{.scope = BookScope::Multiple})) books = *bks;
  bool restart = model.asBool("thumbtabs/restart");
  std::vector<std::pair<std::string, int>> tabs;
  std::map<std::string, int> tabOf;
  int counter = 1;
  for (const std::string& bk : books) {
    const std::string* code = bookcodes().getptr(bk);
    // Unknown books and books whose code does not start with a digit are left out before the
    // number is read. They use up no tab, so the books around them stay numbered in sequence.
    if (!code || code->empty() || !markweft::isAsciiDigit(static_cast<unsigned char>((*code)[0]))) continue;
    auto num = markweft::leadingInt(*code);
    if (!num || *num > 85) continue;
    // A book takes the tab of the first member of its group that already has one, so with 1SA and
    // 2SA in a group both get the tab of whichever comes first. The shared tab does not advance
    // the counter.
    std::optional<int> tab;
    if (auto g = groupOf.find(bk); g != groupOf.end())
      for (const std::string& other : groups[g->second])
        if (auto t = tabOf.find(other); t != tabOf.end()) {
          tab = t->second;
          break;
        }
    if (!tab) {
      // The numbers start again at 1 after the last tab: with 3 tabs, five books without groups
      // get 1, 2, 3, 1, 2. With numtabs at 0 every new tab is 1. The restart at MAT happens only
      // when MAT needs a new number, not when it shares the tab of an earlier book in its group.
      if (counter > numtabs || (bk == "MAT" && restart)) counter = 1;
      tab = counter++;
    }
    tabOf[bk] = *tab;
    tabs.emplace_back(bk, *tab);
  }
  return tabs;
}

std::string thumbTabsTex(const SettingValue&, TexModel& model) {
  std::vector<std::string> lines;
  // A fraction is cut off, so 7.9 gives 7 tabs; a missing or unreadable count gives 0.
  int n = static_cast<int>(std::trunc(numberOr(model, "thumbtabs/numtabs", 0)));
  lines.push_back("\\NumTabs=" + std::to_string(n));
  for (const auto& [bk, tab] : thumbTabNumbers(model, n))
    lines.push_back("\\setthumbtab{" + bk + "}{" + std::to_string(tab) + "}");
  // parsecol throws when the background is not a colour, and then no fragment is made at all.
  lines.push_back("\\def\\tabBoxCol{" + parsecol(model.text("thumbtabs/background")) + "}");
  double height = numberOr(model, "thumbtabs/height", 8.0);
  double length = numberOr(model, "thumbtabs/length", 15.0);
  bool rotated = model.asBool("thumbtabs/rotate");
  lines.emplace_back("\\TabAutoRotatefalse");
  lines.push_back(std::string("\\TabRotationNormal") + (rotated ? "false" : "true"));
  lines.push_back(std::string("\\TabsOddOnly") + (model.asBool("thumbtabs/tabsoddonly") ? "true" : "false"));
  if (rotated) {
    // The choice counts from 1 and t from 0. For the choices 1 to 4 the odd pages get false, true,
    // false, true and the even pages false, true, true, false, which covers the four combinations.
    // A missing choice counts as 1.
    int t = static_cast<int>(std::trunc(numberOr(model, "thumbtabs/rotatetype", 1))) - 1;
    lines.push_back(std::string("\\TabTopToEdgeOdd") + (t % 2 != 0 ? "true" : "false"));
    lines.push_back(std::string("\\TabTopToEdgeEven") + (t == 1 || t == 2 ? "true" : "false"));
  }
  // Turning the tab swaps its sides. With the defaults, 8 mm is \tabheight and 15 mm \tabwidth;
  // once rotated, 8 mm is \tabwidth and 15 mm \tabheight.
  lines.push_back(std::string("\\tab") + (rotated ? "width" : "height") + "=" + markweft::fixedRepr(height, 2) + "mm");
  lines.push_back(std::string("\\tab") + (rotated ? "height" : "width") + "=" + markweft::fixedRepr(length, 2) + "mm");
  return markweft::join(lines, "\n") + "\n";
}

// Whether a row is selected; a key the settings lack is read from the view
// model's widget first (see snippetFragments).
bool selected(const SnippetRow& row, TexModel& model) {
  // Returns before the key is read, because the value behind such a row, like the output format,
  // need not be an on/off value.
  if (row.alwaysOn) return true;
  // Only a missing key is filled in from the widget; a value already in the model wins. The result
  // is stored, so later reads of the key, including fields in a fragment, agree with the choice
  // made here.
  if (!model.contains(row.key) && model.printer)
    model.set(row.key, truthy(model.printer->get(row.widget)) ? "true" : "false");
  return model.asBool(row.key);
}

}  // namespace

const ChangeRules& Snippet::regexes() const {
  // A static object, because the caller gets a reference that has to outlive the call.
  static const ChangeRules none;
  return none;
}

// The text is used as it stands, so its braces are single, unlike those of the texts that are
// filled in.
const Snippet FancyIntro{"FancyIntro", 0, false, fancyIntroTex, false, nullptr};
const Snippet PDFx1aOutput{"PDFx1aOutput", 0, false, "", false, pdfx1aOutputTex};
const Snippet Diglot{"Diglot", 0, true, "", false, diglotTex};
const Snippet FancyBorders{"FancyBorders", 0, false, "", true, fancyBordersTex};
const Snippet ThumbTabs{"ThumbTabs", 0, false, "", false, thumbTabsTex};
// The order of 10 moves this fragment behind the others, which all have 0.
const Snippet Colophon{"Colophon", 10, true, colophonTex, false, nullptr};
const Snippet Grid{"Grid", 0, true, gridTex, false, nullptr};
const Snippet ParaLabelling{"ParaLabelling", 0, true, paraLabellingTex, false, nullptr};

// Rows whose snippets have the same order are written in the order of this table, so moving a row
// can change the TeX that is produced.
const std::vector<SnippetRow> _snippets = {
    {"snippets/fancyintro", "c_prettyIntroOutline", false, &FancyIntro},
    {"snippets/pdfoutput", "fcb_outputFormat", true, &PDFx1aOutput},
    {"snippets/diglot", "c_diglot", false, &Diglot},
    {"snippets/fancyborders", "c_useOrnaments", false, &FancyBorders},
    {"snippets/thumbtabs", "c_thumbtabs", false, &ThumbTabs},
    {"snippets/colophon", "c_colophon", false, &Colophon},
    {"snippets/grid", "c_gridLines", false, &Grid},
    {"texpert/showusfmcodes", "c_showusfmcodes", false, &ParaLabelling},
};

std::vector<const SnippetRow*> snippetsInOrder() {
  std::vector<const SnippetRow*> rows;
  for (const SnippetRow& row : _snippets) rows.push_back(&row);
  // The sort has to be stable to keep the table's order among equals. It moves Colophon to the
  // end, behind the grid and the paragraph labels that follow it in the table.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SnippetRow* a, const SnippetRow* b) { return a->snippet->order < b->snippet->order; });
  return rows;
}

std::vector<std::string> snippetFragments(TexModel& model) {
  std::vector<std::string> out;
  for (const SnippetRow* row : snippetsInOrder()) {
    // The test can also write the row's key into the model, so it is more than a query.
    if (!selected(*row, model)) continue;
    const Snippet& s = *row->snippet;
    // A generator comes before the other two ways: Diglot is marked for filling too, but its text
    // comes from diglotTex. A generator that returns nothing still adds an empty fragment.
    if (s.generateTex)
      out.push_back(s.generateTex(SettingValue(true), model));
    else if (s.processTex)
      out.push_back(fillSnippet(s.texCode, {model}));
    else
      out.emplace_back(s.texCode);
  }
  return out;
}

ChangeRules refreshSnippets(TexModel& model, ViewModel& view, std::string_view bk) {
  ChangeRules rules;
  // True for a book listed among the non-Scripture books; it affects only the rules of FancyIntro
  // below.
  bool periph = std::ranges::find(nonScriptureBooks(), bk) != nonScriptureBooks().end();
  for (const SnippetRow* row : snippetsInOrder()) {
    // The view always wins here: the key is overwritten even if the model has a value, whereas
    // selected() keeps what it finds.
    SettingValue v = view.get(row->widget);
    bool on = true;
    if (row->alwaysOn) {
      // Stored as it is, since this value is a choice such as the output format, and turning it
      // into true or false would lose it.
      model.set(row->key, v);
    } else {
      on = truthy(v);
      model.set(row->key, on ? "true" : "false");
    }
    // The snippet is recognised by its address, so the table has to point at the FancyIntro object
    // itself. Its key is set for every book; only its rules are held back.
    if (on && !(row->snippet == &FancyIntro && periph)) rules.append(row->snippet->regexes());
  }
  return rules;
}

std::string parsecol(std::string_view text) {
  auto fail = [&]() -> std::string { throw InvalidValueError("Not a colour: '" + std::string(text) + "'"); };
  auto open = text.find('(');
  // Needs at least one character after the bracket. That also keeps the length in the next step
  // from wrapping below zero, as it is unsigned: for "rgb(" it would be 4 - 3 - 2.
  if (open == std::string_view::npos || text.size() < open + 2) return fail();
  // Takes what follows the first bracket and drops the last character, where the closing bracket
  // is expected. In "rgb(51,0,255)" the bracket is at 3 and the length 13, so 8 characters are
  // taken: "51,0,255".
  auto parts = markweft::split(text.substr(open + 1, text.size() - open - 2), ",");
  if (parts.size() != 3) return fail();
  std::vector<std::string> out;
  for (const std::string& p : parts) {
    auto x = markweft::parseFloat(p);
    if (!x) return fail();
    // Scales 0 to 255 down to 0 to 1, so 51 becomes 0.2. The three numbers are joined with blanks,
    // the form the colour definitions in the fragments use.
    out.push_back(markweft::fixedRepr(*x / 255, 3));
  }
  return markweft::join(out, " ");
}

std::string fillSnippet(std::string_view text, const SnippetFill& from) {
  return fillIn(text, [&](const FillInField& f) -> std::optional<SettingValue> {
    // Computed values come first and hide a setting of the same name, even s_. They apply only to
    // fields without an index.
    if (from.computed)
      if (auto it = from.computed->find(f.name); it != from.computed->end() && !f.index) return it->second;
    if (f.name == "s_" && !f.index) return SettingValue(from.sideCode);
    if (f.index) {
      // Only diglot takes an index, and only when a side was passed; any other indexed field has
      // no value.
      if (f.name != "diglot" || !from.side) return std::nullopt;
      auto v = from.side->dict.getptr(*f.index);
      return v ? std::optional<SettingValue>(*v) : std::nullopt;
    }
    // A name missing from the settings gives no value at all, which fillIn can tell apart from a
    // setting that is there but empty.
    auto v = from.settings.dict.getptr(f.name);
    return v ? std::optional<SettingValue>(*v) : std::nullopt;
  });
}

}  // namespace vellumix
