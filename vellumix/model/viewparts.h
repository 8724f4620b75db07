// What the view model owns or hands out from the subsystems built after it:
// the style model, the picture checks and picture list, the adjustment
// lists, the book cache, the report, the print job and the expert options;
// and the table of configuration keys.
//
// Each is an interface here.  The view model makes its parts through the
// factories of a ViewParts, given to its constructor, so the real classes of
// the later subsystems replace the stand-ins (standins.h) without a change to
// the view model.  An interface holds the operations that the application
// core uses; a later subsystem may add to it.
//
// A factory that receives the view model is called while the view model is
// being built: it may keep the reference but must not call the model.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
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

namespace markweft {
class Environment;
}

namespace vellumix {

class ViewModel;
class IniDocument;
class LumoraSettings;
class Hyphenation;
// The parsed command line (start-up); held, never looked into, by the parts
// declared here.
struct CommandArgs;

// ---- style model -----------------------------------------------------------

struct StyleMergeInOptions {
  bool force = false;                  // store the other's values even over own changes
  std::set<std::string> exclfields{};  // keys (lower case) left alone
};

// The configuration's styles: a base sheet read from stylesheets and the
// configuration's own sheet over it.
class StyleModel {
 public:
  virtual ~StyleModel() = default;
  // Reads the base sheet again from the stylesheet at `basepath`; without a
  // path the base sheet is empty.
  virtual void reset(const std::optional<std::filesystem::path>& basepath) = 0;
  // With no files does nothing; otherwise merges every stylesheet but the
  // last, in order, into the base sheet and reads the last one as the
  // configuration's own sheet.
  virtual void load(const std::vector<std::filesystem::path>& sheetfiles) = 0;
  // Every marker of either sheet, sorted.
  virtual std::vector<std::string> allStyles() const = 0;
  // The markers of the configuration's own sheet, in the sheet's order.
  virtual std::vector<std::string> sheetMarkers() const = 0;
  // The marker's value for `key` (compared in lower case) from the own
  // sheet, else from the base sheet; no value when neither has one.  A
  // FontSize comes as a factor of the body size (the sheet's number / 12);
  // "font" as a font.
  virtual SettingValue getval(std::string_view marker, std::string_view key) const = 0;
  // Sets the key in the own sheet (no value: clears it), by the style
  // model's rules; with `mapin` the value first passes the model's input
  // conversion for that key.
  virtual void setval(std::string_view marker, std::string_view key, const SettingValue& val, bool mapin = true) = 0;
  // Moves the marker's record to the marker `to` in each sheet that holds it.
  virtual void moveMarker(std::string_view from, const std::string& to) = 0;
  // Three-way merge into this model: for every marker of `newse`'s own sheet
  // and every key that any of the three models has for it, a value of this
  // model that differs from `basese`'s stays; otherwise a value of `newse`
  // that differs from `basese`'s is set.
  virtual void merge(const StyleModel& basese, const StyleModel& newse) = 0;
  // Writes, marker by marker in sorted order, every value of the own sheet
  // that differs from the base sheet, as stylesheet text.  `inArchive` works
  // on a copy of each marker's values.
  virtual void output_diffile(std::ostream& out, bool inArchive = false) = 0;
  // Writes the configuration's own stylesheet as the model read it, with
  // its changes (kept lines, comments and order); output_diffile when the
  // model keeps no file.
  virtual void output_ownfile(std::ostream& out) { output_diffile(out); }
  // The own sheet becomes the records of the stylesheet text read from `in`.
  virtual void loadfh(std::istream& in) = 0;
  // Every key the marker has in either sheet (lower case).
  virtual std::set<std::string> allValueKeys(std::string_view marker) const = 0;
  // The marker's own values become a new marker's, with only its name.
  virtual void addMarker(const std::string& marker, const std::string& name) = 0;
  // Imports `newse`'s own sheet: an unknown marker is added with its name;
  // then for each key of either model, except `opts.exclfields`, `newse`'s
  // value is stored where it differs from this model's base value and this
  // model has no own change of it; with `opts.force` it is always stored.
  virtual void mergein(const StyleModel& newse, const StyleMergeInOptions& opts = {}) = 0;
  // A model of the same kind with copies of both sheets (for one operation).
  virtual std::unique_ptr<StyleModel> clone() const = 0;
};

// ---- pictures --------------------------------------------------------------

// The credit printed over an image: its text and its box as position,
// rotation and box style.  No text when the image has no checks at all; no
// box when the stored box text is not of the known form.
struct CreditInfo {
  std::optional<std::string> text;
  std::optional<std::array<std::string, 3>> box;
  friend bool operator==(const CreditInfo&, const CreditInfo&) = default;
};

// The picture approval and credit settings of one view model.
class PictureChecks {
 public:
  virtual ~PictureChecks() = default;
  // Without a folder does nothing; otherwise reads the shared picture
  // information "picInfo.txt" from `basepath` and the configuration's picture
  // checks "picChecks.txt" from the current configuration's folder in it.
  virtual void init(const std::optional<std::filesystem::path>& basepath) = 0;
  // Writes both files back; answers whether anything had changed (false,
  // writing nothing, when it holds no settings or there is no configuration).
  virtual bool writeCfg(const std::filesystem::path& basepath, const std::optional<std::string>& configid) = 0;
  // Shows the checks of the image of that file name in the model's check
  // settings (the picture editor's selection changed).
  virtual void loadpic(std::string_view fname) = 0;
  // Stores the model's check settings for the image shown; whether a check
  // changed.
  virtual bool savepic() = 0;
  // Whether the image passes the check filter of that level (0 everything,
  // 1 nothing checked yet, 2 not fully checked, 3 approved).
  virtual bool filter(std::string_view imageId, int level) const = 0;
  // Applies the image's reversal permission to the editor's mirror choice;
  // `mod` false leaves the configuration unchanged.
  virtual void onReverseRadioChanged(bool mod = true) = 0;
  // The credit of an image, by image id.
  virtual CreditInfo getCreditInfo(std::string_view imageId) const = 0;
  // Gives the credit `text` and `box` to the images in `names` of the same
  // series as the image `modelName` (keeping credits they have, unless the
  // model's overwrite setting is on).
  virtual void setMultiCreditOverlays(const std::vector<std::optional<std::string>>& names, const std::string& text,
                                      const std::string& box, std::string_view modelName) = 0;
};

// The picture list of one configuration.
class PictureList {
 public:
  virtual ~PictureList() = default;
  // Whether the list has been loaded.
  virtual bool loaded() const = 0;
  // Binds the list to `model` and marks it not loaded.
  virtual void clear(ViewModel& model) = 0;
  // Loads the configuration's picture list file, else reads the books'
  // picture markers and saves the result.  True when the file was read (or
  // the list was loaded before and `force` is off); false after reading the
  // books, or without reading when the model has no project or
  // configuration.  `base` is the primary list of a diglot, or null.
  virtual bool load_files(ViewModel& parent, bool force = false, const PictureList* base = nullptr) = 0;
  // Writes the list as a picture-list file; an empty list deletes the file.
  virtual void out(const std::filesystem::path& fpath) = 0;
  // Whether the list holds no pictures.
  virtual bool empty() const = 0;
  // Reads the picture markers of the books `bks` (book code to source file
  // in `allbooks`).  Without `sync` the books' pictures in the list are
  // dropped first and each picture read is placed (at random positions with
  // `random`, over `cols` columns); with `sync` a picture that matches one in
  // the list is merged into it and only new ones are added and placed.
  struct ReadBooksOptions {
    bool random = false;
    int cols = 2;
    bool sync = false;
  };
  virtual void read_books(const std::vector<std::string>& bks,
                          const markweft::OrderedMap<std::string, std::filesystem::path>& allbooks,
                          const ReadBooksOptions& opts) = 0;
  // Merges another view's pictures into this diglot list under the column
  // code `suffix`: a picture of the same book, reference and image takes the
  // other's caption and reference under the code when `mergeCaptions(book)`
  // says so; any other picture is added with the code after its book code;
  // pictures of that column that were not merged go.
  virtual void merge(const PictureList& other, const std::string& suffix,
                     const std::function<bool(const std::string& bk)>& mergeCaptions) = 0;
  // Removes the captions stored for a column and every picture whose anchor
  // carries its code.
  virtual void unmerge(const std::string& suffix) = 0;
  // Adds the pictures of a picture-list file's text (a member of a settings
  // zip).  Each of the three below throws UnavailableError unless the list
  // offers it.
  virtual void read_piclist_text(std::string_view text);
  // Settings import: copies the named fields of each of `other`'s pictures
  // into this list's picture of the same anchor (preferring one with the
  // same image and source reference); with `extend` a picture whose anchor
  // this list lacks is added; with `removeOld` pictures that took nothing
  // are removed.  `other` must be a list of the same kind.
  virtual void merge_fields(const PictureList& other, const std::vector<std::string>& fields, bool extend = false,
                            bool removeOld = false);
  // The image files found for the pictures of the books `bks` (all books
  // when empty), searched as the print job searches; with `exclusive` only
  // files directly in the figure folders.  Each file once, in list order.
  virtual std::vector<std::filesystem::path> figureFiles(const std::vector<std::string>& bks, bool exclusive);
};

// ---- adjustment lists ------------------------------------------------------

// What an adjustment list is made from: the expansion centre and its limits
// (percent), its file and its trigger file.  The window supplies the list
// store of its table itself.
struct AdjListSpec {
  double centre = 100;
  double lowdiff = 95;
  double highdiff = 105;
  std::optional<std::filesystem::path> file;
  std::optional<std::filesystem::path> triggerFile;
};

// One book's paragraph adjustment list.
class AdjustmentList {
 public:
  virtual ~AdjustmentList() = default;
  virtual void readAdjlist(const std::filesystem::path& fname) = 0;
  // Writes the adjustment file and the trigger file; answers whether the list
  // had changes (false when it has no file).
  virtual bool save() = 0;
};

// ---- book cache ------------------------------------------------------------

// One parsed book of the cache.
class CachedBook {
 public:
  virtual ~CachedBook() = default;
  // The ISO 15924 code of the script of the verse text after the first
  // chapter, or no value.
  virtual std::optional<std::string> findScript() const = 0;
};

// What a book cache is made from: the book code to file mapping, the project
// folder, the stylesheets from which the marker grammar is made and the
// change file whose "initial" rules apply before parsing.
struct BookCacheSpec {
  std::function<std::optional<std::filesystem::path>(const std::string& bk)> bookPath;
  std::filesystem::path basedir;
  std::vector<std::filesystem::path> stylesheets;
  std::filesystem::path changes;
  std::string encoding = "65001";  // the project's code page ("Encoding" of its settings)
};

// The parsed books of one project.
class BookCache {
 public:
  virtual ~BookCache() = default;
  // The parsed book, read again when its file is newer than the last
  // reading; null when the book has no file.  A text that breaks the marker
  // grammar raises markweft::ParseError.
  virtual std::shared_ptr<const CachedBook> get(const std::string& bk) = 0;
  // Makes the next `get` of that book read it again.
  virtual void clear(const std::string& bk) = 0;
  // The stylesheets that were read, in order.
  virtual std::vector<std::filesystem::path> sheetFiles() const = 0;
  // The book codes that the module file's reference paragraphs name, read
  // with this cache's grammar.  MissingFileError for a missing file.
  virtual std::set<std::string> moduleBookRefs(const std::filesystem::path& modulefile) = 0;
};

// ---- report ----------------------------------------------------------------

// A print's XeTeX log, read and analysed for the report while the job goes
// on (what it holds is the report's own).  The report takes it only when
// the log it reads is byte for byte the one analysed.
class LogAhead {
 public:
  virtual ~LogAhead() = default;
  // Waits until the log has been read and analysed (the reading keeps what
  // the analysis found, not the log's text).
  virtual void wait() const {}
};

// What finishing can learn of a print's files while xdvipdfmx runs, made on
// a thread of its own (ViewParts::finishingAhead) and handed to finishing in
// its request (what it holds is finishing's own).  Finishing takes it only
// for files that still have the identity and times they had when read.
class FinishingAhead {
 public:
  virtual ~FinishingAhead() = default;
};

// The messages gathered for the HTML report, by section.  Making one files
// the runtime log with it (runtimelog.h).
class MessageReport {
 public:
  virtual ~MessageReport() = default;
  // Forgets all sections.
  virtual void clear() = 0;
  // Gathers the report's findings about the view model's configuration.
  virtual void run_view(ViewModel& view) = 0;
  // Writes the report as an HTML page to `fpath`, filling the template values
  // from `tm` (keys "project/id" and "config/name").
  virtual void generate_html(const std::filesystem::path& fpath, const std::map<std::string, std::string>& tm) = 0;
};

// ---- Strong's index --------------------------------------------------------

// What the Strong's data is made from.
struct StrongsSpec {
  std::filesystem::path xrfile = {};                              // the Strong's data file
  std::optional<std::filesystem::path> localfile = std::nullopt;  // the project's term renderings
  std::shared_ptr<LumoraSettings> lmosettings = nullptr;          // the host settings, also the context
  std::shared_ptr<const markweft::Environment> env = nullptr;     // formats references
  bool shownums = false;                                          // show Strong's numbers
  bool rtl = false;                                               // lay out right to left
  bool shortrefs = false;                                         // verse-only references
  std::optional<std::filesystem::path> wanal = std::nullopt;      // word analyses for stem matching
  std::filesystem::path cacheDir = {};                            // parsed lists; the per-user cache when empty
};

// The choices of an index book (the view model's settings, by widget id).
struct StrongsIndexOptions {
  std::string majorlang = "en";                      // fcb_strongsMajorLg
  std::optional<std::filesystem::path> fallbackRenderings = std::nullopt;  // of fcb_strongsFallbackProj
  std::string title = "Strong's Index";             // the variable index_book_title
  std::string hebrewTitle = "Hebrew", greekTitle = "Greek", indexTitle = "Index";
  bool hebrew = true, greek = true, index = true;    // c_strongsHeb, c_strongsGrk, c_strongsNdx
  bool srclang = false, translit = false, renderings = true, defn = false, notes = false, keyvref = false;
  bool nocomments = false;                           // c_strongsNoComments
  std::string wildcards;                             // fcb_strongswildcards: "remove", "hyphen" or other
  // The project's LDML collation rules and index characters.
  std::optional<std::string> collation = std::nullopt;
  std::optional<std::vector<std::string>> indexchars = std::nullopt;
};

// The Strong's data of a project.
class StrongsData {
 public:
  virtual ~StrongsData() = default;
  // Writes the Strong's index as a USFM book `bkid` in `cols` columns to the
  // file `outfile`; `onlylocal` keeps to the project's own renderings.  Its
  // other choices come from `view`.
  virtual void generateStrongsIndex(const std::string& bkid, int cols, const std::filesystem::path& outfile,
                                    bool onlylocal, ViewModel& view) = 0;
};

// ---- writing systems -------------------------------------------------------

// A class of writing-system rules, named by the lower-case ISO 15924 code of
// its script ("arab").
class ScriptClass {
 public:
  virtual ~ScriptClass() = default;
  virtual std::string_view name() const = 0;
  // The reference environment of that writing system.
  virtual std::shared_ptr<markweft::Environment> getrefenv(ViewModel& view) const = 0;
  // The TeX lines the job file gets for that writing system, joined with
  // line feeds (none by default).
  virtual std::string tex(ViewModel& /*view*/) const { return {}; }
};

// The class of every script without one of its own ("ScriptSnippet"): its
// reference environment is a new plain environment.
class GenericScriptClass : public ScriptClass {
 public:
  std::string_view name() const override { return "ScriptSnippet"; }
  std::shared_ptr<markweft::Environment> getrefenv(ViewModel& view) const override;
};

// ---- print job -------------------------------------------------------------

// How a run of a print job ended.
struct JobOutcome {
  enum class Kind {
    LockHeld,      // another job holds the job lock; nothing was done
    StoppedEarly,  // the job stopped before the conversion
    Finished,      // the job ran; `code` is its result code
  };
  Kind kind = Kind::Finished;
  int code = 0;
};

struct JobRunOptions {
  bool noview = false;    // do not show the finished PDF
  bool noaction = false;  // prepare the job without running XeTeX
};

// What a print job is made from besides the model it prints.
struct PrintJobSpec {
  std::filesystem::path scriptsdir;
  std::filesystem::path macrosdir;
  std::shared_ptr<const CommandArgs> args;
  bool inArchive = false;
};

// One print job over a view model.
class PrintJob {
 public:
  virtual ~PrintJob() = default;
  // Takes the job lock, prepares the books and runs the conversion.
  virtual JobOutcome doit(const JobRunOptions& opts = {}) = 0;
  // Waits for the worker, releases the job lock and answers the result code.
  virtual int wait() = 0;

