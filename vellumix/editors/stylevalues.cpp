/*
 * Converts style values between the text of a stylesheet and the typed values an editor works
 * with, choosing the conversion by key. A field table gives each key a kind; mapIn picks the
 * reader for that kind and _str_val the matching writer. Fonts take another path: they are put
 * together from several keys of a marker through record views, and toFont writes them back into
 * the editor's own sheet. The same table decides which texts are reported as unreadable, while
 * comparison and constraints go by key groups of their own. Readers pass numbers through as
 * already converted, so raw input must reach them as text.
 */
#include "vellumix/editors/stylevalues.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "markweft/numtext.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {
namespace {

// ---- small helpers ----

// The text with a "#" comment (and the blanks before it) cut off.
std::string cutComment(std::string_view s) {
  // Without a "#" the text comes back with its trailing blanks, which is why the callers strip the
  // result as well.
  auto hash = s.find('#');
  if (hash == std::string_view::npos) return std::string(s);
  return markweft::rstrip(s.substr(0, hash));
}

// Lets the key lookups skip making a lowered copy when the key is already in lower case.
bool hasUpperAscii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The words of a text between white space, as markweft::split gives them;
// a text of ASCII is cut byte by byte.
std::vector<std::string> wordsOf(std::string_view s) {
  // Built once from markweft::isSpace, so that the byte loop below and markweft::split agree on
  // what a blank is.
  static const auto blank = [] {
    std::array<bool, 128> t{};
    for (char32_t c = 0; c < 128; ++c) t[c] = markweft::isSpace(c);
    return t;
  }();
  // One byte of 0x80 or more sends the whole text to markweft::split: the table has 128 entries,
  // and such a byte would index past its end.
  if (!std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return markweft::split(s);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blank[static_cast<unsigned char>(s[i])]) ++i;
    // Trailing blanks end here, before an empty word could be added: "  a b " gives "a" and "b".
    if (i == s.size()) break;
    const std::size_t start = i;
    while (i < s.size() && !blank[static_cast<unsigned char>(s[i])]) ++i;
    out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

// A number's value: booleans are 1 and 0, texts are read as a person writes
// a number; no value for anything else.
std::optional<double> numberOf(const SettingValue& v) {
  if (auto b = v.boolean()) return *b ? 1.0 : 0.0;
  if (auto i = std::get_if<long long>(&v.variant())) return static_cast<double>(*i);
  if (auto d = std::get_if<double>(&v.variant())) return *d;
  if (auto t = v.text()) return markweft::parseFloat(*t);
  return std::nullopt;
}

// A text as a finite number: "inf" and "nan", and numbers too large for a
// double, are no numbers in a stylesheet (they could not be written back).
std::optional<double> finiteNumber(std::string_view text) {
  auto n = markweft::parseFloat(text);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// A number or a boolean held as such (not a number written as text).
bool isNumeric(const SettingValue& v) { return v.isNumber() || v.boolean(); }

// The text a converter reads: a text as it is, anything else as its text.
std::string textOf(const SettingValue& v) {
  if (auto t = v.text()) return *t;
  return settingText(v);
}

// A text that is empty once its comment is cut: a cleared value.
bool isClearedText(const SettingValue& v, std::string* cut = nullptr) {
  // Anything but a text returns at once and leaves cut untouched, so a caller's string stays empty
  // and is then read as a number like any other text.
  auto t = v.text();
  if (!t) return false;
  std::string c = markweft::strip(cutComment(*t));
  if (cut) *cut = c;
  return c.empty();
}

// std::to_chars takes no notice of the locale, so the decimal mark is a point wherever the program
// runs, as a stylesheet needs.
std::string fixedPlaces(double x, int places) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, places);
  return std::string(buf, res.ptr);
}
std::string fixed2(double x) { return fixedPlaces(x, 2); }
std::string fixed3(double x) { return fixedPlaces(x, 3); }

std::string shortestDecimal(double x) { return markweft::floatRepr(x); }

// The words of a text, or of a list, in order of their last position.
// The words are sorted with their positions, so that each word's last
// position is the last of its run.
SettingList wordsByLastPosition(std::vector<std::string> words) {
  // A style's words (a few, or a few dozen markers) are compared directly.
  if (words.size() <= 48) {
    SettingList out;
    out.reserve(words.size());
    // A word is kept if no equal word follows it, so "a b a" gives "b a". Moving it out is
    // harmless, because later searches look only at the words after it.
    for (std::size_t i = 0; i < words.size(); ++i)
      if (std::find(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end(), words[i]) == words.end())
        out.push_back(std::move(words[i]));
    return out;
  }
  // The views point into words, so words must stay unchanged until keep is filled; the moves wait
  // for the last loop.
  std::vector<std::pair<std::string_view, std::size_t>> sorted;
  sorted.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) sorted.emplace_back(words[i], i);
  // Pairs sort by word and then by position: "a b a" becomes (a,0), (a,2), (b,1). The last of each
  // run is kept, here positions 2 and 1, and the final loop restores the original order, "b a".
  std::sort(sorted.begin(), sorted.end());
  std::vector<bool> keep(words.size());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (i + 1 == sorted.size() || sorted[i + 1].first != sorted[i].first) keep[sorted[i].second] = true;
  SettingList out;
  out.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i)
    if (keep[i]) out.push_back(std::move(words[i]));
  return out;
}

}  // namespace

