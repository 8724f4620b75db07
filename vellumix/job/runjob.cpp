// The print job up to the first XeTeX pass: the lock, the job list, the
// conversion of the books, the job's TeX file and the children's
// environment.  The passes and the outcome are in runjob_passes.cpp.
#include "vellumix/job/runjob.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "vellumix/job/convertbook.h"
#include "vellumix/job/jobrules.h"
#include "vellumix/job/settingchecks.h"
#include "vellumix/job/stylechecks.h"
#include "vellumix/job/texformat.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/job/textemplate.h"
#include "vellumix/model/joblock.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/worker.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/textprep/kestro.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// Takes a print job from its checked settings to typeset books. doit takes the lock and calls run,
// which checks the settings, builds the TexModel `info` and hands the job list to dojob, or to
// digdojob when the print has diglots. dojob converts the books and sharedjob writes the TeX file,
// prepares the fonts and the environment, and calls run_xetex. The steps share `info`, `tmpdir`
// and `res`, so their order matters: asTex reads settings that the earlier steps put into `info`.
// Problems go through fail, which records the text and sets `res`.
markweft::Logger& logger() {
  static markweft::Logger& l = markweft::getLogger("vellumix.runjob");
  return l;
}

// TEXINPUTS as the program found it, read once.
const std::optional<std::string>& startTexinputs() {
  // The first call fixes the value for the life of the process. An unset variable stays distinct
  // from one set to nothing here, though texEnv treats both as an empty string.
  static const std::optional<std::string> v = [] {
    const char* t = std::getenv("TEXINPUTS");
    return t ? std::optional<std::string>(t) : std::nullopt;
  }();
  return v;
}

// Empty pieces are kept, since an empty entry has a meaning to kpathsea: "a::b" gives "a", "" and
// "b", and "" gives one empty piece, so the result holds at least one entry.
std::vector<std::string> splitColon(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (std::size_t at; (at = s.find(':', pos)) != std::string::npos; pos = at + 1) out.push_back(s.substr(pos, at - pos));
  out.push_back(s.substr(pos));
  return out;
}

// The macro package folder: the one given when it holds the package, else
// "quillset" in the program's data.
fs::path findMacros(const fs::path& given, const fs::path& scriptsdir) {
  std::error_code ec;
  // The test is for lumora2.tex and not just for the folder, so a given folder without the package
  // gives way to the program's own. The error_code forms keep an unreadable path from throwing.
  if (!given.empty() && fs::exists(given / "lumora2.tex", ec)) return fs::absolute(given, ec);
  for (const fs::path& c : {scriptsdir / "quillset", scriptsdir / "data" / "quillset"})
    if (fs::exists(c / "lumora2.tex", ec)) return fs::absolute(c, ec);
  // Reached when no candidate holds the package: the result is then a path without lumora2.tex, so
  // callers cannot take its presence for granted.
  return fs::absolute(given.empty() ? scriptsdir / "quillset" : given, ec);
}

// A setting's truth, or `dflt` when the dictionary does not hold it.
bool flag(const TexModel& info, std::string_view key, bool dflt) {
  return info.contains(key) ? info.asBool(key) : dflt;
}