  int res = 0;             // result code, 0 on success
  bool nothreads = false;  // run everything on the calling thread
  std::optional<int> forcedlooseness;
  std::vector<std::string> picfiles;  // pictures the job copied
};

// ---- expert options --------------------------------------------------------

// Which expert options ExpertOptions::loadConfig sets.
enum class ExpertLoad {
  All,    // every option: its value in [texpert], else its default
  Named,  // only the options that [texpert] names (an override file)
};

// The expert TeX options and their section [texpert] of a configuration.
class ExpertOptions {
 public:
  virtual ~ExpertOptions() = default;
  // Writes every option whose value in `view` differs from its default.
  virtual void saveConfig(IniDocument& config, ViewModel& view) const = 0;
  // Sets the options in `view` from [texpert] (see ExpertLoad).
  virtual void loadConfig(const IniDocument& config, ViewModel& view, ExpertLoad which) const = 0;
  // Whether an option has that ident (compared without regard to case, as
  // options of configuration files are).
  virtual bool hasOption(std::string_view ident) const = 0;
  // Every option's ident in table order (as the configuration file writes
  // it); empty where the options are not known.
  virtual std::vector<std::string> idents() const = 0;
};

// ---- configuration keys ----------------------------------------------------

// One configuration key: section, "/" and option (or a name without section
// for a value that exists only for TeX), the widget id that holds its value
// (none for a value computed for TeX only) and its import category.
struct SettingKey {
  std::string key;
  std::optional<std::string> widget;
  std::optional<std::string> category;
};

// The table of configuration keys in table order, as the key map
// (ModelMap::keyTable) fills it: what the window binds its widgets from.
class SettingKeyTable {
 public:
  SettingKeyTable() = default;
  explicit SettingKeyTable(std::vector<SettingKey> entries);