// ---- the field table ----

StyleField fieldFor(std::string_view key) {
  // Every stylesheet line asks, most for a key not in the table: the length
  // tells all but a few apart before any text is compared.
  using F = StyleField;
  auto find = [](std::string_view k) {
    using E = std::pair<std::string_view, F>;
    // Taking name[0] and k[0] is possible because the length was switched on first, so neither is
    // empty. A key that merely shares a length with an entry is mostly dismissed by its first
    // letter.
    auto among = [&](std::initializer_list<E> entries) {
      for (const auto& [name, field] : entries)
        if (name[0] == k[0] && name == k) return field;
      return F::Text;
    };
    // A new key must be entered in lower case and under the case of its own length, or it is not
    // found and counts as Text.
    switch (k.size()) {
      case 4: return among({{"bold", F::Bool}, {"font", F::Font}});
      case 5: return among({{"raise", F::Points}});
      case 6: return among({{"italic", F::Bool}});
      case 7: return among({{"bgcolor", F::Colour}, {"bgimage", F::FileName}, {"fgimage", F::FileName}});
      case 8: return among({{"baseline", F::Points}, {"fontsize", F::Twelfths}});
      case 9: return among({{"smallcaps", F::Bool}, {"underline", F::Tri}});
      case 10: return among({{"leftmargin", F::Float}, {"spaceafter", F::Twelfths}});
      case 11:
        return among({{"superscript", F::Bool}, {"rightmargin", F::Float}, {"linespacing", F::Float},
                      {"callerraise", F::Points}, {"spacebefore", F::Twelfths}, {"occursunder", F::Set},
                      {"bordercolor", F::Colour}});
      case 12: return among({{"bgimagecolor", F::Colour}});
      case 14: return among({{"textproperties", F::Set}});
      case 15:
        return among({{"firstlineindent", F::Float}, {"notecallerraise", F::Points}, {"borderfillcolor", F::Colour}});
      case 16: return among({{"nonjustifiedfill", F::Float}});
      default: return F::Text;
    }
  };
  return hasUpperAscii(key) ? find(markweft::lowerAscii(key)) : find(key);
}

// ---- converters ----

SettingValue fromBool(const SettingValue& v) {
  // For a text only "-" means off, and an empty text means on: a key that stands in the sheet
  // without a value is switched on. With its comment cut, "- # none" is off too.
  if (v.boolean()) return v;
  if (!v.text()) return truthy(v);
  return markweft::strip(cutComment(*v.text())) != "-";
}

// Texts go through fromBool first, so "- # none" is written as a bare "-". Its result for a text
// is a boolean, so the dereference holds.
std::string toBool(const SettingValue& v) {
  bool on = v.text() ? *fromBool(v).boolean() : truthy(v);
  return on ? "" : "-";
}

