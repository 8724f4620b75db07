// The application model: one ViewModel holds every setting of the open
// publication, the project tree, project and configuration in use, the host
// project's settings and the objects that belong to one configuration (book
// cache, picture list, style model, adjustment lists, polyglot columns,
// report).
//
// Every other part of the program reads a setting with `get` and writes one
// with `set`, by widget id, whether or not a window exists.  The id's prefix
// fixes the value's kind: "c_" boolean, "s_" number kept as its shortest
// decimal text, "t_" text, "fcb_" and "ecb_" combo text, "bl_" font, "col_"
// colour, "btn_" file path, "l_" and "lb_" label text, "txbf_" text buffer,
// "nbk_" page index; "r_<group>" the value of a radio group and
// "r_<group>_<member>" one member of it; "_" internal values without a
// widget; "+" values that the window computes (plain keys here).
//
// The plain model runs without a window: batch printing, the secondary views
// of diglot and polyglot columns and imports into another project.  The
// window's model derives from it, keeps each value in its widget, and
// replaces the user-interface operations (the virtual ones below), which here
// print or do nothing.  The constructor calls no virtual operation.
//
// Threads: a model belongs to the thread that made it (the window's main
// thread, or the only thread of a batch run).  Other threads reach it only
// through `onIdle`, which here runs the operation at once on the calling
// thread and in the window queues it for the main loop.
//
// The model's other operations are added by topic in further view_*.cpp
// files.
#pragma once

#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "markweft/orderedmap.h"
#include "vellumix/app/configupgrade.h"
#include "vellumix/app/setting.h"
#include "vellumix/app/viewparts.h"
#include "vellumix/services/project.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/version.h"

namespace markweft {
class RefList;
}

