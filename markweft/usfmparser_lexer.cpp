// The lexer works on the UTF-8 bytes of the text: every character that has a
// meaning to USFM is ASCII, so byte scanning never splits a character.
// Columns and line lengths are counted in code points by column(): on the
// ASCII stretch at the start of a line a column is a byte offset; past it a
// per-line cache counts each byte once.
#include "markweft/detail/usfmlexer.h"

#include <algorithm>
#include <cstring>

#include "markweft/detail/bytescan.h"
#include "markweft/detail/usfmparser_impl.h"
#include "markweft/detail/usfmtext.h"
#include "markweft/ustring.h"

namespace markweft {

using detail::asciiRunEnd;
using detail::countCodePoints;
using detail::isAsciiAlpha;
using detail::isDigitC;
using detail::isHex;
using detail::isWS;
using detail::kV32;

namespace {

// A byte that ends a run of ordinary text.
bool isSpecial(char c) { return detail::kByteSet<'\\', '|', '/', '\r', '\n'>[static_cast<unsigned char>(c)]; }

const Version kNewest{99};
}  // namespace

// ---- tokens ----

namespace {
// Makes `t` the token of the marker `written` (as Tag's constructor takes it),
// reusing its storage.
void fillTag(Tag& t, std::string_view written, long l, long c, const std::optional<std::string>& xp) {
  t.isplus = !written.empty() && written.front() == '+';
  if (t.isplus) written.remove_prefix(1);
  t.isend = !written.empty() && written.back() == '*';
  if (t.isend) written.remove_suffix(1);
  // A reused tag often names the same marker again ("w" then "w*").
  if (t.name.size() != written.size() || std::memcmp(t.name.data(), written.data(), written.size()) != 0)
    t.name.assign(written);
  t.attribs.reset();
  if (!t.kw.empty()) t.kw.clear();
  if (xp) t.kw["xp"] = *xp;
  t.pos.l = l;
  t.pos.c = c;
}
}  // namespace

Tag::Tag(std::string_view written, long l, long c, const std::optional<std::string>& xp) {
  fillTag(*this, written, l, c, xp);
}

std::string Tag::str() const { return (isplus ? "+" : "") + name + (isend ? "*" : ""); }

namespace detail {

std::string Token::str() const {
  switch (kind) {
    case Kind::String: return text;
    case Kind::Marker: {
      std::string out(1, '\\');  // (not "\\" + str(): GCC 12 warns wrongly of overlap)
      out += tag.str();
      return out;
    }
    case Kind::AttribText: return "|" + text;
    case Kind::OptBreak: return "//";
    case Kind::Attribs: {
      std::string out = "|";
      for (auto& [k, v] : attribs) out += (out.size() > 1 ? " " : "") + k + "=\"" + v.value_or("") + "\"";
      return out;
    }
  }
  return {};
}

// ---- lexer ----

Lexer::Lexer(std::string t, ParserImpl* p, LexerOptions opts)
    : txt(std::move(t)), parser(p), expanded(opts.expanded), strict(opts.strict), tagger(std::move(opts.tagger)) {}

void Lexer::reset() {
  hasPending_ = false;
  cindex = 0;
  lindex = 0;
  lpos = 0;
  nexts.clear();
  currxpand.reset();
  lengths.clear();
  colLine_ = colByte_ = 0;
  colCp_ = 0;
  asciiLine_ = 0;
}

const Version& Lexer::version() const { return parser ? parser->version : kNewest; }

void Lexer::error(const std::string& msg, const Pos& pos) {
  if (parser) parser->error(msg, pos);
}

long Lexer::columnSlow(std::size_t b) {
  if (asciiLine_ != lpos + 1) {
    asciiLine_ = lpos + 1;
    asciiEnd_ = asciiRunEnd(txt, lpos);
  }
  if (b >= lpos && b <= asciiEnd_) return static_cast<long>(b - lpos);  // one byte, one code point
  if (colLine_ != lpos || b < colByte_) {
    colLine_ = lpos;
    colByte_ = lpos;
    colCp_ = 0;
  }
  const std::size_t end = std::min(b, txt.size());
  if (end > colByte_) colCp_ += countCodePoints(txt.data() + colByte_, end - colByte_);
  colByte_ = b;
  return colCp_;
}

std::size_t Lexer::lineEndLength(std::size_t i) const {
  return (txt[i] == '\r' && i + 1 < txt.size() && txt[i + 1] == '\n') ? 2 : 1;
}

void Lexer::lineEnd(std::size_t after) {
  lengths.push_back(column(after));
  ++lindex;
  lpos = after;
}

Pos Lexer::currpos() { return Pos(lindex, column(cindex) + 1); }

std::string Lexer::processtag(std::string_view name) {
  bool star = !name.empty() && name.back() == '*';
  if (star) name.remove_suffix(1);
  auto hat = name.find('^');
  if (hat != std::string_view::npos) {
    currxpand = std::string(name.substr(hat + 1));
    name = name.substr(0, hat);
  }
  return std::string(name) + (star ? "*" : "");
}

// A "\u" + 4 or "\U" + 8 hexadecimal digits escape at `i`.  An escape that
// names no character (a surrogate, or beyond U+10FFFF) is kept as written.
bool Lexer::charEscape(std::size_t i, std::string& out, std::size_t& used) const {
  if (i + 1 >= txt.size() || txt[i] != '\\') return false;
  std::size_t digits = txt[i + 1] == 'u' ? 4 : txt[i + 1] == 'U' ? 8 : 0;
  if (!digits || i + 2 + digits > txt.size()) return false;
  char32_t cp = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    char c = txt[i + 2 + k];
    if (!isHex(c)) return false;
    cp = cp * 16 + static_cast<char32_t>(isDigitC(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  used = 2 + digits;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    out.append(txt, i, used);
  else
    appendUtf8(out, cp);
  return true;
}

std::optional<Token> Lexer::next() {
  std::optional<Token> t(std::in_place);
  if (!read(*t)) t.reset();
  return t;
}

void Lexer::takePending(Token& t) {
  hasPending_ = false;
  t.kind = pending_.kind;
  t.text.swap(pending_.text);
  t.attribs.swap(pending_.attribs);
  t.pos.l = pending_.pos.l;
  t.pos.c = pending_.pos.c;
}

bool Lexer::read(Token& t) {
  if (hasPending_) {
    takePending(t);
    return true;
  }
  if (!nexts.empty()) {
    t = std::move(nexts.front());
    nexts.pop_front();
    return true;
  }
  const std::size_t n = txt.size();
  if (cindex >= n) return false;
  t.kind = Token::Kind::String;
  // The start position, for a text token (a marker or attribute list sets
  // its own), taken before a line end moves the line on.
  t.pos.l = lindex;
  t.pos.c = column(cindex);
  std::string& out = t.text;
  out.clear();
  while (cindex < n) {
    char ch = txt[cindex];
    if (!isSpecial(ch)) {
      std::size_t j = cindex + 1;
      while (j < n && !isSpecial(txt[j])) ++j;
      out.append(txt, cindex, j - cindex);
      cindex = j;
      continue;
    }
    if (ch == '\n' || ch == '\r') {
      std::size_t len = lineEndLength(cindex);
      out.append(txt, cindex, len);
      cindex += len;
      lineEnd(cindex);
      continue;
    }
    if (ch == '/') {
      if (cindex + 1 < n && txt[cindex + 1] == '/') {
        if (!out.empty()) break;  // read again on the next call
        cindex += 2;
        t.kind = Token::Kind::OptBreak;
        t.pos.l = lindex;
        t.pos.c = column(cindex);
        break;
      }
      out += '/';
      ++cindex;
      continue;
    }
    if (ch == '|') {
      // Read now, not on the next call: its messages name the verse in
      // force before the text ahead of it is handed out.
      readAttributes(cindex + 1, pending_);
      hasPending_ = true;
      break;
    }
    // A backslash.
    std::size_t i = cindex + 1;
    if (i >= n) {  // nothing after it: keep it as text
      out += '\\';
      cindex = n;
      break;
    }
    char nx = txt[i];
    if (nx == '\\' || nx == '|' || nx == '~') {  // escaped specials stay for the clean-up
      out.append(txt, cindex, 2);
      cindex += 2;
      continue;
    }
    if (nx == '\n' || nx == '\r') {
      // An escaped line end stays in the text but still ends a line for
      // positions, so line numbers match the physical lines.
      std::size_t len = lineEndLength(i);
      out.append(txt, cindex, 1 + len);
      cindex = i + len;
      lineEnd(cindex);
      continue;
    }
    if ((nx == 'u' || nx == 'U') && version() >= kV32) {
      std::size_t used = 0;
      if (charEscape(cindex, out, used)) {
        cindex += used;
        continue;
      }
    }
    std::size_t j = i;
    if (txt[j] == '+') ++j;
    bool marker = false;
    if (j < n && (isAsciiAlpha(txt[j]) || txt[j] == '_')) {
      ++j;
      while (j < n && (isAsciiAlpha(txt[j]) || isDigitC(txt[j]) || txt[j] == '_' || txt[j] == '^' || txt[j] == '-'))
        ++j;
      if (j < n && txt[j] == '*') ++j;
      marker = true;
    } else if (j == i && txt[i] == '*') {  // the bare "\*"
      j = i + 1;
      marker = true;
    }
    if (marker) {
      if (!out.empty()) break;  // read again on the next call, with nothing to hand out first
      long col = column(i);
      std::string_view written(txt.data() + i, j - i);
      cindex = j;
      std::optional<std::string> xp;
      std::string cut;
      if (expanded) {
        cut = processtag(written);
        written = cut;
        xp = currxpand;
      }
      t.kind = Token::Kind::Marker;
      if (tagger)
        t.tag = tagger(written, lindex, col, xp);
      else
        fillTag(t.tag, written, lindex, col, xp);
      t.pos.l = t.tag.pos.l;
      t.pos.c = t.tag.pos.c;
      break;
    }
    // No marker: drop the backslash, keep the character after it.
    std::size_t k = i;
    nextCodePoint(txt, k);
    out.append(txt, i, k - i);
    cindex = k;
  }
  if (hasPending_ && out.empty()) takePending(t);
  return true;
}

// An attribute pair at `i`: optional white space, name, "=", and a quoted
// value.  Returns the index after it, or no value (nothing consumed).
std::optional<std::size_t> Lexer::readPair(std::size_t i, Attributes& out) {
  const std::size_t n = txt.size();
  auto skip = [&](std::size_t k) {
    while (k < n && isWS(txt[k])) ++k;
    return k;
  };
  std::size_t k = skip(i);
  std::size_t nameStart = k;
  if (k >= n || !(isAsciiAlpha(txt[k]) || txt[k] == '_')) return std::nullopt;
  ++k;
  while (k < n && (isAsciiAlpha(txt[k]) || isDigitC(txt[k]) || txt[k] == '_' || txt[k] == '-')) ++k;
  std::string name = txt.substr(nameStart, k - nameStart);
  k = skip(k);
  if (k >= n || txt[k] != '=') return std::nullopt;
  k = skip(k + 1);
  if (k >= n || txt[k] != '"') return std::nullopt;
  ++k;
  std::string value;
  bool newline = false;
  while (true) {
    if (k >= n) return std::nullopt;
    char c = txt[k];
    if (c == '"') break;
    // An escaped quote or backslash keeps its backslash for the clean-up;
    // read as a pair, so that an escaped backslash before the closing quote
    // does not escape the quote.
    if (c == '\\' && k + 1 < n && (txt[k + 1] == '"' || txt[k + 1] == '\\')) {
      value.append(txt, k, 2);
      k += 2;
      continue;
    }
    std::size_t used = 0;
    if (c == '\\' && charEscape(k, value, used)) {
      k += used;
      continue;
    }
    // A run of plain characters at once.
    std::size_t e = k + 1;
    while (e < n && txt[e] != '"' && txt[e] != '\\' && txt[e] != '\n' && txt[e] != '\r') ++e;
    if (c == '\n' || c == '\r') newline = true;
    value.append(txt, k, e - k);
    k = e;
  }
  ++k;  // the closing quote
  if (newline) error("Newlines not allowed in attributes: '" + txt.substr(nameStart, k - nameStart) + "'", currpos());
  if (auto* have = out.getptr(name))
    *have = std::move(value);
  else
    out.emplace_back(std::move(name), std::move(value));
  return k;
}

bool Lexer::closingMarkerAt(std::size_t k) const {
  const std::size_t n = txt.size();
  if (k + 1 >= n || txt[k] != '\\') return false;
  std::size_t j = k + 1;
  if (txt[j] == '*') return true;  // the bare "\*"
  if (txt[j] == '+') ++j;
  if (j >= n || !(isAsciiAlpha(txt[j]) || txt[j] == '_')) return false;
  while (j < n && (isAsciiAlpha(txt[j]) || isDigitC(txt[j]) || txt[j] == '_' || txt[j] == '^' || txt[j] == '-')) ++j;
  return j < n && txt[j] == '*';
}

void Lexer::readAttributes(std::size_t start, Token& t) {
  const std::size_t n = txt.size();
  // Moves cindex to `to`, counting the line ends passed.
  auto advanceTo = [&](std::size_t to) {
    if (std::memchr(txt.data() + cindex, '\n', to - cindex) == nullptr &&
        std::memchr(txt.data() + cindex, '\r', to - cindex) == nullptr) {
      cindex = to;  // no line end to count
      return;
    }
    while (cindex < to) {
      if (txt[cindex] == '\n' || txt[cindex] == '\r') {
        cindex += lineEndLength(cindex);
        lineEnd(cindex);
      } else {
        ++cindex;
      }
    }
  };
  auto skip = [&](std::size_t k) {
    while (k < n && isWS(txt[k])) ++k;
    return k;
  };
  cindex = start;
  t.kind = Token::Kind::Attribs;
  t.text.clear();
  t.attribs.clear();
  t.pos.l = lindex;
  t.pos.c = column(start);
  std::size_t i = start;
  bool any = false;
  while (auto e = readPair(i, t.attribs)) {
    i = *e;
    any = true;
  }
  if (!any) {
    // A bare value: up to a line end or a backslash that may begin a marker.
    std::size_t j = start;
    while (j < n) {
      char c = txt[j];
      if (c == '\n' || c == '\r') break;
      if (c == '\\') {
        if (j + 1 >= n) break;
        char d = txt[j + 1];
        if (isAsciiAlpha(d) || d == '_' || d == '*' || d == '+') break;
        j += 2;
        continue;
      }
      ++j;
    }
    t.kind = Token::Kind::AttribText;
    t.text.assign(txt, start, j - start);
    cindex = j;
    t.pos.l = lindex;
    t.pos.c = column(j);
    return;
  }
  advanceTo(i);
  std::size_t k = skip(i);
  if (version() >= kV32 && k < n && txt[k] == '|') {
    advanceTo(skip(k + 1));
    return;
  }
  if (k >= n || txt[k] != '\\') {
    error("Bad end of attributes", currpos());
    return;
  }
  // White space between a list and the closing marker after it belongs to
  // neither the value nor the text: \w word|lemma="x" \w* is the word "word".
  if (closingMarkerAt(k)) advanceTo(k);
}

void Lexer::readLine() {
  const std::size_t n = txt.size();
  Token s;
  s.pos = Pos(lindex, column(cindex));
  std::size_t e = cindex;
  while (e < n && txt[e] != '\n' && txt[e] != '\r') ++e;
  std::size_t textEnd = e;
  if (e < n && txt[e] == '\r' && e + 1 < n && txt[e + 1] == '\n') ++textEnd;  // a CR before the LF stays
  s.text = txt.substr(cindex, textEnd - cindex);
  if (e < n) {
    cindex = e + lineEndLength(e);
    lineEnd(cindex);
  } else {
    cindex = n;
  }
  nexts.push_back(std::move(s));
}

void Lexer::appendtag(std::string_view t) {
  Token m;
  m.kind = Token::Kind::Marker;
  m.tag = tagger ? tagger(t, lindex, 0, std::nullopt) : Tag(t, lindex, 0);
  m.pos = m.tag.pos;
  nexts.push_back(std::move(m));
}

}  // namespace detail
}  // namespace markweft