// The generated notes of book `bk` (cross-references from an external list,
// the host's checking questions) written beside its converted file as
// "<converted>.triggers"; a book without any has no such file.  A list or
// question file that cannot be read is reported and its notes left out.
void writeTriggers(TexModel& info, ViewModel& printer, const std::string& bk, const fs::path& prjdir,
                   const fs::path& converted) {
  // One try block covers both sources. When the cross-reference list throws, the questions are not
  // reached; when the questions throw, the triggers already gathered are still written below.
  Triggers triggers;
    try {
    if (info.chosen("notes/ifxrexternalist")) createXrefTriggers(info, &printer, bk, prjdir, triggers);
    if (info.asBool("studynotes/kstinclquestions")) {
      KestroOptions opts;
      opts.lang = info.givenText("studynotes/kstlangtag", "en-US");
      opts.rtl = info.text("document/ifrtl") == "true";
      opts.overview = flag(info, "studynotes/kstoverview", false);
      opts.boldover = flag(info, "studynotes/kstboldover", true);
      opts.numberedQs = flag(info, "studynotes/kstnumbered", true);
      opts.showRefs = flag(info, "studynotes/kstshowrefs", false);
      kestro(triggers, bk, prjdir, opts);
    }
  } catch (const std::exception& e) {
    MW_ERROR(logger(), "Notes for " + bk + " were left out: " + e.what());
  }
  fs::path out = converted;
  // The suffix is added to the whole name and does not replace the extension: "x.usfm" becomes
  // "x.usfm.triggers".
  out += ".triggers";
  if (!triggers.empty()) {
    try {
      outtriggers(triggers, bk, out);
    } catch (const std::exception& e) {
      MW_ERROR(logger(), e.what());
    }
    return;
  }
  std::error_code ec;
  // Removes the file an earlier print may have left, so that its notes do not turn up in a book
  // that now has none. The error_code lets the usual case, no such file, pass quietly.
  fs::remove(out, ec);
}

// What stands where the book's file should be when it is no file: a FIFO,
// a device (or a link to one), a folder, a link that leads nowhere or
// loops; no value when nothing is there.
std::optional<std::string> notABookFile(ViewModel& view, const std::string& bk) {
  const std::optional<std::string> fname = view.getBookFilename(bk);
  if (!fname || !view.project) return std::nullopt;
  // The configuration's source folder is looked at before the project folder, and the first odd
  // entry found is the one reported. A regular file falls to the last `continue` and is not
  // reported.
  for (const std::string& dir : {view.project->srcPath(view.cfgid), view.project->path}) {
    if (dir.empty()) continue;
    const fs::path at = fs::path(dir) / *fname;
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(at, ec);
    // `own` describes the entry itself and `target` what it leads to. Testing `own` here lets a
    // link with a missing target count as present, so it can be named below.
    if (!fs::exists(own)) continue;
    const fs::file_status target = fs::status(at, ec);
    const std::string link = fs::is_symlink(own) ? "a link to " : "";
    std::string what;
    if (ec) what = "a link that cannot be followed (" + ec.message() + ")";
    else if (fs::is_fifo(target)) what = link + "a FIFO (named pipe)";
    else if (fs::is_character_file(target) || fs::is_block_file(target)) what = link + "a device";
    else if (fs::is_directory(target)) what = link + "a folder";
    else if (fs::is_socket(target)) what = link + "a socket";
    else continue;
    return at.string() + " is " + what + ", not a book file";
  }
  return std::nullopt;
}

// A book of the job without a file: said, and left out of the print.
void reportMissingBook(TexModel& info, const std::string& bk, bool isbook, const MissingFileError& e) {
  // A special file at the book's place is named in preference to the general message, which would
  // say that the project has no file although the user can see one there.
  if (isbook && info.printer)
    if (auto what = notABookFile(*info.printer, bk)) {
      info.printer->doError(*what + ": " + bk + " is left out of the print");
      return;
    }
  if (isbook)
    info.printer->doError(std::string(e.what()) + ": " + bk +
                          " is in the book list, but the project has no file for it; it is left out of the print");
  else
    info.printer->doError(e.what());
}

}  // namespace

// ---- small pieces ----

std::string JobEntry::book() const {
  // A module entry has no references and is known by its file. A book entry takes the book of its
  // first reference, which is enough because bookJobs puts references of one book only in an
  // entry.
  if (!isbook) return module;
  return refs.empty() ? std::string() : refs.first()->book.value_or("");
}

// Only neighbours are joined, so the order of the list is kept: RUT 1, RUT 3, JON 1, RUT 4 gives
// three jobs, with RUT in the first and the third.
std::vector<JobEntry> bookJobs(const markweft::RefList& refs) {
  std::vector<JobEntry> jobs;
  std::optional<std::string> last;
  for (const auto& item : refs) {
    std::optional<std::string> bk = item->first().book;
    // The test for an empty list is needed as well as the comparison: `last` starts without a
    // value, so a first item without a book would equal it and back() would be called on an empty
    // vector.
    if (jobs.empty() || bk != last) jobs.push_back(JobEntry{});
    jobs.back().refs.append(item);
    last = bk;
  }
  return jobs;
}

