// The parser keeps a stack of open nodes (the root first).  Each node builds
// one element (attribute nodes build none) and knows how text, attributes and
// child elements that reach it are placed.  Every change to the stack goes
// through addNode, removeTag, removeType, removeParser or the end-of-text
// close in parse(), so the rule "an element is attached before its node is
// pushed" holds in one place: openNode.
#include "markweft/usfmparser.h"

#include <algorithm>
#include <cstring>

#include "markweft/detail/arena.h"
#include "markweft/detail/usfmnodes.h"
#include "markweft/detail/usfmtext.h"
#include "markweft/ustring.h"

namespace markweft {

using detail::isDigitC;
using detail::isElem;
using detail::isKind;
using detail::kV32;
using detail::Node;
using detail::NodeKind;
using detail::stripWS;

namespace {
const std::vector<std::string> kSidebar{"sidebar"};
}  // namespace

// ---- parser ----

Grammar& ParserGrammar::edit() {
  if (!mine_) g_ = mine_ = std::make_shared<Grammar>(*g_);
  return *mine_;
}

USFMParser::USFMParser(std::string text, ElementFactory fac, const Grammar* gram, bool expanded, bool strictMode,
                       Version ver, bool index, Tagger tagger)
    : factory(fac ? fac : ParentElement::factory()),
      grammar(gram ? ParserGrammar(*gram) : ParserGrammar(Grammar::shared_default())),
      lexer(std::move(text), this, expanded, strictMode, std::move(tagger)),
      strict(strictMode),
      version(std::move(ver)),
      doindexing(index),
      plainFactory_(!fac) {}  // `fac` is still whole: it was copied, not moved

USFMParser::~USFMParser() {
  // Nodes on the stack still hold the node arena; they go before the parser's
  // own references do.
  stack.clear();
  parent.reset();
  if (treeArena_) treeArena_->releaseCreator();
  if (nodeArena_) nodeArena_->releaseCreator();
}

ElementPtr USFMParser::makeElement(const std::string& tag, Attributes attrib, const ElementPtr& par,
                                   const Pos& pos) {
  auto p = makePos(pos.l, pos.c);  // makes the arena when there is none yet
  if (plainFactory_)
    return std::allocate_shared<ParentElement>(detail::ArenaAllocator<ParentElement>(treeArena_), tag,
                                               std::move(attrib), par, std::move(p));
  return factory(tag, std::move(attrib), par, p);
}

PosPtr USFMParser::makePos(long l, long c) {
  if (!treeArena_) treeArena_ = detail::Arena::create();
  return std::allocate_shared<Pos>(detail::ArenaAllocator<Pos>(treeArena_), l, c);
}


void USFMParser::error(const std::string& msg, const std::optional<Pos>& pos) {
  Pos p = pos ? Pos(pos->l, pos->c) : Pos(-1, -1);
  std::string ref = cvref();
  errors.push_back({msg, p, ref});
  if (strict)
    throw ParseError(ref + ": " + msg + " at line " + std::to_string(p.l + 1) + ", char " + std::to_string(p.c + 1));
}

std::string USFMParser::cvref() const {
  auto get = [&](const char* k) {
    auto it = numbers.find(k);
    return it == numbers.end() ? std::string() : it->second;
  };
  return get("id") + " " + get("c") + ":" + get("v");
}

std::string USFMParser::_getcategory(std::string_view tag) const {
  return std::string(grammar.category(Grammar::parsetag(tag)));
}

void USFMParser::usfmVersion(std::string_view text) {
  std::string_view s = stripWS(text);
  if (s.empty() || !isDigitC(s.front())) return;  // no usable version: keep the rules in force
  Version v;
  std::size_t i = 0;
  while (true) {
    int num = 0;
    std::size_t start = i;
    while (i < s.size() && isDigitC(s[i]) && num < 100000) num = num * 10 + (s[i++] - '0');
    if (i == start) break;
    v.push_back(num);
    if (i + 1 < s.size() && s[i] == '.' && isDigitC(s[i + 1]))
      ++i;
    else
      break;
  }
  version = std::move(v);
}

NodePtr USFMParser::addNode(const NodePtr& node) {
  if (!stack.empty() && stack.back()->kind() == NodeKind::FwdAttrib) {
    NodePtr t = std::move(stack.back());
    stack.pop_back();
    auto& fwd = static_cast<detail::FwdAttribNode&>(*t);
    if (node->element) {
      // The reference a \vid gathered is the verse id of the next block.
      for (auto& [k, v] : fwd.attribs) node->element->set(k == "ref" ? "vid" : k, v);
    } else if (node->kind() == NodeKind::FwdAttrib) {
      auto& into = static_cast<detail::FwdAttribNode&>(*node);
      for (auto& [k, v] : fwd.attribs) into.attribs.set(k, v);
    }
  }
  stack.push_back(node);
  return node;
}

void USFMParser::removeParser(const NodePtr& n) {
  auto it = std::find(stack.begin(), stack.end(), n);
  if (it != stack.end()) stack.erase(it);
  if (parent == n) parent = top();
}

void USFMParser::closeNode(const NodePtr& n) { n->close(); }

NodePtr USFMParser::removeTag(std::string_view tagName, bool absentok) {
  std::string_view name = tagName;
  if (!name.empty() && name.back() == '*') name.remove_suffix(1);
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  auto matches = [&](const NodePtr& n) {
    if (name.empty()) return n->kind() == NodeKind::FwdAttrib || isElem(n, "ms");
    return n->tag == name;
  };
  // The root is never closed by a marker.
  bool found = false;
  for (std::size_t i = stack.size(); i-- > 1;)
    if (matches(stack[i])) {
      found = true;
      break;
    }
  if (found) {
    while (stack.size() > 1) {
      NodePtr n = stack.back();
      stack.pop_back();
      closeNode(n);
      if (matches(n)) break;
    }
  } else {
    // Every node is closed all the same, and the stack is put back.
    auto saved = stack;
    for (std::size_t i = saved.size(); i-- > 0;) {
      stack.resize(i + 1);
      closeNode(saved[i]);
    }
    stack = std::move(saved);
    if (!absentok) error("Closing '" + std::string(name) + "' with no corresponding opening", lexer.currpos());
  }
  return top();
}

NodePtr USFMParser::removeType(const std::vector<std::string>& categories, const std::vector<std::string>& tags,
                               std::string_view node) {
  int level = node.empty() ? 4 : Grammar::nodeDepth(node);
  auto has = [](const std::vector<std::string>& v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  // The stack is put back when nothing is left.  The walk stops at the
  // latest at an element shallower than the level at the bottom (the root, as
  // a rule), so only a stack without one needs a copy.
  std::vector<NodePtr> saved;
  if (stack.empty() || !stack.front()->element || Grammar::nodeDepth(stack.front()->element->tag) >= level)
    saved = stack;
  while (!stack.empty()) {
    NodePtr n = std::move(stack.back());
    if (!n->element) {
      stack.pop_back();
      closeNode(n);
      continue;
    }
    if (Grammar::nodeDepth(n->element->tag) < level || has(tags, n->element->tag)) {
      stack.back() = std::move(n);
      break;
    }
    stack.pop_back();
    closeNode(n);
    const auto* style = n->element->attrib.getptr("style");
    if (has(tags, n->element->tag) ||
        (style && *style && has(categories, grammar.category(Grammar::parsetag(**style)))))
      break;
  }
  if (stack.empty()) stack = std::move(saved);
  return top();
}

// Attaches a new node's element to what is open and pushes the node.
NodePtr USFMParser::openNode(const NodePtr& node) {
  if (node->element && !stack.empty()) {
    NodePtr t = stack.back();  // (held: adding may change the stack)
    t->addChild(node->element);
  }
  return addNode(node);
}

NodePtr USFMParser::newNode(const Tag& t, const std::string& elTag, bool withStyle, bool ispara) {
  Attributes a;
  // Room for the attribute list that usually follows a character marker.
  a.reserve(2 + (t.attribs ? t.attribs->size() : 0));
  if (withStyle) a.emplace_back("style", t.name);
  if (t.attribs)
    for (auto& [k, v] : *t.attribs) a.set(k, v);
  if (ispara && lexer.expanded && lexer.currxpand) a.set("xpand", *lexer.currxpand);
  auto el = makeElement(elTag, std::move(a), stack.empty() ? nullptr : stack.back()->element, t.pos);
  return openNode(makeNode<Node>(t.name, std::move(el), ispara));
}

NodePtr USFMParser::openPara(const Tag& t, const std::string& style) {
  Tag p = t;
  p.name = style;
  return newNode(p, "para", true, true);
}

ElementPtr USFMParser::parse() {
  handlers_.clear();  // the grammar may have changed since the last parse
  lastHandler_ = nullptr;
  // Each tree gets memory of its own; so do the nodes of each parse.
  stack.clear();
  parent.reset();
  for (auto* a : {&treeArena_, &nodeArena_}) {
    if (*a) (*a)->releaseCreator();
    *a = detail::Arena::create();
  }
  lexer.reset();
  stack.clear();
  auto root = makeElement("usx", {{"version", "3.0"}}, nullptr, Pos(0, 0));
  root->pos = nullptr;
  auto rootNode = makeNode<Node>("usx", root);
  stack.push_back(rootNode);
  parent = rootNode;
  Token tok;
  while (lexer.read(tok)) {
    switch (tok.kind) {
      case Token::Kind::Marker: parent = dispatch(tok.tag); break;
      case Token::Kind::String:
        if (parent) parent->appendText(tok.text, tok.pos);
        break;
      case Token::Kind::Attribs:
        if (parent) parent->addAttribs(tok.attribs);
        break;
      case Token::Kind::AttribText:
        if (parent) parent->addAttribText(tok.text);
        break;
      case Token::Kind::OptBreak:
        if (parent) parent->addOptBreak(tok.pos);
        break;
    }
  }
  // What is still open at the end is closed as anything else, so its checks
  // (a verse without a number) run.
  while (!stack.empty()) {
    NodePtr n = stack.back();
    stack.pop_back();
    closeNode(n);
  }
  parent = nullptr;
  return root;
}

const StringMap<USFMParser::Handler>& USFMParser::markerHandlers() {
  static const StringMap<Handler> m{
      {"c", &USFMParser::h_c},           {"v", &USFMParser::h_v},         {"id", &USFMParser::h_id},
      {"usfm", &USFMParser::h_attrib},   {"cat", &USFMParser::h_attrib},  {"ca", &USFMParser::h_ca},
      {"va", &USFMParser::h_va},         {"cp", &USFMParser::h_cp},       {"vp", &USFMParser::h_vp},
      {"vid", &USFMParser::h_vid},       {"periph", &USFMParser::h_periph}, {"esb", &USFMParser::h_esb},
      {"esbe", &USFMParser::h_esbe},     {"ref", &USFMParser::h_ref},     {"rem", &USFMParser::h_rem},
      {"tr", &USFMParser::h_tr},         {"fig", &USFMParser::h_fig},     {"xt", &USFMParser::h_xt},
  };
  return m;
}

const StringMap<USFMParser::Handler>& USFMParser::categoryHandlers() {
  static const StringMap<Handler> m = [] {
    StringMap<Handler> h;
    for (auto& c : Grammar::paragraphCategories()) h[c] = &USFMParser::h_para;
    h["cell"] = &USFMParser::h_cell;
    h["char"] = &USFMParser::h_char;
    h["introchar"] = &USFMParser::h_introchar;
    h["listchar"] = &USFMParser::h_introchar;
    h["footnote"] = &USFMParser::h_note;
    h["crossreference"] = &USFMParser::h_note;
    h["footnotechar"] = &USFMParser::h_notechar;
    h["crossreferencechar"] = &USFMParser::h_notechar;
    h["milestone"] = &USFMParser::h_milestone;
    h["standalone"] = &USFMParser::h_standalone;
    return h;
  }();
  return m;
}

USFMParser::Handler USFMParser::handlerFor(std::string_view name, bool bare) const {
  std::string_view cat = bare ? std::string_view("milestone") : grammar.category(name);
  if (cat.empty()) cat = "internal";
  if (!bare) {
    auto& mh = markerHandlers();
    auto it = mh.find(name);
    // \ref declines when the grammar gave it a category of its own.
    if (it != mh.end() && !(name == "ref" && cat != "internal")) return it->second;
  }
  auto& ch = categoryHandlers();
  auto it = ch.find(cat);
  return it != ch.end() ? it->second : &USFMParser::h_unknown;
}

NodePtr USFMParser::dispatch(const Tag& t) {
  std::string_view name = Grammar::parsetag(t.name);
  if (t.name.empty()) return (this->*handlerFor(name, true))(t, name);  // the bare "\*"
  // Markers come in runs of the same few names (\w ... \w*): the last one
  // looked up is tried before the table.
  // (Compared by hand: the library's string_view comparison is not inlined.)
  if (!lastHandler_ || name.size() != lastName_.size() ||
      std::memcmp(name.data(), lastName_.data(), name.size()) != 0) {
    auto it = handlers_.find(name);
    if (it == handlers_.end()) it = handlers_.emplace(std::string(name), handlerFor(name, false)).first;
    lastName_ = it->first;  // (node keys of an unordered map stay put)
    lastHandler_ = it->second;
  }
  return (this->*lastHandler_)(t, name);
}

// ---- handlers ----

NodePtr USFMParser::h_para(const Tag& t, std::string_view) {
  removeType(Grammar::paragraphCategories(), kSidebar);
  return openPara(t, t.name);
}

NodePtr USFMParser::h_c(const Tag& t, std::string_view) {
  removeType(Grammar::paragraphCategories(), kSidebar, "chapter");
  Attributes a;
  a.emplace_back("style", t.name);
  auto t0 = top();
  auto el = makeElement("chapter", std::move(a), t0 ? t0->element : nullptr, t.pos);
  return openNode(makeNode<detail::NumberNode>(t.name, std::move(el), true, "c"));
}

NodePtr USFMParser::h_v(const Tag& t, std::string_view) {
  auto t0 = top();
  if (isKind(t0, NodeKind::Number) && isElem(t0, "verse")) {
    removeParser(t0);
    closeNode(t0);
  } else if (isKind(t0, NodeKind::Number) && isElem(t0, "chapter")) {
    removeParser(t0);
    closeNode(t0);
    openPara(t, "p");
  }
  Attributes a;
  a.emplace_back("style", t.name);
  auto t1 = top();
  auto el = makeElement("verse", std::move(a), t1 ? t1->element : nullptr, t.pos);
  return openNode(makeNode<detail::NumberNode>(t.name, std::move(el), false, "v"));
}

NodePtr USFMParser::h_id(const Tag& t, std::string_view) {
  auto& root = stack.front()->element;
  auto el = makeElement("book", {{"style", t.name}}, root, t.pos);
  root->append(el);
  el->setParent(root);
  lexer.readLine();
  return makeNode<detail::IdNode>(t.name, el);
}

NodePtr USFMParser::attribMarker(const Tag& t, const std::vector<std::string>& allowed) {
  if (t.isend) return removeTag(t.name);
  NodePtr owner;
  for (std::size_t i = stack.size(); i-- > 0;)
    if (stack[i]->element) {
      owner = stack[i];
      break;
    }
  if (!allowed.empty() && owner && std::find(allowed.begin(), allowed.end(), owner->tag) == allowed.end()) {
    std::string msg = "Attrib marker '" + t.name + "' found after '" + owner->tag + "' but may only follow '" +
                      join(allowed, ", ") + "'";
    try {
      error(msg, t.pos);
    } catch (const ParseError& e) {
      errors.push_back({e.what(), t.pos, cvref()});
      return newNode(t, "char", true);
    }
  }
  auto at = Grammar::attribtags().find(Grammar::parsetag(t.name));
  auto node = makeNode<detail::AttribNode>(t.name, owner,
                                                   at == Grammar::attribtags().end() ? t.name : at->second);
  if (owner) owner->attribnodes.push_back(node);
  stack.push_back(node);
  return node;
}

NodePtr USFMParser::h_attrib(const Tag& t, std::string_view) { return attribMarker(t, {}); }
NodePtr USFMParser::h_ca(const Tag& t, std::string_view) { return attribMarker(t, {"c"}); }
NodePtr USFMParser::h_va(const Tag& t, std::string_view) { return attribMarker(t, {"v"}); }

NodePtr USFMParser::h_cp(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  auto t0 = top();
  if (isKind(t0, NodeKind::Number) && isElem(t0, "chapter")) return attribMarker(t, {});
  return openPara(t, t.name);
}

NodePtr USFMParser::h_vp(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  auto t0 = top();
  if (isKind(t0, NodeKind::Number) && isElem(t0, "verse")) return attribMarker(t, {});
  return newNode(t, "char", true);
}

NodePtr USFMParser::h_vid(const Tag& t, std::string_view) {
  return addNode(makeNode<detail::FwdAttribNode>(t.name, nullptr));
}

NodePtr USFMParser::h_periph(const Tag& t, std::string_view) {
  removeTag("periph", true);
  // A division never opens inside a paragraph left open before it.
  removeType(Grammar::paragraphCategories(), kSidebar, "periph");
  auto t0 = top();
  auto el = makeElement("periph", t.attribs ? *t.attribs : Attributes{}, t0 ? t0->element : nullptr, t.pos);
  return openNode(makeNode<detail::PeriphNode>(t.name, std::move(el)));
}

NodePtr USFMParser::h_esb(const Tag& t, std::string_view) {
  removeType(Grammar::paragraphCategories(), kSidebar, "sidebar");
  return newNode(t, "sidebar", true);
}

NodePtr USFMParser::h_esbe(const Tag&, std::string_view) { return removeTag("esb"); }

NodePtr USFMParser::h_ref(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  return newNode(t, "ref", false);
}

NodePtr USFMParser::h_rem(const Tag& t, std::string_view name) {
  if (version < kV32) return h_para(t, name);
  if (t.isend) return removeTag(t.name);
  removeType(Grammar::paragraphCategories(), kSidebar, "para");
  auto node = openPara(t, t.name);
  // The remark ends with its line: markers on it are plain text.
  lexer.readLine();
  lexer.appendtag(t.name + "*");
  return node;
}

NodePtr USFMParser::h_tr(const Tag& t, std::string_view) {
  removeTag("tr", true);
  if (!isElem(top(), "table")) {
    removeType(Grammar::paragraphCategories(), {}, "table");
    auto t0 = top();
    auto el = makeElement("table", {}, t0 ? t0->element : nullptr, t.pos);
    openNode(makeNode<Node>(" table", std::move(el)));
  }
  return newNode(t, "row", true);
}

NodePtr USFMParser::h_cell(const Tag& t, std::string_view) {
  removeType({"cell"}, {"row"}, "cell");
  if (t.isend) return top();
  return newNode(t, "cell", true);
}

NodePtr USFMParser::h_char(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  auto t0 = top();
  if (isKind(t0, NodeKind::Attrib) && (t0->tag == "cp" || t0->tag == "vp")) {
    // A character style inside \cp or \vp: the text is not a number after all.
    auto& an = static_cast<detail::AttribNode&>(*t0);
    auto owner = an.owner();
    removeParser(t0);
    closeNode(t0);
    if (owner && owner->element) owner->element->erase(an.attrib());
    Tag outer = t;
    outer.name = t0->tag;
    outer.attribs.reset();
    newNode(outer, "char", true);
  }
  return newNode(t, "char", true);
}

NodePtr USFMParser::h_introchar(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  return newNode(t, "char", true);
}

NodePtr USFMParser::h_fig(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  return newNode(t, "figure", true);
}

NodePtr USFMParser::h_note(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  Attributes a;
  a.emplace_back("style", t.name);
  if (t.attribs)
    for (auto& [k, v] : *t.attribs) a.set(k, v);
  auto t0 = top();
  auto el = makeElement("note", std::move(a), t0 ? t0->element : nullptr, t.pos);
  return openNode(makeNode<detail::NoteNode>(t.name, std::move(el)));
}

NodePtr USFMParser::h_notechar(const Tag& t, std::string_view name) {
  removeType({std::string(grammar.category(name))}, {"note"}, "char");
  if (t.isend) return top();
  return newNode(t, "char", true);
}

NodePtr USFMParser::h_xt(const Tag& t, std::string_view) {
  auto t0 = top();
  bool removed = false;
  if (t0 && t0->element) {
    auto style = t0->element->get("style");
    if (style && _getcategory(*style) == "crossreferencechar") {
      removeType({"crossreferencechar"}, {}, "char");
      removed = true;
    }
  }
  if (!t.isend) return newNode(t, "char", true);
  if (!removed) return removeTag("xt");
  return top();
}

NodePtr USFMParser::h_milestone(const Tag& t, std::string_view) {
  if (t.isend) {
    auto t0 = top();
    if (t0 && t0->element && t0->element->get("x-bare") == std::optional<std::string>("true") &&
        _getcategory(t0->tag) != "standalone")
      t0->element->erase("x-bare");
    return removeTag(t.name);
  }
  Attributes a;
  a.emplace_back("style", t.name);
  if (t.attribs)
    for (auto& [k, v] : *t.attribs) a.set(k, v);
  auto t0 = top();
  auto el = makeElement("ms", std::move(a), t0 ? t0->element : nullptr, t.pos);
  return openNode(makeNode<detail::MsNode>(t.name, std::move(el)));
}

NodePtr USFMParser::h_standalone(const Tag& t, std::string_view) {
  auto t0 = top();
  if (!t0) return parent;
  auto el = makeElement("ms", {{"style", t.name}, {"x-bare", "true"}}, t0->element, t.pos);
  t0->addChild(el);
  return top();
}

NodePtr USFMParser::h_unknown(const Tag& t, std::string_view) {
  if (t.isend) {
    auto t0 = top();
    if (t0 && t0->element && t0->element->get("x-bare") == std::optional<std::string>("true")) {
      t0->element->erase("x-bare");
      t0->tag = t.name;
      t0->element->tag = "char";
    }
    return removeTag(t.name);
  }
  auto t0 = top();
  error("Unknown tag '" + t.name + "'" + (t0 ? " in '" + t0->tag + "'" : std::string()), t.pos);
  auto node = newNode(t, "ms", true);
  node->element->set("x-bare", "true");
  return node;
}

}  // namespace markweft
