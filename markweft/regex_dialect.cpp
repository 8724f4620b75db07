// The pattern dialect's translation into PCRE2 text.
//
// A recursive-descent reader over the pattern as written.  Every construct it
// reads becomes a Piece: its PCRE2 text, the text of the same construct
// reversed (for look-behinds that PCRE2 cannot take, which are matched
// backwards over the reversed subject), and its length range in code points
// (to tell fixed-length look-behinds from the others).  Constructs that need
// no rewrite are copied as written, so a pattern in the common subset of
// both dialects reaches PCRE2 unchanged apart from \w, \b and their kin.
#include "markweft/detail/regex_dialect.h"

// pcre2.h wants the code-unit width before it is included. With 8, plain names such as
// pcre2_compile and pcre2_code stand for the 8-bit library, whose units are the bytes of UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "markweft/regex.h"
#include "markweft/ustring.h"

namespace markweft::detail {

// Goes by the PCRE2 headers the program is compiled with, not by the library loaded at run time.
// Major and minor are packed into one number: 10.42 gives 10 * 100 + 42 = 1042, which is below
// 1043 and turns on the rewriting of {,n}. Other steps keep their defaults.
DialectSteps DialectSteps::needed() {
  DialectSteps s;
  constexpr int version = PCRE2_MAJOR * 100 + PCRE2_MINOR;
  s.openQuantifier = version < 1043;
  s.setOperations = version < 1045;
  return s;
}

namespace {

// Stands for a length without an upper bound. Being the largest size_t, it orders correctly in
// std::min and std::max, so parseAlternation needs no special case for it.
constexpr std::size_t kInf = std::numeric_limits<std::size_t>::max();

// An unbounded part makes the whole sum unbounded. Plain addition would wrap: kInf + 1 is 0.
std::size_t addLen(std::size_t a, std::size_t b) { return (a == kInf || b == kInf) ? kInf : a + b; }
std::size_t mulLen(std::size_t a, std::size_t n) {
  // Zero is tested before kInf, so a zero-width item under an open quantifier, such as (?:\b)*,
  // keeps length 0, and x{0} is 0 even where x itself is unbounded.
  if (a == 0 || n == 0) return 0;
  if (a == kInf || n == kInf) return kInf;
  return a * n;
}

// Takes the digits from the lowest up and puts each in front: 0x1F gives F, then 1F, so \x{1F}.
// The do loop runs once for zero too, giving \x{0} and not empty braces.
std::string hexEscape(char32_t c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string h;
  do {
    h.insert(h.begin(), digits[c & 0xF]);
    c >>= 4;
  } while (c);
  return "\\x{" + h + "}";
}

// Written out because std::isalpha depends on the locale and is undefined for negative char
// values; the bytes of a multi-byte character count as no letter here.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
// Gives -1 for a character that is no digit, including the NUL that at() returns past the end, so
// hexDigits needs one test for both cases.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A literal character outside classes.
std::string literalText(char32_t c) {
  // Metacharacters get a backslash and controls a number: a dot becomes \. and U+0007 becomes
  // \x{7}. The blank and # go out unescaped, which holds as long as the text is compiled without
  // PCRE2's extended mode.
  if (c < 0x80) {
    char a = static_cast<char>(c);
    if (std::string_view("\\^$.|?*+()[]{}").find(a) != std::string_view::npos) return std::string("\\") + a;
    if (c < 0x20 || c == 0x7F) return hexEscape(c);
    return std::string(1, a);
  }
  if (c >= 0xD800 && c <= 0xDFFF) return hexEscape(0xFFFD);
  return toUtf8(c);
}

// A literal character inside a class.
std::string classLiteral(char32_t c) {
  // Escapes what has a meaning inside brackets: "[" could open a POSIX class with a following ":",
  // "-" would make a range, and "^" in front would negate the class.
  if (c < 0x80) {
    char a = static_cast<char>(c);
    if (std::string_view("\\]^-[").find(a) != std::string_view::npos) return std::string("\\") + a;
    if (c < 0x20 || c == 0x7F) return hexEscape(c);
    return std::string(1, a);
  }
  // Characters beyond ASCII are written by number, so a range from alpha to omega reads
  // \x{3B1}-\x{3C9}.
  return hexEscape(c);
}

// ---- Unicode sets ----

icu::UnicodeSet setFromPattern(const char* pattern) {
  UErrorCode ec = U_ZERO_ERROR;
  icu::UnicodeSet s(icu::UnicodeString(pattern, -1, US_INV), ec);
  if (U_FAILURE(ec)) throw RegexError(std::string("bad set ") + pattern);
  // Freezing makes the set immutable, so the function-local statics below can be read by several
  // threads without a lock.
  s.freeze();
  return s;
}

// The set counterpart of the text in wordClassBody. Both must name the same properties, or \w
// would match different characters in a class copied as text and in one computed by set
// operations.
const icu::UnicodeSet& wordSet() {
  static const icu::UnicodeSet s = setFromPattern("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]");
  return s;
}
const icu::UnicodeSet& asciiWordSet() {
  static const icu::UnicodeSet s = setFromPattern("[A-Za-z0-9_]");
  return s;
}
// What PCRE2's \s matches with UCP: Z, the horizontal and vertical spaces.
const icu::UnicodeSet& spaceSet() {
  static const icu::UnicodeSet s = setFromPattern("[\\p{Z}\\u0009-\\u000D\\u0085\\u180E]");
  return s;
}
const icu::UnicodeSet& asciiSpaceSet() {
  static const icu::UnicodeSet s = setFromPattern("[\\u0009-\\u000D\\u0020]");
  return s;
}
const icu::UnicodeSet& digitSet() {
  static const icu::UnicodeSet s = setFromPattern("[\\p{Nd}]");
  return s;
}
const icu::UnicodeSet& asciiDigitSet() {
  static const icu::UnicodeSet s = setFromPattern("[0-9]");
  return s;
}

icu::UnicodeSet complemented(icu::UnicodeSet s) {
  s.complement();
  return s;
}

// For UCHAR_GENERAL_CATEGORY_MASK the value is a bit mask, so a group such as L covers several
// categories in one call. For a binary property the value is 1, meaning the characters that have
// it.
icu::UnicodeSet propertySet(UProperty prop, int32_t value) {
  UErrorCode ec = U_ZERO_ERROR;
  icu::UnicodeSet s;
  s.applyIntPropertyValue(prop, value, ec);
  if (U_FAILURE(ec)) throw RegexError("bad property set");
  return s;
}

// The characters of `s` as one PCRE2 class; surrogates (which UTF-8 text
// cannot hold) are left out.
std::string setToClass(const icu::UnicodeSet& s, bool negate) {
  std::string body;
  auto addRange = [&](UChar32 lo, UChar32 hi) {
    body += hexEscape(static_cast<char32_t>(lo));
    if (hi > lo) body += "-" + hexEscape(static_cast<char32_t>(hi));
  };
  bool any = false;
  for (int32_t r = 0; r < s.getRangeCount(); ++r) {
    UChar32 lo = s.getRangeStart(r), hi = s.getRangeEnd(r);
    // A range touching the surrogates is cut around them: U+D700 to U+E100 becomes U+D700-U+D7FF
    // and U+E000-U+E100. One that lies wholly inside adds nothing and leaves `any` as it was.
    if (hi >= 0xD800 && lo <= 0xDFFF) {
      if (lo < 0xD800) addRange(lo, 0xD7FF), any = true;
      if (hi > 0xDFFF) addRange(0xE000, hi), any = true;
      continue;
    }
    addRange(lo, hi);
    any = true;
  }
  // PCRE2 does not read [] as an empty class, so an empty set needs a spelling of its own: the
  // negation of all code points matches nothing. Negated, the full range matches every character.
  if (!any) return negate ? "[\\x{0}-\\x{10FFFF}]" : "[^\\x{0}-\\x{10FFFF}]";
  return (negate ? "[^" : "[") + body + "]";
}

// Whether PCRE2 itself compiles `item` (a \p{...} item), asked once per item.
bool pcre2Knows(const std::string& item) {
  static std::mutex mu;
  static std::unordered_map<std::string, bool> known;
  // Held during the trial compile as well, so two threads asking for the same item do not both
  // compile it, and the map is not changed while it is searched.
  std::lock_guard lk(mu);
  auto it = known.find(item);
  if (it != known.end()) return it->second;
  int err = 0;
  PCRE2_SIZE off = 0;
  // A trial compile asks the linked library itself whether it has the name, which a version number
  // would tell less directly. Just success or failure counts, so the code is freed at once.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(item.data()), item.size(), PCRE2_UTF | PCRE2_UCP,
                                   &err, &off, nullptr);
  bool ok = code != nullptr;
  if (code) pcre2_code_free(code);
  known.emplace(item, ok);
  return ok;
}

// Property names compared the loose way: case, blanks, "_" and "-" ignored.
std::string loose(std::string_view s) {
  std::string out;
  // The cast to unsigned char matters for bytes above 0x7F: std::tolower is undefined for negative
  // values other than EOF.
  for (char c : s)
    if (c != ' ' && c != '_' && c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A property item: a class fragment PCRE2 reads natively (empty when there is
// none) and the set of its characters, negation applied to both.
struct Property {
  std::string native;
  std::function<icu::UnicodeSet()> set;
};

// Going through ICU's canonical name brings aliases to one spelling, so \p{Letter} and \p{L} both
// reach PCRE2 as \p{L}. The long name serves where a value has no short one.
std::string icuName(UProperty prop, int32_t value) {
  const char* n = u_getPropertyValueName(prop, value, U_SHORT_PROPERTY_NAME);
  if (!n) n = u_getPropertyValueName(prop, value, U_LONG_PROPERTY_NAME);
  return n ? n : "";
}

// Gives the finished item when PCRE2 compiles it, else an empty string. The empty string is the
// signal that makes propertyPiece and ClassNode::plain turn to the ICU set.
std::string nativeIf(const std::string& item, bool negated) {
  std::string text = (negated ? "\\P{" : "\\p{") + item + "}";
  return pcre2Knows(text) ? text : std::string();
}

// The set is kept as a function, so ICU builds it when a class has to be computed and not for a
// pattern whose native text is enough.
Property makeProperty(std::string native, std::function<icu::UnicodeSet()> positive, bool negated) {
  Property p;
  p.native = std::move(native);
  if (negated)
    p.set = [positive] { return complemented(positive()); };
  else
    p.set = std::move(positive);
  return p;
}

std::optional<Property> generalCategory(std::string_view name, bool negated) {
  std::string n(name);
  // L& is the Perl and PCRE spelling for cased letters; ICU looks the same group up as LC.
  if (n == "L&") n = "LC";
  // The mask property is asked instead of the plain category, because it also resolves groups such
  // as L or P, which stand for several categories.
  int32_t mask = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, n.c_str());
  if (mask == UCHAR_INVALID_CODE) return std::nullopt;
  std::string shortName = icuName(UCHAR_GENERAL_CATEGORY_MASK, mask);
  return makeProperty(nativeIf(shortName, negated), [mask] { return propertySet(UCHAR_GENERAL_CATEGORY_MASK, mask); },
                      negated);
}

// ICU compares names loosely and accepts aliases, so Greek and Grek give one value. The sc: or
// scx: prefix then says which of the two properties is meant, since PCRE2 takes a bare script name
// as script extensions.
std::optional<Property> script(std::string_view name, bool extensions, bool negated) {
  std::string n(name);
  int32_t v = u_getPropertyValueEnum(UCHAR_SCRIPT, n.c_str());
  if (v == UCHAR_INVALID_CODE) return std::nullopt;
  std::string item = (extensions ? "scx:" : "sc:") + icuName(UCHAR_SCRIPT, v);
  UProperty prop = extensions ? UCHAR_SCRIPT_EXTENSIONS : UCHAR_SCRIPT;
  return makeProperty(nativeIf(item, negated), [prop, v] { return propertySet(prop, v); }, negated);
}

std::optional<Property> binary(std::string_view name, bool negated) {
  std::string n(name);
  UProperty prop = u_getPropertyEnum(n.c_str());
  // u_getPropertyEnum also finds properties with many values, such as General_Category. The range
  // test keeps them out: without a value they name no set of characters.
  if (prop < UCHAR_BINARY_START || prop >= UCHAR_BINARY_LIMIT) return std::nullopt;
  std::string native;
  if (const char* s = u_getPropertyName(prop, U_SHORT_PROPERTY_NAME)) native = nativeIf(s, negated);
  // PCRE2 may know a property by one of its names and not by the other, so the long name gets a
  // second trial before the set has to serve.
  if (native.empty())
    if (const char* l = u_getPropertyName(prop, U_LONG_PROPERTY_NAME)) native = nativeIf(l, negated);
  return makeProperty(native, [prop] { return propertySet(prop, 1); }, negated);
}

// PCRE2 has no block property, so the native text is empty and the block goes out as its range:
// \p{Block=Greek} becomes [\x{370}-\x{3FF}].
std::optional<Property> block(std::string_view name, bool negated) {
  std::string n(name);
  int32_t v = u_getPropertyValueEnum(UCHAR_BLOCK, n.c_str());
  if (v == UCHAR_INVALID_CODE) return std::nullopt;
  return makeProperty("", [v] { return propertySet(UCHAR_BLOCK, v); }, negated);
}

// The function keeps a reference to `s`, so the set passed in must live as long as the program;
// the callers here pass function-local statics.
std::optional<Property> fixedSet(const icu::UnicodeSet& s, std::string native, bool negated) {
  return makeProperty(std::move(native), [&s] { return s; }, negated);
}

// A bare name: the dialect's own names, then general category, script
// (meaning Script_Extensions, as PCRE2 has it), binary property, then the
// same after an "Is" prefix, and a block after an "In" prefix.
std::optional<Property> bareProperty(std::string_view name, bool negated, bool ascii) {
  std::string l = loose(name);
  // The native text is five properties side by side, which a class joins into one set. Their
  // negations cannot be joined that way: a character lacking just one of the five would get in. So
  // the negated form is given no native text.
  if (l == "word")
    return fixedSet(ascii ? asciiWordSet() : wordSet(),
                    ascii || negated ? "" : "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}", negated);
  if (l == "digit") return generalCategory("Nd", negated);
  if (l == "punct") return generalCategory("P", negated);
  if (l == "cntrl") return generalCategory("Cc", negated);
  if (l == "any") {
    static const icu::UnicodeSet all = setFromPattern("[\\u0000-\\U0010FFFF]");
    return fixedSet(all, negated ? "" : "\\p{Any}", negated);
  }
  // Assigned is defined as not being Cn, so the negation is turned round: \p{Assigned} asks for
  // \P{Cn}, and \P{Assigned} for \p{Cn}.
  if (l == "assigned") return generalCategory("Cn", !negated);
  if (l == "ascii") {
    static const icu::UnicodeSet asciiSet = setFromPattern("[\\u0000-\\u007F]");
    return fixedSet(asciiSet, negated ? "\\x{80}-\\x{10FFFF}" : "\\x{0}-\\x{7F}", negated);
  }
  if (auto p = generalCategory(name, negated)) return p;
  if (auto p = script(name, true, negated)) return p;
  if (auto p = binary(name, negated)) return p;
  // Prefixes are tried after the whole name, so a name that merely begins with these letters, such
  // as the script Inherited, is found as it stands and not cut. The size test keeps a bare "is"
  // from leaving an empty rest.
  if (l.size() > 2 && l.compare(0, 2, "is") == 0) {
    std::string_view rest = name.substr(2);
    if (auto p = generalCategory(rest, negated)) return p;
    if (auto p = script(rest, true, negated)) return p;
    if (auto p = binary(rest, negated)) return p;
  }
  if (l.size() > 2 && l.compare(0, 2, "in") == 0)
    if (auto p = block(name.substr(2), negated)) return p;
  return std::nullopt;
}

std::optional<Property> keyedProperty(std::string_view key, std::string_view value, bool negated) {
  std::string k = loose(key);
  if (k == "gc" || k == "generalcategory") return generalCategory(value, negated);
  if (k == "sc" || k == "script") return script(value, false, negated);
  if (k == "scx" || k == "scriptextensions") return script(value, true, negated);
  if (k == "blk" || k == "block") return block(value, negated);
  std::string ks(key);
  UProperty prop = u_getPropertyEnum(ks.c_str());
  if (prop == UCHAR_INVALID_CODE) return std::nullopt;
  // A binary property takes yes and no as values: \p{Alpha=No} becomes the negated property, and
  // in \P{Alpha=No} the two negations cancel out. Another value gives no property and so ends as
  // an error.
  if (prop >= UCHAR_BINARY_START && prop < UCHAR_BINARY_LIMIT) {
    std::string v = loose(value);
    if (v == "yes" || v == "y" || v == "true" || v == "t") return binary(key, negated);
    if (v == "no" || v == "n" || v == "false" || v == "f") return binary(key, !negated);
    return std::nullopt;
  }
  std::string vs(value);
  int32_t v = u_getPropertyValueEnum(prop, vs.c_str());
  if (v == UCHAR_INVALID_CODE) return std::nullopt;
  std::string native;
  // Among the properties that get this far, Bidi_Class is the one offered to PCRE2 by name, in its
  // bc: spelling. Others, such as East_Asian_Width, go through their ICU set.
  if (prop == UCHAR_BIDI_CLASS) native = nativeIf("bc:" + icuName(prop, v), negated);
  return makeProperty(native, [prop, v] { return propertySet(prop, v); }, negated);
}

// ---- full case folding ----

struct FoldTable {
  // Characters whose full case fold has several characters, by that fold.
  std::map<std::u32string, std::vector<char32_t>> byFold;
  // The opposite direction, from a character to its several-character fold: sharp s leads to "ss".
  std::unordered_map<char32_t, std::u32string> multi;
};

// ICU folds strings in UTF-16, so the character goes in as one or two units and comes out as code
// points again. The 16 units of dst are ample, as a full fold has at most three characters. On
// failure the result is empty, which foldTable skips as too short.
std::u32string fullFold(char32_t c) {
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, static_cast<UChar32>(c));
  UChar dst[16];
  UErrorCode ec = U_ZERO_ERROR;
  int32_t len = u_strFoldCase(dst, 16, src, n, U_FOLD_CASE_DEFAULT, &ec);
  std::u32string out;
  if (U_FAILURE(ec)) return out;
  for (int32_t i = 0; i < len;) {
    UChar32 cp;
    U16_NEXT(dst, i, len, cp);
    out += static_cast<char32_t>(cp);
  }
  return out;
}

const FoldTable& foldTable() {
  // Built once, at first use, by a walk over all code points; C++ guards the initialisation
  // against concurrent callers. Callers look for a foldable literal first, so patterns without
  // full case folding do not pay for the walk.
  static const FoldTable t = [] {
    FoldTable f;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
      if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) continue;
      std::u32string fold = fullFold(static_cast<char32_t>(c));
      if (fold.size() < 2) continue;
      f.byFold[fold].push_back(static_cast<char32_t>(c));
      f.multi.emplace(static_cast<char32_t>(c), fold);
    }
    return f;
  }();
  return t;
}

