// The configuration model (vellumix/model/): the view model, the key map, INI values, locks.
//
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
// The model's other operations are split by topic over further files:
// view_books.cpp (book scope and output names), view_geometry.cpp (page
// geometry and thumb tabs), view_fonts.cpp (fonts, fonts in use and missing
// characters), view_texts.cpp (book texts, titles, picture copyright data),
// view_frontmatter.cpp (front matter), view_report.cpp (Strong's index
// and report), view_project.cpp (switching projects and configurations),
// view_copy.cpp (copying and merging configurations), view_save.cpp (saving
// a configuration and its assets), view_diglot.cpp (secondary views),
// view_import.cpp (settings zip and settings import) and view_archive.cpp
// (the publication archive).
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
#include "vellumix/model/configupgrade.h"
#include "vellumix/model/setting.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/project.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_paths.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/services/version.h"

namespace markweft {
class RefList;
class Environment;
using EnvSettings = OrderedMap<std::string, Value>;
}

namespace vellumix {

class LumoraSettings;
class PolyglotConfig;
class ZipWriter;
class Hyphenation;
struct KeptBooks;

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

// A body font setting of the TeX model: its legacy section, its widget and
// the check box that must be on for it to be used (none: always).
struct TexFontRow {
  std::string_view section;
  std::string_view widget;
  std::optional<std::string_view> switchId;
};
inline constexpr std::array<TexFontRow, 5> _fonts = {{
    {"fontregular", "bl_fontR", std::nullopt},
    {"fontbold", "bl_fontB", std::nullopt},
    {"fontitalic", "bl_fontI", std::nullopt},
    {"fontbolditalic", "bl_fontBI", std::nullopt},
    {"fontextraregular", "bl_fontExtraR", "c_useFallbackFont"},
}};

// A title of a peripheral division (lower case) and the USFM peripheral id
// it stands for.
struct PeriphTitle {
  std::string_view title;
  std::string_view id;
};
extern const std::array<PeriphTitle, 27> _periphids;
// The id of a peripheral title: the table's id for the title (blanks
// trimmed, compared in lower case), else the trimmed lower-case title.
std::string periphId(std::string_view title);
// The peripheral id of a line that is a peripheral heading ("\\periph ", the
// title up to a "|", an optional id="<id>"): the id, else periphId of the
// title; no value for another line.
std::optional<std::string> periphHeadingId(std::string_view line);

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
  bool useMarkup = false;    // the window writes an "l_" label's text as markup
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

// What ViewModel::applyConfig does with the files of the configuration.
enum class ConfigAction {
  Copy,   // copies them over the target's
  Merge,  // merges them into the target's (three ways, against the base copies)
};

struct ApplyConfigOptions {
  std::optional<ConfigAction> action = std::nullopt;  // no value: copy, only into a new configuration
  bool moving = false;                     // move the source's files instead of copying them
  std::optional<Project> newprj = std::nullopt;  // the target project; no value: the current one
  bool nobase = false;                     // keep no base copies
};

// How ViewModel::updateProjectSettings switches project and configuration.
struct ProjectSwitch {
  bool saveCurrConfig = false;  // save the open configuration before leaving its project
  std::optional<std::string> configName = std::nullopt;  // the configuration to open
  bool forceConfig = false;  // take the name even when its file cannot be read
  // Read the configuration file: no value reads it when the project changes
  // and not otherwise; false never, true always.
  std::optional<bool> readConfig = std::nullopt;
  bool quickload = false;  // stop once the configuration and styles are read
};

// How a switch of project or configuration ended.
enum class SwitchOutcome {
  Failed,       // no project id, or no configuration file to read
  QuickLoaded,  // stopped after reading (ProjectSwitch::quickload)
  Opened,       // done
};

struct OpenProjectOptions {
  bool saveCurrConfig = false;
  bool loadConfig = true;  // read the configuration (configName)
  bool startup = false;    // a full load; otherwise stop once it is read
  std::optional<std::string> configName = std::nullopt;  // the configuration to open; none: "Default"
};

struct OpenConfigOptions {
  bool saveCurrConfig = false;
  bool force = true;       // take the name even when its file cannot be read
  bool loadConfig = true;  // read the configuration file
};

struct LoadPicsOptions {
  bool mustLoad = true;  // without secondary views, ask for a picture list when none could be loaded
  bool force = false;    // load again a list that is loaded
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

// The book scope chosen in `r_book`.
enum class BookScope {
  Single,    // "single": one book (ecb_book) with a chapter range
  Multiple,  // "multiple": the reference list in ecb_booklist
  Module,    // "module": the module file
  Other,     // any other value: no books
};
// The scope of an `r_book` value.
BookScope bookScopeOf(std::string_view value);

// How ViewModel::getBooks works the scope out.
struct BookQuery {
  std::optional<BookScope> scope = std::nullopt;  // none: the one chosen in r_book
  bool files = false;  // a module scope yields its file's path
  // Work the scope out afresh, neither using nor changing the remembered
  // list (`bookrefs`); the window's book chooser asks this way.
  bool local = false;
};

// A page size in mm.
struct PageSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};
// A page size text: a number, optional blanks, a unit ("mm", "cm", "in" or
// a double quote; none or any other unit counts as millimetres), optional
// blanks, one of ",", "x" and "X", optional blanks, a number and a unit in
// the same way, and anything after.  A text that does not begin that way is
// A5, 148 by 210.
PageSize pageSizeOf(std::string_view text);

// The body's height and the line spacing, in mm.
struct BodyHeight {
  double height = 0;
  double linespacing = 0;
};

// Margins and the positions of header, footer and rule, in mm
// (ViewModel::getMargins), in the order the job settings take them.
struct Margins {
  double side = 0;
  double top = 0;
  double bottom = 0;
  double header = 0;       // header position
  double footer = 0;       // footer position
  double ruler = 0;        // rule under the running header
  double headerLabel = 0;  // header label distance
  double footerLabel = 0;  // footer label distance
  double headerFontSize = 0;
};

// Where a configuration's starting front matter comes from.
enum class FrontMatterSource {
  Basic,     // the template FRTtemplateBasic.txt
  Advanced,  // the template FRTtemplateAdvanced.txt
  Lumora,    // the host project's own FRT book
};
// The source of an `r_generateFRT` value ("basic", "advanced", "lumora"), or
// no value for another text.
std::optional<FrontMatterSource> frontMatterSourceOf(std::string_view value);

// How ViewModel::updateFrontMatter merges the pending sections.
struct FrontMatterUpdate {
  std::optional<std::filesystem::path> fpath = std::nullopt;  // none: configFRT()
  bool force = true;  // a pending section replaces the file's section of its id
  std::set<std::string> forcenames = {};  // ids replaced even without `force`
};

// The media a picture is used in (letters "p", "a" and "w"): those to use and
// those allowed.
struct PicMedia {
  std::string use;
  std::string allowed;
  friend bool operator==(const PicMedia&, const PicMedia&) = default;
};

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
  // The picture sources the last print could not find, each once, in the
  // order found (the raw list behind the missing-pictures label).
  std::vector<std::string> missingPictures;
  std::shared_ptr<StrongsData> strongs;
  std::optional<std::map<std::string, std::vector<int>>> artpgs;
  double spine = 0;  // mm
  markweft::OrderedMap<std::string, std::string> periphs;
  std::shared_ptr<Hyphenation> hyphenation;
  std::unique_ptr<MessageReport> report;
  // The last print's log as it is analysed ahead for its report
  // (ViewParts::logAhead); the next report takes it.
  std::shared_ptr<LogAhead> logAhead;
  // The facts of the books kept in the print folder as the last print
  // looked them up while XeTeX ran (keptBookFacts); the next report takes
  // them.
  std::shared_ptr<KeptBooks> keptBooksAhead;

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
  //    boolean they name, a number as whether it is not 0; any other text
  //    is refused: InvalidSettingError "<settingName>: Not a boolean: <text>",
  //    and nothing is stored;
  //  - a "bl_" id (not its "/name" and "/style" parts) stores a text as a font: a font's configuration text
  //    ("DejaVu Serif|Bold|false|false|") or a family name alone; the empty
  //    text is no font.  A configuration text that does not read is refused:
  //    InvalidSettingError "<settingName>: <why>";
  //  - a radio member id "r_<group>_<member>" set to a true value stores the
  //    member under "r_<group>"; set to a false value, it is stored under the
  //    member id.  The member is the text after the last "_", the group
  //    the text between "r_" and it (radioMember).
  virtual void set(std::string_view wid, SettingValue value, const SetOptions& opts = {});
  // The id with the configuration key that holds it, as messages name a
  // setting: "c_hyphenate (paragraph/ifhyphenate)"; the id alone when no key
  // holds it.
  std::string settingName(std::string_view wid) const;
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
  // Starts the model afresh for a configuration to be opened: forgets every
  // value a configuration file holds (the key table's settings with their
  // radio members, the path fields and their labels, the publication and
  // Strong's variables, the polyglot columns and their views) and sets the
  // expert options to their defaults; without `updatebklist` the book choice
  // (_nonresetcontrols, the module file) stays.  Values that no
  // configuration holds (the dates, indexed entries) stay.  Then, when the
  // host project is written right to left, `fcb_textDirection` becomes
  // "rtl".  The settings of the initial values table (initvalues.h) take
  // their initial values (the book choice stays without `updatebklist`);
  // every other setting is unset.  The window also resets every control.
  virtual void resetToInitValues(bool updatebklist = true);
  // A font description that ends in a size ("Imaginary Sans 12", "Noto Sans 10.5"):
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
  // Makes the window's control `wid` sensitive or not; nothing without a
  // window.
  virtual void setSensitive(std::string_view /*wid*/, bool /*sensitive*/) {}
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
  // Shows a produced PDF (`path`; none: the configuration's own) with the
  // finishing's further PDFs, label to path; nothing without a window.
  virtual void onShowPDF(const std::optional<std::filesystem::path>& path = std::nullopt,
                         const std::map<std::string, std::string>& extras = {});
  // Brings the XeTeX log forward (a failed print); nothing without a window.
  virtual void showLogFile() {}
  virtual bool isCoverTabOpen();
  // Opens the project (by id and GUID) with the configuration, as a full
  // start-up load: what the single-instance link asks of a running window.
  virtual void setPrjConfig(const std::string& prjid, const std::string& guid, const std::string& configid);
  // Lets the user choose the font of the font setting `btnid` (nothing here).
  virtual void getFontNameFace(std::string_view btnid);