JobProgress::JobProgress(bool inPlace) : inPlace_(inPlace) {}
JobProgress::~JobProgress() { done(); }

void JobProgress::say(const std::string& text) {
  // The mutex is static, so it is shared by all JobProgress objects and two texts cannot mix on
  // stderr.
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (inPlace_) {
    // The carriage return and the erase sequence replace the previous text, so a shorter message
    // leaves no tail of a longer one. No newline follows; `open_` remembers that one is owed.
    std::cerr << "\r\033[K" << text << std::flush;
    open_ = true;
  } else {
    std::cerr << text << "\n" << std::flush;
  }
}

// Ends the line that say left open, so that later output starts on a fresh one. It can be called
// again, as the destructor does: once `open_` is false it writes nothing.
void JobProgress::done() {
  if (open_) std::cerr << "\n" << std::flush;
  open_ = false;
}

// Turns a missing file into a message and an empty result, so the other books still print. Other
// exceptions pass through to the caller. dojob compares the converter with this function's address
// to decide whether it may convert in parallel.
std::optional<std::string> convertJobBook(TexModel& info, const ConvertRequest& req) {
  try {
    std::optional<markweft::RefList> refs;
    if (req.refs) refs = *req.refs;
    return convertBook(info, req.book, refs, req.outdir, req.prjdir,
                       {.isbk = req.isbook, .bkindex = req.index, .reversify = req.reversify, .noaction = req.noaction});
  } catch (const MissingFileError& e) {
    reportMissingBook(info, req.book, req.isbook, e);
    return std::nullopt;
  }
}

EnvOverrides texEnv(const std::optional<std::string>& inherited, const fs::path& printdir, const fs::path& macrosdir,
                    const std::vector<std::string>& miscfonts, const std::optional<fs::path>& fontsconf) {
  // An unset TEXINPUTS gives one empty entry, which keeps kpathsea's own path.
  std::vector<std::string> parts = splitColon(inherited.value_or(""));
  for (const fs::path& dir : {macrosdir, printdir}) {
    std::string d = fs::absolute(dir).lexically_normal().string();
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    // The trailing "//" makes kpathsea search the subfolders too. Inherited entries stay in front:
    // with TEXINPUTS unset, macros in /m and the print folder /p, the result is ":/m//:/p//".
    if (std::find(parts.begin(), parts.end(), d) == parts.end()) parts.push_back(d + "//");
  }
  std::string texinputs, fonts;
  for (std::size_t i = 0; i < parts.size(); ++i) texinputs += (i ? ":" : "") + parts[i];
  for (std::size_t i = 0; i < miscfonts.size(); ++i) fonts += (i ? ":" : "") + miscfonts[i];
  // Kpathsea takes these variables from the environment ahead of its texmf.cnf, so the sizes reach
  // the TeX programs without changing the installation. The large max_print_line keeps TeX from
  // breaking long log lines at its usual narrow width.
  EnvOverrides env{{"hyph_size", "65521"},  {"stack_size", "32768"}, {"pool_size", "12500000"},
                   {"max_print_line", "32767"}, {"TEXINPUTS", texinputs}, {"MISCFONTS", fonts}};
  if (fontsconf) env.emplace_back("FONTCONFIG_FILE", fontsconf->string());
  return env;
}

// ---- the job ----

RunJob::RunJob(ViewModel& printer_, PrintJobSpec spec)
    : printer(printer_), args(spec.args), inArchive(spec.inArchive), spec_(std::move(spec)),
      progress_(::isatty(2) != 0) {
  // Searched once here; sharedjob later uses the result for the font folders and the environment.
  macrosdir = findMacros(spec_.macrosdir, spec_.scriptsdir);
}

RunJob::~RunJob() {
  // Covers a job whose wait was not called, as can happen in archive mode, where doit returns with
  // the lock still held.
  if (holdsLock_) unlockme();
}

void RunJob::say(const std::string& text) { progress_.say(text); }