// A missing or empty value is on (1) and "-" is off (0). Other whole numbers are kept, so "2"
// stays 2, and words that are no number count as off. A value that is not a text is returned as it
// is.
SettingValue fromtri(const SettingValue& v) {
  if (v.isNone()) return 1LL;
  if (!v.text()) return v;
  std::string t = markweft::strip(*v.text());
  if (t.empty()) return 1LL;
  if (t == "-") return 0LL;
  if (auto n = markweft::parseInt(t)) return *n;
  // A run of digits too long for a number still means "on" (any number but
  // 0 does): the largest number stands for it.
  if (auto n = markweft::parseFloat(t); n && std::isfinite(*n) && *n != 0)
    return *n > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
  return 0LL;
}

// Mirrors fromtri: 1 is written as an empty text and 0 as "-", while other numbers keep their
// digits. A text is read by fromtri first, so "1" also comes out empty.
std::string totri(const SettingValue& v) {
  SettingValue n = v.text() ? fromtri(v) : v;
  if (auto b = n.boolean()) return *b ? "" : "-";
  if (auto i = std::get_if<long long>(&n.variant())) {
    if (*i == 0) return "-";
    if (*i == 1) return "";
  }
  if (auto d = std::get_if<double>(&n.variant())) {
    if (*d == 0) return "-";
    if (*d == 1) return "";
    return f2s(*d);
  }
  return settingText(n);
}

// A cleared text stays an empty text and does not become 0, so that "no value" and "zero" can
// still be told apart. An unreadable text does become 0: "1.5 # wide" gives 1.5 and "wide" gives
// 0.
SettingValue fromFloat(const SettingValue& v) {
  if (isNumeric(v)) return v;
  std::string t;
  if (isClearedText(v, &t)) return std::string();
  return finiteNumber(t).value_or(0.0);
}

std::string toFloat(const SettingValue& v) {
  if (isNumeric(v)) return f2s(*numberOf(v));
  return textOf(v);
}

// The text counts twelfths, so "18" is held as 1.5. Numbers are taken as already converted and are
// not divided again, which makes a second pass harmless.
SettingValue from12(const SettingValue& v) {
  if (isNumeric(v)) return v;
  std::string t;
  if (isClearedText(v, &t)) return std::string();
  auto n = finiteNumber(t);
  return n ? *n / 12.0 : 0.0;
}

// Multiplies back what from12 divided: 1.5 is written as 18. A text is still in twelfths and goes
// out as it is.
std::string to12(const SettingValue& v) {
  if (isNumeric(v)) return f2s(*numberOf(v) * 12);
  return textOf(v);
}

// Reads a length into points. A number is taken to be in points already, a cleared text stays
// empty, and what cannot be read as a length or number becomes 0.
SettingValue asFloatPts(const SettingValue& v, const StyleEditor* se, const std::optional<std::string>& marker) {
  if (isNumeric(v)) return v;
  std::string t;
  if (isClearedText(v, &t)) return std::string();
  // Group 1 is the number and group 2 the unit, matched lazily so that blanks at the end stay out
  // of it. "12 pt" gives "12" and "pt". A form such as ".5", which the pattern refuses, is tried
  // as a plain number.
  static const markweft::Regex lengthRe(R"(^\s*(-?\d+(?:\.\d+)?)\s*(\D*?)\s*$)");
  auto m = lengthRe.match(t);
  if (!m) return finiteNumber(t).value_or(0.0);
  double n = finiteNumber(m->group(1)).value_or(0.0);
  std::string unit = m->group(2);
  // The marker passed in goes before the editor's current one. If neither is there, the number is
  // returned without its unit being applied.
  std::optional<std::string> mkr = marker ? marker : (se ? se->marker : std::nullopt);
  if (unit.empty() || markweft::lowerAscii(unit) == "pt" || !mkr) return n;
  // TeX counts 72.27 points to the inch, and an inch is 25.4 mm, so "10mm" becomes about 28.45.
  if (unit == "in") return n * 72.27;
  if (unit == "mm") return n * 72.27 / 25.4;
  if (unit != "em" && unit != "ex") return n;
  // An em is the marker's font size ratio times the body size. With a ratio of 1.5 and a body of
  // 10, "2em" is 30 points, and "2ex" is 15, as an ex counts for half an em. If either factor is
  // missing, the number is returned unscaled.
  auto ratio = se ? numberOf(se->getval(*mkr, "fontsize", {}, {})) : std::nullopt;
  if (!ratio) return n;
  auto body = numberOf(se->model().get("s_fontsize"));
  if (!body) return n;
  double em = *ratio * *body;
  return unit == "em" ? n * em : n * em / 2;
}

