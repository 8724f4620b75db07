// The key map's conversions and its table.  The table below is the only
// place where settings keys are written; its rows keep the order in which
// the job settings are filled and the sections are listed.
#include "vellumix/model/modelmap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>

#include "markweft/errors.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {

// generic_string writes the folder with forward slashes on any platform, the same form in which
// pathOf hands out the view's paths.
std::string libraryPath() { return pycodedir().generic_string(); }

// Lets a rule read, as text, a setting that the job already holds. Without a job the key itself
// comes back, so decorationPath then gives LibraryPathKey followed by "/" and the file name. With
// a job a missing key throws MissingKeyError, so a setting read this way has to be filled in
// before the row whose rule asks for it is converted.
std::string ConversionContext::jobSetting(std::string_view key) const {
  if (!job) return std::string(key);
  auto v = job->dict.getptr(key);
  if (!v) throw MissingKeyError(markweft::messages::unknownKey(key));
  return settingText(*v);
}

namespace {

using V = SettingValue;
using Ctx = ConversionContext;

// ---- reading values ----

// No value, false, 0 or the empty text.
bool empty(const V& v) { return !truthy(v); }

// The value's text as a rule compares it ("None" for no value).
std::string text(const V& v) { return settingText(v); }

// The value as a finite number.  InvalidSettingError for a text that is no
// number (or not finite) and for fonts and lists.
double number(const V& v) {
  // A boolean counts as 1 or 0 and a text is parsed. A value that matches none of the tests, or a
  // text that does not parse, leaves n empty. Infinity and NaN are refused at the end as well, so
  // the rules below can divide, round and format the result without checks of their own.
  std::optional<double> n;
  const auto& var = v.variant();
  if (auto b = std::get_if<bool>(&var)) n = *b ? 1.0 : 0.0;
  if (auto i = std::get_if<long long>(&var)) n = static_cast<double>(*i);
  if (auto d = std::get_if<double>(&var)) n = *d;
  if (auto t = v.text()) n = markweft::parseFloat(*t);
  if (!n || !std::isfinite(*n)) throw InvalidSettingError("Not a number: " + text(v));
  return *n;
}

// The number, or `dflt` when the value is empty.
double numberOr(const V& v, double dflt) { return empty(v) ? dflt : number(v); }

// A whole number; InvalidSettingError when it does not fit.
long long whole(double x) {
  // The limit lies a little below 2^63, about 9.22e18, because casting a double outside the range
  // of long long is undefined. The test is a negated "less than" so that NaN, for which the
  // comparison is false, is refused too.
  if (!(std::fabs(x) < 9.0e18)) throw InvalidSettingError("Number out of range: " + markweft::floatRepr(x));
  return static_cast<long long>(x);
}
// The whole part (the fraction cut off).
long long wholePart(double x) { return whole(std::trunc(x)); }
// The nearest whole number; halves go to the even neighbour.
long long roundWhole(double x) { return whole(std::nearbyint(x)); }

// `x` with exactly `dp` decimals, correctly rounded (an exact half goes to
// the even neighbour).
std::string fixed(double x, int dp) {
  // The largest double has 309 digits before the point, so 400 characters also leave room for a
  // sign, the point and the one or two decimals asked for in this file. to_chars ignores the
  // locale, so the decimal mark is a point whatever the user's language.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, dp);
  return std::string(buf, res.ptr);
}
// `x` rounded to `dp` decimals, as a number.
double roundTo(double x, int dp) { return markweft::parseFloat(fixed(x, dp)).value_or(x); }

// ---- reading the view model ----

V viewGet(const Ctx& c, std::string_view wid) { return c.view ? c.view->get(wid) : V(); }
// Without a view viewGet gives no value, which is not true, so a switch then reads as off.
bool viewOn(const Ctx& c, std::string_view wid) { return truthy(viewGet(c, wid)); }

// A single path field in forward-slash form; no value when it holds none.
std::optional<std::string> pathOf(const Ctx& c, std::string_view field) {
  if (!c.view) return std::nullopt;
  // A path field may hold one path or a list of them. For a list get_if gives null, and the field
  // then counts as having no path, like an empty one; includePdfs makes the opposite test for its
  // lists.
  auto p = std::get_if<Path>(&c.view->pathField(field));
  if (!p || p->empty()) return std::nullopt;
  return p->str();
}

// A host project setting, or `dflt`.
std::string hostSetting(const Ctx& c, std::string_view key, const std::string& dflt) {
  // The default covers three cases: no view, a view without host settings, and host settings that
  // lack the key.
  if (!c.view || !c.view->lmosettings) return dflt;
  return c.view->lmosettings->get(key).value_or(dflt);
}

// ---- shared rules ----

// The colour as three fractions from 0 to 1 with two decimals each.
std::string rgbFractions(const V& v) {
  // The colour helper divides each channel by 255, so a colour of 204, 204, 204 becomes "0.80 0.80
  // 0.80". The three numbers are separated by single blanks, the same layout as the fixed texts
  // that rules such as rgbElseGrey return for an empty value.
  auto f = coltoonemax(text(v));
  return fixed(f[0], 2) + " " + fixed(f[1], 2) + " " + fixed(f[2], 2);
}

// One "\includepdf{...}" line per PDF of the list field, when the switch is on.
V includePdfs(const Ctx& c, std::string_view onswitch, std::string_view field) {
  // Both the switch and the files come from the view, so without a view, or with the switch off,
  // the setting is empty text whatever files are chosen.
  if (!c.view || !viewOn(c, onswitch)) return "";
  auto list = std::get_if<std::vector<Path>>(&c.view->pathField(field));
  if (!list) return "";
  std::string out;
  for (const auto& p : *list) {
    // The break goes before each entry but the first, so a.pdf and b.pdf give two lines with no
    // line break after the last.
    if (!out.empty()) out += '\n';
    out += "\\includepdf{" + p.str() + "}";
  }
  return out;
}

// A path field, else the named file in the job's library folder.
V decorationPath(const Ctx& c, std::string_view field, std::string_view file) {
  if (auto p = pathOf(c, field)) return *p;
  // Reached when the user has chosen no file of their own. A job whose settings lack the library
  // folder makes jobSetting throw here; with the folder "/lib" and the file "decoration.pdf" the
  // result is "/lib/decoration.pdf".
  return c.jobSetting(LibraryPathKey) + "/" + std::string(file);
}

// An unset path becomes empty text and not a missing value, which settingText would later spell as
// the word "None".
V pathOrEmpty(const Ctx& c, std::string_view field) { return pathOf(c, field).value_or(""); }

// The page-size text split at its first ",", "x" or "X".
struct PageSize {
  // Both keep their units and have no blanks around them; neither is parsed as a number.
  std::string width, height;
};
PageSize pageSize(const V& v) {
  // An empty value must not go through text, which would turn no value into "None". For "148mm,
  // 210mm (A5)" the split at the comma gives "148mm" and " 210mm (A5)"; cutting at the bracket and
  // stripping leaves "210mm". A text without a separator serves as both width and height.
  std::string s = empty(v) ? std::string() : text(v);
  auto sep = s.find_first_of(",xX");
  std::string before = sep == std::string::npos ? s : s.substr(0, sep);
  std::string after = sep == std::string::npos ? s : s.substr(sep + 1);
  // The paper's name in brackets follows the height, so it is cut from the second part.
  auto paren = after.find('(');
  if (paren != std::string::npos) after.resize(paren);
  return {markweft::strip(before), markweft::strip(after)};
}

// Colours whose three fractions add up to more than this count as white, so
// no background is drawn.  The limit is 2.97 on a scale where each channel
// is divided by 256: the same colours count as white with the colour
// helper's division by 255 (254, 254, 254 is white; 253, 253, 253 is not).
constexpr double nearWhiteSum = 2.97 * 256 / 255;

}  // namespace

// ---- own rules ----