// The text goes both to the status line and to `failure`, and the view is told that the print
// ended badly. It does not throw, so the caller has to return by itself. A result code set earlier
// is kept, since only a zero `res` is replaced.
void RunJob::fail(const std::string& text) {
  statusLine = text;
  failure = text;
  printer.doStatus(text);
  printer.finished(false);
  if (res == 0) res = jobres::NotTypeset;
}

// References come first; the files from getBooks are used only when the references give no job at
// all. Such an entry has no references, and its `isbook` is false.
std::vector<JobEntry> RunJob::jobList() {
  std::optional<std::vector<std::string>> files = printer.getBooks({.files = true});
  if (printer.bookrefs) printer.wipe_usfms(*printer.bookrefs);
  std::vector<JobEntry> jobs;
  if (printer.bookrefs) jobs = bookJobs(*printer.bookrefs);
  if (jobs.empty() && files)
    for (const std::string& f : *files) jobs.push_back(JobEntry{{}, f, false});
  return jobs;
}

// The quick run setting beats the number on the command line: with both, one pass is made. A
// command line count of zero or less counts as not given and leads to the default of 5.
int RunJob::computeMaxRuns() {
  if (truthy(printer.get("c_quickRun"))) return 1;
  if (args && args->runs > 0) return args->runs;
  return 5;
}

JobOutcome RunJob::doit(const JobRunOptions& opts) {
  // Returning before `holdsLock_` is set matters: the destructor and wait would otherwise release
  // a lock that another job holds.
  if (!lockme(this)) return {JobOutcome::Kind::LockHeld, 0};
  holdsLock_ = true;
  noview = opts.noview;
  noaction = opts.noaction;
  texfiles.clear();
  JobOutcome outcome;
  try {
    outcome = run();
  } catch (const StoppedError&) {
    // A signal stopped the run: the run says so at its end, not as a failure.
    printer.finished(false);
    if (res == 0) res = jobres::Signalled;
    outcome = {JobOutcome::Kind::StoppedEarly, res};
  } catch (const std::exception& e) {
    fail(std::string("The print job stopped: ") + e.what());
    outcome = {JobOutcome::Kind::StoppedEarly, res};
  }
  // Archive mode keeps the lock for `wait`; every other way out releases it.
  if (!(inArchive && outcome.kind == JobOutcome::Kind::Finished)) wait();
  return outcome;
}