// Held numbers are in points, so that is the unit written, whatever unit the text once had.
std::string toFloatPts(const SettingValue& v) {
  if (isNumeric(v)) return f2s(*numberOf(v)) + " pt";
  return textOf(v);
}

// Lists, texts and other values all end as a list of distinct words, each at its last position.
SettingValue fromSet(const SettingValue& v) {
  if (auto l = v.list()) return wordsByLastPosition(*l);
  if (auto t = v.text()) return wordsByLastPosition(wordsOf(*t));
  return wordsByLastPosition(wordsOf(settingText(v)));
}

// Keeps the order of the list, unlike the sorted lists that _str_val writes for plain text keys.
std::string toSet(const SettingValue& v) {
  if (auto l = v.list()) return markweft::join(*l, " ");
  return textOf(v);
}

// Goes by way of textocol, so what is stored has the form coltotex gives, however the colour was
// written.
SettingValue fromOneMax(const SettingValue& v) {
  if (v.text() && markweft::isBlank(*v.text())) return std::string();  // "#" begins a colour here
  return coltotex(textocol(textOf(v)));
}

std::string toOneMax(const SettingValue& v) {
  std::string rgb = textocol(textOf(v));  // "rgb(r,g,b)"
  // If the brackets are not found, parts stays empty and the loop below reads each missing channel
  // as 0.
  auto open = rgb.find('('), close = rgb.rfind(')');
  std::vector<std::string> parts;
  if (open != std::string::npos && close != std::string::npos && close > open)
    parts = markweft::split(rgb.substr(open + 1, close - open - 1), ",");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < 3; ++i) {
    double c = std::trunc(i < parts.size() ? markweft::parseFloat(parts[i]).value_or(0.0) : 0.0);
    // Read back, a number is multiplied by 255 and truncated (textocol).
    // Where two decimals of c / 256 do not give c again, three decimals of
    // the middle of c's span do.
    std::string text = fixed2(c / 256.0);
    // For c = 128, two decimals give "0.50", which reads back as 127. The middle of the span,
    // 128.5 / 255, gives "0.504", and 0.504 * 255 = 128.52 reads back as 128. Rounding to three
    // decimals shifts the product by at most 0.13, so it cannot leave the span.
    if (std::trunc(markweft::parseFloat(text).value_or(0.0) * 255) != c) text = fixed3((c + 0.5) / 255.0);
    out.push_back(text);
  }
  return markweft::join(out, " ");
}

SettingValue fromFileName(const SettingValue& v) {
  std::string t = textOf(v);
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == ' ') continue;
    out += t[i];
  }
  return markweft::strip(out, "\"");
}

// Turns backslashes into slashes and puts the name in quotes, which fromFileName takes off again.
// An empty name stays empty, and one that already begins with a quote gets no second pair.
std::string toFileName(const SettingValue& v) {
  std::string t = textOf(v);
  std::replace(t.begin(), t.end(), '\\', '/');
  if (!t.empty() && t[0] != '"') t = "\"" + t + "\"";
  return t;
}

// ---- fonts ----

