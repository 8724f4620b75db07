// The character database over ICU's property and normalisation services.
//
// Property names and value spellings follow the UCD's XML form.  ICU answers
// most properties directly; the contributory "Other_*" properties, the plain
// composition exclusions and the "Expands_On_*" properties, which ICU does not
// carry, are derived by their definitions in the UCD's derived-property files.
// FC_NFKC (deprecated since Unicode 6.0) is always the empty text.
#include "vellumix/unicode/ucd.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <optional>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "markweft/ustring.h"

namespace vellumix::unicode {

namespace {

// Last code point of Unicode. hasRecord() rejects larger values, and the scans in findall() run up
// to and including this one.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Selects how UCD::get() computes a property, and which search findall() can use. IcuEnum and Dt
// are searched by number and Binary by truth value; the other kinds, Derived among them, go
// through the slower comparison of texts.
enum class Kind {
  IcuEnum,   // an ICU integer property: value text from ICU's short name
  Ccc,       // canonical combining class: the class as decimal text
  Dt,        // decomposition type: ICU's name in lower case ("can", "com")
  Age,       // "1.1" ... "15.0"
  Nv,        // numeric value: "NaN", "5", "1/2"
  Jsn,       // Jamo short name
  Scx,       // script extensions, blank-separated
  Name,      // "na"
  Map,       // a code-point-valued property: mapped text, "" when identity
  Binary,    // an ICU binary property
  Derived,   // a binary property computed from others
  Empty,     // stored but always empty (FC_NFKC)
};

// Suc, Slc, Stc and Scf map one code point to one code point, while Uc, Lc, Tc and Cf may give
// several. For U+00DF, Suc finds no change and so yields "", but Uc yields "SS".
enum class MapKind { Dm, Bpb, Bmg, Suc, Slc, Stc, Uc, Lc, Tc, Scf, Cf, NfkcCf };
// A value added here needs its own case in derived(); without one the function falls through to
// its final return and answers false.
enum class DerivedKind { CE, OAlpha, ODI, OGrExt, OIDC, OIDS, OLower, OMath, OUpper, XONFC, XONFD, XONFKC, XONFKD };

// One row of the lookup table. `kind` decides which enumeration `which` is cast back to, and the
// compiler cannot check that pairing, so a row must be edited as a unit.
struct Property {
  std::string_view name;
  Kind kind;
  int which;  // UProperty, MapKind or DerivedKind by kind
};

// Fills `which` for kinds whose computation does not read it. Dt does not use it, because
// findall() and enumstr() take the ICU property for Dt from the row.
constexpr int kNone = 0;

// The fields of a record, then the binary properties.
constexpr Property kProperties[] = {
    {"age", Kind::Age, kNone},
    {"na", Kind::Name, kNone},
    {"JSN", Kind::Jsn, kNone},
    {"gc", Kind::IcuEnum, UCHAR_GENERAL_CATEGORY},
    {"ccc", Kind::Ccc, kNone},
    {"dt", Kind::Dt, UCHAR_DECOMPOSITION_TYPE},
    {"dm", Kind::Map, int(MapKind::Dm)},
    {"nt", Kind::IcuEnum, UCHAR_NUMERIC_TYPE},
    {"nv", Kind::Nv, kNone},
    {"bc", Kind::IcuEnum, UCHAR_BIDI_CLASS},
    {"bpt", Kind::IcuEnum, UCHAR_BIDI_PAIRED_BRACKET_TYPE},
    {"bpb", Kind::Map, int(MapKind::Bpb)},
    {"bmg", Kind::Map, int(MapKind::Bmg)},
    {"suc", Kind::Map, int(MapKind::Suc)},
    {"slc", Kind::Map, int(MapKind::Slc)},
    {"stc", Kind::Map, int(MapKind::Stc)},
    {"uc", Kind::Map, int(MapKind::Uc)},
    {"lc", Kind::Map, int(MapKind::Lc)},
    {"tc", Kind::Map, int(MapKind::Tc)},
    {"scf", Kind::Map, int(MapKind::Scf)},
    {"cf", Kind::Map, int(MapKind::Cf)},
    {"jt", Kind::IcuEnum, UCHAR_JOINING_TYPE},
    {"jg", Kind::IcuEnum, UCHAR_JOINING_GROUP},
    {"ea", Kind::IcuEnum, UCHAR_EAST_ASIAN_WIDTH},
    {"lb", Kind::IcuEnum, UCHAR_LINE_BREAK},
    {"sc", Kind::IcuEnum, UCHAR_SCRIPT},
    {"scx", Kind::Scx, kNone},
    {"NFKC_CF", Kind::Map, int(MapKind::NfkcCf)},
    {"FC_NFKC", Kind::Empty, kNone},
    {"InSC", Kind::IcuEnum, UCHAR_INDIC_SYLLABIC_CATEGORY},
    {"InPC", Kind::IcuEnum, UCHAR_INDIC_POSITIONAL_CATEGORY},
    {"vo", Kind::IcuEnum, UCHAR_VERTICAL_ORIENTATION},
    {"blk", Kind::IcuEnum, UCHAR_BLOCK},
    {"NFC_QC", Kind::IcuEnum, UCHAR_NFC_QUICK_CHECK},
    {"NFD_QC", Kind::IcuEnum, UCHAR_NFD_QUICK_CHECK},
    {"NFKC_QC", Kind::IcuEnum, UCHAR_NFKC_QUICK_CHECK},
    {"NFKD_QC", Kind::IcuEnum, UCHAR_NFKD_QUICK_CHECK},
    // binary properties
    {"AHex", Kind::Binary, UCHAR_ASCII_HEX_DIGIT},
    {"Alpha", Kind::Binary, UCHAR_ALPHABETIC},
    {"Bidi_C", Kind::Binary, UCHAR_BIDI_CONTROL},
    {"Bidi_M", Kind::Binary, UCHAR_BIDI_MIRRORED},
    {"Cased", Kind::Binary, UCHAR_CASED},
    {"CE", Kind::Derived, int(DerivedKind::CE)},
    {"CI", Kind::Binary, UCHAR_CASE_IGNORABLE},
    {"Comp_Ex", Kind::Binary, UCHAR_FULL_COMPOSITION_EXCLUSION},
    {"CWCF", Kind::Binary, UCHAR_CHANGES_WHEN_CASEFOLDED},
    {"CWCM", Kind::Binary, UCHAR_CHANGES_WHEN_CASEMAPPED},
    {"CWKCF", Kind::Binary, UCHAR_CHANGES_WHEN_NFKC_CASEFOLDED},
    {"CWL", Kind::Binary, UCHAR_CHANGES_WHEN_LOWERCASED},
    {"CWT", Kind::Binary, UCHAR_CHANGES_WHEN_TITLECASED},
    {"CWU", Kind::Binary, UCHAR_CHANGES_WHEN_UPPERCASED},
    {"Dash", Kind::Binary, UCHAR_DASH},
    {"Dep", Kind::Binary, UCHAR_DEPRECATED},
    {"DI", Kind::Binary, UCHAR_DEFAULT_IGNORABLE_CODE_POINT},
    {"Dia", Kind::Binary, UCHAR_DIACRITIC},
    {"Ext", Kind::Binary, UCHAR_EXTENDER},
    {"Gr_Base", Kind::Binary, UCHAR_GRAPHEME_BASE},
    {"Gr_Ext", Kind::Binary, UCHAR_GRAPHEME_EXTEND},
    {"Gr_Link", Kind::Binary, UCHAR_GRAPHEME_LINK},
    {"Hex", Kind::Binary, UCHAR_HEX_DIGIT},
    {"Hyphen", Kind::Binary, UCHAR_HYPHEN},
    {"IDC", Kind::Binary, UCHAR_ID_CONTINUE},
    {"Ideo", Kind::Binary, UCHAR_IDEOGRAPHIC},
    {"IDS", Kind::Binary, UCHAR_ID_START},
    {"IDSB", Kind::Binary, UCHAR_IDS_BINARY_OPERATOR},
    {"IDST", Kind::Binary, UCHAR_IDS_TRINARY_OPERATOR},
    {"Join_C", Kind::Binary, UCHAR_JOIN_CONTROL},
    {"LOE", Kind::Binary, UCHAR_LOGICAL_ORDER_EXCEPTION},
    {"Lower", Kind::Binary, UCHAR_LOWERCASE},
    {"Math", Kind::Binary, UCHAR_MATH},
    {"NChar", Kind::Binary, UCHAR_NONCHARACTER_CODE_POINT},
    {"OAlpha", Kind::Derived, int(DerivedKind::OAlpha)},
    {"ODI", Kind::Derived, int(DerivedKind::ODI)},
    {"OGr_Ext", Kind::Derived, int(DerivedKind::OGrExt)},
    {"OIDC", Kind::Derived, int(DerivedKind::OIDC)},
    {"OIDS", Kind::Derived, int(DerivedKind::OIDS)},
    {"OLower", Kind::Derived, int(DerivedKind::OLower)},
    {"OMath", Kind::Derived, int(DerivedKind::OMath)},
    {"OUpper", Kind::Derived, int(DerivedKind::OUpper)},
    {"Pat_Syn", Kind::Binary, UCHAR_PATTERN_SYNTAX},
    {"Pat_WS", Kind::Binary, UCHAR_PATTERN_WHITE_SPACE},
    {"PCM", Kind::Binary, UCHAR_PREPENDED_CONCATENATION_MARK},
    {"QMark", Kind::Binary, UCHAR_QUOTATION_MARK},
    {"Radical", Kind::Binary, UCHAR_RADICAL},
    {"RI", Kind::Binary, UCHAR_REGIONAL_INDICATOR},
    {"SD", Kind::Binary, UCHAR_SOFT_DOTTED},
    {"STerm", Kind::Binary, UCHAR_S_TERM},
    {"Term", Kind::Binary, UCHAR_TERMINAL_PUNCTUATION},
    {"UIdeo", Kind::Binary, UCHAR_UNIFIED_IDEOGRAPH},
    {"Upper", Kind::Binary, UCHAR_UPPERCASE},
    {"VS", Kind::Binary, UCHAR_VARIATION_SELECTOR},
    {"WSpace", Kind::Binary, UCHAR_WHITE_SPACE},
    {"XIDC", Kind::Binary, UCHAR_XID_CONTINUE},
    {"XIDS", Kind::Binary, UCHAR_XID_START},
    {"XO_NFC", Kind::Derived, int(DerivedKind::XONFC)},
    {"XO_NFD", Kind::Derived, int(DerivedKind::XONFD)},
    {"XO_NFKC", Kind::Derived, int(DerivedKind::XONFKC)},
    {"XO_NFKD", Kind::Derived, int(DerivedKind::XONFKD)},
};

// Linear search by exact, case-sensitive name. An unknown name throws, so callers can use the
// reference without a check; it points into the constant table and stays valid for the whole run.
const Property& property(std::string_view key) {
  for (const auto& p : kProperties)
    if (p.name == key) return p;
  throw UCDError(markweft::messages::unknownKey(key));
}

// Upper-case hexadecimal with at least four digits: 0x41 becomes "41" and is padded to "0041",
// while 0x1F600 keeps its five digits. to_chars writes lower-case digits, hence the pass through
// toupper.
std::string hex4(char32_t cp) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned long>(cp), 16);
  std::string h(buf, end);
  for (auto& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (h.size() < 4) h.insert(0, 4 - h.size(), '0');
  return h;
}

// to_chars ignores the locale, so no grouping marks can enter the text. The longest 64-bit value
// takes 20 characters with its sign, which fits the buffer.
std::string decimal(long long v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// The pointers refer to singletons that ICU owns, so they must not be deleted.
struct Normalizers {
  const icu::Normalizer2* nfc;
  const icu::Normalizer2* nfd;
  const icu::Normalizer2* nfkc;
  const icu::Normalizer2* nfkd;
  const icu::Normalizer2* nfkcCf;
};

// Fetched once under a function-local static, whose initialisation C++ makes thread-safe. If the
// initialiser throws, the static stays uninitialised and the next call tries again.
const Normalizers& normalizers() {
  static const Normalizers n = [] {
    // One error code serves the five calls: an ICU function returns at once when it is handed a
    // failure, so the first error survives until the single check below.
    UErrorCode err = U_ZERO_ERROR;
    Normalizers r{icu::Normalizer2::getNFCInstance(err), icu::Normalizer2::getNFDInstance(err),
                  icu::Normalizer2::getNFKCInstance(err), icu::Normalizer2::getNFKDInstance(err),
                  icu::Normalizer2::getNFKCCasefoldInstance(err)};
    if (U_FAILURE(err)) throw UCDError(std::string("Unicode normalisation data unavailable: ") + u_errorName(err));
    return r;
  }();
  return n;
}

// Works on UTF-8 directly, which spares the round trip through UTF-16 that the fallback takes.
std::string normalizeWith(const icu::Normalizer2* n, std::string_view txt) {
  UErrorCode err = U_ZERO_ERROR;
  std::string out;
  // The size is only a hint for the initial capacity. The result may be longer than the input, as
  // when NFD splits U+00C5 into two code points.
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(txt.size()));
  n->normalizeUTF8(0, icu::StringPiece(txt.data(), static_cast<int32_t>(txt.size())), sink, nullptr, err);
  if (U_FAILURE(err)) {
    // Ill-formed UTF-8: normalise the text with bad bytes replaced.
    return toUtf8(n->normalize(fromUtf8(txt), err = U_ZERO_ERROR));
  }
  return out;
}

// The text of a code point mapped by a whole-string ICU case function.
using StringCaseFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Runs one code point through a whole-string function, because only those can return several
// characters. A failure gives "", which mapping() passes on, so to a caller it looks the same as
// no change.
std::string fullCase(char32_t cp, StringCaseFn fn) {
  // Two units are enough for one code point: those above U+FFFF are written as a surrogate pair,
  // and `n` ends up as 1 or 2.
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, cp);
  UChar dst[32];
  UErrorCode err = U_ZERO_ERROR;
  // The empty locale selects ICU's root rules. A null pointer would select the default locale of
  // the process, and results could then differ by machine, as with the Turkish dotted i.
  int32_t len = fn(dst, 32, src, n, "", &err);
  if (U_FAILURE(err)) return {};
  return toUtf8(icu::UnicodeString(dst, len));
}

