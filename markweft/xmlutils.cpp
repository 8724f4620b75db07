/*
 * Builds, edits, copies and prints a tree of elements. The child list and the weak link back to
 * the parent are separate state, which the editing methods must keep in step. On input,
 * parseXmlText runs expat over the text, and the Builder callbacks create elements through a
 * factory and append them to the innermost open one. On output, writexml walks the tree
 * recursively with an XmlWriter, which fills a buffer through raw pointers. Elements must be owned
 * by a shared pointer before methods that need self(), such as append or iter, are called.
 */
#include "markweft/xmlutils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

#include <expat.h>

#include "markweft/detail/bytescan.h"
#include "markweft/errors.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"

namespace markweft {

// ---- Pos ----

std::shared_ptr<Pos> Pos::copy() const { return std::make_shared<Pos>(*this); }
std::string Pos::str() const { return std::to_string(l) + ":" + std::to_string(c); }
std::string Pos::repr() const { return "Pos(" + str() + ")"; }

// ---- construction ----

ParentElement::ParentElement(std::string t, Attributes a, const ElementPtr& parent, PosPtr p)
    : tag(std::move(t)), attrib(std::move(a)), pos(std::move(p)), parent_(parent) {}

ElementPtr ParentElement::make(std::string tag, Attributes attrib, const ElementPtr& parent, PosPtr pos) {
  return std::make_shared<ParentElement>(std::move(tag), std::move(attrib), parent, std::move(pos));
}

ElementFactory ParentElement::factory() {
  return [](const std::string& tag, Attributes attrib, const ElementPtr& parent, const PosPtr& pos) {
    return make(tag, std::move(attrib), parent, pos);
  };
}

ElementPtr ParentElement::newElement(const std::string& t, const Attributes& a, const ElementPtr& parent,
                                     const PosPtr& p) const {
  return make(t, a, parent, p);
}

// Goes through the virtual newElement, so an overriding subclass decides the type. When `p` is
// null both elements share one Pos object.
ElementPtr ParentElement::makeelement(const std::string& t, const Attributes& a, const PosPtr& p) {
  return newElement(t, a, self(), p ? p : pos);
}

namespace {

// The copy of `e` without children.
ElementPtr copyBare(const ParentElement& e, const ElementPtr& parent, const ElementFactory& factory) {
  // A given factory wins over the element's own newElement. Text and tail are copied afterwards,
  // while textpos and tailpos are left as the new element was made.
  ElementPtr res = factory ? factory(e.tag, e.attrib, parent, e.pos) : e.newElement(e.tag, e.attrib, parent, e.pos);
  res->text = e.text;
  res->tail = e.tail;
  return res;
}

}  // namespace

ElementPtr ParentElement::copy(const ElementCopyOptions& opts) const {
  if (opts.deep && opts.children) return copyTree(opts.parent, opts.factory);
  ElementPtr res = copyBare(*this, opts.parent, opts.factory);
  if (opts.children) res->children_ = children_;
  return res;
}

ElementPtr ParentElement::copyTree(const ElementPtr& parent, const ElementFactory& factory) const {
  ElementPtr res = copyBare(*this, parent, factory);
  // Each child copy is given `res` as its parent when it is made, so it is pushed straight into
  // the list without append. The recursion goes as deep as the tree.
  for (auto& c : children_) res->children_.push_back(c->copyTree(res, factory));
  return res;
}

// ---- children ----

namespace {

// Turns a slice position into an insertion point from 0 to n. With n = 5, -2 becomes 3, -9 becomes
// -4 and is clamped to 0, and 8 becomes 5.
long normIndex(long i, long n) {
  if (i < 0) i += n;
  return std::clamp(i, 0L, n);
}

}  // namespace

const ElementPtr& ParentElement::child(long i) const {
  long n = static_cast<long>(children_.size());
  if (i < 0) i += n;
  if (i < 0 || i >= n) throw OutOfRangeError("child index out of range");
  return children_[static_cast<std::size_t>(i)];
}

std::vector<ElementPtr> ParentElement::slice(long a, std::optional<long> b) const {
  long n = static_cast<long>(children_.size());
  long s = normIndex(a, n), e = b ? normIndex(*b, n) : n;
  if (e <= s) return {};
  return {children_.begin() + s, children_.begin() + e};
}

void ParentElement::setChildren(std::vector<ElementPtr> kids) { children_ = std::move(kids); }

void ParentElement::replaceSlice(long a, std::optional<long> b, const std::vector<ElementPtr>& kids) {
  long n = static_cast<long>(children_.size());
  long s = normIndex(a, n), e = b ? normIndex(*b, n) : n;
  // A reversed range becomes an empty one at its start: with five children, a = 4 and b = 2 erase
  // nothing and insert before child 4. `kids` must not be this element's own list, which changes
  // while `kids` is still needed.
  if (e < s) e = s;
  children_.erase(children_.begin() + s, children_.begin() + e);
  children_.insert(children_.begin() + s, kids.begin(), kids.end());
}

void ParentElement::append(const ElementPtr& e) {
  // An expired parent link counts as no parent, so a child whose old parent is gone is adopted. A
  // child that still has another parent is listed here but keeps pointing there until setParent
  // changes it.
  if (!e->hasParent()) e->parent_ = self();
  children_.push_back(e);
}

void ParentElement::extend(const std::vector<ElementPtr>& es) {
  for (auto& e : es) append(e);
}

void ParentElement::insert(long i, const ElementPtr& e) {
  long n = static_cast<long>(children_.size());
  if (!e->hasParent()) e->parent_ = self();
  children_.insert(children_.begin() + normIndex(i, n), e);
}

void ParentElement::remove(const ParentElement& e) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& c) { return c.get() == &e; });
  if (it == children_.end()) throw InvalidValueError(e.str() + " is not a child of " + str());
  // Erasing drops this element's share of the child. If nobody else holds it, `e` is destroyed
  // here and must not be used by the caller afterwards.
  children_.erase(it);
}

