// The nodes of the USFM parser's stack: how text, attributes and child
// elements that reach an open node are placed.
#include "markweft/detail/usfmnodes.h"

#include "markweft/detail/usfmtext.h"
#include "markweft/ustring.h"

namespace markweft::detail {

// The position reached from `p` after the text `consumed` (line ends: LF,
// CR LF or a lone CR).
Pos advancePos(const Pos& p, std::string_view consumed) {
  // Columns count code points and restart at 0 after a line end. From 2:3, the text " \r\nab"
  // gives 2:4 for the blank, 3:0 for the line end and 3:2 after "ab".
  Pos r(p.l, p.c);
  for (std::size_t i = 0; i < consumed.size(); ++i) {
    char c = consumed[i];
    if (c == '\n' || c == '\r') {
      // CR LF is one line end: the LF is skipped here, or the line would be counted twice.
      if (c == '\r' && i + 1 < consumed.size() && consumed[i + 1] == '\n') ++i;
      ++r.l;
      r.c = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and add no column, so a two-byte
      // letter moves the position by one.
      ++r.c;
    }
  }
  return r;
}

// Trailing white space of a paragraph, except a line end escaped by a
// backslash: that is text the writer asked for.
std::string trimParaEnd(std::string_view s) {
  std::size_t keep = s.find_last_not_of(" \t\r\n");
  if (keep == std::string_view::npos) return {};
  // Count the backslashes that end at `keep`. An odd count means the last one escapes the line
  // end; in an even count they escape each other. For "a", one backslash, LF and two blanks, keep
  // goes from 1 to 2 and only the blanks are cut.
  std::size_t slashes = 0;
  while (slashes <= keep && s[keep - slashes] == '\\') ++slashes;
  if (slashes % 2 == 1 && keep + 1 < s.size() && (s[keep + 1] == '\n' || s[keep + 1] == '\r'))
    keep += (s[keep + 1] == '\r' && keep + 2 < s.size() && s[keep + 2] == '\n') ? 2 : 1;
  return std::string(s.substr(0, keep + 1));
}

// ---- general node ----

void Node::appendText(std::string_view text, const Pos& pos) {
  closeAttribNodes();
  placeText(text, pos);
}

// An attribute that is already there gets the new value in its old place; a new one goes to the
// end of the list.
void Node::addAttribs(const Attributes& a) {
  closeAttribNodes();
  // As set() does, without its copies of the value.
  for (auto& [k, v] : a) {
    if (auto* have = element->attrib.getptr(k))
      *have = v;
    else
      element->attrib.emplace_back(k, v);
  }
}

void Node::addAttribText(const std::string& v) {
  closeAttribNodes();
  // A bare value carries no name, so the grammar supplies the default one for this marker: "key"
  // on a \w becomes its lemma.
  element->set(parser.grammar.defaultAttribute(Grammar::parsetag(tag)), v);
}

void Node::addOptBreak(const Pos& pos) {
  closeAttribNodes();
  addChild(parser.makeElement("optbreak", {}, element, pos));
}

// If plainFactory_ is false, the ownership test is not consulted and the parent is always set.
void Node::addChild(const ElementPtr& e) {
  element->append(e);
  // Plain elements are made with their parent, each in a control block of
  // its own, so an owner that matches is the parent already and setting it
  // again (two reference counts) can be skipped.
  if (!parser.plainFactory_ || !e->parentOwnedWith(element)) e->setParent(element);
}

void Node::close() {
  // Only the paragraph's final piece of text is trimmed: the tail of the last child, or the
  // paragraph's own text if it has no children. Blanks inside the last child stay.
  if (ispara && element) {
    if (element->hasChildren()) {
      auto& last = element->children().back();
      if (last->tail) last->tail = trimParaEnd(*last->tail);
    } else if (element->text) {
      element->text = trimParaEnd(*element->text);
    }
  }
  closeAttribNodes();
}

void Node::closeAttribNodes() {
  if (attribnodes.empty()) return;
  // The list is moved out and cleared before the loop, so whatever a closing node does to
  // attribnodes touches an empty list and not the one being walked.
  auto waiting = std::move(attribnodes);
  attribnodes.clear();
  for (auto& n : waiting) {
    parser.removeParser(n);
    n->close();
  }
}

// Whether any text lies inside `e`: its own, or the text or tail of any
// element below it (a note's or a nested character style's words count).
bool Node::holdsText(const ParentElement& e) const {
  if (!emptyText(e.text)) return true;
  for (auto& c : e.children())
    if (!emptyText(c->tail) || holdsText(*c)) return true;
  return false;
}

// Text has one open place: the tail of the last child, or the element's own text while there are
// no children. An empty place is filled. In a filled one the new text is appended, and unless it
// is blank an error is reported first.
void Node::placeText(std::string_view text, const Pos& pos) {
  ParentElement& el = *element;
  if (el.hasChildren()) {
    auto& last = el.children().back();
    if (emptyText(last->tail)) {
      std::string_view s = text;
      // A paragraph drops leading blanks until it holds some text, so " In" after an empty verse
      // element becomes "In". Once there are words, even inside a note, the blank separates them
      // and must stay.
      if (ispara && !holdsText(el)) s = lstripWS(s);
      last->tail.emplace(s);
      // `pos` is where `text` starts, so the position moves on by the part stripped off. An empty
      // piece sets no position, which leaves it to the first real text.
      if (!s.empty() && !last->tailpos)
        last->tailpos = parser.makePos(advancePos(pos, text.substr(0, text.size() - s.size())));
      return;
    }
    if (!blankWS(text))
      parser.error("Unexpected extra text '" + std::string(text) + "' following '" + *last->tail +
                       "' following element " + last->tag + "[" + styleOf(*last) + "]",
                   last->pos ? std::optional<Pos>(Pos(last->pos->l, last->pos->c)) : std::nullopt);
    *last->tail += text;
    return;
  }
  if (emptyText(el.text)) {
    // White space between a marker and its first text only separates the two and is dropped for
    // paragraphs and character styles alike.
    std::string_view s = lstripWS(text);
    el.text.emplace(s);
    if (!s.empty() && !el.textpos)
      el.textpos = parser.makePos(advancePos(pos, text.substr(0, text.size() - s.size())));
    return;
  }
  if (!blankWS(text))
    parser.error("Unexpected extra text '" + std::string(text) + "' following '" + *el.text + "' in element " +
                     el.tag + "[" + styleOf(el) + "]",
                 el.pos ? std::optional<Pos>(Pos(el.pos->l, el.pos->c)) : std::nullopt);
  *el.text += text;
}

// ---- \id ----

void IdNode::appendText(std::string_view text, const Pos& pos) {
  closeAttribNodes();
  std::string_view s = stripWS(text);
  if (done_) {
    // Text on later lines before the next marker continues the description;
    // it never replaces the book code.
    if (s.empty()) return;
    element->text = emptyText(element->text) ? std::string(s) : *element->text + " " + std::string(s);
    return;
  }
  // Set whatever the length, so a first text of fewer than three code points leaves the book
  // without a code, and later text can only become description.
  done_ = true;
  std::string str(s);
  if (cpLength(str) >= 3) {
    std::string code = cpSlice(str, 0, 3);
    element->set("code", code);
    parser.numbers["id"] = code;
    // `r` stays a view of the end of `text`, trailing blanks included, so the difference of the
    // two sizes is the length of what precedes the description: 5 for " GEN Genesis book\n".
    std::string_view r = lstripWS(lstripWS(text).substr(code.size()));
    element->text = std::string(rstripWS(r));
    if (!rstripWS(r).empty())
      element->textpos = parser.makePos(advancePos(pos, text.substr(0, text.size() - r.size())));
  }
  parser.removeTag("id", true);
}

// ---- \c and \v ----

void NumberNode::appendText(std::string_view text, const Pos& pos) {
  closeAttribNodes();
  if (hasarg) {
    if (!blankWS(text)) passOn(text, pos);
    return;
  }
  std::string_view s = lstripWS(text);
  if (s.empty()) return;  // the number is still to come
  auto k = s.find_first_of(kWS);
  std::string_view num = s.substr(0, k);
  // Only the first character has to be a digit, so "1a" passes. A bad number is reported but still
  // stored below.
  if (!isDigitC(num.front())) {
    // Two columns past the marker's position is where the number normally starts: a \v at 3:1
    // reports 3:3. Without a position both values are -1.
    Pos at(element->pos ? element->pos->l : -1, element->pos ? element->pos->c + 2 : -1);
    parser.error("Bad verse or chapter number: '" + std::string(num) + "'", at);
  }
  element->set("number", std::string(num));
  parser.numbers[key_] = std::string(num);
  hasarg = true;
  if (k == std::string_view::npos) return;
  std::string_view rest = lstripWS(s.substr(k));
  // For " 1 In the beginning" at 2:2, three characters come before the rest, which is passed on
  // with 2:5.
  if (!rest.empty()) passOn(rest, advancePos(pos, text.substr(0, text.size() - rest.size())));
}

// A number element takes no children. Its node leaves the stack and closes, which reports a
// missing number, and the child goes to the node then on top. `self` keeps this node alive after
// its removal.
void NumberNode::addChild(const ElementPtr& e) {
  auto self = shared_from_this();
  parser.removeParser(self);
  close();
  auto below = parser.top();
  if (below) below->addChild(e);
}

void NumberNode::close() {
  Node::close();
  // reported_ keeps a node that is closed twice from reporting the same missing number twice.
  if (!hasarg && !reported_) {
    reported_ = true;
    parser.error("Missing number argument in '" + tag + "'",
                 element->pos ? std::optional<Pos>(Pos(element->pos->l, element->pos->c)) : std::nullopt);
  }
}

// Hands text after the number to the node below, where it becomes the tail of the verse element.
// `self` is needed because members are still read after the stack lets go of the node.
void NumberNode::passOn(std::string_view text, const Pos& pos) {
  auto self = shared_from_this();
  parser.removeTag(tag);
  // Text straight after a chapter number has no paragraph to go to, so a "p" is opened for it at
  // the chapter's position, or at the text's if the chapter has none.
  if (key_ == "c") {
    Tag p("p", element->pos ? element->pos->l : pos.l, element->pos ? element->pos->c : pos.c);
    auto para = parser.makeNode<Node>("p", parser.makeElement("para", {{"style", "p"}}, nullptr, p.pos), true);
    auto t = parser.top();
    if (t) t->addChild(para->element);
    parser.addNode(para);
  }
  parser.parent = parser.top();
  if (parser.parent) parser.parent->appendText(text, pos);
}

// ---- notes, divisions, milestones ----

void NoteNode::appendText(std::string_view text, const Pos& pos) {
  closeAttribNodes();
  // The first word of a note is its caller and the rest is its text: " + some words" gives caller
  // "+" and text "some words". Blank text before the caller is skipped.
  if (hascaller) return placeText(text, pos);
  std::string_view s = lstripWS(text);
  if (s.empty()) return;
  auto k = s.find_first_of(kWS);
  element->set("caller", std::string(s.substr(0, k)));
  hascaller = true;
  if (k == std::string_view::npos) return;
  std::string_view rest = lstripWS(s.substr(k));
  if (!rest.empty()) placeText(rest, advancePos(pos, text.substr(0, text.size() - rest.size())));
}

// The text of this marker becomes its alt attribute. Later text that is not blank replaces the
// earlier value.
void PeriphNode::appendText(std::string_view text, const Pos&) {
  closeAttribNodes();
  std::string_view s = stripWS(text);
  if (!s.empty()) element->set("alt", std::string(s));
}

// A milestone holds no text. Blank text leaves it open; other text takes it off the stack and goes
// to the node then on top.
void MsNode::appendText(std::string_view text, const Pos& pos) {
  closeAttribNodes();
  if (blankWS(text)) return;
  parser.removeTag(tag);
  parser.parent = parser.top();
  if (parser.parent) parser.parent->appendText(text, pos);
}

void MsNode::addChild(const ElementPtr& e) {
  parser.removeTag(tag);
  parser.parent = parser.top();
  if (parser.parent) parser.parent->addChild(e);
}

// ---- attribute markers ----

void AttribNode::appendText(std::string_view text, const Pos&) {
  auto o = owner();
  if (!o || !o->element) return;
  std::string v(stripWS(text));
  // Blank text does not overwrite a value the owner already has, but it does set an empty one
  // where there is none.
  if (v.empty() && blankWS(text) && o->element->has(attrib_)) return;
  o->element->set(attrib_, v);
  if (tag == "usfm") parser.usfmVersion(v);
}

void AttribNode::addAttribs(const Attributes& a) {
  if (auto o = owner(); o && o->element)
    for (auto& [k, v] : a) o->element->set(k, v);
}

// The owner is fetched before this node leaves the stack and closes, and then receives the child
// in its place.
void AttribNode::addChild(const ElementPtr& e) {
  auto self = shared_from_this();
  auto o = owner();
  parser.removeParser(self);
  close();
  if (o) o->addChild(e);
}

void FwdAttribNode::appendText(std::string_view text, const Pos& pos) {
  if (blankWS(text)) return;
  if (auto b = below()) b->appendText(text, pos);
}

// These attributes are collected in the node itself and not set on an element.
void FwdAttribNode::addAttribs(const Attributes& a) {
  for (auto& [k, v] : a) attribs.set(k, v);
}

void FwdAttribNode::addAttribText(const std::string& v) {
  attribs.set(parser.grammar.defaultAttribute(Grammar::parsetag(tag)), v);
}

void FwdAttribNode::addChild(const ElementPtr& e) {
  if (auto b = below()) b->addChild(e);
}

NodePtr FwdAttribNode::below() const {
  auto& st = parser.stack;
  // The search runs from the top down to index 1, since the node at index 0 has nothing below it.
  // A node not on the stack uses the top one.
  for (std::size_t i = st.size(); i-- > 1;)
    if (st[i].get() == this) return st[i - 1];
  return parser.top().get() == this ? nullptr : parser.top();
}

}  // namespace markweft::detail