// Each check returns early with a message before the more costly work starts. The early returns
// leave the release of the locks to doit, which calls wait for them.
JobOutcome RunJob::run() {
  if (!printer.lmosettings) {
    fail("Illegal Project: the project's Settings.xml could not be read; open a Lumora project folder");
    return {JobOutcome::Kind::StoppedEarly, res};
  }
  // Settings that cannot work stop the job here, named, rather than in
  // XeTeX (the job's settings are built from them next).
  if (std::vector<SettingProblem> bad = checkSettings(printer); !bad.empty()) {
    std::vector<std::string> texts;
    for (const auto& b : bad) texts.push_back(b.text());
    fail(markweft::join(texts, "\n"));
    return {JobOutcome::Kind::StoppedEarly, res};
  }
  // So do stylesheet records that would put TeX of their own into the job.
  if (std::vector<std::string> bad = stylesheetFileProblems(printer.getStyleSheets()); !bad.empty()) {
    fail("A stylesheet cannot be used: mend these records or take the stylesheet out of the job\n" +
         markweft::join(bad, "\n"));
    return {JobOutcome::Kind::StoppedEarly, res};
  }
  printer.loadHyphenation();
  printer.incrementProgress(true, JobStage::Processing);
  info = std::make_shared<TexModel>(&printer, printer.lmosettings,
                                    printer.project ? std::optional(printer.project->prjid) : std::nullopt, inArchive);
  info->debug = args && args->debug;
  prjid = info->text("project/id");
  std::string cfg = info->text("config/name");
  // The test of printer.project also guards the lines below, which use it without asking again.
  if (prjid.empty() || !printer.project) {
    fail("No project id: choose a project with -p/--project or open one");
    return {JobOutcome::Kind::StoppedEarly, res};
  }
  prjdir = printer.project->path;
  tmpdir = printer.project->printPath(cfg);
  // The PDF goes beside the print folder.
  for (const fs::path& dir : {fs::absolute(tmpdir).parent_path(), tmpdir})
    if (auto why = unwritableFolder(dir)) {
      fail(*why);
      return {JobOutcome::Kind::StoppedEarly, res};
    }
  // A second lock, on the print folder itself, taken before anything is converted into it. Refusal
  // is reported through doError and not through fail, so `res` stays 0 and the outcome is
  // LockHeld, not a failed print.
  folderLock_ = PrintFolderLock::tryTake(tmpdir);
  if (!folderLock_) {
    failure = anotherPrintText(prjid, cfg);
    printer.doError(failure);
    return {JobOutcome::Kind::LockHeld, 0};
  }
  std::vector<JobEntry> jobs = jobList();
  if (std::vector<std::string> why = info->prePrintChecks(); !why.empty()) {
    std::string joined;
    for (const auto& w : why) joined += (joined.empty() ? "" : ", ") + w;
    fail(joined + ": set it in the configuration");
    return {JobOutcome::Kind::StoppedEarly, res};
  }
  if (jobs.empty()) {
    fail("No books to print: choose books with -b/--books or in the configuration");
    return {JobOutcome::Kind::StoppedEarly, res};
  }
  maxRuns = computeMaxRuns();
  ispdfxa = info->text("snippets/pdfoutput", "Screen");
  info->set("diglotcaptions_", std::string());
  std::vector<std::string> made;
  if (!diglotCodes(printer).empty()) {
    std::optional<DiglotSides> sides = diglotSides(jobs);
    if (!sides) return {JobOutcome::Kind::StoppedEarly, res};
    made = sides->empty() ? dojob(jobs) : digdojob(jobs, *sides);
  } else {
    made = dojob(jobs);
  }
  texfiles.insert(texfiles.end(), made.begin(), made.end());
  printer.tempFiles = texfiles;
  // Finished means that run came to its end, not that a PDF exists. When no book could be
  // converted, dojob calls fail and returns an empty list, so the caller has to look at `res` as
  // well.
  return {JobOutcome::Kind::Finished, res};
}

// Releases both locks and gives the job's result code. Clearing `holdsLock_` makes a second call,
// or the destructor afterwards, leave the lock alone.
int RunJob::wait() {
  folderLock_.reset();
  if (holdsLock_) {
    unlockme();
    holdsLock_ = false;
  }
  return res;
}