namespace vellumix {

class LumoraSettings;
class PolyglotConfig;
class StrongsXrefs;
class Hyphenation;

// ---- module constants ----

// Group 1 is the last path component ending in ".pdf": labels of included
// PDFs show only that name.
inline constexpr std::string_view pdfre = R"(.+[\\/](.+\.pdf))";

// A legacy font section of old configuration files and the font it sets.
struct LegacyFontSection {
  std::string_view section;
  std::string_view widget;
};
inline constexpr std::array<LegacyFontSection, 5> FontModelMap = {{
    {"fontregular", "bl_fontR"},
    {"fontbold", "bl_fontB"},
    {"fontitalic", "bl_fontI"},
    {"fontbolditalic", "bl_fontBI"},
    {"fontextraregular", "bl_fontExtraR"},
}};

// ---- options of the value store and the user-interface operations ----

struct GetOptions {
  int sub = -1;              // 0 or more: the id followed by "[", sub, "]"
  bool asstr = false;        // the window answers texts
  bool skipmissing = false;  // the window answers none for a missing control
};

struct SetOptions {
  int sub = -1;              // as for GetOptions
  bool skipmissing = false;  // the window passes over a missing control
  bool mod = true;           // false: the window does not mark the configuration changed
};

// The publication variables ([vars]) or the Strong's index variables
// ([strongsvars]).
enum class VarSet { Publication, Strongs };

struct VarOptions {
  bool editable = true;               // the window lets the user edit it
  std::optional<std::string> colour;  // the window colours it ("#FFDAB9": set by an override file)
};

struct ErrorOptions {
  std::optional<std::string> title;
  bool threaded = false;   // raised on a worker: the window parks it for the main loop
  bool copy2clip = false;  // the window offers a support letter on the clipboard
  bool show = true;
};

// The stages of a print job, as its progress shows them.
enum class JobStage {
  None,             // clears the stage text
  Processing,       // "pr"
  GatheringPics,    // "gp"
  LayingOut,        // "lo"
  MakingPdf,        // "xp"
  Finishing,        // "fn"
  AnalysingLayout,  // "al"
};

// How ViewModel::loadConfig applies a parsed configuration.
struct LoadConfigOptions {
  // false: the book-scope controls (_nonresetcontrols) keep their values.
  bool updatebklist = true;
  // The values come from an override file: the window locks their controls.
  bool lock = false;
  // A full load: the variables are cleared first, every expert option and
  // the callers take a value.  false (an override file): only what the file
  // names changes.
  bool clearvars = true;
  // The import categories to take (a settings import); no value: all.
  std::optional<std::set<std::string, std::less<>>> categories = std::nullopt;
};

// Which configuration's stylesheets ViewModel::getStyleSheets lists.
struct StyleSheetOptions {
  std::optional<std::string> cfgname{};  // no value: the current configuration
  const Project* prj = nullptr;          // null: the current project
  std::string subdir{};                  // a folder inside the configuration folder ("base"), or ""
};

// The three date forms of a moment (see ViewModel::setDate).
struct DateTexts {
  std::string pdfdate;  // "20240105143000+01'00'"
  std::string date;     // "2024-01-05 14:30:00 +01'00'"
  std::string xmpdate;  // "2024-01-05T14:30:00+01:00"
};
// The date forms of the local time `local` whose zone lies `utcOffset`
// seconds east of UTC (negative: west).
DateTexts dateTexts(const std::tm& local, long utcOffset);

// A file path setting kept in a field of the model: no value, one path, or a
// list of paths.
using PathValue = std::variant<std::monostate, Path, std::vector<Path>>;

class ViewModel : public PathVarView {
 public:
  // `prjTree`: the project trees in use; `userconfig`: the parsed user
  // settings file (shared with the start-up code, which writes it back);
  // `scriptsdir`: the macro package folder (its usfm_sb.sty is the base
  // stylesheet); `args`: the parsed command line, null for secondary views;
  // `parts`: how the model makes its parts (std::invalid_argument when a
  // factory is missing).
  ViewModel(std::shared_ptr<ProjectList> prjTree, std::shared_ptr<IniDocument> userconfig,
            std::filesystem::path scriptsdir, std::shared_ptr<const CommandArgs> args = nullptr,
            ViewParts parts = ViewParts::standIns());
  ~ViewModel() override;
  ViewModel(const ViewModel&) = delete;
  ViewModel& operator=(const ViewModel&) = delete;

  // ---- class tables ----

  // A file path setting held in a field rather than in the value store.
  struct PathAttribute {
    std::string_view key;    // configuration key
    std::string_view field;  // name of the field
    bool isList;
    std::optional<std::string_view> label;  // the label that shows the file name(s)
    bool inConfig;  // read and written with the configuration file
  };
  static const std::array<PathAttribute, 16> _attributes;

  // A setting that defaults to the host project's setting of that name.
  struct HostSetting {
    std::string_view key;
    std::string_view hostSetting;
  };
  static const std::array<HostSetting, 2> _settingmappings;

  // A key that is written first and whose operation runs as soon as it has
  // been loaded.
  struct ActiveKey {
    std::string_view key;
    void (ViewModel::*operation)();
  };
  static const std::array<ActiveKey, 1> _activekeys;

  // The book choice and the interface level, which loading a configuration
  // leaves alone when the book list is not to be updated.
  static const std::array<std::string_view, 8> _nonresetcontrols;

  // Picture import category to the picture fields it takes.
  struct PicFieldGroup {
    std::string_view category;
    std::vector<std::string_view> fields;
  };
  static const std::array<PicFieldGroup, 3> _picFields;

  // The file types that go into a settings zip.
  static const std::array<std::string_view, 7> _includeexts;

  // ---- fields, in the order the constructor sets them ----