// Gives u_strToTitle the signature of StringCaseFn. The null break iterator lets ICU open its own
// for finding word starts.
int32_t toTitleFull(UChar* dst, int32_t cap, const UChar* src, int32_t n, const char* loc, UErrorCode* err) {
  return u_strToTitle(dst, cap, src, n, nullptr, loc, err);
}

// Gives u_strFoldCase the signature of StringCaseFn. Folding takes an option word in place of a
// locale, so the locale argument is left unnamed.
int32_t foldFull(UChar* dst, int32_t cap, const UChar* src, int32_t n, const char*, UErrorCode* err) {
  return u_strFoldCase(dst, cap, src, n, U_FOLD_CASE_DEFAULT, err);
}

// Computes the mapped text first and compares it with the character at the end. The simple ICU
// functions return their argument when there is no mapping, so "(" gives ")" for Bpb, while "a"
// comes back as itself and turns into "".
std::string mapping(char32_t cp, MapKind k) {
  const std::string self = markweft::toUtf8(cp);
  std::string out;
  switch (k) {
    case MapKind::Dm: {
      icu::UnicodeString d;
      // The raw decomposition is a single step, not applied recursively: U+01D5 gives U+00DC
      // U+0304, not three code points. The NFKC instance is used because it knows the
      // compatibility mappings as well as the canonical ones; the NFC instance would miss U+FB01,
      // for example.
      if (normalizers().nfkc->getRawDecomposition(static_cast<UChar32>(cp), d)) out = toUtf8(d);
      break;
    }
    case MapKind::Bpb: out = markweft::toUtf8(static_cast<char32_t>(u_getBidiPairedBracket(cp))); break;
    case MapKind::Bmg: out = markweft::toUtf8(static_cast<char32_t>(u_charMirror(cp))); break;
    case MapKind::Suc: out = markweft::toUtf8(static_cast<char32_t>(u_toupper(cp))); break;
    case MapKind::Slc: out = markweft::toUtf8(static_cast<char32_t>(u_tolower(cp))); break;
    case MapKind::Stc: out = markweft::toUtf8(static_cast<char32_t>(u_totitle(cp))); break;
    case MapKind::Scf: out = markweft::toUtf8(static_cast<char32_t>(u_foldCase(cp, U_FOLD_CASE_DEFAULT))); break;
    case MapKind::Uc: out = fullCase(cp, u_strToUpper); break;
    case MapKind::Lc: out = fullCase(cp, u_strToLower); break;
    case MapKind::Tc: out = fullCase(cp, toTitleFull); break;
    case MapKind::Cf: out = fullCase(cp, foldFull); break;
    case MapKind::NfkcCf: out = normalizeWith(normalizers().nfkcCf, self); break;
  }
  // This comparison is what turns an identity mapping into the empty text for every kind above.
  return out == self ? std::string() : out;
}

