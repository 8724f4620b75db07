/*
 * Compiles a RELAX NG grammar with USFM annotations into a tree of parsers. The constructor
 * indexes the defines and reads aliases, terminals and the start element; `parseRef` then walks
 * one define through `proc_children`, which sorts the children, replaces aliases and hands them to
 * a handler by local name. Handlers ask the back end to add groups and matchers under the current
 * group, and recurse. Stacks of open defines and elements tell nested handlers where a match id
 * belongs and which element takes property values, so pushes and pops must stay paired.
 */
#include "markweft/validating/usfmgrammar.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "markweft/ustring.h"

namespace markweft::validating {

namespace {

bool isUsfm(const ParentElement& e) { return namespaceOf(e.tag) == usfmNamespace; }

std::optional<std::string> usfmAttr(const ParentElement& e, std::string_view local) {
  return e.get(qualified(usfmNamespace, local));
}

// The comparison is exact: "True" or "yes" counts as false.
bool truthy(const std::optional<std::string>& v) { return v && (*v == "true" || *v == "1"); }

// A whole number of an annotation: empty or absent is 0.
int wholeNumber(const std::optional<std::string>& v, std::string_view what) {
  if (!v || v->empty()) return 0;
  auto n = parseAsciiInt(strip(*v));
  if (!n) throw InvalidValueError("invalid literal for " + std::string(what) + ": '" + *v + "'");
  return static_cast<int>(*n);
}

// The text of the first child `name` element, or no value.
std::optional<std::string> childName(const ParentElement& e) {
  // The namespace is not checked and the first `name` wins. One without text gives "", not no
  // value, so the callers' "*" applies when the element is absent.
  for (auto& c : e.children())
    if (localName(c->tag) == "name") return strip(c->text.value_or(""));
  return std::nullopt;
}

// Python's str.isupper(): some cased character and no lower-case one.
bool allUpper(std::string_view s) {
  // Digits and signs alone give false, as do empty strings. `match` relies on this to tell a
  // terminal such as TEXT from literal text that needs quotes.
  bool cased = false;
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return false;
    if (c >= 'A' && c <= 'Z') cased = true;
  }
  return cased;
}

}  // namespace

// "{ns}define" gives "define"; a tag without a closing brace comes back whole. The result is a
// view into `tag`, which must outlive it.
std::string_view localName(std::string_view tag) {
  if (!tag.starts_with('{')) return tag;
  auto close = tag.find('}');
  return close == std::string_view::npos ? tag : tag.substr(close + 1);
}

std::string_view namespaceOf(std::string_view tag) {
  if (!tag.starts_with('{')) return {};
  auto close = tag.find('}');
  // For "{ab}c" the brace is at 3, so two characters from offset 1 give "ab".
  return close == std::string_view::npos ? std::string_view() : tag.substr(1, close - 1);
}

std::string qualified(std::string_view ns, std::string_view local) {
  // Without a namespace no braces are written, which is the form `localName` and `namespaceOf`
  // read back as a plain name.
  if (ns.empty()) return std::string(local);
  std::string q = "{";
  q += ns;
  q += '}';
  q += local;
  return q;
}

ElementPtr readGrammarDoc(const Source& src) {
  XmlParseOptions o;
  // Needed because the compiler tells grammar elements from annotations by the "{namespace}" part
  // of their tags.
  o.namespaces = true;
  o.srcname = getSrcName(src);
  // A guessed source without a name is taken to be the XML text itself; other sources are read
  // first.
  bool literal = src.kind() == Source::Kind::Guess && o.srcname.empty();
  return parseXmlText(literal ? src.value() : readsrcBytes(src), o);
}

// ---- the compiler ----

