// The fill-in notation (fillin.h): one left-to-right scan of the text.
#include "vellumix/job/fillin.h"

#include <charconv>
#include <cmath>
#include <string>

#include "markweft/errors.h"
#include "markweft/numtext.h"
#include "vellumix/model/modelmap.h"

namespace vellumix {

namespace {

// The offset counts bytes from 0 in the whole text.
[[noreturn]] void syntaxError(std::string_view what, std::size_t at) {
  throw FillInSyntaxError(std::string(what) + " at offset " + std::to_string(at) + " of the fill-in text");
}

// The field's text as the message names it: "name", "name[i]".
std::string fieldName(const FillInField& f) {
  std::string s(f.name);
  if (f.index) {
    s += '[';
    s.append(*f.index);
    s += ']';
  }
  return s;
}

// The field that starts after the "{" at `open`; `pos` ends after its "}".
FillInField readField(std::string_view text, std::size_t open, std::size_t& pos) {
  // For "{a[2]:.1f}" the name is "a", the index "2" and the spec ".1f", and pos ends just behind
  // the brace.
  FillInField f;
  std::size_t i = open + 1;
  std::size_t start = i;
  while (i < text.size() && text[i] != '[' && text[i] != ':' && text[i] != '}' && text[i] != '{') ++i;
  if (i >= text.size()) syntaxError("Field left open", open);
  if (text[i] == '{') syntaxError("Lone '{'", open);
  f.name = text.substr(start, i - start);
  if (text[i] == '[') {
    std::size_t close = text.find(']', i + 1);
    if (close == std::string_view::npos) syntaxError("Index left open", i);
    f.index = text.substr(i + 1, close - i - 1);
    i = close + 1;
    // The tests below read text[i], so the text must not end at the "]".
    if (i >= text.size()) syntaxError("Field left open", open);
  }
  if (text[i] == ':') {
    std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) syntaxError("Field left open", open);
    f.spec = text.substr(i + 1, close - i - 1);
    // Left on the "}" so that the check below serves fields with and without a spec.
    i = close;
  }
  if (text[i] != '}') syntaxError("Expected '}'", i);
  if (f.name.empty()) syntaxError("Field without a name", open);
  pos = i + 1;
  return f;
}

// A value read as a number: a number, or a text that reads whole as one.
std::optional<double> numberOf(const SettingValue& v) {
  if (auto i = std::get_if<long long>(&v.variant())) return static_cast<double>(*i);
  if (auto d = std::get_if<double>(&v.variant())) return *d;
  if (auto b = v.boolean()) return *b ? 1.0 : 0.0;
  if (auto t = v.text()) return markweft::parseFloat(*t);
  return std::nullopt;
}

}  // namespace

// The one form of spec is ".Nf" with N from 0 to 20; an empty spec gives the setting's own text.
// `field` only names the field in messages.
std::string formatField(const SettingValue& value, std::string_view spec, std::string_view field) {
  if (spec.empty()) return settingText(value);
  // Throws and never returns; the string type only lets it stand in a return statement.
  auto fail = [&](const std::string& why) -> std::string {
    throw FillInFormatError("Cannot format " + std::string(field) + " with '" + std::string(spec) + "': " + why);
  };
  if (spec.size() < 3 || spec.front() != '.' || spec.back() != 'f') return fail("unknown format");
  int dp = 0;
  auto digits = spec.substr(1, spec.size() - 2);
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), dp);
  // The whole middle part must be the number, which refuses ".2xf". from_chars accepts a minus for
  // an int, hence the test for dp below 0.
  if (ec != std::errc() || p != digits.data() + digits.size() || dp < 0 || dp > 20) return fail("unknown format");
  auto x = numberOf(value);
  if (!x) return fail("not a number: " + settingText(value));
  if (!std::isfinite(*x)) return fail("not a finite number: " + settingText(value));
  return markweft::fixedRepr(*x, dp);
}

std::string fillIn(std::string_view text, const FillInLookup& lookup) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t brace = text.find_first_of("{}", pos);
    if (brace == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, brace - pos));
    char c = text[brace];
    // Doubled braces are taken before anything else, so "{{x}}" gives "{x}" without a lookup,
    // while in "}}}" the third brace is a lone one and throws.
    if (brace + 1 < text.size() && text[brace + 1] == c) {  // "{{" or "}}"
      out += c;
      pos = brace + 2;
      continue;
    }
    if (c == '}') syntaxError("Lone '}'", brace);
    // readField moves pos behind the field. The value goes straight to the output and is not
    // scanned, so braces inside it stay as they are.
    FillInField f = readField(text, brace, pos);
    auto v = lookup(f);
    if (!v) throw FillInKeyError(markweft::messages::unknownKey(fieldName(f)));
    out += formatField(*v, f.spec, fieldName(f));
  }
  return out;
}

// Each failed lookup returns no value, which the scan above turns into FillInKeyError naming the
// field with its index.
std::string fillIn(std::string_view text, const JobSettings& settings) {
  return fillIn(text, [&](const FillInField& f) -> std::optional<SettingValue> {
    auto v = settings.dict.getptr(f.name);
    if (!v) return std::nullopt;
    if (!f.index) return *v;
    auto list = v->list();
    std::size_t i = 0;
    auto [p, ec] = std::from_chars(f.index->data(), f.index->data() + f.index->size(), i);
    // Indexes count from 0, so a list of 2 takes "0" and "1". An empty index, "-1" and "1x" are
    // refused like one past the end, and so is an index on a value that is no list.
    if (!list || ec != std::errc() || p != f.index->data() + f.index->size() || i >= list->size())
      return std::nullopt;
    return SettingValue((*list)[i]);
  });
}

}  // namespace vellumix
