/*
 * Builds parsers from the grammar compiler's calls and runs them over USFM text. The back end
 * makes parsers in its pool and keeps two tables, terminals and definitions, and a stack of open
 * elements and attributes; the innermost name on it goes into the parsers made meanwhile, so
 * elem_start and attrib_start need a matching elem_end. During a parse, strings and references
 * give text values or None, and the result callbacks of element and attribute groups turn these
 * into Element and Attribute values. Element::asEt then makes the XML tree from the nested
 * elements.
 */
#include "markweft/validating/usfmparser.h"

#include "markweft/logging.h"
#include "markweft/ustring.h"

namespace markweft::validating {

namespace {

Logger& sfmLogger() {
  static Logger& l = getLogger("sfmparser");
  return l;
}

bool isHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Every "\uXXXX" and "\UXXXXXXXX" becomes the character it names.
std::string replaceCodepoints(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\' && i + 1 < p.size() && (p[i + 1] == 'u' || p[i + 1] == 'U')) {
      std::size_t n = p[i + 1] == 'u' ? 4 : 8;
      if (i + 2 + n <= p.size() && isHex(p.substr(i + 2, n))) {
        appendUtf8(out, static_cast<char32_t>(std::stoul(std::string(p.substr(i + 2, n)), nullptr, 16)));
        i += 1 + n;
        continue;
      }
    }
    out += p[i];
  }
  return out;
}

// The capturing groups of a pattern (plain and named ones).
std::size_t countGroups(std::string_view p) {
  // For (a)(?:b)[(](?P<n>c) the count is 2, the plain and the named group; the (?: form, the
  // bracket inside the class and escaped brackets do not count. String::merge needs the number to
  // find the kept group after joining two patterns.
  std::size_t n = 0;
  bool inClass = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      continue;
    }
    if (c == '[') {
      inClass = true;
      if (i + 1 < p.size() && p[i + 1] == '^') ++i;
      if (i + 1 < p.size() && p[i + 1] == ']') ++i;
      continue;
    }
    if (c != '(') continue;
    if (i + 1 < p.size() && p[i + 1] == '?') {
      std::string_view r = p.substr(i + 2);
      if (r.starts_with("P<") || (r.starts_with("<") && !r.starts_with("<=") && !r.starts_with("<!")) ||
          r.starts_with("'"))
        ++n;
      continue;
    }
    ++n;
  }
  return n;
}

// Where the group opened at p[0] closes, or npos.
std::size_t closingParen(std::string_view p) {
  int depth = 0;
  bool inClass = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      continue;
    }
    if (c == '[') {
      inClass = true;
      if (i + 1 < p.size() && p[i + 1] == '^') ++i;
      if (i + 1 < p.size() && p[i + 1] == ']') ++i;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// Whether a "|" stands outside every group and class.
bool hasTopLevelBar(std::string_view p) {
  int depth = 0;
  bool inClass = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      continue;
    }
    if (c == '[') {
      inClass = true;
      if (i + 1 < p.size() && p[i + 1] == '^') ++i;
      if (i + 1 < p.size() && p[i + 1] == ']') ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth == 0) {
      return true;
    }
  }
  return false;
}

// A pattern without the plain capturing group that encloses all of it.
std::string_view withoutOuterGroup(std::string_view p) {
  // The test for "?" keeps (?:...), lookarounds and named groups whole, as cutting their brackets
  // would leave a stray "?" in front.
  if (p.size() >= 2 && p.front() == '(' && p[1] != '?' && closingParen(p) == p.size() - 1)
    return p.substr(1, p.size() - 2);
  return p;
}

// The text of a quoted literal: "\\" and "\n" read, other pairs kept.
std::string readLiteral(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == 'n')) {
      out += s[i + 1] == 'n' ? '\n' : '\\';
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

bool isQuoted(std::string_view s) { return s.size() >= 2 && (s.front() == '\'' || s.front() == '"'); }

}  // namespace

// ---- String ----

String::String(std::string pattern, bool keep, Group* parent, std::string t)
    : Parser(parent, std::move(t)), keep_(keep), group_(keep ? 1 : 0) {
  std::string p = replaceCodepoints(pattern);
  re_ = keep ? "(" + p + ")" : p;
  name_ = "/" + p + "/";
}

String::String(Fused, std::string re, bool keep, std::size_t group, std::string t)
    : Parser(nullptr, std::move(t)), re_(std::move(re)), keep_(keep), group_(group), name_("/" + re_ + "/") {}

