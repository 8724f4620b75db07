// The optional TeX fragments of a job file (snippets): which setting selects
// each, the order in which they are written at the template's "%\snippets"
// line, and the fragments themselves (dotted leaders in introduction
// outlines, the PDF metadata, the set-up of diglot and polyglot sides, page
// and section decorations, thumb tabs, graph paper, margin labels of
// paragraph markers and the colophon).
//
// A `Snippet` is a constant description, never instantiated per job; the
// table `_snippets` ties each one to the job settings key that selects it.
// Fragments are written in the fill-in notation (fillin.h) and filled from
// the job's settings; a diglot side's fragments read "{diglot[key]}" from
// that side's settings and "{s_}" is the side's code.
//
// The functions act on the model they are given, on the thread that prepares
// the job.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/setting.h"
#include "vellumix/textprep/changes.h"

namespace vellumix {

class TexModel;
class ViewModel;
struct JobSettings;

// One optional fragment.  `generateTex`, when present, makes the fragment
// from the selection value and the job's model (and may write keys into the
// model); otherwise `texCode` is written, filled from the job's settings
// when `processTex`.
struct Snippet {
  std::string_view name;
  int order = 0;                // place in the output; lower first
  bool processTex = false;      // fill texCode from the job's settings
  std::string_view texCode;     // the fragment without a generator
  bool takesDiglot = false;     // repeats per diglot side (informational)
  std::string (*generateTex)(const SettingValue& value, TexModel& model) = nullptr;
  // Change rules added to each book's fixed rules while selected; none of
  // the fragments has any.
  const ChangeRules& regexes() const;
};

extern const Snippet FancyIntro;
extern const Snippet PDFx1aOutput;
extern const Snippet Diglot;
extern const Snippet FancyBorders;
extern const Snippet ThumbTabs;
extern const Snippet Colophon;
extern const Snippet Grid;
extern const Snippet ParaLabelling;

// One row of the snippet table: the job settings key that selects the
// fragment, the view model's widget that feeds the key, whether the row is
// always selected (the PDF metadata), and the fragment.
struct SnippetRow {
  std::string_view key;
  std::string_view widget;
  bool alwaysOn;
  const Snippet* snippet;
};

// The table in its stored order.
extern const std::vector<SnippetRow> _snippets;

// The rows in output order: by their fragment's `order`, the stored order
// kept among equals.
std::vector<const SnippetRow*> snippetsInOrder();

// The selected fragments in output order, each as one text with its own
// leading and trailing line breaks.  A selection key the job's settings
// lack (no book text was converted in this job, so the per-book refresh
// never ran) is read from the view model as the refresh would read it.
std::vector<std::string> snippetFragments(TexModel& model);

// The per-book refresh: stores the eight selection keys from the view
// model's widgets ("true"/"false", the output format for the PDF row) and
// answers the change rules of the selected fragments for the book `bk`
// (the dotted-leader fragment adds none to peripheral books).
ChangeRules refreshSnippets(TexModel& model, ViewModel& view, std::string_view bk);

// "rgb(r,g,b)" (0 to 255) as three numbers from 0 to 1 with three decimals
// joined by blanks: "rgb(255,0,128)" gives "1.000 0.000 0.502".
// InvalidValueError "Not a colour: '<text>'" for a text that does not read.
std::string parsecol(std::string_view text);

// What a snippet text is filled from: the job's settings, and for a diglot
// side its own settings ("{diglot[key]}") and code ("{s_}"); `computed`
// values win over settings keys of the same name.
struct SnippetFill {
  const JobSettings& settings;
  const JobSettings* side = nullptr;
  std::string sideCode = {};
  const std::map<std::string, SettingValue, std::less<>>* computed = nullptr;
};

// `text` in the fill-in notation filled from `from` (FillInError and its
// kinds as fillIn).
std::string fillSnippet(std::string_view text, const SnippetFill& from);

}  // namespace vellumix