namespace rule {
namespace {

// The rows L_ and R_ read the same switch, so with c_diglot on the job gets "L" and "R", and with
// it off both are empty.
V diglotLeft(const Ctx&, const V& v) { return truthy(v) ? "L" : ""; }
V diglotRight(const Ctx&, const V& v) { return truthy(v) ? "R" : ""; }
// "false" goes with the two formats None and PDF/X-4, and "true" with any other text. Since text
// spells no value as "None", a format that was never chosen gives "false" as well.
V transparency(const Ctx&, const V& v) {
  auto t = text(v);
  return t == "None" || t == "PDF/X-4" ? "false" : "true";
}
// This rule and the two after it differ in one thing, the colour for an empty value: light grey,
// light cyan or white. A set colour goes through rgbFractions in all three.
V rgbElseGrey(const Ctx&, const V& v) { return empty(v) ? "0.8 0.8 0.8" : rgbFractions(v); }
V rgbElseCyan(const Ctx&, const V& v) { return empty(v) ? "0.8 1.0 1.0" : rgbFractions(v); }
V rgbElseWhite(const Ctx&, const V& v) { return empty(v) ? "1.0 1.0 1.0" : rgbFractions(v); }
// "%" starts a comment in TeX, so it switches a line off, and empty text leaves the line active.
// No colour and near white both give "%". For 254, 254, 254 the sum is 762 / 255, about 2.988,
// above the limit of about 2.982; for 253, 253, 253 it is about 2.976, below the limit, so the
// colour is used.
V colourNotWhite(const Ctx&, const V& v) {
  if (v.isNone()) return "%";
  auto f = coltoonemax(text(v));
  return f[0] + f[1] + f[2] > nearWhiteSum ? "%" : "";
}

// Converts the value it is given, which is itself the path. The other path rules here ignore their
// value and read a field of the view instead, where pathOf takes care of the slashes.
V forwardSlashes(const Ctx&, const V& v) {
  if (v.isNone()) return "";
  std::string s = text(v);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}
// The value handed in is ignored, here and in backIncludes: the switch and the list of files are
// both read from the view.
V frontIncludes(const Ctx& c, const V&) { return includePdfs(c, "c_inclFrontMatter", "FrontPDFs"); }
V backIncludes(const Ctx& c, const V&) { return includePdfs(c, "c_inclBackMatter", "BackPDFs"); }
V customScriptPath(const Ctx& c, const V&) { return pathOrEmpty(c, "customScript"); }
V rubyPosition(const Ctx&, const V& v) { return truthy(v) ? "t" : "b"; }
// No value is caught first, since text would turn it into the word "None" and that word would end
// up in the publication's texts.
V unicodeEscapes(const Ctx&, const V& v) { return v.isNone() ? "" : ustr(text(v)); }

// Height and width are read from the same text, so one page-size choice fills both settings. Their
// defaults belong together, 210mm by 148mm being A5; change one and the other must follow.
V pageHeight(const Ctx&, const V& v) { return empty(v) ? "210mm" : pageSize(v).height; }
V pageWidth(const Ctx&, const V& v) { return empty(v) ? "148mm" : pageSize(v).width; }
// The switch decides first: with it off the path stays empty even while a watermark file is still
// chosen.
V watermarkPath(const Ctx& c, const V&) { return viewOn(c, "c_applyWatermark") ? pathOrEmpty(c, "watermarks") : ""; }
// The row paper/ifgrid has no widget, so the answer is put together from three switches of the
// view. One of them on is enough for empty text, which keeps the TeX line active; with all three
// off, or without a view, "%" comments it out.
V anyGrid(const Ctx& c, const V&) {
  return viewOn(c, "c_gridLines") || viewOn(c, "c_noteLines") || viewOn(c, "c_gridGraph") ? "" : "%";
}
// Both branches are wrapped in V because a text and a number have no common type for the
// conditional. A set margin is rounded to two decimals, so 12.346 gives 12.35. Zero counts as
// empty, so a margin of 0 gives the default 12.
V margins(const Ctx&, const V& v) { return empty(v) ? V("12") : V(roundTo(number(v), 2)); }
V gutter(const Ctx&, const V& v) { return empty(v) ? V("0") : V(roundWhole(number(v))); }
// The setting's value is the TeX command itself, or nothing when the switch is off; doGridLines
// and doGraphPaper work the same way.
V doNoteLines(const Ctx&, const V& v) { return truthy(v) ? "\\doNoteLines" : ""; }
// The default has the same one-decimal form as a set value, so 0 gives "0.0" as 3 gives "3.0".
V oneDecimalElseZero(const Ctx&, const V& v) { return empty(v) ? "0.0" : fixed(number(v), 1); }
V columns(const Ctx&, const V& v) { return truthy(v) ? "2" : "1"; }
// The size is taken relative to 12: 12 gives a factor of 1 and 10.5 gives 0.875. An empty size
// counts as factor 1, which is the same as a size of 12.
V fontFactor(const Ctx&, const V& v) { return empty(v) ? "1.000" : f2s(number(v) / 12, 8); }

V doGridLines(const Ctx&, const V& v) { return truthy(v) ? "\\doGridLines" : ""; }
V doGraphPaper(const Ctx&, const V& v) { return truthy(v) ? "\\doGraphPaper" : ""; }
V gridDivisions(const Ctx&, const V& v) { return empty(v) ? V("10") : V(wholePart(number(v))); }
V gridAdvance(const Ctx&, const V& v) {
  // An empty value and a text that is no number both amount to 4 divisions and so to a step of
  // 0.25, the first returned as text, the second as a number.
  if (empty(v)) return "0.25";
  double n = 4;
  try {
    n = number(v);
  } catch (const InvalidSettingError&) {
    // A text that is no number counts as 4 divisions.
  }
  // The step is one divided by the number of divisions, so 5 gives 0.2. Holding the divisor at 1
  // or more keeps a fraction or a negative number from giving a step above 1 or below zero: 0.5
  // and -3 both give 1.
  return 1 / std::max(n, 1.0);
}

// The four decoration rules ignore their value: the first name is the view's path field, the
// second the file in the library folder used when that field is empty. Nothing here checks that
// the file exists, so the spelling has to match the file's name exactly.
V pageBorderPath(const Ctx& c, const V&) { return decorationPath(c, "pageborder", "A5 page border.pdf"); }
V sectionHeaderPath(const Ctx& c, const V&) { return decorationPath(c, "sectionheader", "A5 section head border.pdf"); }
V endOfBookPath(const Ctx& c, const V&) { return decorationPath(c, "endofbook", "decoration.pdf"); }
V verseDecoratorPath(const Ctx& c, const V&) { return decorationPath(c, "versedecorator", "Verse number star.pdf"); }
// Makes a switch of one choice in the group r_sectHead: "legacy" keeps the TeX line active. The
// row fancy/sectionbordertype has the choice itself.
V legacySectionBorder(const Ctx&, const V& v) { return text(v) == "legacy" ? "" : "%"; }
V numberElseZero(const Ctx&, const V& v) { return empty(v) ? V(0) : V(number(v)); }
V scaleThousandths(const Ctx&, const V& v) { return wholePart(numberOr(v, 1.0)) * 1000; }

V documentTitle(const Ctx& c, const V&) {
  const std::string unknown = "[Unknown]";
  // The sensitive switch is asked before any name is read, so neither the project's full name nor
  // its main title gets into the title of such a publication.
  if (viewOn(c, "c_sensitive")) return unknown;
  // The host project's full name is the default handed to getvar for the main title. Without a
  // view hostSetting returns its own default, so the title is then "[Unknown]".
  std::string fullname = hostSetting(c, "FullName", unknown);
  return c.view ? c.view->getvar("maintitle", fullname) : fullname;
}
V documentSubject(const Ctx& c, const V& v) {
  // The row's widget is ecb_booklist, so v is the list of books, and it is used when the scope is
  // "multiple". Any other scope, an unset one included, takes the single book from ecb_book.
  return text(viewGet(c, "r_book")) == "multiple" ? v : viewGet(c, "ecb_book");
}
V documentAuthor(const Ctx& c, const V&) { return viewOn(c, "c_sensitive") ? "" : hostSetting(c, "Copyright", ""); }
// Zero counts as empty and gives page 1; a fraction is cut off, so 5.9 gives 5.
V startPageNumber(const Ctx&, const V& v) { return empty(v) ? V("1") : V(wholePart(number(v))); }
V chapterFrom(const Ctx&, const V& v) { return empty(v) ? "1" : std::to_string(roundWhole(number(v))); }
// Together with the 1 of chapterFrom the default 999 covers a whole book, since even Psalms has no
// more than 150 chapters.
V chapterTo(const Ctx&, const V& v) { return empty(v) ? "999" : std::to_string(roundWhole(number(v))); }
V gutterFactor(const Ctx&, const V& v) { return roundWhole(numberOr(v, 4) * 3); }
V rightToLeft(const Ctx&, const V& v) { return text(v) == "rtl" ? "true" : "false"; }
// The one text direction fills two settings of different kinds: "rtl" gives "true" in rightToLeft,
// and "ttb" gives an active TeX line here. With any other direction they are "false" and "%".
V topToBottom(const Ctx&, const V& v) { return text(v) == "ttb" ? "" : "%"; }
V scriptFeature(const Ctx&, const V& v) {
  // Zyyy is the standard code for an undetermined script, so it adds no font feature, the same as
  // no choice. A choice of "Arab" becomes ":script=arab".
  if (empty(v) || text(v) == "Zyyy") return "";
  return ":script=" + markweft::lowerAscii(text(v));
}
V columnShift(const Ctx&, const V& v) { return empty(v) ? V("16") : v; }
V customFigureFolderPath(const Ctx& c, const V&) { return pathOrEmpty(c, "customFigFolder"); }
// Nothing chosen, or zero, stays no value instead of becoming a default number, so a reader can
// tell it from a set depth; 2.9 gives 2.
V wholeNumberElseNone(const Ctx&, const V& v) { return empty(v) ? V() : V(wholePart(number(v))); }
V indentUnit(const Ctx&, const V& v) { return roundTo(numberOr(v, 1.0), 1); }
V spaceStretch(const Ctx&, const V& v) {
  // Turns a percentage into the part above 100: the default 150 gives (150 - 100) / 100, which is
  // 0.5. The cast to double is needed, since dividing whole numbers would cut that result to 0.
  return markweft::floatRepr(static_cast<double>(wholePart(numberOr(v, 150)) - 100) / 100);
}
V spaceShrink(const Ctx&, const V& v) {
  // The counterpart of spaceStretch takes the part below 100: the default 66 gives (100 - 66) /
  // 100, which is 0.34.
  return markweft::floatRepr(static_cast<double>(100 - wholePart(numberOr(v, 66))) / 100);
}
V oneOrZero(const Ctx&, const V& v) { return truthy(v) ? "1" : "0"; }
// Percentages become fractions here and in letterShrink: the defaults 5 and 1 give 0.05 and 0.01.
// Zero counts as empty and takes the default too.
V letterStretch(const Ctx&, const V& v) { return numberOr(v, 5.0) / 100; }
V letterShrink(const Ctx&, const V& v) { return numberOr(v, 1.0) / 100; }
V upperCase(const Ctx&, const V& v) { return empty(v) ? "" : markweft::upper(text(v)); }
V ruleThickness(const Ctx&, const V& v) { return numberOr(v, 0.40); }
V diffPdfPath(const Ctx& c, const V&) { return pathOrEmpty(c, "diffPDF"); }

V lineSpacing(const Ctx&, const V& v) { return empty(v) ? "15" : f2s(number(v), 8); }
V percentFraction(const Ctx&, const V& v) { return markweft::floatRepr(numberOr(v, 0) / 100); }
V valueElseZeroText(const Ctx&, const V& v) { return empty(v) ? V("0") : v; }
// No choice made (a configuration that never had the window's radio
// group set) reads as the group's first member, "colon", as the window
// shows it: the host project's own separator.
V chapterVerseSeparator(const Ctx&, const V& v) { return text(v) == "colon" || empty(v) ? ":" : "."; }

// The list of callers reaches the job while automatic callers are switched on; with the switch off
// it is empty text there, though the setting itself keeps its list. crossRefCallers does the same
// with its own switch.
V footnoteCallers(const Ctx& c, const V& v) { return viewOn(c, "c_fnautocallers") ? v : V(""); }
V crossRefCallers(const Ctx& c, const V& v) { return viewOn(c, "c_xrautocallers") ? v : V(""); }
V centreColumnLocation(const Ctx&, const V& v) { return text(v) == "centre" ? "" : "%"; }
V centreColumnWidth(const Ctx&, const V& v) { return empty(v) ? V("60") : V(wholePart(number(v))); }
V xrefGutterMargin(const Ctx&, const V& v) { return empty(v) ? "2.0" : fixed(number(v), 1); }
// Three rows read the footnote position r_fnpos: notes/fnpos has the choice itself, this rule
// gives "true" or "false" for "column", and endNotes gives a "%" switch. A new position has to be
// considered in both rules.
V columnNotes(const Ctx&, const V& v) { return text(v) == "column" ? "true" : "false"; }
// The window stores "endnote"; older files hold "endnotes".
V endNotes(const Ctx&, const V& v) { return text(v) == "endnote" || text(v) == "endnotes" ? "" : "%"; }
V interNoteSpace(const Ctx&, const V& v) { return f2s(numberOr(v, 3)); }
// The minimum and maximum have separate defaults, 7 and 27, and neither rule compares its value
// with the other's.
V noteSpaceMin(const Ctx&, const V& v) { return empty(v) ? "7" : f2s(number(v)); }
V noteSpaceMax(const Ctx&, const V& v) { return empty(v) ? "27" : f2s(number(v)); }

// Gives a real boolean whatever kind the value has, where conversions such as TrueFalse give the
// texts "true" and "false".
V asBoolean(const Ctx&, const V& v) { return truthy(v); }
V importSourcePath(const Ctx& c, const V&) { return pathOrEmpty(c, "impSourcePDF"); }
V importTargetPath(const Ctx& c, const V&) { return pathOrEmpty(c, "impTargetFolder"); }

}  // namespace
}  // namespace rule