  const std::vector<SettingKey>& entries() const { return entries_; }
  // The entry of a key, or null.  The section compares exactly and the
  // option without regard to case (as options of configuration files do).
  const SettingKey* find(std::string_view key) const;

 private:
  std::vector<SettingKey> entries_;
  std::map<std::string, std::size_t, std::less<>> index_;  // normalised key to entry
};

// ---- typeset output --------------------------------------------------------

// The files a typeset XDV file uses, as it names them: native font files
// and placed pictures.
struct XdvFileNames {
  std::set<std::string> fonts;
  std::set<std::string> pics;
};

// ---- difference PDF ----------------------------------------------------------

// How a difference PDF is made.  Colours are 0 to 255 per channel.
struct DiffPdfOptions {
  std::array<int, 3> color{240, 0, 0};     // marks that only the base PDF has
  std::array<int, 3> oldcolor{0, 0, 240};  // marks that only the new PDF has
  bool onlydiffs = true;                   // leave out pages without differences
  bool maxdiff = false;                    // paint every differing pixel at full strength
  int limit = 0;                           // the most pages written; 0: no limit
  int dpi = 0;                             // rendering resolution; 0: three times the PDF's
};

// What making a difference PDF gave: the output file, or a code (0 no
// differences, 1 no renderer, 2 no base, 3 page sizes differ, 4 an old
// output file could not be deleted).
struct DiffPdfResult {
  std::optional<std::filesystem::path> written;
  int code = 0;
  std::vector<int> pages;  // the pages (from 1) found to differ
};

// Reports a failure to the user: the text and a title.
using DiffErrorReporter = std::function<void(const std::string& text, const std::string& title)>;

// ---- finishing --------------------------------------------------------------

// The name finishing gives the colour step of the output format `format`
// (the setting's text without blanks around it): "spot", "rgbx4", "cmyk"
// (also for "Transparent"), "gray", or the format in lower case for one
// without a conversion of its own; empty where there is no colour step
// ("" or "Screen").
std::string finishingColourName(std::string_view format);

// The suffix of the PDF finishing writes under a name of its own: "_" and
// the colour step's name when there is one, else "_<n>up" for `perside`
// pages to a side above 1, else empty (the PDF keeps its name).
std::string finishedSuffix(std::string_view colourName, int perside);

// What the print job hands to finishing: the job's files and the finishing
// settings as the configuration holds them (counts and measures as text, so
// that finishing reports a value it cannot read as a bad setting).
struct FinishingRequest {
  std::filesystem::path outfname;  // the job's TeX file in the print folder
  std::filesystem::path pdffile;   // the PDF xdvipdfmx wrote
  // Where the finished PDF goes instead of a name made from `pdffile` (the
  // stand-alone tool); `pdffile` is then never moved.
  std::optional<std::filesystem::path> output;
  std::string ispdfxa = "Screen";  // the output format
  bool burst = false;              // take insert pages out
  bool cover = false;              // take the cover out
  std::string spotcolor = "rgb(0, 0, 0)";
  std::string spottolerance = "1";  // percent of the colour circle
  std::string pgsperspread = "1";   // pages a sheet side
  std::string sheetsize = "210mm, 297mm (A4)";
  std::string sheetsinsigntr = "0";
  std::string foldcutmargin = "0";  // millimetres
  bool cropmarks = false;
  std::string ifrtl;  // "true" in any case: right to left
  bool foldfirst = false;
  bool inclsettings = false;
  std::string date;  // the job's PDF date ("20260101120000Z")
  // The bytes of the settings zip to embed (empty: nothing to embed).
  std::function<std::string()> settingsZip;
  // Reports an error to the user: text, secondary text, title.
  std::function<void(const std::string& text, const std::string& secondary, const std::string& title)> doError;
  // The folder of the colour profiles; the program's data folder when empty.
  std::filesystem::path profiles;
  // What was learnt while xdvipdfmx ran (ViewParts::finishingAhead), or null.
  std::shared_ptr<FinishingAhead> ahead;

