// Writing a USX element tree as USFM text.
//
// `usx2usfm` walks a tree (or one element of it) and writes every element by
// its kind, in the USFM version asked for (or the one the root declares).  It
// never changes the tree it writes.  Writing can go piece by piece: each call
// returns the element whose tail is still to be written and the verse most
// recently written, and the next call takes both back, so a caller can write a
// chunk one element at a time and write the last tail itself.
//
// Everything goes out through an `Emitter`, which collapses white space around
// line ends and escapes text.  A subclass may replace `tag`, the writing of an
// opening marker, and nothing else.
//
// An emitter writes to one stream and is not synchronised.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "markweft/grammar.h"
#include "markweft/reference.h"
#include "markweft/regex.h"
#include "markweft/xmlutils.h"

namespace markweft {

// The output callable of the writer.
//
// `escapes` names the characters written as Unicode escapes ("\u0301"), in the
// form of the inside of a regular-expression character class (ranges allowed);
// empty for none.  With `notilde`, no-break spaces in text are written as they
// are instead of as "~".
class Emitter {
 public:
  Emitter(std::ostream& outf, std::string escapes = {}, bool notilde = false);
  virtual ~Emitter() = default;
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // Writes `s` (nothing for no value).  Every run of blanks, tabs, carriage
  // returns and line feeds that holds a line feed becomes one line feed, within
  // this one string only; with `text` the result is then escaped.
  void operator()(std::optional<std::string_view> s, bool text = false);
  void operator()(const char* s, bool text = false) { (*this)(std::string_view(s), text); }
  void operator()(const std::string& s, bool text = false) { (*this)(std::string_view(s), text); }

  // Writes the opening marker of `e`: a backslash, markerName(e), the span
  // of a cell that spans columns (spanSuffix), then `sep`; nothing when the
  // style is absent or empty.  The writer calls it for the markers of books,
  // paragraphs, rows, cells, character styles, links, notes, sidebars,
  // figures, milestones and unmatched markers, and for nothing else.  An
  // override must write through this emitter's call, and should write the
  // name markerName gives.
  virtual void tag(const ParentElement& e, std::string_view sep = " ");

  // The marker of `e` as written after its backslash: its style, with a "+"
  // in front for a character style inside another when `plusnested` is set.
  std::string markerName(const ParentElement& e) const;

  std::ostream& outf;
  const std::string escapes;
  const bool notilde;
  // Nested character styles are marked with "+" (USFM 3.0 and later); the
  // writer sets it from the version of each call.
  bool plusnested = false;

 private:
  std::optional<Regex> escre_;  // "[" escapes "]", when there are escapes
};

// The end of a spanning cell's marker: "-" and the last column the cell
// covers (a "tc2" with `colspan` "2" gives "-3"); "-" and the `colspan` as it
// stands when the style ends in no number; "" without `colspan`.
std::string spanSuffix(const ParentElement& e);

// Makes the emitter of one writer call from the stream, escape set and
// no-tilde flag.
using EmitterFactory =
    std::function<std::unique_ptr<Emitter>(std::ostream& outf, const std::string& escapes, bool notilde)>;

// The factory of an emitter class `E` constructed as E(outf, escapes, notilde).
template <typename E>
EmitterFactory emitterFactory() {
  return [](std::ostream& outf, const std::string& escapes, bool notilde) -> std::unique_ptr<Emitter> {
    return std::make_unique<E>(outf, escapes, notilde);
  };
}

// The two grammar tables the writer reads: marker to default attribute and
// marker to category.  Empty tables (no grammar) by default.  The tables are
// borrowed: the grammar they come from must outlive the writer call.
struct GrammarTables {
  const StringMap<std::string>* attribmap = nullptr;
  const StringMap<std::string>* marker_categories = nullptr;

  GrammarTables() = default;
  // The tables of one grammar.
  GrammarTables(const Grammar& g) : attribmap(&g.attribmap), marker_categories(&g.marker_categories) {}  // NOLINT
  // The default tables that every grammar starts from.
  static GrammarTables defaults();

