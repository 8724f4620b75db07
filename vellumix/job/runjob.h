// One print of one configuration (`RunJob`): it takes the process-wide job
// lock, builds the job's settings (TexModel), has each book of the selection
// converted into the print folder, writes the job's TeX file, runs the XeTeX
// passes until the document settles, turns the XDV into a PDF with
// xdvipdfmx, and reports the outcome with the log summary (texlog.h).
//
// The job lock is released on every way out of a job, failures and
// exceptions included (archive mode keeps it until `wait`).  The job never
// changes the process's environment or working folder: XeTeX and xdvipdfmx
// get both explicitly (`texEnv`, RunOptions).  Jobs are started and
// finished on the thread that owns the view model; the passes run on a
// worker thread unless `nothreads`.
//
// Files: the print folder is the configuration's print path; the PDF
// "<job stem>.pdf" goes into its parent, kept versions as "<job stem>_<n>.pdf".
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "markweft/orderedmap.h"
#include "markweft/reference.h"
#include "markweft/utils.h"
#include "vellumix/job/bookfacts.h"
#include "vellumix/job/convertbook.h"
#include "vellumix/job/reportahead.h"
#include "vellumix/job/texlog.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/joblock.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/runner.h"

namespace vellumix {

class TexModel;
class ViewModel;

// Result codes of a job besides 0 (success) and XeTeX's exit status.
namespace jobres {
inline constexpr int NoDiffBase = 2;  // a difference PDF was asked for and its base does not exist
inline constexpr int FinishingFailed = 3;
inline constexpr int XdvipdfmxFailed = 4;
// Stopped before the first pass (no project, no books, a pre-print check, a
// failure while preparing the files): no PDF was made.
inline constexpr int NotTypeset = 5;
// XeTeX did not end within the time limit (--timeout), or a signal ended it.
inline constexpr int TimedOut = 6;
inline constexpr int Signalled = 7;
// A file of the job could not be written whole (a full disk): the report.
inline constexpr int NotWritten = 8;
}  // namespace jobres

// One job of the list: the reference ranges of one book, or a module file.
struct JobEntry {
  markweft::RefList refs;  // book jobs: the ranges, all of one book
  std::string module;      // module jobs: the module file's path
  bool isbook = true;
  std::string book() const;  // the book code, or the module path
};

// The side code to settings of the secondary sides of a diglot or polyglot
// job, in column order.
using DiglotSides = markweft::OrderedMap<std::string, std::shared_ptr<TexModel>>;

// The secondary columns of a diglot or polyglot job, in column order: those
// with a view, then, with `c_diglot` on, the other columns the configuration
// sets up (whose projects could not be opened).  Empty for other jobs.
std::vector<std::string> diglotCodes(ViewModel& printer);
// The merge of a diglot job as `document/diglotmergemode` gives it: the mode
// ("doc" for "", "True" and "False") and the synchronisation ("normal"
// unless the text is "<mode>-<synchronisation>").
std::pair<std::string, std::string> diglotMergeMode(const std::string& setting);
// The merged file of a book: "-diglot" before the last "." of the primary
// side's converted file name ("41MATPRJ-Default.SFM" gives
// "41MATPRJ-Default-diglot.SFM").
std::string diglotMergedName(const std::string& primary);

// Splits a reference list into book jobs: a reference whose book differs
// from the one before it opens a new job.
std::vector<JobEntry> bookJobs(const markweft::RefList& refs);

// Prints progress lines on standard error: one line each, or one line
// rewritten in place when standard error is a terminal.  Any thread.
class JobProgress {
 public:
  explicit JobProgress(bool inPlace);
  ~JobProgress();
  void say(const std::string& text);
  void done();  // ends a line that was rewritten in place

 private:
  bool inPlace_;
  bool open_ = false;
};

// The book conversion of a job: writes the converted text of one book into
// the print folder and answers its file name there, or no value.
struct ConvertRequest {
  std::string book;                      // book code, or module path
  const markweft::RefList* refs = nullptr;
  std::filesystem::path outdir, prjdir;
  bool isbook = true;
  int index = 0;
  bool noaction = false;
  // Diglot secondary sides: the primary's versification to map the book to.
  std::optional<ReversifyArgs> reversify;
};
using BookConverter = std::function<std::optional<std::string>(TexModel& info, const ConvertRequest& req)>;

// The book conversion of the job (convertbook.h); a book without a file is
// reported through the view model and gives no value.
std::optional<std::string> convertJobBook(TexModel& info, const ConvertRequest& req);

// The variables XeTeX and xdvipdfmx run with.  `inherited` is TEXINPUTS as
// the program found it (no value: unset); the macros folder comes before the
// print folder, so a file in the print folder cannot replace the package.
EnvOverrides texEnv(const std::optional<std::string>& inherited, const std::filesystem::path& printdir,
                    const std::filesystem::path& macrosdir, const std::vector<std::string>& miscfonts,
                    const std::optional<std::filesystem::path>& fontsconf);

// The last `keep` lines of the XeTeX log `log` (with their line ends, made
// UTF-8 when the log is not) and whether a line of it begins with
// "PARLOC: Rerun.", asking for another pass; none and false when the log
// cannot be read.
std::pair<std::vector<std::string>, bool> parseJobLog(const std::filesystem::path& log, std::size_t keep);
// Whether the file `p` holds exactly `bytes` (one that cannot be read holds
// none).
bool fileHoldsBytes(const std::filesystem::path& p, std::string_view bytes);

// The finishing settings of a job's configuration (the "finishing/" keys,
// "paper/cropmarks", "document/ifrtl", the output format and the job's PDF
// date); files and callbacks are the caller's.
FinishingRequest finishingRequest(const TexModel& info);

class RunJob : public PrintJob {
 public:
  RunJob(ViewModel& printer, PrintJobSpec spec);
  ~RunJob() override;

