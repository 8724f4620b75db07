/*
 * Checks a USX element tree against a RELAX NG grammar and, guided by the usfm annotations in that
 * grammar, writes the tree as USFM. `RelaxValidator` recurses over the grammar's patterns, while a
 * `ValidatorState` cursor walks the children of one element or one attribute value; a nested
 * element gets its own cursor, whose results join the outer one only on success. `USXConverter`
 * follows the same walk and appends a piece of text to the results at each annotation it meets,
 * and `usxtousfm` joins the pieces. Alternatives are tried in place, so every `push` on a cursor
 * must be answered by one `pop` (undo) or `drop` (keep).
 */
#include "markweft/validating/usxparser.h"

#include <functional>

#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/validating/usfmgrammar.h"

namespace markweft::validating {

namespace {

bool isRng(const ParentElement& e) { return namespaceOf(e.tag) == rngNamespace; }
bool isUsfm(const ParentElement& e) { return namespaceOf(e.tag) == usfmNamespace; }

// Attributes a grammar never names: internal ones (a leading blank) and
// namespace declarations.
bool unnamedAttribute(std::string_view k) {
  return k.starts_with(' ') || k == "xmlns" || k.starts_with("xmlns:");
}

// The part of a name after its namespace prefix or "{uri}".
std::string_view afterPrefix(std::string_view tag) {
  // The last ':' or '}' is taken because a uri may hold colons itself: "{urn:x}vid" gives "vid",
  // as does "ns0:vid".
  auto p = tag.find_last_of(":}");
  return p == std::string_view::npos ? tag : tag.substr(p + 1);
}

// A written field of a usfm annotation: its "out" form when there is one;
// a quoted value with its backslash pairs read; anything else (a terminal
// name, a pattern) is not written.
std::optional<std::string> field(const ParentElement& e, const std::string& name) {
  // For the name "match" the attribute "matchout" is looked up before "match", so a grammar can
  // write something other than what it reads.
  auto v = e.get(name + "out");
  if (!v) v = e.get(name);
  if (!v) return std::nullopt;
  // An empty field is still a field: `usfm_match` then writes an empty piece instead of falling
  // back to the current text.
  if (v->empty()) return std::string();
  if ((*v)[0] != '\'') return std::nullopt;
  std::string_view in = std::string_view(*v).substr(1, v->size() >= 2 ? v->size() - 2 : 0);
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Between the quotes, two backslashes, "p", a backslash and "n" become one backslash, "p" and
    // a line feed. A single backslash at the very end has no partner and is kept as it is.
    if (in[i] == '\\' && i + 1 < in.size()) {
      ++i;
      out += in[i] == 'n' ? '\n' : in[i];
      continue;
    }
    out += in[i];
  }
  return out;
}

bool anyCaseTrue(const std::optional<std::string>& v) {
  if (!v) return false;
  std::string l = lowerAscii(*v);
  return l == "true" || l == "1";
}

}  // namespace

// Puts a backslash before each backslash and tilde and before a pair of slashes. A pair is
// consumed whole, so "a//b" becomes "a\//b", and in "a///b" only the first two slashes form a
// pair; a lone slash stays plain.
std::string escapeContent(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' || c == '~' || (c == '/' && i + 1 < s.size() && s[i + 1] == '/')) {
      out += '\\';
      out += c;
      if (c == '/') out += s[++i];
      continue;
    }
    out += c;
  }
  return out;
}

