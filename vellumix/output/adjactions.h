// What a click on the content preview does to the layout, as plain
// functions over plain data: the modifier clicks, the paragraph and picture
// context menus as a menu model (label markup, sensitivity, tooltip and the
// action with its argument), the shrink and expand arithmetic on a book's
// adjustment list, the resets of a paragraph, column, page or spread, the
// picture position codes and size steps, and the delayed re-print.
//
// The GTK side (output/gui/pdfcontentviewer.cpp) renders the menu model
// and calls back with the chosen entry's action.  Percentages are whole
// percent; sizes in PDF points.  Used on the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/output/uiextensions.h"

namespace vellumix {

class AdjList;
class Paragraphs;
struct ParInfo;

namespace adjust {

// ---- paragraphs ----

// Steps and limits of text-size changes, whole percent.
struct Limits {
  int shrinkStep = 2, expandStep = 3, lowest = 90, highest = 110;
};

// The parts of a paragraph reference ("GEN1.1", "GENR1.1"): the book code
// with its column letter when it has one, the column letter ("L" without
// one) and the rest (chapter "." verse).
struct RefParts {
  std::string book;
  std::string column = "L";
  bool hasColumn = false;
  std::string rest;
};
RefParts splitRef(std::string_view ref);
// The key of a paragraph in its adjustment list: the reference, "[n]" when
// the paragraph number is above 1.
std::string adjRef(std::string_view ref, int parnum);
// A stretch text as a number of lines: the digits without signs, negative
// when the text holds "-".
int stretchLines(std::string_view stretch);

// How far Shrink Both and Expand Both move the text size from `p`.
int shrinkBothAmt(int p, const Limits& l);
int expandBothAmt(int p, const Limits& l);

enum class ParaAction { ShrinkLine, ExpandLine, ShrinkText, ExpandText, ShrinkBoth, ExpandBoth };

// Applies the action to the paragraph's row (made when it has none); text
// changes record `marker` in a row without one.  False when the reference
// does not read.
bool applyParaAction(AdjList& list, const std::string& adjref, const std::string& marker, ParaAction a,
                     const Limits& l);

// What a released mouse button with modifiers does on a paragraph.
enum class Click { None, ResetPara, Menu, Action };
struct ClickResult {
  Click what = Click::None;
  ParaAction action = ParaAction::ShrinkLine;
};
// `button` 1 left, 2 middle, 3 right.
ClickResult clickAction(unsigned button, bool ctrl, bool shift);

// ---- resets ----

// The (reference, paragraph number) pairs a reset of `scope` ("para", "col",
// "page", "sprd") takes from the page model: the clicked paragraph, its
// column on its first page, the page, or each page of `spread`.  Repeated
// pairs are dropped; so is the first pair when it continues a paragraph
// from an earlier page (its own page keeps its adjustment).
std::vector<std::pair<std::string, int>> resetPairs(const Paragraphs& model, std::string_view scope, int pageIndex,
                                                    const std::vector<int>& spread,
                                                    const std::shared_ptr<ParInfo>& clicked);
// Removes the rows of these paragraphs; gives how many went.
int removeRows(AdjList& list, const std::vector<std::pair<std::string, int>>& pairs);

// ---- the menu model ----

struct MenuEntry {
  enum class Kind { Item, Separator, Check, Submenu };
  Kind kind = Kind::Item;
  std::string label;  // markup
  bool sensitive = true;
  std::string tooltip;
  std::string action;  // what activating it does; empty for nothing
  std::string arg;
  bool checked = false;
  std::vector<MenuEntry> children;
};

// The bars that stand for line and text changes in the menu.
inline constexpr std::string_view LineBar = "<span foreground=\"#A099FF\">\u258C</span>";
inline constexpr std::string_view TextBar = "<span foreground=\"#FF9999\">\u258C</span>";

struct ParaMenuInput {
  std::string ref;  // the paragraph's reference ("GEN1.1")
  int parnum = 1;
  std::string marker;
  std::string stretch = "0";
  int percent = 100;
  int lines = 0;  // the paragraph's line count
  Limits limits{};
  std::vector<UIExtension> custom{};
  std::vector<std::string> triggers{};  // the paragraph's triggers
  bool doubleColumn = true;
  bool spreadReset = false;  // spread mode, and the clicked page's spread has two pages
  bool diglot = false;
  bool markerKnown = true;
  bool broadcast = false;  // the reference can be sent to the host editor
  bool autoUpdate = false;  // c_updatePDF
};
// Actions: "shrink_paragraph", "shrink_text", "shrink_both", "expand_paragraph",
// "expand_text", "expand_both", "reset" (arg: scope), "trigger" (arg: the
// entry's id), "extension" (arg: id), "speed_slice", "edit_style" (arg:
// marker), "broadcast" (arg: reference), "fit", "update_pdf".
std::vector<MenuEntry> paragraphMenu(const ParaMenuInput& in);

// ---- pictures ----

struct Option {
  std::string_view code, label;
};
// The option tables in menu order (labels untranslated).
const std::vector<Option>& frameOptions();
const std::vector<Option>& mirrorOptions();
const std::vector<Option>& vposOptions();
const std::vector<Option>& hposOptions();
// The vertical and horizontal codes a frame offers.
std::pair<std::string, std::string> positionsFor(std::string_view frame);
// The code of a (translated) label in a table; none when no entry has it.
std::optional<std::string> codeOf(const std::vector<Option>& table, std::string_view label);

// A picture's reference as the menu shows it: "-preverse" cut off, a blank
// after a leading book code ("GEN1.1" -> "GEN 1.1").
std::string pictureRef(std::string_view ref);

// The vertical and horizontal letters of a position code in a frame.
struct Position {
  std::string v, h;
};
Position currentPosition(std::string_view frame, std::string_view pgpos);
// The position code after choosing a vertical or horizontal position.
std::string withVpos(std::string_view frame, std::string_view pgpos, std::string_view code);
std::string withHpos(std::string_view frame, std::string_view pgpos, std::string_view code);
// The position a frame starts with: "P", "F", "t" or "tl".
std::string framePosition(std::string_view frame);

// A picture `height` points high at `scale`, grown by `points`: the new
// scale as text (at most three decimals) and as whole percent for the
// picture list editor; none when the height is 0 or the scale would leave
// 0.05 to 2.0.
std::optional<std::pair<std::string, int>> grownScale(double scale, double height, double points);

struct PicMenuInput {
  std::string ref;           // the reference as the menu shows it
  bool listLoaded = true;    // the configuration has a picture list
  bool found = false;        // a picture is anchored there
  std::string frame = "col";
  std::string pgpos = "tl";
  std::string mirror{};
  bool broadcast = false;
  bool autoUpdate = false;
};
// Actions: "edit_anchor", "frame", "vpos", "hpos", "mirror" (arg: the
// code), "shrink_pic", "grow_pic", "details", "edit_fig_style",
// "broadcast", "update_pdf".
std::vector<MenuEntry> pictureMenu(const PicMenuInput& in);

// ---- the delayed re-print ----

// After each change the print runs again once the user has paused for the
// delay; every change, and opening a menu, starts the pause again.  The
// clock and the one-shot timer are handed in, so that tests drive them.
class Reprint {
 public:
  using Clock = std::function<double()>;  // seconds
  // Starts a one-shot timer of `ms` calling the function; gives its id.
  using StartTimer = std::function<unsigned(unsigned ms, std::function<void()>)>;
  using CancelTimer = std::function<void(unsigned)>;
  Reprint(Clock clock, StartTimer start, CancelTimer cancel, std::function<void()> print);
  ~Reprint();
  Reprint(const Reprint&) = delete;
  Reprint& operator=(const Reprint&) = delete;

  // A change: with automatic update on, restarts the timer of `delay` seconds.
  void hit(double delay, bool autoUpdate);
  // A menu opened: the pause starts again.
  void touch() { last_ = clock_(); }
  bool pending() const { return timer_ != 0; }

 private:
  void fired();
  Clock clock_;
  StartTimer start_;
  CancelTimer cancel_;
  std::function<void()> print_;
  unsigned timer_ = 0;
  double last_ = -1e300, delay_ = 3.0;
};

}  // namespace adjust
}  // namespace vellumix
