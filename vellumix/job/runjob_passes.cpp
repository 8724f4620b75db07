// The XeTeX passes, xdvipdfmx and the outcome of a print job.  run_xetex
// and xdvtopdf run on the job's worker thread (or in line); done_job on the
// thread that started the job.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/model/view.h"
#include "vellumix/job/bookfacts.h"
#include "vellumix/job/convertcache.h"
#include "vellumix/job/runjob.h"
#include "vellumix/job/sourcelines.h"
#include "vellumix/job/texformat.h"
#include "vellumix/job/texlog.h"
#include "vellumix/job/marginnotes.h"
#include "vellumix/job/pdfx.h"
#include "vellumix/job/pdfxversion.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/job/toc.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/runner.h"
#include "vellumix/textprep/usxutils.h"
#include "vellumix/unicode/ducet.h"
#include "vellumix/services/utils_xdvpdf.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {

namespace {

// The CPU time (user + system) of this process (RUSAGE_SELF) or of the
// children waited for so far (RUSAGE_CHILDREN).
double cpuSeconds(int who) {
  rusage ru{};
  if (getrusage(who, &ru) != 0) return 0;
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
double childrenCpuSeconds() { return cpuSeconds(RUSAGE_CHILDREN); }

}  // namespace

namespace fs = std::filesystem;

namespace {

struct AuxFile {
  std::string_view ext, label;
  bool rerun;
};
constexpr AuxFile auxFiles[] = {{"toc", "table of contents", true},
                                {"picpages", "image copyrights", false},
                                {"parlocs", "chapter positions", true},
                                {"marginnotes", "margin note positions", true}};

// The file's bytes; empty when it cannot be read.  Read in one piece: a
// log of the whole job runs to megabytes.
std::string readBytes(const fs::path& p) {
  try {
    return markweft::readFileBytes(p.string());
  } catch (const std::exception&) {
    return {};
  }
}

// The glibc tunables the TeX programs run with.  Both take hundreds of
// megabytes in many small steps: with glibc.malloc.hugetlb=1 their heap
// lies on transparent huge pages where the kernel allows, one page fault per
// 2 MB instead of per 4 kB.  xdvipdfmx also frees and takes back large
// buffers all through a job, and glibc's default hands the freed top of the
// heap back to the system each time: taking it back costs more than the
// conversion itself (about half of xdvipdfmx's time on a whole Bible), so a
// high trim threshold keeps the memory until the program ends.  The output
// is the same either way.  A GLIBC_TUNABLES the user set wins.
enum class Tunables { TeX, KeepFreed };

EnvOverrides withTunables(EnvOverrides env, Tunables which) {
  const bool given = std::getenv("GLIBC_TUNABLES") ||
                     std::any_of(env.begin(), env.end(), [](const auto& e) { return e.first == "GLIBC_TUNABLES"; });
  if (!given)
    env.emplace_back("GLIBC_TUNABLES", which == Tunables::KeepFreed
                                           ? "glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=1073741824"
                                           : "glibc.malloc.hugetlb=1");
  return env;
}

// The last `most` bytes of a file; empty when it cannot be read.
std::string readTail(const fs::path& p, std::size_t most) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  const std::streamoff from = size > static_cast<std::streamoff>(most) ? size - static_cast<std::streamoff>(most) : 0;
  std::string out(static_cast<std::size_t>(size - from), '\0');
  in.seekg(from);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// The summary looks at the end of the log: a log of the whole Bible runs to
// megabytes, and what it counts is said at the end.
constexpr std::size_t summaryBytes = 60000;

TexLogSummary summarizeLogTail(const std::string& tail) {
  return summarizeTexLog(markweft::decodeUtf8(tail, markweft::DecodeErrorMode::Ignore));
}

std::string readfile(const fs::path& p) { return markweft::decodeUtf8(readBytes(p), markweft::DecodeErrorMode::Ignore); }

// Reads a file in pieces into one buffer that is used again, so that a file
// of megabytes is not copied whole into new memory.  `piece` is called with
// each piece in order; false from it stops the reading.  False when the
// file cannot be opened or read.
constexpr std::size_t pieceBytes = 65536;

bool readPieces(const fs::path& p, const std::function<bool(std::string_view)>& piece) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  static thread_local std::unique_ptr<char[]> buf(new char[pieceBytes]);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf.get(), pieceBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!piece(std::string_view(buf.get(), static_cast<std::size_t>(n)))) break;
  }
  ::close(fd);
  return ok;
}

constexpr std::string_view rerunRequest = "PARLOC: Rerun.";