UsfmGrammarParser::UsfmGrammarParser(ElementPtr d, std::shared_ptr<UsfmParserBackend> backend, bool flattenre,
                                     std::string hrefprefix)
    : doc(std::move(d)),
      back_(backend ? std::move(backend) : std::make_shared<UsfmParserBackend>()),
      flattenre_(flattenre),
      hrefprefix_(std::move(hrefprefix)) {
  if (!doc) throw InvalidValueError("no grammar document");
  // Defines are found at any depth, and the first one of a name is kept; later ones with that name
  // are ignored.
  for (auto& e : doc->iter())
    if (localName(e->tag) == "define" && namespaceOf(e->tag) == rngNamespace)
      if (auto n = e->get("name"); n && !defineElements_.contains(*n)) defineElements_[*n] = e;
  for (auto& c : doc->children()) {
    std::string_view local = localName(c->tag);
    if (isUsfm(*c) && local == "alias") {
      std::string name = c->get("name", "");
      // Aliases are looked up by the local name of the element that uses them, so the prefix has
      // to go.
      if (name.starts_with("usfm:")) name.erase(0, 5);
      if (!c->hasChildren()) continue;
      const ElementPtr& t = c->children().front();
      // The first child is the template. `def` names the attribute that receives the text of the
      // using element in `substituteAlias`.
      aliases[name] = AttribElement{t->tag, t->attrib, c->get("def")};
    } else if (isUsfm(*c) && local == "terminal") {
      std::string name = c->get("name", "");
      // Expanded as it is read, so a terminal can use the variables set before it in the document,
      // not those that follow.
      std::string value = expandvars(std::string_view(c->get("value", "")));
      vars[name] = value;
      back_->add_terminal(name, value);
    } else if (local == "start" && namespaceOf(c->tag) == rngNamespace) {
      start = c;
    }
  }
}

// Replaces "${name}" by the variable's value without its first and last character, the delimiters.
// With NUM as "/[0-9]+/", "/${NUM}x/" becomes "/[0-9]+x/". An unknown name stays as the bare name,
// an unclosed "${" is copied as it stands, and nothing is replaced when `flattenre_` is off.
std::string UsfmGrammarParser::expandvars(std::string_view s) const {
  if (!flattenre_) return std::string(s);
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto open = s.find("${", i);
    if (open == std::string_view::npos) break;
    auto close = s.find('}', open + 2);
    if (close == std::string_view::npos) break;
    out.append(s.substr(i, open - i));
    std::string name(s.substr(open + 2, close - open - 2));
    auto it = vars.find(name);
    if (it == vars.end()) {
      out += name;
    } else {
      const std::string& v = it->second;
      out += expandvars(v.size() >= 2 ? std::string_view(v).substr(1, v.size() - 2) : std::string_view());
    }
    i = close + 1;
  }
  out.append(s.substr(i));
  return out;
}

std::optional<std::string> UsfmGrammarParser::expandvarsOpt(const std::optional<std::string>& s) const {
  // An absent attribute stays absent, so callers add no matcher for it.
  if (!s) return std::nullopt;
  return expandvars(std::string_view(*s));
}

// An element's own order wins. Without one, a wrapper whose single child is a group takes that
// group's order, so an `optional` around a group of order 2 sorts as 2. Everything else counts as
// 0.
int UsfmGrammarParser::getorder(const ParentElement& e) {
  auto own = usfmAttr(e, "order");
  if (!own) {
    std::string_view l = localName(e.tag);
    if ((l == "optional" || l == "oneOrMore" || l == "zeroOrMore" || l == "group") && e.size() == 1) {
      const ParentElement& only = *e.children().front();
      if (localName(only.tag) == "group" && usfmAttr(only, "order")) return wholeNumber(usfmAttr(only, "order"), "order");
    }
  }
  return wholeNumber(own, "order");
}

const ElementPtr& UsfmGrammarParser::get_ref(const std::string& name) const {
  auto it = defineElements_.find(name);
  if (it == defineElements_.end()) throw OutOfRangeError(name + " not in grammar");
  return it->second;
}