// Unlike `escapeContent` this escapes both kinds of quote, which could otherwise end the value
// early, and leaves slashes alone.
std::string escapeAttribute(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\' || c == '~' || c == '"' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

// ---- the cursor ----

ValidatorState::ValidatorState(ElementPtr root, USXConverter* ctx) : index(1), context(ctx) { element = root; }

// `parent` and `element` are the same node here: the cursor walks the children of `e` and its
// attributes belong to `e` too. `setcurr` must come last, as it needs `parent` and `mixed_` to
// decide whether the leading text is skipped.
ValidatorState ValidatorState::content(const ElementPtr& e, bool mixed, USXConverter* ctx) {
  ValidatorState s;
  s.parent = e;
  s.element = e;
  s.mixed_ = mixed;
  s.context = ctx;
  s.setcurr();
  return s;
}

ValidatorState ValidatorState::attributeValue(const std::string& k, const std::string& v, USXConverter* ctx) {
  ValidatorState s;
  s.key = k;
  s.value_ = v;
  s.context = ctx;
  s.setcurr();
  return s;
}

// Positions alternate between text and elements: even ones are texts, odd ones children. With two
// children, 0 is the parent's text, 1 the first child, 2 its tail, 3 the second child and 4 its
// tail, so the last is 2 * 2 = 4. Without a parent there is one position: 0 for an attribute's
// value, 1 for the root element.
std::size_t ValidatorState::lastPosition() const {
  if (parent) return 2 * parent->size();
  return key ? 0 : 1;
}

bool ValidatorState::skippable(std::size_t i) const {
  // An attribute's value is walked even when empty: "" is a string.
  if (!parent) return false;
  if (i % 2 == 1) return false;
  const std::optional<std::string>& t = i == 0 ? parent->text : parent->children()[i / 2 - 1]->tail;
  if (!t || t->empty()) return true;
  if (!isempty(std::string_view(*t))) return false;
  // In mixed content a blank after a child separates words.
  return !(mixed_ && i != 0);
}

// Moves on to the next position that counts, or to the end. With one child and no text around it,
// position 0 is skipped and the cursor rests on 1; after that child, position 2 is both last and
// empty, so `atend` is set while `index` stays at 2.
void ValidatorState::setcurr() {
  while (!atend && skippable(index)) {
    if (index >= lastPosition())
      atend = true;
    else
      ++index;
  }
}

// Leaves the current position; false means that nothing more is left. Passing a text at the last
// position changes only `atend`, not `index`, so both are needed to tell whether a cursor has
// moved.
bool ValidatorState::advance() {
  if (atend) return false;
  if (index >= lastPosition()) {
    atend = true;
    return false;
  }
  ++index;
  setcurr();
  return !atend;
}

const std::string* ValidatorState::currentText() const {
  if (atend || index % 2 == 1) return nullptr;
  if (!parent) return key && value_ ? &*value_ : nullptr;
  const std::optional<std::string>& t = index == 0 ? parent->text : parent->children()[index / 2 - 1]->tail;
  return t ? &*t : nullptr;
}

ElementPtr ValidatorState::currentElement() const {
  if (atend || index % 2 == 0) return nullptr;
  if (!parent) return key ? nullptr : element;
  return parent->children()[(index - 1) / 2];
}

// Results and stored match texts are saved as lengths only, since going back means cutting off
// what was appended since. The attributes already used are copied whole.
void ValidatorState::push() {
  stack_.push_back(Saved{index, atend, attributes, results.size(), context ? context->matchids.size() : 0});
}

void ValidatorState::pop() {
  Saved s = std::move(stack_.back());
  stack_.pop_back();
  index = s.index;
  atend = s.atend;
  attributes = std::move(s.attributes);
  results.resize(s.results);
  if (context && context->matchids.size() > s.matchids) context->matchids.resize(s.matchids);
}

void ValidatorState::drop() { stack_.pop_back(); }

// Moves the pieces of a finished inner cursor behind those of this one, which keeps the output in
// document order, and leaves `other` without results.
void ValidatorState::update(ValidatorState& other) {
  results.insert(results.end(), std::make_move_iterator(other.results.begin()),
                 std::make_move_iterator(other.results.end()));
  other.results.clear();
}

// `validate` succeeds once its patterns are satisfied, even when content remains; this is the
// check that refuses the rest. It names the first content or attribute that no pattern took, and
// has nothing to report for a root or attribute value cursor.
std::optional<std::string> ValidatorState::leftover() const {
  if (!parent) return std::nullopt;
  if (!atend) return "content " + str();
  for (auto& [k, v] : parent->attrib)
    if (!unnamedAttribute(k) && !attributes.contains(k)) return "attribute " + k;
  return std::nullopt;
}

std::string ValidatorState::str() const {
  std::string cur;
  if (auto* t = currentText())
    cur = *t;
  else if (auto e = currentElement())
    cur = e->tag;
  return cur + " at " + std::to_string(index) + " in " + (parent ? parent->tag : std::string());
}

// ---- the validator ----

RelaxValidator::RelaxValidator(ElementPtr g) : grammar(std::move(g)) {
  if (!grammar) throw InvalidValueError("no grammar document");
  for (auto& e : grammar->iter()) {
    if (!isRng(*e)) continue;
    std::string_view l = localName(e->tag);
    if (l == "start" && !start) start = e;
    // The first define of a name wins and later ones are passed over, as with `start`.
    if (l == "define")
      if (auto n = e->get("name"); n && !defines.contains(*n)) defines[*n] = e;
  }
}

// The final cursor is handed out only on success; its `results` then hold the collected pieces in
// order.
std::pair<Failure, std::optional<ValidatorState>> RelaxValidator::parse(const ElementPtr& root) {
  if (!start) return {Failure("The grammar has no start"), std::nullopt};
  ValidatorState s = newTop(root);
  Failure f = validate(*start, s);
  if (!f) return {f, std::nullopt};
  return {f, std::move(s)};
}

bool RelaxValidator::isPattern(const ParentElement& e) const { return isRng(e); }

// Matches the child patterns one after another, as a sequence. A `Failure` without a message
// counts as true and means success. On failure the cursor is put back as it was found, which
// `test_optional` and `test_repeat` rely on; on success its new position is kept.
Failure RelaxValidator::validate(const ParentElement& pattern, ValidatorState& s) {
  s.push();
  for (auto& c : pattern.children()) {
    if (!isPattern(*c)) continue;
    Failure f = proc_child(*c, s);
    if (!f) {
      s.pop();
      return f;
    }
  }
  s.drop();
  return Failure();
}

Failure RelaxValidator::proc_child(const ParentElement& p, ValidatorState& s) {
  if (isRng(p)) {
    std::string_view l = localName(p.tag);
    if (l == "element") return test_element(p, s);
    if (l == "attribute") return test_attribute(p, s);
    // `testname` has already judged the name before the children of an element or attribute
    // pattern are walked, so here a name class just counts as matched.
    if (l == "name" || l == "anyName" || l == "nsName") return Failure();
    if (l == "empty") return test_empty(p, s);
    if (l == "group") return validate(p, s);
    if (l == "choice") return test_choice(p, s);
    if (l == "optional") return test_optional(p, s);
    if (l == "zeroOrMore") return test_repeat(p, s, false);
    if (l == "oneOrMore") return test_repeat(p, s, true);
    if (l == "interleave") return test_interleave(p, s);
    if (l == "text") return test_text(p, s);
    if (l == "data") return test_data(p, s);
    if (l == "value") return test_value(p, s);
    if (l == "ref") return test_ref(p, s);
  }
  return Failure("Unknown grammar element " + std::string(localName(p.tag)) + " in " + s.str());
}

// Decides whether a name class covers `tag`; a choice does so when one of its members does, and an
// "except" takes names out of a wildcard. Any other pattern covers nothing.
bool RelaxValidator::nameClassAccepts(const ParentElement& nc, const std::string& tag) const {
  std::string_view l = localName(nc.tag);
  auto exceptAccepts = [&] {
    for (auto& c : nc.children())
      if (localName(c->tag) == "except")
        for (auto& x : c->children())
          if (nameClassAccepts(*x, tag)) return true;
    return false;
  };
  if (l == "name") {
    std::string want = strip(nc.text.value_or(""));
    // Prefixes cannot be resolved in the tree: a name in a namespace is
    // compared by its local part.
    if (!nc.get("ns", "").empty()) return afterPrefix(tag) == want;
    return tag == want;
  }
  if (l == "anyName") return !exceptAccepts();
  if (l == "nsName") {
    std::string ns = nc.get("ns", "");
    // Only the presence of a prefix or "{uri}" is tested: an empty `ns` takes names without one,
    // and any other `ns` takes every name that has one.
    bool hasNs = tag.find(':') != std::string::npos || tag.starts_with('{');
    if (ns.empty() ? hasNs : !hasNs) return false;
    return !exceptAccepts();
  }
  if (l == "choice") {
    for (auto& c : nc.children())
      if (isRng(*c) && nameClassAccepts(*c, tag)) return true;
  }
  return false;
}

// The first grammar child must be the name class; when something else stands there, no name fits.
bool RelaxValidator::testname(const ParentElement& p, const std::string& tag) const {
  for (auto& c : p.children()) {
    if (!isRng(*c)) continue;
    std::string_view l = localName(c->tag);
    if (l == "name" || l == "anyName" || l == "nsName" || l == "choice") return nameClassAccepts(*c, tag);
    return false;
  }
  return false;
}

// Tells whether text may stand directly in the content of `pattern`, which makes blanks between
// children count. The answer is kept by the address of the pattern node, so the grammar tree must
// not be changed or replaced while the validator is in use.
bool RelaxValidator::isMixed(const ParentElement& pattern) {
  if (auto it = mixed_.find(&pattern); it != mixed_.end()) return it->second;
  std::set<std::string> seen;
  std::function<bool(const ParentElement&)> walk = [&](const ParentElement& p) {
    for (auto& c : p.children()) {
      if (!isRng(*c)) continue;
      std::string_view l = localName(c->tag);
      if (l == "text" || l == "mixed") return true;
      // Text inside a nested element or an attribute belongs to that one, not to this content.
      if (l == "element" || l == "attribute") continue;
      if (l == "ref") {
        std::string n = c->get("name", "");
        auto d = defines.find(n);
        // Each define is walked once: defines may refer to themselves, and without `seen` the walk
        // would not end.
        if (d != defines.end() && seen.insert(n).second && walk(*d->second)) return true;
        continue;
      }
      if (walk(*c)) return true;
    }
    return false;
  };
  bool m = walk(pattern);
  mixed_[&pattern] = m;
  return m;
}

// Keeps each expression once compiled, as the same pattern may be tested against many strings.
const Regex& RelaxValidator::compiled(const std::string& pattern) {
  auto it = patterns_.find(pattern);
  if (it == patterns_.end()) it = patterns_.emplace(pattern, Regex(pattern)).first;
  return it->second;
}

Failure RelaxValidator::test_element(const ParentElement& p, ValidatorState& s) {
  if (s.atend) return Failure("At end of parent in " + s.str());
  ElementPtr el = s.currentElement();
  if (!el) return Failure("Unexpected text node in " + s.str());
  if (!testname(p, el->tag)) return Failure("Bad element name of " + el->tag + " in " + s.str());
  // The element's inside gets a cursor of its own, so `s` neither moves nor gains results until
  // the content, the attributes and the check for leftovers have all passed.
  ValidatorState child = newContent(el, isMixed(p));
  Failure f = validate(p, child);
  if (!f) return f;
  if (auto lo = child.leftover()) return Failure("Unmatched " + *lo + " of " + el->tag);
  s.update(child);
  s.advance();
  return Failure();
}

// Attributes have no order, so any unused one may fit; the first whose name fits is taken, and no
// other is tried if its value fails. A used attribute is not found again, which lets a repeated
// wildcard pattern take a different one on each pass.
Failure RelaxValidator::test_attribute(const ParentElement& p, ValidatorState& s) {
  std::optional<std::string> found;
  if (s.element && s.parent)
    for (auto& [k, v] : s.element->attrib) {
      if (s.attributes.contains(k) || unnamedAttribute(k)) continue;
      if (testname(p, k)) {
        found = k;
        break;
      }
    }
  if (!found) return Failure("Attribute not found in " + s.str());
  s.useattrib(*found);
  ValidatorState a = newAttribute(*found, s.element->get(*found).value_or(""));
  Failure f = validate(p, a);
  if (!f) {
    // Gives the name back, so that another pattern can still claim the attribute.
    s.unuseattrib(*found);
    return f;
  }
  s.update(a);
  return Failure();
}

Failure RelaxValidator::test_empty(const ParentElement&, ValidatorState& s) {
  // Skipped blanks do not count as content: an element holding only spaces is at its end from the
  // start.
  if (!s.atend) return Failure("Content not allowed: " + s.str());
  return Failure();
}

// The first alternative that matches is final: if a later pattern of the sequence fails, the
// remaining alternatives are not tried, so their order in the grammar matters. Each try is wrapped
// in `push` and `pop` because an alternative may write pieces before it fails.
Failure RelaxValidator::test_choice(const ParentElement& p, ValidatorState& s) {
  for (auto& c : p.children()) {
    if (!isPattern(*c)) continue;
    s.push();
    if (proc_child(*c, s)) {
      s.drop();
      return Failure();
    }
    s.pop();
  }
  return Failure("choice failed in " + s.str());
}

Failure RelaxValidator::test_optional(const ParentElement& p, ValidatorState& s) {
  (void)validate(p, s);
  return Failure();
}

// Takes as many passes as match. The failing last pass has been undone by `validate`, so it ends
// the loop as a success unless it was the first and `once` asks for at least one.
Failure RelaxValidator::test_repeat(const ParentElement& p, ValidatorState& s, bool once) {
  for (int pass = 0;; ++pass) {
    std::size_t index = s.index;
    bool atend = s.atend;
    // A pass may take only an attribute, leaving the position alone; the count of used attributes
    // shows that as progress.
    std::size_t attrs = s.attributes.size();
    Failure f = validate(p, s);
    if (!f) {
      if (once && pass == 0) return f;
      return Failure();
    }
    // A pass that matched without moving would match so for ever.
    if (s.index == index && s.atend == atend && s.attributes.size() == attrs) return Failure();
  }
}

// Matches every child pattern once, in whatever order the content has them, by going round until a
// round matches nothing new. For patterns A, B, C and content B C A, the first round takes B and
// C, the second takes A, and the third finds nothing left. If a pattern stays unmatched, the whole
// group is undone and the latest failure is reported.
Failure RelaxValidator::test_interleave(const ParentElement& p, ValidatorState& s) {
  std::vector<const ParentElement*> kids;
  for (auto& c : p.children())
    if (isPattern(*c)) kids.push_back(c.get());
  std::vector<char> done(kids.size(), 0);
  s.push();
  Failure last("interleave failed at " + s.str());
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (done[i]) continue;
      s.push();
      Failure f = proc_child(*kids[i], s);
      if (f) {
        s.drop();
        done[i] = 1;
        progress = true;
      } else {
        s.pop();
        last = f;
      }
    }
  }
  for (char d : done)
    if (!d) {
      s.pop();
      return last;
    }
  s.drop();
  return Failure();
}

