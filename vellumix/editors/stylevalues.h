// The value layer of the style model (styleditor.h): how stylesheet text
// becomes the values the model holds and back, which values a stylesheet
// stack may hold, when an own value counts as different from its base value,
// and how keys are written.
//
// Internal forms, by key (the field table, `fieldFor`):
//   bold, italic, superscript, smallcaps           boolean ("" true, "-" false)
//   underline                                      whole number (0, 1, other)
//   firstlineindent, leftmargin, rightmargin,
//   nonjustifiedfill, linespacing                  number as written
//   raise, baseline, callerraise, notecallerraise  length in points
//   fontsize, spacebefore, spaceafter              number / 12 (12 is 1.0)
//   font                                           font reference
//   textproperties, occursunder                    word set: a list of words in
//                                                  order of position, each once
//   bordercolor, borderfillcolor, bgimagecolor,
//   bgcolor                                        "x" and six upper-case hex
//                                                  digits
//   bgimage, fgimage                               path without quotes
// Every other key holds its text.  A from-converter given a value already in
// internal form returns it unchanged, so mapping in twice changes nothing.
//
// A cleared value.  The stylesheet format cannot remove a key that a
// stylesheet lower in the stack sets; a configuration clears such a key by
// writing it with an empty value.  So for the keys held as numbers, lengths,
// colours and paths a blank text (for numbers and lengths also one that is
// only a "#" comment) reads as the empty text, stays so through the
// constraints, and is written as the key and a blank; the other keys read it
// as their own empty form (true, 1, no words).
//
// Numbers are written locale-independently (f2s).  Everything here is a pure
// function of its arguments, except the conversions that consult a style
// model (lengths in em and ex, fonts), which read it and its view model on
// the model's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/setting.h"

