// The HTML report of a configuration and its last print (`Report`): messages
// in named sections, each with a severity (a log level), an order and a
// kind, written as one HTML page with a coloured summary bar per main
// section.  The gatherers read the view model, the configuration's files
// and the job's XeTeX log (report_gather.cpp; the log analysis and the page
// spread drawing in report_log.cpp).
//
// Safety: every text that comes from a project, a book, a log or a file name
// enters a message escaped (htmlText) or as a "text"/"pretext" entry;
// markup comes only from the fixed templates here.  The page is written
// well-formed (void elements as "<br/>"), so it also reads as XML.
//
// A report files every runtime log record of INFO and above in "1. Runtime"
// for as long as it lives (runtimelog.h): when it goes, it stops receiving,
// so however many prints one process runs, a line is filed and printed once.
// Any thread may log into a report; the gatherers and the writer run on the
// thread that owns the view model.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/logging.h"
#include "vellumix/job/bookfacts.h"
#include "vellumix/job/reportahead.h"
#include "vellumix/job/sourcelines.h"
#include "vellumix/model/runtimelog.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

class ViewModel;

enum class EntryKind {
  Html,     // a well-formed XML fragment of HTML
  Pretext,  // preformatted text
  Text,     // plain text
};

struct ReportEntry {
  std::string msg;
  int severity = markweft::loglevel::DEBUG;
  int order = 0;  // higher sorts first
  EntryKind txttype = EntryKind::Html;
  friend bool operator==(const ReportEntry&, const ReportEntry&) = default;
};

// Text for the page: htmlprotect, with the control characters that HTML and
// XML cannot hold (C0 other than tab, line feed and carriage return)
// dropped and bytes that are not UTF-8 replaced.
std::string htmlText(std::string_view s);

// The summary label and colour of a severity (by severity / 10, 0 to 6).
std::string_view loglabel(int severity);
std::string_view logcolor(int severity);

// One overfull or underfull box that a XeTeX log reports.
struct LogBox {
  bool overfull = true;
  std::string file = "N/A";   // the input file as the log names it ("./08RUTWEB-Default.SFM")
  std::string page = "N/A";   // the page it went out on: the first page shipped after it
  int firstLine = 0, lastLine = 0;  // its input lines from 1 (0: the log names none)
  std::string ref;            // the scripture reference of those lines; empty when unknown
};

// Where each line of a USFM text stands: the chapter and verse in force at
// its start and end, for naming the reference of the lines TeX reports.
class BookLines {
 public:
  explicit BookLines(std::string_view usfm);
  // The scripture reference of lines `first` to `last` (from 1): "RUT 1:1-9"
  // from the verse in force where the lines begin (or the verse they begin
  // with) to the last verse they start.  A range that TeX reports as ending
  // on a later line ("lines 11--12") ends where that line's paragraph
  // begins.  Empty when the text has no \id line or too few lines.
  std::string reference(int first, int last) const;
  std::string book;  // the code of the \id line; empty when none

 private:
  // Chapter and verse numbers are kept once each in numbers_ and named by
  // their index there: a book of 30,000 lines holds a few hundred.
  using Number = std::uint32_t;
  static constexpr Number None = 0;  // ""
  static constexpr Number Zero = 1;  // "0"
  struct Line {
    Number ch = Zero, vs = Zero;    // in force at the line's start ("0": none yet)
    Number fch = None, fvs = None;  // the first verse it starts; None when none
    Number lch = Zero, lvs = Zero;  // the last verse started by its end
    bool opens = false;             // the line opens with a verse
    int count = 0;                  // the verses started by its end
  };
  std::vector<Line> lines_;
  std::vector<std::string> numbers_{"", "0"};
};
// BookLines(usfm).reference(first, last).
std::string linesReference(std::string_view usfm, int first, int last);

// The reference of lines of an input file that the log names, or empty.
using LinesRef = std::function<std::string(const std::string& file, int first, int last)>;

// What the log reports while one input file is typeset.
struct FileProblems {
  int errors = 0, overfull = 0, underfull = 0, missingImages = 0;
  bool any() const { return errors + overfull + underfull + missingImages > 0; }
};

// What the log analysis finds in a XeTeX log (texts already HTML-escaped).
struct LogFindings {
  std::map<std::string, FileProblems> byFile;  // by the input file as the log names it
  std::vector<std::string> errors, warnings, overfull, underfull, underfilled, missingImages, messages, info;
  std::vector<LogBox> boxes;  // the overfull and underfull boxes, in log order
  std::string version;  // "XeTeX Version ..., TeX Live ..."; empty when not found
  std::optional<int> pages;
  std::optional<std::array<int, 3>> summary;  // info, warnings, errors of the job's summary line
};
// `refs` names the reference of a box's input lines, when given; `place`,
// when given, names the user's file and lines for a box on lines of the
// job's copy of a book (the print folder's side tables, SourcePlaces).
LogFindings analyzeLogContent(std::string_view content, const LinesRef& refs = {}, const SourcePlace& place = {});

// The markers of the contents table a log lists (its "TOC[...] col N <marker>"
// lines), in order.
std::vector<std::string> logTocMarkers(std::string_view log);

// Starts reading and analysing the log `logfile` of a print in `printdir` on
// a thread of its own, as the report reads it: a report whose view model
// holds the result (ViewModel::logAhead) waits for it and takes it when the
// log it reads then has the same bytes, else reads the log afresh.
std::shared_ptr<LogAhead> analyzeLogAhead(const std::filesystem::path& printdir, const std::filesystem::path& logfile);
// Waits until the analysis `ahead` is done (tests).
void waitForLogAhead(LogAhead& ahead);