Failure RelaxValidator::test_text(const ParentElement& p, ValidatorState& s) {
  if (s.atend) return Failure("At end of parent in " + s.str());
  if (!s.currentText()) return Failure("Unexpected element node in " + s.str());
  // The annotations inside the text pattern run before the cursor moves on, as they read the
  // current text.
  Failure f = validate(p, s);
  if (!f) return f;
  s.advance();
  return Failure();
}

Failure RelaxValidator::test_data(const ParentElement& p, ValidatorState& s) {
  const std::string* t = s.currentText();
  if (!t) return Failure("String expected in data test at " + s.str());
  // Parameters are checked for the type "string" only; other types take any text. Parameters other
  // than `minLength` and `pattern` have no effect, nor has a `minLength` that is not a number.
  if (p.get("type", "") == "string") {
    for (auto& c : p.children()) {
      if (!isRng(*c) || localName(c->tag) != "param") continue;
      std::string name = c->get("name", "");
      std::string v = c->text.value_or("");
      bool bad = false;
      if (name == "minLength") {
        auto n = parseAsciiInt(strip(v));
        bad = n && static_cast<long long>(cpLength(*t)) < *n;
      } else if (name == "pattern") {
        bad = !compiled(v).match(std::string_view(*t));
      }
      if (bad) return Failure("Faulty string value " + *t + " at " + s.str());
    }
  }
  // Text in element content is passed; an attribute's value stays for the
  // rest of its pattern.
  if (s.parent) s.advance();
  return Failure();
}