// The last `keep` lines of `all` (with their line ends): they begin after
// the line end `keep` lines before the end (a last line without its line
// end counts as a line).  When `all` is the end of a longer text, no value
// if the lines may begin before it.
std::optional<std::vector<std::string>> lastLines(std::string_view all, std::size_t keep, bool whole) {
  std::size_t start = all.size();
  for (std::size_t n = 0; n < keep && start > 0; ++n) {
    const std::size_t nl = start >= 2 ? all.rfind('\n', start - 2) : std::string_view::npos;
    start = nl == std::string_view::npos ? 0 : nl + 1;
  }
  if (!whole && start <= 1) return std::nullopt;
  std::vector<std::string> lines;
  for (std::size_t pos = start; pos < all.size();) {
    const std::size_t nl = all.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? all.size() : nl + 1;
    lines.emplace_back(all.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

// parselog over the whole file, its bytes made UTF-8 first.
std::pair<std::vector<std::string>, bool> parselogWhole(const fs::path& p, std::size_t keep) {
  std::string text = readBytes(p);
  if (!markweft::isValidUtf8(text)) text = markweft::decodeUtf8(text, markweft::DecodeErrorMode::Ignore);
  const std::string_view all(text);
  bool rerun = all.starts_with(rerunRequest);
  for (std::size_t at = all.find(rerunRequest); !rerun && at != std::string_view::npos;
       at = all.find(rerunRequest, at + 1))
    rerun = all[at - 1] == '\n';
  return {*lastLines(all, keep, true), rerun};
}

}  // namespace

// Whether the file holds exactly `bytes` (a file that cannot be read holds
// none), looked at piece by piece.
bool fileHoldsBytes(const fs::path& p, std::string_view bytes) {
  std::size_t at = 0;
  bool same = true;
  if (!readPieces(p, [&](std::string_view piece) {
        same = piece.size() <= bytes.size() - at && bytes.compare(at, piece.size(), piece) == 0;
        at += piece.size();
        return same;
      }))
    return readBytes(p) == bytes;
  return same && at == bytes.size();
}

// The last `keep` lines of the log (with their line ends) and whether a line
// asks for another pass.  A log of a whole Bible has tens of thousands of
// lines: they are looked at where they begin with the request, piece by
// piece, and only the kept ones, from the log's end, are copied.  A log
// that is not UTF-8 throughout is read whole and made UTF-8 first.
std::pair<std::vector<std::string>, bool> parseJobLog(const fs::path& p, std::size_t keep) {
  bool rerun = false, valid = true;
  std::size_t size = 0;
  // What the last pieces ended in: the bytes a request may begin in (with
  // the byte before them), and a UTF-8 sequence that runs on.
  std::string before, open;
  std::string joined;
  const bool read = readPieces(p, [&](std::string_view piece) {
    const bool first = size == 0;
    size += piece.size();
    // A sequence that the piece ends inside is checked with the next.
    std::size_t cut = piece.size();
    for (std::size_t k = 1; k <= 3 && k <= piece.size(); ++k) {
      const auto b = static_cast<unsigned char>(piece[piece.size() - k]);
      if ((b & 0xC0) == 0x80) continue;
      const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (need > k) cut = piece.size() - k;
      break;
    }
    if (open.empty()) {
      valid = markweft::isValidUtf8(piece.substr(0, cut));
    } else {
      open.append(piece.substr(0, cut));
      valid = markweft::isValidUtf8(open);
    }
    if (!valid) return false;
    open.assign(piece.substr(cut));
    if (!rerun) {
      // A request that began in the bytes kept from before was looked at
      // then, with the byte before it.
      joined.assign(before).append(piece);
      const std::string_view all(joined);
      for (std::size_t at = all.find(rerunRequest); !rerun && at != std::string_view::npos;
           at = all.find(rerunRequest, at + 1))
        rerun = at == 0 ? first : all[at - 1] == '\n';
      before.assign(all.substr(all.size() - std::min(all.size(), rerunRequest.size())));
    }
    return true;
  });
  if (!read) return {};
  if (!valid || !open.empty()) return parselogWhole(p, keep);
  // The kept lines lie in the log's end: read far enough back for them.
  for (std::size_t most = pieceBytes;; most *= 2) {
    const std::string end = readTail(p, most);
    if (end.size() != std::min(most, size)) break;  // (the log changed meanwhile)
    if (auto lines = lastLines(end, keep, most >= size)) return {std::move(*lines), rerun};
  }
  return parselogWhole(p, keep);
}

namespace {

// Local date and time as "YYYY-MM-DDTHH:MM:SS.ffffff".
std::string isoNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string s = buf;
  if (us) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(us));
    s += frac;
  }
  return s;
}

// The program's path on the search path the child gets, so that a job can
// give its children their own PATH.
std::string resolveIn(const std::string& prog, const EnvOverrides& env) {
  for (const auto& [k, v] : env)
    if (k == "PATH") return findProgram(prog, v).value_or(prog);
  return prog;
}

}  // namespace

Process RunJob::startChild(const std::vector<std::string>& cmd, const RunOptions& opts) {
  std::vector<std::string> full = cmd;
  full[0] = resolveIn(cmd[0], opts.env);
  return popen(full, opts);
}

int RunJob::waitChild(Process& proc, std::optional<int> timeout) {
  if (!timeout || *timeout <= 0) return proc.wait();
  if (auto st = proc.wait(std::chrono::seconds(*timeout))) return *st;
  proc.terminate();
  proc.wait();
  return -SIGALRM;  // marked below as a time-out
}

int RunJob::runChild(const std::vector<std::string>& cmd, const RunOptions& opts, std::optional<int> timeout) {
  Process proc = startChild(cmd, opts);
  return waitChild(proc, timeout);
}

