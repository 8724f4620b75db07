// The element tree of every USX document, and its XML output.
//
// Ownership: an element owns its children through shared pointers; the link
// back to the parent is weak.  Two elements may share the same children (a
// shallow copy does that), and a child removed while someone walks the tree
// stays alive as long as the walker holds it.  The parent link is a plain back
// link kept by the operations below: `append` sets it only when the child had
// none, so code that moves an element between parents sets it itself.
//
// Positions (`Pos`) count lines and columns from 0, columns in code points.
// Attributes keep the order in which they were first set; a name beginning
// with a blank is internal: it travels with the element but is never written.
//
// A tree is not synchronised: one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markweft/orderedmap.h"

namespace markweft {

// Extra named values of a position.  Nearly every position has none, so the
// map is made only when the first value is set: an empty set costs a pointer.
// Reads as a const std::map; copies are independent.
class PosKw {
 public:
  using map_type = std::map<std::string, std::string>;
  using const_iterator = map_type::const_iterator;

  PosKw() = default;
  PosKw(map_type m) { *this = std::move(m); }  // NOLINT: converts like the map it stands for
  PosKw(const PosKw& o) : m_(o.empty() ? nullptr : std::make_unique<map_type>(*o.m_)) {}
  PosKw(PosKw&&) noexcept = default;
  PosKw& operator=(const PosKw& o) {
    if (this != &o) m_ = o.empty() ? nullptr : std::make_unique<map_type>(*o.m_);
    return *this;
  }
  PosKw& operator=(PosKw&&) noexcept = default;
  PosKw& operator=(map_type m) {
    m_ = m.empty() ? nullptr : std::make_unique<map_type>(std::move(m));
    return *this;
  }

  const map_type& map() const { return m_ ? *m_ : empty_(); }
  operator const map_type&() const { return map(); }  // NOLINT: reads as the map
  // Makes the map when there is none.
  map_type& edit() {
    if (!m_) m_ = std::make_unique<map_type>();
    return *m_;
  }

  bool empty() const { return !m_ || m_->empty(); }
  std::size_t size() const { return m_ ? m_->size() : 0; }
  std::size_t count(const std::string& k) const { return m_ ? m_->count(k) : 0; }
  bool contains(const std::string& k) const { return m_ && m_->contains(k); }
  const_iterator find(const std::string& k) const { return m_ ? m_->find(k) : empty_().end(); }
  const std::string& at(const std::string& k) const { return map().at(k); }
  const_iterator begin() const { return map().begin(); }
  const_iterator end() const { return map().end(); }
  std::string& operator[](const std::string& k) { return edit()[k]; }
  std::size_t erase(const std::string& k) { return m_ ? m_->erase(k) : 0; }
  void clear() { m_.reset(); }
  friend bool operator==(const PosKw& a, const PosKw& b) { return a.map() == b.map(); }

 private:
  static const map_type& empty_() {
    static const map_type none;
    return none;
  }
  std::unique_ptr<map_type> m_;
};

// A source position: line and column from 0 (columns in code points).
struct Pos {
  long l = 0;
  long c = 0;
  // Extra named values, carried along unchanged.
  PosKw kw;

  Pos() = default;
  Pos(long line, long col) : l(line), c(col) {}
  Pos(const Pos&) = default;
  Pos(Pos&&) noexcept = default;
  Pos& operator=(const Pos&) = default;
  Pos& operator=(Pos&&) noexcept = default;
  virtual ~Pos() = default;

