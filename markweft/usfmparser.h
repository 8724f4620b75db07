// Reading USFM: the parser that turns a book's text into a USX element tree,
// and the marker tokens that a caller's tagger may make for it.
//
// The parser never rejects a book: it records each markup problem (message,
// position, scripture reference) in `errors` and goes on, unless it is strict,
// when the first problem ends the parse with a ParseError.  Positions count
// lines and columns from 0, columns in code points.
//
// A parser parses one text once and is not synchronised.  The tree it returns
// is owned by the caller.  How the parser works inside (its lexer, its stack of
// open nodes, its arenas) is in markweft/detail/, not part of this interface.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/errors.h"
#include "markweft/grammar.h"
#include "markweft/xmlutils.h"

namespace markweft {

// A marker token.  `name` is the bare marker name, without the "+" that marks
// a nested character style and the "*" that marks an end marker.
struct Tag {
  std::string name;
  bool isplus = false;
  bool isend = false;
  // Attributes for the element the marker opens; set only by taggers that read
  // them off the marker name.  The parser copies them onto the element.
  std::optional<Attributes> attribs;
  // Extra construction values (the current expansion "xp" in expanded mode).
  std::map<std::string, std::string> kw;
  Pos pos;

  Tag() = default;
  // `written` is the marker as written after the backslash, with its "+" and
  // "*"; (l, c) is where the name starts.
  Tag(std::string_view written, long l, long c, const std::optional<std::string>& xp = std::nullopt);

  const std::string& basestr() const { return name; }
  // The marker with its "+" and "*" put back.
  std::string str() const;
  void setpos(const Pos& p) { pos = p; }
};

// Makes a marker token.  Called with the marker as written (with its "+" and
// "*"), the line and column where the name starts and, in expanded mode, the
// current expansion.  A tagger may build the Tag from another name and set its
// `attribs` (the text-preparation tagger reads a "^NN" stretch suffix so).
using Tagger = std::function<Tag(std::string_view written, long l, long c, const std::optional<std::string>& xp)>;

// One recorded markup problem.
struct UsfmError {
  std::string message;
  Pos pos;          // line and column from 0; -1 when unknown
  std::string ref;  // "<book> <chapter>:<verse>" when the problem was found
};

// A parser's grammar: shared, and read-only while shared; the first change
// through edit() gives the parser a copy of its own, so a change never
// reaches the grammar it was shared with.
class ParserGrammar {
 public:
  // Shares `g`.
  explicit ParserGrammar(std::shared_ptr<const Grammar> g) : g_(std::move(g)) {}
  // Owns `g`.
  explicit ParserGrammar(Grammar g) : mine_(std::make_shared<Grammar>(std::move(g))) { g_ = mine_; }
  // A copy shares the grammar; either side's first change copies it.
  ParserGrammar(const ParserGrammar& o) : g_(o.g_) {}
  ParserGrammar& operator=(const ParserGrammar& o) {
    g_ = o.g_;
    mine_.reset();
    return *this;
  }
  ParserGrammar(ParserGrammar&&) noexcept = default;
  ParserGrammar& operator=(ParserGrammar&&) noexcept = default;

  const Grammar& get() const { return *g_; }
  const Grammar& operator*() const { return *g_; }
  const Grammar* operator->() const { return g_.get(); }
  operator const Grammar&() const { return *g_; }  // NOLINT: reads as the grammar
  // The grammar to change, copied first unless it is this handle's own.
  Grammar& edit();

  std::string_view category(std::string_view marker) const { return g_->category(marker); }
  std::string defaultAttribute(std::string_view marker) const { return g_->defaultAttribute(marker); }
  void setCategory(const std::string& marker, const std::string& category) { edit().setCategory(marker, category); }
  void setDefaultAttribute(const std::string& marker, const std::string& attrib) {
    edit().setDefaultAttribute(marker, attrib);
  }
  void readmrkrs(const Source& src) { edit().readmrkrs(src); }

 private:
  std::shared_ptr<const Grammar> g_;
  // g_ as changeable, when this handle made it and shares it with nobody.
  std::shared_ptr<Grammar> mine_;
};

// How a parser reads.
struct USFMParserOptions {
  // Makes the elements; plain ParentElements when empty.
  ElementFactory factory{};
  // Copied by the parser; the shared default grammar when null.  (To share a
  // grammar instead, assign to grammar() before parsing.)
  const Grammar* grammar = nullptr;
  // Cut an expansion ("^...") off marker names and give paragraphs an
  // "xpand" attribute (a mode nothing in the program turns on).
  bool expanded = false;
  // Stop at the first problem with a ParseError.
  bool strict = false;
  // The USFM version whose rules apply until a \usfm line says otherwise.
  Version version{99};
  // The indexing switch, kept as given: the parser indexes nothing itself.
  bool index = true;
  // Makes the marker tokens; plain Tags when empty.
  Tagger tagger{};
};

namespace detail {
class ParserImpl;
}  // namespace detail

class USFMParser {
 public:
  explicit USFMParser(std::string text, USFMParserOptions options = {});
  ~USFMParser();
  USFMParser(const USFMParser&) = delete;
  USFMParser& operator=(const USFMParser&) = delete;

  // Parses the whole text and returns the root ("usx") element.  In strict
  // mode the first problem throws ParseError with
  // "<ref>: <msg> at line <l+1>, char <c+1>".
  ElementPtr parse();

  // The problems recorded, in the order found.
  const std::vector<UsfmError>& errors() const;
  // One entry per line end read: the line's length in code points, including
  // its line end.  Sums of these plus a column give code-point offsets into
  // the text.
  const std::vector<long>& lengths() const;
  // The USFM version whose rules apply: the one given, or the one a \usfm
  // line set.
  const Version& version() const;

  // The grammar the parser reads.  To share a grammar instead of copying it,
  // assign ParserGrammar(ptr) before parsing; the owner must not change that
  // grammar while the parser may read it.
  ParserGrammar& grammar();
  // The marker's category, "" when it has none.
  std::string _getcategory(std::string_view tag) const;

 private:
  std::unique_ptr<detail::ParserImpl> impl_;
};

}  // namespace markweft