// Maps one character to one. The keys of byFold are already folded, so literals must pass through
// here before a lookup: "SS" becomes "ss" and finds its entry.
char32_t simpleFold(char32_t c) { return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)); }

// ---- pieces ----

struct Piece {
  std::string text;      // PCRE2 text
  std::string rev;       // PCRE2 text of the construct read backwards
  std::string revError;  // why it cannot be read backwards; empty when it can
  // Code points, with maxLen at kInf for no upper bound. Equal values mean a fixed length.
  std::size_t minLen = 0, maxLen = 0;
  bool capture = false;  // holds a capturing group
  // A single literal character that full case folding may widen.
  std::optional<char32_t> foldable;
  // The callout number of an emulated look-behind standing alone.
  std::size_t callout = 0;
};

// For constructs of one known length whose reversed text may differ, such as \A, which turns into
// \z when the subject is read backwards.
Piece fixedPiece(std::string text, std::string rev, std::size_t len) {
  Piece p;
  p.text = std::move(text);
  p.rev = std::move(rev);
  p.minLen = p.maxLen = len;
  return p;
}

// For constructs that read the same in both directions: a single character, a class, or an
// assertion such as \b.
Piece symmetric(std::string text, std::size_t len) {
  std::string rev = text;
  return fixedPiece(std::move(text), std::move(rev), len);
}

// For constructs that work in the pattern but not backwards. `why` travels outward with the
// enclosing pieces and becomes an error just when a look-behind of variable length holds the
// construct; elsewhere it has no effect.
Piece unreadable(std::string text, std::string why, std::size_t minLen, std::size_t maxLen) {
  Piece p;
  p.text = std::move(text);
  p.revError = std::move(why);
  p.minLen = minLen;
  p.maxLen = maxLen;
  return p;
}

// Keeps an alternation together, so that neighbouring items and a later quantifier apply to the
// whole of it and not to its last branch.
std::string group(const std::string& s) { return "(?:" + s + ")"; }