std::size_t ParentElement::index(const ParentElement& o) const {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& c) { return c.get() == &o; });
  if (it == children_.end()) throw InvalidValueError(o.str() + " is not a child of " + str());
  return static_cast<std::size_t>(it - children_.begin());
}

namespace {

void collect(const ElementPtr& e, std::optional<std::string_view> tagname, std::vector<ElementPtr>& out) {
  if (!tagname || *tagname == "*" || e->tag == *tagname) out.push_back(e);
  for (auto& c : e->children()) collect(c, tagname, out);
}

}  // namespace

std::vector<ElementPtr> ParentElement::iter(std::optional<std::string_view> tagname) {
  std::vector<ElementPtr> out;
  collect(self(), tagname, out);
  return out;
}

// Keeps the elements reached so far and replaces them at each named step. For ".//a/b" the steps
// are ".", which is skipped, an empty one, which sets `descendant`, "a", searched at any depth
// below this element, and "b", searched among the direct children of those.
std::vector<ElementPtr> ParentElement::findall(std::string_view path) {
  if (!path.empty() && path[0] == '/') throw ParseError("cannot use absolute path on element");
  std::vector<ElementPtr> current{self()};
  bool descendant = false;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view step = path.substr(i, j - i);
    i = j + 1;
    if (step == ".") continue;
    if (step.empty()) {
      if (j < path.size()) descendant = true;
      continue;
    }
    std::vector<ElementPtr> next;
    // If one element in `current` lies inside another, a descendant search reaches the same
    // elements from both; the set keeps the first and drops repeats.
    std::set<const ParentElement*> seen;
    for (auto& e : current) {
      if (descendant) {
        for (auto& c : e->children())
          for (auto& d : c->iter(step))
            if (seen.insert(d.get()).second) next.push_back(d);
      } else {
        for (auto& c : e->children())
          if (step == "*" || c->tag == step) next.push_back(c);
      }
    }
    descendant = false;
    current = std::move(next);
  }
  // Paths such as "" and "." leave the starting element alone in the list; that counts as no
  // match.
  if (current.size() == 1 && current[0].get() == this) return {};
  return current;
}

ElementPtr ParentElement::find(std::string_view path) {
  auto all = findall(path);
  return all.empty() ? nullptr : all.front();
}

// ---- attributes ----

