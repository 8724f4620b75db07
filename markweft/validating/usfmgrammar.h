// The annotated grammar compiler: reads a RELAX NG grammar of USX whose
// elements carry USFM parse annotations (namespace `usfmNamespace`) and
// builds, through the back end (usfmparser.h), the parser of one start
// definition.
//
// What is read: the root's usfm `alias` and usfm `terminal` children; every
// rng `define`; on elements the usfm annotations `order`, `many`, `ignore`,
// `grouping`, `fallback-from`, `alt`, `propval`; usfm `match`, `matchpair`,
// `pattern` and `properties` elements.  Everything else compiles to nothing.
//
// The grammar document is an element tree read with namespaces: tags and
// attribute names are "{uri}local" (see `readGrammarDoc`).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markweft/utils.h"
#include "markweft/validating/usfmparser.h"
#include "markweft/xmlutils.h"

namespace markweft::validating {

// The namespaces of the grammar: RELAX NG structure and USFM annotations.
inline constexpr std::string_view rngNamespace = "http://relaxng.org/ns/structure/1.0";
inline constexpr std::string_view usfmNamespace = "http://usfm.bible/parse/2023";

// The local part of a "{uri}local" name, and its namespace ("" for none).
std::string_view localName(std::string_view tag);
std::string_view namespaceOf(std::string_view tag);
// "{uri}local"
std::string qualified(std::string_view ns, std::string_view local);

// Reads a grammar (path, stream or text) into an element tree with
// namespaced names.  InvalidValueError when it is not well-formed XML.
ElementPtr readGrammarDoc(const Source& src);

// An alias template: the tag and attributes of the alias's first child, and
// the attribute that a use's text fills.
struct AttribElement {
  std::string tag;
  Attributes attrib;
  std::optional<std::string> default_;
};

class UsfmGrammarParser {
 public:
  // Reads the root's aliases, terminals and start.
  explicit UsfmGrammarParser(ElementPtr doc, std::shared_ptr<UsfmParserBackend> backend = nullptr,
                             bool flattenre = true, std::string hrefprefix = {});

  // Compiles the definition `name`: OutOfRangeError "<name> not in grammar"
  // when the grammar lacks it.  Names in `flattens` are compiled in place
  // instead of shared; a name with "+" in front is left out.  Every text
  // matcher reached is compiled (RegexError for a bad pattern).
  Group* parseRef(const std::string& name, const std::set<std::string>& flattens = {}, bool flattenall = true);
  // The definition element of `name`; OutOfRangeError when there is none.
  const ElementPtr& get_ref(const std::string& name) const;

  // "${NAME}" replaced by the value of the variable NAME less its first and
  // last characters, expanded again; an unknown NAME by NAME itself.
  std::string expandvars(std::string_view s) const;
  std::optional<std::string> expandvarsOpt(const std::optional<std::string>& s) const;
  // The usfm `order` of an element (0 when absent); an option, repetition or
  // group without one whose only child is an ordered group takes its order.
  static int getorder(const ParentElement& e);

  const std::shared_ptr<UsfmParserBackend>& backend() const { return back_; }

  ElementPtr doc;
  std::map<std::string, AttribElement> aliases;
  std::map<std::string, std::string> vars;
  std::map<std::string, Group*> defines;
  ElementPtr start;
  Group* curr = nullptr;

 private:
  // The handler of one grammar element: gives the group it made or worked in,
  // or null when the rest of its siblings were taken in (a match that wraps
  // them) and the loop must stop.
  using Handler = Group* (UsfmGrammarParser::*)(const ParentElement& e, Group* cur, bool skip, std::size_t index,
                                               const ParentElement& parent);

  Group* proc_children(const ParentElement& e, Group* res, bool skip, std::size_t start = 0);
  ElementPtr substituteAlias(const ElementPtr& use) const;
  Handler handlerFor(std::string_view local) const;
  void compileRef(const std::string& name, Group* cur, bool skip);

  Group* element(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* attribute(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* match(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* matchpair(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* optional(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* group(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* choice(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* oneOrMore(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* zeroOrMore(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* interleave(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* value(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* ref(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* data(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* properties(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);
  Group* text(const ParentElement& e, Group* cur, bool skip, std::size_t index, const ParentElement& parent);

  std::shared_ptr<UsfmParserBackend> back_;
  bool flattenre_;
  std::string hrefprefix_;
  std::map<std::string, ElementPtr> defineElements_;
  // The definitions being compiled, the start name first: the scope of match ids.
  std::vector<std::string> groups_;
  std::map<std::pair<std::string, std::string>, int> ids_;
  int idcount_ = 1;
  std::vector<int> groupings_;
  std::vector<Group*> elementlist_;
  std::set<std::string> flattens_;
  bool flattenall_ = true;
};

// The parser of the start definition `start` of a grammar document.
std::shared_ptr<const CompiledGrammar> compileGrammar(const ElementPtr& doc, const std::string& start = "Scripture");

}  // namespace markweft::validating
