// The configuration key map: the one table that names every setting of a
// publication.  Each settings key is written here and nowhere else.
//
// A key is a section, "/" and an option ("paper/margins"; in [scripts] the
// option itself holds a "/": "scripts/arab/lrcolon"), or, for a value that
// exists only for TeX, a name without section ending in "_" ("L_").  Each
// entry (`ModelInfo`) ties the key to
//  - the widget id under which the view model keeps the value (none for a
//    value computed for TeX only); the id's prefix fixes the value's kind;
//  - the import category that lets a settings import choose it (none: only
//    a full import takes it);
//  - the conversion of the value into the text that the TeX job settings
//    hold under the same key (none: the value goes to TeX unchanged).
//
// The table converts a value in three directions:
//  - into TeX: `ModelInfo::process` (what the job settings hold; the job
//    fills them in table order from the view model's value of each entry's
//    widget id, reading "scripts/" ids with skipmissing, and puts the key
//    into the message of a conversion's failure);
//  - into the configuration file: `ModelInfo::configText` (the text the
//    configuration writer puts into the file);
//  - out of the configuration file: `ModelInfo::configValue` (the value the
//    configuration reader sets by widget id).
// The configuration reader and writer (the view model's readConfig,
// loadConfig, createConfig, writeConfig) go through the table key by key:
// they write only the keys that `ModelInfo::saved` allows, in the file's
// section `section()` under the option `option()` (lower case).  Path
// settings (ViewModel::_attributes) are kept in the view model's path fields
// and converted there, not by configText/configValue.
//
// The table is built once per process on first use and never changes; any
// thread may read it.  A conversion runs on the thread that owns the view
// model it is given.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/orderedmap.h"
#include "vellumix/model/setting.h"

namespace vellumix {

class ViewModel;
class SettingKeyTable;

// ---- job settings ----------------------------------------------------------

// The key of the job settings that holds the program's data folder; the
// default decoration files of [fancy] are looked for in it.
inline constexpr std::string_view LibraryPathKey = "/vellumixlibpath";

// The TeX job settings as the key map sees them: a dictionary keyed like the
// configuration file (plus keys beginning with "/" for folders and keys
// ending in "_" for computed values), and whether the job is written for a
// publication archive.  The typesetting job's settings derive from it.
struct JobSettings {
  markweft::OrderedMap<std::string, SettingValue> dict;
  bool inArchive = false;
};

// The program's data folder in forward-slash form: the value the job
// settings hold under LibraryPathKey.
std::string libraryPath();

// ---- conversions -----------------------------------------------------------

// What a conversion may read besides the value.  Either may be null: the
// polyglot column settings convert their values without a view model, and a
// conversion run outside a print job has no job settings.
struct ConversionContext {
  ViewModel* view = nullptr;
  const JobSettings* job = nullptr;

  // The text of another job setting: the job's value for `key` (its text),
  // or, without job settings, the key itself.  MissingKeyError "Unknown key:
  // <key>" when the job settings lack it.
  std::string jobSetting(std::string_view key) const;
};

// The kinds of conversion.  In a conversion a value is true when it is a
// true boolean or a non-empty text (`truthy`), and empty when it is no
// value, false or the empty text; a number setting holds text, so "0" is
// not empty.
enum class ConversionKind {
  None,       // no conversion: the value as held
  On,         // "" when true, "%" when false: a TeX line active when on
  Off,        // "%" when true, "" when false
  TrueFalse,  // "true" when true, "false" when false
  FalseTrue,  // "false" when true, "true" when false
  Text,       // the value, or "" when empty
  Header,     // the value, or "-empty-" when empty
  Font,       // the font's TeX form (FontRef::asTeXFont, told whether the
              // job is an archive job), or "" without a font
  OwnRule,    // a rule of the entry's own
};

// The conversion of one entry into its TeX form.  An own rule is a plain
// function; a rule that needs a number reads the value as one and throws
// InvalidSettingError "Not a number: <text>" when the text is none.  The
// typesetting job adds the key to the message of any failure.
class Conversion {
 public:
  using Rule = SettingValue (*)(const ConversionContext& ctx, const SettingValue& value);

  constexpr Conversion() = default;
  constexpr Conversion(ConversionKind kind) : kind_(kind) {}                        // NOLINT: a kind is a conversion
  constexpr Conversion(Rule rule) : kind_(ConversionKind::OwnRule), rule_(rule) {}  // NOLINT

