// The settings dictionary of one side of one print job (`TexModel`) and the
// tables the job's modules share.
//
// The dictionary (`dict`, inherited from the key map's JobSettings) is keyed
// like the configuration file, section "/" option ("paper/width"), plus keys
// that begin with "/" (folders and versions: "/lmoxpath") and keys that end
// with "_" (computed for the job, never saved: "chvssep_").  Keys keep the
// order in which they were first set: the key map's order first, then the
// expert options ("texpert/<ident>"), then the derived keys.
//
// A TeX switch holds the empty text when the TeX line that uses it is to be
// active and "%" when it is to be commented out; several switches are
// inverted by their key map entry, so a reader asks `chosen` whether the
// user chose the option, and tests the stored value with asBool only where
// the rule is about the stored text.
//
// Besides the dictionary the model carries the job's shared working state:
// change rules, the fixed job rules, table spans, inserted introductions,
// output-file counters, plug-in names.
//
// Ownership and threads: the print job owns its models (one per side); each
// model points at its side's view model, which must outlive it.  A model is
// built and updated on the thread that prepares the job; during the XeTeX
// passes the worker only reads it.  The key map's value functions read the
// model being updated through the ConversionContext they are given: there
// is no process-wide hook.
#pragma once

#include <array>
#include <compare>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "markweft/orderedmap.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/setting.h"
#include "vellumix/services/utils_debug.h"
#include "vellumix/textprep/changes.h"