void RunJob::readBooksAhead() {
  if (noaction || !printer.project || !printer.cfgid) return;
  try {
    std::optional<std::vector<std::string>> bks = printer.getBooks();
    UsfmCollection* books = bks ? cachedCollection(printer.get_usfms()) : nullptr;
    if (!books) return;
    auto kept = std::make_shared<KeptBooks>(keptBookFacts(printer));
    std::vector<std::string> todo;
    for (const std::string& bk : *bks) {
      auto k = kept->byBook.find(bk);
      if (k != kept->byBook.end() && k->second.facts.problems && k->second.facts.markers) continue;
      todo.push_back(bk);
    }
    keptAhead_ = std::move(kept);
    books->readAhead(todo);
  } catch (const std::exception& e) {
    MW_DEBUG(markweft::getLogger("vellumix.runjob"), std::string("The books are not read ahead: ") + e.what());
  }
}

void RunJob::run_xetex() {
  const std::string stem = outfname.substr(0, outfname.size() - 4);
  auto aux = [&](std::string_view ext) { return tmpdir / (stem + "." + std::string(ext)); };
  std::error_code ec;
  fs::remove(aux("marginnotes"), ec);
  // The paragraphs the passes set a line longer for level column feet, and
  // the books they set tighter at their ends, are those of the text and
  // settings they were found with: a print starts without them.
  fs::remove(aux("level"), ec);
  fs::remove(aux("tighten"), ec);
  std::map<std::string_view, std::string> cache;
  // Compared byte for byte; the picture pages are also read as text.
  for (const AuxFile& a : auxFiles) cache[a.ext] = a.ext == "picpages" ? readfile(aux(a.ext)) : readBytes(aux(a.ext));
  // The contents table the last job left is its rewritten form; a pass
  // writes the form before the rewrite, which that job kept beside it.
  // Compared with the rewritten text every reprint would look changed.
  const fs::path orgtoc = tmpdir / (stem + "_org.toc");
  if (fs::exists(aux("toc")) && fs::exists(orgtoc)) cache["toc"] = readBytes(orgtoc);
  const int timeout = args ? args->timeout : 0;
  // The alphabetic contents tables follow the project's collation.
  std::optional<unicode::DUCET> collation;
  std::string collationName = "default";
  if (printer.lmosettings)
    if (auto cr = printer.lmosettings->getCollation(); cr && cr->text) {
      collation = unicode::tailored(*cr->text);
      collationName = "tailored " + sha256Hex(*cr->text);
    }
  // A contents table that a pass writes as the last job's passes did is
  // rewritten as that job left it: the last rewrite's text is the table the
  // job finds, its record beside it ("<stem>.toc.digest") holds what it was
  // made from (the table as the pass wrote it, the collation and the
  // program's version) and its digest.
  const fs::path tocRecord = tmpdir / (stem + ".toc.digest");
  std::string lastRewrite;
  if (fs::exists(orgtoc) && fs::exists(tocRecord)) lastRewrite = readBytes(aux("toc"));
  auto rewriteKey = [&](const std::string& written) {
    return sha256Hex(written) + " " + collationName + " " + info->VersionStr + " " + info->GitVersionStr;
  };
  // Otherwise they sort by the default table, which takes a while to read:
  // it is read while XeTeX runs, unless the last rewrite is likely to serve.
  // A failure is said where the table is used.
  std::jthread collationReader;
  if (!collation && lastRewrite.empty())
    collationReader = std::jthread([] {
      try {
        unicode::defaultDucet();
      } catch (const std::exception&) {
      }
    });
  // A first print's contents table is written before the first pass with
  // what that pass will write but its page numbers: the pass prints a
  // table of the final length, and the next one sets the numbers without
  // moving the pages after it.  (A diglot's entries are its sides'.)
  if (!fs::exists(aux("toc")) && diglotCodes(printer).empty())
    if (std::optional<std::string> toc = tocBeforeFirstPass(readBytes(tmpdir / outfname), tmpdir)) {
      markweft::writeFileAtomically(aux("toc"), *toc);
      cache["toc"] = *toc;
      rewriteToc(aux("toc"), collation ? &*collation : nullptr);
    }
  auto start = std::chrono::steady_clock::now();
  // xdvipdfmx once started after the last pass; should anything fail
  // before it is waited for, it is stopped and its partial file removed.
  std::optional<Process> xdv;
  struct StopXdv {
    std::optional<Process>& proc;
    const fs::path& partial;
    ~StopXdv() {
      if (!proc) return;
      try {
        proc->terminate();
        proc->wait();
      } catch (const std::exception&) {
      }
      std::error_code ec;
      fs::remove(partial, ec);
    }
  } stopXdv{xdv, xdvPartial_};
  const EnvOverrides texenv = withTunables(env, Tunables::TeX);
  if (loadsFormat) {
    const double cpu0 = childrenCpuSeconds();
    ensureFormat(tmpdir, macrosdir, texenv);
    xetexCpu += childrenCpuSeconds() - cpu0;
  }
  passes = 0;
  while (passes < maxRuns) {
    printer.incrementProgress(false, JobStage::LayingOut, passes);
    say("XeTeX pass " + std::to_string(passes + 1) + " of at most " + std::to_string(maxRuns));
    std::string comment = "-output-comment=\"date=" + isoNow() + " vellumix_version=" + info->VersionStr +
                          " run=" + std::to_string(passes) + "\"";
    std::string last = forcedlooseness ? "\\def\\ForcedLooseness{" + std::to_string(*forcedlooseness) + "}\\input " + outfname
                                       : outfname;
    RunOptions ro{.cwd = tmpdir.string(), .env = texenv, .out = Stream::Null, .err = Stream::Null};
    const double cpu0 = childrenCpuSeconds();
    int status = 0;
    {
      Process pass = startChild({"xetex", "-halt-on-error", "-interaction=nonstopmode", comment, "-no-pdf", last}, ro);
      // The books are looked at while the first pass runs.
      if (passes == 0) readBooksAhead();
      status = waitChild(pass, timeout);
    }
    xetexCpu += childrenCpuSeconds() - cpu0;
    res = status;
    MW_INFO(markweft::getLogger("vellumix.runjob"),
            "cd " + tmpdir.string() + "; xetex " + outfname + " -> " + std::to_string(status));
    auto [lines, logRerun] = parseJobLog(aux("log"), 300);
    loglines = std::move(lines);
    printer.editFile_delayed(stem + ".log", "wrk", "tb_XeTeXlog", false);
    ++passes;
    rerunReasons.clear();
    if (res != 0) {
      // A signal (negative status) is a failed pass too.
      if (res == -SIGALRM) {
        res = jobres::TimedOut;
        failure = "XeTeX did not finish within " + std::to_string(timeout) +
                  " seconds: allow more with --timeout, or print fewer books";
      } else if (res < 0) {
        failure = "XeTeX was ended by signal " + std::to_string(-res);
        res = jobres::Signalled;
      }
      fs::remove(aux("toc"), ec);
      fs::remove(orgtoc, ec);
      break;
    }
    bool again = logRerun;
    if (fs::exists(aux("marginnotes"))) {
      TextBlockSize block = info->getTextBlockSize();
      if (tidymarginnotes(aux("marginnotes"), block.pageheight, block.upper, block.lower)) {
        again = true;
        if (maxRuns == 1) maxRuns = 2;
      }
    }
    // Credits follow the pages the pictures landed on: when they differ
    // from those in the job file, the file gets the new ones and, within
    // the pass limit, XeTeX runs again.
    if (std::string pp = readfile(aux("picpages")); pp != cache["picpages"]) {
      cache["picpages"] = pp;
      if (refreshCredits(pp)) {
        if (passes >= maxRuns) {
          rerunReasons.emplace_back("image copyrights");
        } else if (!again) {
          say("Rerunning because the image copyrights changed");
          again = true;
        }
      }
    }
    // Each file is held against what the pass before this one wrote, so
    // every one is taken in, also after the first change: held against an
    // older pass's, a file that this pass left as it was would ask for
    // one more pass that changes nothing.
    bool changed = false;
    for (const AuxFile& a : auxFiles) {
      if (a.ext == "picpages") continue;
      // (the paragraph locations of a Bible run to megabytes)
      if (fileHoldsBytes(aux(a.ext), cache[a.ext])) continue;
      cache[a.ext] = readBytes(aux(a.ext));
      if (passes >= maxRuns || !a.rerun) {
        rerunReasons.emplace_back(a.label);
      } else if (!changed) {
        say("Rerunning because the " + std::string(a.label) + " changed");
        again = changed = true;
      }
    }
    if (!logRerun && fs::exists(aux("delayed"))) {
      std::string delayed = readfile(aux("delayed"));
      std::istringstream in(delayed);
      for (std::string line; std::getline(in, line);)
        if (line.starts_with("\\Rerun{")) {
          say("Rerunning because the delayed file asked us to");
          again = true;
          break;
        }
    }
    // After the last pass xdvipdfmx needs nothing more of this one: it
    // starts now, and the contents table is rewritten while it runs.
    const bool lastPass = !again || passes >= maxRuns;
    if (lastPass) {
      xetexSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      xdv.emplace(startXdv());
    }
    if (fs::exists(aux("toc"))) {
      fs::copy_file(aux("toc"), orgtoc, fs::copy_options::overwrite_existing, ec);
      const std::string key = rewriteKey(readBytes(aux("toc")));
      if (!lastRewrite.empty() && outputRecorded(tocRecord, key, lastRewrite)) {
        markweft::writeFileAtomically(aux("toc"), lastRewrite);
      } else {
        fs::remove(tocRecord, ec);
        rewriteToc(aux("toc"), collation ? &*collation : nullptr);
        lastRewrite = readBytes(aux("toc"));
        recordOutput(tocRecord, key, lastRewrite);
      }
    }
    if (lastPass) break;
  }
  progress_.done();
  if (!xdv) xetexSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (xdv) {
    // The report's analysis of the log and the summary of its end need
    // nothing but the log, which is complete now, and finishing's look for
    // stretches to merge nothing but the paragraph locations: all are made
    // while xdvipdfmx runs.  Their threads start after xdvipdfmx, which
    // would otherwise start later for their work on the heap.  A job on
    // the view model's thread gathers the report itself meanwhile, before
    // finishing's look starts: what that logs is not the report's.
    const bool gathers = reportAhead && nothreads && printer.parts().report;
    auto lookForFinishing = [this] {
      try {
        if (printer.parts().finishingAhead) finishingAhead_ = printer.parts().finishingAhead(tmpdir / outfname);
      } catch (const std::exception&) {
        // (no thread to be had) finishing looks itself
      }
    };
    if (!gathers) lookForFinishing();
    try {
      if (printer.parts().logAhead) logAhead_ = printer.parts().logAhead(tmpdir, aux("log"));
      summaryAhead_ = std::async(std::launch::async, [log = aux("log")] {
        LogTailSummary s{readTail(log, summaryBytes), {}};
        s.summary = summarizeLogTail(s.tail);
        return s;
      });
    } catch (const std::exception&) {
      // (no thread to be had) done_job and the report read the log themselves
    }
    Process proc = std::move(*xdv);
    xdv.reset();
    if (gathers)
      finishXdv(proc, [&] {
        prepareReport();
        lookForFinishing();
      });
    else
      finishXdv(proc);
  }
}