// ---- classes ----

struct ClassItem {
  enum Kind { Char, Range, Set } kind = Char;
  char32_t lo = 0, hi = 0;
  std::string native;  // class fragment (Set); empty when PCRE2 cannot say it
  std::function<icu::UnicodeSet()> set;

  std::string nativeText() const {
    if (kind == Char) return classLiteral(lo);
    if (kind == Range) return classLiteral(lo) + "-" + classLiteral(hi);
    return native;
  }
  bool hasNative() const { return kind != Set || !native.empty(); }
  icu::UnicodeSet toSet() const {
    if (kind == Char) return icu::UnicodeSet(static_cast<UChar32>(lo), static_cast<UChar32>(lo));
    if (kind == Range) return icu::UnicodeSet(static_cast<UChar32>(lo), static_cast<UChar32>(hi));
    return set();
  }
};

struct ClassNode {
  enum Kind { Items, Union, SymDiff, Intersect, Diff } kind = Items;
  bool negated = false;
  std::vector<ClassItem> items;  // Items: juxtaposed items ...
  std::vector<ClassNode> kids;   // ... and nested classes; else the operands

  // A plain class can be written back item by item. Nesting, an operator or a single item that
  // PCRE2 cannot name makes parseClass compute the whole class through toSet instead.
  bool plain() const {
    if (kind != Items || !kids.empty() || negated) return false;
    return std::all_of(items.begin(), items.end(), [](const ClassItem& i) { return i.hasNative(); });
  }
  icu::UnicodeSet toSet() const {
    icu::UnicodeSet s;
    switch (kind) {
      case Items:
        for (auto& i : items) s.addAll(i.toSet());
        for (auto& k : kids) s.addAll(k.toSet());
        break;
      case Union:
        for (auto& k : kids) s.addAll(k.toSet());
        break;
      case SymDiff: {
        s = kids.front().toSet();
        for (std::size_t j = 1; j < kids.size(); ++j) {
          icu::UnicodeSet b = kids[j].toSet();
          // The common part must be taken before `s` grows, since after addAll it would be all of
          // `b`. For {a,b} and {b,c}: common {b}, union {a,b,c}, result {a,c}. Further operands
          // are folded in from the left.
          icu::UnicodeSet both = s;
          both.retainAll(b);
          s.addAll(b);
          s.removeAll(both);
        }
        break;
      }
      case Intersect:
        // Starts from the first operand and not from the empty `s`, because an intersection with
        // an empty set would stay empty.
        s = kids.front().toSet();
        for (std::size_t j = 1; j < kids.size(); ++j) s.retainAll(kids[j].toSet());
        break;
      case Diff:
        s = kids.front().toSet();
        for (std::size_t j = 1; j < kids.size(); ++j) s.removeAll(kids[j].toSet());
        break;
    }
    // Negation applies to the finished result, so it covers all items and nested classes of the
    // node together.
    if (negated) s.complement();
    return s;
  }
};

// ---- the reader ----

// Thrown when an inline flag found in mid-pattern changes how the whole
// pattern reads (version-0 flags, the version itself, ASCII).
struct Restart {
  DialectFlags flags;
};

// Shared by groups and nested classes. It bounds the recursion, so a pattern with thousands of
// opening brackets ends in an error and does not exhaust the stack.
constexpr int kMaxDepth = 200;

class Translator {
 public:
  Translator(std::string_view pattern, const DialectFlags& global, const DialectSteps& steps)
      : p_(pattern), global_(global), flags_(global), steps_(steps) {}

  Translation run() {
    bool fixed = false;
    Piece all = parseAlternation(&fixed);
    // parseAlternation stops at a ")" and leaves it to its caller. At the top level no group is
    // open to take it, so text left over means a stray parenthesis.
    if (i_ < p_.size()) fail("unbalanced parenthesis", i_);
    Translation t;
    // With several top-level branches the callout belongs to one of them, and cutting it from the
    // front of the whole text would damage the pattern. So it is moved just when there is a single
    // branch.
    if (leadingCallout_ && topBranches_ == 1) {
      // (?<!X)A matches where A matches and X does not end where A starts:
      // test A first and X (at the attempt's start) after it.
      std::string head = calloutText(leadingCallout_);
      // (?<!a+)b was built as (?:(?C1))b and leaves here as b(?:(?C1)). The cut relies on
      // calloutText giving the same text as in lookbehind, since its size decides how much goes
      // from the front.
      all.text = all.text.substr(head.size()) + head;
      lookbehinds_[leadingCallout_ - 1].atMatchStart = true;
    }
    t.pattern = std::move(all.text);
    // The flags for the whole pattern, including those that inline flags added through a Restart.
    t.flags = global_;
    t.lookbehinds = std::move(lookbehinds_);
    return t;
  }

 private:
  std::string_view p_;
  std::size_t i_ = 0;
  DialectFlags global_;
  // The flags in force at the reading position. parseGroup saves them on entry and restores them
  // on leaving, while global_ stays unchanged during one reading.
  DialectFlags flags_;
  // A reference, so the caller's steps must outlive the Translator.
  const DialectSteps& steps_;
  std::vector<LookbehindBody> lookbehinds_;
  int depth_ = 0;
  // Callout numbers start at 1, so 0 is free to mean none; number n belongs to lookbehinds_[n -
  // 1].
  std::size_t leadingCallout_ = 0;  // an emulated look-behind opens the pattern
  std::size_t topBranches_ = 0;

  // The surrounding group makes the callout an ordinary item, so a quantifier written after the
  // look-behind has something to repeat.
  static std::string calloutText(std::size_t n) { return "(?:(?C" + std::to_string(n) + "))"; }

  [[noreturn]] void fail(const std::string& what, std::size_t at) const {
    // Positions are kept as bytes and reported as code points, which is what a user counts. The
    // minimum keeps a position past the end within the pattern.
    throw RegexError(what + " at position " + std::to_string(byteToCp(p_, std::min(at, p_.size()))));
  }

  bool more() const { return i_ < p_.size(); }
  // Past the end this gives NUL, so callers can compare with a character without a bounds check. A
  // NUL inside the pattern looks the same; more() tells the two apart.
  char cur() const { return i_ < p_.size() ? p_[i_] : '\0'; }
  char at(std::size_t k) const { return k < p_.size() ? p_[k] : '\0'; }
  bool startsWith(std::string_view s) const { return p_.substr(i_, s.size()) == s; }

  char32_t takeCp() { return nextCodePoint(p_, i_); }

  // Asked for each literal and not once, because flags_ can change in the middle of a version-1
  // pattern.
  bool fullCaseActive() const {
    return steps_.fullCaseFolding && flags_.ignoreCase && (flags_.version1 || flags_.fullCase);
  }