// Compiles the define `name` into the back end's top group. Names in `flattens` are inlined where
// they are used, and names listed there with a leading "+" are left out. With `flattenall` other
// defines are compiled on first use; without it they must already be in `defines`.
Group* UsfmGrammarParser::parseRef(const std::string& name, const std::set<std::string>& flattens, bool flattenall) {
  flattens_ = flattens;
  flattenall_ = flattenall;
  if (flattenall) defines.clear();
  // Capture numbers start at 1 again for this tree, together with the ids they belong to.
  idcount_ = 1;
  ids_.clear();
  const ElementPtr& def = get_ref(name);
  curr = back_->top();
  // `match` reads the back of this stack, so it must hold a name before any child is compiled.
  groups_ = {name};
  groupings_.clear();
  elementlist_.clear();
  proc_children(*def, curr, false);

  // Compile every text matcher that can run, so a bad pattern shows now.
  std::unordered_set<const Parser*> seen;
  std::vector<const Parser*> todo{curr};
  while (!todo.empty()) {
    const Parser* p = todo.back();
    todo.pop_back();
    // A define that refers to itself makes a cycle; without this check the walk would not end.
    if (!seen.insert(p).second) continue;
    if (auto* s = dynamic_cast<const String*>(p)) s->prepare();
    if (auto* g = dynamic_cast<const Group*>(p))
      for (auto* c : g->children) todo.push_back(c);
  }
  return curr;
}

// Builds the element an alias stands for: the template's attributes first, then those of the using
// element over them, and last its text in the default attribute. Children of the using element are
// not carried over. The caller must have checked that the alias exists.
ElementPtr UsfmGrammarParser::substituteAlias(const ElementPtr& use) const {
  const AttribElement& t = aliases.at(std::string(localName(use->tag)));
  Attributes a = t.attrib;
  for (auto& [k, v] : use->attrib) a.set(k, v ? expandvars(std::string_view(*v)) : v);
  if (use->text && !use->text->empty() && t.default_) a.set(*t.default_, use->text);
  return ParentElement::make(t.tag, std::move(a));
}

UsfmGrammarParser::Handler UsfmGrammarParser::handlerFor(std::string_view l) const {
  // Keyed by local name alone, so grammar elements and annotations share one table. Names not in
  // it give null and are passed over, `name` and `param` among them.
  static const std::map<std::string_view, Handler> table{
      {"element", &UsfmGrammarParser::element},       {"attribute", &UsfmGrammarParser::attribute},
      {"match", &UsfmGrammarParser::match},           {"matchpair", &UsfmGrammarParser::matchpair},
      {"optional", &UsfmGrammarParser::optional},     {"group", &UsfmGrammarParser::group},
      {"choice", &UsfmGrammarParser::choice},         {"oneOrMore", &UsfmGrammarParser::oneOrMore},
      {"zeroOrMore", &UsfmGrammarParser::zeroOrMore}, {"interleave", &UsfmGrammarParser::interleave},
      {"value", &UsfmGrammarParser::value},           {"ref", &UsfmGrammarParser::ref},
      {"data", &UsfmGrammarParser::data},             {"properties", &UsfmGrammarParser::properties},
      {"text", &UsfmGrammarParser::text},
  };
  auto it = table.find(l);
  return it == table.end() ? nullptr : it->second;
}

// Compiles the children of `e` from position `start` of the sorted list into `res`, and gives the
// group that was current at the end. With `skip`, as set for attributes, children other than
// `match` and `matchpair` are passed over.
Group* UsfmGrammarParser::proc_children(const ParentElement& e, Group* res, bool skip, std::size_t start) {
  // A copy, because sorting must not reorder the document: a define can be compiled more than
  // once, and a wrapping `match` sorts the same children again.
  std::vector<ElementPtr> kids(e.children().begin(), e.children().end());
  // The sort is stable, so children of equal order keep their document order. It runs before
  // aliases are replaced, so the order is read from the using element and not from the template.
  std::stable_sort(kids.begin(), kids.end(),
                   [](const ElementPtr& a, const ElementPtr& b) { return getorder(*a) < getorder(*b); });
  Group* cur = res;
  for (std::size_t i = start; i < kids.size(); ++i) {
    ElementPtr c = kids[i];
    if (isUsfm(*c) && aliases.contains(std::string(localName(c->tag)))) c = substituteAlias(c);
    // The repetition group becomes the current one, so this child and the siblings after it go
    // inside it.
    if (auto many = usfmAttr(*c, "many")) {
      Group* g = *many == "+" ? back_->append_plus(cur) : *many == "?" ? back_->append_opt(cur)
                 : *many == "*" ? back_->append_star(cur) : nullptr;
      if (g) {
        // The final merge fills just the group that is current at the end, so the values gathered
        // so far move along with it.
        if (!cur->propmap.empty()) g->propmap = cur->propmap;
        cur = g;
      }
    }
    if (truthy(usfmAttr(*c, "ignore"))) continue;
    std::string_view local = localName(c->tag);
    if (skip && !(local == "match" || local == "matchpair")) continue;
    Handler h = handlerFor(local);
    if (!h) continue;
    // A match that wraps its following siblings ends the loop.  (The siblings
    // are taken from `kids`, so it is handed the sorted list's position.)
    if (!(this->*h)(*c, cur, skip, i, e)) break;
  }
  // Passes property values up one level; as each nested call does the same, they climb from a
  // `value` towards the enclosing groups.
  for (Parser* p : cur->children)
    if (auto* g = dynamic_cast<Group*>(p))
      for (auto& [k, v] : g->propmap) cur->propmap.set(k, v);
  return cur;
}

