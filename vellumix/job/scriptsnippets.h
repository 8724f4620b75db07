// Writing-system rules: one class per script that marks word or syllable
// boundaries differently from European text, named by the lower-case ISO
// 15924 code of the script ("thai", "mymr", "mlym", "hans", ...).
//
// A class gives change rules for a book's text (break opportunities U+200B
// or soft hyphens at syllables, spacing of Han punctuation pairs), TeX lines
// for the job file, the reference environment, whether syllable line
// breaking is on and the check boxes of its options dialog.  The rules read
// the view model's settings at the call and are built afresh each time.
//
// The classes are constant tables: no state, any thread may call them.
// The rules they give are multi-line only where a pattern says so: "^" and
// "$" mean the start and end of the text a rule is applied to (a whole line
// under the line contexts).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/viewparts.h"
#include "vellumix/textprep/changes.h"

namespace vellumix {

class ViewModel;

// Answers whether a check-box setting (by widget id) is on.
using ScriptSettings = std::function<bool(std::string_view wid)>;
// The settings of a view model, read as check boxes.
ScriptSettings scriptSettings(ViewModel& view);

// One check box of a script's options dialog.
struct ScriptOption {
  std::string_view widget;  // the view model's widget id
  std::string_view key;     // the configuration key
  std::string_view label;
  std::string_view tip;     // empty: none
};

// The lines of a text that hold the identification and running head: a
// backslash, "id", "h" or "h1" and a blank at the line's start.
// `onlybody` applies the substitution to every other line, `nonbody` only to
// those lines and to lines that do not start with a marker and a blank.
ContextFn onlybody();
ContextFn nonbody();
// Applies the substitution outside the attribute parts of character styles
// (from a "|" not after a backslash, within its line, up to the next
// backslash followed by a lower-case letter or "*").
ContextFn notattrib();

class ScriptSnippet : public ScriptClass {
 public:
  // The class's name: the script code, or "ScriptSnippet" for the generic one.
  std::string_view name() const override { return name_; }
  std::shared_ptr<markweft::Environment> getrefenv(ViewModel& view) const override;

  // The options dialog's check boxes in order; empty for none.
  virtual std::vector<ScriptOption> dialogstruct() const { return {}; }
  // The rules for the book text, in order of application.
  virtual ChangeRules regexes(const ScriptSettings& on) const;
  ChangeRules regexes(ViewModel& view) const { return regexes(scriptSettings(view)); }
  // TeX lines for the job file ("" for none).
  virtual std::string tex(const ScriptSettings& on) const;
  std::string tex(ViewModel& view) const { return tex(scriptSettings(view)); }
  // Whether syllable line breaking is on.
  virtual bool isSyllableBreaking(const ScriptSettings& on) const;
  bool isSyllableBreaking(ViewModel& view) const { return isSyllableBreaking(scriptSettings(view)); }

  explicit ScriptSnippet(std::string_view name = "ScriptSnippet") : name_(name) {}

 private:
  std::string_view name_;
};

// The character classes from which the Indic syllable rules are made: each a
// run of characters and ranges as they go inside a bracketed class.
struct IndicClasses {
  std::string_view wordChars, cons, cmodifiers, viramas, matras, vmodifiers, indVowels;
};

// The syllable rules of an Indic script with the break character
// `hyphenChar` (U+00AD or U+200B).
ChangeRules indicSyls(const IndicClasses& cls, const std::string& hyphenChar);

// The class of a lower-case script code, or null when the script has none.
std::shared_ptr<const ScriptSnippet> scriptSnippet(std::string_view code);

// The view model's part: the class by name (any case), or null.
std::shared_ptr<const ScriptClass> scriptClass(std::string_view name);

}  // namespace vellumix