  // In x mode: blanks and comments between items.
  void skipVerbose() {
    // Blanks and comments are dropped here, so the text for PCRE2 does not hold them and flagGroup
    // need not pass x on.
    if (!flags_.verbose) return;
    while (more()) {
      char c = cur();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++i_;
      } else if (c == '#') {
        while (more() && cur() != '\n') ++i_;
      } else {
        break;
      }
    }
  }

  Piece parseAlternation(bool* allFixed) {
    std::vector<Piece> branches;
    branches.push_back(parseSequence());
    while (cur() == '|') {
      ++i_;
      branches.push_back(parseSequence());
    }
    Piece out;
    // The neutral start for std::min; starting from 0, the minimum would stay 0 whatever the
    // branches hold.
    out.minLen = kInf;
    *allFixed = true;
    // Set after all top-level branches are read, so parseSequence still sees 0 while it reads
    // them.
    if (depth_ == 0) topBranches_ = branches.size();
    for (std::size_t k = 0; k < branches.size(); ++k) {
      auto& b = branches[k];
      if (k) {
        out.text += '|';
        out.rev += '|';
      }
      out.text += b.text;
      out.rev += b.rev;
      // The first obstacle is kept, so the error names the leftmost construct that cannot be read
      // backwards.
      if (out.revError.empty()) out.revError = b.revError;
      out.minLen = std::min(out.minLen, b.minLen);
      out.maxLen = std::max(out.maxLen, b.maxLen);
      out.capture |= b.capture;
      // Compares within a branch, not between branches: a|bc counts as fixed, though its lengths
      // are 1 and 2. In (?:a|bc)d the same alternation sits inside a branch, which then has length
      // 2 to 3 and is not fixed.
      if (b.minLen != b.maxLen) *allFixed = false;
    }
    return out;
  }

  Piece parseSequence() {
    std::vector<Piece> items;
    while (true) {
      skipVerbose();
      if (!more() || cur() == '|' || cur() == ')') break;
      std::optional<Piece> atom = parseAtom();
      // A comment, or a flag group that leaves no text, gives nothing to repeat. A quantifier
      // after it therefore reaches parseAtom and fails with "nothing to repeat".
      if (!atom) continue;
      // Skipped a second time so that in x mode a quantifier may stand apart from its item: "a +"
      // reads as a+.
      skipVerbose();
      parseQuantifier(*atom);
      // parseQuantifier clears the callout of a repeated look-behind, so a number left here stands
      // alone. The first item of a later branch may set this too; run guards against that by
      // asking for a single branch.
      if (depth_ == 0 && items.empty() && atom->callout && topBranches_ == 0) leadingCallout_ = atom->callout;
      items.push_back(std::move(*atom));
    }
    // Has to wait until quantifiers are read: in "ss+" the second s has been repeated and may no
    // longer join the first as one fold.
    foldLiterals(items);
    Piece out;
    for (auto& it : items) {
      out.text += it.text;
      // Items go in front while each keeps its own quantifier: abc+ gives c+ba as its reversed
      // text.
      out.rev.insert(0, it.rev);
      if (out.revError.empty()) out.revError = it.revError;
      out.minLen = addLen(out.minLen, it.minLen);
      out.maxLen = addLen(out.maxLen, it.maxLen);
      out.capture |= it.capture;
    }
    return out;
  }

  // Full case folding: a literal whose fold has several characters also
  // matches that fold, and a run of literals that is such a fold also
  // matches the characters that fold to it ("ss" and "ß").
  void foldLiterals(std::vector<Piece>& items) {
    // Leaves before foldTable is touched, which spares patterns without foldable literals the
    // building of the table.
    if (std::none_of(items.begin(), items.end(), [](const Piece& p) { return p.foldable.has_value(); })) return;
    const FoldTable& table = foldTable();
    std::vector<Piece> out;
    for (std::size_t k = 0; k < items.size();) {
      if (!items[k].foldable) {
        out.push_back(std::move(items[k++]));
        continue;
      }
      bool merged = false;
      // Three literals are tried before two, so f, f, i finds the fold of the ligature U+FB03
      // before that of U+FB00, which covers just the two f.
      for (std::size_t n = 3; n >= 2 && !merged; --n) {
        if (k + n > items.size()) continue;
        std::u32string key;
        bool ok = true;
        for (std::size_t j = k; j < k + n && ok; ++j) {
          if (!items[j].foldable) ok = false;
          else key += simpleFold(*items[j].foldable);
        }
        if (!ok) continue;
        auto it = table.byFold.find(key);
        if (it == table.byFold.end()) continue;
        Piece p;
        std::string text, rev;
        for (std::size_t j = k; j < k + n; ++j) {
          text += items[j].text;
          rev.insert(0, items[j].rev);
        }
        // Adds the characters that fold to the run: under full case folding "ss" becomes
        // (?:ss|\x{DF}|\x{1E9E}).
        for (char32_t c : it->second) {
          std::string alt = hexEscape(c);
          text += '|';
          text += alt;
          rev += '|';
          rev += alt;
        }
        p.text = group(text);
        p.rev = group(rev);
        // One character can now stand for the whole run, so "ss" has length 1 to 2, and a
        // look-behind holding it stops being of fixed length.
        p.minLen = 1;
        p.maxLen = n;
        out.push_back(std::move(p));
        k += n;
        merged = true;
      }
      if (merged) continue;
      widenSingleFold(items[k]);
      out.push_back(std::move(items[k]));
      ++k;
    }
    items = std::move(out);
  }

  // A literal whose full fold has several characters also matches them.
  static void widenSingleFold(Piece& p) {
    if (!p.foldable) return;
    const FoldTable& table = foldTable();
    // The simple fold is tried first, so a capital form finds the entry of its small one; a
    // character without an entry there is looked up as it stands.
    auto m = table.multi.find(simpleFold(*p.foldable));
    if (m == table.multi.end()) m = table.multi.find(*p.foldable);
    // Clearing the mark shows the literal as dealt with, so it is not widened again and cannot
    // join a run in foldLiterals.
    p.foldable.reset();
    if (m == table.multi.end()) return;
    std::string fold, rfold;
    // The reversed text needs the fold's characters in reverse order, hence the insertion in
    // front.
    for (char32_t c : m->second) {
      fold += literalText(c);
      rfold.insert(0, literalText(c));
    }
    p.text = group(p.text + "|" + fold);
    p.rev = group(p.rev + "|" + rfold);
    p.minLen = 1;
    p.maxLen = m->second.size();
  }

  std::optional<Piece> parseAtom() {
    std::size_t start = i_;
    char c = cur();
    switch (c) {
      case '(':
        return parseGroup();
      case '[':
        return parseClass();
      case '\\':
        return parseEscape();
      case '.':
        ++i_;
        return symmetric(".", 1);
      case '^':
        ++i_;
        // Backwards, the start of the text is its end. In multiline mode a line start has a
        // newline or nothing before it, so in the reversed text a newline or nothing follows:
        // (?![^\n]).
        return fixedPiece("^", flags_.multiline ? "(?![^\\n])" : "\\z", 0);
      case '$':
        ++i_;
        // Without multiline, $ also matches before a final newline. Reversed, that newline comes
        // first, so the place is the very start or right after a newline that opens the text.
        return fixedPiece("$", flags_.multiline ? "(?<![^\\n])" : "(?:\\A|(?<=\\A\\n))", 0);
      case '*':
      case '+':
      case '?':
        fail("nothing to repeat", start);
      case '{': {
        if (quantifierAt(i_)) fail("nothing to repeat", start);
        if (fuzzyAt(i_)) fail("fuzzy matching is not supported", start);
        // A brace that starts neither form is text, as in {a}. It goes out escaped, so PCRE2
        // cannot take it for a quantifier.
        ++i_;
        return symmetric("\\{", 1);
      }
      default:
        break;
    }
    char32_t cp = takeCp();
    Piece p = symmetric(literalText(cp), 1);
    // Marks the literal for foldLiterals and widenSingleFold, which need the character itself and
    // not its escaped text.
    if (fullCaseActive()) p.foldable = cp;
    return p;
  }

  // Whether a counted quantifier ({m}, {m,}, {,n}, {m,n}) starts at `k`.
  bool quantifierAt(std::size_t k, std::size_t* end = nullptr, std::string* text = nullptr, std::size_t* lo = nullptr,
                    std::size_t* hi = nullptr) const {
    if (at(k) != '{') return false;
    std::size_t j = k + 1;
    std::string a, b;
    while (at(j) >= '0' && at(j) <= '9') a += p_[j++];
    bool comma = false;
    if (at(j) == ',') {
      comma = true;
      ++j;
      while (at(j) >= '0' && at(j) <= '9') b += p_[j++];
    }
    if (at(j) != '}') return false;
    if (a.empty() && !comma) return false;
    if (a.empty() && b.empty()) return false;  // "{,}" is text
    // Nine digits stay within the range of std::stoul. A brace with a longer number is no
    // quantifier here and is then read as literal text.
    if (a.size() > 9 || b.size() > 9) return false;
    std::size_t m = a.empty() ? 0 : std::stoul(a);
    std::size_t n = comma ? (b.empty() ? kInf : std::stoul(b)) : m;
    if (end) *end = j + 1;
    if (lo) *lo = m;
    if (hi) *hi = n;
    if (text) {
      // An older PCRE2 would match {,3} as those four characters, so it is spelled {0,3}. Other
      // forms are copied as written.
      if (a.empty() && steps_.openQuantifier)
        *text = "{0," + b + "}";
      else
        *text = std::string(p_.substr(k, j + 1 - k));
    }
    return true;
  }

  // Whether a fuzzy-matching constraint such as "{e<=1}" starts at `k`.
  bool fuzzyAt(std::size_t k) const {
    if (at(k) != '{') return false;
    std::size_t close = p_.find('}', k);
    if (close == std::string_view::npos) return false;
    std::string_view body = p_.substr(k + 1, close - k - 1);
    if (body.empty()) return false;
    // {e<=1} has a constraint letter and nothing foreign, so it counts as fuzzy. {abc} meets the
    // foreign "a" before such a letter and stays text.
    bool letter = false;
    for (std::size_t j = 0; j < body.size(); ++j) {
      char c = body[j];
      if (c == 'e' || c == 'i' || c == 'd' || c == 's') {
        letter = true;
        continue;
      }
      if (std::string_view("0123456789<=+,: ").find(c) == std::string_view::npos) return c == ':' || letter;
    }
    return letter;
  }

  void parseQuantifier(Piece& atom) {
    std::size_t start = i_;
    std::string q;
    std::size_t lo = 0, hi = 0;
    char c = cur();
    if (c == '*' || c == '+' || c == '?') {
      q = c;
      lo = c == '+' ? 1 : 0;
      hi = c == '?' ? 1 : kInf;
      ++i_;
    } else if (c == '{') {
      std::size_t end = 0;
      if (!quantifierAt(i_, &end, &q, &lo, &hi)) {
        if (fuzzyAt(i_)) fail("fuzzy matching is not supported", i_);
        return;
      }
      // a{2,1} is refused here with a position in the user's pattern. An open upper bound is kInf
      // and so passes.
      if (hi < lo) fail("min repeat greater than max repeat", start);
      i_ = end;
    } else {
      return;
    }
    bool possessive = false;
    if (cur() == '?') {
      q += '?';
      ++i_;
    } else if (cur() == '+') {
      q += '+';
      possessive = true;
      ++i_;
    }
    // A "?" or "+" directly after the quantifier has been taken as its mark, so a+? passes, while
    // a+?* and a{2}{3} are errors.
    if (cur() == '*' || cur() == '+' || cur() == '?' || quantifierAt(i_)) fail("multiple repeat", i_);
    // Has to come before the quantifier is added, so that it covers the fold as well: a sharp s
    // with + becomes (?:ß|ss)+.
    widenSingleFold(atom);
    atom.text = atom.text + q;
    atom.rev = atom.rev + q;
    // Giving nothing back depends on the direction of reading, so an emulated look-behind refuses
    // it. An earlier reason is kept.
    if (possessive && atom.revError.empty()) atom.revError = "a possessive quantifier";
    // An item of 1 to 2 characters under {2,3} gets 1 * 2 = 2 as its minimum and 2 * 3 = 6 as its
    // maximum.
    atom.minLen = mulLen(atom.minLen, lo);
    atom.maxLen = mulLen(atom.maxLen, hi);
    // The look-behind no longer stands alone, so run must not move its callout to the end: the
    // text now continues with the quantifier.
    atom.callout = 0;
  }

  // ---- groups ----

  void expectClose(std::size_t open) {
    if (cur() != ')') fail("missing ), unterminated subpattern", open);
    ++i_;
  }

  // The reversed text gets a plain group by default, so a capturing or named opening does not
  // appear in it. flagGroup passes its own head instead, which keeps the flags in force when
  // reading backwards.
  Piece wrapped(const std::string& open, Piece body, const std::string& revOpen = "(?:") {
    body.text = open + body.text + ")";
    body.rev = revOpen + body.rev + ")";
    body.foldable.reset();
    return body;
  }

  std::optional<Piece> parseGroup() {
    std::size_t open = i_;
    if (++depth_ > kMaxDepth) fail("too many nested groups", open);
    // Takes the depth back on each way out from here, including the errors thrown by nested calls.
    struct DepthGuard {
      int& d;
      ~DepthGuard() { --d; }
    } guard{depth_};
    ++i_;  // "("
    DialectFlags saved = flags_;
    std::optional<Piece> result;
    if (cur() == '*') {
      result = parseVerb(open);
    } else if (cur() != '?') {
      bool fixed = false;
      Piece body = parseAlternation(&fixed);
      expectClose(open);
      body = wrapped("(", std::move(body));
      body.capture = true;
      result = std::move(body);
    } else {
      ++i_;
      result = parseExtension(open);
    }
    // A version-1 (?i) is itself read by this method: that call leaves flags_ changed and clears
    // the mark, and the call for the enclosing group restores them. So under version 1, (a(?i)b)c
    // ignores case for b and not for c.
    if (!scopedFlagsStay_) flags_ = saved;
    scopedFlagsStay_ = false;
    return result;
  }

  // A flag group without ":" changes the flags up to the end of the
  // enclosing group; parseGroup then must not restore them.
  bool scopedFlagsStay_ = false;

  std::optional<Piece> parseVerb(std::size_t open) {
    std::size_t close = p_.find(')', i_);
    if (close == std::string_view::npos) fail("missing ), unterminated subpattern", open);
    std::string_view verb = p_.substr(i_, close - i_);
    // The comparison is with the whole text up to ")", so a verb with an argument, such as
    // (*SKIP:name), and settings such as (*UTF) are refused.
    static constexpr std::string_view verbs[] = {"*PRUNE", "*SKIP", "*FAIL", "*F"};
    if (std::find(std::begin(verbs), std::end(verbs), verb) == std::end(verbs)) fail("unknown verb", open);
    i_ = close + 1;
    return unreadable("(" + std::string(verb) + ")", "a backtracking verb", 0, 0);
  }

  std::string readName(char close, std::size_t open) {
    std::size_t end = p_.find(close, i_);
    // An empty name fails like a missing close character, and the position reported is that of the
    // construct's opening.
    if (end == std::string_view::npos || end == i_) fail("missing group name", open);
    std::string name(p_.substr(i_, end - i_));
    i_ = end + 1;
    return name;
  }

  std::optional<Piece> parseExtension(std::size_t open) {
    char c = cur();
    bool fixed = false;
    if (c == ':') {
      ++i_;
      Piece body = parseAlternation(&fixed);
      expectClose(open);
      return wrapped("(?:", std::move(body));
    }
    if (c == 'P' && at(i_ + 1) == '<') {
      i_ += 2;
      return namedGroup(open, "(?P<");
    }
    // (?<= and (?<! begin like a named group, so they are excluded here and reach the look-behind
    // test further down.
    if (c == '<' && at(i_ + 1) != '=' && at(i_ + 1) != '!') {
      ++i_;
      return namedGroup(open, "(?<");
    }
    if (c == 'P' && (at(i_ + 1) == '=' || at(i_ + 1) == '>')) {
      bool call = at(i_ + 1) == '>';
      i_ += 2;
      std::string name = readName(')', open);
      // The length depends on what the named group matches, so the range is left fully open: 0 to
      // kInf.
      return unreadable(std::string(call ? "(?P>" : "(?P=") + name + ")", call ? "a subroutine call" : "a back-reference",
                        0, kInf);
    }
    if (c == '&') {
      ++i_;
      std::string name = readName(')', open);
      return unreadable("(?&" + name + ")", "a subroutine call", 0, kInf);
    }
    // The digit after the sign decides: (?-1) is a relative recursion, while (?-i) goes on to
    // flagGroup.
    if (c == 'R' || (c >= '0' && c <= '9') || ((c == '+' || c == '-') && at(i_ + 1) >= '0' && at(i_ + 1) <= '9')) {
      std::size_t end = p_.find(')', i_);
      if (end == std::string_view::npos) fail("missing ), unterminated subpattern", open);
      std::string what(p_.substr(i_, end - i_));
      i_ = end + 1;
      return unreadable("(?" + what + ")", "recursion", 0, kInf);
    }
    if (c == '=' || c == '!') {
      ++i_;
      Piece body = parseAlternation(&fixed);
      expectClose(open);
      // A look-ahead consumes nothing, so its length is 0 whatever its body holds; a group
      // captured in the body still counts.
      Piece p = unreadable(std::string(c == '=' ? "(?=" : "(?!") + body.text + ")", "a look-ahead", 0, 0);
      p.capture = body.capture;
      return p;
    }
    if (c == '<' && (at(i_ + 1) == '=' || at(i_ + 1) == '!')) {
      bool negative = at(i_ + 1) == '!';
      i_ += 2;
      return lookbehind(open, negative);
    }
    if (c == '>') {
      ++i_;
      Piece body = parseAlternation(&fixed);
      expectClose(open);
      Piece p = wrapped("(?>", std::move(body));
      p.revError = "an atomic group";
      return p;
    }
    if (c == '|') {
      ++i_;
      Piece body = parseAlternation(&fixed);
      expectClose(open);
      return wrapped("(?|", std::move(body));
    }
    if (c == '#') {
      std::size_t end = p_.find(')', i_);
      if (end == std::string_view::npos) fail("missing ), unterminated comment", open);
      i_ = end + 1;
      return std::nullopt;
    }
    if (c == '(') return conditional(open);
    return flagGroup(open);
  }

  Piece namedGroup(std::size_t open, const std::string& prefix) {
    std::string name = readName('>', open);
    bool fixed = false;
    Piece body = parseAlternation(&fixed);
    expectClose(open);
    Piece p = wrapped(prefix + name + ">", std::move(body));
    p.capture = true;
    return p;
  }

  Piece conditional(std::size_t open) {
    std::string cond;
    if (at(i_ + 1) == '?') {
      // i_ stands at the inner parenthesis, so an assertion used as condition is read like an
      // ordinary group. Otherwise the condition is copied: (?(1)a|b) gives "(1)".
      std::optional<Piece> assertion = parseGroup();
      cond = assertion ? assertion->text : "";
    } else {
      std::size_t end = p_.find(')', i_);
      if (end == std::string_view::npos) fail("missing ), unterminated subpattern", open);
      cond = std::string(p_.substr(i_, end + 1 - i_));
      i_ = end + 1;
    }
    bool fixed = false;
    // The "|" between the two cases is read as an ordinary alternation and stays inside the body's
    // text.
    Piece body = parseAlternation(&fixed);
    expectClose(open);
    Piece p = unreadable("(?" + cond + body.text + ")", "a conditional group", 0, kInf);
    p.capture = body.capture;
    return p;
  }

  Piece lookbehind(std::size_t open, bool negative) {
    bool fixed = false;
    Piece body = parseAlternation(&fixed);
    expectClose(open);
    const std::string head = negative ? "(?<!" : "(?<=";
    // A look-behind whose branches each have a fixed length is left to PCRE2: (?<=ab|c) stays as
    // it is. (?<=a+) is not fixed and takes the callout path when variableLookbehind is set.
    if (fixed || !steps_.variableLookbehind) {
      Piece p = unreadable(head + body.text + ")", "a look-behind", 0, 0);
      p.capture = body.capture;
      return p;
    }
    if (!body.revError.empty()) fail("look-behind of variable length cannot be emulated: it holds " + body.revError, open);
    // The body is taken out of the pattern text, so a capturing group in it would be missing from
    // the pattern and shift the numbers of later groups.
    if (body.capture) fail("look-behind of variable length cannot hold a capturing group", open);
    // PCRE2 takes callout numbers up to 255, and numbering starts at 1, so 255 bodies are the most
    // that can be told apart.
    if (lookbehinds_.size() >= 255) fail("too many look-behinds of variable length", open);
    LookbehindBody lb;
    lb.reversed = body.rev;
    // The flags in force at this place go along, because the body no longer stands inside the flag
    // groups around it.
    lb.flags = flags_;
    lb.negative = negative;
    lookbehinds_.push_back(std::move(lb));
    Piece p = unreadable(calloutText(lookbehinds_.size()), "a look-behind", 0, 0);
    // Taken after the push, the size is the number of the body just added: the first one gets 1.
    p.callout = lookbehinds_.size();
    return p;
  }

  // Inline flags: "(?flags)" or "(?flags:...)", flags being letters with an
  // optional "-" part.
  std::optional<Piece> flagGroup(std::size_t open) {
    // Starts from the flags in force, so letters that are not named keep their setting.
    DialectFlags on = flags_;
    std::string pcreOn, pcreOff;
    bool off = false;
    // Optional, so that (?V0) can be told from a group without a version flag.
    std::optional<bool> version;
    bool ascii = false;
    while (true) {
      char c = cur();
      if (c == ')' || c == ':') break;
      if (!more()) fail("missing -, : or )", open);
      std::size_t here = i_;
      ++i_;
      if (c == '-') {
        if (off) fail("unknown flag", here);
        off = true;
        continue;
      }
      switch (c) {
        case 'i':
          on.ignoreCase = !off;
          (off ? pcreOff : pcreOn) += 'i';
          break;
        case 'm':
          on.multiline = !off;
          (off ? pcreOff : pcreOn) += 'm';
          break;
        case 's':
          on.dotAll = !off;
          (off ? pcreOff : pcreOn) += 's';
          break;
        // x, like f below, changes how this reader works and is not added to the letters for
        // PCRE2; the effects are already written into the text.
        case 'x':
          on.verbose = !off;
          break;
        case 'f':
          on.fullCase = !off;
          break;
        case 'u':
          break;
        case 'a':
          if (off) fail("unknown flag", here);
          ascii = true;
          break;
        case 'V':
          if (off || (cur() != '0' && cur() != '1')) fail("unknown flag", here);
          version = cur() == '1';
          ++i_;
          break;
        case 'L':
        case 'b':
        case 'e':
        case 'r':
        case 'p':
        case 'w':
          fail(std::string("unsupported flag '") + c + "'", here);
        default:
          fail("unknown extension ?" + std::string(1, c), open);
      }
    }
    if (cur() == ':') {
      if (version) fail("bad inline flags: the version flag is global", open);
      if (ascii) fail("unsupported flag 'a' inside a group", open);
      ++i_;
      flags_ = on;
      bool fixed = false;
      Piece body = parseAlternation(&fixed);
      expectClose(open);
      // With x or f alone no letters are left and the head is a plain "(?:". (?i-s:a) keeps its
      // head as written.
      std::string head = "(?" + pcreOn + (pcreOff.empty() ? "" : "-" + pcreOff) + ":";
      return wrapped(head, std::move(body), head);
    }
    ++i_;  // ")"
    // Global forms.
    DialectFlags g = global_;
    bool restart = false;
    // Nested classes, operators and the scope of flags depend on the version, so what has been
    // read so far may be read wrongly and the pattern starts over.
    if (version && *version != g.version1) {
      g.version1 = *version;
      restart = true;
    }
    if (ascii && !g.ascii) {
      g.ascii = true;
      restart = true;
    }
    if (!g.version1) {
      // Version 0: flags hold for the whole pattern and cannot be turned off.
      if (off) fail("bad inline flags: cannot turn off global flag", open);
      // After a restart the flag is already in `g`, so the second reading passes without a throw:
      // a(?i)b restarts once, and then its flag group yields no text.
      auto widen = [&](bool& gf, bool want) {
        if (want && !gf) {
          gf = true;
          restart = true;
        }
      };
      widen(g.ignoreCase, on.ignoreCase);
      widen(g.multiline, on.multiline);
      widen(g.dotAll, on.dotAll);
      widen(g.verbose, on.verbose);
      widen(g.fullCase, on.fullCase);
      if (restart) throw Restart{g};
      return std::nullopt;
    }
    // Flags beside the version are not put into `g`. The second reading of (?V1i) meets them again
    // and sets them with version-1 scope.
    if (restart) throw Restart{g};
    flags_ = on;
    scopedFlagsStay_ = true;
    // (?x) or (?f) alone has done its work by changing flags_, and nothing is left for PCRE2.
    if (pcreOn.empty() && pcreOff.empty()) return std::nullopt;
    std::string text = "(?" + pcreOn + (pcreOff.empty() ? "" : "-" + pcreOff) + ")";
    return unreadable(text, "an inline flag", 0, 0);
  }

  // ---- escapes ----

  // Reads the hexadecimal digits of \x, \u and \U; `i_` stands after the letter.
  char32_t hexDigits(std::size_t n, std::size_t start, char letter) {
    char32_t v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      // Past the end at() gives NUL, which is no digit, so an escape cut off by the end of the
      // pattern fails here as well.
      int h = hexValue(at(i_ + k));
      if (h < 0) fail(std::string("incomplete escape \\") + letter, start);
      v = v * 16 + static_cast<char32_t>(h);
    }
    i_ += n;
    // Eight hexadecimal digits fit into char32_t, so the limit can be tested once after the loop.
    if (v > 0x10FFFF) fail(std::string("bad escape \\") + letter, start);
    return v;
  }

  // \x{...}, \xhh, \uhhhh, \Uhhhhhhhh, \N{NAME} and octal escapes; `i_`
  // stands at the letter or digit.  No value for another escape.
  std::optional<char32_t> codeEscape(std::size_t start, bool inClass) {
    char c = cur();
    if (c == 'x') {
      ++i_;
      if (cur() == '{') {
        std::size_t close = p_.find('}', i_);
        // Allows one to eight digits. The difference also counts the opening brace, hence 9 as the
        // limit.
        if (close == std::string_view::npos || close == i_ + 1 || close - i_ > 9)
          fail("incomplete escape \\x", start);
        ++i_;
        char32_t v = hexDigits(close - i_, start, 'x');
        ++i_;
        return v;
      }
      return hexDigits(2, start, 'x');
    }
    if (c == 'u' || c == 'U') {
      ++i_;
      return hexDigits(c == 'u' ? 4 : 8, start, c);
    }
    if (c == 'N' && at(i_ + 1) == '{') {
      std::size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) fail("missing }", start);
      std::string name(p_.substr(i_ + 2, close - i_ - 2));
      UErrorCode ec = U_ZERO_ERROR;
      UChar32 cp = u_charFromName(U_UNICODE_CHAR_NAME, name.c_str(), &ec);
      if (U_FAILURE(ec) || cp < 0) {
        // A name that is not found is tried again among ICU's aliases. The error code must be
        // reset first, because ICU functions do nothing when handed a failure.
        ec = U_ZERO_ERROR;
        cp = u_charFromName(U_CHAR_NAME_ALIAS, name.c_str(), &ec);
      }
      if (U_FAILURE(ec) || cp < 0) fail("undefined character name '" + name + "'", start);
      i_ = close + 1;
      return static_cast<char32_t>(cp);
    }
    // A class has no back-references, so there \1 is the character U+0001. Up to three digits are
    // taken: \012 is 10, and in a class \400 would be 256 and fails.
    if (c == '0' || (inClass && isOctal(c))) {
      std::size_t n = 0;
      char32_t v = 0;
      while (n < 3 && isOctal(cur())) {
        v = v * 8 + static_cast<char32_t>(cur() - '0');
        ++i_;
        ++n;
      }
      if (v > 0377) fail("octal escape value outside of range 0-0o377", start);
      return v;
    }
    // Three octal digits make a character even outside classes: \101 is 1 * 64 + 0 * 8 + 1 = 65,
    // the letter A. With fewer octal digits parseEscape reads a back-reference.
    if (c >= '1' && c <= '7' && isOctal(at(i_ + 1)) && isOctal(at(i_ + 2))) {
      char32_t v = static_cast<char32_t>((c - '0') * 64 + (at(i_ + 1) - '0') * 8 + (at(i_ + 2) - '0'));
      if (v > 0377) fail("octal escape value outside of range 0-0o377", start);
      i_ += 3;
      return v;
    }
    return std::nullopt;
  }

  std::optional<char32_t> controlEscape(char c) const {
    switch (c) {
      case 'n': return U'\n';
      case 't': return U'\t';
      case 'r': return U'\r';
      case 'f': return U'\f';
      case 'a': return U'\a';
      case 'v': return steps_.escapes ? std::optional<char32_t>(U'\v') : std::nullopt;
      default: return std::nullopt;
    }
  }

  std::string wordClassBody() const {
    return flags_.ascii ? "A-Za-z0-9_" : "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}";
  }

  Piece wordEscape(char c) {
    std::string w = wordClassBody();
    std::string in = "[" + w + "]", out = "[^" + w + "]";
    switch (c) {
      case 'w': return symmetric(in, 1);
      case 'W': return symmetric(out, 1);
      // A word character on exactly one side. Swapping the sides gives the same condition, so one
      // text serves both directions; the same goes for \B below.
      case 'b': return symmetric("(?:(?<=" + in + ")(?!" + in + ")|(?<!" + in + ")(?=" + in + "))", 0);
      case 'B': return symmetric("(?:(?<=" + in + ")(?=" + in + ")|(?<!" + in + ")(?!" + in + "))", 0);
      // The start of a word becomes its end when the text is read backwards, so \m and \M exchange
      // their texts.
      case 'm': return fixedPiece("(?:(?<!" + in + ")(?=" + in + "))", "(?:(?<=" + in + ")(?!" + in + "))", 0);
      default: return fixedPiece("(?:(?<=" + in + ")(?!" + in + "))", "(?:(?<!" + in + ")(?=" + in + "))", 0);
    }
  }

  // A \p or \P item; `i_` stands at the "p".
  Property readProperty(std::size_t start) {
    bool negated = cur() == 'P';
    ++i_;
    std::string content;
    if (cur() == '{') {
      std::size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) fail("missing }", start);
      content = std::string(p_.substr(i_ + 1, close - i_ - 1));
      i_ = close + 1;
    } else {
      // Without braces the name is a single character, as in \pL.
      if (!more()) fail("bad escape (end of pattern)", start);
      content = std::string(1, cur());
      ++i_;
    }
    std::string raw(p_.substr(start, i_ - start));
    if (!steps_.propertyNames) {
      Property p;
      p.native = raw;
      p.set = [] { return icu::UnicodeSet(); };
      return p;
    }
    std::string body = strip(content);
    // A caret inside the braces negates once more: \p{^Lu} equals \P{Lu}, and \P{^Lu} equals
    // \p{Lu}.
    if (!body.empty() && body[0] == '^') {
      negated = !negated;
      body = strip(body.substr(1));
    }
    std::size_t eq = body.find_first_of("=:");
    std::optional<Property> prop = eq == std::string::npos
                                       ? bareProperty(body, negated, flags_.ascii)
                                       : keyedProperty(strip(body.substr(0, eq)), strip(body.substr(eq + 1)), negated);
    if (!prop) fail("unknown property '" + content + "'", start);
    return *prop;
  }

  Piece propertyPiece(std::size_t start) {
    Property prop = readProperty(start);
    if (!prop.native.empty()) {
      bool single = prop.native.rfind("\\p{", 0) == 0 || prop.native.rfind("\\P{", 0) == 0;
      // When the first "}" is also the last character, the text is one item and can stand alone.
      // The five properties of \p{word} have an earlier "}" and need brackets, or they would match
      // five characters in a row.
      if (single && prop.native.find('}') == prop.native.size() - 1) return symmetric(prop.native, 1);
      return symmetric("[" + prop.native + "]", 1);
    }
    return symmetric(setToClass(prop.set(), false), 1);
  }

  Piece charPiece(char32_t c) {
    // Escaped characters take part in full case folding like plain ones: \x73s counts as "ss".
    Piece p = symmetric(literalText(c), 1);
    if (fullCaseActive()) p.foldable = c;
    return p;
  }

  Piece parseEscape() {
    std::size_t start = i_;
    ++i_;  // the backslash
    if (!more()) fail("bad escape (end of pattern)", start);
    char c = cur();
    std::string raw(p_.substr(start, 2));
    if (static_cast<unsigned char>(c) >= 0x80) return charPiece(takeCp());
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9')) {
      ++i_;
      // Escaped punctuation stands for itself in PCRE2 too, so it is copied with its backslash.
      Piece p = symmetric(raw, 1);
      if (fullCaseActive()) p.foldable = static_cast<char32_t>(c);
      return p;
    }
    switch (c) {
      case 'A': ++i_; return fixedPiece("\\A", "\\z", 0);
      case 'Z':
      case 'z': ++i_; return fixedPiece(steps_.escapes || c == 'z' ? "\\z" : "\\Z", "\\A", 0);
      case 'G': ++i_; return unreadable("\\G", "\\G", 0, 0);
      case 'K': ++i_; return unreadable("\\K", "\\K", 0, 0);
      case 'd': case 'D': case 's': case 'S': ++i_; return symmetric(raw, 1);
      case 'X': ++i_; return unreadable("\\X", "\\X", 1, kInf);
      case 'w': case 'W': case 'b': case 'B':
        ++i_;
        if (!steps_.wordClasses || flags_.ascii) return symmetric(raw, c == 'w' || c == 'W' ? 1 : 0);
        return wordEscape(c);
      case 'm': case 'M':
        ++i_;
        return wordEscape(c);
      case 'p': case 'P': return propertyPiece(start);
      case 'L': fail("named lists are not supported", start);
      case 'g': {
        if (at(i_ + 1) != '<') fail("bad escape \\g", start);
        i_ += 2;
        std::string name = readName('>', start);
        std::string text;
        // In PCRE2 \g<1> calls the group again as a subroutine, whereas here it means the text the
        // group matched. So a number becomes \g{1} and a name \k<name>.
        if (!steps_.escapes) text = "\\g<" + name + ">";
        else if (std::all_of(name.begin(), name.end(), [](char d) { return d >= '0' && d <= '9'; })) text = "\\g{" + name + "}";
        else text = "\\k<" + name + ">";
        return unreadable(text, "a back-reference", 0, kInf);
      }
      default: break;
    }
    if (!steps_.escapes && (c == 'u' || c == 'U' || c == 'N' || (c >= '0' && c <= '9'))) {
      // Without the step, only what PCRE2 reads the same way is left.
      ++i_;
      return symmetric(raw, 1);
    }
    if (auto v = controlEscape(c)) {
      ++i_;
      return charPiece(*v);
    }
    if (c == 'v') {  // the vertical-space class, as PCRE2 has it
      ++i_;
      return symmetric(raw, 1);
    }
    // Octal readings come before back-references: \101 is the letter A, \10 is group 10, and \128
    // is group 12 followed by a literal 8, because 8 is no octal digit.
    if (auto v = codeEscape(start, false)) return charPiece(*v);
    if (c >= '1' && c <= '9') {
      std::string num(1, c);
      ++i_;
      if (cur() >= '0' && cur() <= '9') num += p_[i_++];
      // The braces end the number, so a digit that follows in the pattern stays a literal.
      return unreadable("\\g{" + num + "}", "a back-reference", 0, kInf);
    }
    fail(std::string("bad escape \\") + c, start);
  }

  // ---- classes ----

  // One item inside a class: a character, or a set (class escape, POSIX class).
  ClassItem classAtom(std::size_t classStart) {
    if (!more()) fail("unterminated character set", classStart);
    std::size_t start = i_;
    char c = cur();
    if (c == '[' && at(i_ + 1) == ':') {
      // Without a closing ":]" this is no POSIX class, and the bracket is taken as an ordinary
      // character below.
      std::size_t close = p_.find(":]", i_ + 2);
      if (close != std::string_view::npos) {
        std::string name(p_.substr(i_ + 2, close - i_ - 2));
        bool negated = !name.empty() && name[0] == '^';
        if (negated) name.erase(0, 1);
        std::string_view rawPosix = p_.substr(i_, close + 2 - i_);
        i_ = close + 2;
        ClassItem item;
        item.kind = ClassItem::Set;
        if (!steps_.propertyNames) {
          item.native = std::string(rawPosix);
          item.set = [] { return icu::UnicodeSet(); };
          return item;
        }
        std::optional<Property> prop = bareProperty(name, negated, flags_.ascii);
        if (!prop) fail("unknown POSIX class '" + name + "'", start);
        item.native = prop->native;
        item.set = prop->set;
        return item;
      }
    }
    if (c != '\\') {
      ClassItem item;
      item.lo = item.hi = takeCp();
      return item;
    }
    ++i_;
    if (!more()) fail("unterminated character set", classStart);
    c = cur();
    if (static_cast<unsigned char>(c) >= 0x80 || (!isAsciiLetter(c) && !(c >= '0' && c <= '9'))) {
      ClassItem item;
      item.lo = item.hi = takeCp();
      return item;
    }
    ClassItem item;
    item.kind = ClassItem::Set;
    bool ascii = flags_.ascii;
    switch (c) {
      case 'd': case 'D':
        ++i_;
        item.native = c == 'd' ? "\\d" : "\\D";
        item.set = [ascii, c] { return c == 'd' ? (ascii ? asciiDigitSet() : digitSet()) : complemented(ascii ? asciiDigitSet() : digitSet()); };
        return item;
      case 's': case 'S':
        ++i_;
        item.native = c == 's' ? "\\s" : "\\S";
        item.set = [ascii, c] { return c == 's' ? (ascii ? asciiSpaceSet() : spaceSet()) : complemented(ascii ? asciiSpaceSet() : spaceSet()); };
        return item;
      case 'w': case 'W':
        ++i_;
        if (!steps_.wordClasses || ascii) item.native = c == 'w' ? "\\w" : "\\W";
        else if (c == 'w') item.native = wordClassBody();
        item.set = [ascii, c] { return c == 'w' ? (ascii ? asciiWordSet() : wordSet()) : complemented(ascii ? asciiWordSet() : wordSet()); };
        return item;
      case 'p': case 'P': {
        Property prop = readProperty(start);
        item.native = prop.native;
        item.set = prop.set;
        return item;
      }
      case 'b':
        ++i_;
        // Inside a class \b is the backspace character; the word boundary would make no sense as a
        // set member.
        item.kind = ClassItem::Char;
        item.lo = item.hi = U'\b';
        return item;
      default: break;
    }
    if (c == 'v' && !steps_.escapes) {
      ++i_;
      item.native = "\\v";
      item.set = [] { return setFromPattern("[\\u000A-\\u000D\\u0085\\u2028\\u2029]"); };
      return item;
    }
    item.kind = ClassItem::Char;
    if (auto v = controlEscape(c)) {
      ++i_;
      item.lo = item.hi = *v;
      return item;
    }
    if (auto v = codeEscape(start, true)) {
      item.lo = item.hi = *v;
      return item;
    }
    fail(std::string("bad escape \\") + c, start);
  }

  // An item and, when a "-" and a further item follow, the range of both.
  void classItemOrRange(std::vector<ClassItem>& items, std::size_t classStart, bool version1) {
    std::size_t start = i_;
    ClassItem a = classAtom(classStart);
    // In version 1 a double hyphen is the difference operator, so in [a-z--b] the hyphen after z
    // must not start a range.
    bool operatorNext = version1 && at(i_ + 1) == '-';
    // A hyphen right before "]" is not a range either: [a-] holds "a" and "-", the hyphen being
    // read as the next item.
    if (cur() == '-' && !operatorNext && at(i_ + 1) != ']' && i_ + 1 < p_.size()) {
      if (a.kind != ClassItem::Char) fail("bad character range", start);
      ++i_;
      if (version1 && cur() == '[') fail("bad character range", start);
      ClassItem b = classAtom(classStart);
      if (b.kind != ClassItem::Char) fail("bad character range", start);
      // Equal ends are allowed, reversed ones are not: z-a fails with both characters in the
      // message.
      if (b.lo < a.lo) fail("bad character range " + toUtf8(a.lo) + "-" + toUtf8(b.lo), start);
      a.kind = ClassItem::Range;
      a.hi = b.lo;
    }
    items.push_back(std::move(a));
  }

  // Version 0 (or no set operations): items up to the closing "]", where a
  // "]" right after the opening is a literal.
  ClassNode classItemsV0(std::size_t classStart) {
    ClassNode node;
    bool first = true;
    while (true) {
      if (!more()) fail("unterminated character set", classStart);
      // `first` lets []a] hold "]" and "a": the bracket directly after the opening does not close
      // the class.
      if (cur() == ']' && !first) break;
      first = false;
      classItemOrRange(node.items, classStart, false);
    }
    return node;
  }

  bool atSetOperator() const {
    return startsWith("||") || startsWith("~~") || startsWith("&&") || startsWith("--");
  }

  // Version 1: operators in order of increasing precedence ||, ~~, &&, --,
  // then juxtaposition.
  ClassNode setExpression(std::size_t classStart, int level, bool first) {
    static constexpr std::string_view ops[] = {"||", "~~", "&&", "--"};
    static constexpr ClassNode::Kind kinds[] = {ClassNode::Union, ClassNode::SymDiff, ClassNode::Intersect,
                                                ClassNode::Diff};
    if (level == 4) return juxtaposed(classStart, first);
    // Each level first reads an operand of the next, tighter level. [a-z&&b-d--c] splits at &&
    // into a-z and b-d--c; the second gives {b,d}, and so does the whole.
    ClassNode left = setExpression(classStart, level + 1, first);
    if (!startsWith(ops[level])) return left;
    ClassNode node;
    node.kind = kinds[level];
    node.kids.push_back(std::move(left));
    while (startsWith(ops[level])) {
      i_ += 2;
      // After an operator `first` is false, so a "]" there closes the class. [a--] thus has an
      // empty right operand, which removes nothing.
      node.kids.push_back(setExpression(classStart, level + 1, false));
    }
    return node;
  }

  ClassNode juxtaposed(std::size_t classStart, bool first) {
    ClassNode node;
    while (true) {
      if (!more()) fail("unterminated character set", classStart);
      if (cur() == ']' && !first) break;
      // Tested before an item is read, so the first character of an operator is not taken as a
      // literal. The callers in setExpression decide which level it belongs to.
      if (atSetOperator()) break;
      first = false;
      // "[:" is left to classAtom, which reads POSIX classes.
      if (cur() == '[' && at(i_ + 1) != ':') {
        node.kids.push_back(nestedClass());
        continue;
      }
      classItemOrRange(node.items, classStart, true);
    }
    return node;
  }

  ClassNode nestedClass() {
    std::size_t start = i_;
    if (++depth_ > kMaxDepth) fail("too many nested sets", start);
    ++i_;
    bool negated = false;
    if (cur() == '^') {
      negated = true;
      ++i_;
    }
    ClassNode inner = setExpression(start, 0, true);
    if (cur() != ']') fail("unterminated character set", start);
    ++i_;
    --depth_;
    if (negated) {
      // A node around the inner one carries the negation, so it applies to the result of the
      // operators and not to one operand.
      ClassNode wrap;
      wrap.kids.push_back(std::move(inner));
      wrap.negated = true;
      return wrap;
    }
    return inner;
  }

  Piece parseClass() {
    std::size_t start = i_;
    ++i_;
    bool negated = false;
    if (cur() == '^') {
      negated = true;
      ++i_;
    }
    // Nesting and operators are read just in version 1 with the step switched on; otherwise "["
    // and "&&" inside a class are ordinary characters.
    bool v1 = flags_.version1 && steps_.setOperations;
    ClassNode node = v1 ? setExpression(start, 0, true) : classItemsV0(start);
    if (cur() != ']') fail("unterminated character set", start);
    ++i_;
    if (node.plain()) {
      std::string body;
      for (auto& item : node.items) body += item.nativeText();
      // The negation is still missing from the node and is added to the text here, or handed to
      // setToClass below.
      return symmetric((negated ? "[^" : "[") + body + "]", 1);
    }
    return symmetric(setToClass(node.toSet(), negated), 1);
  }
};

}  // namespace