  // An equal, independent position (of the same dynamic type).
  virtual std::shared_ptr<Pos> copy() const;
  // "l:c"
  virtual std::string str() const;
  // "Pos(l:c)"
  virtual std::string repr() const;
};
using PosPtr = std::shared_ptr<Pos>;

using Attributes = OrderedMap<std::string, std::optional<std::string>>;

class ParentElement;
using ElementPtr = std::shared_ptr<ParentElement>;

// Makes an element from its tag, attributes, parent and position.  It must
// store `parent` and `pos` as fields, never as attributes, and must not add
// the element to the parent's children.  The attributes are passed by value,
// so a factory may keep them by moving (one taking `const Attributes&` works
// as well).
using ElementFactory =
    std::function<ElementPtr(const std::string& tag, Attributes attrib, const ElementPtr& parent,
                             const PosPtr& pos)>;

// How ParentElement::copy copies: `deep` copies the children too (else the
// copy holds the very same ones), `parent` is the copy's parent, `factory`
// makes the copies (the element's own type when empty), and without
// `children` the copy has none.
struct ElementCopyOptions {
  bool deep = false;
  ElementPtr parent{};
  ElementFactory factory{};
  bool children = true;
};

class ParentElement : public std::enable_shared_from_this<ParentElement> {
 public:
  std::string tag;
  Attributes attrib;
  std::optional<std::string> text;
  std::optional<std::string> tail;
  PosPtr pos;
  // Where the first kept character of `text` / `tail` came from.
  PosPtr textpos;
  PosPtr tailpos;

  // Does not add the element to the parent's children.
  explicit ParentElement(std::string tag, Attributes attrib = {}, const ElementPtr& parent = nullptr,
                         PosPtr pos = nullptr);
  virtual ~ParentElement() = default;
  ParentElement(const ParentElement&) = delete;
  ParentElement& operator=(const ParentElement&) = delete;

  static ElementPtr make(std::string tag, Attributes attrib = {}, const ElementPtr& parent = nullptr,
                         PosPtr pos = nullptr);
  // The factory that makes plain ParentElements.
  static ElementFactory factory();

  // ---- construction and copying ----

  // A new element of the same type, made with this element's factory.
  virtual ElementPtr newElement(const std::string& tag, const Attributes& attrib, const ElementPtr& parent,
                                const PosPtr& pos) const;
  // A new element whose parent is this one and whose position is `p` or, when
  // none is given, this element's.  It is not inserted anywhere.
  ElementPtr makeelement(const std::string& tag, const Attributes& attrib, const PosPtr& p = nullptr);
  // A copy with the same tag, copied attributes, the given parent, the same
  // `pos` object and the same text and tail.  A shallow copy holds the very
  // same children (whose parent links still name this element); a deep copy
  // holds deep copies made by the same factory.
  ElementPtr copy(const ElementCopyOptions& opts = {}) const;

  // ---- children ----

  std::size_t size() const { return children_.size(); }
  bool hasChildren() const { return !children_.empty(); }
  const std::vector<ElementPtr>& children() const { return children_; }
  // Negative positions count from the end; out of range throws OutOfRangeError.
  const ElementPtr& child(long i) const;
  const ElementPtr& operator[](std::size_t i) const { return children_[i]; }
  std::vector<ElementPtr>::const_iterator begin() const { return children_.begin(); }
  std::vector<ElementPtr>::const_iterator end() const { return children_.end(); }
  // Children a..b with the usual slice rules.
  std::vector<ElementPtr> slice(long a, std::optional<long> b = std::nullopt) const;
  // Replaces all children at once; parent links are not changed.
  void setChildren(std::vector<ElementPtr> kids);
  // Replaces children a..b by `kids`; parent links are not changed.
  void replaceSlice(long a, std::optional<long> b, const std::vector<ElementPtr>& kids);
  // Adds `e` last; sets its parent only when it had none.
  void append(const ElementPtr& e);
  void extend(const std::vector<ElementPtr>& es);
  // Inserts `e` before position `i` (clamped); sets its parent only when it had none.
  void insert(long i, const ElementPtr& e);
  // Removes the child `e` (by identity); InvalidValueError when it is not a child.
  // The removed element keeps its parent link.
  void remove(const ParentElement& e);
  void clearChildren() { children_.clear(); }
  // Position of the child `o` (by identity); InvalidValueError when it is not a child.
  std::size_t index(const ParentElement& o) const;

  // This element and every descendant in document order, optionally only
  // those with the given tag.
  std::vector<ElementPtr> iter(std::optional<std::string_view> tagname = std::nullopt);
  // Path queries: "tag", "./tag", ".//tag", "*", "a/b", ".//a/b".
  ElementPtr find(std::string_view path);
  std::vector<ElementPtr> findall(std::string_view path);