namespace {

// The line done_job says and appends to the log when the log's summary
// counts warnings or errors, and the messages that follow it; no value when
// it counts none.
std::optional<std::pair<std::string, std::string>> summaryLines(TexLogSummary& sum) {
  if (sum.counts["W"] + sum.counts["E"] <= 0) return std::nullopt;
  std::string line = "XeTeX Log Summary: Info: " + std::to_string(sum.counts["I"]) +
                     "   Warn: " + std::to_string(sum.counts["W"]) + "   Error: " + std::to_string(sum.counts["E"]);
  std::string msgs;
  for (std::size_t i = 0; i < sum.messages.size(); ++i) msgs += (i ? "\n" : "") + sum.messages[i];
  return std::pair{std::move(line), std::move(msgs)};
}

}  // namespace

void RunJob::prepareReport() {
  prepared_.reset();
  const fs::path log = tmpdir / (outfname.substr(0, outfname.size() - 4) + ".log");
  std::shared_ptr<LogAhead> logAhead = logAhead_;
  std::shared_ptr<KeptBooks> keptAhead = keptAhead_;
  try {
    std::unique_ptr<MessageReport> report = printer.parts().report();
    auto* ahead = dynamic_cast<ReportAhead*>(report.get());
    if (!ahead) return;
    // The log as one state, read whole (the report reads it whole too),
    // once its analysis ahead is done with its own reading: a Bible's log
    // runs to ten megabytes.
    if (logAhead) logAhead->wait();
    const std::optional<markweft::FileState> before = markweft::fileState(log);
    if (!before) return;
    std::string bytes = markweft::readFileBytes(log.string());
    if (markweft::fileState(log) != before || bytes.size() != static_cast<std::size_t>(before->size)) return;
    // The summary done_job makes of its end, and the lines it would append.
    LogTailSummary made{bytes.substr(bytes.size() > summaryBytes ? bytes.size() - summaryBytes : 0), {}};
    std::future<LogTailSummary> summaryAhead = std::move(summaryAhead_);
    std::optional<LogTailSummary> fromThread;
    if (summaryAhead.valid()) {
      try {
        fromThread = summaryAhead.get();
      } catch (const std::exception&) {
      }
    }
    if (fromThread && fromThread->tail == made.tail)
      made.summary = std::move(fromThread->summary);
    else
      made.summary = summarizeLogTail(made.tail);
    std::string appendix;
    if (auto lines = summaryLines(made.summary)) appendix = "\n" + lines->first + "\n" + lines->second;
    summaryMade_ = std::move(made);
    printer.logAhead = std::move(logAhead_);
    printer.keptBooksAhead = std::move(keptAhead_);
    std::map<std::string, std::string> tm{{"project/id", info->text("project/id")},
                                          {"config/name", info->text("config/name")}};
    // (the log of a Bible runs to ten megabytes: it is not copied)
    bytes += appendix;
    std::unique_ptr<ReportPage> page = ahead->prepare(printer, tm, log, std::move(bytes));
    if (!page) {
      // (another log) writeReport makes the report with what was looked up ahead
      logAhead_ = std::exchange(printer.logAhead, nullptr);
      keptAhead_ = std::exchange(printer.keptBooksAhead, nullptr);
      return;
    }
    prepared_ = PreparedReport{std::move(page), *before, std::move(appendix), std::nullopt};
  } catch (const std::exception& e) {
    // Made again after xdvipdfmx, where a failure is reported.
    MW_DEBUG(markweft::getLogger("vellumix.runjob"), std::string("The report is not made ahead: ") + e.what());
  } catch (...) {
    // (likewise)
  }
}