Translation translateDialect(std::string_view pattern, const DialectFlags& flags, const DialectSteps& steps) {
  DialectFlags f = flags;
  // One restart adds flags or changes the version, so most patterns settle quickly. (?V0) together
  // with (?V1) would switch back and forth for ever; the limit turns that into the error below.
  for (int attempt = 0; attempt < 16; ++attempt) {
    try {
      return Translator(pattern, f, steps).run();
    } catch (const Restart& r) {
      f = r.flags;
    }
  }
  throw RegexError("inline flags could not be settled");
}


// ---- the literal every match holds ----

namespace {

// Reads PCRE2 pattern text for requiredLiteral.  Each sequence gives the
// longest run of literal bytes it surely matches one after another; a run
// ends at anything else.  Whatever it does not understand makes the whole
// pattern give no literal (`unknown`).
class LiteralScan {
 public:
  explicit LiteralScan(std::string_view p) : p_(p) {}

  std::string run() {
    bool alternatives = false;
    std::string best = sequence(alternatives);
    // With alternatives at the top no single branch is sure to match, so its literal is not
    // required. Text left over means a stray ")", and then the reading is not relied on.
    if (unknown_ || alternatives || i_ != p_.size()) return {};
    return best;
  }

 private:
  std::string_view p_;
  std::size_t i_ = 0;
  bool unknown_ = false;

