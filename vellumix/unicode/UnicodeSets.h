// UnicodeSet patterns as language data writes character inventories
// ("[a b c {ch} d-f]"): parsing into sets and expanding into the strings they
// stand for.
//
// Supported: literal characters, strings in braces, simple and hexadecimal
// escapes, ranges, and the operators "|", "&" and "-" between neighbouring
// items inside one level of brackets.  Not supported: nested brackets (a
// class ends at its first unescaped "]"), property classes and variables,
// which are read as their literal characters.  Blanks separate nothing and
// are never members.
//
// Members are UTF-8 strings; sets order them by code point (byte order).
// Everything here is a plain value: no shared state, any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/services/errors.h"
#include "vellumix/unicode/ucd.h"

namespace vellumix::unicode {

// A pattern whose expansion is too large to produce.
class UnicodeSetError : public vellumix::Error {
 public:
  using vellumix::Error::Error;
};

class UnicodeSet {
 public:
  UnicodeSet() = default;
  explicit UnicodeSet(std::set<std::string> items) : items_(std::move(items)) {}

  void add(std::string member) { items_.insert(std::move(member)); }
  void add(UnicodeSet nested) { nested_.push_back(std::move(nested)); }

  // The members listed in this set itself, and the sets nested in it.
  const std::set<std::string>& items() const { return items_; }
  const std::vector<UnicodeSet>& nested() const { return nested_; }
  // Every listed member, nested sets taken in, negative flags not considered.
  std::set<std::string> members() const;
  // The members this set stands for: none for a negative set, otherwise its
  // own members and those that its nested sets stand for.
  std::set<std::string> asSet() const;

  void negate(bool state) { negative = state; }
  void setclass(bool state) { isclass = state; }

  bool negative = false;    // written with "^"
  bool isclass = false;     // written in brackets
  bool startgroup = false;  // group marks: never set by parse()
  bool endgroup = false;

 private:
  std::set<std::string> items_;
  std::vector<UnicodeSet> nested_;
};

// The sets of a pattern, one per top-level item, and the (start, end) index
// pairs of grouped items (parse() records none).
class UnicodeSetSequence {
 public:
  UnicodeSetSequence() = default;
  explicit UnicodeSetSequence(std::vector<UnicodeSet> sets) : sets(std::move(sets)) {}

  // A copy whose group spans are mirrored: (a, b) becomes (n - a, n - b).
  UnicodeSetSequence reverse() const;

  std::vector<UnicodeSet> sets;
  std::vector<std::pair<long, long>> groups;
};

// The sets of pattern `s`.  With a `normal` form the members are normalised
// in that form.
UnicodeSetSequence parse(std::string_view s, std::optional<NormalForm> normal = std::nullopt);

// Every string the pattern stands for: one member of each set, members of a
// set in code point order, the first set changing fastest.  Negative flags
// are not considered.  UnicodeSetError when the pattern stands for more than
// a million strings.
std::vector<std::string> flatten(std::string_view s, std::optional<NormalForm> normal = std::nullopt);

// The members of the first set of the pattern (in code point order), or none.
std::vector<std::string> us2list(std::string_view text);

// A pattern listing `strings` (each in NFC): syntax characters escaped,
// characters for which `needHexEscape(c, isolated)` answers yes written as
// "\uXXXX" (or "\UXXXXXXXX"); `isolated` is true at the start of a string or
// after a blank.  Strings of several characters go in braces.
std::string list2us(const std::vector<std::string>& strings,
                    const std::function<bool(char32_t, bool)>& needHexEscape);

// A character as written in a pattern: a syntax character ([ ] { } \ & - | ^
// $ :) after a backslash, any other as itself.
std::string escapechar(char32_t c);

// Text with hexadecimal and simple escapes resolved and group references
// "\N" replaced by the N-th (from 1) of `groups` (kept when there is none).
std::string struni(std::string_view s, const std::vector<std::string>& groups);

}  // namespace vellumix::unicode