Failure RelaxValidator::test_value(const ParentElement& p, ValidatorState& s) {
  const std::string* t = s.currentText();
  if (!t) return Failure("String expected in value test at " + s.str());
  std::string want = p.text.value_or("");
  // The comparison is exact: blanks around the grammar's value count, and so does case.
  if (*t != want) return Failure("Faulty string " + *t + " not equal to value " + want + " at " + s.str());
  if (s.parent) s.advance();
  return Failure();
}

// The define is matched in place as a sequence on the same cursor, so what it takes and writes
// belongs to the referring pattern.
Failure RelaxValidator::test_ref(const ParentElement& p, ValidatorState& s) {
  auto name = p.get("name");
  auto it = name ? defines.find(*name) : defines.end();
  if (it == defines.end()) return Failure("Undefined reference " + name.value_or("") + " at " + s.str());
  return validate(*it->second, s);
}

// ---- the converter ----

USXConverter::USXConverter(ElementPtr g, ConverterOptions o) : RelaxValidator(std::move(g)), options(std::move(o)) {
  for (auto& c : grammar->children()) {
    // Only direct children of the grammar root are read as aliases, and the first child of each is
    // the annotation it stands for.
    if (!isUsfm(*c) || localName(c->tag) != "alias" || !c->hasChildren()) continue;
    std::string name = c->get("name", "");
    // The prefix is dropped because `proc_child` looks an alias up by the local name of the
    // annotation.
    if (name.starts_with("usfm:")) name.erase(0, 5);
    aliases[name] = c->children().front();
  }
}

