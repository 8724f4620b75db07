// The parser and its marker handlers.  USFMParser is a thin face over
// detail::ParserImpl, which holds the lexer, the node stack and the arenas.
#include "markweft/usfmparser.h"

#include <algorithm>
#include <cstring>

#include "markweft/detail/arena.h"
#include "markweft/detail/usfmnodes.h"
#include "markweft/detail/usfmparser_impl.h"
#include "markweft/detail/usfmtext.h"
#include "markweft/ustring.h"

namespace markweft {

Grammar& ParserGrammar::edit() {
  if (!mine_) g_ = mine_ = std::make_shared<Grammar>(*g_);
  return *mine_;
}

// ---- the public face ----

USFMParser::USFMParser(std::string text, USFMParserOptions options)
    : impl_(std::make_unique<detail::ParserImpl>(std::move(text), std::move(options))) {}
USFMParser::~USFMParser() = default;

ElementPtr USFMParser::parse() { return impl_->parse(); }
const std::vector<UsfmError>& USFMParser::errors() const { return impl_->errors; }
const std::vector<long>& USFMParser::lengths() const { return impl_->lexer.lengths; }
const Version& USFMParser::version() const { return impl_->version; }
ParserGrammar& USFMParser::grammar() { return impl_->grammar; }
std::string USFMParser::_getcategory(std::string_view tag) const { return impl_->_getcategory(tag); }

namespace detail {

namespace {
const std::vector<std::string> kSidebar{"sidebar"};
}  // namespace

// ---- parser ----

ParserImpl::ParserImpl(std::string text, USFMParserOptions o)
    : factory(o.factory ? o.factory : ParentElement::factory()),
      grammar(o.grammar ? ParserGrammar(*o.grammar) : ParserGrammar(Grammar::shared_default())),
      lexer(std::move(text), this, {.expanded = o.expanded, .strict = o.strict, .tagger = std::move(o.tagger)}),
      strict(o.strict),
      version(std::move(o.version)),
      doindexing(o.index),
      plainFactory_(!o.factory) {}  // `o.factory` is still whole: it was copied, not moved

ParserImpl::~ParserImpl() {
  // Nodes on the stack still hold the node arena; they go before the parser's
  // own references do.
  stack.clear();
  parent.reset();
  if (treeArena_) treeArena_->releaseCreator();
  if (nodeArena_) nodeArena_->releaseCreator();
}

ElementPtr ParserImpl::makeElement(const std::string& tag, Attributes attrib, const ElementPtr& par,
                                   const Pos& pos) {
  auto p = makePos(pos.l, pos.c);  // makes the tree arena when there is none yet
  if (plainFactory_)
    return std::allocate_shared<ParentElement>(ArenaAllocator<ParentElement>(treeArena_), tag,
                                               std::move(attrib), par, std::move(p));
  return factory(tag, std::move(attrib), par, p);
}

PosPtr ParserImpl::makePos(long l, long c) {
  if (!treeArena_) treeArena_ = Arena::create();
  // Positions are made in blocks that each pointer to one of them keeps
  // alive: a position costs its own bytes and no count of its own.
  if (!posBlock_ || posBlock_->size() == posBlock_->capacity()) {
    posBlock_ = std::make_shared<std::vector<Pos>>();
    posBlock_->reserve(kPosBlock);
  }
  Pos& p = posBlock_->emplace_back(l, c);
  return PosPtr(posBlock_, &p);
}

void ParserImpl::error(const std::string& msg, const std::optional<Pos>& pos) {
  Pos p = pos ? Pos(pos->l, pos->c) : Pos(-1, -1);
  std::string ref = cvref();
  errors.push_back({msg, p, ref});
  if (strict)
    throw ParseError(ref + ": " + msg + " at line " + std::to_string(p.l + 1) + ", char " + std::to_string(p.c + 1));
}

std::string ParserImpl::cvref() const {
  auto get = [&](const char* k) {
    auto it = numbers.find(k);
    return it == numbers.end() ? std::string() : it->second;
  };
  return get("id") + " " + get("c") + ":" + get("v");
}

std::string ParserImpl::_getcategory(std::string_view tag) const {
  return std::string(grammar.category(Grammar::parsetag(tag)));
}

void ParserImpl::usfmVersion(std::string_view text) {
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

NodePtr ParserImpl::addNode(const NodePtr& node) {
  if (!stack.empty() && stack.back()->kind() == NodeKind::FwdAttrib) {
    NodePtr t = std::move(stack.back());
    stack.pop_back();
    auto& fwd = static_cast<FwdAttribNode&>(*t);
    if (node->element) {
      // The reference a \vid gathered is the verse id of the next block.
      for (auto& [k, v] : fwd.attribs) node->element->set(k == "ref" ? "vid" : k, v);
    } else if (node->kind() == NodeKind::FwdAttrib) {
      auto& into = static_cast<FwdAttribNode&>(*node);
      for (auto& [k, v] : fwd.attribs) into.attribs.set(k, v);
    }
  }
  checkDepth();
  stack.push_back(node);
  return node;
}

void ParserImpl::checkDepth() {
  // Real books nest a handful of markers; a text that opens markers
  // without end would otherwise build a tree too deep for every recursive
  // pass after the parse.
  if (stack.size() < kMaxOpenMarkers) return;
  Pos p = lexer.currpos();
  throw ParseError(cvref() + ": More than " + std::to_string(kMaxOpenMarkers) + " markers open at line " +
                   std::to_string(p.l + 1) + ", char " + std::to_string(p.c + 1));
}

void ParserImpl::removeParser(const NodePtr& n) {
  auto it = std::find(stack.begin(), stack.end(), n);
  if (it != stack.end()) stack.erase(it);
  if (parent == n) parent = top();
}

void ParserImpl::closeNode(const NodePtr& n) { n->close(); }

NodePtr ParserImpl::removeTag(std::string_view tagName, bool absentok) {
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

NodePtr ParserImpl::removeType(const std::vector<std::string>& categories, const std::vector<std::string>& tags,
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
NodePtr ParserImpl::openNode(const NodePtr& node) {
  if (node->element && !stack.empty()) {
    NodePtr t = stack.back();  // (held: adding may change the stack)
    t->addChild(node->element);
  }
  return addNode(node);
}

namespace {
const ElementPtr kNoElement;
}  // namespace

template <typename T, typename... Extra>
NodePtr ParserImpl::openElement(const std::string& nodeTag, const std::string& elTag, Attributes attrib,
                                const Pos& pos, Extra&&... extra) {
  const ElementPtr& parentEl = stack.empty() ? kNoElement : stack.back()->element;
  auto el = makeElement(elTag, std::move(attrib), parentEl, pos);
  return openNode(makeNode<T>(nodeTag, std::move(el), std::forward<Extra>(extra)...));
}

Attributes ParserImpl::taggerAttribs(const Tag& t) { return t.attribs ? *t.attribs : Attributes{}; }

// A chapter's or verse's style, with room for its number.
Attributes ParserImpl::numbered(const std::string& style) {
  Attributes a;
  a.reserve(2);
  a.emplace_back("style", style);
  return a;
}

Attributes ParserImpl::styledAttribs(const Tag& t, const std::string& style, std::size_t room) {
  Attributes a;
  a.reserve(room + (t.attribs ? t.attribs->size() : 0));
  a.emplace_back("style", style);
  if (t.attribs)
    for (auto& [k, v] : *t.attribs) a.set(k, v);
  return a;
}

NodePtr ParserImpl::openStyled(const Tag& t, const std::string& elTag) {
  // Room for the attribute list that often follows a character marker (a
  // word's "strong" or "lemma"); other elements keep their style alone.
  return openElement(t.name, elTag, styledAttribs(t, t.name, elTag == "char" ? 2 : 1), t.pos);
}

NodePtr ParserImpl::openPara(const Tag& t, const std::string& style) {
  dropWaitingVid();
  Attributes a = styledAttribs(t, style);
  if (lexer.expanded && lexer.currxpand) a.set("xpand", *lexer.currxpand);
  return openElement(style, "para", std::move(a), t.pos, true);
}

// A \vid left open ("\vid|GEN 1:2" without "\*") ends at a paragraph or a
// verse and gives them nothing, as a paragraph marker's closing of open
// nodes already does: a verse id on a block would be written as a \vid line,
// which reads back as nothing.
void ParserImpl::dropWaitingVid() {
  if (auto t0 = top(); isKind(t0, NodeKind::FwdAttrib)) {
    removeParser(t0);
    closeNode(t0);
  }
}

ElementPtr ParserImpl::parse() {
  handlers_.clear();  // the grammar may have changed since the last parse
  lastHandler_ = nullptr;
  // Each tree gets memory of its own; so do the nodes of each parse.
  stack.clear();
  parent.reset();
  for (auto* a : {&treeArena_, &nodeArena_}) {
    if (*a) (*a)->releaseCreator();
    *a = nullptr;
  }
  posBlock_.reset();
  // The tree's objects may be dropped on any thread; the nodes die with the
  // parse, on this one, so their memory is used again as they close.
  treeArena_ = Arena::create();
  nodeArena_ = Arena::create(Arena::Reuse::Recycle);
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

const StringMap<ParserImpl::Handler>& ParserImpl::markerHandlers() {
  static const StringMap<Handler> m{
      {"c", &ParserImpl::h_c},           {"v", &ParserImpl::h_v},         {"id", &ParserImpl::h_id},
      {"usfm", &ParserImpl::h_attrib},   {"cat", &ParserImpl::h_attrib},  {"ca", &ParserImpl::h_ca},
      {"va", &ParserImpl::h_va},         {"cp", &ParserImpl::h_cp},       {"vp", &ParserImpl::h_vp},
      {"vid", &ParserImpl::h_vid},       {"periph", &ParserImpl::h_periph}, {"esb", &ParserImpl::h_esb},
      {"esbe", &ParserImpl::h_esbe},     {"ref", &ParserImpl::h_ref},     {"rem", &ParserImpl::h_rem},
      {"tr", &ParserImpl::h_tr},         {"fig", &ParserImpl::h_fig},     {"xt", &ParserImpl::h_xt},
  };
  return m;
}

const StringMap<ParserImpl::Handler>& ParserImpl::categoryHandlers() {
  static const StringMap<Handler> m = [] {
    StringMap<Handler> h;
    for (auto& c : Grammar::paragraphCategories()) h[c] = &ParserImpl::h_para;
    h["cell"] = &ParserImpl::h_cell;
    h["char"] = &ParserImpl::h_char;
    h["introchar"] = &ParserImpl::h_introchar;
    h["listchar"] = &ParserImpl::h_introchar;
    h["footnote"] = &ParserImpl::h_note;
    h["crossreference"] = &ParserImpl::h_note;
    h["footnotechar"] = &ParserImpl::h_notechar;
    h["crossreferencechar"] = &ParserImpl::h_notechar;
    h["milestone"] = &ParserImpl::h_milestone;
    h["standalone"] = &ParserImpl::h_standalone;
    return h;
  }();
  return m;
}

ParserImpl::Handler ParserImpl::handlerFor(std::string_view name, bool bare) const {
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
  return it != ch.end() ? it->second : &ParserImpl::h_unknown;
}

NodePtr ParserImpl::dispatch(const Tag& t) {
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

NodePtr ParserImpl::h_para(const Tag& t, std::string_view) {
  removeType(Grammar::paragraphCategories(), kSidebar);
  return openPara(t, t.name);
}

NodePtr ParserImpl::h_c(const Tag& t, std::string_view) {
  removeType(Grammar::paragraphCategories(), kSidebar, "chapter");
  return openElement<NumberNode>(t.name, "chapter", numbered(t.name), t.pos, true, "c");
}

NodePtr ParserImpl::h_v(const Tag& t, std::string_view) {
  dropWaitingVid();
  auto t0 = top();
  if (isKind(t0, NodeKind::Number) && isElem(t0, "verse")) {
    removeParser(t0);
    closeNode(t0);
  } else if (isKind(t0, NodeKind::Number) && isElem(t0, "chapter")) {
    removeParser(t0);
    closeNode(t0);
    openPara(t, "p");
  }
  return openElement<NumberNode>(t.name, "verse", numbered(t.name), t.pos, false, "v");
}

NodePtr ParserImpl::h_id(const Tag& t, std::string_view) {
  auto& root = stack.front()->element;
  auto el = makeElement("book", {{"style", t.name}}, root, t.pos);
  root->append(el);
  el->setParent(root);
  lexer.readLine();
  return makeNode<IdNode>(t.name, el);
}

NodePtr ParserImpl::attribMarker(const Tag& t, const std::vector<std::string>& allowed) {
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
      return openStyled(t, "char");
    }
  }
  auto at = Grammar::attribtags().find(Grammar::parsetag(t.name));
  auto node = makeNode<AttribNode>(t.name, owner,
                                                   at == Grammar::attribtags().end() ? t.name : at->second);
  if (owner) owner->attribnodes.push_back(node);
  checkDepth();
  stack.push_back(node);
  return node;
}

NodePtr ParserImpl::h_attrib(const Tag& t, std::string_view) { return attribMarker(t, {}); }
NodePtr ParserImpl::h_ca(const Tag& t, std::string_view) { return attribMarker(t, {"c"}); }
NodePtr ParserImpl::h_va(const Tag& t, std::string_view) { return attribMarker(t, {"v"}); }

NodePtr ParserImpl::h_cp(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  auto t0 = top();
  if (isKind(t0, NodeKind::Number) && isElem(t0, "chapter")) return attribMarker(t, {});
  return openPara(t, t.name);
}

NodePtr ParserImpl::h_vp(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  auto t0 = top();
  if (isKind(t0, NodeKind::Number) && isElem(t0, "verse")) return attribMarker(t, {});
  return openStyled(t, "char");
}

NodePtr ParserImpl::h_vid(const Tag& t, std::string_view) {
  return addNode(makeNode<FwdAttribNode>(t.name, nullptr));
}

NodePtr ParserImpl::h_periph(const Tag& t, std::string_view) {
  removeTag("periph", true);
  // A division never opens inside a paragraph left open before it.
  removeType(Grammar::paragraphCategories(), kSidebar, "periph");
  return openElement<PeriphNode>(t.name, "periph", taggerAttribs(t), t.pos);
}

NodePtr ParserImpl::h_esb(const Tag& t, std::string_view) {
  removeType(Grammar::paragraphCategories(), kSidebar, "sidebar");
  return openStyled(t, "sidebar");
}

NodePtr ParserImpl::h_esbe(const Tag&, std::string_view) { return removeTag("esb"); }

NodePtr ParserImpl::h_ref(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  return openElement(t.name, "ref", taggerAttribs(t), t.pos);
}

NodePtr ParserImpl::h_rem(const Tag& t, std::string_view name) {
  if (version < kV32) return h_para(t, name);
  if (t.isend) return removeTag(t.name);
  removeType(Grammar::paragraphCategories(), kSidebar, "para");
  auto node = openPara(t, t.name);
  // The remark ends with its line: markers on it are plain text.
  lexer.readLine();
  lexer.appendtag(t.name + "*");
  return node;
}

NodePtr ParserImpl::h_tr(const Tag& t, std::string_view) {
  removeTag("tr", true);
  if (!isElem(top(), "table")) {
    removeType(Grammar::paragraphCategories(), {}, "table");
    openElement(" table", "table", {}, t.pos);
  }
  return openStyled(t, "row");
}

NodePtr ParserImpl::h_cell(const Tag& t, std::string_view) {
  removeType({"cell"}, {"row"}, "cell");
  if (t.isend) return top();
  return openStyled(t, "cell");
}

NodePtr ParserImpl::h_char(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  auto t0 = top();
  if (isKind(t0, NodeKind::Attrib) && (t0->tag == "cp" || t0->tag == "vp")) {
    // A character style inside \cp or \vp: the text is not a number after all.
    auto& an = static_cast<AttribNode&>(*t0);
    auto owner = an.owner();
    removeParser(t0);
    closeNode(t0);
    if (owner && owner->element) owner->element->erase(an.attrib());
    openElement(t0->tag, "char", {{"style", t0->tag}}, t.pos);
  }
  return openStyled(t, "char");
}

NodePtr ParserImpl::h_introchar(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  return openStyled(t, "char");
}

NodePtr ParserImpl::h_fig(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  return openStyled(t, "figure");
}

NodePtr ParserImpl::h_note(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  return openElement<NoteNode>(t.name, "note", styledAttribs(t, t.name), t.pos);
}

NodePtr ParserImpl::h_notechar(const Tag& t, std::string_view name) {
  removeType({std::string(grammar.category(name))}, {"note"}, "char");
  if (t.isend) return top();
  return openStyled(t, "char");
}

NodePtr ParserImpl::h_xt(const Tag& t, std::string_view) {
  auto t0 = top();
  bool removed = false;
  if (t0 && t0->element) {
    auto style = t0->element->get("style");
    if (style && _getcategory(*style) == "crossreferencechar") {
      removeType({"crossreferencechar"}, {}, "char");
      removed = true;
    }
  }
  if (!t.isend) return openStyled(t, "char");
  if (!removed) return removeTag("xt");
  return top();
}

NodePtr ParserImpl::h_milestone(const Tag& t, std::string_view) {
  if (t.isend) {
    auto t0 = top();
    if (t0 && t0->element && t0->element->get("x-bare") == std::optional<std::string>("true") &&
        _getcategory(t0->tag) != "standalone")
      t0->element->erase("x-bare");
    return removeTag(t.name);
  }
  return openElement<MsNode>(t.name, "ms", styledAttribs(t, t.name), t.pos);
}

NodePtr ParserImpl::h_standalone(const Tag& t, std::string_view) {
  auto t0 = top();
  if (!t0) return parent;
  auto el = makeElement("ms", {{"style", t.name}, {"x-bare", "true"}}, t0->element, t.pos);
  t0->addChild(el);
  return top();
}

NodePtr ParserImpl::h_unknown(const Tag& t, std::string_view) {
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
  auto node = openStyled(t, "ms");
  node->element->set("x-bare", "true");
  return node;
}

}  // namespace detail
}  // namespace markweft