bool RunJob::refreshCredits(const std::string& picpages) {
  if (!printer.copyrightInfo || creditBlock.empty()) return false;
  ImageArtists table;
  std::string block =
      imageCreditBlock(imageCreditText(*info, *printer.copyrightInfo, picpages, &table), imageCreditLanguages(*info));
  if (block == creditBlock) return false;
  const fs::path texfile = tmpdir / outfname;
  std::optional<std::string> tex = replaceImageCredits(readBytes(texfile), block);
  if (!tex) return false;
  markweft::writeFileAtomically(texfile, *tex);
  creditBlock = std::move(block);
  creditArtists = std::move(table);
  return true;
}

void RunJob::xdvtopdf() {
  Process proc = startXdv();
  finishXdv(proc);
}

Process RunJob::startXdv() {
  xdvStart_ = std::chrono::steady_clock::now();
  printer.incrementProgress(false, JobStage::MakingPdf);
  const std::string stem = outfname.substr(0, outfname.size() - 4);
  const int pdfversion = args ? args->pdfversion : 14;
  const int extras = args ? args->extras : 0;
  // The output format's PDF/X claim fixes the version it needs.
  const std::string version =
      pdfxHeaderVersion(pdfOutputProfile(*info).pdfxVersion,
                        std::to_string(pdfversion / 10) + "." + std::to_string(pdfversion % 10));
  // The diacritic colouring, when asked for, filters the XDV file first.
  std::string xdvname = stem + ".xdv";
  if (info->asBool("finishing/extraxdvproc")) {
    xdvname = stem + "_proc.xdv";
    printer.parts().colourXdv(tmpdir / (stem + ".xdv"), tmpdir / xdvname);
  }
  std::vector<std::string> cmd{"xdvipdfmx", "-E", "-V", version, "-C", "16", "-v"};
  if (extras & 7) cmd.push_back("-" + std::string(static_cast<std::size_t>(extras & 7), 'v'));
  // xdvipdfmx writes a new file in place: make it under a temporary name,
  // so that a failure leaves the last good PDF untouched.
  xdvPartial_ = pdffile;
  xdvPartial_ += ".part";
  cmd.insert(cmd.end(), {"-o", xdvPartial_.string(), xdvname});
  RunOptions ro{.cwd = tmpdir.string(),
                .env = withTunables(env, Tunables::KeepFreed),
                .out = Stream::File,
                .err = Stream::ToStdout,
                .outFile = (tmpdir / (stem + ".xdvi_log")).string()};
  xdvCpu0_ = childrenCpuSeconds();
  return startChild(cmd, ro);
}

