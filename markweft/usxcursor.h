// Positions in a USX tree found by scripture reference, and passages copied
// out between two such positions.
//
// A cursor names an element, which text of it (its text, its tail or one of
// its attributes) and an offset in that text, in code points from 0; -1 is
// the end of the text.  `USXCursor::fromRef` finds the cursor for the start
// of a reference or, with `atend`, for the first position after it.
// `copy_range` copies what lies between two cursors into a new tree;
// `getrefs` and `gettext` do that for a list of references.
//
// Cursors hold elements through shared pointers; nothing here changes the
// tree it reads.  Not synchronised.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markweft/grammar.h"
#include "markweft/reference.h"
#include "markweft/usxwalk.h"
#include "markweft/xmlutils.h"

namespace markweft {

struct CopyOptions {
  // Bring everything before the first chapter (the introduction) along.
  bool addintro = false;
  // Bring the book's header material (everything before the first title,
  // introduction, section heading or verse paragraph) along.
  bool titles = true;
  // Bring the section headings (and, with `chapters`, chapter starts) that
  // stand just before the passage along.
  bool headers = true;
  bool chapters = true;
  // Its text goes into "vid" of a paragraph opened for the passage.
  ItemPtr vid;
  // For headings, front matter and the final trimming.
  const Grammar* grammar = nullptr;
  // Makes the copied elements; default: the source root's element class.
  ElementFactory factory;
};

class ETCursor {
 public:
  static constexpr std::string_view TEXT = " text";
  static constexpr std::string_view TAIL = " tail";

  // No value: past the end of the book.
  ElementPtr el;
  // TEXT, TAIL, an attribute name, or "" for no position.
  std::string attrib;
  // Offset in code points; -1 is the end of the text.
  long char_ = 0;

  ETCursor() = default;
  ETCursor(ElementPtr e, std::string_view a, long c) : el(std::move(e)), attrib(a), char_(c) {}

  bool istext() const { return attrib == TEXT; }
  bool istail() const { return attrib == TAIL; }
  // The text the cursor points into, read from `e` (default: `el`).
  std::optional<std::string> text(const ParentElement* e = nullptr) const;
  // The part of one text piece of `eloc` (its text when `isin`, else its
  // tail; for an attribute cursor that attribute) between this cursor and
  // `other`.
  std::optional<std::string> textin(const ETCursor& other, const ParentElement& eloc, bool isin) const;

  // A new root (tag and attributes of `root`) holding the passage from this
  // cursor up to `b`.
  ElementPtr copy_range(const ElementPtr& root, const ETCursor& b, const CopyOptions& opts = {}) const;
  // The text between this cursor and `b`, headings and notes included.
  std::string copy_text(const ElementPtr& root, const ETCursor& b) const;
};

class USXCursor : public ETCursor {
 public:
  using ETCursor::ETCursor;

  // The cursor for `ref` in the tree under `root`.  `parindex`: the root child
  // where the chapter search starts; `skiptest`: elements that lie inside a
  // word.  Start cursors raise InvalidValueError "Reference book <ref> != text book
  // <book>", "Chapter reference <ref> out of range", "Reference verse <ref>
  // out of range" or "<marker> not found in <ref>"; an end cursor past the
  // end of the book has no element.
  static USXCursor fromRef(const Ref& ref, const ElementPtr& root, const Grammar& grammar, bool atend = false,
                           long parindex = 0, const ElementTest& skiptest = nullptr);
};

// ---- passages of a document ----

struct GetRefsOptions {
  bool addintro = false;
  bool titles = true;
  bool headers = true;
  bool chapters = true;
  ElementTest skiptest;
};

// A new root (same tag and attributes as `root`) holding the passages of the
// references that belong to this book, in order.  A passage whose first
// verse is missing begins at the next verse of its chapter (with a warning),
// and its first paragraph's "vid" names that verse; a reference none of
// whose verses is in the book raises InvalidValueError "Reference verse
// <ref> out of range" (so do gettext and the finder's other errors).
ElementPtr getrefs(const ElementPtr& root, const Grammar& grammar, const std::vector<ItemPtr>& refs,
                   const GetRefsOptions& opts = {});
// The plain text of each reference of this book, one per line.
std::string gettext(const ElementPtr& root, const Grammar& grammar, const std::vector<ItemPtr>& refs,
                    const ElementTest& skiptest = nullptr);

// ---- the finder's steps ----

// Whether a verse element's `number` matches the reference verse `v`
// (decimal text): equal, within a bridge ("5-7"), or any part of a list
// ("5,7"); with `after`, whether it (or a bridge's first verse) comes after
// `v`.  Numbers that are not whole numbers never match.
bool testverse(std::string_view v, const std::optional<std::string>& verse, bool after = false);
// The longest leading part of `v` that reads as a whole number (12 for
// "12b"), or no value.
std::optional<long long> vint(std::string_view v);

using AttribTests = std::vector<std::pair<std::string, std::function<bool(const std::optional<std::string>&)>>>;
// The count-th element (from 1; 0 is the first) with tag `tag` whose
// attributes pass `attrib`, walking `node`'s descendants (from child
// `parindex`) from `start` on, stopping at an element whose tag is in
// `limits`.
ElementPtr _findel(const ElementPtr& node, std::string_view tag, const AttribTests& attrib,
                   const std::vector<std::string>& limits, std::optional<long> parindex = 0, int count = 0,
                   const ElementMatch& start = {});
// The first root child from `parindex` (up to `rend`) whose style is the
// step's marker (and, with an index, the index-th of that style), with its
// position; no element at a chapter, past `rend` or, with `verseonly`, after
// a verse paragraph that holds a verse.
std::pair<ElementPtr, long> _scanel(const MarkerRef& step, const ElementPtr& root, long parindex,
                                    std::optional<long> rend, bool verseonly, const Grammar& grammar);
// The element for the chapter, verse and marker path of `ref`, and the number
// of marker steps resolved.
std::pair<ElementPtr, int> _findcvel(const Ref& ref, const ElementPtr& root, const Grammar& grammar, bool atend,
                                     long parindex);
// The cursor for the word and character of marker step `mrkri` (0: the
// reference itself) at or after `el`; no value when no text piece holds it.
std::optional<USXCursor> _findtextref(const Ref& ref, const ElementPtr& el, bool atend, int mrkri,
                                      const RefPtr& startref, const ElementTest& skiptest, const Grammar& grammar);

}  // namespace markweft