namespace vellumix {

class ViewModel;
class TexModel;
class LumoraSettings;
class PolyglotConfig;
class Interlinear;
class Xrefs;
class ExpertOptionTable;

// ---- tables of the module --------------------------------------------------

// The layout version of the macro package.
inline constexpr int _lmoxversion = 7;

// The five font slots of a job are `_fonts` of the view model (view.h).

// Contents-leader TeX texts by leader style number 0..4.
extern const std::array<std::string_view, 5> _tocleaders;

// TeX special characters the fixed job rules protect, with their names.
struct SpecialChar {
  std::string_view chr;
  std::string_view name;
};
extern const std::array<SpecialChar, 6> _specialchars;

// The text put before and after a glossary word for one markup code.
struct GlossaryMarkup {
  std::string_view code;
  std::string before;
  std::string after;
};
// Every markup code ("ai", "no", "bd", ..., "da") with its wrapping.
const std::vector<GlossaryMarkup>& _glossarymarkup();
// The glossary word `w` in the markup `code`; no code, "ai", "no" and any
// code not in the table give `w` alone.
std::string glossaryMarkup(const std::optional<std::string>& code, std::string_view w);

// A reference: three capital letters, optional blanks, chapter digits, "."
// or ":", and verse digits with an optional "-" and digits.
const markweft::Regex& bcvref();

// One decoration or include setting.  A list row names several files and
// gives each the TeX form `before` path `after`; a one-file row names one
// file, `dflt` when the view model holds none.
struct BorderRow {
  std::string_view include;    // the include check box
  std::string_view attribute;  // the view model's path field
  std::string_view key;        // the dictionary key
  bool isList;
  std::string_view dflt;    // one-file rows: the default file
  std::string_view before;  // list rows: the TeX form around each path
  std::string_view after;
};
extern const std::array<BorderRow, 7> Borders;

// A spanning table cell as the fixed job rules collect it: cell kind ("th"
// or "tc"), alignment ("", "c" or "r"), first and last column.
struct TableSpan {
  std::string kind;
  std::string align;
  std::string first;
  std::string last;
  auto operator<=>(const TableSpan&) const = default;
};

// The text block of a page in points, measured from the foot of the page.
struct TextBlockSize {
  double pageheight = 0;
  double upper = 0;  // page height less the top margin
  double lower = 0;  // the bottom margin
};

// One change rule as the program makes it: the pattern compiled with
// `flags` (multi-line when none are given), the replacement, the context
// (none, a book code or a context function) and, as its location, the
// source file and line that called makeChange.  A pattern that does not
// compile throws the regular-expression library's error.
ChangeRulePtr makeChange(std::string_view pattern, ChangeRule::Replacement replacement,
                         unsigned flags = markweft::Regex::Multiline, ChangeRule::Context context = {},
                         SourceLocation loc = SourceLocation::current());
// The same with a replacement template text ("\1" group references).
ChangeRulePtr makeChange(std::string_view pattern, std::string_view replacement,
                         unsigned flags = markweft::Regex::Multiline, ChangeRule::Context context = {},
                         SourceLocation loc = SourceLocation::current());

// ---- picture credits ----------------------------------------------------------

// The pictures of the previous print by artist: artist key (series code,
// credit text, or "zz" for pictures without credit) to (page, picture id)
// in the order of the picture page file, plus the pages without credit.
struct ImageArtists {
  markweft::OrderedMap<std::string, std::vector<std::pair<std::string, std::string>>> artists;
  std::vector<std::string> uncredited;
};

// Reads the records "\figonpage{page}{n}{path}{..}{credit}{..}" of a
// picture page file ("<job stem>.picpages"); `seriesCodes` are the known
// series codes, `alias` a pair whose first code is credited as the second.
ImageArtists readPicturePages(std::string_view text, const std::vector<std::string>& seriesCodes,
                              const std::optional<std::pair<std::string, std::string>>& alias);

// The credit macros for the picture pages `picpages` (no value: no picture
// page file), from the credits data `data` (picCopyrights.json) and the
// settings of `model` (its credit languages, `document/sensitive`,
// `document/ifrtl`, `texpert/allpicredits`, the cross-reference list keys).
// Reads only; any thread.  `artists` receives the artist table.
std::string imageCreditText(const TexModel& model, const nlohmann::json& data,
                            const std::optional<std::string>& picpages, ImageArtists* artists = nullptr);

// The job file's block that holds the credit macros: `text` between two
// comment lines, so that it can be replaced between passes; the macros of
// `langs` ("" for \zimagecopyrights itself) that it leaves undefined are
// defined empty.
std::string imageCreditBlock(const std::string& text, const std::vector<std::string>& langs = {});
// The credit languages of the model for imageCreditBlock.
std::vector<std::string> imageCreditLanguages(const TexModel& model);
// `tex` with its credit block replaced by `block` (made by
// imageCreditBlock); no value when `tex` holds no credit block.
std::optional<std::string> replaceImageCredits(const std::string& tex, const std::string& block);

// ---- the model ---------------------------------------------------------------

class TexModel : public JobSettings {
 public:
  // Stores the view model (may be null: an empty model for tests and tools),
  // host settings and archive flag, fills the folder keys and, when a view
  // model is given, runs update(diglotbinfo, digcfg).  `diglotbinfo` is the
  // primary side's model when this one is a secondary column; `digcfg` that
  // column's settings.
  TexModel(ViewModel* printer, std::shared_ptr<LumoraSettings> lmosettings,
           std::optional<std::string> prjid = std::nullopt, bool inArchive = false,
           const TexModel* diglotbinfo = nullptr, const PolyglotConfig* digcfg = nullptr);
  ~TexModel();
  TexModel(const TexModel&) = delete;
  TexModel& operator=(const TexModel&) = delete;

  // ---- fields ----