// Gives one String that does the work of two neighbours, or null when they must stay apart: the
// other is no String, or both parts of a sequence are kept and would need two values from one
// match.
Parser* String::merge(Parser* other, Mode mode, ParserPool& pool) {
  auto* o = dynamic_cast<String*>(other);
  if (!o) return nullptr;
  String* fused;
  if (mode == Mode::Choice) {
    // (a) and (b) become (a|b), not ((a)|(b)), so group 1 is the whole choice.
    std::string re = "(";
    re += withoutOuterGroup(re_);
    re += '|';
    re += withoutOuterGroup(o->re_);
    re += ')';
    fused = pool.make<String>(Fused{}, std::move(re), keep_ || o->keep_, 1, to);
  } else {
    if (keep_ && o->keep_) return nullptr;
    // A dropped part with a "|" of its own is kept apart from its neighbour.
    auto part = [](const String& s) {
      return !s.keep_ && hasTopLevelBar(s.re_) ? "(?:" + s.re_ + ")" : s.re_;
    };
    std::string first = part(*this);
    // Captures in a dropped first part push the kept group up: a dropped (a)b before a kept (c)
    // gives group 1 + 1 = 2. If the first part is the kept one its number stays, as nothing is put
    // before it.
    std::size_t group = keep_ ? group_ : o->keep_ ? countGroups(first) + o->group_ : 0;
    fused = pool.make<String>(Fused{}, first + part(*o), keep_ || o->keep_, group, to);
  }
  fused->index = index;
  return fused;
}

std::string String::asstr(PrintContext&) const { return "/" + re_ + "/" + (keep_ ? "!" : ""); }

std::string String::failMessage(const ParseFailure&) const { return "String (" + re_ + ") not found"; }

const Regex& String::regex() const {
  // Compiled on first use and only once, even when several threads ask at the same time. If the
  // pattern is bad, the exception leaves the flag unset, so a later call tries again.
  std::call_once(once_, [this] { rx_ = std::make_unique<Regex>(re_, Regex::Anchored); });
  return *rx_;
}

// Forces the compilation ahead of time, so that a bad pattern can be reported before a text is
// parsed.
void String::prepare() const { (void)regex(); }

bool String::runImpl(const State& s, ParseValue& value, std::size_t& end) const {
  const std::string& text = s.gs->str();
  auto sp = regex().matchSpan(text, s.pos, group_);
  if (!sp) return fail(s);
  end = sp->end;
  // The end comes from the whole match, the value from the group: \|([a-z]+) at "|gr" moves on
  // three characters and gives "gr". A group that took no part in the match gives None.
  if (keep_ && sp->gstart != Match::npos)
    value = ParseValue(text.substr(sp->gstart, sp->gend - sp->gstart));
  else
    value = ParseValue();
  return true;
}

// ---- Reference ----

Reference::Reference(int n, bool keep, Group* parent, std::string t)
    : Parser(parent, std::move(t)), backref(n), keep_(keep) {}

std::string Reference::asstr(PrintContext&) const { return "\xE2\x87\x90" + std::to_string(backref); }  // ⇐

std::string Reference::failMessage(const ParseFailure& f) const {
  return "String from backref (" + f.detail + ") not found";
}

bool Reference::runImpl(const State& s, ParseValue& value, std::size_t& end) const {
  const std::string want = s.gs->captured(backref);
  // An empty capture matches at once and moves nothing. On a mismatch the wanted text is handed to
  // fail, and failMessage prints it as the detail.
  if (!s.rest().starts_with(want)) return fail(s, want);
  end = s.pos + want.size();
  value = keep_ ? ParseValue(want) : ParseValue();
  return true;
}

// ---- Attribute and Element ----

std::shared_ptr<Attribute> Attribute::make(std::string name, ParseValue v, std::optional<std::string> override_) {
  auto a = std::make_shared<Attribute>();
  a->override_ = std::move(override_);
  // A list means that the content supplied parts of its own: two parts are name and value and
  // replace the given name, one part is the value alone. None leaves the value unset.
  if (v.isList()) {
    auto& l = v.list();
    if (l.size() > 2)
      throw InvalidValueError("Attribute " + name + " has " + std::to_string(l.size()) +
                              " parts, expected a name and a value");
    if (l.size() == 2) {
      name = l[0].joinedText();
      // l lives inside v, so the part is moved out before v is overwritten; the name has to be
      // read before that too.
      ParseValue second = std::move(l[1]);
      v = std::move(second);
    } else if (l.size() == 1) {
      ParseValue first = std::move(l[0]);
      v = std::move(first);
    }
  }
  a->name = std::move(name);
  if (!v.isNone()) a->value = v.joinedText();
  return a;
}