namespace {

// A marker's font keys as the font reference reads them: FontName from the
// own values, else the base values; the rest through the model's getval.
class FontReadView : public StyleRecord {
 public:
  // Keeps a reference to the editor, so the view must not outlive it; fromFont uses it as a
  // temporary within one call.
  FontReadView(const StyleEditor& se, std::string marker) : se_(se), marker_(std::move(marker)) {}
  std::optional<markweft::Value> get(const std::string& key) const override {
    std::string k = markweft::lowerAscii(key);
    SettingValue v;
    if (k == "fontname") {
      // The own sheet comes first, so its name hides the base one. A record without the key does
      // not end the search.
      for (const StyleLayer* layer : {&se_.sheet, &se_.basesheet}) {
        auto rec = layer->find(marker_);
        if (rec == layer->end()) continue;
        if (auto p = rec->second.getptr(k)) {
          v = *p;
          break;
        }
      }
    } else {
      v = se_.getval(marker_, k, {}, {});
    }
    if (v.isNone()) return std::nullopt;
    return v.toValue();
  }
  // Reading a font must not change the sheet, so both writing methods do nothing here.
  void set(const std::string&, const markweft::Value&) override {}
  void erase(const std::string&) override {}

 private:
  const StyleEditor& se_;
  std::string marker_;
};

// A marker's own values as the font reference writes them (see toFont).
class FontWriteView : public StyleRecord {
 public:
  FontWriteView(StyleEditor& se, std::string marker) : se_(se), marker_(std::move(marker)) {}
  std::optional<markweft::Value> get(const std::string& key) const override {
    // Looks at the own sheet alone, so a base value is reported as absent. find is used because
    // operator[] would add an empty record for the marker just by asking.
    auto rec = se_.sheet.find(marker_);
    if (rec == se_.sheet.end()) return std::nullopt;
    auto p = rec->second.getptr(markweft::lowerAscii(key));
    if (!p) return std::nullopt;
    return p->toValue();
  }
  void set(const std::string& key, const markweft::Value& value) override {
    // The font name goes straight into the own sheet, creating the marker's record if need be,
    // while the other keys pass through setval like any edit.
    std::string k = markweft::lowerAscii(key);
    if (k == "fontname")
      se_.sheet[marker_].set(k, SettingValue(value));
    else
      se_.setval(marker_, k, SettingValue(value), StyleSetOptions{});
  }
  // Removes the key from the own sheet only; a value in the base sheet stays.
  void erase(const std::string& key) override {
    auto rec = se_.sheet.find(marker_);
    if (rec != se_.sheet.end()) rec->second.erase(markweft::lowerAscii(key));
  }

 private:
  StyleEditor& se_;
  std::string marker_;
};

}  // namespace

// Gives an empty value when there is neither a given nor a current marker, or when the marker's
// keys make up no font.
SettingValue fromFont(const StyleEditor& se, const std::optional<std::string>& marker) {
  std::optional<std::string> mkr = marker ? marker : se.marker;
  if (!mkr) return {};
  auto font = FontRef::fromTeXStyle(FontReadView(se, *mkr));
  if (!font) return {};
  return SettingValue(*font);
}

// Writes the font into the marker's keys through FontWriteView. A value that holds no font changes
// nothing.
void toFont(StyleEditor& se, const SettingValue& v, const std::string& marker, bool noStyles) {
  const FontRef* f = v.font();
  if (!f) return;
  // Working on a copy leaves the caller's font as it was, whatever updateTeXStyle does to its own.
  FontRef font = f->copy();
  std::optional<FontRef> regular;
  if (const FontRef* r = se.model().get("bl_fontR").font()) regular = *r;
  // Set when the base sheet gives this marker a font under either key, and handed to
  // updateTeXStyle with the regular font.
  bool force = false;
  if (auto base = se.basesheet.find(marker); base != se.basesheet.end())
    force = base->second.contains("font") || base->second.contains("fontname");
  FontWriteView view(se, marker);
  font.updateTeXStyle(view, regular, {.force = force, .noStyles = noStyles});
}

SettingValue mapIn(const StyleEditor& se, std::string_view key, const SettingValue& v,
                   const std::optional<std::string>& marker) {
  // The Font case does not look at v: a font is read from the marker's keys, not from one text.
  // The marker is otherwise used for Points alone, where em and ex depend on its font size.
  switch (fieldFor(key)) {
    case StyleField::Text:
      return v;
    case StyleField::Bool:
      return fromBool(v);
    case StyleField::Tri:
      return fromtri(v);
    case StyleField::Float:
      return fromFloat(v);
    case StyleField::Points:
      return asFloatPts(v, &se, marker);
    case StyleField::Twelfths:
      return from12(v);
    case StyleField::Font:
      return fromFont(se, marker);
    case StyleField::Set:
      return fromSet(v);
    case StyleField::Colour:
      return fromOneMax(v);
    case StyleField::FileName:
      return fromFileName(v);
  }
  return v;
}