void RunJob::finishXdv(Process& proc, const std::function<void()>& whileRunning) {
  const fs::path partial = xdvPartial_;
  // The last PDF gets a second name in the print folder while xdvipdfmx
  // runs.  Putting the new PDF in its place then only drops a name, and the
  // old file, which the system frees when its last name goes (a while for
  // megabytes), goes on a thread of its own.
  struct SecondName {
    fs::path path;
    bool made = false;
    ~SecondName() {
      std::error_code ec;
      if (made) fs::remove(path, ec);
    }
  } old{tmpdir / (fs::path(pdffile).filename().string() + ".replaced")};
  {
    std::error_code ec;
    fs::remove(old.path, ec);
    old.made = fs::is_regular_file(pdffile, ec) && (fs::create_hard_link(pdffile, old.path, ec), !ec);
  }
  // The thread that drops the second name starts now too, and waits to be
  // told whether the new PDF took the old one's place: started after
  // xdvipdfmx, it would cost the job its start.
  std::promise<bool> dropOld;
  bool dropper = false;
  if (old.made) {
    try {
      oldPdfRemoval_ = std::jthread([path = old.path, replaced = dropOld.get_future()]() mutable {
        try {
          if (!replaced.get()) return;
        } catch (const std::future_error&) {
          return;  // (the job ended before it could say) the name stays with SecondName
        }
        std::error_code e;
        fs::remove(path, e);
      });
      dropper = true;
    } catch (const std::exception&) {
      // (no thread to be had) removed here
    }
  }
  if (whileRunning) whileRunning();
  int status = waitChild(proc, args ? std::optional(args->timeout) : std::nullopt);
  xdvCpu = childrenCpuSeconds() - xdvCpu0_;
  const int extras = args ? args->extras : 0;
  if (extras & 1) printer.console() << "Subprocess return value: " << status << "\n";
  std::error_code ec;
  xdvFailure_.clear();
  // xdvipdfmx may end well with its file cut short (a full disk): the new
  // PDF takes the old one's place only when it ends as a whole PDF does.
  if (status == 0 && fs::exists(partial) && !pdfEndsWhole(partial)) {
    xdvFailure_ = "The PDF xdvipdfmx wrote is incomplete (is the disk full?): " + partial.string();
    status = 1;
  }
  if (status == 0 && fs::exists(partial)) {
    // The last print's finished files go before the new PDF takes its
    // place: ended in between, finishing leaves no finished PDF of the last
    // print beside the new one.
    FinishingRequest names = finishingRequest(*info);
    names.pdffile = pdffile;
    for (const fs::path& stale : names.ownFiles()) fs::remove(stale, ec);
    fs::rename(partial, pdffile, ec);
    res = ec ? jobres::XdvipdfmxFailed : 0;
    if (ec) xdvFailure_ = markweft::messages::cannotWrite(pdffile.string(), ec.message());
  } else {
    fs::remove(partial, ec);
    res = jobres::XdvipdfmxFailed;
  }
  if (dropper) {
    const bool handed = res == 0;
    dropOld.set_value(handed);
    if (handed) old.made = false;
  }
  printer.incrementProgress(false, JobStage::Finishing);
  xdvSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - xdvStart_).count();
  if (res == 0) finishpdf();
}