  // ---- book scope and output names (view_books.cpp) ----

  // The book codes of a scope in printing order, or no value when no project
  // is open.  A single book whose file is missing gives no books.  A multiple
  // scope leaves out FRT (calling switchFRTsettings) and, with
  // `c_useSectIntros` on, INT.  Unless `local`, the reference list of the
  // scope is remembered in `bookrefs`, and a remembered list answers for any
  // scope but a single book.  `InvalidSettingError` for a chapter that is no
  // number.
  std::optional<std::vector<std::string>> getBooks(const BookQuery& q = {});
  // Unless `local`, remembers `bl` in `bookrefs`; answers the book codes of
  // the items' first references, a code being added only when it differs
  // from the last one added.
  std::vector<std::string> _bookrefsBooks(std::shared_ptr<markweft::RefList> bl, bool local);
  // FRT was named in a multiple-book list: when the configuration's front
  // matter is missing or empty, reports that FRT must not be listed and fills
  // the front matter from the host's FRT book (c_frontmatter tells whether
  // that worked).  Reported once for a front matter file.
  void switchFRTsettings();
  // Book code to source path of every book (host book order) whose file
  // exists, then "MOD" to the module file when it exists; empty without a
  // project.
  markweft::OrderedMap<std::string, std::filesystem::path> getAllBooks();
  // The entries of getBooks() whose source is newer than their working copy
  // in the print folder (a missing copy is older than any source).
  std::set<std::string> getNewBooks();
  // The host settings of the current project (made on first use), or of the
  // project `prjid` (read afresh; the current project's when it is not
  // found); null without them.
  std::shared_ptr<LumoraSettings> _getLmoSettings(const std::optional<std::string>& prjid = std::nullopt);
  // The file name of a book in a project; no value for no book, a code
  // holding ".", "/" or "\", or no host settings.
  std::optional<std::string> getBookFilename(const std::string& bk,
                                             const std::optional<std::string>& prjid = std::nullopt);
  // The book's source file: the file name in the configuration's folder of
  // `project` (default: the current project), else in the project folder;
  // no value when neither exists.
  std::optional<std::filesystem::path> getBookSrcPath(const std::string& bk,
                                                      const std::optional<std::string>& prjid = std::nullopt,
                                                      const Project* project = nullptr);
  // The project's reference environment (the host's, else the writing
  // system's); with settings, a copy with them applied.
  std::shared_ptr<const markweft::Environment> getRefEnv(const markweft::EnvSettings& settings = {});
  // The writing-system class named by `fcb_script` in lower case, else the
  // generic one.
  std::shared_ptr<const ScriptClass> getScriptSnippet();
  // The base name of the job's files for the books `bks` (default:
  // getBooks with files), and with `diff` that name followed by "_diff":
  // <project>_<configuration>_<books>_vlmx.  No books give one empty text.
  std::vector<std::string> baseTeXPDFnames(const std::optional<std::vector<std::string>>& bks = std::nullopt,
                                           bool diff = false);
  // The PDF's file name: the base name, "_" and the output type's suffix
  // (unless `noext` or there is none), ".pdf".
  std::string getPDFname(const std::optional<std::vector<std::string>>& bks = std::nullopt, bool noext = false);
  // Per-book file names of the configuration, made from the book's file name
  // (41MATxyz.SFM in "Default"): 41MATxyz-Default.SFM followed by `ext`; no
  // value when the book has no file name.
  std::optional<std::string> getDraftFilename(const std::string& bk, std::string_view ext = ".piclist");
  // As getDraftFilename, with "-diglot" after the configuration when
  // `c_diglot` is on.
  std::optional<std::string> getAdjListFilename(const std::string& bk, std::string_view ext = ".adj");
  // getDraftFilename, with "-diglot" before the first "." when the model has
  // secondary views.
  std::optional<std::string> getLocalTriggerFilename(const std::string& bk, std::string_view ext = "-1.triggers");

