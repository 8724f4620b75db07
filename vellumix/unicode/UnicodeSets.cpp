// Parsing works on code points after hexadecimal escapes are resolved (and
// re-escaped where they produce syntax characters) and blanks are removed.
#include "vellumix/unicode/UnicodeSets.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <variant>

#include "markweft/ustring.h"
#include "vellumix/unicode/ucd.h"

namespace vellumix::unicode {

namespace {

// flatten checks this limit before each multiplication, so the number of strings it builds stays
// within it and the product cannot overflow.
constexpr std::size_t kMaxStrings = 1000000;
// The most characters one range may stand for.  A language's exemplar lists
// need a few thousand at most (all Hangul syllables are 11172); a larger
// range is a mistake and would cost seconds to expand.
constexpr char32_t kMaxRange = 16384;

// Takes hexadecimal digits from the low end and puts each in front, going on until at least four
// are there: 0x41 gives "U+0041", 0x1F600 gives "U+1F600", and 0 still gives "U+0000".
std::string codePointName(char32_t c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (char32_t v = c; v || hex.size() < 4; v >>= 4) hex.insert(hex.begin(), digits[v & 15]);
  return "U+" + hex;
}
// The characters that get a backslash when they are written as plain text, both in preprocess and
// in list2us. A character to which the parser gives a new meaning has to be added here too, or
// escaped text would turn into syntax.
constexpr std::u32string_view kSyntax = U"[]{}\\&-|^$:";

bool isSyntax(char32_t c) { return kSyntax.find(c) != std::u32string_view::npos; }

bool isHexDigit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A hexadecimal number of `len` digits at `pos` (any number of digits when
// len is 0, up to the first non-digit); advances `pos`.
std::optional<char32_t> hexAt(std::u32string_view s, std::size_t& pos, std::size_t len) {
  std::size_t end = pos;
  while (end < s.size() && isHexDigit(s[end]) && (len == 0 || end - pos < len)) ++end;
  // More than eight digits are refused because eight fill the 32 bits of `v`. With a fixed `len`,
  // too few digits are a failure as well. `pos` has not moved yet, so the caller can still read
  // the text in another way.
  if (end == pos || (len && end - pos != len) || end - pos > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = pos; i < end; ++i) {
    const char32_t d = s[i];
    // For a letter, `| 0x20` folds upper case to lower: 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
    v = v * 16 + static_cast<std::uint32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
  }
  // Surrogates and values past U+10FFFF are no characters and have no UTF-8 form.
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  pos = end;
  return static_cast<char32_t>(v);
}

bool isBlank(char32_t c) { return markweft::isSpace(c); }

// Reads a hexadecimal escape at s[pos] == '\\': one character, or (for
// "\u{a b}") several.  Advances `pos` past it; nullopt when it is none.
std::optional<std::u32string> hexEscape(std::u32string_view s, std::size_t& pos) {
  if (pos + 1 >= s.size()) return std::nullopt;
  const char32_t kind = s[pos + 1];
  std::size_t p = pos + 2;
  if ((kind == 'u' || kind == 'x') && p < s.size() && s[p] == '{') {
    ++p;
    std::u32string chars;
    // Reads numbers with optional blanks around them up to the '}'. When the brace is never
    // closed, hexAt finds no digit at the end of the text and the whole escape is refused.
    while (true) {
      while (p < s.size() && isBlank(s[p])) ++p;
      if (p < s.size() && s[p] == '}') break;
      auto c = hexAt(s, p, 0);
      if (!c) return std::nullopt;
      chars += *c;
    }
    if (chars.empty() || (chars.size() > 1 && kind != 'u')) return std::nullopt;
    pos = p + 1;
    return chars;
  }
  std::size_t len = kind == 'u' ? 4 : kind == 'U' ? 8 : kind == 'x' ? 2 : 0;
  if (!len) return std::nullopt;
  auto c = hexAt(s, p, len);
  if (!c) return std::nullopt;
  pos = p;
  return std::u32string(1, *c);
}

std::u32string escaped(char32_t c) {
  return isSyntax(c) ? std::u32string{U'\\', c} : std::u32string(1, c);
}

// Steps 1 to 3: hexadecimal escapes resolved, blanks removed.
std::u32string preprocess(std::string_view pattern) {
  const std::u32string s = markweft::toU32(pattern);
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      if (!isBlank(s[i])) out += s[i];
      ++i;
      continue;
    }
    if (auto chars = hexEscape(s, i)) {
      if (chars->size() == 1) {
        out += escaped((*chars)[0]);
      } else {
        out += U'{';
        for (char32_t c : *chars) out += escaped(c);
        out += U'}';
      }
      continue;
    }
    // Any other escape is kept whole (so "\\u0041" stays an escaped
    // backslash); an escaped blank is a blank and goes.
    if (i + 1 < s.size() && isBlank(s[i + 1])) {
      i += 2;
      continue;
    }
    // The character after the backslash is copied in the same step, so it is not examined as the
    // start of something else. A backslash that ends the pattern is copied alone.
    out += s[i++];
    if (i < s.size()) out += s[i++];
  }
  return out;
}

// The text of a simple escape s[pos] == '\\'; advances `pos`.
std::u32string simpleEscape(std::u32string_view s, std::size_t& pos) {
  ++pos;
  // A backslash with nothing after it stands for itself.
  if (pos >= s.size()) return U"\\";
  const char32_t c = s[pos++];
  switch (c) {
    case 'a': return U"\a";
    case 'b': return U"\b";
    case 't': return U"\t";
    case 'n': return U"\n";
    case 'v': return U"\v";
    case 'f': return U"\f";
    case 'r': return U"\r";
    default: break;
  }
  // The backslash stays, giving two characters. struni recognises a group reference by exactly
  // that shape, and singleChar refuses it as the end of a range.
  if (c >= '0' && c <= '9') return std::u32string{U'\\', c};  // a group reference
  return std::u32string(1, c);
}

// The first position from `pos` of `close` not preceded by a backslash.
std::size_t findClose(std::u32string_view s, std::size_t pos, char32_t close) {
  // Without a closing character the result is the length of the text, so an unclosed class or
  // brace runs to the end. Callers therefore limit their new position with std::min.
  for (std::size_t i = pos; i < s.size(); ++i)
    if (s[i] == close && (i == 0 || s[i - 1] != '\\')) return i;
  return s.size();
}

// An item of a pattern: a member text or a set (a class or a combination).
using Item = std::variant<std::string, UnicodeSet>;

// Declared early because parseItem and parseClass call each other for classes inside classes.
UnicodeSet parseClass(std::u32string_view content, bool negative);

// Needs `pos` inside `s` and moves it on by at least one character, which is what ends the loops
// in parse and parseClass.
Item parseItem(std::u32string_view s, std::size_t& pos) {
  const char32_t c = s[pos];
  if (c == '[') {
    ++pos;
    bool negative = false;
    if (pos < s.size() && s[pos] == '^') {
      negative = true;
      ++pos;
    }
    const std::size_t end = findClose(s, pos, ']');
    UnicodeSet cls = parseClass(s.substr(pos, end - pos), negative);
    pos = std::min(end + 1, s.size());
    return cls;
  }
  if (c == '{') {
    const std::size_t end = findClose(s, pos + 1, '}');
    // The whole body becomes one member text, whatever its length; "{}" gives the empty string as
    // a member.
    const std::u32string_view body = s.substr(pos + 1, end - pos - 1);
    std::u32string text;
    for (std::size_t i = 0; i < body.size();) {
      if (body[i] == '\\') text += simpleEscape(body, i);
      else text += body[i++];
    }
    pos = std::min(end + 1, s.size());
    return markweft::toUtf8(text);
  }
  if (c == '\\') return markweft::toUtf8(simpleEscape(s, pos));
  ++pos;
  return markweft::toUtf8(c);
}

// The listed members, whatever the sign of the set; combine asks negativeOf for the sign
// separately.
std::set<std::string> membersOf(const Item& item) {
  if (const auto* text = std::get_if<std::string>(&item)) return {*text};
  return std::get<UnicodeSet>(item).members();
}

bool negativeOf(const Item& item) {
  const auto* set = std::get_if<UnicodeSet>(&item);
  return set && set->negative;
}

bool isClassItem(const Item& item) {
  const auto* set = std::get_if<UnicodeSet>(&item);
  return set && set->isclass;
}

// Counts code points, not bytes: "é" is one character although it takes two bytes in UTF-8, and
// "{a}" counts as one too, while "{ab}" cannot be the end of a range.
std::optional<char32_t> singleChar(const Item& item) {
  const auto* text = std::get_if<std::string>(&item);
  if (!text) return std::nullopt;
  const std::u32string u = markweft::toU32(*text);
  if (u.size() != 1) return std::nullopt;
  return u[0];
}

std::set<std::string> unite(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> r = a;
  r.insert(b.begin(), b.end());
  return r;
}

std::set<std::string> intersect(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> r;
  // The algorithm needs sorted input, which std::set guarantees. Its output is sorted as well, so
  // inserting at the end is cheap.
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
  return r;
}

std::set<std::string> without(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> r;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
  return r;
}

UnicodeSet result(std::set<std::string> members, bool negative = false) {
  UnicodeSet r(std::move(members));
  r.negate(negative);
  return r;
}

// The combination of two neighbouring items by an operator; nullopt for a
// "-" between items that are neither two classes nor two characters.
std::optional<UnicodeSet> combine(char32_t op, const Item& prev, const Item& next) {
  if (op == '-' && !(isClassItem(prev) && isClassItem(next))) {
    auto from = singleChar(prev), to = singleChar(next);
    if (!from || !to) return std::nullopt;
    // The first test keeps the unsigned subtraction from wrapping round. A difference of 16383 is
    // the largest that passes, which makes 16384 characters with both ends included.
    if (*to >= *from && *to - *from >= kMaxRange)
      throw UnicodeSetError("UnicodeSet range too large: " + codePointName(*from) + "-" + codePointName(*to) +
                            " holds " + std::to_string(*to - *from + 1) + " code points, at most " +
                            std::to_string(kMaxRange) + " are allowed");
    std::set<std::string> range;
    // "a-d" gives four members. A reversed range such as "d-a" runs no turn and gives an empty
    // set, not nullopt. Surrogates in the middle of a range are left out, as they cannot be
    // written in UTF-8.
    for (char32_t c = *from; c <= *to; ++c)
      if (c < 0xD800 || c > 0xDFFF) range.insert(markweft::toUtf8(c));
    return result(std::move(range));
  }
  const auto a = membersOf(prev), b = membersOf(next);
  const bool na = negativeOf(prev), nb = negativeOf(next);
  if (op == '|') {
    if (!na && !nb) return result(unite(a, b));
    if (na && nb) return result(intersect(a, b));
    if (na) return result(without(a, b));
    return result(without(b, a), true);
  }
  if (op == '&') {
    if (!na && !nb) return result(intersect(a, b));
    if (na && nb) return result(unite(a, b));
    // What lies outside `a` and inside `b` is `b` without `a`: for [^ab] and [bc] that is c. The
    // next line is the mirror case.
    if (na) return result(without(b, a));
    return result(without(a, b));
  }
  // "-" between two classes.
  if (!na && !nb) return result(without(a, b));
  // Taking "all but b" from "all but a" leaves what `b` has and `a` lacks.
  if (na && nb) return result(without(b, a));
  if (na) return result(unite(a, b));
  // Taking "all but b" from `a` leaves what both have.
  return result(intersect(a, b));
}

void addItem(UnicodeSet& set, Item item) {
  if (auto* text = std::get_if<std::string>(&item)) set.add(std::move(*text));
  else set.add(std::get<UnicodeSet>(std::move(item)));
}

bool isOperator(char32_t c) { return c == '|' || c == '&' || c == '-'; }

// The content of a class, read item by item with one item of look-behind.
UnicodeSet parseClass(std::u32string_view content, bool negative) {
  UnicodeSet cls;
  cls.setclass(true);
  cls.negate(negative);
  // The last item is held back until the next character is known, because an operator there may
  // take it as its left side.
  std::optional<Item> prev;
  bool prevIsResult = false;  // an operator right after a combination is a member
  for (std::size_t pos = 0; pos < content.size();) {
    const char32_t c = content[pos];
    // An operator with no item before it, or right after a combination, is read as a plain member.
    // In "a-c-e" the first '-' makes the range a to c, the second is a member, and so is e. An
    // escaped "\-" does not get here, since its first character is the backslash.
    if (isOperator(c) && prev && !prevIsResult) {
      ++pos;
      // An operator that ends the class has no right side and is a member: "[a-]" holds a and '-'.
      if (pos >= content.size()) {
        addItem(cls, std::move(*prev));
        cls.add(markweft::toUtf8(c));
        prev.reset();
        break;
      }
      Item next = parseItem(content, pos);
      if (auto r = combine(c, *prev, next)) {
        prev = std::move(*r);
        prevIsResult = true;
      } else {
        // The operator becomes a member; the item after it is dropped.
        addItem(cls, std::move(*prev));
        cls.add(markweft::toUtf8(c));
        prev.reset();
        prevIsResult = false;
      }
      continue;
    }
    if (prev) addItem(cls, std::move(*prev));
    prev = parseItem(content, pos);
    prevIsResult = false;
  }
  // The item still held back at the end would otherwise be lost.
  if (prev) addItem(cls, std::move(*prev));
  return cls;
}

// Rebuilds the set level by level with each member normalised on its own. The flags have to be
// copied by hand because `out` starts as a fresh set; a new flag in UnicodeSet needs a line here.
UnicodeSet normalised(const UnicodeSet& set, NormalForm form) {
  UnicodeSet out;
  for (const auto& m : set.items()) out.add(ucd().normalize(m, form));
  for (const auto& n : set.nested()) out.add(normalised(n, form));
  out.negative = set.negative;
  out.isclass = set.isclass;
  out.startgroup = set.startgroup;
  out.endgroup = set.endgroup;
  return out;
}

}  // namespace