FinishingRequest finishingRequest(const TexModel& info) {
  // An unset setting keeps the default.
  FinishingRequest req;
  if (std::string v = info.givenText("snippets/pdfoutput"); !v.empty()) req.ispdfxa = v;
  for (auto [key, field] : {std::pair{"spotcolor", &req.spotcolor}, {"spottolerance", &req.spottolerance},
                            {"pgsperspread", &req.pgsperspread}, {"sheetsize", &req.sheetsize},
                            {"sheetsinsigntr", &req.sheetsinsigntr}, {"foldcutmargin", &req.foldcutmargin}})
    if (std::string v = info.givenText("finishing/" + std::string(key)); !v.empty()) *field = v;
  req.cropmarks = info.asBool("paper/cropmarks");
  req.ifrtl = info.givenText("document/ifrtl");
  req.foldfirst = info.asBool("finishing/foldfirst");
  req.inclsettings = info.asBool("finishing/inclsettings");
  req.date = info.givenText("pdfdate_");
  req.burst = info.asBool("finishing/extractinserts");
  req.cover = info.text("cover/makecoverpage") != "%";
  return req;
}

void RunJob::finishpdf() {
  FinishingRequest req = finishingRequest(*info);
  req.outfname = tmpdir / outfname;
  req.pdffile = pdffile;
  req.ahead = std::move(finishingAhead_);
  req.settingsZip = [this] {
    std::unique_ptr<ZipWriter> zip = printer.createSettingsZip();
    std::string version;
    try {
      version = checkoutput({"xetex", "--version"}, "xetex", RunOptions{.cwd = tmpdir.string(), .env = env});
    } catch (const std::exception& e) {
      version = std::string("xetex --version failed: ") + e.what() + "\n";
    }
    zip->add("_runinfo.txt", version);
    return zip->closeToBytes();
  };
  req.doError = [this](const std::string& text, const std::string& secondary, const std::string& title) {
    printer.doError(text, secondary, {.title = title, .threaded = true});
  };
  holdForTests("finishing");
  FinishingResult done = printer.parts().finishPdf(req);
  extrafiles.clear();
  for (const auto& [label, file] : done.files) extrafiles[label] = file.string();
  if (done.failure) {
    res = jobres::FinishingFailed;
    finishingFailed = true;
    failure = "PDF finishing failed: " + *done.failure;
  }
  if (!extrafiles.contains(" Original")) extrafiles[" Original"] = pdffile.string();
}

std::vector<std::string> RunJob::parseLogLines(const std::vector<std::string>& lines) const {
  FontUsers users = [this](const std::string& font) {
    std::vector<std::string> mkrs;
    if (!printer.styleEditor) return mkrs;
    for (const std::string& m : printer.styleEditor->allStyles()) {
      SettingValue v = printer.styleEditor->getval(m, "font");
      if (settingText(v) == font) mkrs.push_back(m);
    }
    std::sort(mkrs.begin(), mkrs.end());
    return mkrs;
  };
  return vellumix::parseLogLines(lines, prjid, users);
}