  std::shared_ptr<ProjectList> prjTree;
  std::optional<Project> project;
  std::optional<std::string> cfgid;
  std::shared_ptr<IniDocument> userconfig;
  std::filesystem::path scriptsdir;
  std::shared_ptr<const CommandArgs> args;
  std::shared_ptr<LumoraSettings> lmosettings;
  // (the path fields of _attributes: pathField, setPathField)
  std::optional<std::filesystem::path> DBLfile;
  std::optional<std::string> prjid;  // stays none: the current project's id is project->prjid
  std::unique_ptr<BookCache> usfms;
  std::unique_ptr<PictureList> picinfos;
  std::shared_ptr<markweft::RefList> bookrefs;
  markweft::OrderedMap<std::string, std::shared_ptr<PolyglotConfig>> polyglots;
  markweft::OrderedMap<std::string, std::shared_ptr<ViewModel>> diglotViews;  // entries may be null
  markweft::OrderedMap<std::string, std::shared_ptr<PictureList>> digbasepics;
  std::string digSuffix;
  bool isDiglot = false;
  bool isDisplay = false;
  bool isChanged = false;
  std::vector<std::string> tempFiles;
  std::unique_ptr<PictureChecks> picChecksView;
  bool loadingConfig = false;
  std::unique_ptr<StyleModel> styleEditor;
  std::map<std::string, std::unique_ptr<AdjustmentList>> adjlists;
  bool triggervcs = false;
  std::shared_ptr<const nlohmann::json> copyrightInfo;
  markweft::OrderedMap<std::string, std::string> pubvars;
  markweft::OrderedMap<std::string, std::string> strongsvars;
  double font2baselineRatio = 1.0;
  bool docreatediff = false;
  std::shared_ptr<StrongsXrefs> strongs;
  std::optional<std::map<std::string, std::vector<int>>> artpgs;
  double spine = 0;  // mm
  markweft::OrderedMap<std::string, std::string> periphs;
  std::shared_ptr<Hyphenation> hyphenation;
  std::unique_ptr<MessageReport> report;

  // How this model makes its parts (secondary views are made with the same).
  const ViewParts& parts() const { return parts_; }
  // The table of configuration keys.
  const SettingKeyTable& keys() const { return *parts_.keys; }

  // A path field by its name in _attributes (UnknownNameError for another
  // name).  Setting a list field to one path, or a single one to a list, is a
  // programming error (std::invalid_argument).
  const PathValue& pathField(std::string_view field) const;
  void setPathField(std::string_view field, PathValue value);

  // ---- value store ----

  // The stored value, or `dflt` when the id was never set (a stored no value
  // or empty text is returned as it is).  A radio member id
  // "r_<group>_<member>" answers whether its group holds that member when the
  // group has a value, as the member's button would.
  virtual SettingValue get(std::string_view wid, const SettingValue& dflt = {}, const GetOptions& opts = {});
  // Stores the value under the id, except that
  //  - an "s_" id stores a number as its f2s text (12.50 as "12.5"); a text
  //    that is no number is stored as it is, with a warning in the log;
  //  - a "c_" id stores a boolean: the texts "true", "yes", "on", "1" and
  //    "false", "no", "off", "0" in any case (and the empty text) as the
  //    boolean they name, a number as whether it is not 0, any other text
  //    as true with a warning in the log;
  //  - a radio member id "r_<group>_<member>" set to a true value stores the
  //    member under "r_<group>"; set to a false value, it is stored under the
  //    member id.  The group is the text between the first and second "_",
  //    the member the text between the second and third.
  virtual void set(std::string_view wid, SettingValue value, const SetOptions& opts = {});
  // Sets isChanged.
  void changed(bool val = true) { isChanged = val; }

  // ---- variables ----

  virtual std::string getvar(std::string_view k, const std::string& dflt = "", VarSet dest = VarSet::Publication);
  virtual void setvar(std::string_view k, std::string v, VarSet dest = VarSet::Publication,
                      const VarOptions& opts = {});
  // The names in order of first setting.
  virtual std::vector<std::string> allvars(VarSet dest = VarSet::Publication);
  // Forgets the publication variables (the Strong's variables stay).
  virtual void clearvars();

  // ---- start and dates ----