std::string Attribute::str() const { return name + "=" + (value ? "'" + *value + "'" : "None"); }

void Element::add(ParseValue v) {
  if (v.isNone()) return;
  if (v.isList()) {
    for (auto& item : v.list()) add(std::move(item));
    return;
  }
  if (v.isAttribute()) {
    const Attribute& a = *v.attribute();
    std::string key = a.name;
    // The key of an unnamed attribute depends on a value set earlier, so the attribute it falls
    // back from must be added first. With style "w" and w mapped to lemma, the text is set as
    // lemma; without a mapping it stays _default.
    if (a.name == "_default" && a.override_ && !propmap.empty()) {
      auto over = attributes.get(*a.override_);
      std::optional<std::string> mapped;
      if (over && *over) mapped = propmap.get(**over);
      key = mapped ? *mapped : std::string("_default");
    }
    // An attribute that matched no text has no value and is not set.
    if (a.value) attributes.set(key, a.value);
    return;
  }
  children.push_back(std::move(v));
}

std::string Element::str() const {
  std::string out = name + "<{";
  bool first = true;
  for (auto& [k, v] : attributes) {
    out += first ? "'" : ", '";
    out += k;
    out += "': ";
    out += v ? "'" + *v + "'" : std::string("None");
    first = false;
  }
  out += "}>[";
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i) out += ", ";
    out += children[i].repr();
  }
  return out + "]";
}

ElementPtr Element::asEt(const ElementPtr& parent, const ElementFactory& factory) const {
  ElementFactory f = factory ? factory : ParentElement::factory();
  ElementPtr e = f(name, attributes, parent, nullptr);
  if (parent) parent->append(e);
  for (const ParseValue& c : children) {
    if (c.isText()) {
      // Text before the first child goes into e's own text, later text into the tail of the last
      // child. The run "a", element b, "c" puts "a" in the text of e and "c" in the tail of b;
      // neighbouring texts join in one slot.
      std::optional<std::string>& slot = e->hasChildren() ? e->children().back()->tail : e->text;
      if (!slot) slot.emplace();
      *slot += c.text();
    } else if (c.isElement()) {
      c.element()->asEt(e, f);
    }
  }
  return e;
}

// ---- the back end ----

UsfmParserBackend::UsfmParserBackend() {
  // The table holds makers, not ready parsers: a use gets its own String, carrying the name that
  // is open at that moment. Keys are lower case because match lowers the name it looks up.
  terminals_["ws"] = [this](bool dump) { return pool_.make<String>("\\s", !dump, nullptr, currentTo()); };
  // The free text of a grammar that names none: a run up to the next marker,
  // with USFM's escapes; a word is a run without blanks or markers.
  terminals_["text"] = [this](bool dump) {
    return pool_.make<String>("(?:[^\\\\]|\\\\[\\\\/~|])+", !dump, nullptr, currentTo());
  };
  terminals_["word"] = [this](bool dump) { return pool_.make<String>("[^\\s\\\\]+", !dump, nullptr, currentTo()); };
}

std::string UsfmParserBackend::currentTo() const { return nodes_.empty() ? std::string() : nodes_.back()->name; }

Group* UsfmParserBackend::top() {
  GroupOptions o;
  o.unwrap = true;
  return pool_.make<Group>(std::move(o));
}

Group* UsfmParserBackend::append_seq(Group* context, std::optional<int> capture, std::optional<std::string> inref) {
  GroupOptions o;
  o.parent = context;
  o.capture = capture;
  o.unwrap = true;
  o.to = currentTo();
  if (inref) o.name = *inref;
  o.inref = std::move(inref);
  return pool_.make<Group>(std::move(o));
}

namespace {
Group* makeGroup(ParserPool& pool, Group* context, Mode m, std::string to) {
  GroupOptions o;
  o.parent = context;
  o.mode = m;
  o.unwrap = true;
  o.to = std::move(to);
  return pool.make<Group>(std::move(o));
}
}  // namespace

Group* UsfmParserBackend::append_opt(Group* c) { return makeGroup(pool_, c, Mode::Opt, currentTo()); }
Group* UsfmParserBackend::append_or(Group* c) { return makeGroup(pool_, c, Mode::Choice, currentTo()); }
Group* UsfmParserBackend::append_plus(Group* c) { return makeGroup(pool_, c, Mode::Plus, currentTo()); }
Group* UsfmParserBackend::append_star(Group* c) { return makeGroup(pool_, c, Mode::Star, currentTo()); }
Group* UsfmParserBackend::append_interleave(Group* c) { return makeGroup(pool_, c, Mode::Interleave, currentTo()); }

