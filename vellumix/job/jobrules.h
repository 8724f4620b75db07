// The fixed change rules of a print job (the book's `localChanges`), the
// glossary services that feed them, and the job's cross-reference triggers.
//
// makelocalChanges turns the configuration's choices into text edits made
// before the macro package sees a book: dropping notes, figures, headings or
// parts of the book, tying words against bad breaks, normalising note
// callers and references, tagging Hebrew and Greek runs, cutting a slice out
// of a book, escaping TeX's special characters.  The rules are built afresh
// for every book and applied in order after the book's "default" pass.
//
// Text typed by the user (slice word, chapter label, glossary keywords)
// enters patterns and templates as literal text: escaped, never read as
// pattern or template syntax.
//
// Everything here runs on the thread that prepares the job and changes the
// job settings model it is given (`localChanges`, `found_glosses`,
// `processed_glosses`, `xrefs`; `tablespans` when the rules run).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/model/setting.h"
#include "vellumix/textprep/changes.h"

namespace markweft {
class Grammar;
class ParentElement;
}

namespace vellumix {

class TexModel;
class Triggers;
class Usfm;
class ViewModel;

// One entry of the job file's snippet table as the fixed rules consult it:
// the dictionary key, the widget id, an optional value function (on when it
// answers true for the widget's value; without it the value's truth counts
// and "true" or "false" is stored), the snippet class's order and its rules.
struct SnippetRuleEntry {
  std::string key;
  std::string widget;
  std::function<bool(const SettingValue&)> valuefn;
  int order = 0;
  std::function<ChangeRules(TexModel& model)> regexes;
};

// What makelocalChanges takes besides the model, the view and the book.
struct LocalChangesOptions {
  // The snippet table (see SnippetRuleEntry), in table order.
  std::vector<SnippetRuleEntry> snippets;
};

// A job setting that must hold a whole number does not.
class JobSettingError : public Error {
 public:
  using Error::Error;
};

// `text` as literal text inside a replacement template (each backslash
// doubled), so that a user's "\\1" or "$" is never read as a group.
std::string templateLiteral(std::string_view text);

// Builds and stores `model.localChanges` for book `bk` and returns it.
// `printer` is the column's view model (null: only the dictionary is read;
// no writing-system rules, pictures, glossary or snippet values).
// JobSettingError when `texpert/lmoxversion`, `slice/length` or
// `texpert/maxorphanlength` holds text that is no whole number.
const ChangeRules& makelocalChanges(TexModel& model, ViewModel* printer, const std::string& bk,
                                    const LocalChangesOptions& opts = {});

// ---- notes left open ----

// A note of a book text whose closing marker does not come before the end
// of its verse or paragraph.
struct OpenNote {
  std::string marker;  // "f", "fe", "x", "ef" or "ex"
  long line = 0;       // where it opens, from 1
  std::string ref;     // "<book> <chapter>:<verse>" where it opens ("<book> <chapter>", "<book>")
};

// A book text with its open notes closed, and those notes.
struct ClosedNotes {
  std::string text;
  std::vector<OpenNote> open;
};

// Closes each note of `text` (a book's USFM as read from its file) that
// runs into a verse, a chapter, a paragraph, another note or the end of the
// text before its closing marker: the closing marker is put in before the
// blanks that precede that point, so that the note never takes the verse
// text after it along.  Which markers begin paragraphs is `grammar`'s
// (the default grammar's when null).  `bk` names the book in references.
ClosedNotes closeOpenNotes(std::string_view text, const std::string& bk, const markweft::Grammar* grammar = nullptr);

// ---- glossary ----

// The key of a glossary word or keyword element (character style "w" or
// "k"): its `lemma` (words) or `key` (keywords) attribute, else its own text
// without blanks and tabs; lower case.  No value for another element; empty
// for one without a key.
std::optional<std::string> glossaryKey(const markweft::ParentElement& el, std::string_view style);

// Fills `found` with the keys of the glossary words of `books`, then follows
// the links of the glossary `glo` (may be null) `depth` times: a used entry
// not yet in `processed` has the keys of the glossary words of its
// definition added.
void filterGlossaryBooks(std::set<std::string>& found, std::set<std::string>& processed,
                         const std::vector<const Usfm*>& books, const Usfm* glo, int depth);

// The job's glossary filter: the scripture books of the job (getBooks), the
// cached glossary and `document/glossarydepth` into `model.found_glosses`.
void filterGlossary(TexModel& model, ViewModel& printer);

// One rule per entry line of a glossary text ("\k keyword\k* definition"):
// every glossary word whose key part is the keyword is followed by a
// footnote quoting the entry.
ChangeRules glossaryFootnoteRules(const std::string& glotext);

// The footnote rules from the project's glossary book file (none without
// one), appended to `model.localChanges`.
void makeGlossaryFootnotes(TexModel& model, ViewModel& printer, const std::string& bk);

// ---- cross-reference triggers ----

// Adds the generated cross-reference notes of `bk` to `triggers`; the
// generator is made from the job's settings at the first call and kept in
// `model.xrefs`.  `datadir` is the program's list folder (empty: the data
// folder's "xrefs").
Triggers& createXrefTriggers(TexModel& model, ViewModel* printer, const std::string& bk,
                             const std::filesystem::path& prjdir, Triggers& triggers,
                             const std::filesystem::path& datadir = {});

// The book filter of `notes/xrfilterbooks`: "pub" (the books of `booklist`,
// split at blanks), "prj" (`projectBooks`), "ot", "nt"; "all", an empty set
// and any other value give no filter.
std::optional<std::set<std::string>> xrefBookFilter(const std::string& choice, const std::string& booklist,
                                                    const std::vector<std::string>& projectBooks);

// A list source name with its list size: a name ending in a digit gives
// that digit and the name less its last two characters; others give 0.
std::pair<std::string, int> xrefListSource(const std::string& source);

}  // namespace vellumix