// ---- comparing and writing ----

std::optional<std::string> unreadableValue(std::string_view key, std::string_view text) {
  // Only numbers and lengths can be unreadable.
  const StyleField field = fieldFor(key);
  // No result means that the text can be read; otherwise the result is the reason why not, worded
  // for a message.
  if (field != StyleField::Tri && field != StyleField::Float && field != StyleField::Twelfths &&
      field != StyleField::Points)
    return std::nullopt;
  // A text that is empty or a mere comment is a cleared value, not an unreadable one.
  std::string t = markweft::strip(cutComment(text));
  if (t.empty()) return std::nullopt;
  switch (field) {
    case StyleField::Tri:
      if (t == "-" || markweft::parseInt(t)) return std::nullopt;
      // A finite number that parseInt refuses, such as a run of thirty digits, gets its own
      // reason, apart from plain words.
      return finiteNumber(t) ? "a number out of range" : "neither \"-\" nor a whole number";
    case StyleField::Float:
    case StyleField::Twelfths:
      return finiteNumber(t) ? std::nullopt : std::optional<std::string>("not a number");
    case StyleField::Points: {
      // Must stay the same as the pattern in asFloatPts, or a length could be reported that is
      // read there without trouble. Since any unit matches, "12xyz" is not reported.
      static const markweft::Regex lengthRe(R"(^\s*(-?\d+(?:\.\d+)?)\s*(\D*?)\s*$)");
      return lengthRe.match(t) || finiteNumber(t) ? std::nullopt : std::optional<std::string>("not a length");
    }
    default:
      return std::nullopt;
  }
}

// Numbers and booleans are compared by value, so 1, 1.0 and true are the same. There is no
// tolerance here, unlike in _eq_val.
bool sameValue(const SettingValue& a, const SettingValue& b) {
  if (isNumeric(a) && isNumeric(b)) return *numberOf(a) == *numberOf(b);
  return a == b;
}

// Tells whether an own value says the same as the base value. The tests run from the special to
// the general, so their order matters; a missing value equals only another missing one.
bool _eq_val(const SettingValue& base, const SettingValue& own, std::string_view key, const StyleEditor* se) {
  if (base.isNone() != own.isNone()) return false;
  if (base.isNone()) return true;
  // Both sides are brought to points first, so "12 pt" equals 12. What gives no number counts as
  // 0, and em or ex are measured by the editor's current marker.
  if (isAbsoluteKey(key)) {
    auto points = [&](const SettingValue& v) { return numberOf(asFloatPts(v, se)).value_or(0.0); };
    return points(base) == points(own);
  }
  // Sets ignore order and repeats, so "a b" and "b a" are equal.
  if (base.list() && own.list()) {
    std::set<std::string> a(base.list()->begin(), base.list()->end());
    std::set<std::string> b(own.list()->begin(), own.list()->end());
    return a == b;
  }
  auto na = numberOf(base), nb = numberOf(own);
  // Texts that hold numbers take part too. The tolerance covers rounding in written values: 1.000
  // and 1.004 are equal, 1.00 and 1.01 are not.
  if (na && nb) return std::fabs(*na - *nb) < 0.005;
  if (isBinaryKey(key)) return base == own;
  // Values that truthy rejects all count as an empty text here. The binary keys have returned
  // before this, so for them such values stay distinct.
  auto emptied = [](const SettingValue& v) { return truthy(v) ? v : SettingValue(std::string()); };
  return emptied(base) == emptied(own);
}