  // Whether any finishing step is asked for.
  bool anyStep() const;
  // The files beside `pdffile` that finishing writes under names of their
  // own, as the settings tell before the PDF is read: the finished PDF with
  // its suffix ("_cmyk", "_2up"), and "_cover" when the cover is taken out.
  // (Other insert categories are found only in the PDF.)  None with `output`.
  std::vector<std::filesystem::path> ownFiles() const;
};

// The PDFs finishing made, label to file in the order made (" Finished",
// " Original", insert categories), and why it failed when it did.  A failed
// finishing leaves the job's PDF as xdvipdfmx wrote it.
struct FinishingResult {
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  std::optional<std::string> failure;
};

// ---- the parts of a view model ---------------------------------------------

struct ViewParts {
  std::function<std::unique_ptr<StyleModel>(ViewModel& model, const std::optional<std::filesystem::path>& basesheet)>
      styleModel;
  std::function<std::unique_ptr<PictureChecks>(ViewModel& model)> pictureChecks;
  std::function<std::unique_ptr<MessageReport>()> report;
  // Starts reading and analysing the log `logfile` of a print in the folder
  // `printdir` on a thread of its own, for the report to take
  // (ViewModel::logAhead); null when there is no report to take it.
  std::function<std::shared_ptr<LogAhead>(const std::filesystem::path& printdir, const std::filesystem::path& logfile)>
      logAhead;
  // Starts looking through the files of the job `outfname` (its TeX file)
  // that finishing reads besides the PDF, on a thread of its own, for the
  // job to hand to finishPdf (FinishingRequest::ahead); null when finishing
  // reads them itself.
  std::function<std::shared_ptr<FinishingAhead>(const std::filesystem::path& outfname)> finishingAhead;
  std::function<std::unique_ptr<PictureList>(ViewModel& model, bool diglot)> pictureList;
  std::function<std::unique_ptr<AdjustmentList>(const AdjListSpec& spec)> adjustmentList;
  std::function<std::unique_ptr<BookCache>(const BookCacheSpec& spec)> bookCache;
  // The script of the open project's text when its configuration names none;
  // no value when no book tells.  The stand-in parses the books in turn
  // (scriptOfParsedBooks); the job first asks what earlier prints kept.
  std::function<std::optional<std::string>(ViewModel& model)> projectScript;
  std::function<std::unique_ptr<PrintJob>(ViewModel& printer, const PrintJobSpec& spec)> printJob;
  std::shared_ptr<const ExpertOptions> expertOptions;
  std::shared_ptr<const SettingKeyTable> keys;
  std::function<std::shared_ptr<StrongsData>(const StrongsSpec& spec)> strongsData;
  // The writing-system class of that name, or null when there is none.
  std::function<std::shared_ptr<const ScriptClass>(std::string_view name)> scriptClass;
  // The hyphenation list of the project `prjid` in the folder `prjdir`, read
  // from its TeX file; null when the list holds no word (no file, or an
  // empty one), which counts as not loaded.
  std::function<std::shared_ptr<Hyphenation>(const std::string& prjid, const std::filesystem::path& prjdir)>
      hyphenation;
  // Merges the stylesheet text `source` into `target` (both read with
  // categories), record by record and key by key, and answers the merged
  // text: `forced` replaces whole records; `excluded` keys (lower case) keep
  // the target's value.
  std::function<std::string(std::string_view target, std::string_view source, bool forced,
                            const std::set<std::string, std::less<>>& excluded)>
      mergeStyleText;
  // Finishing's clean-up of a PDF file that the job includes: writes a fixed
  // copy of `in` to `out` when something had to be fixed (or when `forced`)
  // and answers whether it wrote one.  The stand-in fixes nothing.
  std::function<bool(const std::filesystem::path& in, const std::filesystem::path& out, bool forced)> sanitisePdf;
  // The fonts and pictures of an XDV file (two empty sets for a truncated
  // or corrupt one); MissingFileError when it does not exist.
  std::function<XdvFileNames(const std::filesystem::path& xdv)> xdvFiles;
  // Makes the difference PDF `out` of the new PDF `pdf` against `base`.
  // The stand-in has no renderer (code 1).
  std::function<DiffPdfResult(const std::filesystem::path& pdf, const std::filesystem::path& base,
                              const std::filesystem::path& out, const DiffPdfOptions& opts,
                              const DiffErrorReporter& doError)>
      createDiff;
  // Finishes the job's PDF.  The stand-in does nothing when no step is
  // asked for and fails otherwise.
  std::function<FinishingResult(const FinishingRequest& req)> finishPdf;
  // The diacritic colouring of an XDV file from `in` to `out`.
  std::function<void(const std::filesystem::path& in, const std::filesystem::path& out)> colourXdv;

  // Every part as its stand-in, and the key map's table (ModelMap); no
  // writing system has a class of its own.
  static ViewParts standIns();
};

}  // namespace vellumix