namespace vellumix {

class StyleEditor;

// ---- the field table ----

// How the field table converts a key's values.
enum class StyleField {
  Text,      // not in the table: the text as it stands
  Bool,      // fromBool / toBool
  Tri,       // fromtri / totri
  Float,     // fromFloat / toFloat
  Points,    // asFloatPts / toFloatPts
  Twelfths,  // from12 / to12
  Font,      // fromFont / toFont
  Set,       // fromSet / toSet
  Colour,    // fromOneMax / toOneMax
  FileName,  // fromFileName / toFileName
};

// The field of a key (compared in lower case).
StyleField fieldFor(std::string_view key);

// ---- converters: stylesheet text to internal form and back ----

// A boolean unchanged; a text (comment cut) is false only when it is "-", so
// the empty text is true.  Other values count by their truth.
SettingValue fromBool(const SettingValue& v);
// "" for true, "-" for false.
std::string toBool(const SettingValue& v);

// 1 for no value and for a blank text, 0 for "-", else the text's whole
// number (0 when it is none); a value that is no text comes back unchanged.
SettingValue fromtri(const SettingValue& v);
// "-" for 0, "" for 1, else the number's decimal text.
std::string totri(const SettingValue& v);

// A number unchanged; a text (comment cut) as a number, 0.0 when it is none.
SettingValue fromFloat(const SettingValue& v);
// f2s of the number; a text is written as it stands.
std::string toFloat(const SettingValue& v);

// A number unchanged; a text (comment cut) as a number divided by 12, 0.0
// when it is none.
SettingValue from12(const SettingValue& v);
// f2s of twelve times the number.
std::string to12(const SettingValue& v);

// A length in points.  A number comes back unchanged.  A text (comment cut)
// "<number><unit>" with blanks allowed around the unit: no unit, "pt" (any
// case) or no marker give the number itself, "in" times 72.27, "mm" times
// 72.27 / 25.4; "em" is the marker's font size (its FontSize, a factor, times
// the body size `s_fontsize`) and "ex" half of it, when both are known; any
// other unit gives the number.  Text of another shape is read as a number, or
// 0.0.  The marker is `marker`, else the model's current marker; without a
// model there is none.
SettingValue asFloatPts(const SettingValue& v, const StyleEditor* se = nullptr,
                        const std::optional<std::string>& marker = std::nullopt);
// f2s of the number and " pt".
std::string toFloatPts(const SettingValue& v);

// A word set unchanged; a text split at white space, each word once, at its
// last position.
SettingValue fromSet(const SettingValue& v);
// The words in order, joined by blanks; a text as it stands.
std::string toSet(const SettingValue& v);

// Any colour text (see textocol) as TeX's "x" and six upper-case hex digits.
SettingValue fromOneMax(const SettingValue& v);
// The colour as three numbers joined by blanks, each channel divided by 256
// with two decimals (x7F7F7F is "0.50 0.50 0.50"); a channel that would not
// read back the same (fromOneMax multiplies by 255 and truncates) is written
// as the middle of its span with three decimals (xFA0000 is "0.982 0.00
// 0.00"), so a colour reads back unchanged.
std::string toOneMax(const SettingValue& v);

// "\ " becomes a blank and double quotes are taken off both ends.
SettingValue fromFileName(const SettingValue& v);
// Every backslash becomes "/", and a non-empty text that does not begin with
// a double quote is put between double quotes.
std::string toFileName(const SettingValue& v);

// The marker's font (`marker`, else the model's current one), whatever the
// value: FontName from the marker's own values, else from its base values;
// its features, Graphite space, Bold and Italic by the model's getval.  No
// value when no FontName is found.
SettingValue fromFont(const StyleEditor& se, const std::optional<std::string>& marker = std::nullopt);
// Writes the font into the marker's own values (see FontRef::updateTeXStyle):
// the body's regular font `bl_fontR` is the regular font, `force` is on when
// the base values hold a font, and `noStyles` leaves Bold and Italic alone.
// FontName goes straight into the own values, the other keys through the
// model's setval.
void toFont(StyleEditor& se, const SettingValue& v, const std::string& marker, bool noStyles = false);

// A key's value read from stylesheet text, or given by a caller to be mapped
// in: the key's from-converter applied (the font one consults `se`).
SettingValue mapIn(const StyleEditor& se, std::string_view key, const SettingValue& v,
                   const std::optional<std::string>& marker);

// ---- comparing and writing values ----

// Whether an own value counts as equal to its base value for writing:
// exactly one missing differs; lengths compare in points; word sets by their
// words; values that read as numbers (booleans as 1 and 0) when they differ
// by less than 0.005; otherwise as values, an empty or false value counting
// as the empty text except for bold, italic and smallcaps.
bool _eq_val(const SettingValue& base, const SettingValue& own, std::string_view key,
             const StyleEditor* se = nullptr);

// The text of a value as a stylesheet line holds it: the key's to-converter
// first (not the font one), then a list as its members sorted, each written
// so, joined by blanks; a decimal number through f2s; other values as text.
// A cleared value (the empty text) is the empty text.
std::string _str_val(const SettingValue& v, std::string_view key);

// Why a stylesheet text cannot be read as the key's kind of value ("not a
// number"), or no value when the from-converter reads it as written.  Only
// numbers, lengths and on/off/number switches can fail.
std::optional<std::string> unreadableValue(std::string_view key, std::string_view text);

// Equality of stored values: numbers and booleans by number (true == 1 ==
// 1.0), all else by kind and content ("1" is not 1.0).
bool sameValue(const SettingValue& a, const SettingValue& b);

// The written form of a key: title case ("Endmarker", "Fontscale"), or the
// listed form of the 72 keys written otherwise ("FontSize", "ztexFontFeatures").
std::string normmkr(std::string_view key);
// The listed forms, in the table's order.
const std::vector<std::string>& mkrexceptions();

// ---- key groups and aliases ----

// Keys whose false or empty values compare as they are: bold, italic,
// smallcaps.
bool isBinaryKey(std::string_view key);
// Keys compared as lengths: raise, baseline, callerraise, notecallerraise.
bool isAbsoluteKey(std::string_view key);
// The 18 markers that stand for their numbered record ("q" for "q1").
const std::vector<std::string>& aliases();
bool isAlias(std::string_view marker);

// ---- constraints ----

// A test that a stylesheet stack's value must pass, with its text for the
// log.  Bounds and values are written as the shortest decimal with at least
// one decimal ("0.0", "10.0").
class StyleConstraint {
 public:
  virtual ~StyleConstraint() = default;
  virtual bool test(const SettingValue& v) const = 0;
  virtual std::string text() const = 0;
};
using StyleConstraintPtr = std::shared_ptr<const StyleConstraint>;

// The value's lower case is one of the names: "in a, b, c".
StyleConstraintPtr CEnum(std::vector<std::string> names);
// The value reads as a number from `first` to `last`: "in range(0.1, 10.0)".
StyleConstraintPtr CRange(double first, double last);
// The same from 0.0.
StyleConstraintPtr CRange(double last);
// The value reads as a number equal to `v`: "== 0.0".
StyleConstraintPtr CValue(double v);
// The inner constraint fails: "not(== 0.0)".
StyleConstraintPtr CNot(StyleConstraintPtr inner);

// The constraint of a key (lower case): texttype, styletype, fontsize,
// fontscale, raise, linespacing; null for any other key.
const StyleConstraint* constraintFor(std::string_view key);

}  // namespace vellumix