  // ---- fonts and page geometry (view_fonts.cpp, view_geometry.cpp) ----

  // Stores the font name under `btn`/name and the style under `btn`/style.
  void setFont(std::string_view btn, const std::string& name, const std::string& style);
  // The body font of a style name ("regular", "bold", "italic",
  // "bolditalic", "extraregular"); null for another name or no font.
  FontRefPtr getFont(std::string_view style = "regular");
  // After the regular font changed: takes its features from the host's LDML
  // when it has none, and sets the bold, italic and bold italic fonts that
  // follow from it.  Nothing while loading or without a regular font.
  virtual void onFontChanged(std::string_view fbtn = "bl_fontR");
  // The regular font of a project whose configuration sets none: the host's
  // "DefaultFont" (HostFallbackFont when the host names none) when it is
  // installed, else the first installed stand-in (installedDefaultFont),
  // which the status then names; the fonts that follow it are derived
  // (onFontChanged).  Finding out what is installed waits for the font list.
  virtual void setDefaultRegularFont();
  // A configuration that names its regular font but not the bold, italic or
  // bold italic one: each unset face is derived from the regular font as
  // onFontChanged derives it; faces the configuration names stay.  The
  // window waits for its font list first.
  virtual void fillUnsetBodyFaces();
  // Sets that font as setDefaultRegularFont does and answers the status
  // note for a stand-in (no value when the host's font is used).
  std::optional<std::string> chooseDefaultRegularFont();
  // Sets the bold, italic and bold italic fonts that follow from `regular`
  // (with `onlyUnset`, only those that hold no value).
  void deriveBodyFaces(const FontRef& regular, bool onlyUnset);
  // The host's "DefaultFont", HostFallbackFont when it names none.
  std::string hostDefaultFont();
  // The status note for body fonts the configuration names that `installed`
  // does not know (the fallback font too while it is used): which fonts,
  // that nothing stands in for them and what the user can do.  No value
  // when every such font is installed.
  std::optional<std::string> missingFontsNote(const std::function<bool(const std::string&)>& installed);
  // font2baselineRatio = s_fontsize / s_linespacing (kept when the spacing is
  // not above 0).
  void updateFont2BaselineRatio();
  // Sets the labels `l_margin2header` and `l_footer2edge` ("12.3mm") from
  // getMargins and answers true; answers false and does nothing while
  // loading.
  virtual bool onNumTabsChanged();
  // The page size of `ecb_pagesize` (pageSizeOf).
  PageSize calcPageSize();
  // The body height: the page height less the top margin and the bottom
  // margin enlarged by the regular font's descender at the body size.
  BodyHeight calcBodyHeight();
  // Margins and header and footer positions from the settings, the body font
  // and the style "h"; all 0 without a header or regular font.
  Margins getMargins();
  // Sets `s_thumbtabs` to the number of thumb tabs that fit down the page
  // edge between the margins.
  void updateThumbLines();

