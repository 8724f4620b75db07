// The fill-in notation of the job's TeX template and TeX fragments: a text
// in which fields between single braces are replaced by values.
//
//   {key}        the value's text (settingText: "True", "None", "12.5", ...)
//   {key[i]}     item i of the value: the caller's lookup decides what an
//                index means (a side's dictionary, a list position)
//   {key:.4f}    a number with exactly four decimals (any count 0..20);
//                a text that reads whole as a number counts as that number
//   {{  }}       a literal "{" or "}"
//
// A field's name runs up to "[", ":" or "}"; it may hold "/" and "_".
// Anything else is a failure of the fill (FillInError and its kinds), never
// a silently kept brace: a key the lookup does not know, a lone "{" or "}",
// a field left open, a format the value cannot take.
//
// Pure functions; any thread may call them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vellumix/model/setting.h"
#include "vellumix/services/errors.h"

namespace vellumix {

struct JobSettings;

// Every failure of a fill.
class FillInError : public Error {
 public:
  using Error::Error;
};

// A field names a key (or an item) that the lookup does not know:
// "Unknown key: <field>".
class FillInKeyError : public FillInError {
 public:
  using FillInError::FillInError;
};

// A lone brace or an unclosed field: "<what> at offset <n> of the fill-in
// text" (offset in bytes from 0).
class FillInSyntaxError : public FillInError {
 public:
  using FillInError::FillInError;
};

// A format the value cannot take ("{k:.4f}" on a text that is no number, an
// unknown format): "Cannot format <field> with '<spec>': <reason>".
class FillInFormatError : public FillInError {
 public:
  using FillInError::FillInError;
};

// One field as the fill reads it.
struct FillInField {
  std::string_view name;                  // the key
  std::optional<std::string_view> index;  // the text between "[" and "]"
  std::string_view spec;                  // the format after ":", "" for none
};

// The value of a field, or no value when the lookup does not know it (the
// fill then throws FillInKeyError).
using FillInLookup = std::function<std::optional<SettingValue>(const FillInField& field)>;

// `text` with every field replaced through `lookup`.
std::string fillIn(std::string_view text, const FillInLookup& lookup);

// `text` filled from the job settings: "{key}" reads the key; "{key[i]}"
// reads item i (from 0) of a list value.
std::string fillIn(std::string_view text, const JobSettings& settings);

// The text a field's value gives under `spec` ("" or ".<n>f"); `field`
// names the field in messages.  FillInFormatError as above.
std::string formatField(const SettingValue& value, std::string_view spec, std::string_view field);

}  // namespace vellumix