  bool at(char c) const { return i_ < p_.size() && p_[i_] == c; }
  bool startsHere(std::string_view s) const { return p_.substr(i_).starts_with(s); }

  // Reads a quantifier, if one follows, with its lazy or possessive mark:
  // 0 for none, 1 when the item may be left out, 2 when it comes once or
  // more.
  int quantifier() {
    int q = 0;
    if (at('?') || at('*')) {
      q = 1;
      ++i_;
    } else if (at('+')) {
      q = 2;
      ++i_;
    } else if (at('{')) {
      std::size_t j = i_ + 1, digits = 0;
      unsigned long least = 0;
      while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
        least = least * 10 + static_cast<unsigned long>(p_[j] - '0');
        ++j;
        ++digits;
        // Stops after seven digits, which keeps `least` small; more than six are then treated as
        // no quantifier, and the brace left standing makes sequence give up.
        if (digits > 6) break;
      }
      if (digits == 0 || digits > 6) return 0;  // a literal brace, or a reading too odd to trust
      if (j < p_.size() && p_[j] == ',') {
        ++j;
        while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') ++j;
      }
      if (j >= p_.size() || p_[j] != '}') return 0;
      i_ = j + 1;
      // The upper bound does not matter here: {0,5} may leave the item out and gives 1, {2} or
      // {1,} gives 2.
      q = least == 0 ? 1 : 2;
    } else {
      return 0;
    }
    if (at('?') || at('+')) ++i_;
    return q;
  }

