// The lexer works on the UTF-8 bytes of the text: every character that has a
// meaning to USFM is ASCII, so byte scanning never splits a character.
// Columns and line lengths are counted in code points by column(): on the
// ASCII stretch at the start of a line a column is a byte offset; past it a
// per-line cache counts each byte once.
//
// The parser keeps a stack of open nodes (the root first).  Each node builds
// one element (attribute nodes build none) and knows how text, attributes and
// child elements that reach it are placed.  Every change to the stack goes
// through addNode, removeTag, removeType, removeParser or the end-of-text
// close in parse(), so the rule "an element is attached before its node is
// pushed" holds in one place: openNode.
#include "markweft/usfmparser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "markweft/ustring.h"

namespace markweft {

namespace {

constexpr std::string_view kWS = " \t\r\n";

bool isWS(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigitC(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigitC(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A byte that ends a run of ordinary text.
constexpr auto kSpecial = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\\|/\r\n")) t[c] = true;
  return t;
}();
bool isSpecial(char c) { return kSpecial[static_cast<unsigned char>(c)]; }

// (Plain loops: find_first_not_of searches the set once per character.)
std::string_view lstripWS(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isWS(s[i])) ++i;
  return s.substr(i);
}
std::string_view rstripWS(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && isWS(s[n - 1])) --n;
  return s.substr(0, n);
}
std::string_view stripWS(std::string_view s) { return rstripWS(lstripWS(s)); }
bool blankWS(std::string_view s) { return lstripWS(s).empty(); }
bool emptyText(const std::optional<std::string>& s) { return !s || s->empty(); }

// The position reached from `p` after the text `consumed` (line ends: LF,
// CR LF or a lone CR).
Pos advancePos(const Pos& p, std::string_view consumed) {
  Pos r(p.l, p.c);
  for (std::size_t i = 0; i < consumed.size(); ++i) {
    char c = consumed[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < consumed.size() && consumed[i + 1] == '\n') ++i;
      ++r.l;
      r.c = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++r.c;
    }
  }
  return r;
}

// The code points in the `n` bytes at `p`: the bytes that are not UTF-8
// continuation bytes (10xxxxxx), counted eight at a time.
long countCodePoints(const char* p, std::size_t n) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  std::uint64_t cont = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (!(w & kHigh)) continue;  // all ASCII
    // Bit 7 of each byte that has bit 7 set and bit 6 clear, moved to bit 0
    // and summed by the multiply into the top byte.
    std::uint64_t m = (w & ~(w << 1) & kHigh) >> 7;
    cont += (m * 0x0101010101010101ULL) >> 56;
  }
  for (; i < n; ++i) cont += (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80;
  return static_cast<long>(n - cont);
}

// The end of the ASCII run at `from`, looked for up to the first line end:
// the index of the first byte from 0x80 on, or the index after the line end
// (or the end of the text) when there is none before it.
std::size_t asciiRunEnd(std::string_view s, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto hasByte = [](std::uint64_t w, char c) {
    std::uint64_t v = w ^ (kOnes * static_cast<unsigned char>(c));
    return ((v - kOnes) & ~v & kHigh) != 0;
  };
  const std::size_t n = s.size();
  std::size_t i = from;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if ((w & kHigh) || hasByte(w, '\n') || hasByte(w, '\r')) break;
  }
  for (; i < n; ++i) {
    char c = s[i];
    if (c & 0x80) return i;
    if (c == '\n' || c == '\r') return i + 1;
  }
  return n;
}

const Version kNewest{99};
// The first version with character escapes, attribute-list ends and remarks.
const Version kV32{3, 2};
const std::vector<std::string> kSidebar{"sidebar"};
}  // namespace

namespace detail {

// Memory for many small objects of one tree (or of one parse) that are made
// one after another and mostly die together: allocation takes the next bytes
// of a block; freeing one object does nothing.  Every object made in the
// arena, and its creator, holds one reference; the last one to go frees the
// blocks.  Objects are made by one thread (the creator's), which also drops
// the creator's reference; other references may be dropped from any thread.
//
// Making an object costs no atomic operation: the count starts with a bias
// that stands for the creator and every object it will make, and the
// creator settles it once, in releaseCreator(), with the number it made.
class Arena {
 public:
  static Arena* create() { return new Arena(); }
  // `align` is a power of two (an alignof).
  void* allocate(std::size_t n, std::size_t align) {
    std::size_t pad = padFor(cur_, align);
    if (pad + n > left_) {
      std::size_t size = std::max(kBlock, n + align);
      blocks_.emplace_back(new char[size]);  // left uninitialised: objects are constructed in it
      cur_ = blocks_.back().get();
      left_ = size;
      pad = padFor(cur_, align);
    }
    void* p = cur_ + pad;
    cur_ += pad + n;
    left_ -= pad + n;
    ++made_;
    return p;
  }
  // Drops the reference of one object made here.
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // Drops the creator's reference; no object may be made afterwards.
  void releaseCreator() noexcept {
    const long drop = kCreator - made_;
    if (refs_.fetch_sub(drop, std::memory_order_acq_rel) == drop) delete this;
  }

