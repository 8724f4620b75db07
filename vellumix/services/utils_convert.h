// Conversions shared by every module that writes settings or TeX: numbers,
// booleans, file extensions, escaping, word-boundary patterns, colours and
// page measures; the header and footer field labels; lists and counts joined
// by a language's templates.
//
// Numbers never depend on the process locale (std::to_chars/from_chars
// underneath).  Everything here is a pure function of its arguments, except
// the header labels, which follow the current interface language; all may be
// called from any thread.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <stdexcept>  // used by orderedmap.h

#include "markweft/orderedmap.h"
#include "markweft/value.h"

namespace vellumix {

// ---- numbers and booleans ----

// `x` with at most `dp` decimal places (rounded to nearest), trailing zeros
// and a bare point cut: 12 -> "12", 0.5 -> "0.5", 1.23456 -> "1.235",
// -0.0001 -> "-0".  Callers use dp 1, 3 and 8.
std::string f2s(double x, int dp = 3);

// `v` as a number (a boolean is 1 or 0, a text is read as a user writes a
// number), or `d` when it is no value or no number.
double asfloat(const markweft::Value& v, double d);

// A boolean unchanged; a text is true when, in lower case, it is "true", "1"
// or "t".  Throws WrongTypeError for any other kind of value.
bool strtobool(const markweft::Value& s);

// ---- file names ----

// `s` with `pref` cut from the end of its stem (when it ends so), `withpref`
// appended to the stem, its extension dropped when it equals `ext` (compared
// with the dot when `ext` begins with ".", else without), and `withext`
// appended: ("x.tex", "", ".tex", "", ".delayed") gives "x.delayed";
// ("a-org.pdf", "-org", "", "-new") gives "a-new.pdf".  An empty argument is
// not given.
std::string swapext(std::string_view s, std::string_view pref = "", std::string_view ext = "",
                    std::string_view withpref = "", std::string_view withext = "");

// ---- escaping ----

// Text made safe for TeX input: "\uXXXX" and "\UXXXXXXXX" become the
// character they name, and "://" becomes ":/\ZWNBSP/" so TeX may not break a
// line between the slashes.
std::string texprotect(std::string_view s);
// "&", "<", ">", "'" and the double quote as XML entities.
std::string htmlprotect(std::string_view s);
// "\uXXXX" and "\UXXXXXXXX" replaced by the characters they name.  A
// surrogate pair written as two "\u" escapes becomes its character; a lone
// surrogate or a value beyond U+10FFFF becomes U+FFFD.
std::string ustr(std::string_view s);

// ---- patterns ----

// The body of a character class of word-forming characters: letters, marks,
// modifier symbols, the hyphen-minus, ZWNJ and ZWJ.
inline constexpr std::string_view wordFormingClass = "\\p{L}\\p{M}\\p{Sk}\\-\u200C\u200D";
// `r` with the word-boundary escapes \ba, \BA, \bb, \BB, \w and \W replaced by
// look-arounds and classes over the word-forming characters (for the
// program's regular expressions).  An escaped backslash ("\\") is kept as
// it is; other escapes are left alone.  `script` is not used.
std::string regex_localiser(std::string_view r, std::string_view script = "");

// ---- writing systems ----

// ISO 15924 codes of scripts written right to left (18).
inline constexpr std::array<std::string_view, 18> rtlScripts = {
    "Arab", "Armi", "Avst", "Hebr", "Mand", "Mani", "Nkoo", "Phli", "Phlp",
    "Phnx", "Prti", "Samr", "Sarb", "Sogd", "Sogo", "Syrc", "Thaa", "Yezi"};
// Scripts written without blanks between words.
inline constexpr std::array<std::string_view, 4> nonSpacingScripts = {"Khmr", "Laoo", "Mymr", "Thai"};

// ---- colours ----

// "rgb(r,g,b)" (0..255, blanks allowed) to TeX's "x" and upper-case hex
// digits, two per channel ("xFF8000"); values of 256 and more give more
// digits.  Extra parts (alpha) are ignored.  "" when the numbers cannot be
// read.
std::string coltotex(std::string_view s);
// A colour to three numbers from 0 to 1 for the PDF and drawing code:
// "rgb(r,g,b)" and "#RRGGBB" give each channel divided by 255; blank-
// separated numbers are taken as they are; anything else, or text that does
// not read, gives 0.8, 0.8, 0.8.
std::array<double, 3> coltoonemax(std::string_view s);
// Any colour form to the interface's "rgb(r,g,b)": "xRRGGBB"/"#RRGGBB",
// "rgb(...)" (written with float text, "rgb(12.0,34.0,56.0)"), three blank-
// separated numbers from 0 to 1, or an integer whose lowest byte is red
// (0xBBGGRR).  No value, or a text that does not read, gives "rgb(0,0,0)".
std::string textocol(const std::optional<std::string>& s);

// ---- measures ----

// A measure in millimetres: a number of digits and points, optionally after
// blanks, followed by an optional unit ("mm", "cm", "in" or a double quote
// for inches); no unit or an unknown one counts as millimetres.  "5in" gives
// 127, "2.5 cm" 25.  Throws InvalidValueError ("Not a number:
// '<text>'") when no number can be read.
double convert2mm(std::string_view measure);
// The same for a setting's value, taken as its text.
double convert2mm(const markweft::Value& measure);
inline double convert2mm(const std::string& measure) { return convert2mm(std::string_view(measure)); }
inline double convert2mm(const char* measure) { return convert2mm(std::string_view(measure)); }

// ---- header and footer labels ----

// The ten header and footer field labels as stored in configuration files,
// in order, each with the TeX text it stands for.
const markweft::OrderedMap<std::string, std::string>& headermappings();
// The same with each label in the current interface language.
markweft::OrderedMap<std::string, std::string> localhdrmappings();
// The TeX text a header field choice stands for, whatever form it was kept
// in: the stored label, its label in the current interface language or in
// any language whose catalogue is installed, or the TeX text itself.  No
// value for any other text (the user's own).
std::optional<std::string> headerLabelTeX(std::string_view label);
// The stored label for a shown label (in the current or any installed
// interface language); other text unchanged.
std::string local2globalhdr(std::string_view label);
// The shown label for a stored label (or a label of any installed
// language); other text unchanged.
std::string global2localhdr(std::string_view label);

// ---- lists and counts ----

// Templates with numbered fields ("{0}, {1}"): keys "2", "3", ... for a list
// of that many items, "start", "middle" and "end" for longer lists.
using ListTemplates = std::map<std::string, std::string, std::less<>>;

// The items joined into one text: "" for none, the item for one, the count
// template when there is one, else "end" joins the last two, "middle" each
// earlier item (from the back) and "start" (or "middle") the first.  Missing
// templates never fail: "end" falls back to "middle", and either to
// "{0}, {1}".
std::string pluralstr(const ListTemplates& templates, const std::vector<std::string>& items);

// `templ` with its fields "{0}", "{1}" (or "{}" in turn) filled from
// `args`; "{{" and "}}" are braces.  A field that names no argument is
// left as written.
std::string fillPositional(std::string_view templ, const std::vector<std::string_view>& args);

// The template for count `num` (key "1", "2", ...; else "mult" for a count
// above one; else the empty text) filled with `text`, then `addon` after a
// blank when it is not empty.  `lang` is not used.
std::string multstr(const ListTemplates& templ, std::string_view lang, long long num, std::string_view text,
                    std::string_view addon = "");

}  // namespace vellumix