  // Skips a class from its "[" to its "]".
  void skipClass() {
    ++i_;
    if (at('^')) ++i_;
    // A "]" directly after "[" or "[^" is a member of the class and does not end it.
    if (at(']')) ++i_;
    while (i_ < p_.size() && p_[i_] != ']') {
      if (p_[i_] == '\\') {
        // Skips the escaped character too, so \] does not end the class. A backslash at the very
        // end moves past the text, which the test after the loop catches.
        i_ += 2;
      } else if (startsHere("[:")) {
        const std::size_t close = p_.find(":]", i_ + 2);
        if (close == std::string_view::npos) {
          unknown_ = true;
          return;
        }
        i_ = close + 2;
      } else if (p_[i_] == '[') {
        unknown_ = true;  // a nested class: not this reader's
        return;
      } else {
        ++i_;
      }
    }
    if (i_ >= p_.size()) {
      unknown_ = true;
      return;
    }
    ++i_;
  }

  // Reads an escape at "\": the bytes of the character it stands for, or
  // no value for anything else (classes, assertions, back-references).
  std::optional<std::string> escape() {
    if (i_ + 1 >= p_.size()) {
      unknown_ = true;
      return std::nullopt;
    }
    const char c = p_[i_ + 1];
    i_ += 2;
    switch (c) {
      case 't': return std::string("\t");
      case 'n': return std::string("\n");
      case 'r': return std::string("\r");
      case 'f': return std::string("\f");
      case 'e': return std::string("\x1B");
      case 'a': return std::string("\a");
      case 'x': {
        char32_t v = 0;
        if (at('{')) {
          const std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos || close == i_ + 1 || close - i_ > 9) break;
          for (std::size_t k = i_ + 1; k < close; ++k) {
            const char h = p_[k];
            const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (d < 0) {
              unknown_ = true;
              return std::nullopt;
            }
            v = v * 16 + static_cast<char32_t>(d);
          }
          i_ = close + 1;
          // A surrogate or too large a number has no UTF-8 bytes to look for, so the whole pattern
          // gives no literal.
          if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) break;
          std::string out;
          appendUtf8(out, v);
          return out;
        }
        break;  // \xHH and the like: not read here
      }
      case 'p':
      case 'P':
        if (at('{')) {
          const std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) break;
          i_ = close + 1;
        } else {
          ++i_;
        }
        // The item matches one character that is not known, so it ends the run without making the
        // pattern unreadable.
        return std::nullopt;
      case 'd': case 'D': case 'w': case 'W': case 's': case 'S': case 'h': case 'H': case 'v':
      case 'V': case 'R': case 'X': case 'N': case 'b': case 'B': case 'A': case 'Z': case 'z':
      case 'G': case 'K':
        return std::nullopt;
      default:
        // Other punctuation stands for itself; letters and digits that are
        // not read above (back-references, \Q, \c, octal, \g, \k, ...) are
        // not for this reader.
        if (static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c)))
          return std::string(1, c);
        break;
    }
    unknown_ = true;
    return std::nullopt;
  }

  // Reads items up to the ")" of the group or the end; `alternatives` tells
  // whether the sequence has more than one branch.
  std::string sequence(bool& alternatives) {
    std::string best, cur;
    auto flush = [&] {
      if (cur.size() > best.size()) best = cur;
      cur.clear();
    };
    auto candidate = [&](const std::string& s) {
      flush();
      // A literal from inside a group competes on its own and is not joined to its neighbours:
      // a(bc)d gives "bc", not "abcd". That may be shorter than possible but is still required.
      if (s.size() > best.size()) best = s;
    };
    while (!unknown_ && i_ < p_.size() && p_[i_] != ')') {
      const char c = p_[i_];
      if (c == '|') {
        alternatives = true;
        ++i_;
        // Ends the run, since the branches do not follow one another. What was found so far is
        // discarded by the caller once it sees `alternatives`.
        flush();
        continue;
      }
      if (c == '(') {
        group(cur, flush, candidate);
        continue;
      }
      if (c == '[') {
        skipClass();
        quantifier();
        flush();
        continue;
      }
      std::optional<std::string> lit;
      if (c == '\\') {
        lit = escape();
      } else if (c == '.' || c == '^' || c == '$') {
        ++i_;
      } else if (c == '*' || c == '+' || c == '?' || c == '{' || c == '}' || c == ']') {
        unknown_ = true;  // a quantifier with nothing before it, a stray brace
        break;
      } else {
        // One character, with its continuation bytes.
        std::size_t n = 1;
        while (i_ + n < p_.size() && (static_cast<unsigned char>(p_[i_ + n]) & 0xC0) == 0x80) ++n;
        lit = std::string(p_.substr(i_, n));
        i_ += n;
      }
      const int q = quantifier();
      // An optional item is not in the run for sure, so the run ends before it: abc?d has the runs
      // "ab" and "d".
      if (!lit || q == 1) {
        flush();
        continue;
      }
      // For ab+c the run "ab" is recorded first, then a new one starts from the last b and grows
      // to "bc".
      cur += *lit;
      if (q == 2) {
        // The run goes on from the character's last repetition.
        flush();
        cur = *lit;
      }
    }
    flush();
    return best;
  }

  template <class Flush, class Candidate>
  void group(std::string& cur, Flush& flush, Candidate& candidate) {
    (void)cur;
    ++i_;  // "("
    // Plain and Ahead bodies must match, so their literals count; for a look-ahead the text lies
    // in the subject even though it is not consumed. Skip bodies are read just to find their end.
    enum class Kind { Plain, Ahead, Skip } kind = Kind::Plain;
    if (at('*')) {
      unknown_ = true;  // a verb
      return;
    }
    if (at('?')) {
      ++i_;
      if (at(':') || at('>') || at('|')) {
        if (at('|')) kind = Kind::Skip;  // branch reset: left alone
        ++i_;
      } else if (at('=')) {
        kind = Kind::Ahead;
        ++i_;
      } else if (at('!')) {
        kind = Kind::Skip;
        ++i_;
      } else if (startsHere("<=") || startsHere("<!")) {
        kind = Kind::Skip;
        i_ += 2;
      } else if (at('<') || at('\'') || startsHere("P<")) {
        // The name is passed over here; the group's body is then read like that of a plain group.
        const char close = at('\'') ? '\'' : '>';
        const std::size_t end = p_.find(close, i_ + 1);
        if (end == std::string_view::npos) {
          unknown_ = true;
          return;
        }
        i_ = end + 1;
      } else if (at('C')) {
        const std::size_t end = p_.find(')', i_);
        if (end == std::string_view::npos) {
          unknown_ = true;
          return;
        }
        i_ = end + 1;
        flush();  // a callout: zero width
        return;
      } else if (at('#')) {
        const std::size_t end = p_.find(')', i_);
        if (end == std::string_view::npos) {
          unknown_ = true;
          return;
        }
        i_ = end + 1;  // a comment: nothing
        // Returns without a flush, so the run goes on across a comment: ab(?#x)c still gives
        // "abc".
        return;
      } else {
        // Inline flags, alone or opening a group: a reading that changes
        // case or spacing is not for this reader; others are kept apart.
        std::size_t j = i_;
        while (j < p_.size() && (std::isalpha(static_cast<unsigned char>(p_[j])) || p_[j] == '-' || p_[j] == '^')) {
          // Also stops at a flag being turned off, since the scan does not look at the "-". With
          // case ignored, a literal's bytes need not appear in the subject as written.
          if (p_[j] == 'i' || p_[j] == 'x' || p_[j] == 'J') {
            unknown_ = true;
            return;
          }
          ++j;
        }
        if (j >= p_.size() || (p_[j] != ')' && p_[j] != ':')) {
          unknown_ = true;
          return;
        }
        i_ = j + 1;
        flush();
        // Flags alone have no body to read. With ":" the body follows and is read below as a plain
        // group.
        if (p_[j] == ')') return;
      }
    }
    bool alternatives = false;
    std::string inner = sequence(alternatives);
    if (unknown_) return;
    if (!at(')')) {
      unknown_ = true;
      return;
    }
    ++i_;
    const int q = quantifier();
    // The literal counts just when the body has a single branch and comes at least once; otherwise
    // the group merely ends the current run.
    if (kind == Kind::Skip || alternatives || q == 1) {
      flush();
      return;
    }
    candidate(inner);
  }
};

}  // namespace

std::string requiredLiteral(std::string_view pcre, bool ignoreCase) {
  // Under ignore-case the subject may hold the text in other letters, so a byte-for-byte literal
  // would wrongly rule out matches.
  if (ignoreCase) return {};
  return LiteralScan(pcre).run();
}

}  // namespace markweft::detail