  // Sets the dates and clears the report; answers true (the window answers
  // whether it could build itself).
  virtual bool setup_ini();
  // Stores the local date and time now in `_pdfdate`, `_date` and `_xmpdate`
  // (dateTexts).
  void setDate();
  // When the host project is written right to left, `fcb_textDirection`
  // becomes "rtl".  The window also resets every control.
  virtual void resetToInitValues(bool updatebklist = true);
  // A font description that ends in a size ("Gentium 12", "Charis 10.5"):
  // the text before the number and the number's whole part (truncated); a
  // description without one gives the whole text and 0.
  virtual std::pair<std::string, int> parse_fontname(std::string_view font);

  // ---- user-interface operations: print or do nothing without a window ----

  // Prints the text, then the secondary text when given; `opts` matter in
  // the window only.
  virtual void doError(const std::string& txt, const std::optional<std::string>& secondary = std::nullopt,
                       const ErrorOptions& opts = {});
  // Prints "Status: " and the text, when the text is not empty.
  virtual void doStatus(const std::string& txt);
  // Waits until the thread has ended.
  virtual void waitThread(std::thread& thread);
  // Shows the text through doStatus; the window sets (text) or clears (no
  // text) the print-blocking reason bit `idnty`.
  virtual void setPrintBtnStatus(int idnty, const std::string& txt = "");
  // Runs `fn` at once on the calling thread; the window queues it.
  virtual void onIdle(std::function<void()> fn);
  // Prints 'Answering "no" to: ' and the question, then the explanation, and
  // answers `dflt`.
  virtual bool msgQuestion(const std::string& q1, const std::string& q2, bool dflt = false);
  virtual void paintLock(std::string_view wid, bool lock, bool editableOverride);
  virtual void updateSavedConfigList();
  virtual void updateimpProjectConfigList();
  virtual void updateBookList();
  virtual void editFile_delayed(const std::string& file, const std::string& folder, const std::string& tabid,
                                bool flag);
  virtual void updatePicList(const std::optional<std::vector<std::string>>& bks = std::nullopt,
                             const std::string& priority = "Both", bool output = false);
  virtual void onGeneratePicListClicked();
  virtual void finished(bool passed = true);
  virtual void incrementProgress(bool inproc = false, JobStage stage = JobStage::Processing, int run = 0);
  virtual bool isCoverTabOpen();

  // ---- stylesheets ----

  // The stylesheets whose records make up a configuration's styles, earliest
  // first (a later sheet overrides earlier ones key by key): "usfm_sb.sty"
  // and "quillset.sty" of `scriptsdir`; "custom.sty" in the project folder
  // when `c_useCustomSty` is on; then, when the configuration has a folder,
  // "vellumix-mods.sty" in it (in `subdir` of it) when `c_useModsSty` is on
  // and the file exists, and "vellumix.sty" there whether or not it exists.
  // The switches are this model's, whichever project and configuration are
  // named.  Without a project the list is empty.
  std::vector<std::filesystem::path> getStyleSheets(const StyleSheetOptions& opts = {});

  // ---- configuration files (view_config.cpp) ----
  //
  // A configuration is the file vellumix.cfg in its folder
  // (project->srcPath(cfgid)), over which two override files lay locked
  // values: vellumix_override.cfg beside it, then vellumix_project.cfg in
  // the parent folder (for every configuration of the project).  The file
  // holds every setting of the key table (keys()) by its configuration key,
  // the publication and Strong's variables ([vars], [strongsvars]), the
  // polyglot columns ([diglot_<code>]) and the expert options ([texpert]).