std::string _str_val(const SettingValue& v, std::string_view key) {
  // A cleared value is written as empty for every kind, before a converter could read a number or
  // colour into it.
  if (auto t = v.text(); t && t->empty()) return "";
  switch (fieldFor(key)) {
    case StyleField::Bool:
      return toBool(v);
    case StyleField::Tri:
      return totri(v);
    case StyleField::Float:
      return toFloat(v);
    case StyleField::Points:
      return toFloatPts(v);
    case StyleField::Twelfths:
      return to12(v);
    case StyleField::Set:
      return toSet(v);
    case StyleField::Colour:
      return toOneMax(v);
    case StyleField::FileName:
      return toFileName(v);
    case StyleField::Text:
    case StyleField::Font:
      break;
  }
  // Reached by Text and Font keys. The words are sorted in a copy, so two lists with the same
  // words in another order are written alike.
  if (auto l = v.list()) {
    std::vector<std::string> words = *l;
    std::sort(words.begin(), words.end());
    return markweft::join(words, " ");
  }
  if (auto d = std::get_if<double>(&v.variant())) return f2s(*d);
  return settingText(v);
}

// Spellings with capitals inside the word, which title case alone would lose. normmkr builds its
// table from this list, so a new spelling needs adding only here.
const std::vector<std::string>& mkrexceptions() {
  static const std::vector<std::string> forms = {
      "BaseLine", "TextType", "TextProperties", "FontName", "FontSize", "FirstLineIndent", "LeftMargin",
      "RightMargin", "SpaceBefore", "SpaceAfter", "CallerStyle", "CallerRaise", "NoteCallerStyle",
      "NoteCallerRaise", "NoteBlendInto", "LineSpacing", "UnderChar", "StyleType", "ColorName", "XMLTag",
      "TEStyleName", "ztexFontFeatures", "ztexFontGrSpace", "FgImage", "FgImagePos", "FgImageScale",
      "FgImageScaleTo", "BgImage", "BgImagePos", "BgImageScale", "BgImageScaleTo", "BgImageLow",
      "BgImageColour", "BgImageColor", "BgImageAlpha", "BgImageOversize", "BgColour", "BgColor", "BorderWidth",
      "BorderLineWidth", "BorderColour", "BorderColor", "BorderFillColour", "BorderFillColor", "BorderPadding",
      "BorderVPadding", "BorderHPadding", "BorderTPadding", "BorderBPadding", "BorderLPadding",
      "BorderRPadding", "BoxPadding", "BoxTPadding", "BoxBPadding", "BoxLPadding", "BoxRPadding",
      "BorderPaddingInnerOuter", "BoxPaddingInnerOuter", "BoxVPadding", "BoxHPadding", "BorderStyle",
      "BorderStyleExtra", "BorderRef", "NonJustifiedFill", "SidebarGridding", "SpaceBeside", "VerticalAlign",
      "BorderPatternLeft", "BorderPatternRight", "BorderPatternTop", "BorderPatternBot", "OrnamentScaleRef",
  };
  return forms;
}

// Title case serves as the lookup form: "FONTSIZE" becomes "Fontsize", which is listed as
// "FontSize". A key not listed keeps its title case, so "bold" gives "Bold".
std::string normmkr(std::string_view key) {
  static const std::map<std::string, std::string, std::less<>> byTitle = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& f : mkrexceptions()) m.emplace(markweft::title(markweft::lower(f)), f);
    return m;
  }();
  std::string t = markweft::title(markweft::lower(key));
  auto it = byTitle.find(t);
  return it == byTitle.end() ? t : it->second;
}

// ---- key groups and aliases ----

bool isBinaryKey(std::string_view key) {
  std::string k = markweft::lowerAscii(key);
  return k == "bold" || k == "italic" || k == "smallcaps";
}

// The same four keys that fieldFor gives as Points; _eq_val converts them before comparing, so the
// two must be kept in step.
bool isAbsoluteKey(std::string_view key) {
  std::string k = markweft::lowerAscii(key);
  return k == "raise" || k == "baseline" || k == "callerraise" || k == "notecallerraise";
}

