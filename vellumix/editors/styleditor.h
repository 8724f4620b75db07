// The style model: a configuration's paragraph and character styles as two
// layers of stylesheet records, the base layer merged from every stylesheet
// below the configuration and the configuration's own layer of changes.
// Every style change passes through it, and it writes the configuration's
// "vellumix.sty" as the own values that differ from the base ones.
//
// A record maps lower-case keys to values in the order the keys entered it;
// values are held in the forms of stylevalues.h.  Keys that begin with a
// blank are internal (" deletable": a marker the configuration added) and
// are never written or compared; "font" is the font reference derived from
// the font keys, written back as those keys; a record holding "zderived"
// stands for a derived end milestone and is never written.  The 18 alias
// markers (aliases()) stand for their "1" record: it is what is edited, and
// its own values are written under the alias as well.
//
// The configuration's own stylesheet is a file people write by hand, so
// saving keeps it as they wrote it (output_ownfile): every line the model
// reads, does not understand or did not change stays as it was, in its
// place; changed values are rewritten in their lines, new ones added to
// their marker's block or as new blocks at the end.  Values written under an
// alias ("\Marker q") are read as the "1" record's where that lacks them.
//
// Every edit that changes what would be written marks the configuration
// changed (ViewModel::changed): a stored value, a value set back to its base
// value, a cleared base value, an added, deleted or renamed marker, a
// publishable switch.  Writing the stylesheet does not.
//
// The view model owns one style model for the life of the program; temporary
// ones (merging, import, archive copies) live for one operation.  Used on the
// view model's thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/orderedmap.h"
#include "vellumix/model/setting.h"
#include "vellumix/model/viewparts.h"

namespace vellumix {

class ViewModel;
struct StyleSheetReading;

// One marker's values: lower-case key to value, in the order the keys
// entered.
using StyleValues = markweft::OrderedMap<std::string, SettingValue>;
// Marker name (as written, case kept) to its values.
using StyleLayer = std::map<std::string, StyleValues, std::less<>>;

struct StyleGetOptions {
  bool baseonly = false;     // ignore the own value
  bool includebase = false;  // answer from the base also for a marker without own values
};

struct StyleSetOptions {
  bool ifunchanged = false;  // only when the own value equals the base value
  bool mapin = false;        // pass the value through the key's from-converter first
};

class StyleEditor : public StyleModel {
 public:
  // Own layer empty, no current marker; the base layer read from `basepath`,
  // or empty.  Keeps `model` (not called while the model is being built).
  explicit StyleEditor(ViewModel& model, const std::optional<std::filesystem::path>& basepath = std::nullopt);

  StyleLayer basesheet;               // the base layer
  StyleLayer sheet;                   // the own layer
  std::optional<std::string> marker;  // the current marker, used by converters given none

  ViewModel& model() const { return model_; }

  // ---- reading ----

  // The base layer becomes the records of that one file (none when there is
  // no path or no file); the own layer is left alone.  A base file's reading
  // is kept for the rest of the process (keepStyleSheetReadings), and only
  // what depends on this model is done again for each.
  void reset(const std::optional<std::filesystem::path>& basepath) override;
  // No files: nothing.  Otherwise every file but the last is merged into the
  // base layer key by key (which is not emptied first), the last is read as
  // the own layer, and each layer loses the values that fail their
  // constraint.  A missing file reads as no records.  The last file's text
  // and the own layer as read are kept for output_ownfile.  Lines whose
  // values cannot be read are logged as warnings with file and line.
  void load(const std::vector<std::filesystem::path>& sheetfiles) override;
  // The own layer becomes the records read from the stream; no constraints.
  // Nothing is kept for output_ownfile.
  void loadfh(std::istream& in) override;
  // A plain style model for the same view model with copies of both layers
  // and the same current marker.
  std::unique_ptr<StyleEditor> copy() const;
  std::unique_ptr<StyleModel> clone() const override { return copy(); }

  // ---- asking ----