  JobOutcome doit(const JobRunOptions& opts = {}) override;
  int wait() override;

  // Replaces the book conversion (tests).
  BookConverter converter = convertJobBook;
  // Replaces TEXINPUTS as inherited (tests).
  std::optional<std::optional<std::string>> inheritedTexinputs;
  // Further variables for the children (tests put fake programs on PATH).
  EnvOverrides extraEnv;

  // ---- state, readable after doit ----
  ViewModel& printer;
  std::filesystem::path macrosdir;
  std::shared_ptr<const CommandArgs> args;
  bool inArchive = false;
  bool noview = true;
  bool noaction = false;
  std::shared_ptr<TexModel> info;
  std::string prjid;
  std::filesystem::path prjdir;
  std::filesystem::path tmpdir;  // the print folder
  int maxRuns = 5;
  int passes = 0;  // passes run
  std::string ispdfxa = "Screen";
  std::vector<std::string> texfiles;
  // The job's picture files: "tmpPics/<name>" of each listed picture, then
  // the job's picture list "<job stem>.piclist" (relative to the print
  // folder).
  std::vector<std::string> picfiles;
  // The artist table of credits renewed between passes (handed to the view
  // model at the end of the job).
  std::optional<ImageArtists> creditArtists;
  // The credit block in the job file (document/imageCopyrights).
  std::string creditBlock;
  std::vector<std::optional<std::string>> books;
  std::string outfname;
  std::filesystem::path pdffile;
  std::vector<std::string> rerunReasons;
  std::vector<std::string> loglines;
  std::map<std::string, std::string> extrafiles;
  EnvOverrides env;  // the children's variables, set by sharedjob
  // The job file names the macro package's format on its first line (no
  // forced looseness, no pre-modifications file read before the package).
  bool loadsFormat = false;
  std::string statusLine;
  std::string failure;  // why the job made no PDF (empty on success)
  bool diffBaseMissing = false;  // a difference PDF was asked for without a base
  bool finishingFailed = false;  // result 3 came from finishing, not from XeTeX
  double xetexSeconds = 0, xdvSeconds = 0;  // wall time in the passes and in xdvipdfmx
  double xetexCpu = 0, xdvCpu = 0;  // CPU time (user + system) of XeTeX (format and passes), xdvipdfmx

  // The job list of the view model's selection.
  std::vector<JobEntry> jobList();
  // The most passes: 1 for a quick run, else -R when above 0, else 5.
  int computeMaxRuns();
  // Converts the books, then sharedjob; the generated files.
  std::vector<std::string> dojob(const std::vector<JobEntry>& jobs);
  std::vector<std::string> sharedjob(const std::vector<JobEntry>& jobs, bool diglots = false);
  // Diglot and polyglot jobs (runjob_diglot.cpp): the secondary sides'
  // settings after their checks, or no value when a side fails them (the
  // job has then failed).
  std::optional<DiglotSides> diglotSides(const std::vector<JobEntry>& jobs);
  // Converts every side of every book, merges the sides of each book, then
  // sharedjob; the generated files.
  std::vector<std::string> digdojob(const std::vector<JobEntry>& jobs, DiglotSides& diginfos);
  // Copies the pictures of the job's books into "tmpPics" and writes the
  // job's picture list (runjob_pics.cpp); gives `picfiles`.  Pictures whose
  // file cannot be read or copied are reported and left out.
  std::vector<std::string> gatherIllustrations(const std::vector<JobEntry>& jobs);
  // Copies "<stem>.pdf" to "<stem>_1.pdf" and so on, `n` versions.
  void keepVersions(int n);
  // The passes and xdvtopdf.
  void run_xetex();
  // Looks up the facts earlier runs kept for the books (bookfacts.h) and
  // starts reading those the report will parse and check (the others), so
  // that it happens while XeTeX runs; the report takes both (what was read
  // if the books are unchanged, the facts if looked up alike).
  void readBooksAhead();
  void xdvtopdf();
  // Puts the credits for the picture pages `picpages` into the job file
  // when they differ from those it holds; true when it changed.
  bool refreshCredits(const std::string& picpages);
  // Finishing of the PDF xdvipdfmx wrote: result 3 and `failure` when it fails.
  void finishpdf();
  // The outcome: log summary, messages, result line.
  void done_job();
  // The advice lines of a failed pass from the last lines of its log.
  std::vector<std::string> parseLogLines(const std::vector<std::string>& lines) const;
  // The difference PDF against the chosen base or "<stem>_1.pdf"
  // (runjob_output.cpp): the file made, else the PDF itself.  A missing base
  // sets diffBaseMissing, and the job's result becomes NoDiffBase once its
  // PDF has been reported.
  std::filesystem::path createDiff();
  // The HTML report "<stem>.html" in the print folder: its path, or no value
  // when it could not be made (the partial file is removed and the failure
  // logged as a warning).  The report gathered while xdvipdfmx ran
  // (prepareReport) is written when the log is still what it took it to
  // be; otherwise the report is made now.
  std::optional<std::filesystem::path> writeReport();
  // Gathers the report and lays out its page while xdvipdfmx runs, taking
  // the log to be as the job will leave it when the PDF is made (with the
  // summary line done_job appends).  Only for a job on the view model's own
  // thread (`nothreads`), which does nothing else while xdvipdfmx runs:
  // nothing the report reads changes meanwhile.  Off: writeReport makes the
  // report (tests compare the two).
  bool reportAhead = true;

