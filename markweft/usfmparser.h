// Reading USFM: the lexer that turns a book's text into tokens, and the parser
// that turns the tokens into a USX element tree.
//
// The parser never rejects a book: it records each markup problem (message,
// position, scripture reference) in `errors` and goes on, unless it is strict,
// when the first problem ends the parse with a ParseError.  Positions count
// lines and columns from 0, columns in code points.
//
// A parser owns its lexer and parses one text once; it is not synchronised.
// The tree it returns is owned by the caller; the parser keeps the root only
// through its node stack until it is destroyed.
#pragma once

#include <deque>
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

struct Token {
  enum class Kind {
    String,      // a run of text (`text`)
    Marker,      // a marker (`tag`)
    Attribs,     // an attribute list (`attribs`)
    AttribText,  // a bare attribute value (`text`, possibly empty)
    OptBreak,    // an optional line break "//"
  };
  Kind kind = Kind::String;
  std::string text;
  Tag tag;
  Attributes attribs;
  Pos pos;

  // Provided, so that a value-initialised token is not first zero-filled.
  Token() {}

  // The token as USFM-like text, for debugging and tests.
  std::string str() const;
};

class USFMParser;

// Splits a USFM text into tokens.  Text tokens keep line ends and the escaped
// specials (a backslash before "\", "|", "~" or a line end) for the tree
// clean-up to resolve.
class Lexer {
 public:
  // `parser` (may be null) supplies the version whose rules apply and records
  // errors; without one, every rule of the newest version applies and errors
  // are dropped.
  Lexer(std::string txt, USFMParser* parser, bool expanded = false, bool strict = false, Tagger tagger = nullptr);

  std::string txt;
  USFMParser* parser;
  bool expanded;
  bool strict;
  Tagger tagger;

  // ---- reading state (reset by reset()) ----
  std::size_t cindex = 0;  // byte offset in txt of the next unread character
  long lindex = 0;         // current line, from 0
  std::size_t lpos = 0;    // byte offset in txt where the current line began
  std::deque<Token> nexts;  // tokens read and not yet handed out
  std::optional<std::string> currxpand;
  // One entry per line end consumed: the line's length in code points,
  // including its line end.  Sums of these plus a column give code-point
  // offsets into txt.
  std::vector<long> lengths;

  void reset();
  // The next token, or no value at the end of the text.
  std::optional<Token> next();
  // The same into `t`, reusing its storage; false (and `t` unchanged) at the
  // end of the text.  Only the fields of `t` that belong to its kind are
  // meaningful afterwards.
  bool read(Token& t);
  // Takes the rest of the current line as one text token (queued), and moves
  // past its line end.
  void readLine();
  // Queues a marker made by the tagger at the start of the current line.
  void appendtag(std::string_view t);
  // The current line and, as column, the offset of cindex in the line plus 1.
  Pos currpos();
  // Cuts the expansion off a marker name (expanded mode only).
  std::string processtag(std::string_view name);

 private:
  // Within the ASCII start of the current line a byte is a code point;
  // elsewhere columnSlow counts.
  long column(std::size_t byteIndex) {
    if (asciiLine_ == lpos + 1 && byteIndex >= lpos && byteIndex <= asciiEnd_)
      return static_cast<long>(byteIndex - lpos);
    return columnSlow(byteIndex);
  }
  long columnSlow(std::size_t byteIndex);
  void lineEnd(std::size_t after);
  std::size_t lineEndLength(std::size_t i) const;
  const Version& version() const;
  void error(const std::string& msg, const Pos& pos);
  // Reads the attribute list (or bare attribute value) at `start` into `t`.
  void readAttributes(std::size_t start, Token& t);
  std::optional<std::size_t> readPair(std::size_t i, Attributes& out);
  bool charEscape(std::size_t i, std::string& out, std::size_t& used) const;

  void takePending(Token& t);

  // An attribute token read after the text token last handed out; it comes
  // before anything in `nexts` (which is queued only after it was read).
  Token pending_;
  bool hasPending_ = false;
  std::size_t colLine_ = 0;  // lpos for which the column cache holds
  std::size_t colByte_ = 0;
  long colCp_ = 0;
  // txt[lpos, asciiEnd_) is ASCII, for the line that began at asciiLine_ - 1
  // (0: none yet).
  std::size_t asciiLine_ = 0;
  std::size_t asciiEnd_ = 0;
};

// One recorded markup problem.
struct UsfmError {
  std::string message;
  Pos pos;          // line and column from 0; -1 when unknown
  std::string ref;  // "<book> <chapter>:<verse>" when the problem was found
};

namespace detail {
class Node;
class Arena;
}  // namespace detail
using NodePtr = std::shared_ptr<detail::Node>;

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

class USFMParser {
 public:
  // `factory` makes the elements (plain ParentElements when empty); `grammar`
  // is copied (the shared default grammar when none is given).
  USFMParser(std::string text, ElementFactory factory = nullptr, const Grammar* grammar = nullptr,
             bool expanded = false, bool strict = false, Version version = {99}, bool index = true,
             Tagger tagger = nullptr);
  ~USFMParser();
  USFMParser(const USFMParser&) = delete;
  USFMParser& operator=(const USFMParser&) = delete;

  // Parses the whole text and returns the root ("usx") element.
  ElementPtr parse();

  // Records a problem; in strict mode then throws ParseError with
  // "<ref>: <msg> at line <l+1>, char <c+1>".
  void error(const std::string& msg, const std::optional<Pos>& pos);
  // "<book> <chapter>:<verse>", each part empty while unknown.
  std::string cvref() const;