std::optional<std::string> ParentElement::get(std::string_view name) const {
  auto v = attrib.getptr(name);
  return v ? *v : std::nullopt;
}

std::string ParentElement::get(std::string_view name, std::string_view dflt) const {
  auto v = attrib.getptr(name);
  return v && *v ? **v : std::string(dflt);
}

void ParentElement::set(const std::string& name, std::optional<std::string> value) {
  attrib.set(name, std::move(value));
}

void ParentElement::set(std::string&& name, std::optional<std::string> value) {
  attrib.set(std::move(name), std::move(value));
}

// ---- navigation ----

std::pair<long, ElementPtr> ParentElement::_getindex() const {
  ElementPtr p = getparent();
  if (!p) return {-1, nullptr};
  const auto& kids = p->children_;
  for (std::size_t i = 0; i < kids.size(); ++i)
    if (kids[i].get() == this) return {static_cast<long>(i), p};
  // The parent link can outlive membership: after remove, or right after makeelement, the parent
  // does not list this element. Callers therefore test the index as well as the pointer.
  return {-1, p};
}

ElementPtr ParentElement::getprevious() const {
  auto [i, p] = _getindex();
  if (!p || i <= 0) return nullptr;
  return p->children_[static_cast<std::size_t>(i - 1)];
}

ElementPtr ParentElement::getnext() const {
  auto [i, p] = _getindex();
  if (!p || i < 0 || static_cast<std::size_t>(i) + 1 >= p->children_.size()) return nullptr;
  return p->children_[static_cast<std::size_t>(i + 1)];
}

void ParentElement::addprevious(const ElementPtr& el) {
  auto [i, p] = _getindex();
  if (!p || i < 0) return;
  p->children_.insert(p->children_.begin() + i, el);
  // Unlike append, this replaces whatever parent link `el` had. It does not take `el` out of an
  // earlier parent's list.
  el->parent_ = p;
}

void ParentElement::addnext(const ElementPtr& el) {
  auto [i, p] = _getindex();
  if (!p || i < 0) return;
  p->children_.insert(p->children_.begin() + i + 1, el);
  el->parent_ = p;
}

ElementPtr ParentElement::getnext_sibling() const {
  if (auto n = getnext()) return n;
  for (ElementPtr a = getparent(); a; a = a->getparent()) {
    // Only a sibling found by climbing is descended into; a direct one is returned as it is. If b
    // holds just c, and b's next sibling d has no text and holds e with text, then c leads up to
    // b, across to d and down to e.
    if (ElementPtr n = a->getnext()) {
      while (isempty(n->text) && n->hasChildren()) n = n->children_.front();
      return n;
    }
  }
  return nullptr;
}

ElementPtr ParentElement::getprevious_sibling() const {
  if (auto n = getprevious()) return n;
  for (ElementPtr a = getparent(); a; a = a->getparent()) {
    if (ElementPtr n = a->getprevious()) {
      while (isempty(n->tail) && n->hasChildren()) n = n->children_.back();
      return n;
    }
  }
  return nullptr;
}

// ---- text forms ----

std::string ParentElement::str() const {
  std::string out = tag + "[";
  bool first = true;
  for (auto& [k, v] : attrib) {
    if (!first) out += ' ';
    first = false;
    out += '@' + k + "=\"" + (v ? *v : std::string("None")) + '"';
  }
  return out + "]";
}

std::string ParentElement::path() const {
  ElementPtr p = getparent();
  return (p ? p->path() : std::string()) + "/" + str();
}

void PrintTo(const ParentElement& e, std::ostream* os) {
  *os << writexml(e);
}

// ---- XML output ----