  // ---- book texts, titles and copyright data (view_texts.cpp) ----
  // (configLocked is with the configuration files, view_config.cpp.)

  // The project's book cache, made when missing.
  BookCache& get_usfms();
  // The parsed book, or null when it has no file or does not parse (then
  // reported as "Syntax Error Warning" unless `quiet` or quick-run mode).
  std::shared_ptr<const CachedBook> get_usfm(const std::string& bk, bool quiet = false);
  // Makes the cache read these books (codes) again on their next use; no
  // value does nothing.
  void wipe_usfms(const std::optional<std::vector<std::string>>& bks);
  // The same for the books of references.
  void wipe_usfms(const markweft::RefList& refs);
  // The ISO 15924 code of the script of the project's text: the first book
  // (host order) that gives one; no value when none does.
  std::optional<std::string> analyse_script();
  // The window title: version, project, configuration and books.
  std::string getDialogTitle();
  // The picture copyright data, read on first use (again when `forced`):
  // the program's picCopyrights.json with the top-level members of the
  // project's own (in its shared/vellumix folder) laid over it.
  const nlohmann::json& readCopyrights(bool forced = false);
  // The media to use and those allowed for a picture file; `loc` is the
  // media asked for.
  PicMedia picMedia(std::string_view src, const std::optional<std::string>& loc = std::nullopt);
  // The pattern of picture ids of the known picture series: "_?(" series codes
  // longest first ")(\d+)([^.]*)".
  std::string getPicRe();
  // FRTlocal.sfm in the configuration folder, or no value when the
  // configuration has no folder.
  std::optional<std::filesystem::path> configFRT();

  // ---- front matter, fonts in use and missing characters ----

