// The back end of the schema-driven road: the concrete parsers that the
// grammar compiler (usfmgrammar.h) asks for, and the running of a compiled
// grammar over a USFM text.
//
// `UsfmParserBackend` makes groups of the engine (rngparser.h), text matchers
// (`String`), back-references (`Reference`) and the groups whose results are
// attributes and elements.  A successful parse gives an `Element`, the
// intermediate tree of the result, which `asEt` turns into a USX element tree.
//
// Each back end has its own table of terminals (named patterns): compiling
// one grammar never changes what another matches.  A back end and the parsers
// it made belong together (`CompiledGrammar` keeps both); once compiling is
// over they are not changed, and runs on several threads may share them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "markweft/orderedmap.h"
#include "markweft/regex.h"
#include "markweft/utils.h"
#include "markweft/validating/rngparser.h"
#include "markweft/xmlutils.h"

namespace markweft::validating {

// A text matcher: a regular expression matched at the current position.
// Its value is the matched text when `keep` is on.
class String : public Parser {
 public:
  // `pattern` is a regular expression; "\uXXXX" and "\UXXXXXXXX" in it are
  // replaced by the characters they name before anything else.
  String(std::string pattern, bool keep, Group* parent = nullptr, std::string to = {});
  // A matcher made by fusing two others: `re` as it stands, its value in
  // group `group`.
  struct Fused {};
  String(Fused, std::string re, bool keep, std::size_t group, std::string to);

  // The expression as run: the pattern, in one capturing group when kept.
  const std::string& re() const { return re_; }
  bool keep() const { return keep_; }
  // "/" + pattern + "/"
  const std::string& name() const { return name_; }

  Parser* merge(Parser* other, Mode mode, ParserPool& pool) override;
  std::string asstr(PrintContext& ctx) const override;
  std::string shortForm() const override { return "String"; }
  std::string parserName() const override { return name_; }
  // "String (" + re + ") not found"
  std::string failMessage(const ParseFailure& f) const override;

  // Compiles the expression now (RegexError for a bad one) rather than on
  // first use.
  void prepare() const;

 protected:
  bool runImpl(const State& s, ParseValue& value, std::size_t& end) const override;

 private:
  const Regex& regex() const;

  std::string re_;
  bool keep_;
  // Which group of `re_` holds the value.
  std::size_t group_;
  std::string name_;
  mutable std::once_flag once_;
  mutable std::unique_ptr<Regex> rx_;
};

// Matches again the text last captured under a capture number.
class Reference : public Parser {
 public:
  Reference(int backref, bool keep, Group* parent = nullptr, std::string to = {});
  int backref;
  std::string asstr(PrintContext& ctx) const override;
  std::string shortForm() const override { return "Reference"; }
  // "String from backref (" + text + ") not found"
  std::string failMessage(const ParseFailure& f) const override;

 protected:
  bool runImpl(const State& s, ParseValue& value, std::size_t& end) const override;

 private:
  bool keep_;
};

// The result of an attribute group.
struct Attribute {
  std::string name;
  std::optional<std::string> value;
  // The attribute whose value chooses the name of a "_default" attribute.
  std::optional<std::string> override_;

  // From a name and a collected value: a list of two gives a matched name and
  // its value; a list of more than two is an InvalidValueError.
  static std::shared_ptr<Attribute> make(std::string name, ParseValue v, std::optional<std::string> override_);
  std::string str() const;
};

// The result of an element group: the element's name, attributes, property
// map and children (texts and elements, in order).
struct Element {
  std::string name;
  Attributes attributes;
  OrderedMap<std::string, std::string> propmap;
  ParseValue::List children;

  // Adds the items of a collected value: lists item by item, attributes as
  // attributes, texts and elements as children.
  void add(ParseValue v);
  std::string str() const;

  // The USX element tree of this result, appended to `parent` when given;
  // gives its root.  The factory makes every element (plain ParentElements
  // when empty).
  ElementPtr asEt(const ElementPtr& parent = nullptr, const ElementFactory& factory = nullptr) const;
};

// The maker of the parsers of one compiled grammar.
class UsfmParserBackend {
 public:
  UsfmParserBackend();

  ParserPool& pool() { return pool_; }

  Group* append_seq(Group* context, std::optional<int> capture = std::nullopt,
                    std::optional<std::string> inref = std::nullopt);
  Group* append_opt(Group* context);
  Group* append_or(Group* context);
  Group* append_plus(Group* context);
  Group* append_star(Group* context);
  Group* append_interleave(Group* context);
  Group* append_group(Group* context) { return append_seq(context); }

  // An element group named `name` whose result is an Element.
  Group* elem_start(Group* context, const std::string& name);
  // An attribute group named `name` ("_default" for "*") whose result is an
  // Attribute; `fallback` is the attribute whose value names a default one.
  Group* attrib_start(Group* context, const std::string& name, const std::optional<std::string>& fallback);
  Group* elem_end(Group* g);
  Group* attrib_end(Group* g) { return elem_end(g); }

  // Appends a matcher for `name` to `context`: a quoted literal (with "\\"
  // and "\n" read), a /pattern/, or a terminal name (any case); an unknown
  // name appends a Skip, an empty one nothing.
  Group* match(const std::string& name, Group* context, bool dump);
  Group* backref(int capture, Group* context, bool dump);
  // A named pattern: a quoted literal (no backslash pairs read) or /pattern/.
  void add_terminal(const std::string& name, const std::string& value);
  Group* add_define(const std::string& name, Group* context);
  Group* ref(const std::string& name, Group* context);

  // A top group that belongs to no other.
  Group* top();

 private:
  using Maker = std::function<Parser*(bool dump)>;
  std::string currentTo() const;

  ParserPool pool_;
  std::map<std::string, Maker> terminals_;
  std::vector<Group*> nodes_;
  std::map<std::string, Group*> defines_;
};

// A compiled grammar: its parser tree together with everything that owns it.
class CompiledGrammar {
 public:
  CompiledGrammar(std::shared_ptr<UsfmParserBackend> backend, Group* root) : backend_(std::move(backend)), root_(root) {}
  const Group& root() const { return *root_; }

 private:
  std::shared_ptr<UsfmParserBackend> backend_;
  Group* root_;
};

// Runs a compiled grammar over a USFM text (a path or stream read as UTF-8,
// or the text itself) and gives its result; NoParseError when the text does
// not fit the grammar, TimeLimitError when a run limit is passed.
ParseValue parseusfm(const Source& src, const CompiledGrammar& grammar, const ParseLimits& limits = {});
ParseValue parseusfm(std::string text, const Parser& parser, const ParseLimits& limits = {});

}  // namespace markweft::validating