  ViewModel* printer = nullptr;
  std::shared_ptr<LumoraSettings> lmosettings;
  // (inArchive and dict: JobSettings)
  std::optional<std::string> prjid;
  std::string VersionStr;
  std::string GitVersionStr;
  // Change pass name to its rules; empty until the first book is converted.
  ChangeSet changes;
  // The fixed job rules of the book being converted; no value until built.
  std::optional<ChangeRules> localChanges;
  bool debug = false;
  // The interlinear glosser, or null.
  std::shared_ptr<Interlinear> interlinear;
  // Credit language code to paragraph marker.
  markweft::OrderedMap<std::string, std::string> imageCopyrightLangs;
  // Lower-case keys of the glossary entries to keep; no value until the
  // glossary filter has run.
  std::optional<std::set<std::string>> found_glosses;
  std::set<std::string> processed_glosses;
  // Peripheral division id to its text; no value until loaded.
  std::optional<markweft::OrderedMap<std::string, std::string>> frontperiphs;
  // The cross-reference generator of the job, or null.
  std::shared_ptr<Xrefs> xrefs;
  // Introduction id to the book code before which it was inserted.
  markweft::OrderedMap<std::string, std::string> inserts;
  // Output file name to the number of times it was used.
  std::map<std::string, int> usedfiles;
  // The code of a secondary diglot or polyglot column ("R"); empty for the
  // primary and in other jobs.  The books this model converts are named
  // with it after the configuration's name ("08RUTabc-Default-R.SFM"), so
  // that two columns whose projects name their book files alike never
  // write the same file.
  std::string columnCode;
  std::set<TableSpan> tablespans;
  // TeX plug-in names.
  std::set<std::string> plugins;
  // Header choice label in the interface language to its TeX text.
  markweft::OrderedMap<std::string, std::string> _hdrmappings;
  // The secondary sides of a diglot or polyglot job (the job's `diglots_`):
  // side code to that side's model, in column order; empty in other jobs.
  markweft::OrderedMap<std::string, std::shared_ptr<TexModel>> diglots;

  // ---- the dictionary ----

  // The value of `key`; MissingKeyError "Unknown key: <key>" when absent.
  const SettingValue& operator[](std::string_view key) const;
  // The value of `key`, or `dflt` when absent.
  SettingValue get(std::string_view key, const SettingValue& dflt = {}) const;
  // The text of the value of `key` (settingText), or `dflt` when absent.
  std::string text(std::string_view key, std::string_view dflt = "") const;
  // The text of `key`, or `dflt` when it is absent, empty or holds no value
  // (reads "None").
  std::string givenText(std::string_view key, std::string_view dflt = "") const;
  bool contains(std::string_view key) const { return dict.contains(key); }
  // Stores `value` under `key` (a new key goes last).
  void set(std::string_view key, SettingValue value);

  // The truth of a value: false for a missing key, no value, "%", "false"
  // and a false boolean; true for everything else, the empty text, 0 and
  // "0" included.  With `istrue`: whether the value equals it (a missing key
  // or no value: false); else with `isfalse`: whether it differs from it.
  bool asBool(std::string_view key, const std::optional<SettingValue>& istrue = std::nullopt,
              const std::optional<SettingValue>& isfalse = std::nullopt) const;

  // Whether the option behind the setting `key` is chosen (its box ticked).
  // A switch holds "" or "%", and which of the two stands for "chosen" is the
  // key map's business: most switches hold "" (their TeX line active), the
  // inverted ones hold "%" when chosen.  A reader that asks what the user
  // chose uses this, never asBool, which takes every "%" for off.  A value
  // of any other form reads as asBool reads it; a missing key or no value is
  // not chosen.
  bool chosen(std::string_view key) const;

  // ---- operations ----

  // The print folder and the project folder held by `base` (this model when
  // null), logged at debug level.
  std::pair<std::string, std::string> docdir(const TexModel* base = nullptr) const;

  // Refreshes the whole dictionary from the view model and derives the
  // computed keys.  A value function that fails stops the update with a
  // failure of the same kind whose message is "In TeXModel with key <key>,
  // <message>".
  void update(const TexModel* diglotbinfo = nullptr, const PolyglotConfig* digcfg = nullptr);
  // Copies the given key map entries (in the order given) and every expert
  // option ("texpert/<ident>") from the view model into the dictionary.
  void updatefields(const std::vector<std::string>& keys);
  // The same over every key of the key map, in its order.
  void updatefields();