namespace {

// Writes into a string grown ahead of need: bytes before `cur_` are written,
// those from `cur_` to `end_` are room.  The destructor cuts the string to
// what was written.  Each write checks room once instead of once per piece.
class XmlWriter {
 public:
  // Appends to `out`; with a `sink`, `out` is only a buffer whose content
  // goes to the sink whenever it is full and at the end, so that writing a
  // book never holds its whole text.
  explicit XmlWriter(std::string& out, std::size_t expect, std::ostream* sink = nullptr) : out_(out), sink_(sink) {
    std::size_t used = out_.size();
    // The string is enlarged first and then written through raw pointers, so nothing else may
    // change `out` while the writer lives: its bytes could move away from under cur_ and end_.
    out_.resize(used + std::max<std::size_t>(expect, 256));
    cur_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;
  // The result is complete only after this has run. Until then `out_` may still end in unused
  // filler bytes, and with a sink the last part has not been sent.
  ~XmlWriter() {
    out_.resize(static_cast<std::size_t>(cur_ - out_.data()));
    if (sink_) {
      sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
      out_.clear();
    }
  }

  // Room for `n` more bytes at `cur_`.
  void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
  }
  void put(char c) {
    room(1);
    *cur_++ = c;
  }
  void put(std::string_view s) {
    room(s.size());
    putUnchecked(s);
  }
  void putUnchecked(std::string_view s) {
    std::memcpy(cur_, s.data(), s.size());
    cur_ += s.size();
  }
  void escaped(std::string_view s);
  void element(const ParentElement& e);