// Gathers the listed members through all nested sets and ignores `negative`, so a caller to whom
// the sign matters has to look at it separately.
std::set<std::string> UnicodeSet::members() const {
  std::set<std::string> out = items_;
  for (const auto& n : nested_) {
    auto m = n.members();
    out.insert(m.begin(), m.end());
  }
  return out;
}

std::set<std::string> UnicodeSet::asSet() const {
  // The members of a negated set are the ones it excludes, so they must not be listed. The
  // recursion applies this at each level: a negated nested set adds nothing while its neighbours
  // still count.
  if (negative) return {};
  std::set<std::string> out = items_;
  for (const auto& n : nested_) {
    auto m = n.asSet();
    out.insert(m.begin(), m.end());
  }
  return out;
}

UnicodeSetSequence UnicodeSetSequence::reverse() const {
  UnicodeSetSequence r(sets);
  const long n = static_cast<long>(sets.size());
  for (const auto& [a, b] : groups) r.groups.emplace_back(n - a, n - b);
  return r;
}

UnicodeSetSequence parse(std::string_view s, std::optional<NormalForm> normal) {
  const std::u32string text = preprocess(s);
  UnicodeSetSequence seq;
  for (std::size_t pos = 0; pos < text.size();) {
    Item item = parseItem(text, pos);
    UnicodeSet set;
    // A character or brace text outside a class becomes a set of one member, so each position of
    // the sequence has the same form.
    if (auto* member = std::get_if<std::string>(&item)) set.add(std::move(*member));
    else set = std::get<UnicodeSet>(std::move(item));
    // A set without members, as from "[]" or "[z-a]", takes no position in the sequence. flatten
    // relies on this: it divides by the size of each column.
    if (set.members().empty()) continue;
    // Normalising comes after ranges are expanded and works within one set. Strings that flatten
    // joins from several sets are not normalised again across the joints.
    seq.sets.push_back(normal ? normalised(set, *normal) : std::move(set));
  }
  return seq;
}