  // The reasons that forbid the run; empty when it may go on.
  std::vector<std::string> prePrintChecks() const;

  // Header and footer keys from the header choices.
  void processHdrFtr(ViewModel& printer);
  // `text` marked for its diglot column (primary or secondary).
  static std::string _addLR(const std::string& text, bool primary);
  // `text` for the facing page of a mirrored layout.
  static std::string mirrorHeaders(const std::string& text, bool diglot = false);
  // The TeX text of a header choice: a stored label (English), a label in
  // the interface language (`_hdrmappings`), a label of any installed
  // interface language, or the TeX text itself; any other text is the
  // user's own and is escaped for TeX.
  std::string headerChoiceTeX(std::string_view choice) const;

  // Note rule definitions: noterules/foot, end, study and endnotemarkers.
  void calcRuleParameters();
  // Margin factors and positions from the view model's margins.
  void calculateMargins();
  // Page height and the text block's upper and lower limits in points.
  TextBlockSize getTextBlockSize() const;

  // ---- front matter and introductions (texmodel_periph.cpp) ----

  // Writes the configuration's front matter ("FRTlocal.sfm") expanded to
  // `out`: "\zgetperiph|<id>\*" becomes that peripheral division,
  // "\zbl|<n>\*" n lines "\b", "\zccimg <name>|<attributes>\*" a picture
  // from the program's "images" folder; "\rem" lines go.  Sets
  // `project/frontfile`.  When the configuration has no front matter
  // nothing is written, a file left at `out` by an earlier print is
  // removed, and the answer is false.
  bool createFrontMatter(const std::filesystem::path& out);
  // Writes the project's INT book to `out` with the standard ids added to
  // its untagged "\periph" lines, sets `project/intfile` and gives `out`;
  // no value (and no file) when the project has no INT book.
  std::optional<std::filesystem::path> addInt(const std::filesystem::path& out);

  // ---- picture credits (texmodel_credits.cpp) ----

  // The TeX text of the credit macros "\zimagecopyrights<lang>" from the
  // picture pages of the previous print ("<job stem>.picpages" in
  // `printdir`, named by `jobname`); empty when there is nothing to credit.
  // Refreshes the view model's artist table.
  std::string generateImageCopyrightText();
  // Fills `imageCopyrightLangs` from the front matter and the colophon.
  void analyzeImageCopyrights();

  // The expert option table of the view model's parts, or null when the
  // parts hold no table.
  const ExpertOptionTable* expertTable() const;

  // The value of `key` as a number; `dflt` when it is absent, no value, an
  // empty text or no number.
  double number(std::string_view key, double dflt) const;
  // The text of the value of `key`; "" when it is absent or no value.
  std::string filled(std::string_view key) const;

 private:
  // `path` relative to `docdir` with "/" separators ("" stays "").
  std::string relpath(const std::string& path, const std::string& docdir) const;
  // The steps of update, in order.
  void deriveSpacingAndFiles(ViewModel& view, const std::string& cfgdir, const std::string& docdir);
  void archiveBorders(ViewModel& view);
  void deriveSwitches(ViewModel& view, const std::string& docdir);
  void deriveCoverAndPlugins();
  void deriveSeparators();
  // The lines that define note rule `name` ("Foot", "End", "Study") from
  // the settings of note kind `code` whose space keys use `word`.
  std::string ruleDefinitions(std::string_view name, std::string_view code, std::string_view word) const;

  // Why the margins cannot be expressed (a side margin of 0 with other
  // margins set); empty when they can.
  std::string marginProblem_;
};

// The header choice labels swapped for the facing page ("\firstref" and
// "\lastref"), and the slots swapped ("left" and "right").
extern const std::array<std::pair<std::string_view, std::string_view>, 2> _mirrorRL;
extern const std::array<std::pair<std::string_view, std::string_view>, 3> _swapRL;

}  // namespace vellumix