void RunJob::done_job() {
  if (creditArtists) {
    std::map<std::string, std::vector<int>> pages;
    for (const auto& [key, pics] : creditArtists->artists)
      for (const auto& [page, id] : pics) pages[key].push_back(static_cast<int>(markweft::parseInt(page).value_or(0)));
    printer.artpgs = std::move(pages);
  }
  const std::string stem = outfname.substr(0, outfname.size() - 4);
  std::ostream& out = printer.console();
  const fs::path log = tmpdir / (stem + ".log");
  if (res == 0 && printer.docreatediff) {
    createDiff();
    printer.docreatediff = false;
  }
  std::future<LogTailSummary> summaryAhead = std::move(summaryAhead_);
  std::optional<LogTailSummary> made = std::exchange(summaryMade_, std::nullopt);
  if (summaryAhead.valid()) {
    try {
      made = summaryAhead.get();
    } catch (const std::exception&) {
      // made again below, where a failure is the job's
    }
  }
  // The state of the log that the report made ahead is of (when the log
  // is as it took it to be).
  std::optional<markweft::FileState> logEnd;
  if (res == 0 && fs::exists(log)) {
    const std::optional<markweft::FileState> now = markweft::fileState(log);
    // Unchanged since the report was gathered, its end is the one summarised then.
    const bool asRead = prepared_ && now == prepared_->log;
    const std::string bytes = asRead ? std::string() : readTail(log, summaryBytes);
    std::optional<TexLogSummary> ahead;
    if (made && (asRead || made->tail == bytes)) ahead = std::move(made->summary);
    TexLogSummary sum = ahead ? std::move(*ahead) : summarizeLogTail(bytes);
    std::string appended;
    if (auto lines = summaryLines(sum)) {
      const auto& [line, msgs] = *lines;
      out << line << "\n" << msgs << "\n";
      std::ofstream(log, std::ios::app | std::ios::binary) << "\n" << line << "\n" << msgs;
      appended = "\n" + line + "\n" + msgs;
    }
    if (asRead && appended == prepared_->appendix) logEnd = appended.empty() ? now : markweft::fileState(log);
  } else if (prepared_ && prepared_->appendix.empty()) {
    logEnd = prepared_->log;
  }
  if (prepared_) prepared_->end = logEnd;
  // A run that a signal stopped has not failed: the run says so at its end
  // ("Stopped by SIGINT: ..."), and nothing about the PDF comes before it.
  if (res != 0 && stopSignal()) {
    printer.finished(false);
    return;
  }
  const std::string title = "Vellumix [" + info->VersionStr + "] - Error!";
  if (res == jobres::XdvipdfmxFailed) {
    fs::path xlog = tmpdir / (stem + ".xdvi_log");
    std::vector<std::string> lines;
    if (fs::exists(xlog)) {
      std::istringstream in(readfile(xlog));
      for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
        if (l == "xdvipdfmx:fatal: Invalid font: -1 (0)")
          lines.push_back("\nTo fix this error: Use a different font which is not a Variable Font.");
      }
    } else {
      lines.push_back("Bad xdvi file, probably failed to load a picture or font");
    }
    if (!xdvFailure_.empty()) lines.push_back(xdvFailure_);
    if (const fs::path xdvfile = tmpdir / (stem + ".xdv"); fs::exists(xdvfile) && !xdvEndsWhole(xdvfile))
      lines.push_back("XeTeX's XDV file is incomplete (is the disk full?): " + xdvfile.string());
    std::string sec;
    for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i) sec += lines[i] + "\n";
    printer.doError("Failed to create: " + pdffile.filename().string(), sec, {.title = title});
    failure = "xdvipdfmx could not make the PDF; see " + xlog.string();
  } else if (finishingFailed) {
    printer.doError("Failed to create: " + pdffile.filename().string(), failure, {.title = title});
  } else if (res != 0) {
    // A sentence in the user's terms, then the advice; XeTeX's own lines
    // stay on the log page.
    // Lines of the job's copies of the books are named as the user's files
    // have them.
    SourcePlaces places(tmpdir);
    std::vector<std::string> lines = loglines;
    for (std::string& l : lines) l = inSource(l, places.callback());
    std::vector<std::string> advice = parseLogLines(lines);
    const auto trace = std::find(advice.begin(), advice.end(), std::string(90, '-') + "\n");
    // A pass ended for its time limit says so: what its log holds is
    // where it was cut off, not why.
    const std::string logAt = printer.isDisplay ? "on the log page" : "in " + log.string();
    const std::string lead =
        res == jobres::TimedOut ? failure + "." : texFailureLead(loglines, prjid, places.callback(), logAt);
    std::string sec = lead + "\n\n";
    // A font that cannot be loaded is said once, by the lead.
    const bool fontLead = lead.starts_with("The font \"");
    if (res != jobres::TimedOut)
      for (auto it = trace == advice.end() ? advice.begin() : trace + 1; it != advice.end(); ++it)
        if (!fontLead || !repeatsFontLead(*it)) sec += *it;
    printer.doError("Failed to create: " + pdffile.filename().string(), sec, {.title = title});
    printer.onIdle([p = &printer] { p->showLogFile(); });
    if (failure.empty()) failure = "XeTeX failed (exit status " + std::to_string(res) + "); see " + log.string();
  }
  if (!rerunReasons.empty() && statusLine.empty()) {
    statusLine = "Rerun to fix: ";
    for (std::size_t i = 0; i < rerunReasons.size(); ++i) statusLine += (i ? ", " : "") + rerunReasons[i];
    printer.doStatus(statusLine);
  }
  // A picture left out is said where the user looks after a print.
  if (res == 0 && !printer.missingPictures.empty()) {
    const std::string left = "Pictures left out, their files not found: " + markweft::join(printer.missingPictures, ", ");
    statusLine = statusLine.empty() ? left : statusLine + "; " + left;
    printer.doStatus(statusLine);
  }
  // Written before the outcome is said: a page that cannot be written fails
  // a print that went well otherwise.
  const std::optional<fs::path> report = writeReport();
  if (res == 0) out << (extrafiles.contains(" Finished") ? extrafiles[" Finished"] : pdffile.string()) << "\n";
  else if (!failure.empty() && !finishingFailed) out << failure << "\n";  // (finishing's went with its doError)
  if (res == 0 && !noview) {
    // The window shows the new PDF once its main loop is free again (a
    // caller that measures without showing asks for no preview).
    fs::path shown = extrafiles.contains(" Finished") ? fs::path(extrafiles[" Finished"]) : pdffile;
    printer.onIdle([view = &printer, shown, extras = extrafiles] { view->onShowPDF(shown, extras); });
  }
  if (res == 0 && diffBaseMissing) res = jobres::NoDiffBase;
  printer.finished(res == 0);
  // Beside the PDF's path (or the failure), so that the user finds both.
  if (report) out << "Report: " << report->string() << "\n";
  if (args && args->debug) {
    out << "Time in XeTeX: " << xetexSeconds << " s (" << passes << " passes), xdvipdfmx: " << xdvSeconds << " s\n";
    out << "CPU in XeTeX: " << xetexCpu << " s, xdvipdfmx: " << xdvCpu
        << " s, other children: " << childrenCpuSeconds() - xetexCpu - xdvCpu
        << " s, this process: " << cpuSeconds(RUSAGE_SELF) << " s\n";
    rusage self{};
    if (getrusage(RUSAGE_SELF, &self) == 0)
      out << "Memory of this process: " << self.ru_maxrss / 1024 << " MB at most, " << self.ru_minflt
          << " page faults\n";
  }
}

}  // namespace vellumix