  // Reads the configuration `cfgname` (else the current one): parses,
  // upgrades (versionFwdConfig) and loads vellumix.cfg, then the override
  // files that exist, in the order above (so the project-wide file wins),
  // with their values locked.  With `c_diglot` on (in a model that is not
  // itself a secondary view) the column sections of vellumix.cfg fill
  // `polyglots`.  A file whose version is no number is read
  // without upgrading it, and the user is told.  When the upgrade asks for
  // it the file is written back at once (forced).  Returns the version the
  // file had before upgrading; -1 when the configuration has no folder or no
  // vellumix.cfg, and -1 after telling the user (doError) when the file
  // cannot be read or breaks the INI rules; nothing is loaded then.  An
  // override file that cannot be read is reported and passed over.
  double readConfig(const std::optional<std::string>& cfgname = std::nullopt, bool updatebklist = true);
  // Applies a parsed configuration to the value store, the path fields and
  // the variables.  A value that does not suit its setting (a number
  // setting's text that is no number, ...) is passed over with a warning in
  // the log.
  virtual void loadConfig(const IniDocument& config, const LoadConfigOptions& opts = {});
  // A parsed configuration built from the value store: the key table's
  // settings ("import/project" first, then by key), [vars], [strongsvars],
  // the polyglot columns and the expert options that differ from their
  // defaults.  Sets `_version` (when it has no value), `_gitversion`,
  // `_prjid` and `_cfgid` first, and turns a lock (`t_invisiblePassword`)
  // that holds a password rather than a digest into its digest.
  IniDocument createConfig();
  // Writes vellumix.cfg of the configuration `cfgname` (else the current
  // one), making its folder when needed: the file is replaced as a whole
  // (written beside it and renamed), and keeps the sections and options of
  // the old file that the value store does not produce (options of no key,
  // sections of a newer version, column sections of a configuration whose
  // columns were not loaded).  Then, when `triggervcs` is set, writes the
  // project's unique.id and clears the flag.  Writes nothing and answers
  // false when the configuration is locked and not `force`d, when no project
  // is open, or when the old file cannot be read (which is reported: saving
  // would drop what it holds).  Failures to write reach the caller.
  virtual bool writeConfig(const std::optional<std::string>& cfgname = std::nullopt, bool force = false);
  // Whether the configuration has a lock ([config] pwd is not empty).
  bool configLocked();
  // The four header and footer label settings: into the interface language
  // (localiseConfig) and back into the English the file holds.
  void localiseConfig(IniDocument& config);
  void globaliseConfig(IniDocument& config);
  // Upgrades a parsed configuration (upgradeConfig) and tells the user,
  // through doError, about compatibility settings switched off and about a
  // version that is no number.  `cfgpath`: the configuration folder, or no
  // value for a configuration without files.
  UpgradeOutcome versionFwdConfig(IniDocument& config, const std::optional<std::filesystem::path>& cfgpath);
  // Brings the style model forward from `version`, the version readConfig
  // returned (negative: nothing is done), and sets style x's NoteBlendInto
  // from `r_xrpos`.
  void updateStyles(double version);

  // ---- actions (-A) ----

  // An operation of the model that a batch run may call by name, without
  // arguments; its result as a setting value (no value for none).
  using Action = std::function<SettingValue(ViewModel&)>;
  using ActionTable = std::map<std::string, Action, std::less<>>;
  virtual const ActionTable& actions() const;
  // Runs the action of that name.  UnknownNameError "Unknown action: <name>".
  SettingValue runAction(std::string_view name);

  // ---- PathVarView ----
  std::optional<std::filesystem::path> projectPath() const override;
  std::optional<std::filesystem::path> printPath() const override;

  // Where the operations without a window print: the standard output unless
  // set.  The stream must outlive the model's use of it.
  void setConsole(std::ostream& out) { console_ = &out; }

 protected:
  std::ostream& console() const { return *console_; }

 private:
  ViewParts parts_;
  markweft::OrderedMap<std::string, PathValue> pathFields_;
  std::map<std::string, SettingValue, std::less<>> dict_;  // the value store
  std::ostream* console_;
};

// Prints the text and the secondary text, and logs them at error level: for
// code that has no model at hand.
void doError(const std::string& txt, const std::optional<std::string>& secondary = std::nullopt);

}  // namespace vellumix