 private:
  // doit's steps after the lock is taken.
  JobOutcome run();
  int runChild(const std::vector<std::string>& cmd, const RunOptions& opts, std::optional<int> timeout);
  Process startChild(const std::vector<std::string>& cmd, const RunOptions& opts);
  // The exit status; -SIGALRM when `timeout` seconds passed (the program is
  // then ended).
  int waitChild(Process& proc, std::optional<int> timeout);
  // xdvtopdf in two steps: xdvipdfmx started, then waited for with what
  // follows (the PDF put in place, finishing).
  Process startXdv();
  // `whileRunning`, when given, runs once xdvipdfmx has started, before it
  // is waited for.
  void finishXdv(Process& proc, const std::function<void()>& whileRunning = {});
  void prepareReport();
  void fail(const std::string& text);
  void say(const std::string& text);
  // The adjustment lists XeTeX reads for the typeset files `typeset` (the
  // configuration's "AdjLists/<file>.adj"), row by row: false, and the job
  // failed naming each damaged row, when one cannot be printed.
  bool adjListsPrint(const std::vector<std::optional<std::string>>& typeset);

  PrintJobSpec spec_;
  JobProgress progress_;
  // The log of the last pass as it is analysed for the report while
  // xdvipdfmx runs (ViewParts::logAhead); handed to the view model for the
  // report.
  std::shared_ptr<LogAhead> logAhead_;
  // The books' kept facts as readBooksAhead found them; handed to the view
  // model for the report.
  std::shared_ptr<KeptBooks> keptAhead_;
  // The summary of the last pass's log made from its end while xdvipdfmx
  // runs; done_job takes it when the log still ends in the same bytes.
  struct LogTailSummary {
    std::string tail;
    TexLogSummary summary;
  };
  std::future<LogTailSummary> summaryAhead_;
  // The summary taken from summaryAhead_ (or made) by prepareReport.
  std::optional<LogTailSummary> summaryMade_;
  // The report gathered while xdvipdfmx ran and what it took the log to be.
  struct PreparedReport {
    std::unique_ptr<ReportPage> page;
    markweft::FileState log;  // the log as it was read
    std::string appendix;   // what done_job appends to it when the PDF is made
    // The log's state that the page is of, once done_job has left the log
    // as the page took it to be; no value otherwise.
    std::optional<markweft::FileState> end;
  };
  std::optional<PreparedReport> prepared_;
  // What finishing learnt while xdvipdfmx ran (ViewParts::finishingAhead),
  // for finishpdf to hand it.
  std::shared_ptr<FinishingAhead> finishingAhead_;
  // Of the xdvipdfmx run under way: its start, the children's CPU time
  // then, and the file it writes.
  std::chrono::steady_clock::time_point xdvStart_;
  double xdvCpu0_ = 0;
  std::filesystem::path xdvPartial_;
  std::string xdvFailure_;  // why xdvipdfmx's PDF was not taken, when it ended well
  // Removes the name the last PDF kept in the print folder once the new one
  // took its place (finishXdv).
  std::jthread oldPdfRemoval_;
  bool holdsLock_ = false;
  // Held from the print folder's making to the end of the job (wait).
  std::optional<PrintFolderLock> folderLock_;
};

// The print-job factory for the view model's parts.
ViewParts withPrintJob(ViewParts parts);

}  // namespace vellumix
