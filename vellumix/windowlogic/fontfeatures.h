// The decisions of the font chooser and the font-feature dialog, over plain
// data: which control each feature of a font gets and what it shows, how a
// change of language moves the controls that still show a default, how the
// dialog's controls become the feature text again, and the small rules of
// the Fonts page (the escape codes of missing characters, fallback
// families).
//
// Feature values are whole numbers; a feature text is the entry the user
// types: "id=value" items joined by ", ", with "language=tag" for the
// language.  Pure functions: any thread may call them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/services/font.h"

namespace vellumix {

class TTFont;

// The tables of one font face that the feature dialog offers, for one of
// the two font technologies.
struct FeatureTables {
  std::map<std::string, std::string> feats;  // id -> label, in id order
  // id -> (value, name) in the font's order; only features with named values.
  std::map<std::string, std::vector<std::pair<int, std::string>>> values;
  std::map<std::string, std::string> langs;  // tag -> label, in tag order
  std::map<std::string, int> defaults;       // id -> value
  std::map<std::string, std::map<std::string, int>> langDefaults;  // tag -> id -> value
  std::map<std::string, std::string> tooltips;                     // id -> Pango markup
};

// The tables of `font`: its Graphite features, values, languages and
// defaults when `graphite`, else its OpenType features (values only for
// character variants with named parameters, no defaults) and tooltips.
FeatureTables featureTables(const TTFont& font, bool graphite);

// A feature text read against a font's tables.
struct FeatureSelection {
  std::optional<std::string> lang;
  // The defaults of the language (or the plain defaults) overlaid with the
  // values the text names; a feature named with no whole number is left out.
  std::map<std::string, int> values;
};
FeatureSelection readFeatureText(std::string_view text, const FeatureTables& tables);

enum class FeatureControl { Check, List, Spin };

// One row of the feature dialog.
struct FeatureRow {
  std::string id;
  std::string label;    // the feature's label followed by ":"
  std::string tooltip;  // markup; empty for none
  FeatureControl control = FeatureControl::Check;
  std::vector<std::pair<int, std::string>> entries;  // a list's (value, name)
  std::string checkTooltip;  // a check of a two-entry table: the name of value 1
  // What the control shows: a check 1 (on) or 0; a spin its value; a list
  // the value of its shown entry.
  int shown = 0;
};

// The rows, in id order, for the current values (a feature that has none
// shows off, 0 or the list's first entry).
std::vector<FeatureRow> featureRows(const FeatureTables& tables, const std::map<std::string, int>& current);

// The value a control gives the feature text: a check 1 when on, a spin or
// list its value; nothing for off, 0 and the value-0 entry.
std::optional<int> controlValue(FeatureControl control, int shown);

// The language `tag` was chosen while the dialog is open: the controls
// (id -> what it shows) that still show their current default move to the
// language's default.  Answers the controls to change (id -> new shown
// value) and replaces `currentDefaults` with the language's settings (kept
// when it has none).
std::map<std::string, int> switchLanguage(const FeatureTables& tables, const std::vector<FeatureRow>& rows,
                                          const std::map<std::string, int>& shown, const std::string& tag,
                                          std::map<std::string, int>& currentDefaults);

// The feature text for the controls' values (id -> what each control
// shows): "language=<tag>" first when a language is chosen (its settings
// then become the defaults), then each feature whose value differs from its
// current default, in id order.
std::string rebuildFeatureText(const FeatureTables& tables, const std::vector<FeatureRow>& rows,
                               const std::map<std::string, int>& shown, const std::optional<std::string>& lang,
                               std::map<std::string, int> currentDefaults);

// Characters as escape codes joined by blanks: "\U" and eight lower-case
// hex digits above U+FFFF, "\u" and four from U+0100, "\x" and two from
// U+0080, the character itself below.  Each item of `chars` is one
// character in UTF-8.
std::string escapeCodes(const std::vector<std::string>& chars);

// The family the editors' text boxes fall back to for characters the
// project font lacks (a monospaced face every install has).
inline constexpr std::string_view EntryFallbackFamily = "DejaVu Sans Mono";

}  // namespace vellumix