  // Copies a starting front matter to configFRT(); false when the source is
  // the host's FRT book and the project has none (or there is no
  // configuration folder).  `inclcover` has no effect.
  bool generateFrontMatter(FrontMatterSource frtype = FrontMatterSource::Basic, bool inclcover = false);
  // Merges the pending sections (`periphs`) into the front matter file by
  // peripheral id and empties `periphs`.
  void updateFrontMatter(const FrontMatterUpdate& opts = {});
  // Whether the front matter file holds a section whose id is one of
  // `periphnames`.
  bool isPeriphInFrontMatter(const std::optional<std::filesystem::path>& fpath = std::nullopt,
                             const std::set<std::string>& periphnames = {});
  // The font files of the body fonts and the styles' fonts.
  std::set<std::string> getallfonts();
  // The characters of the chosen books that the regular font lacks (each one
  // text); also stored, blank-separated, in `t_missingChars`.
  virtual std::vector<std::string> onFindMissingCharsClicked(std::string_view btn = "");
  // The fallback font's handler: lets the user choose it, then reports when
  // it is the regular font or lacks missing characters.
  void onFontExtraRclicked(std::string_view btn = "");
  // Picture file extensions in order of preference.
  std::vector<std::string> getExtOrder();
  // The project chosen in the project combo box `prjwname`.
  std::optional<Project> _getProject(std::string_view prjwname);

  // ---- Strong's index and report (view_report.cpp) ----

  // The Strong's data, made once and kept in `strongs`.
  std::shared_ptr<StrongsData> getStrongs();
  // Makes the Strong's data afresh and writes the index book `bkid` in `cols`
  // columns into the book's source file.  A file that holds another book is
  // overwritten only when the user agrees.
  void generateStrongs(const std::string& bkid = "XXA", int cols = 2);
  // Writes the HTML report into the project's print root, named like the
  // PDF with ".html"; its path, or no value without a project.
  std::optional<std::filesystem::path> runReport();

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
  // override file that cannot be read is reported and passed over.  Either
  // failure is kept in `configError` (the file and line and what is wrong)
  // until the next read.  Last, applyProjectDefaults.
  double readConfig(const std::optional<std::string>& cfgname = std::nullopt, bool updatebklist = true);
  // Why the last readConfig could not use a file of the configuration (its
  // vellumix.cfg or an override file): "<file>, line <n>: <problem>" and the
  // like; no value when every file that exists was read.
  std::optional<std::string> configError;
  // Settings given on the command line (-D), as lines of a configuration
  // file: configuration key and its text as the file would hold it.
  // readConfig puts them into every vellumix.cfg it reads, over the file's
  // own lines and under its override files, so that all that is worked out
  // from the configuration while it opens (pictures, styles, diglot
  // columns, ...) sees them as it would see the same lines in the file; it
  // then sets `commandSettingsRead`.  A model that holds them never writes
  // an upgraded file back, so that they do not end up in it.
  std::vector<std::pair<std::string, std::string>> commandSettings;
  bool commandSettingsRead = false;
  // What a configuration takes from its project when it sets none: the
  // project's first book as the single book (`ecb_book`), and the regular
  // font setDefaultRegularFont gives, with the bold, italic and bold italic
  // fonts that follow from it.  readConfig ends with it, and a project opened without
  // a configuration file starts with it.
  void applyProjectDefaults();
  // The lines of a configuration file that set nothing: an option that no
  // setting has, in a section of settings, the expert options' section or
  // a section no setting has (variables, legacy fonts and diglot columns
  // aside).  Each reads "<file>, line <n>: [<section>] <option>: no such
  // setting", with "; did you mean <option>?" (or "[<section>] <option>"
  // when the option lives in another section) where one is close enough.
  // Lines that came from -D are not listed.
  std::vector<std::string> unknownSettings(const IniDocument& config) const;
  // Tells each line of unknownSettings once (status and log); the lines
  // stay ignored.
  void reportUnknownSettings(const IniDocument& config);
  // Sets every setting of the initial values table (initvalues.h) to its
  // initial value; without `updatebklist` the book choice
  // (_nonresetcontrols) stays.  The constructor starts the model with them.
  void setInitialValues(bool updatebklist = true);
  // Applies a parsed configuration to the value store, the path fields and
  // the variables.  A value that does not suit its setting (a number
  // setting's text that is no number, a check box's text that is no
  // boolean, ...) is passed over: the setting keeps its value, and the user
  // is told once (doError) with each such setting named as settingName
  // does and what is wrong ("c_x (section/option): Not a boolean: flase").
  // Afterwards the thumb tabs are counted again (when they are on and
  // taken) and the font to line-spacing ratio is recomputed.
  virtual void loadConfig(const IniDocument& config, const LoadConfigOptions& opts = {});
  // A parsed configuration built from the value store: the key table's
  // settings ("import/project" first, then by key), [vars], [strongsvars],
  // the polyglot columns and the expert options that differ from their
  // defaults.  Sets `_version` (when it has no value), `_gitversion`,
  // `_prjid` and `_cfgid` first, and turns a lock (`t_invisiblePassword`)
  // that holds a password rather than a digest into its digest.
  IniDocument createConfig();
  // The text createConfig gives the setting `k` (no value: the file gets
  // none): the setting's value in the configuration's form.
  virtual std::optional<std::string> savedText(const SettingKey& k);
  // The value of the setting `key` (shown by `wid`) that the job reads.
  virtual SettingValue jobValue(std::string_view /*key*/, std::string_view wid, const GetOptions& opts) {
    return get(wid, {}, opts);
  }
  // The configuration file as readConfig last read it (upgraded, header
  // labels in the interface language); null when it read none.
  std::shared_ptr<const IniDocument> lastRead;
  // The widget ids whose value the last read worked out from other settings
  // (the number of thumb tabs) instead of taking the file's text.
  std::set<std::string> workedOutOnLoad;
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