// The general category as a mask with one bit set, so membership in several categories can be
// tested with a single AND.
int gcMask(char32_t cp) { return static_cast<int>(U_GET_GC_MASK(cp)); }

bool isLetterOrNl(char32_t cp) { return (gcMask(cp) & (U_GC_L_MASK | U_GC_NL_MASK)) != 0; }

// Counts code points, not bytes. U+00C5 expands under NFD, to A and a ring, but not under NFC,
// where it stays one code point.
bool expands(const icu::Normalizer2* n, char32_t cp) {
  return markweft::cpLength(normalizeWith(n, markweft::toUtf8(cp))) > 1;
}

// Most cases take the full property from ICU and remove the categories that its definition already
// includes; what remains is the contributory part. The last four normalise the character and count
// the result.
bool derived(char32_t cp, DerivedKind k) {
  auto has = [cp](UProperty p) { return u_hasBinaryProperty(cp, p) != 0; };
  switch (k) {
    // Three examples: U+0958 decomposes to U+0915 U+093C, both starting with class 0, and is kept.
    // U+212B decomposes to the single U+00C5 and is dropped as a singleton. U+0344 has class 230
    // itself and is dropped by the last test.
    case DerivedKind::CE: {
      // Full exclusion less singletons and non-starter decompositions.
      if (!has(UCHAR_FULL_COMPOSITION_EXCLUSION)) return false;
      icu::UnicodeString d;
      // The NFC instance knows canonical mappings only, which is what composition exclusion is
      // about. The NFKC instance used by mapping() would also return compatibility mappings.
      if (!normalizers().nfc->getRawDecomposition(static_cast<UChar32>(cp), d)) return false;
      if (d.countChar32() == 1) return false;
      return u_getCombiningClass(cp) == 0 && u_getCombiningClass(d.char32At(0)) == 0;
    }
    // U+24B6, a circled letter, is alphabetic but a symbol by category, so it counts; a plain "A"
    // does not, since its category already makes it alphabetic.
    case DerivedKind::OAlpha: return has(UCHAR_ALPHABETIC) && !isLetterOrNl(cp);
    // U+034F is a nonspacing mark and counts. U+200B is a format character and the variation
    // selectors have a property of their own, so neither does.
    case DerivedKind::ODI:
      return has(UCHAR_DEFAULT_IGNORABLE_CODE_POINT) && u_charType(cp) != U_FORMAT_CHAR && !has(UCHAR_VARIATION_SELECTOR);
    // Nonspacing and enclosing marks extend graphemes by category; U+200C, a format character, is
    // one that needs the extra property.
    case DerivedKind::OGrExt: return has(UCHAR_GRAPHEME_EXTEND) && (gcMask(cp) & (U_GC_MN_MASK | U_GC_ME_MASK)) == 0;
    // ID_Start is contained in ID_Continue, so it is removed along with marks, digits and
    // connector punctuation. U+00B7 is left, for example.
    case DerivedKind::OIDC:
      return has(UCHAR_ID_CONTINUE) && !has(UCHAR_ID_START) &&
             (gcMask(cp) & (U_GC_MN_MASK | U_GC_MC_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) == 0;
    case DerivedKind::OIDS: return has(UCHAR_ID_START) && !isLetterOrNl(cp);
    case DerivedKind::OLower: return has(UCHAR_LOWERCASE) && u_charType(cp) != U_LOWERCASE_LETTER;
    case DerivedKind::OMath: return has(UCHAR_MATH) && u_charType(cp) != U_MATH_SYMBOL;
    case DerivedKind::OUpper: return has(UCHAR_UPPERCASE) && u_charType(cp) != U_UPPERCASE_LETTER;
    case DerivedKind::XONFC: return expands(normalizers().nfc, cp);
    case DerivedKind::XONFD: return expands(normalizers().nfd, cp);
    case DerivedKind::XONFKC: return expands(normalizers().nfkc, cp);
    case DerivedKind::XONFKD: return expands(normalizers().nfkd, cp);
  }
  return false;
}

// Not every value has a short name, so the long one is the fallback. A number with neither gives
// "", which findall() and enumstr() treat as no value at all.
std::string icuValueName(UProperty p, int32_t v) {
  const char* n = u_getPropertyValueName(p, v, U_SHORT_PROPERTY_NAME);
  if (!n) n = u_getPropertyValueName(p, v, U_LONG_PROPERTY_NAME);
  return n ? std::string(n) : std::string();
}

// ICU delivers four version fields. Major and minor are written even when the minor is 0, the
// third only when it is not 0: {15, 0, 0, 0} becomes "15.0" and {2, 1, 2, 0} would become "2.1.2".
std::string age(char32_t cp) {
  UVersionInfo v;
  u_charAge(cp, v);
  std::string out = decimal(v[0]);
  out += '.';
  out += decimal(v[1]);
  if (v[2]) {
    out += '.';
    out += decimal(v[2]);
  }
  return out;
}

// Whole numbers print without a fraction. Others are tried against rising denominators, so the
// first hit is in lowest terms: 0.25 gives 0.5 for 2 and 0.75 for 3, then 1 for 4, hence "1/4".
std::string numericValue(char32_t cp) {
  double v = u_getNumericValue(cp);
  // ICU's marker for "no numeric value" is itself an ordinary number, so it must be caught before
  // the whole-number test below, which would print it.
  if (v == U_NO_NUMERIC_VALUE) return "NaN";
  if (v == std::floor(v) && std::fabs(v) < 1e18) return decimal(static_cast<long long>(v));
  // Fractions are stored as the nearest double: find the small denominator.
  for (long long den = 2; den <= 1000; ++den) {
    double num = v * static_cast<double>(den);
    // The tolerance absorbs the rounding of the stored double, so that a value such as 2/3 is
    // still recognised once multiplied by 3. The sign stays with the numerator: -0.5 gives "-1/2".
    if (std::fabs(num - std::round(num)) < 1e-9) return decimal(static_cast<long long>(std::round(num))) + "/" + decimal(den);
  }
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// Jamo short names (the Jamo data file), by index from LBase, VBase, TBase.
constexpr std::array<std::string_view, 19> kJamoL = {"G", "GG", "N", "D", "DD", "R", "M", "B", "BB", "S",
                                                     "SS", "", "J", "JJ", "C", "K", "T", "P", "H"};
// Indexed by cp - 0x1161, so the order must follow the code points.
constexpr std::array<std::string_view, 21> kJamoV = {"A", "AE", "YA", "YAE", "EO", "E",  "YEO", "YE", "O", "WA", "WAE",
                                                     "OE", "YO", "U", "WEO", "WE", "WI", "YU", "EU", "YI", "I"};
// Entry 0 stands for "no trailing consonant" and belongs to no character; U+11A8 is the first real
// one and reads entry 1, "G".
constexpr std::array<std::string_view, 28> kJamoT = {"",  "G",  "GG", "GS", "N", "NJ", "NH", "D", "L", "LG",
                                                     "LM", "LB", "LS", "LT", "LP", "LH", "M", "B", "BS", "S",
                                                     "SS", "NG", "J", "C", "K", "T", "P", "H"};

// The third range starts above 0x11A7, not at it, because that base is not itself a trailing
// consonant. U+110B lies in the first range but its entry is empty, so its result cannot be told
// from that of a character that is not a Jamo.
std::string jamoShortName(char32_t cp) {
  if (cp >= 0x1100 && cp < 0x1100 + kJamoL.size()) return std::string(kJamoL[cp - 0x1100]);
  if (cp >= 0x1161 && cp < 0x1161 + kJamoV.size()) return std::string(kJamoV[cp - 0x1161]);
  if (cp > 0x11A7 && cp < 0x11A7 + kJamoT.size()) return std::string(kJamoT[cp - 0x11A7]);
  return {};
}

// A character without a list of its own gets its script as the only name. A list longer than the
// buffer would make ICU report an error and give "".
std::string scriptExtensions(char32_t cp) {
  UScriptCode codes[64];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = uscript_getScriptExtensions(static_cast<UChar32>(cp), codes, 64, &err);
  if (U_FAILURE(err)) return {};
  std::vector<std::string> names;
  for (int32_t i = 0; i < n; ++i) names.push_back(uscript_getShortName(codes[i]));
  // Sorting by name makes the text independent of ICU's order. findall() compares this text as a
  // whole, so a search value must list its scripts in the same sorted order.
  std::sort(names.begin(), names.end());
  return markweft::join(names, " ");
}

// ICU returns length 0 for characters that have no name, such as the control characters, and the
// result is then "".
std::string charName(char32_t cp) {
  char buf[256];
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = u_charName(cp, U_UNICODE_CHAR_NAME, buf, sizeof buf, &err);
  if (U_FAILURE(err)) return {};
  return std::string(buf, static_cast<std::size_t>(len));
}

// NFKD leaves the switch and is answered by the final return, so the function has a value on every
// path.
UProperty quickCheckProperty(NormalForm form) {
  switch (form) {
    case NormalForm::NFC: return UCHAR_NFC_QUICK_CHECK;
    case NormalForm::NFD: return UCHAR_NFD_QUICK_CHECK;
    case NormalForm::NFKC: return UCHAR_NFKC_QUICK_CHECK;
    case NormalForm::NFKD: break;
  }
  return UCHAR_NFKD_QUICK_CHECK;
}

}  // namespace

// Fetches the normalisers up front, so missing normalisation data throws when the database is
// created and not at the first lookup.
UCD::UCD() { normalizers(); }

// Unassigned code points, surrogates and values beyond the range have no record. Noncharacters
// such as U+FFFF have the unassigned category and fall out as well, while private-use characters
// have a record.
bool UCD::hasRecord(char32_t cp) const {
  if (cp > kMaxCodePoint) return false;
  const int8_t t = u_charType(cp);
  return t != U_UNASSIGNED && t != U_SURROGATE;
}

// The type held by the result depends on the kind: bool for Binary and Derived, text for the rest,
// or a number when `noenum` is set and the kind is IcuEnum, Ccc or Dt. `noenum` has no effect on
// other kinds.
markweft::Value UCD::get(char32_t cp, std::string_view key, bool noenum) const {
  const Property& p = property(key);  // an unknown key fails before the code point
  if (!hasRecord(cp)) throw UCDError("Undefined codepoint " + hex4(cp));
  switch (p.kind) {
    case Kind::IcuEnum: {
      const int32_t v = u_getIntPropertyValue(cp, static_cast<UProperty>(p.which));
      if (noenum) return static_cast<long long>(v);
      return icuValueName(static_cast<UProperty>(p.which), v);
    }
    case Kind::Ccc:
      if (noenum) return static_cast<long long>(u_getCombiningClass(cp));
      return decimal(u_getCombiningClass(cp));
    case Kind::Dt: {
      const int32_t v = u_getIntPropertyValue(cp, UCHAR_DECOMPOSITION_TYPE);
      if (noenum) return static_cast<long long>(v);
      return markweft::lowerAscii(icuValueName(UCHAR_DECOMPOSITION_TYPE, v));
    }
    case Kind::Age: return age(cp);
    case Kind::Nv: return numericValue(cp);
    case Kind::Jsn: return jamoShortName(cp);
    case Kind::Scx: return scriptExtensions(cp);
    case Kind::Name: return charName(cp);
    case Kind::Map: return mapping(cp, static_cast<MapKind>(p.which));
    case Kind::Binary: return u_hasBinaryProperty(cp, static_cast<UProperty>(p.which)) != 0;
    case Kind::Derived: return derived(cp, static_cast<DerivedKind>(p.which));
    case Kind::Empty: return std::string();
  }
  return std::string();
}

// Flattens the value of get() to text, with "Y" and "N" for truth values. It throws in the same
// cases as get(): an unknown key or a code point without a record.
std::string UCD::getText(char32_t cp, std::string_view key) const {
  const markweft::Value v = get(cp, key);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "Y" : "N";
  if (const auto* n = std::get_if<long long>(&v)) return decimal(*n);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Returns the matches in code point order, limited to code points that have a record. An unknown
// key throws, while a value that the property does not have gives an empty list.
std::vector<char32_t> UCD::findall(std::string_view key, std::string_view val) const {
  const Property& p = property(key);
  std::vector<char32_t> out;
  if (p.kind == Kind::IcuEnum || p.kind == Kind::Dt) {
    // Compare numbers: find the value's number by its exact text first.
    const auto prop = static_cast<UProperty>(p.which);
    std::optional<int32_t> want;
    // Turning the wanted text into a number once means that the scan of over a million code points
    // compares integers and builds no strings. The comparison is exact, so "lu" does not find the
    // category "Lu".
    for (int32_t v = u_getIntPropertyMinValue(prop); v <= u_getIntPropertyMaxValue(prop); ++v) {
      std::string name = icuValueName(prop, v);
      if (p.kind == Kind::Dt) name = markweft::lowerAscii(name);
      if (!name.empty() && name == val) {
        want = v;
        break;
      }
    }
    if (!want) return out;
    for (char32_t cp = 0; cp <= kMaxCodePoint; ++cp)
      if (u_getIntPropertyValue(cp, prop) == *want && hasRecord(cp)) out.push_back(cp);
    return out;
  }
  if (p.kind == Kind::Binary) {
    // Any other spelling, such as "y" or "true", matches nothing and skips the scan.
    if (val != "Y" && val != "N") return out;
    const bool want = val == "Y";
    for (char32_t cp = 0; cp <= kMaxCodePoint; ++cp)
      if ((u_hasBinaryProperty(cp, static_cast<UProperty>(p.which)) != 0) == want && hasRecord(cp)) out.push_back(cp);
    return out;
  }
  // The remaining kinds have no number to compare, so the text is computed for each code point
  // with a record. hasRecord() must come first, since getText() throws without one. Searching a
  // mapping for "" finds the characters that it leaves unchanged.
  for (char32_t cp = 0; cp <= kMaxCodePoint; ++cp)
    if (hasRecord(cp) && getText(cp, key) == val) out.push_back(cp);
  return out;
}

// The text for a number such as get() returns with `noenum`. A number that has no name, or a key
// of another kind, gives the number itself in decimal; only an unknown key throws.
std::string UCD::enumstr(std::string_view key, long long v) const {
  const Property& p = property(key);
  if (p.kind == Kind::Ccc && v >= 0 && v <= 254) return decimal(v);
  if (p.kind == Kind::IcuEnum || p.kind == Kind::Dt) {
    const auto prop = static_cast<UProperty>(p.which);
    // The range is checked on the 64-bit number before the cast below. Cast first, 4294967297
    // would typically shrink to 1 and be given the name of an unrelated value.
    if (v >= u_getIntPropertyMinValue(prop) && v <= u_getIntPropertyMaxValue(prop)) {
      std::string name = icuValueName(prop, static_cast<int32_t>(v));
      if (p.kind == Kind::Dt) name = markweft::lowerAscii(name);
      if (!name.empty()) return name;
    }
  }
  return decimal(v);
}

// Accepts any ASCII case, so "nfc" works too. Other names give nullopt, which leaves the reaction
// to the caller.
std::optional<NormalForm> normalFormNamed(std::string_view name) {
  const std::string f = markweft::upperAscii(name);
  if (f == "NFC") return NormalForm::NFC;
  if (f == "NFD") return NormalForm::NFD;
  if (f == "NFKC") return NormalForm::NFKC;
  if (f == "NFKD") return NormalForm::NFKD;
  return std::nullopt;
}

// One pass that needs no normalised copy. True means the text is in the form, and the empty text
// is. False can also mean undecided: U+0301 has the NFC quick check value "maybe", so "b" followed
// by it gives false although NFC leaves that text unchanged.
bool UCD::isnormalized(std::string_view txt, NormalForm form) const {
  const UProperty qc = quickCheckProperty(form);
  int prevClass = 0;
  for (std::size_t i = 0; i < txt.size();) {
    const char32_t cp = markweft::nextCodePoint(txt, i);
    if (u_getIntPropertyValue(cp, qc) != UNORM_YES) return false;
    const int cls = u_getCombiningClass(cp);
    // Marks after a base must stand in rising order of class. U+0301 (230) followed by U+0323
    // (220) fails here though both pass the quick check; a character of class 0 starts a new run.
    if (cls != 0 && cls < prevClass) return false;
    prevClass = cls;
  }
  return true;
}

std::string UCD::nfd(std::string_view txt, bool compat) const {
  return normalizeWith(compat ? normalizers().nfkd : normalizers().nfd, txt);
}

std::string UCD::nfc(std::string_view txt, bool compat) const {
  return normalizeWith(compat ? normalizers().nfkc : normalizers().nfc, txt);
}

// Text that passes the check is returned as a copy without being normalised. An undecided answer
// only costs the full normalisation, which gives the right result either way.
std::string UCD::normalize(std::string_view txt, NormalForm form) const {
  if (isnormalized(txt, form)) return std::string(txt);
  switch (form) {
    case NormalForm::NFC: return nfc(txt);
    case NormalForm::NFD: return nfd(txt);
    case NormalForm::NFKC: return nfc(txt, true);
    case NormalForm::NFKD: break;
  }
  return nfd(txt, true);
}

// Created on first use and shared by the free functions below. If the constructor throws, nothing
// is stored and the next call tries again.
const UCD& ucd() {
  static const UCD db;
  return db;
}

// Unlike UCD::get(), a code point without a record gives "" here instead of an error. That test
// comes first, so an unknown key throws only when the code point has a record.
std::string get_ucd(char32_t cp, std::string_view key) {
  const UCD& db = ucd();
  if (!db.hasRecord(cp)) return {};
  return db.getText(cp, key);
}

std::vector<char32_t> find_ucd(std::string_view key, std::string_view val) { return ucd().findall(key, val); }

std::string normal_ucd(std::string_view txt, NormalForm form) { return ucd().normalize(txt, form); }

// The code points in hexadecimal with blanks between them: "A" followed by U+1F600 gives "0041
// 1F600".
std::string struni(std::string_view txt) {
  std::vector<std::string> parts;
  for (char32_t cp : markweft::toU32(txt)) parts.push_back(hex4(cp));
  return markweft::join(parts, " ");
}

}  // namespace vellumix::unicode