 private:
  // With a sink the filled part is sent and the buffer reused from its start, growing only for a
  // piece larger than itself. Without one the string at least doubles, so copying stays in
  // proportion to the output: size 256 with 250 used and 600 wanted becomes max(512, 850) = 850.
  // The pointers are taken again because a resize can move the bytes.
  void grow(std::size_t n) {
    std::size_t used = static_cast<std::size_t>(cur_ - out_.data());
    if (sink_) {
      sink_->write(out_.data(), static_cast<std::streamsize>(used));
      used = 0;
      if (out_.size() < n) out_.resize(n);
    } else {
      out_.resize(std::max(out_.size() * 2, used + n));
    }
    cur_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  std::ostream* sink_;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

// The bytes that become entities: & < > " and '.
constexpr const auto& kSpecialBytes = detail::kByteSet<'&', '<', '>', '"', '\''>;

// Offset of the first & < > " or ' in `s` at or after `i`, or its size.
inline std::size_t findSpecial(std::string_view s, std::size_t i) {
  return detail::findAnyOf<'&', '<', '>', '"', '\''>(s, i);
}

// Short texts (most attribute values and tails) are copied byte by byte;
// longer ones in runs found eight bytes at a time.  Only the five special
// characters become entities.
void XmlWriter::escaped(std::string_view s) {
  constexpr std::size_t kShort = 24;
  constexpr std::size_t kEntityMax = 6;  // "&quot;", "&apos;"
  auto entity = [](char c) -> std::string_view {
    switch (c) {
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      case '"': return "&quot;";
      default: return "&apos;";
    }
  };
  if (s.size() <= kShort) {
    // Reserves the worst case once, at most 24 * 6 = 144 bytes, so the loop below can write
    // without checking room.
    room(s.size() * kEntityMax);
    for (char c : s) {
      // The cast matters where char is signed: a UTF-8 byte of 0x80 or more would otherwise become
      // a negative index.
      if (!kSpecialBytes[static_cast<unsigned char>(c)]) {
        *cur_++ = c;
      } else {
        auto ent = entity(c);
        std::memcpy(cur_, ent.data(), ent.size());
        cur_ += ent.size();
      }
    }
    return;
  }
  std::size_t run = 0;
  // `run` is the start of the text not yet written. For a text beginning "a&b", i is 1: "a" and
  // the entity are written and run becomes 2. When no special byte is left, i is the size and the
  // rest is written after the loop.
  for (std::size_t i = findSpecial(s, 0); i < s.size(); i = findSpecial(s, run)) {
    put(s.substr(run, i - run));
    put(entity(s[i]));
    run = i + 1;
  }
  put(s.substr(run));
}

void XmlWriter::element(const ParentElement& e) {
  // An element with an empty tag is a bare container: its text and children are written without
  // tags, and its attributes are left out.
  if (e.tag.empty()) {
    if (e.text) escaped(*e.text);
    for (auto& c : e.children()) element(*c);
  } else {
    room(e.tag.size() + 1);
    *cur_++ = '<';
    putUnchecked(e.tag);
    for (auto& [k, v] : e.attrib) {
      if (!v || (!k.empty() && k[0] == ' ')) continue;
      room(k.size() + 3);
      *cur_++ = ' ';
      putUnchecked(k);
      *cur_++ = '=';
      *cur_++ = '"';
      escaped(*v);
      put('"');
    }
    bool hasText = e.text && !e.text->empty();
    if (hasText || e.hasChildren()) {
      put('>');
      if (hasText) escaped(*e.text);
      for (auto& c : e.children()) element(*c);
      room(e.tag.size() + 3);
      *cur_++ = '<';
      *cur_++ = '/';
      putUnchecked(e.tag);
      *cur_++ = '>';
    } else {
      put(" />");
    }
  }
  if (e.tail && !e.tail->empty()) escaped(*e.tail);
}

}  // namespace

std::string usfmToUsxEscapes(std::string_view s) {
  std::string out;
  XmlWriter(out, s.size()).escaped(s);
  return out;
}

void _serialize_xml(std::string& out, const ParentElement& e) { XmlWriter(out, 4096).element(e); }

std::string writexml(const ParentElement& root) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  _serialize_xml(out, root);
  out += '\n';
  return out;
}

void writexml(std::ostream& outf, const ParentElement& root) {
  outf << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  {
    std::string buffer;
    // The temporary writer is destroyed at the end of this statement, so its last bytes reach
    // `outf` before the newline below.
    XmlWriter(buffer, 64 * 1024, &outf).element(root);
  }
  outf << '\n';
}

namespace {

bool isBlockTag(std::string_view t) {
  return t == "para" || t == "chapter" || t == "book" || t == "table" || t == "sidebar" || t == "usx";
}

// `indent` grows by `width` blanks inside a block and is restored after it.
void prettyxmlAt(ParentElement& node, ParentElement* last, std::string& indent, std::size_t width) {
  bool block = isBlockTag(node.tag);
  if (block) {
    // The break goes into the tail of the preceding sibling, so a first child gets none. With
    // width 2 and no starting indent, the second para of a usx puts a newline and two blanks in
    // the tail of the first.
    if (last) {
      std::string& tail = last->tail ? *last->tail : last->tail.emplace();
      while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t' || tail.back() == '\r' || tail.back() == '\n'))
        tail.pop_back();
      tail += '\n';
      tail += indent;
    }
    indent.append(width, ' ');
  }
  ParentElement* prev = nullptr;
  for (auto& c : node.children()) {
    prettyxmlAt(*c, prev, indent, width);
    prev = c.get();
  }
  if (block) indent.resize(indent.size() - width);
}

}  // namespace

void prettyxml(const ElementPtr& node, const ElementPtr& last, const std::string& indent, int width) {
  std::string current = indent;
  prettyxmlAt(*node, last.get(), current, static_cast<std::size_t>(std::max(width, 0)));
}

bool isempty(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

bool isempty(const std::optional<std::string>& s) { return !s || isempty(std::string_view(*s)); }

bool hastext(const ParentElement& e, bool isin) { return !isempty(isin ? e.text : e.tail); }

// ---- XML input ----

namespace {

// The state shared by the expat callbacks, reached through the user data pointer. `stack` holds
// the open elements from the root to the innermost, so its size is the nesting depth.
struct Builder {
  const XmlParseOptions* opts;
  ElementFactory factory;
  XML_Parser parser;
  std::vector<ElementPtr> stack;
  ElementPtr root;
  bool tooDeep = false;  // then where the element one too deep starts
  XML_Size deepLine = 0, deepColumn = 0;

  // expat gives a namespaced name as "uri}local".
  static std::string nameOf(const XML_Char* n, bool ns) {
    if (ns && std::strchr(n, '}')) return std::string("{") + n;
    return n;
  }

  static void XMLCALL start(void* ud, const XML_Char* rawname, const XML_Char** atts) {
    auto* b = static_cast<Builder*>(ud);
    // With a limit of 1000, an element at depth 1001 is refused. Its position is saved now because
    // the message is made after parsing has stopped.
    if (b->stack.size() >= b->opts->maxDepth) {
      b->tooDeep = true;
      b->deepLine = XML_GetCurrentLineNumber(b->parser);
      b->deepColumn = XML_GetCurrentColumnNumber(b->parser);
      XML_StopParser(b->parser, XML_FALSE);
      return;
    }
    const bool ns = b->opts->namespaces;
    std::string name = nameOf(rawname, ns);
    Attributes a;
    for (int i = 0; atts[i]; i += 2) a.set(nameOf(atts[i], ns), std::string(atts[i + 1]));
    PosPtr p;
    // expat counts lines from 1 and columns from 0, so only the line is shifted.
    if (b->opts->positions)
      p = std::make_shared<Pos>(static_cast<long>(XML_GetCurrentLineNumber(b->parser)) - 1,
                                static_cast<long>(XML_GetCurrentColumnNumber(b->parser)));
    ElementPtr parent = b->stack.empty() ? nullptr : b->stack.back();
    ElementPtr e = b->factory(name, std::move(a), parent, p);
    if (parent)
      parent->append(e);
    else if (!b->root)
      b->root = e;
    b->stack.push_back(e);
  }

  static void XMLCALL end(void* ud, const XML_Char*) {
    auto* b = static_cast<Builder*>(ud);
    // expat may still report the end of an empty element after it has been stopped. That element
    // was never pushed, so popping would remove its parent.
    if (!b->tooDeep) b->stack.pop_back();
  }

  static void XMLCALL chars(void* ud, const XML_Char* s, int len) {
    auto* b = static_cast<Builder*>(ud);
    if (b->stack.empty() || b->tooDeep) return;
    ParentElement& cur = *b->stack.back();
    // Characters before the first child belong to the text, later ones to the tail of the last
    // child: if p holds "a", an element b and "c", then "a" is the text of p and "c" the tail of
    // b. One run may arrive in several calls, hence the append.
    std::optional<std::string>& slot = cur.hasChildren() ? cur.children().back()->tail : cur.text;
    if (!slot) slot.emplace();
    slot->append(s, static_cast<std::size_t>(len));
  }
};

}  // namespace

ElementPtr parseXmlText(std::string_view xml, const XmlParseOptions& opts) {
  Builder b;
  b.opts = &opts;
  b.factory = opts.factory ? opts.factory : ParentElement::factory();
  b.parser = opts.namespaces ? XML_ParserCreateNS("UTF-8", '}') : XML_ParserCreate("UTF-8");
  if (!b.parser) throw Error("cannot create XML parser");
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, &Builder::start, &Builder::end);
  XML_SetCharacterDataHandler(b.parser, &Builder::chars);
  // expat takes lengths as int: feed a text of any size in pieces.
  constexpr std::size_t piece = 1u << 30;
  bool ok = true;
  std::size_t at = 0;
  // The body runs once even for an empty text, so that expat gets its final call and reports the
  // missing root element. A piece of 2^30 bytes fits a 32-bit int; a text of 2.5 * 2^30 bytes goes
  // in as two full pieces and a half one.
  do {
    std::size_t n = std::min(piece, xml.size() - at);
    bool last = at + n == xml.size();
    ok = XML_Parse(b.parser, xml.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_ERROR;
    at += n;
  } while (ok && at < xml.size());
  std::string msg;
  if (!ok) {
    // A stop made by `start` would otherwise show up as expat's own message about an aborted
    // parse. The text must be complete before the parser is freed, since error code and position
    // are read from it.
    if (b.tooDeep)
      msg = "elements nested more than " + std::to_string(opts.maxDepth) + " deep: line " +
            std::to_string(b.deepLine) + ", column " + std::to_string(b.deepColumn);
    else
      msg = std::string(XML_ErrorString(XML_GetErrorCode(b.parser))) + ": line " +
            std::to_string(XML_GetCurrentLineNumber(b.parser)) + ", column " +
            std::to_string(XML_GetCurrentColumnNumber(b.parser));
    if (!opts.srcname.empty()) msg = opts.srcname + ": " + msg;
  }
  XML_ParserFree(b.parser);
  if (!ok) throw InvalidValueError(msg);
  return b.root;
}

ElementPtr parsexml(const std::string& path) {
  XmlParseOptions opts;
  opts.srcname = path;
  return parseXmlText(readFileBytes(path), opts);
}

}  // namespace markweft