// ---- conversions ----

namespace {

V fontTeX(const Ctx& c, const V& v) {
  std::optional<FontRef> font;
  // The value may be a font or the text a configuration file holds for one, and both end in the
  // same TeX text. Other kinds, and an empty text, leave font without a value, which gives empty
  // text below.
  if (auto f = v.font())
    font = *f;
  else if (auto t = v.text(); t && !t->empty())
    font = FontRef::fromConfig(*t);
  if (!font) return "";
  // Without a job the archive flag counts as false.
  return font->asTeXFont(c.job && c.job->inArchive);
}

}  // namespace

SettingValue Conversion::operator()(const ConversionContext& ctx, const SettingValue& v) const {
  // On and Off work with TeX's comment sign: for a true value On gives empty text, which keeps the
  // line active, and Off gives "%", which comments it out. The rows document/ifdiglot and
  // document/ifndiglot apply both to the one switch c_diglot, so exactly one of the two is active
  // at a time.
  switch (kind_) {
    // The value passes through with its kind: a number stays a number, and no value stays no
    // value.
    case ConversionKind::None: return v;
    case ConversionKind::On: return truthy(v) ? "" : "%";
    case ConversionKind::Off: return truthy(v) ? "%" : "";
    case ConversionKind::TrueFalse: return truthy(v) ? "true" : "false";
    case ConversionKind::FalseTrue: return truthy(v) ? "false" : "true";
    case ConversionKind::Text: return empty(v) ? V("") : v;
    // Unlike Text, which gives a blank, an empty header or footer position gets a text of its own.
    case ConversionKind::Header: return empty(v) ? V("-empty-") : v;
    case ConversionKind::Font: return fontTeX(ctx, v);
    case ConversionKind::OwnRule: return rule_(ctx, v);
  }
  // Each case above returns. This line is for a kind without a case and passes the value on, where
  // running off the end of the function would be undefined.
  return v;
}

// ---- entries ----

std::string_view ModelInfo::section() const {
  // The first slash ends the section, so scripts/mymr/syllables has the section "scripts" and the
  // option "mymr/syllables". Keys without a slash, such as date_, have none. The result is a view
  // into texname and copies nothing.
  auto slash = texname.find('/');
  return slash == std::string_view::npos ? std::string_view() : texname.substr(0, slash);
}

std::string ModelInfo::option() const {
  auto slash = texname.find('/');
  // iniOptionName brings the name into the lower-case form in which an INI document keeps its
  // options: cover/makeseparatePDF gives "makeseparatepdf".
  return iniOptionName(slash == std::string_view::npos ? texname : texname.substr(slash + 1));
}

// Two kinds of row stay out of the file: those without a widget, such as document/title, whose
// value is worked out by a rule, and those whose key ends in "_". The latter can share a widget
// with a saved row: fancy/pagebordernfullpage_ is left out while fancy/pageborderfullpage saves
// c_borderPageWide.
bool ModelInfo::saved() const { return widget && !texname.ends_with("_"); }

namespace {

// A member of a radio group is on or off like a check box, while the group itself, such as r_book,
// holds a text like "multiple" and so is no boolean.
bool isBooleanId(std::string_view wid) { return wid.starts_with("c_") || radioMember(wid); }

// "rgb(r,g,b)" with the numbers cut to whole ones; no value when the text is
// no such colour.
std::optional<std::string> wholeRgb(const std::string& s) {
  auto open = s.find('(');
  if (!s.starts_with("rgb") || open == std::string::npos || !s.ends_with(")")) return std::nullopt;
  // The length leaves out everything up to the opening bracket and the closing one: "rgb(1,2,3)"
  // has 10 characters and its bracket at 3, so 10 - 3 - 2 gives the 5 characters of "1,2,3". The
  // text ends in ")", which lies after the "(", so the subtraction cannot wrap below zero.
  auto parts = markweft::split(std::string_view(s).substr(open + 1, s.size() - open - 2), ",");
  // More than three parts are accepted and the rest dropped: "rgba(10.6,20,30,0.5)" passes the
  // prefix test as well and gives "rgb(10,20,30)".
  if (parts.size() < 3) return std::nullopt;
  std::string out = "rgb(";
  for (int i = 0; i < 3; ++i) {
    auto n = markweft::parseFloat(parts[i]);
    // The bound keeps the cast below within range, and its negated form refuses NaN along with
    // infinity. One bad channel rejects the whole colour.
    if (!n || !(std::fabs(*n) < 1e9)) return std::nullopt;
    out += std::to_string(static_cast<long long>(*n)) + (i < 2 ? "," : ")");
  }
  return out;
}

}  // namespace