  // The marker's category, "" when it has none.
  std::string_view category(std::string_view marker) const;
};

// Options of one writer call.
struct UsfmWriteOptions {
  // The emitter class to construct; plain Emitter when empty.
  EmitterFactory emitter;
  bool notilde = false;
};

// Writes `root` with its text, everything below it and their tails as USFM,
// but not the tail of the last element written, and returns that element and
// the current reference (the verse most recently written).  What it writes
// reads back as the same tree: from version 3.0 a character style inside
// another is written with "+", and a note's character style (such as \fq)
// gets its closing marker whenever the next read would otherwise differ (it
// has attributes to write, a tail, or a sibling after it that is no note
// character of its own kind).
//
// `lastel` is an element whose tail is still to be written (it goes out first);
// `cref` the current reference of an earlier call (it is not changed: the
// returned reference is a new object).  The version is `version`, else the
// root's "version" attribute, else 3.1-and-later rules ([100]); a `usx`
// element met on the way sets it from its own attribute ([3, 1] without one).
// Below 3.2 no character is escaped.  `forcevid` writes the verse id of every
// paragraph that carries one (below 3.2).  `book` is the book code until a
// `book` element gives one.
//
// ParseError (message: the tag) for an element of an unknown tag; what was
// written before stays in the stream.  A paragraph `vid` that is no
// reference is written as it stands (below 3.2), with a warning.
std::pair<ElementPtr, RefPtr> usx2usfm(std::ostream& outf, const ElementPtr& root, const GrammarTables& grammar = {},
                                       ElementPtr lastel = nullptr, std::optional<Version> version = std::nullopt,
                                       std::string escapes = {}, bool forcevid = false, const RefPtr& cref = nullptr,
                                       std::optional<std::string> book = std::nullopt,
                                       const UsfmWriteOptions& options = {});

// ---- pieces of the writer ----

// USFM text escaping: a backslash before each backslash, "|", "~" and "//"
// (or before what `reg` matches, when given); then, unless `notilde`, U+00A0
// becomes "~"; then each character of the escape set becomes "\uXXXX" (or
// "\UXXXXXXXX" above U+FFFF), upper-case hexadecimal.
std::string escaped(std::string_view s, std::string_view escapes = {}, const Regex* reg = nullptr,
                    bool notilde = false);
// Attribute value escaping: a backslash before each backslash, "|" and double
// quote; no-break spaces are kept; then the escape set as for `escaped`.
std::string attribescaped(std::string_view s, std::string_view escapes = {});
// The Unicode escape of the matched character.
std::string usvout(const Match& m);

// Attributes never written in attribute lists (besides internal ones).
const std::set<std::string, std::less<>>& excludes();

// Writes an attribute list of `el`: "|" and the escaped value when the one
// attribute left is the marker's default attribute in `attribmap`, else "|"
// and name="value" pairs separated by blanks; with `init` a closing "|"
// follows (the form written right after a marker).  Internal attributes,
// attributes without a value and those in `excl` are left out; nothing is
// written when none is left.  `tag` (the name to write and the attribute to
// read) restricts the list to that one attribute.  `nows` has no effect.
void append_attribs(const ParentElement& el, Emitter& emit, const StringMap<std::string>* attribmap = nullptr,
                    const std::optional<std::pair<std::string, std::string>>& tag = std::nullopt, bool nows = false,
                    std::string_view escapes = {}, bool init = false,
                    const std::set<std::string, std::less<>>* excl = nullptr);

// Writes the start of a chapter (`pref` "c", `ws` "") or a verse (`pref` "v",
// `ws` " "): below 3.2 with the alternate and published numbers as markers,
// from 3.2 with the attributes after the marker.  Nothing for an element
// without a style (an end milestone).
void proc_start_ms(const ParentElement& el, std::string_view tag, std::string_view pref, Emitter& emit,
                   std::string_view ws, std::string_view escapes, const Version& version);

// The visits iterels reports: entering an element, leaving it, or both.
enum class IterEvents { Start, End, Both };

// Walks `el` depth first, calling `fn(true, e)` before an element's children
// and `fn(false, e)` after them, as `events` asks.  Each child list is taken
// when its element is entered, so `fn` may edit the tree.
void iterels(const ElementPtr& el, IterEvents events,
             const std::function<void(bool isStart, const ElementPtr& e)>& fn);

// Whether `ref` is the current verse `cref` or the one after it: the same or
// the next verse of the chapter, or verse 1 of the next chapter.
bool _isnextref(const Ref& cref, const RefItem& ref, const ParentElement* e = nullptr);

// The attribute's value, or "" when absent.
std::string get(const ParentElement& el, std::string_view k);

}  // namespace markweft
