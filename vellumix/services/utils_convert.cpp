/*
 * Turns loosely written settings text into exact values and back: numbers, file names, escapes,
 * colours, lengths, header labels and item lists. Small parsers near the top return no value on
 * bad input, and the colour functions answer that with a default or an empty text, while
 * convert2mm throws. List and count texts are filled in by position through fillPositional. Header
 * labels are matched through their TeX text, which joins a label to its translations. Between
 * calls only fixed tables and a mutex-guarded label cache are kept.
 */
#include "vellumix/services/utils_convert.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>
#include <charconv>
#include <cmath>
#include <limits>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "markweft/xmlutils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace {

// Lower-case a..f too; no sign, no blanks.
std::optional<unsigned> hexValue(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // The whole text must be consumed, so "1g" gives no value rather than 1.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The text between the first "(" and the last character ("rgb(1,2,3)" gives
// "1,2,3"; without "(" everything but the last character).
std::string_view inParens(std::string_view s) {
  std::size_t open = s.find('(');
  std::size_t start = open == std::string_view::npos ? 0 : open + 1;
  // Keeps size - 1 - start from wrapping below zero: "rgb(" has start 4 and size 4.
  if (s.empty() || start >= s.size()) return {};
  return s.substr(start, s.size() - 1 - start);
}

// The first three parts read as numbers, or no value.
std::optional<std::array<double, 3>> threeNumbers(const std::vector<std::string>& parts) {
  // Parts after the third are ignored, so a fourth colour component does no harm.
  if (parts.size() < 3) return std::nullopt;
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = markweft::parseFloat(parts[i]);
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  return out;
}

// A number truncated toward zero, or no value when it has no integer value
// that fits.
std::optional<long long> truncated(double v) {
  // The bound lies just under 2^63 (about 9.22e18); casting a double outside the range of long
  // long is undefined behaviour.
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return std::nullopt;
  return static_cast<long long>(std::trunc(v));
}

// Three hexadecimal byte pairs at characters 2-3, 4-5 and 6-7.
std::optional<std::array<unsigned, 3>> hexTriplet(std::string_view s) {
  // The first character is not examined, so "#FF8000" and "xFF8000" both give 255, 128, 0; the
  // callers check the prefix. Text after the seventh character is ignored.
  if (s.size() < 7) return std::nullopt;
  std::array<unsigned, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = hexValue(s.substr(1 + 2 * i, 2));
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  return out;
}

std::string rgbText(long long r, long long g, long long b) {
  return "rgb(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}

// "\u" + 4 or "\U" + 8 hexadecimal digits at `i`: the code point and the
// length of the escape.
std::optional<std::pair<char32_t, std::size_t>> unicodeEscape(std::string_view s, std::size_t i) {
  // `i` may equal the size of `s`: ustr asks for a second escape right after one that ended the
  // text.
  if (i + 1 >= s.size() || s[i] != '\\' || (s[i + 1] != 'u' && s[i + 1] != 'U')) return std::nullopt;
  std::size_t n = s[i + 1] == 'u' ? 4 : 8;
  if (s.size() - i - 2 < n) return std::nullopt;
  std::string_view digits = s.substr(i + 2, n);
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  auto v = hexValue(digits);
  if (!v) return std::nullopt;
  return std::make_pair(static_cast<char32_t>(*v), n + 2);
}

const std::string& numberedTemplateFallback() {
  static const std::string t = "{0}, {1}";
  return t;
}

}  // namespace

// An empty key takes the next argument in turn and a numeric key takes the one at that index,
// without moving the turn on. A key that is not a number, is negative or is out of range gives no
// value, which leaves the outcome to formatFields.
std::string fillPositional(std::string_view templ, const std::vector<std::string_view>& args) {
  std::size_t next = 0;
  return detail::formatFields(templ, [&](std::string_view key) -> std::optional<std::string> {
    std::size_t idx;
    if (key.empty()) {
      idx = next++;
    } else {
      auto n = markweft::parseAsciiInt(key);
      if (!n || *n < 0) return std::nullopt;
      idx = static_cast<std::size_t>(*n);
    }
    if (idx >= args.size()) return std::nullopt;
    return std::string(args[idx]);
  });
}

namespace {

// The pointer leads into `t` and is good only as long as that map is.
const std::string* templateFor(const ListTemplates& t, std::string_view key) {
  auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

}  // namespace

// ---- numbers and booleans ----

std::string f2s(double x, int dp) {
  if (dp < 0) dp = 0;
  // The largest double has 309 digits before the point, so 330 leaves room for them, the sign and
  // the point, and `dp` covers the decimals; to_chars therefore cannot run out of space.
  std::string buf(330 + static_cast<std::size_t>(dp), '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, dp);
  buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
  if (buf == "-nan") buf = "nan";
  // Only a text with a point is trimmed, so with `dp` 0 the number 100 keeps its zeros. With `dp`
  // 3, "2.000" ends in ".000" and loses all of it, while "2.500" loses only its last zeros and
  // becomes "2.5".
  if (buf.find('.') != std::string::npos) {
    std::string zeros(static_cast<std::size_t>(dp) + 1, '0');
    zeros[0] = '.';
    if (buf.size() >= zeros.size() && buf.compare(buf.size() - zeros.size(), zeros.size(), zeros) == 0)
      buf.resize(buf.size() - zeros.size());
    else
      buf.erase(buf.find_last_not_of('0') + 1);
  }
  return buf.empty() ? "0" : buf;
}

// `d` is returned for text that is not a number and for a value that is neither a boolean, a
// number nor a text.
double asfloat(const markweft::Value& v, double d) {
  if (auto b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
  if (auto i = std::get_if<long long>(&v)) return static_cast<double>(*i);
  if (auto f = std::get_if<double>(&v)) return *f;
  if (auto s = std::get_if<std::string>(&v)) return markweft::parseFloat(*s).value_or(d);
  return d;
}

// Text other than "true", "1" or "t" in either case counts as false, "yes" included; a number is
// not converted but throws.
bool strtobool(const markweft::Value& s) {
  if (auto b = std::get_if<bool>(&s)) return *b;
  if (auto t = std::get_if<std::string>(&s)) {
    std::string l = markweft::lowerAscii(*t);
    return l == "true" || l == "1" || l == "t";
  }
  throw WrongTypeError("strtobool: expected a boolean or a text");
}

// ---- file names ----

std::string swapext(std::string_view s, std::string_view pref, std::string_view ext, std::string_view withpref,
                    std::string_view withext) {
  // The extension starts at the last dot of the file name, unless that name
  // has only leading dots before it (".bashrc" has none).
  std::size_t nameStart = s.rfind('/');
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  std::size_t dot = s.rfind('.');
  // In ".bashrc" the last dot is at 0 and the first other character at 1, so the test below finds
  // no extension. A dot in a folder name lies before nameStart and is passed over too.
  std::size_t firstNonDot = s.find_first_not_of('.', nameStart);
  std::string stem(s), extn;
  if (dot != std::string_view::npos && dot >= nameStart && firstNonDot != std::string_view::npos &&
      dot > firstNonDot) {
    stem = std::string(s.substr(0, dot));
    extn = std::string(s.substr(dot));
  }
  // `pref` is matched at the end of the stem, not at its start. With "-draft", ".sfm", "-final"
  // and ".tex", "book-draft.sfm" becomes "book-final.tex".
  if (!pref.empty() && stem.size() >= pref.size() && stem.compare(stem.size() - pref.size(), pref.size(), pref) == 0)
    stem.resize(stem.size() - pref.size());
  stem += withpref;
  // `ext` may be given with or without its dot. An extension that does not match stays, and
  // `withext` follows it: "book.sfm" with ".xml" and ".tex" gives "book.sfm.tex".
  if (!ext.empty()) {
    bool same = ext.front() == '.' ? extn == ext : (!extn.empty() && std::string_view(extn).substr(1) == ext);
    if (same) extn.clear();
  }
  return stem + extn + std::string(withext);
}

// ---- escaping ----

std::string ustr(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto esc = unicodeEscape(s, i);
    if (!esc) {
      out += s[i++];
      continue;
    }
    char32_t cp = esc->first;
    i += esc->second;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      auto low = unicodeEscape(s, i);
      if (low && low->first >= 0xDC00 && low->first <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low->first - 0xDC00);
        i += low->second;
      }
    }
    // A lone surrogate or a \U value past the Unicode range has no valid UTF-8 form, so the
    // replacement character stands in for it.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    markweft::appendUtf8(out, cp);
  }
  return out;
}

std::string texprotect(std::string_view s) {
  std::string u = ustr(s);
  std::string out;
  out.reserve(u.size());
  std::size_t i = 0;
  for (std::size_t at; (at = u.find("://", i)) != std::string::npos; i = at + 3) {
    out.append(u, i, at - i);
    out += ":/\\ZWNBSP/";
  }
  out.append(u, i);
  return out;
}

std::string htmlprotect(std::string_view s) { return markweft::usfmToUsxEscapes(s); }

// ---- patterns ----

std::string regex_localiser(std::string_view r, std::string_view /*script*/) {
  const std::string wf(wordFormingClass);
  const std::pair<std::string_view, std::string> escapes[] = {
      {"ba", "(?=$|[^" + wf + "])"},  {"BA", "(?=$|[" + wf + "])"}, {"bb", "(?<=^|[^" + wf + "])"},
      {"BB", "(?<=^|[" + wf + "])"}, {"w", "[" + wf + "]"},        {"W", "[^" + wf + "]"},
  };
  std::string out;
  std::size_t i = 0;
  while (i < r.size()) {
    if (r[i] != '\\') {
      out += r[i++];
      continue;
    }
    // Both characters are passed over together; otherwise the second backslash of "\\w" would be
    // taken for the start of "\w".
    if (i + 1 < r.size() && r[i + 1] == '\\') {  // an escaped backslash stays
      out += "\\\\";
      i += 2;
      continue;
    }
    bool replaced = false;
    for (auto& [name, frag] : escapes) {
      if (r.substr(i + 1, name.size()) == name) {
        out += frag;
        i += 1 + name.size();
        replaced = true;
        break;
      }
    }
    // An unknown escape such as "\d" stays as it is: the backslash is copied here and its letter
    // in the next round. A backslash at the very end also lands here, since substr at the end of
    // the text is empty.
    if (!replaced) out += r[i++];
  }
  return out;
}

// ---- colours ----

std::string coltotex(std::string_view s) {
  // Components are truncated, not rounded, and not limited to 255: "rgb(255,0,15.9)" gives
  // "xFF000F", while 256 gives the three digits "100". One unusable component empties the whole
  // result.
  auto nums = threeNumbers(markweft::split(inParens(s), ","));
  if (!nums) return "";
  std::string out = "x";
  for (double v : *nums) {
    auto n = truncated(v);
    if (!n) return "";
    // The magnitude is taken in unsigned arithmetic, so that to_chars writes plain digits and the
    // minus sign can be put before them.
    unsigned long long mag = *n < 0 ? 0ULL - static_cast<unsigned long long>(*n) : static_cast<unsigned long long>(*n);
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, mag, 16);
    std::string hex = markweft::upperAscii(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
    if (*n < 0)
      out += "-" + hex;
    else
      out += (hex.size() < 2 ? "0" : "") + hex;
  }
  return out;
}

// Commas are tested before blanks, so "rgb(255, 0, 0)" is read as byte values and divided by 255.
// Blank-separated numbers are returned as they stand, taken to be on the scale of 0 to 1 already.
// Nothing is clamped.
std::array<double, 3> coltoonemax(std::string_view s) {
  const std::array<double, 3> grey{0.8, 0.8, 0.8};
  if (s.find(',') != std::string_view::npos) {
    auto nums = threeNumbers(markweft::split(inParens(s), ","));
    if (!nums) return grey;
    return {(*nums)[0] / 255, (*nums)[1] / 255, (*nums)[2] / 255};
  }
  if (s.find(' ') != std::string_view::npos) return threeNumbers(markweft::split(s)).value_or(grey);
  if (!s.empty() && s.front() == '#') {
    auto hex = hexTriplet(s);
    if (!hex) return grey;
    return {(*hex)[0] / 255.0, (*hex)[1] / 255.0, (*hex)[2] / 255.0};
  }
  return grey;
}

std::string textocol(const std::optional<std::string>& text) {
  const std::string black = "rgb(0,0,0)";
  if (!text) return black;
  std::string_view s = *text;
  if (!s.empty() && (s.front() == 'x' || s.front() == '#')) {
    // Also reads back what coltotex writes for components from 0 to 255: "xFF0080" gives
    // "rgb(255,0,128)".
    auto hex = hexTriplet(s);
    return hex ? rgbText((*hex)[0], (*hex)[1], (*hex)[2]) : black;
  }
  // Before the blank-separated form, so that "rgb(255, 0, 0)" is red.
  if (s.find("rgb") != std::string_view::npos) {
    auto nums = threeNumbers(markweft::split(inParens(s), ","));
    if (!nums) return black;
    return "rgb(" + markweft::floatRepr((*nums)[0]) + "," + markweft::floatRepr((*nums)[1]) + "," +
           markweft::floatRepr((*nums)[2]) + ")";
  }
  if (s.find(' ') != std::string_view::npos) {
    // These components run from 0 to 1 and are scaled up, dropping the fraction: "1 0.5 0" gives
    // "rgb(255,127,0)", as 127.5 is cut to 127.
    auto nums = threeNumbers(markweft::split(s));
    if (!nums) return black;
    std::array<long long, 3> c{};
    for (std::size_t i = 0; i < 3; ++i) {
      auto n = truncated((*nums)[i] * 255);
      if (!n) return black;
      c[i] = *n;
    }
    return rgbText(c[0], c[1], c[2]);
  }
  // A plain integer holds red in its lowest byte, then green, then blue: 255 is red and 16711680
  // (0xFF0000) is blue. Text that parseInt refuses counts as 0, which is black.
  long long n = markweft::parseInt(s).value_or(0);
  return rgbText(n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF);
}

// ---- measures ----

double convert2mm(std::string_view measure) {
  std::string m = markweft::lstrip(measure);
  std::size_t i = 0, end = 0;
  // `end` stays just past the leading run of digits and points. Stepping by code point lets digits
  // outside ASCII count. A sign ends the run at once, so "-5mm" has no number and throws.
  while (i < m.size()) {
    std::size_t j = i;
    char32_t c = markweft::nextCodePoint(m, j);
    if (c != '.' && markweft::digitValue(c) < 0) break;
    i = end = j;
  }
  std::string number = m.substr(0, end);
  auto v = number.empty() ? std::nullopt : markweft::parseFloat(number);
  if (!v)
    throw InvalidValueError("Not a number: '" + (number.empty() ? std::string(measure) : number) + "'");
  // A missing or other unit leaves the number unchanged, as millimetres: "2.5 cm" gives 25, "1in"
  // gives 25.4 and "7" gives 7.
  std::string unit = markweft::strip(std::string_view(m).substr(end));
  double factor = 1;
  if (unit == "cm")
    factor = 10;
  else if (unit == "in" || unit == "\"")
    factor = 25.4;
  return *v * factor;
}

// Every kind of value goes through its text form, so it meets the same rules and errors as typed
// text; a boolean or an empty value always throws. The explicit string_view selects the overload
// for text.
double convert2mm(const markweft::Value& measure) {
  if (auto s = std::get_if<std::string>(&measure)) return convert2mm(std::string_view(*s));
  if (auto d = std::get_if<double>(&measure)) return convert2mm(std::string_view(markweft::floatRepr(*d)));
  if (auto i = std::get_if<long long>(&measure)) return convert2mm(std::string_view(std::to_string(*i)));
  if (auto b = std::get_if<bool>(&measure)) return convert2mm(std::string_view(*b ? "True" : "False"));
  return convert2mm(std::string_view("None"));
}

// ---- header and footer labels ----

const markweft::OrderedMap<std::string, std::string>& headermappings() {
  static const markweft::OrderedMap<std::string, std::string> m = {
      {"First Reference", "\\firstref"},
      {"Last Reference", "\\lastref"},
      {"Reference Range", "\\rangeref"},
      {"Page Number", "\\pagenumber"},
      {"Book (\\h)", "\\book"},
      {"Book Alt (\\h1)", "\\bookalt"},
      {"Time (HH:MM)", "\\hrsmins"},
      {"Date (YYYY-MM-DD)", "\\isodate"},
      {"Printed on YYYY-MM-DD", "Printed\\ on\\ \\isodate"},
      {"-empty-", "\\empty"},
  };
  return m;
}

// Built anew on each call, not kept in a static, so the labels follow what `_` returns at that
// moment.
markweft::OrderedMap<std::string, std::string> localhdrmappings() {
  markweft::OrderedMap<std::string, std::string> local;
  for (auto& [label, tex] : headermappings()) local.set(_(label), tex);
  return local;
}

namespace {
// The label of `map` that stands for `tex`, or no value.
const std::string* labelFor(const markweft::OrderedMap<std::string, std::string>& map, const std::string& tex) {
  // The pointer leads into `map`, so a caller that passes a local map must copy the label before
  // returning.
  for (auto& [label, t] : map)
    if (t == tex) return &label;
  return nullptr;
}
}  // namespace

namespace {
// Every translation of every header label in the catalogues of the
// catalogue folder, translated label to TeX text; read once per folder.
std::map<std::string, std::string, std::less<>> installedHeaderLabels() {
  namespace fs = std::filesystem;
  static std::mutex mu;
  static std::map<fs::path, std::map<std::string, std::string, std::less<>>> byFolder;
  fs::path dir = localeDir();
  // The lock is held while the catalogues are read, so a second thread waits for the finished
  // table instead of seeing a half-filled one.
  std::lock_guard<std::mutex> lock(mu);
  if (auto it = byFolder.find(dir); it != byFolder.end()) return it->second;
  // The entry is made before the folder is looked at, so a missing or empty folder is remembered
  // too and not searched again.
  auto& labels = byFolder[dir];
  std::error_code ec;
  std::vector<fs::path> langs;
  if (fs::is_directory(dir, ec))
    for (const auto& entry : fs::directory_iterator(dir, ec)) langs.push_back(entry.path());
  // emplace keeps the first meaning of a label. Sorting makes that the first folder by path when
  // two languages use one word for different TeX texts, whatever order the directory is listed in.
  std::sort(langs.begin(), langs.end());
  for (const fs::path& lang : langs) {
    fs::path mo = lang / "LC_MESSAGES" / (std::string(APP) + ".mo");
    if (!fs::is_regular_file(mo, ec)) continue;
    try {
      MessageCatalogue cat = MessageCatalogue::read(mo);
      for (const auto& [label, tex] : headermappings())
        if (const std::string* t = cat.find(label)) labels.emplace(*t, tex);
    } catch (const Error&) {
      // An unreadable catalogue is reported where the interface loads it.
    }
  }
  return labels;
}
}  // namespace

// The sources are tried in order: the built-in label, its translation now in use, the TeX text
// itself, then the installed catalogues. The current language thus wins over the others, and
// catalogues are read only when nothing else matches.
std::optional<std::string> headerLabelTeX(std::string_view label) {
  if (const std::string* tex = headermappings().getptr(label)) return *tex;
  auto local = localhdrmappings();
  if (const std::string* tex = local.getptr(label)) return *tex;
  if (labelFor(headermappings(), std::string(label))) return std::string(label);
  auto installed = installedHeaderLabels();
  if (auto it = installed.find(label); it != installed.end()) return it->second;
  return std::nullopt;
}

// The current translation is tried before the built-in labels, so a word that is both is taken in
// its translated sense. A built-in label that is no translation leaves `tex` unset and is returned
// as it is, as is free text unknown to the tables.
std::string local2globalhdr(std::string_view label) {
  auto local = localhdrmappings();
  std::optional<std::string> tex;
  if (const std::string* t = local.getptr(label))
    tex = *t;
  else if (!headermappings().getptr(label))
    tex = headerLabelTeX(label);
  if (tex)
    if (const std::string* stored = labelFor(headermappings(), *tex)) return *stored;
  return std::string(label);
}

// Accepts whatever headerLabelTeX knows, so a label stored in another installed language is also
// shown in the current one. Other text comes back unchanged.
std::string global2localhdr(std::string_view label) {
  if (auto tex = headerLabelTeX(label)) {
    auto local = localhdrmappings();
    if (const std::string* shown = labelFor(local, *tex)) return *shown;
  }
  return std::string(label);
}

// ---- lists and counts ----

std::string pluralstr(const ListTemplates& templates, const std::vector<std::string>& items) {
  if (items.empty()) return "";
  if (items.size() == 1) return items[0];
  // A template for the exact count, such as "3", receives all items at once and overrides the
  // step-by-step joining below.
  if (const std::string* exact = templateFor(templates, std::to_string(items.size()))) {
    std::vector<std::string_view> args(items.begin(), items.end());
    return fillPositional(*exact, args);
  }
  const std::string* middle = templateFor(templates, "middle");
  const std::string* end = templateFor(templates, "end");
  const std::string* start = templateFor(templates, "start");
  // "end" must take its default before "middle" does, and "start" after, since both borrow from
  // "middle".
  if (!end) end = middle ? middle : &numberedTemplateFallback();
  if (!middle) middle = &numberedTemplateFallback();
  if (!start) start = middle;

  std::size_t n = items.size();
  // The text grows from its end. With "{0} and {1}" as "end" and "{0}, {1}" elsewhere, a, b, c, d
  // go from "c and d" to "b, c and d" to "a, b, c and d".
  std::string res = fillPositional(*end, {items[n - 2], items[n - 1]});
  if (n == 2) return res;  // the first item is already in
  // Runs from n - 3 down to 1, so not at all for three items; item 0 is left for "start".
  for (std::size_t i = n - 2; i-- > 1;) res = fillPositional(*middle, {items[i], res});
  return fillPositional(*start, {items[0], res});
}

// The count only selects the template and is not passed to it. With "mult" as "{0}s", 3 and "book"
// give "books". Zero or a negative count without a template of its own gives no text, though
// `addon` still follows after a blank.
std::string multstr(const ListTemplates& templ, std::string_view /*lang*/, long long num, std::string_view text,
                    std::string_view addon) {
  const std::string* t = templateFor(templ, std::to_string(num));
  if (!t && num > 1) t = templateFor(templ, "mult");
  std::string res = t ? fillPositional(*t, {text}) : "";
  if (!addon.empty()) {
    res += ' ';
    res += addon;
  }
  return res;
}

}  // namespace vellumix