Group* UsfmParserBackend::elem_start(Group* context, const std::string& name) {
  GroupOptions o;
  o.name = name;
  o.parent = context;
  o.unwrap = true;
  o.to = name;
  // Runs when the group has matched, not here, so propmap entries added to the group after this
  // call still count. They are copied before add, which consults them for unnamed attributes.
  o.result = [name](ParseValue v, const Group& g) {
    auto e = std::make_shared<Element>();
    e->name = name;
    e->propmap = g.propmap;
    e->add(std::move(v));
    if (sfmLogger().isEnabledFor(loglevel::DEBUG)) MW_DEBUG(sfmLogger(), "Create Element(" + e->str() + ")");
    return ParseValue(std::move(e));
  };
  Group* g = pool_.make<Group>(std::move(o));
  nodes_.push_back(g);
  return g;
}

Group* UsfmParserBackend::attrib_start(Group* context, const std::string& name,
                                       const std::optional<std::string>& fallback) {
  std::string n = name == "*" ? "_default" : name;
  GroupOptions o;
  o.name = n;
  o.parent = context;
  o.unwrap = true;
  o.to = n;
  o.result = [n, fallback](ParseValue v, const Group&) { return ParseValue(Attribute::make(n, std::move(v), fallback)); };
  Group* g = pool_.make<Group>(std::move(o));
  nodes_.push_back(g);
  return g;
}

// Closes g together with whatever was opened after it and is still on the stack. A group that is
// not on the stack leaves it unchanged.
Group* UsfmParserBackend::elem_end(Group* g) {
  for (std::size_t i = nodes_.size(); i-- > 0;)
    if (nodes_[i] == g) {
      nodes_.resize(i);
      break;
    }
  return g;
}

// Quoted text is escaped, so the dot of 'a.b' matches only a dot; text between slashes is used as
// a regex; other names are looked up as terminals, and an unknown one becomes a Skip, not an
// error. With dump the text must still match but its value is dropped. An empty name adds nothing.
Group* UsfmParserBackend::match(const std::string& name, Group* context, bool dump) {
  if (name.empty()) return context;
  Parser* p;
  if (isQuoted(name)) {
    p = pool_.make<String>(Regex::escape(readLiteral(std::string_view(name).substr(1, name.size() - 2))), !dump,
                           context, currentTo());
  } else if (name.size() >= 2 && name.front() == '/') {
    p = pool_.make<String>(name.substr(1, name.size() - 2), !dump, context, currentTo());
  } else {
    auto it = terminals_.find(lowerAscii(name));
    p = it != terminals_.end() ? it->second(dump) : pool_.make<Skip>(context, currentTo());
  }
  context->append(p);
  return context;
}

Group* UsfmParserBackend::backref(int capture, Group* context, bool dump) {
  context->append(pool_.make<Reference>(capture, !dump, context, currentTo()));
  return context;
}

void UsfmParserBackend::add_terminal(const std::string& name, const std::string& value) {
  std::string pattern;
  if (isQuoted(value))
    pattern = Regex::escape(std::string_view(value).substr(1, value.size() - 2));
  else if (value.size() >= 2 && value.front() == '/')
    pattern = value.substr(1, value.size() - 2);
  else
    pattern = Regex::escape(value);  // neither quoted nor a pattern: taken as plain text
  // The pattern is captured by copy, as the maker outlives this call. Storing under a known name
  // replaces the earlier maker, the built-in ones included.
  terminals_[lowerAscii(name)] = [this, pattern](bool dump) {
    return pool_.make<String>(pattern, !dump, nullptr, currentTo());
  };
}

Group* UsfmParserBackend::add_define(const std::string& name, Group* context) {
  Group* g = append_seq(context, std::nullopt, name);
  // Registered while its body is still to be filled, so that a ref reached during that work finds
  // it; this is what lets a definition contain itself.
  defines_[name] = g;
  return g;
}

Group* UsfmParserBackend::ref(const std::string& name, Group* context) {
  auto it = defines_.find(name);
  if (it == defines_.end()) throw OutOfRangeError(name + " not in grammar");
  context->append(it->second);
  return it->second;
}

// ---- running ----

ParseValue parseusfm(std::string text, const Parser& parser, const ParseLimits& limits) {
  // The text and the state of the run are local and the parser is const, so one compiled grammar
  // can serve many calls, one text after another.
  GlobalState gs(std::move(text), limits);
  return parser.parse(State{&gs, 0});
}

ParseValue parseusfm(const Source& src, const CompiledGrammar& grammar, const ParseLimits& limits) {
  return parseusfm(readsrc(src), grammar.root(), limits);
}

}  // namespace markweft::validating
