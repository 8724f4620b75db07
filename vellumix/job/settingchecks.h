// The checks a print makes of its configuration before it writes anything
// for XeTeX: settings that cannot work are refused here, naming the setting,
// instead of ending as a TeX error or a wrong page.  Run by the print job
// (RunJob) on the thread that owns the view model, before the job's
// settings are built.
//
// Lengths are TeX points (72.27 to the inch), as XeTeX reads them.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellumix {

class ViewModel;

// The longest length XeTeX can set (its \maxdimen, 16383.99998 pt), less
// what rounding may add.
inline constexpr double MaxTeXLength = 16383.99;
// The shortest page side the program prints: one inch.
inline constexpr double MinPageSide = 72.27;
// The body font sizes the program prints: XeTeX refuses fonts of 2048 pt
// or more, and text below a point is no text.
inline constexpr double MinFontSize = 1;
inline constexpr double MaxFontSize = 2047;
// The smallest line spacing.
inline constexpr double MinLineSpacing = 1;
// The fewest lines the text block must have room for.
inline constexpr int MinTextLines = 3;
// The narrowest line, in ems of the body font, that still holds a few words:
// a narrower column or paragraph sets one word a line and the longer words
// run out of it over the next column.
inline constexpr double MinLineEms = 6;
// The longest line of a text setting, in bytes: the job's TeX file holds
// it on one line, and XeTeX stops on a line longer than its input buffer
// (200,000 bytes), which the rest of that line shares.
inline constexpr std::size_t MaxTextLine = 100000;
// The least line spacing, as a share of the font size: closer lines print
// over each other.
inline constexpr double MinSpacingShare = 0.5;
// The height of the folio's figures, as a share of the body font size (a
// foot set at the body size or smaller).
inline constexpr double FolioShare = 0.7;

// The least width of the cross-references' centre column, in ems of the
// body font: its notes break only between words, and a reference's word
// (a book's name, "13:12,") wider than the column runs over the text.
inline constexpr double MinXrColumnEms = 3;

// One setting that cannot work.
struct SettingProblem {
  std::string id;    // the widget id, as -D takes it
  std::string key;   // section, "/" and option, as vellumix.cfg holds it
  std::string what;  // what is wrong, in lower case
  // "<label> (<key>, -D <id>): <what>", the label as docs/settings.md
  // names the setting (the id where it names none).
  std::string text() const;
};

// Every setting of the view model that the print cannot use, in the key
// map's order, one problem a setting:
//  - a value that holds NUL bytes, or a text with a line longer than
//    MaxTextLine;
//  - a number setting ("s_") that holds text that is no number (settings of
//    the window alone are not checked), and any setting whose conversion
//    into TeX cannot read it as a number;
//  - a page size (ecb_pagesize) whose width or height is not a length with
//    a TeX unit, is 0 or negative, below MinPageSide or beyond MaxTeXLength;
//  - a body font size (s_fontsize) of 0 or below, below MinFontSize, beyond
//    MaxFontSize or higher than the page;
//  - a line spacing (s_linespacing) of 0 or below, below MinLineSpacing,
//    below MinSpacingShare of the font size or higher than the page;
//  - a length setting (one in points or millimetres, whatever its section)
//    beyond MaxTeXLength either way from 0;
//  - side margins (s_margins, with the gutter when it is added) that leave
//    no text block, or wider than usual ones that leave too little room
//    for a line of MinLineEms at a font the usual margins hold; else a
//    font size (s_fontsize) too large for a line of MinLineEms in the text
//    block or its columns (less the column gap, which grows with the font);
//  - an indent unit (s_indentUnit) that makes the indents of a paragraph
//    style the printed books use leave less than MinLineEms of the column;
//  - top and bottom margins (s_topmargin) that leave room for fewer than
//    MinTextLines lines, or the line spacing (s_linespacing) when the
//    margins leave at least half of the page;
//  - a page (ecb_pagesize) whose text block, times the columns the page
//    builder gathers, is beyond MaxTeXLength;
//  - where the running foot prints (a centre footer, the page number or
//    the configuration's name on title pages), a footer position
//    (s_footerposition) below 0, which sets the folio in the text, or one
//    that with the folio's FolioShare of the font size reaches past the
//    bottom margin, off the paper.
//  - where the cross-references stand in a centre column (r_xrpos), a
//    column width (s_centreColWidth) below MinXrColumnEms of the font size;
//  - a TeX hook file of the configuration (vellumix-premods.tex,
//    vellumix-mods.tex) that its setting (c_usePreModsTex, c_useModsTex)
//    reads but the configuration folder lacks.
// Unset settings are fine: the print uses their defaults.
std::vector<SettingProblem> checkSettings(ViewModel& view);

// The markers a book's text uses: the letters and digits after each
// backslash ("p", "q2", "v", "f" of "\\f*"), each once.
std::set<std::string> markersIn(std::string_view text);

// The points in one unit of the key map's setting `key` (section, "/" and
// option), from the unit its help gives: 1 for a length in points,
// 72.27 / 25.4 for one in millimetres, 0 for a setting that is no length.
double pointsPerUnit(std::string_view key);

// What is wrong with a picture's scale (as the picture list holds it) on a
// page `pageWidth` points wide: a scale that is not a decimal number above 0
// ("0", "abc", "1e308") or that makes the picture wider than MaxTeXLength.
// No value for a scale that prints, and for none ("").
std::optional<std::string> pictureScaleProblem(std::string_view scale, double pageWidth);

// The rows of an adjustment list (the lines of the ".adj" file `file`)
// that cannot be printed, each "<file> row <n>: <what>": a row without a
// book, a reference and a stretch ("RUT", "RUT 1.1"), and a stretch or a
// paragraph number beyond the numbers XeTeX can count.  Blank rows and
// comments are fine; a missing file has no rows.
std::vector<std::string> adjListProblems(const std::filesystem::path& file);

// Makes `dir` (with its parents) when it is missing and tries to write a
// file in it; the message "Cannot write '<dir>': <reason>" when either
// fails, else no value.  The probe file is removed again.
std::optional<std::string> unwritableFolder(const std::filesystem::path& dir);

// A TeX length ("148mm", "8.5 in", "-3pt"): an optional sign, a decimal
// number, optional blanks and one of TeX's units (pt, mm, cm, in, bp, pc,
// dd, cc, sp), in points; no value for anything else.
std::optional<double> texLength(std::string_view text);

}  // namespace vellumix