// Annotations count as patterns here, so the inherited walk hands them to `proc_child` in their
// place in the sequence. Directly inside a choice, an annotation is therefore an alternative of
// its own.
bool USXConverter::isPattern(const ParentElement& e) const { return isRng(e) || isUsfm(e); }

Failure USXConverter::proc_child(const ParentElement& p, ValidatorState& s) {
  if (!isUsfm(p)) return RelaxValidator::proc_child(p, s);
  const ParentElement* e = &p;
  ElementPtr copy;
  if (auto a = aliases.find(std::string(localName(p.tag))); a != aliases.end()) {
    // The alias supplies the kind and the default attributes, and the annotation's own attributes
    // and text go over them. The work is done on a copy, since the alias is shared by every place
    // that uses it.
    Attributes attrs = a->second->attrib;
    for (auto& [k, v] : p.attrib) attrs.set(k, v);
    copy = ParentElement::make(a->second->tag, std::move(attrs));
    copy->text = p.text;
    e = copy.get();
  }
  std::string_view kind = localName(e->tag);
  if (kind == "match") return usfm_match(*e, s);
  if (kind == "text") return usfm_text(*e, s);
  if (kind == "matchpair") return usfm_matchpair(*e, s);
  return Failure("Unknown grammar element " + e->tag + " in " + s.str());
}

