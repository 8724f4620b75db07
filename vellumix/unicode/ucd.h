// The Unicode character database: per-character properties under their UCD
// abbreviations ("sc", "gc", "ccc", "na", ...) with values spelled as the
// UCD's XML form spells them ("Latn", "Lu", "230", "can"), and the four
// normalisation forms.
//
// The facts come from ICU's copy of the character database (ICU 72 carries
// Unicode 15.0, the version of the collation table beside the program), which
// is linked into the program: there is no data file that could go missing, so
// normalisation can never be silently switched off.
//
// A code point has a record when it is assigned (general category other than
// Cn and Cs); unassigned, surrogate and noncharacter code points have none.
//
// Threads: the one database of the process (ucd()) is built on first use
// under a function-local static and only read afterwards; any thread may call
// every operation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/value.h"
#include "vellumix/services/errors.h"

namespace vellumix::unicode {

// An undefined code point or an unknown property name.
class UCDError : public vellumix::Error {
 public:
  using vellumix::Error::Error;
};

// The four normalisation forms.
enum class NormalForm { NFC, NFD, NFKC, NFKD };

// The form of a name in any case ("NFC", "nfkd"), or no value for another
// name.
std::optional<NormalForm> normalFormNamed(std::string_view name);

class UCD {
 public:
  UCD();

  // Whether `cp` is described by the database (assigned).
  bool hasRecord(char32_t cp) const;

  // The property `key` of `cp`:
  //  - an enumerated property as its value text ("Latn"), or with `noenum`
  //    as its stored number (ICU's value number; the class itself for ccc;
  //    age, nv, scx and JSN are kept as text and give their text);
  //  - a binary property ("Alpha", "Comp_Ex", ...) as a bool;
  //  - "na" as the character name (ideograph names carry their code point);
  //  - a mapping (dm, uc, lc, cf, ...) as the mapped text, the empty text
  //    when the character maps to itself or has no mapping.
  // UCDError "Undefined codepoint XXXX" for a code point without a record,
  // "Unknown key: <key>" for a name that is not a property.
  markweft::Value get(char32_t cp, std::string_view key, bool noenum = false) const;
  // The same as text: booleans as "Y"/"N", numbers in decimal.
  std::string getText(char32_t cp, std::string_view key) const;

  // Every code point (in order) whose property `key` has the text `val`
  // (binary properties: "Y" or "N").  A value text the property does not
  // have gives the empty list.
  std::vector<char32_t> findall(std::string_view key, std::string_view val) const;

  // The value text of the stored number `v` of property `key`; `v` itself
  // (as decimal text) when the property is not enumerated or `v` is not one
  // of its values.
  std::string enumstr(std::string_view key, long long v) const;

  // Whether `txt` is known to be in `form` by the quick check: no character
  // whose quick-check value is "N" or "M", and no combining mark after one of
  // a higher class.
  bool isnormalized(std::string_view txt, NormalForm form) const;
  std::string nfd(std::string_view txt, bool compat = false) const;
  std::string nfc(std::string_view txt, bool compat = false) const;
  // `txt` in `form`; unchanged when it is already in that form.
  std::string normalize(std::string_view txt, NormalForm form = NormalForm::NFC) const;
};

// The database of the process, built on first use.
const UCD& ucd();

// Property text of `cp` (as UCD::getText), or "" when `cp` has no record.
std::string get_ucd(char32_t cp, std::string_view key);
std::vector<char32_t> find_ucd(std::string_view key, std::string_view val);
std::string normal_ucd(std::string_view txt, NormalForm form = NormalForm::NFC);

// A text as its code points in upper-case hexadecimal of at least four
// digits, separated by blanks ("0041 030A"), for messages and tests.
std::string struni(std::string_view txt);

}  // namespace vellumix::unicode