Group* UsfmGrammarParser::element(const ParentElement& e, Group* cur, bool, std::size_t, const ParentElement&) {
  auto grouping = usfmAttr(e, "grouping");
  if (grouping) groupings_.push_back(wholeNumber(grouping, "grouping"));
  Group* g = back_->elem_start(cur, childName(e).value_or("*"));
  // While the children are compiled, the top of this stack is the element that `value` and
  // `compileRef` store property values on.
  elementlist_.push_back(g);
  proc_children(e, g, false);
  elementlist_.pop_back();
  if (grouping) groupings_.pop_back();
  return back_->elem_end(g);
}

Group* UsfmGrammarParser::attribute(const ParentElement& e, Group* cur, bool, std::size_t, const ParentElement&) {
  auto grouping = usfmAttr(e, "grouping");
  if (grouping) groupings_.push_back(wholeNumber(grouping, "grouping"));
  Group* g = back_->attrib_start(cur, childName(e).value_or("*"), usfmAttr(e, "fallback-from"));
  // Skipping is on, so the content of an attribute is reached through a `match` that wraps its
  // siblings, which turns skipping off again. The attribute is not put on `elementlist_`, so
  // property values found inside go to the enclosing element.
  proc_children(e, g, true);
  if (grouping) groupings_.pop_back();
  return back_->attrib_end(g);
}

// Opens the group and compiles the children into it, as the next handlers do with their own kinds
// of group. The result tells `proc_children` to go on with the next sibling; null is kept for a
// `match` that has already taken them.
Group* UsfmGrammarParser::optional(const ParentElement& e, Group* cur, bool skip, std::size_t, const ParentElement&) {
  Group* g = back_->append_opt(cur);
  proc_children(e, g, skip);
  return g;
}

Group* UsfmGrammarParser::oneOrMore(const ParentElement& e, Group* cur, bool skip, std::size_t, const ParentElement&) {
  Group* g = back_->append_plus(cur);
  proc_children(e, g, skip);
  return g;
}

Group* UsfmGrammarParser::zeroOrMore(const ParentElement& e, Group* cur, bool skip, std::size_t,
                                     const ParentElement&) {
  Group* g = back_->append_star(cur);
  proc_children(e, g, skip);
  return g;
}

Group* UsfmGrammarParser::interleave(const ParentElement& e, Group* cur, bool skip, std::size_t,
                                     const ParentElement&) {
  Group* g = back_->append_interleave(cur);
  proc_children(e, g, skip);
  return g;
}

Group* UsfmGrammarParser::choice(const ParentElement& e, Group* cur, bool skip, std::size_t, const ParentElement&) {
  // (The top grouping number is what the back end would be given to group
  // the alternatives by; this back end does not use it.)
  Group* g = back_->append_or(cur);
  // Each child becomes an alternative. The engine commits to the first that matches, so the sorted
  // order of the children decides which one wins.
  proc_children(e, g, skip);
  return g;
}

Group* UsfmGrammarParser::group(const ParentElement& e, Group* cur, bool skip, std::size_t, const ParentElement&) {
  if (auto alt = usfmAttr(e, "alt")) {
    // The group's own content is the first alternative and the `alt` define the second.
    Group* ch = back_->append_or(cur);
    Group* g = back_->append_seq(ch);
    proc_children(e, g, skip);
    compileRef(*alt, ch, skip);
    return ch;
  }
  Group* g = back_->append_seq(cur);
  proc_children(e, g, skip);
  return g;
}