  // ---- settings zip and settings import (view_import.cpp) ----

  // A zip writer (into `outf`, else into memory) holding the configuration
  // folder's files of the kinds in _includeexts, except names holding
  // "_override" and "_runinfo.txt", and the same from its AdjLists and
  // Triggers folders under those names; links are stored as the files they
  // point to.  The caller may add members and closes it.  No configuration
  // folder gives an empty zip.
  std::unique_ptr<ZipWriter> createSettingsZip(const std::optional<std::filesystem::path>& outf = std::nullopt);
  // Imports the settings of the configuration at `prefix` in `fzip` (an
  // archive or a folder) into the configuration `tgtCfg` of `tgtPrj`, by the
  // categories ticked in this model's import settings, and saves the target.
  // The source's processing script and its TeX files (vellumix-mods.tex,
  // vellumix-premods.tex) come in only when the user agrees (msgQuestion,
  // default no); otherwise the target keeps its own script settings.
  // Variables come in only with c_impVariables (or everything).
  void importConfig(const ZipSource& fzip, const std::optional<std::string>& prefix, const Project& tgtPrj,
                    const std::string& tgtCfg);

  // ---- publication archive (view_archive.cpp) ----

  // Makes the publication archive (default: vellumixArchive.zip in the print
  // folder; ".zip" is appended to a name without it): runs the print job in
  // archive mode, then packs, under "<project>/", what this view and each
  // secondary view use (books, module, interlinear files, fonts, font
  // mappings, decorations, style images, the configuration and shared
  // folders, project files the settings switch on, host settings), the job's
  // files with the PDF and report of its XDV file, the macro package, the
  // code font, fonts.conf and the scripts runtex.sh and runtex.txt.  A failed
  // job is reported and still gives an archive.  Its path, or no value when
  // nothing was made (no configuration open, or the file cannot be created,
  // which is reported).
  std::optional<std::filesystem::path> createArchive(const std::optional<std::filesystem::path>& filename = std::nullopt);
  // What one view puts into an archive: source file to member name (in the
  // order listed; a later listing of a source only renames it), members made
  // from text, and the settings and path fields that the archived
  // configuration holds instead of this machine's.
  struct ArchiveFiles {
    markweft::OrderedMap<std::string, std::string> files;
    std::vector<std::pair<std::string, std::string>> texts;  // member name, content
    std::vector<std::pair<std::string, SettingValue>> settings;
    std::vector<std::pair<std::string, PathValue>> fields;
  };
  // This view's members for the books `books` (INT is added).  `parent` and
  // `parentcfg` name the project and configuration of the job (default:
  // this view's), whose fonts folder and figures folder take the fonts and
  // pictures; `xdv` is the job's XDV file, when it names one.
  ArchiveFiles _getArchiveFiles(std::vector<std::string> books, const std::optional<Project>& parent = std::nullopt,
                                const std::optional<std::string>& parentcfg = std::nullopt,
                                const std::optional<std::filesystem::path>& xdv = std::nullopt);
  // Adds this view's members and its configuration as archived; the model
  // has its own settings back afterwards, also when adding fails.
  void _archiveAdd(ZipWriter& zf, const std::vector<std::string>& books,
                   const std::optional<Project>& parent = std::nullopt,
                   const std::optional<std::string>& parentcfg = std::nullopt,
                   const std::optional<std::filesystem::path>& xdv = std::nullopt);
  // Adds the file under the member name unless the name is present or the
  // file is missing; whether it was added.
  static bool _writearchive(ZipWriter& zf, const std::filesystem::path& ifile, const std::string& fname);
  // Adds the code font (when installed), fonts.conf and the two scripts that
  // run the TeX files `texfiles`.
  void _archiveSupportAdd(ZipWriter& zf, const std::vector<std::string>& texfiles);

  // ---- actions (-A) ----

  // An operation of the model that a batch run may call by name, without
  // arguments; its result as a setting value (no value for none).  Every
  // operation that can be called without arguments is listed
  // (view_actions.cpp), each with one line of help.
  using Action = std::function<SettingValue(ViewModel&)>;
  struct ActionEntry {
    Action run;
    std::string_view help;
    bool writes = false;  // it writes into the project (else it only answers)
  };
  using ActionTable = std::map<std::string, ActionEntry, std::less<>>;
  virtual const ActionTable& actions() const;
  // The operations of a plain model (what actions() answers here).
  static const ActionTable& modelActions();
  // Whether opening a configuration may write into its folder (upgrading
  // files, writing an upgraded vellumix.cfg back).  A batch run that only
  // asks a question turns it on.
  bool readOnly = false;
  // Runs the action of that name.  UnknownNameError "Unknown action: <name>
  // (vellumix -A help lists them)".
  SettingValue runAction(std::string_view name);