  // Pushes a node, first handing it the attributes of a waiting \vid.
  NodePtr addNode(const NodePtr& node);
  // Closes open nodes down to and including the one opened by `tag` (the
  // bare "\*": down to a milestone or a waiting \vid).  When there is none,
  // the stack is put back (the nodes have been closed all the same) and,
  // unless `absentok`, "Closing '<tag>' with no corresponding opening" is
  // recorded.  Returns the top of the stack.
  NodePtr removeTag(std::string_view tag, bool absentok = false);
  // Closes open nodes down to a level: the depth of the USX element `node`
  // (4 when empty).  Stops before an element shallower than the level or
  // whose tag is in `tags`, and after one whose style's category is in
  // `categories`.  Returns the top of the stack.
  NodePtr removeType(const std::vector<std::string>& categories, const std::vector<std::string>& tags,
                     std::string_view node = {});
  // Takes `n` off the stack wherever it is.
  void removeParser(const NodePtr& n);
  // The marker's category, "" when it has none.
  std::string _getcategory(std::string_view tag) const;

  // Called with the text of a \usfm line: sets the version from its leading
  // dotted number.
  void usfmVersion(std::string_view text);

  ElementFactory factory;
  // To share a grammar instead of copying it, assign ParserGrammar(ptr)
  // before parsing; the owner must not change that grammar while the parser
  // may read it.
  ParserGrammar grammar;
  Lexer lexer;
  bool strict;
  Version version;
  std::vector<NodePtr> stack;
  NodePtr parent;
  // The current book code ("id"), chapter ("c") and verse ("v"), for messages.
  std::map<std::string, std::string> numbers;
  std::vector<UsfmError> errors;
  // Kept for callers; the parser fills none of them.
  std::vector<ElementPtr> chapters;
  std::map<std::string, ElementPtr> ids;
  bool doindexing;

  // ---- used by the nodes ----
  ElementPtr makeElement(const std::string& tag, Attributes attrib, const ElementPtr& parent, const Pos& pos);
  // A new position object of the tree being built.
  PosPtr makePos(long l, long c);
  PosPtr makePos(const Pos& p) { return makePos(p.l, p.c); }
  // A new node of type T (made with this parser and `args`).
  template <typename T, typename... Args>
  std::shared_ptr<T> makeNode(Args&&... args);
  NodePtr top() const { return stack.empty() ? nullptr : stack.back(); }
  void closeNode(const NodePtr& n);
  bool isExpanded() const { return lexer.expanded; }

 private:
  friend class detail::Node;
  using Handler = NodePtr (USFMParser::*)(const Tag&, std::string_view name);
  NodePtr dispatch(const Tag& t);
  NodePtr openNode(const NodePtr& node);
  NodePtr newNode(const Tag& t, const std::string& elTag, bool withStyle, bool ispara = false);
  NodePtr openPara(const Tag& t, const std::string& style);
  NodePtr attribMarker(const Tag& t, const std::vector<std::string>& allowed);

  NodePtr h_para(const Tag& t, std::string_view name);
  NodePtr h_c(const Tag& t, std::string_view name);
  NodePtr h_v(const Tag& t, std::string_view name);
  NodePtr h_id(const Tag& t, std::string_view name);
  NodePtr h_attrib(const Tag& t, std::string_view name);
  NodePtr h_ca(const Tag& t, std::string_view name);
  NodePtr h_va(const Tag& t, std::string_view name);
  NodePtr h_cp(const Tag& t, std::string_view name);
  NodePtr h_vp(const Tag& t, std::string_view name);
  NodePtr h_vid(const Tag& t, std::string_view name);
  NodePtr h_periph(const Tag& t, std::string_view name);
  NodePtr h_esb(const Tag& t, std::string_view name);
  NodePtr h_esbe(const Tag& t, std::string_view name);
  NodePtr h_ref(const Tag& t, std::string_view name);
  NodePtr h_rem(const Tag& t, std::string_view name);
  NodePtr h_tr(const Tag& t, std::string_view name);
  NodePtr h_cell(const Tag& t, std::string_view name);
  NodePtr h_char(const Tag& t, std::string_view name);
  NodePtr h_introchar(const Tag& t, std::string_view name);
  NodePtr h_fig(const Tag& t, std::string_view name);
  NodePtr h_note(const Tag& t, std::string_view name);
  NodePtr h_notechar(const Tag& t, std::string_view name);
  NodePtr h_xt(const Tag& t, std::string_view name);
  NodePtr h_milestone(const Tag& t, std::string_view name);
  NodePtr h_standalone(const Tag& t, std::string_view name);
  NodePtr h_unknown(const Tag& t, std::string_view name);

  static const StringMap<Handler>& markerHandlers();
  static const StringMap<Handler>& categoryHandlers();
  // The handler of a marker looked up as `name`; `bare` for the bare "\*".
  Handler handlerFor(std::string_view name, bool bare) const;

  // Where the positions and plain elements of the tree being built live, and
  // where the nodes live; each is shared with the objects made in it.
  detail::Arena* treeArena_ = nullptr;
  detail::Arena* nodeArena_ = nullptr;
  // True when `factory` makes plain ParentElements, so it can be bypassed.
  bool plainFactory_ = false;
  // Marker name (as cut by parsetag) to its handler, filled while parsing.
  StringMap<Handler> handlers_;
  // The entry of handlers_ found last (none when lastHandler_ is null).
  std::string_view lastName_;
  Handler lastHandler_ = nullptr;
};

}  // namespace markweft