// Writes "before", one main piece and "after". The main piece is the first there is of: the text
// stored under `matchref`, the "match" field, the annotation's own text, and the current text with
// its escapes. The cursor does not move; the pattern around or after the annotation passes the
// text.
Failure USXConverter::usfm_match(const ParentElement& e, ValidatorState& s) {
  if (anyCaseTrue(e.get("noout"))) return Failure();
  // This fails rather than writing nothing, so a choice around it goes on to its next alternative.
  // `noout`, in contrast, succeeds silently.
  if (auto skip = e.get("skip"); skip && options.outversion && *skip == *options.outversion)
    return Failure("Not written for USFM " + *options.outversion + " at " + s.str());
  auto write = [&](const std::optional<std::string>& t) {
    if (t) s.results.push_back(*t);
  };
  write(field(e, "before"));
  if (auto id = e.get("matchid")) {
    const std::string* t = s.currentText();
    if (!t) return Failure("String expected in value test at " + s.str());
    matchids.emplace_back(*id, *t);
  }
  auto matchref = e.get("matchref");
  if (matchref && !matchref->empty()) {
    // The most recent text stored under the id, which with everything stored
    // after it is done with.  (An id never stored leaves the store alone.)
    for (std::size_t i = matchids.size(); i-- > 0;)
      if (matchids[i].first == *matchref) {
        s.results.push_back(matchids[i].second);
        // With a, b and c stored in that order, a reference to b writes b's text and leaves only
        // a, so nested pairs close from the inside out.
        matchids.resize(i);
        break;
      }
  } else if (auto m = field(e, "match")) {
    s.results.push_back(*m);
  } else if (e.text && !e.text->empty()) {
    s.results.push_back(*e.text);
  } else {
    const std::string* t = s.currentText();
    if (!t) return Failure("String expected in value test at " + s.str());
    s.results.push_back(s.key ? escapeAttribute(*t) : escapeContent(*t));
  }
  write(field(e, "after"));
  return Failure();
}

Failure USXConverter::usfm_text(const ParentElement&, ValidatorState& s) {
  const std::string* t = s.currentText();
  if (!t) return Failure("String expected in value test at " + s.str());
  s.results.push_back(escapeContent(*t));
  return Failure();
}

// Writes an attribute as a name and value pair: for the key "lemma" and the value "grace", with
// `="` between and `"` after, this gives lemma="grace". Outside an attribute there is no key to
// write, and a missing value is no failure, unlike in `usfm_match`.
Failure USXConverter::usfm_matchpair(const ParentElement& e, ValidatorState& s) {
  if (anyCaseTrue(e.get("noout"))) return Failure();
  auto write = [&](const std::optional<std::string>& t) {
    if (t) s.results.push_back(*t);
  };
  write(field(e, "before"));
  if (s.key) s.results.push_back(*s.key);
  write(field(e, "between"));
  if (const std::string* t = s.currentText()) s.results.push_back(escapeAttribute(*t));
  write(field(e, "after"));
  return Failure();
}

std::pair<Failure, std::string> usxtousfm(const ElementPtr& doc, const ElementPtr& grammar, ConverterOptions options) {
  USXConverter c(grammar, std::move(options));
  auto [f, state] = c.parse(doc);
  // On failure no partial text is given, only the reason and an empty string.
  if (!f) return {f, {}};
  std::string out;
  for (auto& r : state->results) out += r;
  return {f, out};
}

}  // namespace markweft::validating