 private:
  Arena() = default;
  // Bytes from `p` to the next multiple of `align`.
  static std::size_t padFor(const char* p, std::size_t align) {
    return (0 - reinterpret_cast<std::uintptr_t>(p)) & (align - 1);
  }
  // More than any arena makes objects.
  static constexpr long kCreator = 1L << 60;
  std::atomic<long> refs_{kCreator};
  long made_ = 0;
  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
};

// Gives the arena's memory to std::allocate_shared.
template <typename T>
struct ArenaAllocator {
  using value_type = T;
  Arena* arena;
  explicit ArenaAllocator(Arena* a) : arena(a) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& o) : arena(o.arena) {}
  T* allocate(std::size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T*, std::size_t) noexcept { arena->release(); }
  template <typename U>
  bool operator==(const ArenaAllocator<U>& o) const {
    return arena == o.arena;
  }
};

// Trailing white space of a paragraph, except a line end escaped by a
// backslash: that is text the writer asked for.
std::string trimParaEnd(std::string_view s) {
  std::size_t keep = s.find_last_not_of(" \t\r\n");
  if (keep == std::string_view::npos) return {};
  std::size_t slashes = 0;
  while (slashes <= keep && s[keep - slashes] == '\\') ++slashes;
  if (slashes % 2 == 1 && keep + 1 < s.size() && (s[keep + 1] == '\n' || s[keep + 1] == '\r'))
    keep += (s[keep + 1] == '\r' && keep + 2 < s.size() && s[keep + 2] == '\n') ? 2 : 1;
  return std::string(s.substr(0, keep + 1));
}

}  // namespace detail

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