const std::vector<std::string>& aliases() {
  static const std::vector<std::string> names = {"q",  "s",  "io",  "iq",  "is",  "li",  "ms",  "mt",  "pi",
                                                 "qm", "sd", "to",  "ili", "imt", "lim", "liv", "mte", "imte"};
  return names;
}

// The match is exact: "q" is an alias, while "q1" and "Q" are not.
bool isAlias(std::string_view marker) {
  const auto& a = aliases();
  return std::find(a.begin(), a.end(), marker) != a.end();
}

// ---- constraints ----

namespace {

// The value is put in lower case before the search, so the names must be given in lower case or
// they cannot match.
class EnumConstraint : public StyleConstraint {
 public:
  explicit EnumConstraint(std::vector<std::string> names) : names_(std::move(names)) {}
  bool test(const SettingValue& v) const override {
    std::string l = markweft::lower(textOf(v));
    return std::find(names_.begin(), names_.end(), l) != names_.end();
  }
  std::string text() const override { return "in " + markweft::join(names_, ", "); }

 private:
  std::vector<std::string> names_;
};

// Both ends belong to the range. A number written as text is accepted, and a value without a
// number fails.
class RangeConstraint : public StyleConstraint {
 public:
  RangeConstraint(double first, double last) : first_(first), last_(last) {}
  bool test(const SettingValue& v) const override {
    auto n = numberOf(v);
    return n && *n >= first_ && *n <= last_;
  }
  std::string text() const override {
    return "in range(" + shortestDecimal(first_) + ", " + shortestDecimal(last_) + ")";
  }

 private:
  double first_, last_;
};

class ValueConstraint : public StyleConstraint {
 public:
  explicit ValueConstraint(double v) : v_(v) {}
  bool test(const SettingValue& v) const override {
    auto n = numberOf(v);
    return n && *n == v_;
  }
  std::string text() const override { return "== " + shortestDecimal(v_); }

 private:
  double v_;
};

// Turns the inner answer round, including its answer for values that are no number: "not 0"
// therefore also passes a word.
class NotConstraint : public StyleConstraint {
 public:
  explicit NotConstraint(StyleConstraintPtr inner) : inner_(std::move(inner)) {}
  bool test(const SettingValue& v) const override { return !inner_->test(v); }
  std::string text() const override { return "not(" + inner_->text() + ")"; }

 private:
  StyleConstraintPtr inner_;
};

}  // namespace

StyleConstraintPtr CEnum(std::vector<std::string> names) {
  return std::make_shared<EnumConstraint>(std::move(names));
}
StyleConstraintPtr CRange(double first, double last) { return std::make_shared<RangeConstraint>(first, last); }
// With one argument the range starts at 0.
StyleConstraintPtr CRange(double last) { return CRange(0.0, last); }
StyleConstraintPtr CValue(double v) { return std::make_shared<ValueConstraint>(v); }
StyleConstraintPtr CNot(StyleConstraintPtr inner) { return std::make_shared<NotConstraint>(std::move(inner)); }

// Returns null for a key without a constraint. The static table owns the constraints, so callers
// must not delete the pointer, and it stays valid after the call.
const StyleConstraint* constraintFor(std::string_view key) {
  static const std::vector<std::pair<std::string_view, StyleConstraintPtr>> table = {
      {"texttype", CEnum({"versetext", "notetext", "bodytext", "title", "section", "other", "chapternumber",
                          "versenumber", "unspecified", "standalone"})},
      {"styletype", CEnum({"paragraph", "character", "note", "milestone", "standalone", ""})},
      {"fontsize", CRange(0.1, 10.0)},
      {"fontscale", CRange(0.1, 4.0)},
      {"raise", CNot(CValue(0.0))},
      {"linespacing", CRange(0.01, 2.5)},
  };
  auto find = [](std::string_view k) -> const StyleConstraint* {
    for (const auto& [name, c] : table)
      if (name.size() == k.size() && name[0] == k[0] && name == k) return c.get();
    return nullptr;
  };
  // The lowered key is a temporary that lasts for this call; that is enough, because the result
  // points into the table and not into the key.
  return hasUpperAscii(key) ? find(markweft::lowerAscii(key)) : find(key);
}

}  // namespace vellumix