  // Every marker of either layer, sorted.
  std::vector<std::string> allStyles() const override;
  // The markers of the own layer, in its order (sorted).
  std::vector<std::string> sheetMarkers() const override;
  // Every key the marker has in either layer.
  std::set<std::string> allValueKeys(std::string_view marker) const override;
  // The marker's base values overlaid by its own.
  StyleValues asStyle(std::string_view marker) const;
  // The same for every marker.
  StyleLayer asStyle() const;
  // A value: the own one (present and empty counts), else the base one, else
  // `dflt`.  Unless `includebase`, a marker without own values answers
  // `dflt`; with `baseonly` the own value is passed over.
  SettingValue getval(std::string_view marker, std::string_view key, const SettingValue& dflt,
                      const StyleGetOptions& opts = {}) const;
  // As getval with `includebase`: the own value, else the base one.
  SettingValue getval(std::string_view marker, std::string_view key) const override;
  // Whether either layer holds the key (compared in lower case).
  bool haskey(std::string_view marker, std::string_view key) const;
  // The own keys (not internal ones) whose value differs from the base value
  // as stored; with `styleonly` leaving out name, description, occursunder,
  // rank and textproperties.
  std::vector<std::string> haschanged(std::string_view marker, bool styleonly = false) const;
  // Whether the marker is printed: TextProperties without "nonpublishable"
  // (any case), the own words when it has them, else the base words.
  bool publishable(std::string_view marker) const;

  // ---- changing ----

  // Stores a value in the own layer (the key in lower case):
  //  - a value equal to the base one, or no value, removes an own value;
  //  - another value is stored;
  //  - no value for a key that only the base holds clears it: the own layer
  //    holds the key's cleared form (false for a boolean, 0 for Underline, no
  //    words for a word set, else the empty text), which is written and
  //    hides the base value (internal keys and "font" leave the base layer
  //    instead);
  //  - anything else changes nothing.
  // The configuration is marked changed when the own layer changed.
  // Equality here is of stored values (sameValue); the writer's tolerance
  // decides later what reaches the file.  A page that mirrors values into
  // widgets overrides this.
  virtual void setval(std::string_view marker, std::string_view key, const SettingValue& value,
                      const StyleSetOptions& opts);
  // The view model's form: setval mapping in when `mapin`.
  void setval(std::string_view marker, std::string_view key, const SettingValue& val, bool mapin = true) override;
  // The marker's own values become exactly " deletable" true and its name.
  void addMarker(const std::string& marker, const std::string& name) override;
  // Removes the own values of a marker the configuration added (" deletable",
  // or no base values); answers whether it did.
  bool delMarker(std::string_view marker);
  // Moves the marker's values in each layer to `to` (replacing what `to` had).
  void moveMarker(std::string_view from, const std::string& to) override;
  // Makes the own TextProperties (the base words when it has none) hold
  // "publishable" and not "nonpublishable", or the reverse; stored sorted.
  void setPublishable(std::string_view marker, bool on);
  // With an "mrktype" value, stores the StyleType and TextType it stands for
  // (typesFromMrk), each with only its first letter upper case.
  void set_legacy_types(const std::string& marker);
  // Removes from every record of `layer` the values that fail their
  // constraint, logging each ("Failed constraint: p/fontsize = 0.05
  // constraint: in range(0.1, 10.0)").  A cleared value passes.
  void test_constraints(StyleLayer& layer) const;
  // A BaseLine times the body line spacing `s_linespacing` (1.0 when unset),
  // a LineSpacing divided by it; other values unchanged.
  SettingValue _convertabs(std::string_view key, const SettingValue& value) const;

  // ---- writing ----