// Builds each string that takes one member from every set in turn: "[ab][cd]" gives ac, bc, ad,
// bd.
std::vector<std::string> flatten(std::string_view s, std::optional<NormalForm> normal) {
  const UnicodeSetSequence seq = parse(s, normal);
  std::vector<std::vector<std::string>> columns;
  std::size_t total = 1;
  for (const auto& set : seq.sets) {
    const auto m = set.members();
    columns.emplace_back(m.begin(), m.end());
    // Dividing instead of multiplying keeps the test itself from overflowing. With `total` at
    // 1000, a column of 1000 passes and one of 1001 does not, as 1000000 / 1001 is 999.
    if (total > kMaxStrings / columns.back().size()) throw UnicodeSetError("UnicodeSet pattern stands for too many strings: " + std::string(s));
    total *= columns.back().size();
  }
  std::vector<std::string> out;
  // Without this return the loop below would add one empty string for a pattern that has no sets.
  if (columns.empty()) return out;
  out.reserve(total);
  std::vector<std::size_t> at(columns.size(), 0);
  while (true) {
    std::string combination;
    for (std::size_t i = 0; i < columns.size(); ++i) combination += columns[i][at[i]];
    out.push_back(std::move(combination));
    // Odometer: the first set changes fastest.
    std::size_t i = 0;
    while (i < columns.size() && ++at[i] == columns[i].size()) at[i++] = 0;
    // Every column has wrapped back to its first member, so all combinations are done.
    if (i == columns.size()) break;
  }
  return out;
}