std::optional<std::string> ModelInfo::configText(const SettingValue& value) const {
  // The answer is no text at all and not the word "None", which iniText would give; the caller can
  // tell the two apart.
  if (value.isNone()) return std::nullopt;
  std::string_view wid = widget.value_or("");
  // A switch is written by its truth whatever kind holds it, so the number 1 gives "true" and an
  // empty text "false".
  if (isBooleanId(wid)) return iniText(truthy(value));
  // This branch takes real numbers; a number field that holds a text is not parsed but written
  // below as it stands.
  if (wid.starts_with("s_") && value.isNumber()) {
    double n = number(value);
    return f2s(n);
  }
  std::string t = iniText(value);
  // Colour channels are cut to whole numbers on writing. A colour in another notation gives no
  // result from wholeRgb and is kept as it is.
  if (wid.starts_with("col_")) return wholeRgb(t).value_or(t);
  return t;
}

std::optional<SettingValue> ModelInfo::configValue(std::string_view text) const {
  if (!widget) return std::nullopt;
  std::string_view wid = *widget;
  // What "None" means depends on the field: 0 for a number, false for a switch and no value for
  // the rest. The tests for "s_" and for switches therefore have to come before the general one
  // that returns no value.
  bool none = text == "None";
  if (wid.starts_with("s_")) {
    // A number field that is blank reads as 0 and not as no value, so such a setting has a number
    // after reading whatever the file leaves open.
    if (none || markweft::strip(text).empty()) return SettingValue(0.0);
    auto n = markweft::parseFloat(text);
    if (!n || !std::isfinite(*n)) throw InvalidSettingError("Not a number: " + markweft::excerpt(text));
    return SettingValue(*n);
  }
  if (isBooleanId(wid)) {
    if (none || text.empty()) return SettingValue(false);
    auto b = iniBoolean(text);
    // Empty text and "None" read as off, but any other text must be a boolean word; a misspelt
    // switch is reported instead of being taken for off.
    if (!b) throw InvalidSettingError("Not a boolean: " + markweft::excerpt(text));
    return SettingValue(*b);
  }
  if (none) return std::nullopt;
  // These settings hold a font from here on, so fontTeX can use it directly without parsing the
  // text again.
  if (wid.starts_with("bl_")) return SettingValue(FontRef::fromConfig(std::string(text)));
  // Colours and choices keep their text unchanged and unchecked; a colour is brought to whole
  // numbers when configText writes it.
  return SettingValue(text);
}

// ---- the table ----

