// Internal to the USFM reader: its lexer, which turns a book's text into
// tokens for the parser.
//
// The lexer works on the UTF-8 bytes of the text: every character that has a
// meaning to USFM is ASCII.  Positions count lines and columns from 0, columns
// in code points.  A lexer belongs to one parser and is not synchronised.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/usfmparser.h"

namespace markweft::detail {

class ParserImpl;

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

// How a lexer reads: `expanded` cuts an expansion ("^...") off marker names
// and hands it to the tagger; `tagger` makes the marker tokens (plain Tags
// when empty).
struct LexerOptions {
  bool expanded = false;
  bool strict = false;
  Tagger tagger{};
};

// Splits a USFM text into tokens.  Text tokens keep line ends and the escaped
// specials (a backslash before "\", "|", "~" or a line end) for the tree
// clean-up to resolve.
class Lexer {
 public:
  // `parser` (may be null) supplies the version whose rules apply and records
  // errors; without one, every rule of the newest version applies and errors
  // are dropped.
  Lexer(std::string txt, ParserImpl* parser, LexerOptions opts = {});

  std::string txt;
  ParserImpl* parser;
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
  // Whether a closing marker ("\w*", "\+nd*", the bare "\*") starts at `k`.
  bool closingMarkerAt(std::size_t k) const;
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

}  // namespace markweft::detail