std::vector<std::string> RunJob::dojob(const std::vector<JobEntry>& jobs) {
  std::vector<std::optional<std::string>> done;
  std::vector<std::string> bookids;
  const int total = static_cast<int>(jobs.size());
  auto starting = [&](int i) {
    const JobEntry& job = jobs[i];
    // A stop request is noticed here, at the start of each book, and leaves by an exception that
    // doit turns into StoppedEarly.
    throwIfStopped();
    if (i == 0) holdForTests("conversion");
    // Steps the bar about five times: 12 books give a stride of 12 / 5 = 2, so it moves at books
    // 0, 2, 4, 6, 8 and 10. The test for at least five comes first because a smaller total would
    // make the stride 0 and the remainder a division by zero.
    if (total >= 5 && i % (total / 5) == 0) printer.incrementProgress(true, JobStage::Processing);
    say("Converting " + (job.isbook ? job.book() : fs::path(job.module).filename().string()) + " (" +
        std::to_string(i + 1) + " of " + std::to_string(total) + ")");
  };
  // The job's own conversion converts the books that need it on the
  // machine's cores; a replaced one (tests) takes them one by one.
  using Plain = std::optional<std::string> (*)(TexModel&, const ConvertRequest&);
  // target gives null unless the converter holds a plain function of exactly this type, so a
  // lambda put in its place takes the one by one path below.
  const Plain* plain = converter.target<Plain>();
  std::vector<std::optional<std::string>> outs(jobs.size());
  if (plain && *plain == &convertJobBook) {
    std::vector<BookRequest> reqs;
    for (int i = 0; i < total; ++i) {
      const JobEntry& job = jobs[i];
      reqs.push_back({job.book(), job.isbook ? std::optional(job.refs) : std::nullopt,
                      {.isbk = job.isbook, .bkindex = i, .noaction = noaction}});
    }
    // hardware_concurrency may return 0 when the number is not known, hence the floor of one.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<BookResult> results = convertBooks(*info, reqs, tmpdir, prjdir, cores,
                                                   [&](std::size_t i) { starting(static_cast<int>(i)); });
    for (int i = 0; i < total; ++i) {
      // Results are matched to jobs by index. A missing file leaves outs[i] empty, as
      // convertJobBook does; another kind of error is not caught here and ends the whole job in
      // doit.
      if (!results[i].error) {
        outs[i] = results[i].name;
        continue;
      }
      try {
        std::rethrow_exception(results[i].error);
      } catch (const MissingFileError& e) {
        reportMissingBook(*info, jobs[i].book(), jobs[i].isbook, e);
      }
    }
  } else {
    for (int i = 0; i < total; ++i) {
      const JobEntry& job = jobs[i];
      starting(i);
      ConvertRequest req{job.book(), job.isbook ? &job.refs : nullptr, tmpdir, prjdir, job.isbook, i, noaction,
                         std::nullopt};
      outs[i] = converter(*info, req);
    }
  }
  for (int i = 0; i < total; ++i) {
    const JobEntry& job = jobs[i];
    const std::optional<std::string>& out = outs[i];
    // Written in this loop, after all the conversions and in job order, because the name of the
    // triggers file is made from the converted file's name.
    if (out && job.isbook && !noaction) writeTriggers(*info, printer, job.book(), prjdir, tmpdir / *out);
    done.push_back(out);
    bookids.push_back(job.isbook ? job.book() : "MOD");
  }
  progress_.done();
  books.insert(books.end(), done.begin(), done.end());
  SettingList ids, names;
  // The two lists keep one place for each job, so an index means the same book in both and in
  // `bkindex`. If the second of RUT, JON and MIC has no file, the ids are still all three and the
  // second name is "".
  for (const auto& b : bookids) ids.push_back(b);
  for (const auto& b : done) names.push_back(b.value_or(""));
  info->set("project/bookids", SettingValue(ids));
  info->set("project/books", SettingValue(names));
  if (std::none_of(done.begin(), done.end(), [](const auto& b) { return b.has_value(); })) {
    fail("No book could be converted: check that the books' files exist in the project folder");
    return {};
  }
  if (!adjListsPrint(done)) return {};
  // This local `res` is the list of files and hides the member of the same name, the result code.
  std::vector<std::string> res;
  for (const auto& b : done)
    if (b) res.push_back((tmpdir / *b).string());
  // The PDF's name and the report tell the books the print holds: a book
  // without a file is left out of both (the view keeps its own list).
  std::vector<JobEntry> held;
  // `done` and `jobs` have the same length and order, so one index serves both.
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (done[i]) held.push_back(jobs[i]);
  // Puts the view's references back when dojob is left, also by an exception. It has to last until
  // sharedjob returns, because the PDF's name is chosen in there.
  struct KeepBookrefs {
    ViewModel& view;
    std::shared_ptr<markweft::RefList> kept;
    ~KeepBookrefs() { view.bookrefs = kept; }
  } keep{printer, printer.bookrefs};
  // A new list is built and the pointer exchanged; the list that `keep` holds is not edited, so it
  // can be restored whole.
  if (held.size() < jobs.size() && printer.bookrefs) {
    auto refs = std::make_shared<markweft::RefList>();
    for (const JobEntry& j : held)
      for (const auto& item : j.refs) refs->append(item);
    printer.bookrefs = refs;
  }
  std::vector<std::string> more = sharedjob(held);
  res.insert(res.end(), more.begin(), more.end());
  return res;
}