Group* UsfmGrammarParser::ref(const ParentElement& e, Group* cur, bool skip, std::size_t, const ParentElement&) {
  Group* target = cur;
  // Here the `alt` define comes first and the named one second, the reverse of `group`.
  if (auto alt = usfmAttr(e, "alt")) {
    target = back_->append_or(cur);
    compileRef(*alt, target, skip);
  }
  if (auto name = e.get("name")) compileRef(*name, target, skip);
  return target;
}

// Adds a use of the define `name` to `cur` in one of three ways: inlined, left out, or as a define
// shared by its uses. An inlined define must not lead back to itself, since its children are
// compiled afresh at every use.
void UsfmGrammarParser::compileRef(const std::string& name, Group* cur, bool skip) {
  if (flattens_.contains(name)) {
    groups_.push_back(name);
    proc_children(*get_ref(name), cur, skip);
    groups_.pop_back();
    return;
  }
  if (flattens_.contains("+" + name)) return;
  if (!defines.contains(name) && flattenall_) {
    const ElementPtr& def = get_ref(name);
    Group* d = back_->add_define(name, cur);
    defines[name] = d;  // before its children, so that a reference to itself finds it
    // Match ids are kept per define, so the name must be on the stack while its children are
    // compiled.
    groups_.push_back(name);
    proc_children(*def, d, skip);
    groups_.pop_back();
    return;
  }
  auto it = defines.find(name);
  if (it == defines.end()) throw OutOfRangeError(name + " not in grammar");
  // A repeated use does not compile the children again, so the property values they gathered are
  // copied to the enclosing element here. For a define still being compiled, these are the ones
  // found so far.
  if (!elementlist_.empty())
    for (auto& [k, v] : it->second->propmap) elementlist_.back()->propmap.set(k, v);
  back_->ref(name, cur);
}

Group* UsfmGrammarParser::value(const ParentElement& e, Group* cur, bool, std::size_t, const ParentElement&) {
  std::string t = e.text.value_or("");
  // The quotes mark the text as a literal for the back end.
  back_->match("\"" + t + "\"", cur, false);
  // Stored on the enclosing element and also on the current group, from which `proc_children`
  // passes it upwards.
  if (auto pv = usfmAttr(e, "propval")) {
    if (!elementlist_.empty()) elementlist_.back()->propmap.set(t, *pv);
    cur->propmap.set(t, *pv);
  }
  return cur;
}

Group* UsfmGrammarParser::data(const ParentElement& e, Group* cur, bool, std::size_t, const ParentElement&) {
  // A string takes the first annotated pattern, then the first `param` named pattern, then TEXT.
  // An integer is plain digits without a sign. Other types, or none, add no matcher.
  std::string type = e.get("type", "");
  if (type == "string") {
    std::optional<std::string> pattern;
    for (auto& c : e.children())
      if (isUsfm(*c) && localName(c->tag) == "pattern") {
        pattern = expandvars(std::string_view(c->get("name", "")));
        break;
      }
    if (!pattern)
      for (auto& c : e.children())
        if (localName(c->tag) == "param" && c->get("name") == "pattern") {
          // The parameter holds a bare expression, so "[A-Z]+" is passed on as "/[A-Z]+/", the
          // form that `match` also leaves unquoted.
          pattern = std::string("/");
          *pattern += c->text.value_or("");
          *pattern += '/';
          break;
        }
    back_->match(pattern.value_or("TEXT"), cur, false);
  } else if (type == "integer") {
    back_->match("/[0-9]+/", cur, false);
  } else if (type == "boolean") {
    back_->match("BOOL", cur, false);
  }
  return cur;
}

Group* UsfmGrammarParser::properties(const ParentElement& e, Group* cur, bool, std::size_t, const ParentElement&) {
  // Matches no text: the attributes are just stored on the current group, without their namespace.
  for (auto& [k, v] : e.attrib) cur->properties.set(std::string(localName(k)), v.value_or(""));
  return cur;
}