namespace {

// Section, "/" and the option in lower case; a key without section as it is.
std::string normalisedKey(std::string_view key) {
  // The option alone loses its case: cover/makeseparatePDF becomes cover/makeseparatepdf, while
  // the section and a key without a slash, such as L_, stay as written. The constructor and find
  // both use this form, so stored and asked keys meet.
  auto slash = key.find('/');
  if (slash == std::string_view::npos) return std::string(key);
  return std::string(key.substr(0, slash + 1)) + iniOptionName(key.substr(slash + 1));
}

// Marks a row that has no widget, as paper/ifgrid, or no import category, as the rows of [viewer].
constexpr std::nullopt_t none = std::nullopt;
using K = ConversionKind;

// Each row: key, widget id, import category, conversion into TeX.
std::vector<ModelInfo> tableRows() {
  // A widget may stand in several rows, each with its own conversion: ecb_pagesize gives
  // paper/height, paper/width and paper/pagesize. Since configuration reading goes by the widget's
  // prefix, a new id needs the prefix that fits its kind of value. A new key must differ from the
  // others by more than the case of its option, or look-ups will find the earlier row.
  return {
      // keys without a section
      {"L_", "c_diglot", "diglot", rule::diglotLeft},
      {"R_", "c_diglot", "diglot", rule::diglotRight},
      {"date_", "_date", "meta", {}},
      {"pdfdate_", "_pdfdate", "meta", {}},
      {"xmpdate_", "_xmpdate", "meta", {}},
      {"ifusediglotcustomsty_", "_diglotcustomsty", "diglot", K::On},
      {"ifusediglotmodsty_", "_diglotmodsty", "diglot", K::On},
      {"ifdiglotincludefootnotes_", "_diglotincludefn", "diglot", K::Off},
      {"ifdiglotincludexrefs_", "_diglotincludexr", "diglot", K::Off},
      {"transparency_", "fcb_outputFormat", "finish", rule::transparency},
      {"majornlcolor_", "col_noteLines", "layout", rule::rgbElseGrey},
      {"majorcolor_", "col_gridMajor", "finish", rule::rgbElseGrey},
      {"minorcolor_", "col_gridMinor", "finish", rule::rgbElseCyan},
      // [config]
      {"config/notes", "t_configNotes", "meta", K::Text},
      {"config/pwd", "t_invisiblePassword", "meta", K::Text},
      {"config/version", "_version", "meta", {}},
      {"config/gitversion", "_gitversion", "meta", {}},
      {"config/name", "_cfgid", "meta", {}},
      {"config/filterpics", "c_filterPicList", "meta", {}},
      {"config/autosave", "c_autoSave", "uiprefs", {}},
      {"config/updatePDF", "c_updatePDF", "uiprefs", {}},
      {"config/displayfontsize", "s_viewEditFontSize", "uiprefs", {}},
      {"config/pdfzoomlevel", "s_pdfZoomLevel", "uiprefs", {}},
      {"config/lockxetexlayout", "c_lockXeTeXLayout", "meta", {}},
      {"config/lockui4layout", "c_lockUI4Layout", "meta", {}},
      {"config/texperthacks", "c_showTeXpertHacks", "uiprefs", {}},
      {"config/printcount", "_printcount", "meta", {}},
      // [project]
      {"project/id", "_prjid", "meta", {}},
      {"project/bookscope", "r_book", "meta", {}},
      {"project/uilevel", "+uiChangeLevel", "uiprefs", {}},
      {"project/book", "ecb_book", "meta", {}},
      {"project/modulefile", "btn_chooseBibleModule", "meta", rule::forwardSlashes},
      {"project/booklist", "ecb_booklist", "meta", K::Text},
      {"project/ifinclfrontpdf", "c_inclFrontMatter", "front", {}},
      {"project/frontincludes", "btn_selectFrontPDFs", "front", rule::frontIncludes},
      {"project/ifinclbackpdf", "c_inclBackMatter", "front", {}},
      {"project/backincludes", "btn_selectBackPDFs", "front", rule::backIncludes},
      {"project/processscript", "c_processScript", "advanced", {}},
      {"project/when2processscript", "r_when2processScript", "advanced", {}},
      {"project/selectscript", "btn_selectScript", "advanced", rule::customScriptPath},
      {"project/selectxrfile", "btn_selectXrFile", "noteref", {}},
      {"project/usechangesfile", "c_useFolioproofChanges", "advanced", K::TrueFalse},
      {"project/ifusemodstex", "c_useModsTex", "advanced", K::On},
      {"project/ifusepremodstex", "c_usePreModsTex", "advanced", K::On},
      {"project/ifusecustomsty", "c_useCustomSty", "advanced", K::On},
      {"project/ifusemodssty", "c_useModsSty", "advanced", K::On},
      {"project/randompicposn", "c_randomPicPosn", "uiprefs", {}},
      {"project/canonicalise", "c_canonicalise", "advanced", {}},
      {"project/autotaghebgrk", "c_autoTagHebGrk", "advanced", {}},
      {"project/interlinear", "c_interlinear", "advanced", K::On},
      {"project/interlang", "t_interlinearLang", "advanced", {}},
      {"project/interpunc", "c_usePunctuation", "advanced", {}},
      {"project/ruby", "c_ruby", "advanced", rule::rubyPosition},
      {"project/plugins", "t_plugins", "advanced", K::Text},
      {"project/license", "ecb_licenseText", "meta", rule::unicodeEscapes},
      {"project/copyright", "txbf_copyright", "meta", rule::unicodeEscapes},
      {"project/iffrontmatter", "c_frontmatter", "front", K::On},
      {"project/inclcoverperiphs", "c_includeCoverSections", "cover", {}},
      {"project/periphpagebreak", "c_periphPageBreak", "front", {}},
      {"project/inclmaps", "c_inclMaps", "front", {}},
      {"project/colophontext", "txbf_colophon", "meta", rule::unicodeEscapes},
      {"project/ifcolophon", "c_colophon", "meta", K::On},
      {"project/pgbreakcolophon", "c_standAloneColophon", "front", K::On},
      {"project/sectintros", "c_useSectIntros", "front", {}},
      // [paper]
      {"paper/height", "ecb_pagesize", "layout", rule::pageHeight},
      {"paper/width", "ecb_pagesize", "layout", rule::pageWidth},
      {"paper/pagesize", "ecb_pagesize", "layout", {}},
      {"paper/ifwatermark", "c_applyWatermark", "finish", K::On},
      {"paper/watermarkpdf", "btn_selectWatermarkPDF", "finish", rule::watermarkPath},
      {"paper/cropmarks", "c_cropmarks", "finish", {}},
      {"paper/ifgrid", none, "finish", rule::anyGrid},
      {"paper/ifverticalrule", "c_verticalrule", "layout", K::TrueFalse},
      {"paper/margins", "s_margins", "layout", rule::margins},
      {"paper/topmargin", "s_topmargin", "layout", {}},
      {"paper/bottommargin", "s_bottommargin", "layout", {}},
      {"paper/headerpos", "s_headerposition", "headfoot", {}},
      {"paper/footerpos", "s_footerposition", "headfoot", {}},
      {"paper/rulegap", "s_rhruleposition", "headfoot", {}},
      {"paper/ifaddgutter", "c_pagegutter", "layout", K::TrueFalse},
      {"paper/ifoutergutter", "c_outerGutter", "layout", K::TrueFalse},
      {"paper/gutter", "s_pagegutter", "layout", rule::gutter},
      {"paper/notelines", "c_noteLines", "layout", rule::doNoteLines},
      {"paper/ifnotelines_", "c_noteLines", "layout", K::TrueFalse},
      {"paper/majornlcolor", "col_noteLines", "layout", {}},
      {"paper/colgutteroffset", "s_colgutteroffset", "layout", rule::oneDecimalElseZero},
      {"paper/columns", "c_doublecolumn", "layout", rule::columns},
      {"paper/allowunbalanced", "c_allowUnbalanced", "layout", K::On},
      {"paper/fontfactor", "s_fontsize", "fontscript", rule::fontFactor},
      {"paper/lockfont2baseline", "c_lockFontSize2Baseline", "fontscript", {}},
      // [grid]
      {"grid/gridlines", "c_gridLines", "finish", rule::doGridLines},
      {"grid/gridgraph", "c_gridGraph", "finish", rule::doGraphPaper},
      {"grid/majorcolor", "col_gridMajor", "finish", {}},
      {"grid/minorcolor", "col_gridMinor", "finish", {}},
      {"grid/majorthickness", "s_gridMajorThick", "finish", {}},
      {"grid/minorthickness", "s_gridMinorThick", "finish", {}},
      {"grid/units", "fcb_gridUnits", "finish", {}},
      {"grid/divisions", "s_gridMinorDivisions", "finish", rule::gridDivisions},
      {"grid/xyadvance", "s_gridMinorDivisions", "finish", rule::gridAdvance},
      {"grid/xyoffset", "fcb_gridOffset", "finish", {}},
      // [fancy]
      {"fancy/enableornaments", "c_useOrnaments", none, K::On},
      {"fancy/pageborders", "c_inclPageBorder", "decorate", K::On},
      {"fancy/pageborder", "r_border_pdf", "fancy", K::On},
      {"fancy/pagebordertype", "r_border", "decorate", {}},
      {"fancy/pageborderfullpage", "c_borderPageWide", "decorate", K::On},
      {"fancy/pagebordernfullpage_", "c_borderPageWide", "decorate", K::Off},
      {"fancy/pageborderpdf", "btn_selectPageBorderPDF", "decorate", rule::pageBorderPath},
      {"fancy/sectionheader", "c_inclSectionHeader", "decorate", K::On},
      {"fancy/sectionborder", "r_sectHead", "fancy", rule::legacySectionBorder},
      {"fancy/sectionbordertype", "r_sectHead", "decorate", {}},
      {"fancy/sectionheaderpdf", "btn_selectSectionHeaderPDF", "decorate", rule::sectionHeaderPath},
      {"fancy/sectionheadershift", "s_inclSectionShift", "decorate", rule::numberElseZero},
      {"fancy/sectionheaderscale", "s_inclSectionScale", "decorate", rule::scaleThousandths},
      {"fancy/booktitleborder", "c_inclTitleBorders", "decorate", K::On},
      {"fancy/endofbook", "c_inclEndOfBook", "decorate", K::On},
      {"fancy/endofbookpdf", "btn_selectEndOfBookPDF", "decorate", rule::endOfBookPath},
      {"fancy/versedecorator", "c_inclVerseDecorator", "decorate", K::On},
      {"fancy/versedecoratortype", "r_decorator", "decorate", {}},
      {"fancy/versedecoratorpdf", "btn_selectVerseDecorator", "decorate", rule::verseDecoratorPath},
      {"fancy/versedecoratorshift", "s_verseDecoratorShift", "decorate", rule::numberElseZero},
      {"fancy/versedecoratorscale", "s_verseDecoratorScale", "decorate", rule::scaleThousandths},
      {"fancy/endayah", "c_decorator_endayah", "decorate", K::On},
      // [document]
      {"document/nogrid", "c_noGrid", "body", K::On},
      {"document/varlinespacing", "c_variableLineSpacing", "body", K::On},
      {"document/sensitive", "c_sensitive", "meta", {}},
      {"document/title", none, "meta", rule::documentTitle},
      {"document/subject", "ecb_booklist", "meta", rule::documentSubject},
      {"document/author", none, "meta", rule::documentAuthor},
      {"document/startpagenum", "s_startPageNum", "front", rule::startPageNumber},
      {"document/multibook", "r_book_multiple", "meta", K::On},
      {"document/toc", "c_autoToC", "front", K::On},
      {"document/toctitle", "t_tocTitle", "front", K::Text},
      {"document/usetoc1", "c_usetoc1", "front", K::TrueFalse},
      {"document/usetoc2", "c_usetoc2", "front", K::TrueFalse},
      {"document/usetoc3", "c_usetoc3", "front", K::TrueFalse},
      {"document/tocleaders", "fcb_leaderStyle", "front", {}},
      {"document/chapfrom", "t_chapfrom", "meta", rule::chapterFrom},
      {"document/chapto", "t_chapto", "meta", rule::chapterTo},
      {"document/colgutterfactor", "s_colgutterfactor", "layout", rule::gutterFactor},
      {"document/ifrtl", "fcb_textDirection", "fontscript", rule::rightToLeft},
      {"document/toptobottom", "fcb_textDirection", "fontscript", rule::topToBottom},
      {"document/iflinebreakon", "c_linebreakon", "fontscript", K::On},
      {"document/linebreaklocale", "t_linebreaklocale", "fontscript", K::Text},
      {"document/script", "fcb_script", "fontscript", rule::scriptFeature},
      {"document/ch1pagebreak", "c_ch1pagebreak", "body", K::TrueFalse},
      {"document/pagebreakallchs", "c_pagebreakAllChs", "body", {}},
      {"document/marginalverses", "c_marginalverses", "body", K::On},
      {"document/marginalposn", "fcb_marginVrsPosn", "body", {}},
      {"document/columnshift", "s_columnShift", "layout", rule::columnShift},
      {"document/ifshowchapternums", "c_chapterNumber", "body", K::Off},
      {"document/showxtrachapnums", "c_showNonScriptureChapters", "front", {}},
      {"document/ifshow1chbooknum", "c_show1chBookNum", "body", {}},
      {"document/ifomitverseone", "c_omitverseone", "body", K::TrueFalse},
      {"document/ifshowversenums", "c_verseNumbers", "body", K::On},
      {"document/ifmainbodytext", "c_mainBodyText", "body", {}},
      {"document/glueredupwords", "c_glueredupwords", "body", {}},
      {"document/ifinclfigs", "c_includeillustrations", "pictures", K::TrueFalse},
      {"document/ifusepiclist", "c_includeillustrations", "pictures", K::On},
      {"document/iffigexclwebapp", "c_figexclwebapp", "pictures", {}},
      {"document/iffigskipmissing", "c_skipmissingimages", "pictures", K::TrueFalse},
      {"document/iffigcrop", "c_cropborders", "pictures", {}},
      {"document/iffigplaceholders", "c_figplaceholders", "pictures", K::TrueFalse},
      {"document/iffigshowcaptions", "c_fighidecaptions", "pictures", K::FalseTrue},
      {"document/iffighiderefs", "c_fighiderefs", "pictures", {}},
      {"document/picresolution", "r_pictureRes", "pictures", {}},
      {"document/customfiglocn", "c_useCustomFolder", "pictures", K::On},
      {"document/exclusivefolder", "c_exclusiveFiguresFolder", "pictures", {}},
      {"document/customfigfolder", "btn_selectFigureFolder", "pictures", rule::customFigureFolderPath},
      {"document/imagetypepref", "t_imageTypeOrder", "pictures", {}},
      {"document/glossarymarkupstyle", "fcb_glossaryMarkupStyle", "body", {}},
      {"document/filterglossary", "c_filterGlossary", "body", {}},
      {"document/glossarydepth", "s_glossarydepth", "body", rule::wholeNumberElseNone},
      {"document/hangpoetry", "c_hangpoetry", "body", K::On},
      {"document/preventorphans", "c_preventorphans", "body", {}},
      {"document/preventwidows", "c_preventwidows", "body", {}},
      {"document/sectionheads", "c_sectionHeads", "body", {}},
      {"document/parallelrefs", "c_parallelRefs", "body", {}},
      {"document/bookintro", "c_bookIntro", "body", {}},
      {"document/introoutline", "c_introOutline", "body", {}},
      {"document/indentunit", "s_indentUnit", "body", rule::indentUnit},
      {"document/firstparaindent", "c_firstParaIndent", "body", K::TrueFalse},
      {"document/hidemptyverses", "c_hideEmptyVerses", "body", {}},
      {"document/elipsizemptyvs", "c_elipsizeMissingVerses", "body", {}},
      {"document/ifspacing", "c_spacing", "fontscript", K::On},
      {"document/spacestretch", "s_maxSpace", "fontscript", rule::spaceStretch},
      {"document/spaceshrink", "s_minSpace", "fontscript", rule::spaceShrink},
      {"document/ifletter", "c_letterSpacing", "fontscript", K::On},
      {"document/letterspace", "c_letterSpacing", "fontscript", rule::oneOrZero},
      {"document/letterstretch", "s_letterStretch", "fontscript", rule::letterStretch},
      {"document/lettershrink", "s_letterShrink", "fontscript", rule::letterShrink},
      {"document/ifcolorfonts", "c_colorfonts", "fontscript", K::Off},
      {"document/ifchaplabels", "c_useChapterLabel", "body", K::Off},
      {"document/clabelbooks", "t_clBookList", "body", rule::upperCase},
      {"document/clabel", "t_clHeading", "body", {}},
      {"document/diffcolayout", "c_differentColLayout", "body", {}},
      {"document/diffcolayoutbooks", "t_differentColBookList", "body", {}},
      {"document/cloptimizepoetry", "c_optimizePoetryLayout", "body", {}},
      {"document/ifdiglot", "c_diglot", "diglot", K::On},
      {"document/ifndiglot", "c_diglot", "diglot", K::Off},
      {"document/diglotlayout", "t_layout", "diglot", {}},
      {"document/diglotserialbooks", "t_diglotSerialBooks", "diglot", {}},
      {"document/diglotsepnotes", "c_diglotSeparateNotes", "diglot", K::TrueFalse},
      {"document/diglotmergemode", "fcb_diglotMerge", "diglot", {}},
      {"document/diglotadjcenter", "c_diglotAdjCenter", "diglot", {}},
      {"document/diglotheaders", "c_diglotHeaders", "diglot", {}},
      {"document/diglotnotesrule", "c_diglotNotesRule", "diglot", K::TrueFalse},
      {"document/diglotjoinvrule", "c_diglotJoinVrule", "diglot", K::TrueFalse},
      {"document/diglotcolour", "_dibackcol", "diglot", rule::rgbElseWhite},
      {"document/ifdiglotcolour", "_dibackcol", "diglot", rule::colourNotWhite},
      {"document/hasnofront_", "c_frontmatter", "front", K::Off},
      {"document/noblankpage", "c_periphSuppressPage", "layout", {}},
      {"document/rulethickness", "s_ruleThickness", "body", rule::ruleThickness},
      {"document/onlyshowdiffs", "c_onlyDiffs", "finish", {}},
      {"document/ndiffcolor", "col_ndiffColor", "finish", {}},
      {"document/odiffcolor", "col_odiffColor", "finish", {}},
      {"document/diffpdf", "btn_selectDiffPDF", "finish", rule::diffPdfPath},
      {"document/diffpages", "s_diffpages", "finish", {}},
      {"document/printarchive", "c_printArchive", "finish", {}},
      {"document/keepversions", "s_keepVersions", "finish", {}},
      {"document/settingsinpdf", "c_inclSettingsInPDF", "finish", {}},
      {"document/fontregular", "bl_fontR", "fontscript", K::Font},
      {"document/fontbold", "bl_fontB", "fontscript", K::Font},
      {"document/fontitalic", "bl_fontI", "fontscript", K::Font},
      {"document/fontbolditalic", "bl_fontBI", "fontscript", K::Font},
      {"document/fontextraregular", "bl_fontExtraR", "fontscript", K::Font},
      {"document/includeimg", "c_includeillustrations", "pictures", {}},
      // [paragraph]
      {"paragraph/linespacing", "s_linespacing", "layout", rule::lineSpacing},
      {"paragraph/ifjustify", "c_justify", "body", K::TrueFalse},
      {"paragraph/ifhyphenate", "c_hyphenate", "body", K::On},
      {"paragraph/ifomithyphen", "c_omitHyphen", "body", K::On},
      {"paragraph/ifnbhyphens", "c_nonBreakingHyphens", "body", {}},
      {"paragraph/ifhyphapproved", "c_hyphenApprovedWords", "body", {}},
      {"paragraph/ifhyphlimitbks", "c_hyphenLimitBooks", "body", {}},
      {"paragraph/ifsylhyphens", "c_addSyllableBasedHyphens", "body", {}},
      {"paragraph/ifnothyphenate", "c_hyphenate", "body", K::Off},
      {"paragraph/ifusefallback", "c_useFallbackFont", "fontscript", {}},
      {"paragraph/missingchars", "t_missingChars", "fontscript", K::Text},
      // [poly]
      {"poly/fraction", "polyfraction_", "diglot", rule::percentFraction},
      // [slice]
      {"slice/ref", "t_sliceRef", "slice", {}},
      {"slice/word", "t_sliceWord", "slice", {}},
      {"slice/marker", "t_sliceMkr", "slice", {}},
      {"slice/length", "s_sliceLength", "slice", {}},
      // [cover]
      {"cover/makecoverpage", "c_makeCoverPage", "cover", K::On},
      {"cover/rtlbookbinding", "c_RTLbookBinding", "cover", K::TrueFalse},
      {"cover/includespine", "c_inclSpine", "cover", {}},
      {"cover/rotatespine", "fcb_rotateSpineText", "cover", {}},
      {"cover/overridepagecount", "c_overridePageCount", "cover", {}},
      {"cover/totalpages", "s_totalPages", "cover", {}},
      {"cover/coveradjust", "s_coverAdjust", "cover", {}},
      {"cover/weightorthick", "s_paperWidthOrThick", "cover", {}},
      {"cover/spineoverlapback", "s_spineOverlapBack", "cover", {}},
      {"cover/spineoverlapfront", "s_spineOverlapFront", "cover", {}},
      {"cover/papercalcunits", "r_paperCalc", "cover", {}},
      {"cover/covercropmarks", "c_coverCropMarks", "cover", {}},
      {"cover/coverbleed", "s_coverBleed", "cover", {}},
      {"cover/coverartbleed", "s_coverArtBleed", "cover", rule::valueElseZeroText},
      {"cover/makeseparatePDF", "c_coverSeparatePDF", "cover", {}},
      {"cover/spinewidth", "l_spineWidth", "cover", {}},
      // [covergen]
      {"covergen/textscale", "s_coverTextScale", "cover", {}},
      {"covergen/textcolor", "col_coverText", "cover", {}},
      {"covergen/useborder", "c_coverBorder", "cover", {}},
      {"covergen/borderstyle", "fcb_coverBorder", "cover", {}},
      {"covergen/bordercolor", "col_coverBorder", "cover", {}},
      {"covergen/useshading", "c_coverShading", "cover", {}},
      {"covergen/shadingcolor", "col_coverShading", "cover", {}},
      {"covergen/shadingalpha", "s_coverShadingAlpha", "cover", {}},
      {"covergen/imagealpha", "s_coverImageAlpha", "cover", {}},
      {"covergen/useimage", "c_coverSelectImage", "cover", {}},
      {"covergen/overwriteperiphs", "c_coverOverwritePeriphs", "cover", {}},
      // [finishing]
      {"finishing/pgsperspread", "fcb_pagesPerSpread", "finish", {}},
      {"finishing/rtlpagination", "c_RTLpagination", "finish", {}},
      {"finishing/foldfirst", "c_foldFirst", "finish", {}},
      {"finishing/scaletofit", "c_scaleToFit", "finish", {}},
      {"finishing/sheetsize", "ecb_sheetSize", "finish", {}},
      {"finishing/sheetsinsigntr", "s_sheetsPerSignature", "finish", {}},
      {"finishing/foldcutmargin", "s_foldCutMargin", "finish", {}},
      {"finishing/inclsettings", "c_inclSettingsInPDF", "finish", {}},
      {"finishing/extractinserts", "c_extractInserts", "finish", {}},
      {"finishing/extraxdvproc", "c_extraxdvproc", "finish", {}},
      {"finishing/spotcolor", "col_spotColor", "finish", {}},
      {"finishing/spottolerance", "s_spotColorTolerance", "finish", {}},
      // [color]
      {"color/spotcolrange", "s_spotColorTolerance", "finish", {}},
      // [header]
      {"header/ifshowbook", "c_rangeShowBook", "headfoot", K::FalseTrue},
      {"header/ifshowchapter", "c_rangeShowChapter", "headfoot", K::FalseTrue},
      {"header/ifshowverse", "c_rangeShowVerse", "headfoot", K::TrueFalse},
      {"header/chvseparator", "r_CVsep", "headfoot", rule::chapterVerseSeparator},
      {"header/ifrhrule", "c_rhrule", "headfoot", K::On},
      {"header/hdrleftside", "r_hdrLeft", "headfoot", {}},
      {"header/hdrleft", "ecb_hdrleft", "headfoot", K::Header},
      {"header/hdrcenterside", "r_hdrCenter", "headfoot", {}},
      {"header/hdrcenter", "ecb_hdrcenter", "headfoot", K::Header},
      {"header/hdrrightside", "r_hdrRight", "headfoot", {}},
      {"header/hdrright", "ecb_hdrright", "headfoot", K::Header},
      {"header/mirrorlayout", "c_mirrorpages", "headfoot", K::TrueFalse},
      // [footer]
      {"footer/ftrcenterside", "r_ftrCenter", "headfoot", {}},
      {"footer/ftrcenter", "ecb_ftrcenter", "headfoot", K::Header},
      {"footer/ifftrtitlepagenum", "c_pageNumTitlePage", "headfoot", K::On},
      {"footer/ifprintconfigname", "c_printConfigName", "headfoot", K::On},
      {"footer/noinkinmargin", "c_noinkinmargin", "layout", K::TrueFalse},
      // [notes]
      {"notes/frverseonly", "c_frVerseOnly", "noteref", {}},
      {"notes/includefootnotes", "c_includeFootnotes", "noteref", K::Off},
      {"notes/fneachnewline", "c_fneachnewline", "noteref", K::Off},
      {"notes/fnoverride", "c_fnOverride", "noteref", {}},
      {"notes/iffnautocallers", "c_fnautocallers", "noteref", K::TrueFalse},
      {"notes/fncallers", "t_fncallers", "noteref", rule::footnoteCallers},
      {"notes/fnresetcallers", "c_fnpageresetcallers", "noteref", K::On},
      {"notes/fnomitcaller", "c_fnomitcaller", "noteref", K::Off},
      {"notes/includexrefs", "c_includeXrefs", "noteref", K::Off},
      {"notes/showextxrefs", "c_extendedXrefs", "noteref", {}},
      {"notes/xreachnewline", "c_xreachnewline", "noteref", K::Off},
      {"notes/xroverride", "c_xrOverride", "noteref", {}},
      {"notes/ifxrautocallers", "c_xrautocallers", "noteref", K::TrueFalse},
      {"notes/xrcallers", "t_xrcallers", "noteref", rule::crossRefCallers},
      {"notes/xrresetcallers", "c_xrpageresetcallers", "noteref", K::On},
      {"notes/xromitcaller", "c_xromitcaller", "noteref", K::Off},
      {"notes/xrlocation", "r_xrpos", "noteref", rule::centreColumnLocation},
      {"notes/xrpos", "r_xrpos", "noteref", {}},
      {"notes/xrcolside", "fcb_colXRside", "noteref", {}},
      {"notes/xrcentrecolwidth", "s_centreColWidth", "noteref", rule::centreColumnWidth},
      {"notes/xrguttermargin", "s_xrGutterWidth", "noteref", rule::xrefGutterMargin},
      {"notes/xrcolrule", "c_xrColumnRule", "noteref", K::TrueFalse},
      {"notes/xrcolbottom", "c_xrColumnBottom", "noteref", K::TrueFalse},
      {"notes/xrcolalign", "c_xrSideAlign", "noteref", K::TrueFalse},
      {"notes/ifxrexternalist", "c_useXrefList", "noteref", K::Off},
      {"notes/xrlistsource", "fcb_xRefExtListSource", "noteref", {}},
      {"notes/xrextlistsource", "fcb_xRefExtListSource", "noteref", {}},
      {"notes/xrfilterbooks", "fcb_filterXrefs", "noteref", {}},
      {"notes/xrverseonly", "c_xoVerseOnly", "noteref", {}},
      {"notes/addcolon", "c_addColon", "noteref", {}},
      {"notes/keepbookwithrefs", "c_keepBookWithRefs", "noteref", {}},
      {"notes/glossaryfootnotes", "c_glossaryFootnotes", "noteref", {}},
      {"notes/fnpos", "r_fnpos", "noteref", {}},
      {"notes/columnnotes_", "r_fnpos", "noteref", rule::columnNotes},
      {"notes/endnotes_", "r_fnpos", "noteref", rule::endNotes},
      {"notes/iffootnoterule", "c_footnoterule", "noteref", K::Off},
      {"notes/ifxrefrule", "c_xrefrule", "noteref", K::Off},
      {"notes/ifstudynoterule", "c_studynoterule", "noteref", K::Off},
      {"notes/abovenotespace", "s_fnAboveSpace", "noteref", {}},
      {"notes/belownoterulespace", "s_fnBelowSpace", "noteref", {}},
      {"notes/fnruleposn", "fcb_fnHorizPosn", "noteref", {}},
      {"notes/fnruleindent", "s_fnIndent", "noteref", {}},
      {"notes/fnrulelength", "s_fnLength", "noteref", {}},
      {"notes/fnrulethick", "s_fnThick", "noteref", {}},
      {"notes/abovexrefspace", "s_xrAboveSpace", "noteref", {}},
      {"notes/belowxrefrulespace", "s_xrBelowSpace", "noteref", {}},
      {"notes/xrruleposn", "fcb_xrHorizPosn", "noteref", {}},
      {"notes/xrruleindent", "s_xrIndent", "noteref", {}},
      {"notes/xrrulelength", "s_xrLength", "noteref", {}},
      {"notes/xrrulethick", "s_xrThick", "noteref", {}},
      {"notes/abovestudyspace", "s_snAboveSpace", "noteref", {}},
      {"notes/belowstudyrulespace", "s_snBelowSpace", "noteref", {}},
      {"notes/snruleposn", "fcb_snHorizPosn", "noteref", {}},
      {"notes/snruleindent", "s_snIndent", "noteref", {}},
      {"notes/snrulelength", "s_snLength", "noteref", {}},
      {"notes/snrulethick", "s_snThick", "noteref", {}},
      {"notes/internotespace", "s_internote", "noteref", rule::interNoteSpace},
      {"notes/horiznotespacemin", "s_notespacingmin", "noteref", rule::noteSpaceMin},
      {"notes/horiznotespacemax", "s_notespacingmax", "noteref", rule::noteSpaceMax},
      // [studynotes]
      {"studynotes/includextfn", "c_extendedFnotes", "noteref", K::On},
      {"studynotes/showcallers", "c_ef_showCallers", "noteref", K::Off},
      {"studynotes/colgutterfactor", "s_ef_colgutterfactor", "noteref", rule::gutterFactor},
      {"studynotes/ifverticalrule", "c_ef_verticalrule", "noteref", K::TrueFalse},
      {"studynotes/internote", "s_ef_internote", "noteref", rule::oneDecimalElseZero},
      {"studynotes/colgutteroffset", "s_ef_colgutteroffset", "noteref", rule::oneDecimalElseZero},
      {"studynotes/includesidebar", "c_sidebars", "noteref", {}},
      {"studynotes/kstinclquestions", "c_kstQuestionsInclude", "noteref", {}},
      {"studynotes/kstoverview", "c_kstQuestionsOverview", "noteref", {}},
      {"studynotes/kstnumbered", "c_kstQuestionsNumbered", "noteref", {}},
      {"studynotes/kstshowrefs", "c_kstQuestionsRefs", "noteref", {}},
      {"studynotes/kstlangtag", "t_kstQuestionsLang", "noteref", {}},
      {"studynotes/filtercats", "c_filterCats", "noteref", {}},
      // [snippets]
      {"snippets/fancyintro", "c_prettyIntroOutline", "body", {}},
      {"snippets/pdfoutput", "fcb_outputFormat", "finish", {}},
      {"snippets/diglot", "c_diglot", "diglot", rule::asBoolean},
      {"snippets/fancyborders", "c_useOrnaments", "decorate", {}},
      // [viewer]
      {"viewer/findunbalanced", "c_findUnbalanced", none, {}},
      {"viewer/findcollisions", "c_findCollisions", none, {}},
      {"viewer/findwhitespace", "c_findWhitespace", none, {}},
      {"viewer/findrivers", "c_findRivers", none, {}},
      {"viewer/spacetoobig", "s_spaceEms", none, {}},
      // [thumbtabs]
      {"thumbtabs/ifthumbtabs", "c_thumbtabs", "thumbtabs", {}},
      {"thumbtabs/numtabs", "s_thumbtabs", "thumbtabs", {}},
      {"thumbtabs/length", "s_thumblength", "thumbtabs", {}},
      {"thumbtabs/height", "s_thumbheight", "thumbtabs", {}},
      {"thumbtabs/background", "col_thumbback", "thumbtabs", {}},
      {"thumbtabs/rotate", "c_thumbrotate", "thumbtabs", {}},
      {"thumbtabs/tabsoddonly", "c_tabsOddOnly", "thumbtabs", {}},
      {"thumbtabs/rotatetype", "fcb_rotateTabs", "thumbtabs", {}},
      {"thumbtabs/thumbtextmkr", "r_thumbText", "thumbtabs", {}},
      {"thumbtabs/restart", "c_thumbrestart", "thumbtabs", {}},
      {"thumbtabs/groups", "t_thumbgroups", "thumbtabs", {}},
      // [scripts]
      {"scripts/mymr/syllables", "c_scrmymrSyllable", "fontscript", {}},
      {"scripts/arab/lrcolon", "c_scrarabrefs", "fontscript", {}},
      {"scripts/indic/syllables", "c_scrindicSyllable", "fontscript", {}},
      {"scripts/indic/showhyphen", "c_scrindicshowhyphen", "fontscript", {}},
      {"scripts/cjk/grid", "c_scrcjkgrid", "fontscript", {}},
      {"scripts/cjk/halfpunc", "c_scrcjkhalfpunc", "fontscript", {}},
      // [strongsndx]
      {"strongsndx/showintext", "c_strongsShowInText", "strongs", {}},
      {"strongsndx/showall", "c_strongsShowAll", "strongs", {}},
      {"strongsndx/shownums", "c_strongsShowNums", "strongs", {}},
      {"strongsndx/showhebrew", "c_strongsHeb", "strongs", {}},
      {"strongsndx/showgreek", "c_strongsGrk", "strongs", {}},
      {"strongsndx/showindex", "c_strongsNdx", "strongs", {}},
      {"strongsndx/sourcelang", "c_strongsSrcLg", "strongs", {}},
      {"strongsndx/transliterate", "c_strongsTranslit", "strongs", {}},
      {"strongsndx/renderings", "c_strongsRenderings", "strongs", {}},
      {"strongsndx/definitions", "c_strongsDefn", "strongs", {}},
      {"strongsndx/keyvrsrefs", "c_strongsKeyVref", "strongs", {}},
      {"strongsndx/fallbackprj", "fcb_strongsFallbackProj", "strongs", {}},
      {"strongsndx/majorlang", "fcb_strongsMajorLg", "strongs", {}},
      {"strongsndx/nocomments", "c_strongsNoComments", "strongs", {}},
      {"strongsndx/wildcards", "fcb_strongswildcards", "strongs", {}},
      {"strongsndx/raglines", "s_strongRag", "strongs", {}},
      {"strongsndx/ndxbookid", "fcb_strongsNdxBookId", "strongs", {}},
      {"strongsndx/twocols", "c_strongs2cols", "strongs", {}},
      {"strongsndx/openineditor", "c_strongsOpenIndex", "strongs", {}},
      // [import]
      {"import/impsource", "r_impSource", none, {}},
      {"import/impsourcepdf", "btn_impSource_pdf", none, rule::importSourcePath},
      {"import/project", "fcb_impProject", none, {}},
      {"import/config", "ecb_impConfig", none, {}},
      {"import/imptarget", "r_impTarget", none, {}},
      {"import/imptgtfolder", "btn_tgtFolder", none, rule::importTargetPath},
      {"import/tgtproject", "ecb_targetProject", none, {}},
      {"import/tgtconfig", "ecb_targetConfig", none, {}},
      {"import/everything", "c_impEverything", none, {}},
      {"import/layout", "c_impLayout", none, {}},
      {"import/fontsscript", "c_impFontsScript", none, {}},
      {"import/styles", "c_impStyles", none, {}},
      {"import/overrideAllstyles", "c_sty_OverrideAllStyles", none, {}},
      {"import/pictures", "c_impPictures", none, {}},
      {"import/addnewpics", "c_impPicsAddNew", none, {}},
      {"import/deloldpics", "c_impPicsDelOld", none, {}},
      {"import/imppics", "r_impPics", none, {}},
      {"import/captions", "c_pic_Captions", none, {}},
      {"import/sizeposn", "c_pic_SizePosn", none, {}},
      {"import/copyright", "c_pic_Copyright", none, {}},
      {"import/other", "c_impOther", none, {}},
      {"import/body", "c_oth_Body", none, {}},
      {"import/notesrefs", "c_oth_NotesRefs", none, {}},
      {"import/headerfooter", "c_oth_HeaderFooter", none, {}},
      {"import/tabsborders", "c_oth_ThumbTabs", none, {}},
      {"import/advanced", "c_oth_Advanced", none, {}},
      {"import/frontmatter", "c_oth_FrontMatter", none, {}},
      {"import/overwitefrtmatter", "c_oth_OverwriteFrtMatter", none, {}},
      {"import/cover", "c_oth_Cover", none, {}},
  };
}

}  // namespace