  // ---- copying and merging configurations (view_copy.cpp) ----

  // Makes configuration `newcfg` of the target project from the current
  // project's configuration `oldcfg`: creates its folder, then copies or
  // merges, in this order and when the source has them, vellumix.cfg,
  // vellumix.sty, vellumix-mods.sty, vellumix-premods.tex, vellumix-mods.tex,
  // changes.txt, FRTlocal.sfm, the folder PicLists, the folder AdjLists (only
  // within one project) and the picture list "<prjid>-<oldcfg>.piclist" (only
  // within one project, as "<prjid>-<newcfg>.piclist").  Files in the copied
  // folders are renamed as renamedForConfig says.  Every file copied or
  // merged is also copied into the target's "base" folder, the common
  // ancestor of a later merge.  Sets `triggervcs`.  Answers false, copying
  // nothing, without `oldcfg` (the folder is still made), without an action
  // when the target existed already, and when source and target are one
  // folder; true otherwise.  A merge whose target file or base copy is
  // missing stops with MissingFileError (the rows before it are done); an
  // unusable name is InvalidValueError (Project::createConfigDir).
  bool applyConfig(const std::optional<std::string>& oldcfg, const std::string& newcfg,
                   const ApplyConfigOptions& opts = {});

  // ---- switching projects and configurations (view_project.cpp) ----

  // Every change of the open project or configuration goes through here.
  // When no project is open or `guid` names another: saves the open
  // configuration when asked (and drops its project's fonts from the font
  // cache), opens the project with that GUID (`prjid` is only logged) with
  // the configuration "Default", reads its host settings and adds its font
  // folder "shared/fonts" to the font cache.  Then, when reading is asked or
  // the configuration name differs from `cfgid`: within the same project
  // makes the configuration (a copy of the open one, applyConfig) when it has
  // no folder; when the open one has no file to copy either (a project
  // without configurations), writes the new one from the values at hand
  // with the project's defaults (applyProjectDefaults).  Resets the values
  // (unless it was just made, when it starts from the values it was copied
  // from, its lock included: a copy of a locked configuration stays locked;
  // its book choice too, unless the model holds none, as before any
  // configuration was read, when the copy's own is read), reads the
  // configuration file (without one, the initial values take the project's
  // defaults),
  // rebuilds the style model from the configuration's stylesheets and
  // brings it forward;
  // unless `quickload`, reloads what belongs to a configuration (book cache
  // when reading, picture checks and list, copyright data, margins) and sets
  // `t_kstQuestionsLang` and `fcb_script` when they have no value.  Failed:
  // the project has no id (nothing of the configuration changes) or the
  // configuration no file (with `forceConfig` its name is taken anyway).
  virtual SwitchOutcome updateProjectSettings(const std::string& prjid, const std::string& guid,
                                              const ProjectSwitch& opts = {});
  // Opens a project with its configuration "Default"; a start-up load reads
  // everything, any other stops once the configuration is read.
  virtual SwitchOutcome setPrjid(const std::string& prjid, const std::string& guid,
                                 const OpenProjectOptions& opts = {});
  // Opens another configuration of the open project (Failed without one).
  virtual SwitchOutcome setConfigId(const std::string& configid, const OpenConfigOptions& opts = {});
  // Replaces the project list by one of the tree `treedir` alone and forgets
  // the open project and configuration.
  void changeProjectTree(const std::string& treedir);

  // ---- saving a configuration and its assets (view_save.cpp) ----

  // Saves the adjustment lists, vellumix.cfg (writeConfig), the picture
  // lists and the styles, then each secondary view that has changes; marks
  // the view unchanged.  When nothing had changed and vellumix.cfg existed,
  // the file keeps its times, so that a PDF made from it still counts as
  // newer.  A locked configuration saves nothing of its own unless `force`.
  virtual void saveConfig(bool force = false);
  // Saves every loaded adjustment list (unless the configuration is locked
  // and not `force`d); whether any had changes.
  bool saveAdjlists(bool force = false);
  // Writes the style model's differences from its base sheet into
  // vellumix.sty of the configuration folder (made when missing), unless
  // locked and not `force`d.
  void saveStyles(bool force = false);
  // Writes the loaded picture list to "<prjid>-<cfgid>.piclist" (and, with
  // secondary views, to "<prjid>-<cfgid>-diglot.piclist") in the
  // configuration folder, and has the picture checks write theirs.  False,
  // writing nothing, when locked and not `force`d.
  virtual bool savePics(bool force = false);
  // Loads the picture list (nothing while a configuration loads): from its
  // file, else from the books, merging in the secondary views' lists; with
  // `c_includeillustrations` off the list stays empty.
  virtual void loadPics(const LoadPicsOptions& opts = {});
  // Reads the pictures of the books `procbks` (all books with a file when no
  // value), and those of each secondary view's project, into the list.
  void generatePicList(const std::optional<std::vector<std::string>>& procbks = std::nullopt);
  // Whether the book's captions are merged into the primary picture in a
  // diglot: the book code is not in `s_diglotSerialBooks` ("FRT BAK GLO").
  bool mergeCaptions(const std::string& bk);
  // The book's adjustment list, made and read on first request; null when
  // the book has no file name.
  virtual AdjustmentList* get_adjlist(const std::string& bk);
  // Loads the project's hyphenation list into `hyphenation` once: a list
  // that holds words stays; otherwise, with `c_hyphenate` on, the list is
  // read from "shared/vellumix/hyphen-<prjid>.tex" in the project folder
  // (none when that file is missing or empty), and with it off there is no
  // list.
  void loadHyphenation();