Group* UsfmGrammarParser::text(const ParentElement& e, Group* cur, bool skip, std::size_t, const ParentElement&) {
  // Opens no group of its own, so an element without children adds nothing.
  proc_children(e, cur, skip);
  return cur;
}

// Builds a sequence of `before`, a core and `after`. The core is the `match` text, a
// back-reference, or, when neither is given, the siblings that follow. With `before` X and `after`
// Y in front of a `data`, the result is X, the data, Y.
Group* UsfmGrammarParser::match(const ParentElement& e, Group* cur, bool, std::size_t index,
                                const ParentElement& parent) {
  Group* seq = back_->append_seq(cur);
  if (auto before = expandvarsOpt(e.get("before"))) back_->match(*before, seq, true);
  Group* into = seq;
  bool dump = truthy(e.get("dump"));
  auto matchid = e.get("matchid");
  if (matchid) {
    // The key includes the innermost define, so the same id in two defines gets two numbers, while
    // the same define inlined twice reuses its number.
    auto key = std::make_pair(groups_.back(), *matchid);
    auto it = ids_.find(key);
    int n = it != ids_.end() ? it->second : (ids_[key] = idcount_++);
    into = back_->append_seq(back_->append_seq(seq), n);
  }
  bool wrapsRest = false;
  auto mv = e.get("match");
  auto matchref = e.get("matchref");
  // A pair of single quotes counts as no text and falls through to the next cases.
  if (mv && !mv->empty() && *mv != "''") {
    std::string v = expandvars(std::string_view(*mv));
    // Bare text gets quotes, so \p becomes '\p'. Upper-case names stay terminals, and text that
    // already starts with a quote or a slash is left alone.
    if (!allUpper(v) && !v.starts_with('\'') && !v.starts_with('"') && !v.starts_with('/')) v = "'" + v + "'";
    // A match with an id is kept even when `dump` is set, because back-references compare with its
    // text.
    back_->match(v, into, matchid ? false : dump);
  } else if (matchref && !matchref->empty()) {
    // Searches from the innermost open define outwards, so the nearest use of an id wins. The
    // match that carries the id must have been compiled earlier, or no matcher is added.
    for (auto scope = groups_.rbegin(); scope != groups_.rend(); ++scope) {
      auto it = ids_.find({*scope, *matchref});
      if (it != ids_.end()) {
        back_->backref(it->second, into, dump);
        break;
      }
    }
  } else {
    // Starts after this element, otherwise it would wrap itself again without end. Skipping is off
    // so that the `data` or `ref` of an attribute is compiled too.
    proc_children(parent, into, false, index + 1);
    wrapsRest = true;
  }
  if (auto after = expandvarsOpt(e.get("after"))) back_->match(*after, seq, true);
  // Null stops the caller's loop; going on would compile the wrapped siblings a second time.
  return wrapsRest ? nullptr : seq;
}

Group* UsfmGrammarParser::matchpair(const ParentElement& e, Group* cur, bool, std::size_t, const ParentElement&) {
  Group* ctx = cur;
  // With a fallback, the pair is the second alternative of a choice and is tried where the
  // fallback does not match.
  if (auto fb = expandvarsOpt(e.get("fallback"))) {
    ctx = back_->append_or(cur);
    back_->match(*fb, ctx, false);
  }
  Group* seq = back_->append_seq(ctx);
  // The list is in the order of the text. `first` and `second` keep their values and the three
  // others are dumped; absent parts add nothing.
  for (std::string_view f : {"before", "first", "between", "second", "after"})
    if (auto v = expandvarsOpt(e.get(f))) back_->match(*v, seq, !(f == "first" || f == "second"));
  return seq;
}

std::shared_ptr<const CompiledGrammar> compileGrammar(const ElementPtr& doc, const std::string& start) {
  auto back = std::make_shared<UsfmParserBackend>();
  UsfmGrammarParser p(doc, back);
  Group* root = p.parseRef(start);
  // The root is a plain pointer, so the result holds the back end beside it; the compiler object
  // itself ends here.
  return std::make_shared<CompiledGrammar>(back, root);
}

}  // namespace markweft::validating