// The page geometry the spread drawing shows, in mm.
struct SpreadData {
  double pageWidth = 148, pageHeight = 210;
  double top = 0, bottom = 0, side = 0, gutter = 0;
  int columns = 1;
  bool rtl = false;          // right-to-left binding
  bool outerGutter = false;  // the gutter goes to the outer edge
  double fontsize = 11, linespacing = 14;
};
// The two-page spread as one line of HTML, drawn `hpx` pixels high.
std::string generatePageSpreadVisualization(const SpreadData& d, double hpx = 150);

class Report : public MessageReport, public ReportAhead, private RuntimeLogSink {
 public:
  static constexpr std::string_view RuntimeSection = "1. Runtime";

  Report();
  ~Report() override;
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  void clear() override;
  void add(const std::string& section, std::string msg, int severity = markweft::loglevel::DEBUG, int order = 0,
           EntryKind txttype = EntryKind::Html);
  // Keeps "1. Runtime", then runs every gatherer and the log analysis.
  void run_view(ViewModel& view) override;
  // Writes the page (html) to `fpath`.  InvalidValueError, naming the
  // message, when an "html" entry is not well-formed; nothing is written then.
  void generate_html(const std::filesystem::path& fpath, const std::map<std::string, std::string>& tm) override;
  // The page's text, stamped with `timestamp`.
  std::string html(const std::map<std::string, std::string>& tm, const std::string& timestamp) const;
  // run_view with the log `logfile` taken as `logBytes`, and the page of
  // generate_html but its time stamp (ReportAhead); the report's sections
  // stay as run_view left them.
  std::unique_ptr<ReportPage> prepare(ViewModel& view, const std::map<std::string, std::string>& tm,
                                      const std::filesystem::path& logfile, std::string logBytes) override;

  // A copy of one section's entries, in the order added.
  std::vector<ReportEntry> entries(std::string_view section) const;
  // The section keys that hold entries, sorted.
  std::vector<std::string> sectionKeys() const;

  // ---- gatherers (report_gather.cpp) ----
  void get_styles(ViewModel& view);
  void get_writingSystems(ViewModel& view);
  void get_layout(ViewModel& view);
  void get_layout_preview(ViewModel& view);
  void get_usfms(ViewModel& view);
  void get_files(ViewModel& view);
  void get_general_info(ViewModel& view);
  // The layout analysis reads the window's preview and its page model; a
  // model without a window has neither, so this adds nothing.
  void get_layoutinfo(ViewModel& view);
  // The XeTeX log's findings (report_log.cpp); `refs` names the scripture
  // reference of the boxes' input lines.  `found`, when given, is what
  // analyzeLogContent(content, refs) gave, so that the log is read once.
  void get_log_analysis(std::string_view content, const LinesRef& refs = {}, const LogFindings* found = nullptr);

 private:
  void fileRuntimeRecord(const markweft::LogRecord& rec) override;
  // The page in the pieces that the time stamp joins: the summary bar above
  // the sections and the one below each end in it.
  struct StampedPage : ReportPage {
    std::string before, between, after;
    std::string text(const std::string& timestamp) const;
    void write(const std::filesystem::path& fpath) const override;  // stamped with the time now
  };
  StampedPage page(const std::map<std::string, std::string>& tm) const;
  // The summary bar up to its time stamp, and what follows the stamp.
  std::pair<std::string, std::string> summaryHtml() const;

  // The chosen books' facts that earlier runs kept in the print folder
  // (bookfacts.h), by book code, so that books that have not changed are
  // neither parsed nor checked again: read once per run_view (a gatherer
  // called on its own reads them afresh).
  // Within run_view they are those the job looked up while XeTeX ran
  // (ViewModel::keptBooksAhead) when the lookup is the same.
  using KeptBook = KeptBookFacts;
  std::map<std::string, KeptBook>& keptBooks(ViewModel& view);
  std::optional<std::map<std::string, KeptBook>> keptBooks_;
  std::shared_ptr<KeptBooks> keptAhead_;
  // What is known of the chosen books' parses, by book code: what the job
  // read ahead while XeTeX ran (UsfmCollection::takeReadAhead) and the
  // markers get_styles found, so that get_usfms neither checks a book again
  // nor lists its markers twice.  Taken once per run_view (a gatherer called
  // on its own takes them afresh).  An entry read ahead (complete) serves
  // the book's file as it was when taken, without a parse; any other only
  // the parse it names.
  std::map<std::string, BookReading>& readings(ViewModel& view);
  const BookReading* reading(const std::string& bk, const std::shared_ptr<Usfm>& doc) const;
  const BookReading* readAheadOf(const std::string& bk) const;
  std::map<std::string, BookReading> readings_;
  bool readingsTaken_ = false;
  bool gathering_ = false;  // inside run_view
  // The log that run_view takes as the job's log file's bytes (prepare).
  struct GivenLog {
    std::filesystem::path path;
    std::string bytes;
  };
  std::optional<GivenLog> givenLog_;
  const std::string* logText_ = nullptr;  // the job's log, while run_view holds it
  // logTocMarkers of that log when its analysis ahead found them.
  const std::vector<std::string>* logTocMarkers_ = nullptr;

  mutable std::mutex mu_;
  // What the job's log reported while each book was typeset, by book code;
  // run_view fills it before the book checks read it.
  std::map<std::string, FileProblems> typesetProblems_;
  std::map<std::string, std::vector<ReportEntry>> sections_;  // by key, sorted as text
  // Last, so that it goes first: no record arrives while the sections go.
  RuntimeLogRegistration registration_;
};

// The view model's report part.
ViewParts withReport(ViewParts parts);

}  // namespace vellumix
