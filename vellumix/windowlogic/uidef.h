// The window's UI definition file (GtkBuilder XML, "vellumix.glade") read
// and rewritten in memory before the builder gets it, and what the window
// collects from it on the way.
//
// The rewrite visits every element in document order, each before its
// children, keeping a current object id: the id of the most recent `object`
// element (empty before any, or when that element has none).  For each
// element:
//  1. an element with a `translatable` attribute gets its text translated
//     and loses the attribute (so the builder does not translate it again);
//     otherwise an element whose `name` attribute is "name" has its text
//     translated;
//  2. a `property` named "name", "label" or "tooltip-text" of a current id
//     that begins neither with "l_" nor with "lb_" enters the search index
//     under its lower-cased text (weight 1 for a tooltip, 4 otherwise; a
//     later equal text replaces an earlier one); a "name" property also
//     gives the id's display name;
//  3. an element whose `name` attribute is "pixbuf", "icon" or "logo" gets
//     its file name (relative to the code folder) as a full path;
//  4. an `object` element makes its id current; `txbf_copyright` and
//     `txbf_colophon` become GtkSourceBuffer, `textv_copyright` and
//     `textv_colophon` GtkSourceView; a radio member id adds its member to
//     its group (radioMember); an id whose prefix (the text before the first
//     "_") is a control prefix is listed in `allControls`, and a "btn_" one
//     that is no setting of the key map also in `btnControls`.
// Comments, the XML declaration and the white space between the elements of
// an element that holds elements (the file's layout) are not kept;
// everything else is written back as read.
//
// This is plain text work: no toolkit is involved, so it runs without a
// display.  Any thread; no shared state.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellumix {

// The prefixes of the ids that count as controls.
inline constexpr std::string_view ControlPrefixes[] = {"bl", "btn", "bx", "c",  "col", "ecb",   "ex",
                                                       "fcb", "fr", "gr", "l",  "lb",  "r",     "s",
                                                       "scr", "t",  "tb", "textv", "tv", "rule", "img"};

// The prefix of an id: the text before its first "_"; empty without "_".
std::string_view idPrefix(std::string_view id);

// A `signal` element of the file.
struct UiSignal {
  std::string object;   // the current object id where it stands
  std::string name;     // the signal's name
  std::string handler;  // the handler's name
};

// An object's own properties: name to text, looked up as in a map.  Held
// as one list in name order: a window has some fifteen thousand, kept for
// as long as it runs.
class UiProperties {
 public:
  using value_type = std::pair<std::string, std::string>;
  using const_iterator = std::vector<value_type>::const_iterator;

  UiProperties() = default;
  UiProperties(std::initializer_list<value_type> items);  // a later equal name wins

  // The text of `name`, added empty when missing.
  std::string& operator[](std::string_view name);
  const_iterator find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != end(); }
  // std::out_of_range when missing.
  const std::string& at(std::string_view name) const;
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // Gives back the room kept for more.
  void shrink_to_fit() { items_.shrink_to_fit(); }
  friend bool operator==(const UiProperties&, const UiProperties&) = default;

 private:
  std::vector<value_type> items_;
};

// An `object` element of the file.
struct UiObject {
  std::string id;
  std::string cls;       // after the rewrite
  std::string toplevel;  // the id of the top-level object that holds it (its own for a top-level one)
  std::string parent;     // the id of the object it is a child of (empty: none, or one without an id)
  std::string childType;  // the `type` of the `child` element that holds it ("tab", ...)
  // Its own properties (not its children's, not packing), as rewritten.
  UiProperties properties;
  // A "group" property given after an "active" one (a radio button that
  // the definition turns on before it joins its group).
  bool activeBeforeGroup = false;
  bool hasSignals = false;  // a `signal` element of its own
  // The rows of its own `items` element (a text combo box's): id, text.
  std::vector<std::pair<std::string, std::string>> items;
};

// An entry of the settings search: the id of the widget and the weight.
struct FindEntry {
  std::string id;
  int weight = 0;
  friend bool operator==(const FindEntry&, const FindEntry&) = default;
};

// The settings search's index: a text to the widget it finds, kept in the
// order the texts were first added (the search breaks ties by it).  A text
// added again points to its new widget from its first place.
class SearchIndex {
 public:
  using Entry = std::pair<std::string, FindEntry>;

  // The entry of `text`, added empty at the end when missing.
  FindEntry& operator[](std::string_view text);
  const FindEntry* find(std::string_view text) const;
  bool contains(std::string_view text) const { return find(text) != nullptr; }
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();
  // Equal entries in the same order.
  friend bool operator==(const SearchIndex& a, const SearchIndex& b) { return a.entries_ == b.entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> slot_;
};

struct UiDefinition {
  std::string xml;  // the rewritten file
  std::map<std::string, std::set<std::string>, std::less<>> radios;
  std::vector<std::string> allControls;
  std::vector<std::string> btnControls;
  SearchIndex finddata;
  std::map<std::string, std::string, std::less<>> widgetnames;
  std::vector<UiObject> objects;  // in document order
  std::vector<UiSignal> signals;  // in document order
  // The contents moved out of the pages (UiRewriteOptions::detachPagesOf),
  // in document order: the content's id and the page's.
  std::vector<std::pair<std::string, std::string>> detached;
};

struct UiRewriteOptions {
  // The translation of a text (null: texts stay as they are).
  std::function<std::string(std::string_view)> translate;
  // Where image file names are found.
  std::filesystem::path codeFolder;
  // The widget ids of the key map's settings that begin with "btn_".
  std::set<std::string, std::less<>> settingButtons;
  // The id of a notebook whose pages' contents become top-level objects of
  // their own (empty: none), so that each can be built apart: every
  // `child` element of a page (an object that is a child of that notebook
  // without a child type) that has neither a type nor packing moves to the
  // end of the file, its object named "body_<page id>" when it has no id
  // (the page's second such object "body2_<page id>", ...).  Its objects count as held
  // by it (UiObject::toplevel); their parent stays the page.
  std::string detachPagesOf;
  // Pages of that notebook whose contents stay in place.
  std::set<std::string, std::less<>> keepPagesWhole;
};

// The handler name of the mark the rewrite puts on the content of a viewport:
// the file shows it, the rewrite builds it hidden, and connecting the
// signals shows it (the mark connects nothing).  A viewport given shown
// content computes the content's whole size at once, and the builder would
// do that for every scrolled page, a cost the first frame pays again.
inline constexpr std::string_view ShowAfterBuildHandler = "(shown after the build)";

// The rewritten file and what was collected.  SyntaxError "<name>: <reason>
// at line <l>, column <c>" for text that is not well-formed XML.
UiDefinition rewriteUiDefinition(std::string_view xml, const UiRewriteOptions& opts, std::string_view name = "UI file");

// Where a handler name of the file leads.
struct HandlerRoute {
  enum class Kind {
    View,     // an operation of the window's model: `method`
    Printer,  // "printers/<key>/<method>": a method of a print-service plug-in
    Invalid,  // any other name holding "/"
  };
  Kind kind = Kind::Invalid;
  std::string key;
  std::string method;
};
HandlerRoute routeHandler(std::string_view handler);

// The error text for a handler that cannot be found.
std::string missingHandlerMessage(std::string_view handler, std::string_view signal);

}  // namespace vellumix