// Looks at the list "<converted>.adj" of each converted book and gathers the problems of all of
// them before failing, so the user can mend them in one go. False means that fail has been called
// and that dojob must stop.
bool RunJob::adjListsPrint(const std::vector<std::optional<std::string>>& typeset) {
  const fs::path dir = fs::path(printer.project->srcPath(printer.cfgid)) / "AdjLists";
  std::vector<std::string> damaged;
  for (const auto& name : typeset)
    if (name)
      for (std::string& p : adjListProblems(dir / (*name + ".adj"))) damaged.push_back(std::move(p));
  if (damaged.empty()) return true;
  fail(markweft::join(damaged, "\n"));
  return false;
}

void RunJob::keepVersions(int n) {
  fs::path dir = pdffile.parent_path();
  std::string stem = pdffile.stem().string();
  // Runs from the oldest copy down, so each file is copied on before it is overwritten. With n =
  // 2, "x_1.pdf" goes to "x_2.pdf" and then "x.pdf" to "x_1.pdf". With n = 0 nothing is touched.
  for (int c = n; c >= 1; --c) {
    fs::path target = dir / (stem + "_" + std::to_string(c) + ".pdf");
    fs::path source = c > 1 ? dir / (stem + "_" + std::to_string(c - 1) + ".pdf") : pdffile;
    std::error_code ec;
    fs::remove(target, ec);
    if (!fs::exists(source)) continue;
    fs::copy_file(source, target, ec);
    // Gives the copy the time of its source, so a kept version shows when it was printed and not
    // when it was moved along.
    if (!ec) fs::last_write_time(target, fs::last_write_time(source, ec), ec);
    if (ec) MW_ERROR(logger(), "Failed to copy: " + source.string() + " to " + target.string());
  }
}