// Reads the first set and ignores any that follow; the members come back sorted, not in the order
// they were written.
std::vector<std::string> us2list(std::string_view text) {
  const UnicodeSetSequence seq = parse(text);
  if (seq.sets.empty()) return {};
  const auto m = seq.sets.front().members();
  return {m.begin(), m.end()};
}

std::string escapechar(char32_t c) { return markweft::toUtf8(escaped(c)); }

std::string list2us(const std::vector<std::string>& strings, const std::function<bool(char32_t, bool)>& needHexEscape) {
  std::vector<std::string> parts;
  for (const auto& str : strings) {
    // Composing first matters for the braces below: e with a combining acute becomes a single
    // character and needs none.
    const std::u32string chars = markweft::toU32(ucd().nfc(str));
    std::string part;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      const char32_t c = chars[i];
      // Tells the callback that no character stands directly before this one, which matters for a
      // combining mark.
      const bool isolated = i == 0 || isBlank(chars[i - 1]);
      // Tested before the callback, which is therefore not asked about syntax characters.
      if (isSyntax(c)) {
        part += escapechar(c);
      } else if (needHexEscape && needHexEscape(c, isolated)) {
        char buf[9];
        const int width = c > 0xFFFF ? 8 : 4;
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
        const std::string hex(buf, end);
        part += c > 0xFFFF ? "\\U" : "\\u";
        part.append(static_cast<std::size_t>(width) - hex.size(), '0');
        part += hex;
      } else {
        markweft::appendUtf8(part, c);
      }
    }
    if (chars.size() > 1) {
      part.insert(part.begin(), '{');
      part += '}';
    }
    parts.push_back(std::move(part));
  }
  std::string out(1, '[');
  out += markweft::join(parts, " ");
  out += ']';
  return out;
}

// Resolves the escapes of a plain text, not of a set pattern: blanks and syntax characters stay as
// they are.
std::string struni(std::string_view s, const std::vector<std::string>& groups) {
  const std::u32string text = markweft::toU32(s);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      markweft::appendUtf8(out, text[i++]);
      continue;
    }
    if (auto chars = hexEscape(text, i)) {
      out += markweft::toUtf8(*chars);
      continue;
    }
    const std::u32string esc = simpleEscape(text, i);
    // simpleEscape returns two characters for a digit alone; an escaped backslash comes back as
    // one.
    if (esc.size() == 2 && esc[0] == '\\') {
      const auto n = static_cast<std::size_t>(esc[1] - '0');
      // "\1" is the first entry of `groups`. "\0" and numbers past the last group stay as written.
      // One digit is read, so "\12" is group 1 followed by '2'.
      out += (n >= 1 && n <= groups.size()) ? groups[n - 1] : markweft::toUtf8(esc);
    } else {
      out += markweft::toUtf8(esc);
    }
  }
  return out;
}

}  // namespace vellumix::unicode