  // Writes the own stylesheet: for each marker in sorted order whose own
  // values (an alias's "1" record) differ from its base values by _eq_val,
  // an empty line, "\Marker <name>", and per differing key in entry order
  // "\<written key> <value text>".  A font is first written back into the
  // marker's own values as its keys; `inArchive` writes from a copy of each
  // record, so keys written back this time are not written.
  void output_diffile(std::ostream& out, bool inArchive = false) override;
  // Writes the configuration's own stylesheet keeping the file the last load
  // read (see the file comment): unchanged, it comes out byte for byte as
  // read (byte-order mark and line ends included).  Fonts are written back
  // as their keys only where they changed.  Without a file read, as
  // output_diffile.
  void output_ownfile(std::ostream& out) override;
  // The same with the own values taken from `own` and the base values from
  // `base` (markers still those of this model; written-back font keys are not
  // written).
  void output_diffile(std::ostream& out, const StyleLayer& own, const StyleLayer& base, bool inArchive = false);

  // ---- merging ----

  // Three-way merge: for each marker of `newse`'s own layer and each key any
  // of the three models has for it, a value of this model that differs from
  // `basese`'s stays, else a value of `newse` that differs from `basese`'s
  // is stored.
  void merge(const StyleEditor& basese, const StyleEditor& newse);
  // The same for the view model's form; WrongTypeError when either model is
  // not a StyleEditor.
  void merge(const StyleModel& basese, const StyleModel& newse) override;
  // Imports `newse`'s own layer: an unknown marker is added (addMarker with
  // its name); then for each key of either model, except `exclfields`,
  // `newse`'s value is stored where it differs from this model's base value
  // and this model has no own change of it; with `force` it is always stored
  // (so a key `newse` lacks is removed or cleared).
  void mergein(const StyleEditor& newse, const StyleMergeInOptions& opts = {});
  // The same for the view model's form; WrongTypeError when `newse` is not a
  // StyleEditor.
  void mergein(const StyleModel& newse, const StyleMergeInOptions& opts = {}) override;

 private:
  // Reads stylesheet text into `into`, which may be one of the layers;
  // `srcname` names the file in warnings.
  void readFile(const std::filesystem::path& path, StyleLayer& into) const;
  void readRecords(std::string_view text, StyleLayer& into, const std::string& srcname) const;
  // A base stylesheet's records as readFile reads them into a layer of
  // their own (none when there is no file), from the kept reading of the
  // file where there is one.
  StyleLayer readBaseSheet(const std::filesystem::path& path) const;
  // Reads a base stylesheet's text as far as it does not consult the model,
  // and does the rest with this model.
  std::shared_ptr<const StyleSheetReading> readSheet(std::string_view text, const std::string& srcname) const;
  StyleLayer applyReading(const StyleSheetReading& reading) const;
  void writeMarker(std::ostream& out, const std::string& mkr, const StyleValues& own, const StyleValues* base) const;
  // The lines writeMarker writes for the marker's keys (no heading).
  std::vector<std::string> keyLines(const std::string& mkr, const StyleValues& own, const StyleValues* base) const;
  void writeFontBack(const std::string& mkr, const SettingValue& font);
  void markChanged();

  // The own stylesheet as the last load read it.
  struct OwnFile {
    std::string text;                // as read (UTF-8)
    std::vector<std::string> lines;  // without byte-order mark and line ends
    std::vector<std::string> ends;   // each line's end ("" for a last line without one)
    std::string eol;                 // the file's usual line end, for added lines
    StyleLayer asRead;               // the own layer just after reading
  };
  std::optional<OwnFile> ownFile_;

  ViewModel& model_;
  bool writing_ = false;  // output_diffile is writing fonts back: no changed marks
};

// Whether the base stylesheets that style models read (reset, and every
// file but the last in load) keep their readings for the rest of the
// process (on from the start).  A reading is kept under the file's path,
// identity, size and times, and given again while these stay the same, but
// only for a file last changed at least `settled` before it was read, so
// that a change within the resolution of the file times is never missed.
// Switching forgets every kept reading; off, each file is read anew.
void keepStyleSheetReadings(bool on, std::chrono::seconds settled = std::chrono::seconds(3));

}  // namespace vellumix