std::vector<std::string> RunJob::sharedjob(const std::vector<JobEntry>& jobs, bool diglots) {
  std::vector<std::string> made;
  // The command line's nofontcache overrules the setting, so that run gets a fonts.conf of its own
  // below.
  const bool usesys = info->asBool("texpert/usesysfonts") && !(args && args->nofontcache);
  std::vector<std::string> bks;
  for (const auto& j : jobs) bks.push_back(j.isbook ? j.book() : j.module);
  const std::string base = printer.baseTeXPDFnames(bks).front();
  // TeX and the other programs get names they can take; the PDF keeps the
  // user's.
  const std::string stem = jobFileStem(base);
  outfname = stem + ".tex";
  info->update();
  if (!info->chosen("project/iffrontmatter") && info->text("project/bookscope") == "multiple") {
    // FRT is never typeset as a book; without the front matter option it
    // would leave the print unseen.
    for (const std::string& bk : markweft::split(info->text("project/booklist")))
      if (bk.rfind("FRT", 0) == 0) {
        printer.doError("FRT is in the list of books, but the print has no front matter",
                        std::optional<std::string>("Front matter is printed from the configuration's front matter file: "
                                                   "switch on 'Front Matter' on the Peripherals page."));
        break;
      }
  }
  if (info->chosen("project/iffrontmatter")) {
    fs::path front = tmpdir / (stem + "_FRT.SFM");
    if (info->createFrontMatter(front)) {
      made.push_back(front.string());
    } else {
      std::optional<fs::path> frt = printer.configFRT();
      printer.doError("Front matter is switched on, but the configuration has no front matter file: the print has "
                      "none",
                      frt ? std::optional<std::string>("Expected: " + frt->string()) : std::nullopt);
    }
  }
  if (info->asBool("project/sectintros"))
    if (auto intro = info->addInt(tmpdir / (stem + "_INT.SFM"))) made.push_back(intro->string());
  if (diglots && info->asBool("project/sectintros")) {
    // Every side's introductions, each in its own fonts, in column order.
    std::string combined = "\\diglottrue\\zglot|L\\*" + info->text("project/intfile");
    for (auto& [code, side] : info->diglots) {
      if (auto intro = side->addInt(tmpdir / (stem + "_INT" + code + ".SFM"))) made.push_back(intro->string());
      combined += "\\zglot|" + code + "\\*" + side->text("project/intfile");
    }
    // The pieces become one setting: with one further side R it reads "\diglottrue\zglot|L\*", the
    // main introductions, "\zglot|R\*", that side's introductions and a closing "\zglot|\*". It
    // must be set before asTex builds the job's file.
    info->set("project/intfile", combined + "\\zglot|\\*");
  }
  // Emptied before the choice, so that with figures switched off asTex finds no list of pictures.
  info->set("document/piclistfile", std::string());
  if (info->asBool("document/ifinclfigs"))
    picfiles = gatherIllustrations(jobs);
  else
    printer.missingPictures.clear();  // none asked for, none missing
  std::string tex = asTex(*info, {.filedir = tmpdir.string(), .jobname = stem, .diglots = diglots});
  loadsFormat = !forcedlooseness && info->text("project/ifusepremodstex") == "%";
  // The format line has to go in front of the whole text. It is left out under forced looseness,
  // or when the setting is other than "%".
  if (loadsFormat) tex = formatLine() + "\n" + tex;
  markweft::writeFileAtomically(tmpdir / outfname, tex);
  creditBlock = info->text("document/imageCopyrights");
  made.push_back((tmpdir / outfname).string());
  // Listed before XeTeX has run, so a name in this list does not promise that the file exists.
  made.push_back((tmpdir / (stem + ".xdv")).string());
  // Archive mode ends here: the TeX file is written, but no fonts.conf, environment or PDF is
  // made.
  if (inArchive) return made;

  std::vector<std::string> fontdirs = getfontcache().fontpaths();
  for (const fs::path& d : {macrosdir.parent_path() / "fonts", tmpdir / "fonts", prjdir / "shared" / "fonts"})
    fontdirs.push_back(d.string());
  fontdirs.push_back(macrosdir.string());
  std::optional<fs::path> fontsconf;
  std::vector<std::string> misc = fontdirs;
  // Without the system's fonts, fonts.conf names all the folders and MISCFONTS is cut to two. With
  // them, `fontsconf` stays empty, texEnv sets no FONTCONFIG_FILE, and MISCFONTS carries the whole
  // list.
  if (!usesys) {
    fontsconf = fs::absolute(tmpdir / "fonts.conf");
    markweft::writeFileAtomically(*fontsconf, fontsconfText(fontdirs, true));
    misc = {macrosdir.string(), (prjdir / "shared" / "fonts").string()};
  }
  env = texEnv(inheritedTexinputs ? *inheritedTexinputs : startTexinputs(), tmpdir, macrosdir, misc, fontsconf);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // The PDF takes `base`, the user's name, while the TeX files take `stem`. The path must be set
  // before keepVersions, which works from it.
  pdffile = fs::absolute(tmpdir).parent_path() / (base + ".pdf");
  int keep = 0;
  std::string keepText = settingText(printer.get("s_keepVersions"));
  // from_chars leaves `keep` at 0 when the text does not start with a number, so an empty setting
  // keeps no versions; "3" keeps three.
  std::from_chars(keepText.data(), keepText.data() + keepText.size(), keep);
  // Has to come before run_xetex, while the PDF of the previous print is still in its place.
  keepVersions(keep);
  if (nothreads) {
    run_xetex();
  } else {
    // An exception that left the thread's function would end the program, so it is stored in `err`
    // and thrown again on the calling thread, where doit can report it.
    std::exception_ptr err;
    std::thread worker = startWorker([&] {
      try {
        run_xetex();
      } catch (...) {
        err = std::current_exception();
      }
    });
    printer.waitThread(worker);
    // `err` may be read only once the thread has ended, and destroying a thread that is still
    // joinable would terminate the program.
    if (worker.joinable()) worker.join();
    if (err) std::rethrow_exception(err);
  }
  // Runs on the calling thread in both modes, and is not reached when run_xetex threw.
  done_job();
  return made;
}

// Sets the factory through which the view makes its print jobs and leaves the other parts as they
// were given. Each call makes a new RunJob, owned by the caller.
ViewParts withPrintJob(ViewParts parts) {
  parts.printJob = [](ViewModel& printer, const PrintJobSpec& spec) {
    return std::make_unique<RunJob>(printer, spec);
  };
  return parts;
}

}  // namespace vellumix