std::string Token::str() const {
  switch (kind) {
    case Kind::String: return text;
    case Kind::Marker: return "\\" + tag.str();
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

Lexer::Lexer(std::string t, USFMParser* p, bool exp, bool str, Tagger tg)
    : txt(std::move(t)), parser(p), expanded(exp), strict(str), tagger(std::move(tg)) {}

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
    if (c == '\\' && k + 1 < n && txt[k + 1] == '"') {  // an escaped quote keeps its backslash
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
  if (k >= n || txt[k] != '\\') error("Bad end of attributes", currpos());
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

// ---- nodes ----

namespace detail {

enum class NodeKind { General, Id, Number, Note, Periph, Ms, Attrib, FwdAttrib };

class Node : public std::enable_shared_from_this<Node> {
 public:
  Node(USFMParser& p, std::string t, ElementPtr el, bool para = false)
      : parser(p), tag(std::move(t)), element(std::move(el)), ispara(para) {}
  virtual ~Node() = default;
  virtual NodeKind kind() const { return NodeKind::General; }

  USFMParser& parser;
  std::string tag;
  ElementPtr element;  // null for attribute nodes
  bool ispara = false;
  std::vector<NodePtr> attribnodes;

  virtual void appendText(std::string_view text, const Pos& pos) {
    closeAttribNodes();
    placeText(text, pos);
  }
  virtual void addAttribs(const Attributes& a) {
    closeAttribNodes();
    // As set() does, without its copies of the value.
    for (auto& [k, v] : a) {
      if (auto* have = element->attrib.getptr(k))
        *have = v;
      else
        element->attrib.emplace_back(k, v);
    }
  }
  virtual void addAttribText(const std::string& v) {
    closeAttribNodes();
    element->set(parser.grammar.defaultAttribute(Grammar::parsetag(tag)), v);
  }
  void addOptBreak(const Pos& pos) {
    closeAttribNodes();
    addChild(parser.makeElement("optbreak", {}, element, pos));
  }
  // Adds an element made while this node is on top.
  virtual void addChild(const ElementPtr& e) {
    element->append(e);
    // Plain elements are made with their parent, each in a control block of
    // its own, so an owner that matches is the parent already and setting it
    // again (two reference counts) can be skipped.
    if (!parser.plainFactory_ || !e->parentOwnedWith(element)) e->setParent(element);
  }
  virtual void close() {
    if (ispara && element) {
      if (element->hasChildren()) {
        auto& last = element->children().back();
        if (last->tail) last->tail = detail::trimParaEnd(*last->tail);
      } else if (element->text) {
        element->text = detail::trimParaEnd(*element->text);
      }
    }
    closeAttribNodes();
  }
  void closeAttribNodes() {
    if (attribnodes.empty()) return;
    auto waiting = std::move(attribnodes);
    attribnodes.clear();
    for (auto& n : waiting) {
      parser.removeParser(n);
      n->close();
    }
  }

 protected:
  static std::string styleOf(const ParentElement& e) { return e.get("style", ""); }

  bool holdsText(const ParentElement& e) const {
    if (!emptyText(e.text)) return true;
    for (auto& c : e.children())
      if (!emptyText(c->text) || !emptyText(c->tail)) return true;
    return false;
  }

  // Text placement of a general node.
  void placeText(std::string_view text, const Pos& pos) {
    ParentElement& el = *element;
    if (el.hasChildren()) {
      auto& last = el.children().back();
      if (emptyText(last->tail)) {
        std::string_view s = text;
        if (ispara && !holdsText(el)) s = lstripWS(s);
        last->tail.emplace(s);
        if (!s.empty() && !last->tailpos)
          last->tailpos = parser.makePos(advancePos(pos, text.substr(0, text.size() - s.size())));
        return;
      }
      if (!blankWS(text))
        parser.error("Unexpected extra text '" + std::string(text) + "' following '" + *last->tail +
                         "' following element " + last->tag + "[" + styleOf(*last) + "]",
                     last->pos ? std::optional<Pos>(Pos(last->pos->l, last->pos->c)) : std::nullopt);
      *last->tail += text;
      return;
    }
    if (emptyText(el.text)) {
      std::string_view s = lstripWS(text);
      el.text.emplace(s);
      if (!s.empty() && !el.textpos)
        el.textpos = parser.makePos(advancePos(pos, text.substr(0, text.size() - s.size())));
      return;
    }
    if (!blankWS(text))
      parser.error("Unexpected extra text '" + std::string(text) + "' following '" + *el.text + "' in element " +
                       el.tag + "[" + styleOf(el) + "]",
                   el.pos ? std::optional<Pos>(Pos(el.pos->l, el.pos->c)) : std::nullopt);
    *el.text += text;
  }
};

// The book element of \id: the first three characters of its line are the
// book code, the rest of the line its text.
class IdNode : public Node {
 public:
  using Node::Node;
  NodeKind kind() const override { return NodeKind::Id; }
  void appendText(std::string_view text, const Pos& pos) override {
    closeAttribNodes();
    std::string_view s = stripWS(text);
    if (done_) {
      // Text on later lines before the next marker continues the description;
      // it never replaces the book code.
      if (s.empty()) return;
      element->text = emptyText(element->text) ? std::string(s) : *element->text + " " + std::string(s);
      return;
    }
    done_ = true;
    std::string str(s);
    if (cpLength(str) >= 3) {
      std::string code = cpSlice(str, 0, 3);
      element->set("code", code);
      parser.numbers["id"] = code;
      std::string_view r = lstripWS(lstripWS(text).substr(code.size()));
      element->text = std::string(rstripWS(r));
      if (!rstripWS(r).empty())
        element->textpos = parser.makePos(advancePos(pos, text.substr(0, text.size() - r.size())));
    }
    parser.removeTag("id", true);
  }

 private:
  bool done_ = false;
};

// \c and \v: the first word of their text is the number.
class NumberNode : public Node {
 public:
  NumberNode(USFMParser& p, std::string t, ElementPtr el, bool para, std::string key)
      : Node(p, std::move(t), std::move(el), para), key_(std::move(key)) {}
  NodeKind kind() const override { return NodeKind::Number; }
  bool hasarg = false;

  void appendText(std::string_view text, const Pos& pos) override {
    closeAttribNodes();
    if (hasarg) {
      if (!blankWS(text)) passOn(text, pos);
      return;
    }
    std::string_view s = lstripWS(text);
    if (s.empty()) return;  // the number is still to come
    auto k = s.find_first_of(kWS);
    std::string_view num = s.substr(0, k);
    if (!isDigitC(num.front())) {
      Pos at(element->pos ? element->pos->l : -1, element->pos ? element->pos->c + 2 : -1);
      parser.error("Bad verse or chapter number: '" + std::string(num) + "'", at);
    }
    element->set("number", std::string(num));
    parser.numbers[key_] = std::string(num);
    hasarg = true;
    if (k == std::string_view::npos) return;
    std::string_view rest = lstripWS(s.substr(k));
    if (!rest.empty()) passOn(rest, advancePos(pos, text.substr(0, text.size() - rest.size())));
  }
  void addChild(const ElementPtr& e) override {
    auto self = shared_from_this();
    parser.removeParser(self);
    close();
    auto below = parser.top();
    if (below) below->addChild(e);
  }
  void close() override {
    Node::close();
    if (!hasarg && !reported_) {
      reported_ = true;
      parser.error("Missing number argument in '" + tag + "'",
                   element->pos ? std::optional<Pos>(Pos(element->pos->l, element->pos->c)) : std::nullopt);
    }
  }

 private:
  // Closes the number and hands the text to what is open below it (a chapter
  // opens an implicit paragraph first).
  void passOn(std::string_view text, const Pos& pos) {
    auto self = shared_from_this();
    parser.removeTag(tag);
    if (key_ == "c") {
      Tag p("p", element->pos ? element->pos->l : pos.l, element->pos ? element->pos->c : pos.c);
      auto para = parser.makeNode<Node>("p", parser.makeElement("para", {{"style", "p"}}, nullptr, p.pos),
                                         true);
      auto t = parser.top();
      if (t) t->addChild(para->element);
      parser.addNode(para);
    }
    parser.parent = parser.top();
    if (parser.parent) parser.parent->appendText(text, pos);
  }
  std::string key_;
  bool reported_ = false;
};

class NoteNode : public Node {
 public:
  using Node::Node;
  NodeKind kind() const override { return NodeKind::Note; }
  bool hascaller = false;
  void appendText(std::string_view text, const Pos& pos) override {
    closeAttribNodes();
    if (hascaller) return placeText(text, pos);
    std::string_view s = lstripWS(text);
    if (s.empty()) return;
    auto k = s.find_first_of(kWS);
    element->set("caller", std::string(s.substr(0, k)));
    hascaller = true;
    if (k == std::string_view::npos) return;
    std::string_view rest = lstripWS(s.substr(k));
    if (!rest.empty()) placeText(rest, advancePos(pos, text.substr(0, text.size() - rest.size())));
  }
};

class PeriphNode : public Node {
 public:
  using Node::Node;
  NodeKind kind() const override { return NodeKind::Periph; }
  void appendText(std::string_view text, const Pos&) override {
    closeAttribNodes();
    std::string_view s = stripWS(text);
    if (!s.empty()) element->set("alt", std::string(s));
  }
};

// A milestone holds no text: text or anything else that arrives ends it.
class MsNode : public Node {
 public:
  using Node::Node;
  NodeKind kind() const override { return NodeKind::Ms; }
  void appendText(std::string_view text, const Pos& pos) override {
    closeAttribNodes();
    if (blankWS(text)) return;
    parser.removeTag(tag);
    parser.parent = parser.top();
    if (parser.parent) parser.parent->appendText(text, pos);
  }
  void addChild(const ElementPtr& e) override {
    parser.removeTag(tag);
    parser.parent = parser.top();
    if (parser.parent) parser.parent->addChild(e);
  }
};

// \ca, \va, \cp, \vp, \cat, \usfm: its text sets an attribute of its owner.
class AttribNode : public Node {
 public:
  AttribNode(USFMParser& p, std::string t, const NodePtr& owner, std::string attrib)
      : Node(p, std::move(t), nullptr), owner_(owner), attrib_(std::move(attrib)) {}
  NodeKind kind() const override { return NodeKind::Attrib; }
  NodePtr owner() const { return owner_.lock(); }
  const std::string& attrib() const { return attrib_; }

  void appendText(std::string_view text, const Pos&) override {
    auto o = owner();
    if (!o || !o->element) return;
    std::string v(stripWS(text));
    if (v.empty() && blankWS(text) && o->element->has(attrib_)) return;
    o->element->set(attrib_, v);
    if (tag == "usfm") parser.usfmVersion(v);
  }
  void addAttribs(const Attributes& a) override {
    if (auto o = owner(); o && o->element)
      for (auto& [k, v] : a) o->element->set(k, v);
  }
  void addAttribText(const std::string&) override {}
  void addChild(const ElementPtr& e) override {
    auto self = shared_from_this();
    auto o = owner();
    parser.removeParser(self);
    close();
    if (o) o->addChild(e);
  }

 private:
  std::weak_ptr<Node> owner_;
  std::string attrib_;
};

// \vid: gathers attributes for the next node opened.
class FwdAttribNode : public Node {
 public:
  using Node::Node;
  NodeKind kind() const override { return NodeKind::FwdAttrib; }
  Attributes attribs;
  void appendText(std::string_view text, const Pos& pos) override {
    if (blankWS(text)) return;
    if (auto b = below()) b->appendText(text, pos);
  }
  void addAttribs(const Attributes& a) override {
    for (auto& [k, v] : a) attribs.set(k, v);
  }
  void addAttribText(const std::string& v) override {
    attribs.set(parser.grammar.defaultAttribute(Grammar::parsetag(tag)), v);
  }
  void addChild(const ElementPtr& e) override {
    if (auto b = below()) b->addChild(e);
  }

 private:
  NodePtr below() const {
    auto& st = parser.stack;
    for (std::size_t i = st.size(); i-- > 1;)
      if (st[i].get() == this) return st[i - 1];
    return parser.top().get() == this ? nullptr : parser.top();
  }
};

}  // namespace detail

using detail::Node;
using detail::NodeKind;

namespace {
bool isKind(const NodePtr& n, NodeKind k) { return n && n->kind() == k; }
bool isElem(const NodePtr& n, std::string_view tag) { return n && n->element && n->element->tag == tag; }
}  // namespace

// ---- parser ----

Grammar& ParserGrammar::edit() {
  if (!mine_) g_ = mine_ = std::make_shared<Grammar>(*g_);
  return *mine_;
}

USFMParser::USFMParser(std::string text, ElementFactory fac, const Grammar* gram, bool expanded, bool strictMode,
                       Version ver, bool index, Tagger tagger)
    : factory(fac ? fac : ParentElement::factory()),
      grammar(gram ? ParserGrammar(*gram) : ParserGrammar(Grammar::shared_default())),
      lexer(std::move(text), this, expanded, strictMode, std::move(tagger)),
      strict(strictMode),
      version(std::move(ver)),
      doindexing(index),
      plainFactory_(!fac) {}  // `fac` is still whole: it was copied, not moved

USFMParser::~USFMParser() {
  // Nodes on the stack still hold the node arena; they go before the parser's
  // own references do.
  stack.clear();
  parent.reset();
  if (treeArena_) treeArena_->releaseCreator();
  if (nodeArena_) nodeArena_->releaseCreator();
}

ElementPtr USFMParser::makeElement(const std::string& tag, Attributes attrib, const ElementPtr& par,
                                   const Pos& pos) {
  auto p = makePos(pos.l, pos.c);  // makes the arena when there is none yet
  if (plainFactory_)
    return std::allocate_shared<ParentElement>(detail::ArenaAllocator<ParentElement>(treeArena_), tag,
                                               std::move(attrib), par, std::move(p));
  return factory(tag, std::move(attrib), par, p);
}

PosPtr USFMParser::makePos(long l, long c) {
  if (!treeArena_) treeArena_ = detail::Arena::create();
  return std::allocate_shared<Pos>(detail::ArenaAllocator<Pos>(treeArena_), l, c);
}

template <typename T, typename... Args>
std::shared_ptr<T> USFMParser::makeNode(Args&&... args) {
  if (!nodeArena_) nodeArena_ = detail::Arena::create();
  return std::allocate_shared<T>(detail::ArenaAllocator<T>(nodeArena_), *this, std::forward<Args>(args)...);
}

void USFMParser::error(const std::string& msg, const std::optional<Pos>& pos) {
  Pos p = pos ? Pos(pos->l, pos->c) : Pos(-1, -1);
  std::string ref = cvref();
  errors.push_back({msg, p, ref});
  if (strict)
    throw ParseError(ref + ": " + msg + " at line " + std::to_string(p.l + 1) + ", char " + std::to_string(p.c + 1));
}

std::string USFMParser::cvref() const {
  auto get = [&](const char* k) {
    auto it = numbers.find(k);
    return it == numbers.end() ? std::string() : it->second;
  };
  return get("id") + " " + get("c") + ":" + get("v");
}

std::string USFMParser::_getcategory(std::string_view tag) const {
  return std::string(grammar.category(Grammar::parsetag(tag)));
}

void USFMParser::usfmVersion(std::string_view text) {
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

NodePtr USFMParser::addNode(const NodePtr& node) {
  if (!stack.empty() && stack.back()->kind() == NodeKind::FwdAttrib) {
    NodePtr t = std::move(stack.back());
    stack.pop_back();
    auto& fwd = static_cast<detail::FwdAttribNode&>(*t);
    if (node->element) {
      // The reference a \vid gathered is the verse id of the next block.
      for (auto& [k, v] : fwd.attribs) node->element->set(k == "ref" ? "vid" : k, v);
    } else if (node->kind() == NodeKind::FwdAttrib) {
      auto& into = static_cast<detail::FwdAttribNode&>(*node);
      for (auto& [k, v] : fwd.attribs) into.attribs.set(k, v);
    }
  }
  stack.push_back(node);
  return node;
}

void USFMParser::removeParser(const NodePtr& n) {
  auto it = std::find(stack.begin(), stack.end(), n);
  if (it != stack.end()) stack.erase(it);
  if (parent == n) parent = top();
}

void USFMParser::closeNode(const NodePtr& n) { n->close(); }

NodePtr USFMParser::removeTag(std::string_view tagName, bool absentok) {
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

NodePtr USFMParser::removeType(const std::vector<std::string>& categories, const std::vector<std::string>& tags,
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
NodePtr USFMParser::openNode(const NodePtr& node) {
  if (node->element && !stack.empty()) {
    NodePtr t = stack.back();  // (held: adding may change the stack)
    t->addChild(node->element);
  }
  return addNode(node);
}

NodePtr USFMParser::newNode(const Tag& t, const std::string& elTag, bool withStyle, bool ispara) {
  Attributes a;
  // Room for the attribute list that usually follows a character marker.
  a.reserve(2 + (t.attribs ? t.attribs->size() : 0));
  if (withStyle) a.emplace_back("style", t.name);
  if (t.attribs)
    for (auto& [k, v] : *t.attribs) a.set(k, v);
  if (ispara && lexer.expanded && lexer.currxpand) a.set("xpand", *lexer.currxpand);
  auto el = makeElement(elTag, std::move(a), stack.empty() ? nullptr : stack.back()->element, t.pos);
  return openNode(makeNode<Node>(t.name, std::move(el), ispara));
}

NodePtr USFMParser::openPara(const Tag& t, const std::string& style) {
  Tag p = t;
  p.name = style;
  return newNode(p, "para", true, true);
}

ElementPtr USFMParser::parse() {
  handlers_.clear();  // the grammar may have changed since the last parse
  lastHandler_ = nullptr;
  // Each tree gets memory of its own; so do the nodes of each parse.
  stack.clear();
  parent.reset();
  for (auto* a : {&treeArena_, &nodeArena_}) {
    if (*a) (*a)->releaseCreator();
    *a = detail::Arena::create();
  }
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

const StringMap<USFMParser::Handler>& USFMParser::markerHandlers() {
  static const StringMap<Handler> m{
      {"c", &USFMParser::h_c},           {"v", &USFMParser::h_v},         {"id", &USFMParser::h_id},
      {"usfm", &USFMParser::h_attrib},   {"cat", &USFMParser::h_attrib},  {"ca", &USFMParser::h_ca},
      {"va", &USFMParser::h_va},         {"cp", &USFMParser::h_cp},       {"vp", &USFMParser::h_vp},
      {"vid", &USFMParser::h_vid},       {"periph", &USFMParser::h_periph}, {"esb", &USFMParser::h_esb},
      {"esbe", &USFMParser::h_esbe},     {"ref", &USFMParser::h_ref},     {"rem", &USFMParser::h_rem},
      {"tr", &USFMParser::h_tr},         {"fig", &USFMParser::h_fig},     {"xt", &USFMParser::h_xt},
  };
  return m;
}

const StringMap<USFMParser::Handler>& USFMParser::categoryHandlers() {
  static const StringMap<Handler> m = [] {
    StringMap<Handler> h;
    for (auto& c : Grammar::paragraphCategories()) h[c] = &USFMParser::h_para;
    h["cell"] = &USFMParser::h_cell;
    h["char"] = &USFMParser::h_char;
    h["introchar"] = &USFMParser::h_introchar;
    h["listchar"] = &USFMParser::h_introchar;
    h["footnote"] = &USFMParser::h_note;
    h["crossreference"] = &USFMParser::h_note;
    h["footnotechar"] = &USFMParser::h_notechar;
    h["crossreferencechar"] = &USFMParser::h_notechar;
    h["milestone"] = &USFMParser::h_milestone;
    h["standalone"] = &USFMParser::h_standalone;
    return h;
  }();
  return m;
}

USFMParser::Handler USFMParser::handlerFor(std::string_view name, bool bare) const {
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
  return it != ch.end() ? it->second : &USFMParser::h_unknown;
}

NodePtr USFMParser::dispatch(const Tag& t) {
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

NodePtr USFMParser::h_para(const Tag& t, std::string_view) {
  removeType(Grammar::paragraphCategories(), kSidebar);
  return openPara(t, t.name);
}

NodePtr USFMParser::h_c(const Tag& t, std::string_view) {
  removeType(Grammar::paragraphCategories(), kSidebar, "chapter");
  Attributes a;
  a.emplace_back("style", t.name);
  auto t0 = top();
  auto el = makeElement("chapter", std::move(a), t0 ? t0->element : nullptr, t.pos);
  return openNode(makeNode<detail::NumberNode>(t.name, std::move(el), true, "c"));
}

NodePtr USFMParser::h_v(const Tag& t, std::string_view) {
  auto t0 = top();
  if (isKind(t0, NodeKind::Number) && isElem(t0, "verse")) {
    removeParser(t0);
    closeNode(t0);
  } else if (isKind(t0, NodeKind::Number) && isElem(t0, "chapter")) {
    removeParser(t0);
    closeNode(t0);
    openPara(t, "p");
  }
  Attributes a;
  a.emplace_back("style", t.name);
  auto t1 = top();
  auto el = makeElement("verse", std::move(a), t1 ? t1->element : nullptr, t.pos);
  return openNode(makeNode<detail::NumberNode>(t.name, std::move(el), false, "v"));
}

NodePtr USFMParser::h_id(const Tag& t, std::string_view) {
  auto& root = stack.front()->element;
  auto el = makeElement("book", {{"style", t.name}}, root, t.pos);
  root->append(el);
  el->setParent(root);
  lexer.readLine();
  return makeNode<detail::IdNode>(t.name, el);
}

NodePtr USFMParser::attribMarker(const Tag& t, const std::vector<std::string>& allowed) {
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
      return newNode(t, "char", true);
    }
  }
  auto at = Grammar::attribtags().find(Grammar::parsetag(t.name));
  auto node = makeNode<detail::AttribNode>(t.name, owner,
                                                   at == Grammar::attribtags().end() ? t.name : at->second);
  if (owner) owner->attribnodes.push_back(node);
  stack.push_back(node);
  return node;
}

NodePtr USFMParser::h_attrib(const Tag& t, std::string_view) { return attribMarker(t, {}); }
NodePtr USFMParser::h_ca(const Tag& t, std::string_view) { return attribMarker(t, {"c"}); }
NodePtr USFMParser::h_va(const Tag& t, std::string_view) { return attribMarker(t, {"v"}); }

NodePtr USFMParser::h_cp(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  auto t0 = top();
  if (isKind(t0, NodeKind::Number) && isElem(t0, "chapter")) return attribMarker(t, {});
  return openPara(t, t.name);
}

NodePtr USFMParser::h_vp(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  auto t0 = top();
  if (isKind(t0, NodeKind::Number) && isElem(t0, "verse")) return attribMarker(t, {});
  return newNode(t, "char", true);
}

NodePtr USFMParser::h_vid(const Tag& t, std::string_view) {
  return addNode(makeNode<detail::FwdAttribNode>(t.name, nullptr));
}

NodePtr USFMParser::h_periph(const Tag& t, std::string_view) {
  removeTag("periph", true);
  // A division never opens inside a paragraph left open before it.
  removeType(Grammar::paragraphCategories(), kSidebar, "periph");
  auto t0 = top();
  auto el = makeElement("periph", t.attribs ? *t.attribs : Attributes{}, t0 ? t0->element : nullptr, t.pos);
  return openNode(makeNode<detail::PeriphNode>(t.name, std::move(el)));
}

NodePtr USFMParser::h_esb(const Tag& t, std::string_view) {
  removeType(Grammar::paragraphCategories(), kSidebar, "sidebar");
  return newNode(t, "sidebar", true);
}

NodePtr USFMParser::h_esbe(const Tag&, std::string_view) { return removeTag("esb"); }

NodePtr USFMParser::h_ref(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  return newNode(t, "ref", false);
}

NodePtr USFMParser::h_rem(const Tag& t, std::string_view name) {
  if (version < kV32) return h_para(t, name);
  if (t.isend) return removeTag(t.name);
  removeType(Grammar::paragraphCategories(), kSidebar, "para");
  auto node = openPara(t, t.name);
  // The remark ends with its line: markers on it are plain text.
  lexer.readLine();
  lexer.appendtag(t.name + "*");
  return node;
}

NodePtr USFMParser::h_tr(const Tag& t, std::string_view) {
  removeTag("tr", true);
  if (!isElem(top(), "table")) {
    removeType(Grammar::paragraphCategories(), {}, "table");
    auto t0 = top();
    auto el = makeElement("table", {}, t0 ? t0->element : nullptr, t.pos);
    openNode(makeNode<Node>(" table", std::move(el)));
  }
  return newNode(t, "row", true);
}

NodePtr USFMParser::h_cell(const Tag& t, std::string_view) {
  removeType({"cell"}, {"row"}, "cell");
  if (t.isend) return top();
  return newNode(t, "cell", true);
}

NodePtr USFMParser::h_char(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  auto t0 = top();
  if (isKind(t0, NodeKind::Attrib) && (t0->tag == "cp" || t0->tag == "vp")) {
    // A character style inside \cp or \vp: the text is not a number after all.
    auto& an = static_cast<detail::AttribNode&>(*t0);
    auto owner = an.owner();
    removeParser(t0);
    closeNode(t0);
    if (owner && owner->element) owner->element->erase(an.attrib());
    Tag outer = t;
    outer.name = t0->tag;
    outer.attribs.reset();
    newNode(outer, "char", true);
  }
  return newNode(t, "char", true);
}

NodePtr USFMParser::h_introchar(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  return newNode(t, "char", true);
}

NodePtr USFMParser::h_fig(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  return newNode(t, "figure", true);
}

NodePtr USFMParser::h_note(const Tag& t, std::string_view) {
  if (t.isend) return removeTag(t.name);
  Attributes a;
  a.emplace_back("style", t.name);
  if (t.attribs)
    for (auto& [k, v] : *t.attribs) a.set(k, v);
  auto t0 = top();
  auto el = makeElement("note", std::move(a), t0 ? t0->element : nullptr, t.pos);
  return openNode(makeNode<detail::NoteNode>(t.name, std::move(el)));
}

NodePtr USFMParser::h_notechar(const Tag& t, std::string_view name) {
  removeType({std::string(grammar.category(name))}, {"note"}, "char");
  if (t.isend) return top();
  return newNode(t, "char", true);
}

NodePtr USFMParser::h_xt(const Tag& t, std::string_view) {
  auto t0 = top();
  bool removed = false;
  if (t0 && t0->element) {
    auto style = t0->element->get("style");
    if (style && _getcategory(*style) == "crossreferencechar") {
      removeType({"crossreferencechar"}, {}, "char");
      removed = true;
    }
  }
  if (!t.isend) return newNode(t, "char", true);
  if (!removed) return removeTag("xt");
  return top();
}

NodePtr USFMParser::h_milestone(const Tag& t, std::string_view) {
  if (t.isend) {
    auto t0 = top();
    if (t0 && t0->element && t0->element->get("x-bare") == std::optional<std::string>("true") &&
        _getcategory(t0->tag) != "standalone")
      t0->element->erase("x-bare");
    return removeTag(t.name);
  }
  Attributes a;
  a.emplace_back("style", t.name);
  if (t.attribs)
    for (auto& [k, v] : *t.attribs) a.set(k, v);
  auto t0 = top();
  auto el = makeElement("ms", std::move(a), t0 ? t0->element : nullptr, t.pos);
  return openNode(makeNode<detail::MsNode>(t.name, std::move(el)));
}

NodePtr USFMParser::h_standalone(const Tag& t, std::string_view) {
  auto t0 = top();
  if (!t0) return parent;
  auto el = makeElement("ms", {{"style", t.name}, {"x-bare", "true"}}, t0->element, t.pos);
  t0->addChild(el);
  return top();
}

NodePtr USFMParser::h_unknown(const Tag& t, std::string_view) {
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
  auto node = newNode(t, "ms", true);
  node->element->set("x-bare", "true");
  return node;
}

}  // namespace markweft