  // ---- attributes ----

  // The value, or no value when the attribute is absent or has no value.
  std::optional<std::string> get(std::string_view name) const;
  std::string get(std::string_view name, std::string_view dflt) const;
  void set(const std::string& name, std::optional<std::string> value);
  void set(std::string&& name, std::optional<std::string> value);
  bool has(std::string_view name) const { return attrib.contains(name); }
  bool erase(std::string_view name) { return attrib.erase(name); }

  // ---- navigation ----

  ElementPtr getparent() const { return parent_.lock(); }
  void setParent(const ElementPtr& p) { parent_ = p; }
  // Whether the parent link and `p` share one owner (compared without
  // touching reference counts; an expired link still has its owner).
  bool parentOwnedWith(const ElementPtr& p) const noexcept {
    return !p.owner_before(parent_) && !parent_.owner_before(p);
  }
  bool hasParent() const { return !parent_.expired(); }
  // (position among the parent's children, parent), or (-1, no value).
  std::pair<long, ElementPtr> _getindex() const;
  ElementPtr getprevious() const;
  ElementPtr getnext() const;
  // Inserts `el` just before / after this element and sets its parent; does
  // nothing when this element has no parent.
  void addprevious(const ElementPtr& el);
  void addnext(const ElementPtr& el);
  // The next element in document order: the next sibling, else the next
  // sibling of the nearest ancestor that has one, descending into first
  // children while the element reached has no text and has children.
  ElementPtr getnext_sibling() const;
  // The mirror of getnext_sibling, descending into last children while the
  // element reached has an empty tail and has children.
  ElementPtr getprevious_sibling() const;

  // ---- text forms ----

  // tag[@name="value" ...]
  std::string str() const;
  // The parent's path form, "/", and the text form.
  std::string path() const;

 private:
  std::vector<ElementPtr> children_;
  std::weak_ptr<ParentElement> parent_;
  ElementPtr self() const { return std::const_pointer_cast<ParentElement>(shared_from_this()); }
  // The deep copy of copy().
  ElementPtr copyTree(const ElementPtr& parent, const ElementFactory& factory) const;
};

void PrintTo(const ParentElement& e, std::ostream* os);

// ---- XML output ----

// Replaces & < > " ' by their entities (in that order).
std::string usfmToUsxEscapes(std::string_view s);
// Appends the XML of `e` and its subtree (then its tail) to `out`.
void _serialize_xml(std::string& out, const ParentElement& e);
// The XML declaration line, the tree and a final newline.
void writexml(std::ostream& outf, const ParentElement& root);
std::string writexml(const ParentElement& root);
// Adds line breaks and indentation in place by editing tails, before and
// inside "para", "sidebar", "table", "chapter", "usx" and "book" elements.
void prettyxml(const ElementPtr& node, const ElementPtr& last = nullptr, const std::string& indent = "",
               int width = 2);

// True for no value and for text of blanks, tabs and newlines only (a
// carriage return is text).
bool isempty(std::string_view s);
bool isempty(const std::optional<std::string>& s);
inline bool isempty(const char* s) { return isempty(std::string_view(s)); }
// On entering (isin) whether the element's text is not empty, after it
// whether its tail is not empty.
bool hastext(const ParentElement& e, bool isin);

// ---- XML input ----

struct XmlParseOptions {
  ElementFactory factory;       // plain ParentElements when empty
  bool positions = false;       // give each element its source position
  std::string srcname;          // for messages
  // Names in a namespace are read as "{uri}local" (no prefixes kept).
  bool namespaces = false;
  // Elements nested deeper than this make the text invalid: every pass over
  // a tree recurses, and no document the program reads nests so deep.
  std::size_t maxDepth = 1000;
};
// Parses XML text into a tree; InvalidValueError with the parser's message, line and
// column when the text is not well-formed XML or nests elements too deep.
ElementPtr parseXmlText(std::string_view xml, const XmlParseOptions& opts = {});
// Reads an XML file into a tree of ParentElements (positions are no value).
ElementPtr parsexml(const std::string& path);

}  // namespace markweft