  // ---- diglot and polyglot views (view_diglot.cpp) ----

  // A new plain view model on the same project list, user settings, macro
  // folder and parts, switched to the project and then to the configuration.
  std::shared_ptr<ViewModel> createView(const Project& prj, const std::string& cfgid);
  // The secondary view of a column, stored in `diglotViews`; null when the
  // column has no settings, or (blocking printing with the reason "No Config
  // found for diglot: <cfg>") when its configuration cannot be opened.
  // InvalidValueError "No Config found for Diglot [<code>]" when its project
  // cannot be found or it names no configuration.
  // When the column's configuration has no file, the model first offers to
  // make it (offerDiglotConfig); made, the view opens it.
  std::shared_ptr<ViewModel> createDiglotView(const std::string& suffix = "R", bool inserting = false);
  // Asked when a column's project `prj` lacks the configuration `cfg`:
  // true when the configuration was made.  The plain model makes nothing;
  // the window asks the user and, on yes, makes it (makeProjectConfig).
  virtual bool offerDiglotConfig(const Project& prj, const std::string& cfg);
  // Writes configuration `cfg` of project `prj` from the initial values and
  // what the project gives them, as a project never set up opens; true
  // when its settings file is there afterwards.
  bool makeProjectConfig(const Project& prj, const std::string& cfg);
  // Drops a column: its pictures and captions from the main list, its view
  // and its settings.
  void removeDiglotView(const std::string& suffix);
  // Gives a column a new code, with its view, settings and pictures.
  void moveDiglot(const std::string& oldcode, const std::string& newcode);
  // Merges a secondary view's pictures into the main list under `newcode`
  // instead of `oldcode`, loading its list first when it has none.
  virtual void reloadDiglotPics(ViewModel& digView, const std::string& oldcode, const std::string& newcode);

  // ---- PathVarView ----
  std::optional<std::filesystem::path> projectPath() const override;
  std::optional<std::filesystem::path> printPath() const override;

  // Where the operations without a window print: the standard output unless
  // set.  The stream must outlive the model's use of it.
  void setConsole(std::ostream& out) { console_ = &out; }
  std::ostream& console() const { return *console_; }

 protected:

 private:
  ViewParts parts_;
  markweft::OrderedMap<std::string, PathValue> pathFields_;
  std::map<std::string, SettingValue, std::less<>> dict_;  // the value store
  std::ostream* console_;
  // The front matter file for which switchFRTsettings has reported.
  std::optional<std::filesystem::path> frtReported_;
  bool offeringConfig_ = false;  // createDiglotView is asking to make a column's configuration

  // A number setting, or `dflt` when it is unset or no number.
  double numberOf(std::string_view wid, double dflt = 0);
  // A setting's text, "" when it is unset or no value.
  std::string textOf(std::string_view wid);
};

// Unpacks the settings zip `zipdata` into `configpath` (through extractZip:
// nothing lands outside it) and, when its vellumix.cfg names another project
// or configuration, renames it to `prjid` and `config` there and in the
// picture list and adjustment list file names.
void unpackSettingsZip(std::string_view zipdata, const std::string& prjid, const std::string& config,
                       const std::filesystem::path& configpath);
// A settings source: a folder (UnzipDir), a PDF's embedded settings zip, or a
// zip file.  MissingFileError for a PDF without one.
std::unique_ptr<ZipSource> openSettingsSource(const std::filesystem::path& path);

// The archive's scripts that rerun XeTeX on the TeX files from the project
// folder: a shell script and a Windows batch script.
std::string runtexShell(const std::string& cfg, const std::vector<std::string>& texfiles);
std::string runtexBatch(const std::string& cfg, const std::vector<std::string>& texfiles);

// Prints the text and the secondary text, and logs them at error level: for
// code that has no model at hand.
void doError(const std::string& txt, const std::optional<std::string>& secondary = std::nullopt);

// The script of the first of the project's books whose parsed text tells
// one: the parts' stand-in for finding the project's script.
std::optional<std::string> scriptOfParsedBooks(ViewModel& view);

}  // namespace vellumix
