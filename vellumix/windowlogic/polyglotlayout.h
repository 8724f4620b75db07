// The rows of the diglot and polyglot table as plain data, and the rules
// that do not need a window: row defaults, free codes, page totals, width
// distribution, duplicate checks, number entry, the merge modes, the
// context menu's sensitivities, the layout string (generated, checked,
// previewed as cells) and the pale colour swatches.
//
// Widths are per cent of the page; font sizes and spacing are points.
// Plain values only: any thread may call these functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/model/polyglot.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {

// The column codes in the order new texts take them; "L" is the primary text.
inline constexpr std::array<std::string_view, 9> PolyCodes = {"L", "R", "A", "B", "C", "D", "E", "F", "G"};
inline constexpr std::size_t MaxPolyRows = PolyCodes.size();
// The background colour that means "none".
inline constexpr std::string_view NoBackground = "#FFFFFE";
// The project of a row whose project is not chosen yet.
inline constexpr std::string_view UnchosenProject = "(Select)";

// One text of the table.
struct PolyRow {
  std::string code;
  std::string pg = "2";  // page side: "1" left, "2" right
  std::string prj = std::string(UnchosenProject);
  std::string cfg;
  bool captions = false;
  double fontsize = 11.0;  // pt
  double baseline = 14.0;  // pt
  double fraction = NewColumnWidth;  // per cent of the page width
  double weight = 50.0;    // per cent, when merging
  std::string color = std::string(NoBackground);
  std::string prjguid;
  // How the width cell is drawn (validatePageWidths).
  std::string widcol = "#000000";
  int bold = 400;
  friend bool operator==(const PolyRow&, const PolyRow&) = default;
};

// The project a new first row takes: the primary text's.
struct PrimaryText {
  std::string prjid, guid, cfgid;
};

// A new row for `code`.  The first row of an empty table with code "L" takes
// the primary text's project and configuration; side "1" for L and R.
PolyRow newPolyRow(std::string_view code, bool firstOfEmpty, const PrimaryText& primary);

// The codes no row holds, in code order.
std::vector<std::string> freeCodes(const std::vector<PolyRow>& rows);
// The index of the row with that code.
std::optional<std::size_t> rowOfCode(const std::vector<PolyRow>& rows, std::string_view code);

// Marks the width of each row red and bold ("#FF0000", 700) whose side's
// widths do not add up to 100 (within 0.02), the others black and plain.
void validatePageWidths(std::vector<PolyRow>& rows);
// Every row on side `pg` gets 100 divided by their number, to the hundredth.
void distributeWidths(std::vector<PolyRow>& rows, std::string_view pg);
// A typed number to the nearest hundredth; none for text that is no number.
std::optional<double> parsePolyNumber(std::string_view text);
// A number as the table shows it: two decimals.
std::string polyNumberText(double v);

// Whether another row than `row` already has the code.
bool duplicateCode(const std::vector<PolyRow>& rows, std::size_t row, std::string_view code);
// Whether another row than `row` has this project and configuration.
bool duplicateText(const std::vector<PolyRow>& rows, std::size_t row, std::string_view prj, std::string_view cfg);

// A colour as the table keeps it: "#" and six lower-case hexadecimal digits
// ("rgb(r,g,b)" and "#RRGGBB" read); none for text that is neither.
std::optional<std::string> hexColour(std::string_view colour);

// The merge modes the diglot page offers for a table of `nrows` texts (a
// polyglot, three or more, only the scored ones), and the mode `current`
// becomes ("scores" when it is no longer offered or empty).
std::vector<ComboRow> mergeModes(std::size_t nrows);
std::string keptMergeMode(std::string_view current, std::size_t nrows);

// Which items of the right-click menu are sensitive, for a table of
// `nrows` rows and the row under the pointer (none: no row).
struct PolyMenuState {
  bool add = true;
  bool moveUp = true, moveDown = true, remove = true;
  bool editSettings = true;
};
PolyMenuState polyMenuState(std::size_t nrows, std::optional<std::size_t> row);
// The columns of the project choice for `nprojects` projects.
int projectChoiceColumns(std::size_t nprojects);

// ---- the layout string ----

// The side-"1" codes, then "," and the side-"2" codes when both sides have
// texts; otherwise the codes of the one side that has any.
std::string generateLayout(const std::vector<PolyRow>& rows);
// Whether a generated string replaces the entry's text: when it is longer,
// or when forced.
bool replacesLayout(std::string_view current, std::string_view generated, bool force);
// Checks a layout string against the rows: (valid, message).
std::pair<bool, std::string> validateLayout(std::string_view text, const std::vector<PolyRow>& rows);

// One cell of the layout preview: a code, its colour and its width in pixels.
struct LayoutCell {
  std::string code;
  std::string color;
  int width = 0;
  friend bool operator==(const LayoutCell&, const LayoutCell&) = default;
};
// One page of the preview: its title ("" when there is no right page).
struct LayoutPage {
  std::string title;
  std::vector<LayoutCell> cells;
};
// The preview of a layout string: its pages, or (when the string is
// refused) no pages and the message.
struct LayoutPreview {
  std::vector<LayoutPage> pages;
  std::optional<std::string> error;
};
LayoutPreview layoutPreview(std::string_view text, const std::vector<PolyRow>& rows);

// ---- the pale colour swatches ----

struct Swatch {
  std::string_view color;
  std::string_view name;
};
inline constexpr std::array<Swatch, 16> PREDEFINED_COLORS = {{
    {"#F2F0F0", "Light Gray"},    {"#ECE5F5", "Soft Lilac"},  {"#F1E8F4", "Light Mauve"},   {"#F4E7F2", "Pastel Pink"},
    {"#F9E4E9", "Pale Rose"},     {"#F8ECE8", "Creamy Beige"}, {"#FCE8D9", "Soft Peach"},    {"#FFF3E0", "Light Apricot"},
    {"#FDF7D6", "Pale Yellow"},   {"#F5FAD8", "Mint Cream"},  {"#EAF8E3", "Light Mint"},    {"#E4F6EA", "Pale Green"},
    {"#E2F5F5", "Light Cyan"},    {"#E9EEFA", "Pale Lavender"}, {"#E6F3FA", "Baby Blue"},   {"#FFFFFF", "None"},
}};
// The outline of a swatch in pixels: 3 for the current colour (letter case
// aside), else 1.
int swatchOutline(std::string_view swatch, const std::optional<std::string>& current);
// The red, green and blue of "#RRGGBB", each from 0 to 1.
std::array<double, 3> swatchRgb(std::string_view color);

}  // namespace vellumix