ModelMap::ModelMap(std::vector<ModelInfo> entries) : entries_(std::move(entries)) {
  // emplace keeps the first position when two rows come to the same normalised key, so a later one
  // stays in entries_ but cannot be found by key. The index holds positions in entries_, so the
  // entries must not be reordered or removed once it is built.
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(normalisedKey(entries_[i].texname), i);
}

const ModelMap& ModelMap::table() {
  // Built on the first call; the language makes the initialisation of a local static safe when
  // several threads arrive at once. Later calls get the same unchanging map, so pointers from find
  // and references to its entries may be kept while the program runs.
  static const ModelMap map(tableRows());
  return map;
}

const ModelInfo* ModelMap::find(std::string_view key) const {
  // The key is normalised as in the constructor, so cover/MakeSeparatePDF finds the row written
  // cover/makeseparatePDF, while Cover/makeseparatepdf finds nothing, since sections keep their
  // case. An unknown key gives null and leaves the decision to the caller.
  auto it = index_.find(normalisedKey(key));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

const ModelInfo& ModelMap::operator[](std::string_view key) const {
  auto info = find(key);
  // For callers that need the row to exist; the message is the one jobSetting gives for a key the
  // job lacks.
  if (!info) throw MissingKeyError(markweft::messages::unknownKey(key));
  return *info;
}

std::shared_ptr<const SettingKeyTable> ModelMap::keyTable() const {
  // The program has one key map (the constructor is private), so one key
  // table serves every view model.
  static const std::shared_ptr<const SettingKeyTable> shared = [this] {
    // Runs once, on the first call. The texts are copied out of the rows into strings, so the key
    // table owns what it holds and does not refer back to this map.
    std::vector<SettingKey> keys;
    keys.reserve(entries_.size());
    // Keeps a missing widget or category missing, instead of turning it into an empty string that
    // would look like an id.
    auto str = [](std::optional<std::string_view> s) {
      return s ? std::optional<std::string>(std::string(*s)) : std::nullopt;
    };
    // The keys go in as the rows spell them, in table order and with the option's case kept.
    for (const auto& e : entries_) keys.push_back({std::string(e.texname), str(e.widget), str(e.category)});
    return std::make_shared<const SettingKeyTable>(std::move(keys));
  }();
  // The static keeps a share of its own, so the table stays alive when the last view model that
  // uses it is gone.
  return shared;
}

}  // namespace vellumix