  ConversionKind kind() const { return kind_; }
  // Whether there is a conversion (kind other than None).
  explicit operator bool() const { return kind_ != ConversionKind::None; }
  // The TeX form of `value`; without a conversion the value itself.
  SettingValue operator()(const ConversionContext& ctx, const SettingValue& value) const;

 private:
  ConversionKind kind_ = ConversionKind::None;
  Rule rule_ = nullptr;
};

// ---- the table -------------------------------------------------------------

// One entry of the key map.
struct ModelInfo {
  std::string_view texname;                  // the key; also the job-settings key
  std::optional<std::string_view> widget;    // widget id, none for TeX-only values
  std::optional<std::string_view> category;  // import category, none for full imports only
  Conversion process;                        // into TeX

  // The configuration file's section: the key up to its first "/"; empty
  // for a key without a section.
  std::string_view section() const;
  // The option as the file holds it: the rest of the key, in lower case.
  std::string option() const;
  // Whether configuration files hold the key: it has a widget id and does
  // not end in "_".
  bool saved() const;

  // The text the configuration writer puts into the file for `value`, by
  // the widget id's prefix; no value when the option is left out (no value).
  //   "c_" and radio members ("r_<group>_<member>"): "true" or "false";
  //   "s_": a number as its f2s text, a text as held;
  //   "col_": "rgb(r,g,b)" with whole numbers 0..255 (any colour form the
  //           colour helpers read; a text they cannot read as held);
  //   "bl_": the font's configuration text;
  //   anything else: the text as held (settingText; a list one item a line).
  std::optional<std::string> configText(const SettingValue& value) const;
  // The value the configuration reader sets for the file's `text`, by the
  // widget id's prefix ("None" stands for no value); no value when the option
  // is passed over.
  //   "s_": the number (no value or "" give 0); InvalidSettingError
  //         "Not a number: <text>" for any other text;
  //   "c_" and radio members: the boolean (iniBoolean; no value or "" give
  //         false); InvalidSettingError "Not a boolean: <text>" otherwise;
  //   "bl_": the font (FontRef::fromConfig); no value is passed over;
  //   anything else: the text; no value is passed over.
  // Entries without a widget id are always passed over.
  std::optional<SettingValue> configValue(std::string_view text) const;
};

// The key map: every entry in table order, with look-up by key.  Sections
// compare exactly, options without regard to case (as configuration files
// hold them in lower case).
class ModelMap {
 public:
  // The table of the program (444 entries).
  static const ModelMap& table();

  const std::vector<ModelInfo>& entries() const { return entries_; }
  std::vector<ModelInfo>::const_iterator begin() const { return entries_.begin(); }
  std::vector<ModelInfo>::const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }

  // The entry of a key, or null.
  const ModelInfo* find(std::string_view key) const;
  // The entry of a key; MissingKeyError "Unknown key: <key>".
  const ModelInfo& operator[](std::string_view key) const;

  // The keys, widget ids and categories as the view model's key table.
  std::shared_ptr<const SettingKeyTable> keyTable() const;

 private:
  explicit ModelMap(std::vector<ModelInfo> entries);

  std::vector<ModelInfo> entries_;
  std::map<std::string, std::size_t, std::less<>> index_;  // normalised key to entry
};

// An import check box and the import category it selects.
struct ImportCategory {
  std::string_view checkbox;
  std::string_view category;
};

// The 13 check boxes of the settings import that select categories.  The
// category "texpert" selects the expert options, which are not in the key
// map.
inline constexpr std::array<ImportCategory, 13> ImportCategories = {{
    {"c_oth_Body", "body"},
    {"c_oth_NotesRefs", "noteref"},
    {"c_oth_HeaderFooter", "headfoot"},
    {"c_oth_FrontMatter", "front"},
    {"c_oth_ThumbTabs", "thumbtabs"},
    {"c_oth_Advanced", "advanced"},
    {"c_oth_Cover", "cover"},
    {"c_oth_Finish", "finish"},
    {"c_oth_Texpert", "texpert"},
    {"c_oth_Decorate", "decorate"},
    {"c_impFontsScript", "fontscript"},
    {"c_impLayout", "layout"},
    {"c_impPictures", "pictures"},
}};

}  // namespace vellumix
