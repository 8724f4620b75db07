// The report model and its page.  The page is assembled as text from fixed
// templates; an "html" entry is parsed as an XML fragment first and written
// back from its tree, so nothing it holds can break the page's structure.
#include "vellumix/output/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <future>
#include <set>

#include "markweft/datadir.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"
#include "vellumix/model/view.h"
#include "vellumix/job/sourcelines.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/sha256.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> loglabels = {"\u00A0", "\u00A0", "\u2714", "W", "E", "F", "C"};
constexpr std::array<std::string_view, 7> logcolors = {"white",     "lightskyblue", "palegreen", "orange",
                                                       "orangered", "fuchsia",      "red"};

std::size_t levelIndex(int severity) { return static_cast<std::size_t>(std::clamp(severity / 10, 0, 6)); }

const std::set<std::string, std::less<>>& voidElements() {
  static const std::set<std::string, std::less<>> v{"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                                    "input", "link", "meta", "param", "source", "track", "wbr"};
  return v;
}

// An element and its tail as HTML that is also well-formed XML.
void writeHtml(std::string& out, const markweft::ParentElement& e) {
  out += '<';
  out += e.tag;
  for (const auto& [k, v] : e.attrib) {
    if (k.empty() || k.front() == ' ') continue;  // internal attributes are never written
    out += ' ' + k + "=\"" + htmlText(v.value_or("")) + '"';
  }
  if (voidElements().contains(e.tag) && !e.text && !e.hasChildren()) {
    out += "/>";
  } else {
    out += '>';
    if (e.text) out += htmlText(*e.text);
    for (const auto& c : e.children()) writeHtml(out, *c);
    out += "</" + e.tag + '>';
  }
  if (e.tail) out += htmlText(*e.tail);
}

// Printable ASCII without a character that HTML gives a meaning: htmlText
// leaves it as it is.
bool isPlainAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
  });
}

// The message cell of an entry.
std::string ashtml(const ReportEntry& e) {
  switch (e.txttype) {
    case EntryKind::Pretext:
      return "<pre>" + htmlText(e.msg) + "</pre>";
    case EntryKind::Text:
      return htmlText(e.msg);
    case EntryKind::Html:
      break;
  }
  // Printable ASCII without markup or a character that HTML gives a meaning
  // (most of a log's findings) is its own well-formed fragment: it is
  // written as it is, as its parse would give it.
  if (isPlainAscii(e.msg) && e.msg.find_first_not_of(' ') != std::string::npos) return e.msg;
  markweft::ElementPtr node;
  try {
    node = markweft::parseXmlText("<node>" + e.msg + "</node>");
  } catch (const std::exception& ex) {
    throw InvalidValueError(std::string(ex.what()) + "\ntext: " + e.msg);
  }
  std::string out = node->text ? htmlText(*node->text) : std::string();
  for (const auto& c : node->children()) writeHtml(out, *c);
  return out;
}

// The page's stylesheet, carried inside the page so that the file reads the
// same wherever it is opened or copied to.  A missing stylesheet, or one
// that could end the style element, leaves the page unstyled; it reads well
// without one.
std::string inlineStylesheet() {
  std::string css;
  try {
    css = markweft::readFileBytes(markweft::dataPath("sakura.css").string());
  } catch (const std::exception&) {
    return {};
  }
  if (css.find_first_of("<&") != std::string::npos) return {};
  return "<style type=\"text/css\">" + css + "</style>";
}

std::string localTimestamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The anchor of a main section: its title before the first ".", blanks as "-".
std::string sectionId(const std::string& title) {
  std::string id = title.substr(0, title.find('.'));
  std::replace(id.begin(), id.end(), ' ', '-');
  return "section-" + id;
}

}  // namespace

std::string htmlText(std::string_view s) {
  // Most texts (page numbers, file names, references) are printable ASCII
  // without a character that HTML gives a meaning: they stay as they are.
  if (isPlainAscii(s)) return std::string(s);
  std::string kept;
  kept.reserve(s.size());
  for (char c : markweft::decodeUtf8(s, markweft::DecodeErrorMode::Replace))
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') kept += c;
  return htmlprotect(kept);
}

std::string_view loglabel(int severity) { return loglabels[levelIndex(severity)]; }
std::string_view logcolor(int severity) { return logcolors[levelIndex(severity)]; }

Report::Report() : registration_(*this) {}

Report::~Report() = default;

void Report::clear() {
  std::lock_guard lk(mu_);
  sections_.clear();
}

void Report::add(const std::string& section, std::string msg, int severity, int order, EntryKind txttype) {
  std::lock_guard lk(mu_);
  sections_[section].push_back({std::move(msg), severity, order, txttype});
}

void Report::fileRuntimeRecord(const markweft::LogRecord& rec) {
  add(std::string(RuntimeSection), rec.message, rec.level, 0, EntryKind::Text);
}

std::vector<ReportEntry> Report::entries(std::string_view section) const {
  std::lock_guard lk(mu_);
  auto it = sections_.find(std::string(section));
  return it == sections_.end() ? std::vector<ReportEntry>{} : it->second;
}

std::vector<std::string> Report::sectionKeys() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const auto& [k, v] : sections_)
    if (!v.empty()) out.push_back(k);
  return out;
}

namespace {

// The converted books in the print folder that a log names, read once.
// Only files inside the folder are read.
class PrintFolderTexts {
 public:
  explicit PrintFolderTexts(fs::path dir) : dir_(std::move(dir)) {}
  const BookLines* lines(const std::string& name) {
    auto [it, fresh] = books_.try_emplace(name);
    if (!fresh || dir_.empty()) return it->second ? &*it->second : nullptr;
    fs::path rel = fs::path(name).lexically_normal();
    bool inside = !rel.empty() && rel.is_relative() && *rel.begin() != "..";
    std::error_code ec;
    if (inside && fs::is_regular_file(dir_ / rel, ec)) {
      try {
        std::string text = markweft::readFileBytes((dir_ / rel).string());
        if (!markweft::isValidUtf8(text)) text = markweft::decodeUtf8(text, markweft::DecodeErrorMode::Replace);
        it->second.emplace(text);
      } catch (const std::exception&) {
        it->second.reset();
      }
    }
    return it->second ? &*it->second : nullptr;
  }

 private:
  fs::path dir_;
  std::map<std::string, std::optional<BookLines>> books_;
};

LinesRef linesRefIn(std::shared_ptr<PrintFolderTexts> texts) {
  return [texts = std::move(texts)](const std::string& file, int first, int last) {
    const BookLines* b = texts->lines(file);
    return b ? b->reference(first, last) : std::string();
  };
}

// The log's text as the report reads it: its bytes that are UTF-8.
std::string logContent(std::string bytes) {
  return markweft::isValidUtf8(bytes) ? std::move(bytes) : markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Ignore);
}

// What the analysis of a print's log found, with the books of the print
// folder it read for the boxes' references.  The log itself is not kept
// (that of a Bible runs to ten megabytes, and the report reads it anyway):
// its digest tells it.
struct LogReading {
  std::string digest;  // of the file's bytes
  std::shared_ptr<PrintFolderTexts> texts;
  LogFindings findings;
  std::vector<std::string> tocMarkers;  // logTocMarkers(content)
  bool made(std::string_view read) const { return sha256HexOf(read) == digest; }
};

std::shared_ptr<LogReading> readLog(const fs::path& printdir, const fs::path& logfile) {
  auto r = std::make_shared<LogReading>();
  std::string bytes = markweft::readFileBytes(logfile.string());
  r->digest = sha256HexOf(bytes);
  const std::string content = logContent(std::move(bytes));
  r->texts = std::make_shared<PrintFolderTexts>(printdir);
  SourcePlaces places(printdir);
  r->findings = analyzeLogContent(content, linesRefIn(r->texts), places.callback());
  r->tocMarkers = logTocMarkers(content);
  return r;
}

// The reading of one log on a thread of its own; the report waits for it
// when it takes it.
class LogAheadTask : public LogAhead {
 public:
  LogAheadTask(fs::path printdir, fs::path logfile)
      : printdir_(std::move(printdir)), logfile_(std::move(logfile)),
        reading_(std::async(std::launch::async, [dir = printdir_, log = logfile_]() -> std::shared_ptr<LogReading> {
          try {
            return readLog(dir, log);
          } catch (const std::exception&) {
            return nullptr;  // the report reads it itself, and says why it cannot
          }
        })) {}

  void wait() const override {
    if (reading_.valid()) reading_.wait();
  }

  // What was read when it was the log `logfile` of `printdir` with these
  // bytes; null otherwise.
  std::shared_ptr<LogReading> take(const fs::path& printdir, const fs::path& logfile, std::string_view bytes) {
    std::shared_ptr<LogReading> r = reading_.valid() ? reading_.get() : nullptr;
    if (!r || printdir != printdir_ || logfile != logfile_ || !r->made(bytes)) return nullptr;
    return r;
  }

 private:
  fs::path printdir_, logfile_;
  std::future<std::shared_ptr<LogReading>> reading_;
};

}  // namespace

std::shared_ptr<LogAhead> analyzeLogAhead(const fs::path& printdir, const fs::path& logfile) {
  return std::make_shared<LogAheadTask>(printdir, logfile);
}

void waitForLogAhead(LogAhead& ahead) { ahead.wait(); }

void Report::run_view(ViewModel& view) {
  {
    std::lock_guard lk(mu_);
    std::erase_if(sections_, [](const auto& kv) { return kv.first != RuntimeSection; });
  }
  typesetProblems_.clear();
  keptBooks_.reset();
  // The books' facts looked up ahead, when the job did.
  keptAhead_ = std::exchange(view.keptBooksAhead, nullptr);
  readings_.clear();
  readingsTaken_ = false;
  gathering_ = true;
  struct EndGathering {
    bool& flag;
    std::shared_ptr<KeptBooks>& ahead;
    ~EndGathering() {
      flag = false;
      ahead.reset();
    }
  } endGathering{gathering_, keptAhead_};
  std::optional<std::string> content;
  std::optional<std::vector<std::string>> tocMarkers;
  struct LogShown {
    const std::string*& text;
    const std::vector<std::string>*& tocMarkers;
    ~LogShown() {
      text = nullptr;
      tocMarkers = nullptr;
    }
  } logShown{logText_, logTocMarkers_};
  auto texts = std::make_shared<PrintFolderTexts>(fs::path());
  std::optional<LogFindings> findings;
  // The log analysed ahead, when it is the one read here.
  std::shared_ptr<LogAhead> ahead = std::exchange(view.logAhead, nullptr);
  fs::path logfile;
  if (view.project && view.cfgid) {
    const fs::path printdir = view.project->printPath(view.cfgid);
    texts = std::make_shared<PrintFolderTexts>(printdir);
    logfile = printdir / (jobFileStem(view.baseTeXPDFnames().front()) + ".log");
    std::error_code ec;
    // A log given (prepare) is taken as the file's bytes.
    const bool given = givenLog_ && givenLog_->path == logfile;
    if (given || fs::exists(logfile, ec)) {
      try {
        std::string bytes = given ? std::move(givenLog_->bytes) : markweft::readFileBytes(logfile.string());
        auto* task = dynamic_cast<LogAheadTask*>(ahead.get());
        if (std::shared_ptr<LogReading> r = task ? task->take(printdir, logfile, bytes) : nullptr) {
          texts = std::move(r->texts);
          findings = std::move(r->findings);
          tocMarkers = std::move(r->tocMarkers);
        }
        content = logContent(std::move(bytes));
        logText_ = &*content;
        if (tocMarkers) logTocMarkers_ = &*tocMarkers;
      } catch (const std::exception& e) {
        content = "Error reading log file " + logfile.string() + ": " + e.what();
      }
    }
  }
  ahead.reset();
  LinesRef refs = linesRefIn(texts);
  // An error or a box on a line of the job's copy of a book names the
  // user's file and line.
  SourcePlaces places(view.project && view.cfgid ? fs::path(view.project->printPath(view.cfgid)) : fs::path());
  if (content && !findings) findings = analyzeLogContent(*content, refs, places.callback());
  if (findings && view.project && view.cfgid) {
    SourcePlace place = [&places](const std::string& converted, int line) {
      std::optional<SourceLine> at = places.place(converted, line);
      if (at) at->file = htmlText(at->file);
      return at;
    };
    for (std::string& e : findings->errors) e = inSource(e, place);
  }
  // A picture the print left out, its file not found, never reaches
  // XeTeX's log: the log's part names it too, so that the report never
  // says both that it is missing and that none is.
  if (findings)
    for (const std::string& src : view.missingPictures) {
      const std::string named = "Missing Image: " + htmlText(src);
      const bool said = std::any_of(findings->missingImages.begin(), findings->missingImages.end(),
                                    [&](const std::string& e) { return e.ends_with(named); });
      if (!said) findings->missingImages.push_back(named + " (its file is not found: left out with its caption)");
    }
  if (findings)
    for (const auto& [file, problems] : findings->byFile) {
      const BookLines* b = texts->lines(file);
      if (!b || b->book.empty()) continue;
      const std::string& bk = b->book;
      FileProblems& p = typesetProblems_[bk];
      p.errors += problems.errors;
      p.overfull += problems.overfull;
      p.underfull += problems.underfull;
      p.missingImages += problems.missingImages;
    }
  get_styles(view);
  get_writingSystems(view);
  get_layout(view);
  get_layout_preview(view);
  get_usfms(view);
  get_files(view);
  get_general_info(view);
  get_layoutinfo(view);
  if (content) get_log_analysis(*content, refs, &*findings);
}

std::pair<std::string, std::string> Report::summaryHtml() const {
  std::array<int, 10> highest{};
  std::array<bool, 10> present{};
  for (const auto& [key, list] : sections_) {
    if (list.empty() || key.size() < 2 || key[0] < '1' || key[0] > '9' || key[1] != '.') continue;
    present[key[0] - '0'] = true;
    for (const auto& e : list) highest[key[0] - '0'] = std::max(highest[key[0] - '0'], e.severity);
  }
  std::string out =
      "<div style=\"display: flex; justify-content: space-between; align-items: center; margin: 10px 0;\">"
      "<div style=\"display: flex; align-items: center; gap: 10px;\"><b>Section Links:</b>";
  for (int i = 1; i <= 9; ++i) {
    std::string n = std::to_string(i);
    const std::string block =
        "<span style=\"display: inline-block; width: 25px; height: 25px; line-height: 25px; "
        "text-align: center; font-weight: bold; color: black; background-color: " +
        std::string(logcolor(highest[i])) + "; margin-right: 5px; border-radius: 4px; border: 1px solid grey;";
    // A section the page does not have gets a block but no link: there is
    // nothing to go to.
    if (present[i])
      out += "<a href=\"#section-" + n + "\" style=\"text-decoration: none;\" title=\"Go to Section " + n + ": " +
             markweft::levelName(highest[i]) + "\">" + block + "\">" + n + "</span></a>";
    else
      out += block + " opacity: 0.5;\" title=\"Section " + n + ": nothing to report\">" + n + "</span>";
  }
  out += "</div><span style=\"font-size: 0.9em; color: #555; font-family: monospace; white-space: nowrap;\">";
  return {std::move(out), "</span></div>"};
}

Report::StampedPage Report::page(const std::map<std::string, std::string>& tm) const {
  auto value = [&](const char* k) {
    auto it = tm.find(k);
    return it == tm.end() ? std::string() : it->second;
  };
  std::lock_guard lk(mu_);
  std::string out =
      "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/><head><title>" +
      htmlText("Vellumix report on " + value("project/id") + "/" + value("config/name")) +
      "</title>" + inlineStylesheet() + "</head><body>";
  // The summary bar, above and below the sections, ends in the time stamp.
  const auto [summary, summaryEnd] = summaryHtml();
  StampedPage page;
  page.before = out + summary;
  out = summaryEnd + "<hr/>";
  std::vector<std::string> prev;
  std::set<std::string> ids;  // an anchor names one heading only
  for (const auto& [key, list] : sections_) {
    if (list.empty()) continue;
    std::vector<std::string> titles = markweft::split(key, "/");
    std::size_t first = 0;
    while (first < titles.size() && first < prev.size() && titles[first] == prev[first]) ++first;
    if (first == titles.size()) first = titles.size() - 1;  // the same key cannot come twice; kept for safety
    for (std::size_t d = first; d < titles.size(); ++d) {
      std::string h(1, 'h');
      h += std::to_string(std::min<std::size_t>(d + 1, 6));
      out += '<';
      out += h;
      if (d == 0 && ids.insert(sectionId(titles[0])).second) out += " id=\"" + htmlText(sectionId(titles[0])) + '"';
      out += '>';
      out += htmlText(titles[d]);
      out += "</";
      out += h;
      out += '>';
    }
    prev = titles;
    std::vector<const ReportEntry*> rows;
    for (const auto& e : list) rows.push_back(&e);
    std::stable_sort(rows.begin(), rows.end(), [](const ReportEntry* a, const ReportEntry* b) {
      if (a->order != b->order) return a->order > b->order;
      if (a->severity != b->severity) return a->severity > b->severity;
      return a->msg < b->msg;
    });
    out += "<table>";
    for (const ReportEntry* e : rows)
      out += "<tr><td style=\"background-color:" + std::string(logcolor(e->severity)) + "\">" +
             std::string(loglabel(e->severity)) + "</td><td>" + ashtml(*e) + "</td></tr>";
    out += "</table>";
  }
  out += "<hr/>" + summary;
  page.between = std::move(out);
  page.after = summaryEnd + "</body></html>";
  return page;
}

std::string Report::StampedPage::text(const std::string& timestamp) const {
  const std::string stamp = htmlText(timestamp);
  return before + stamp + between + stamp + after;
}

void Report::StampedPage::write(const fs::path& fpath) const {
  // Written aside and renamed into place: a full disk leaves the last page.
  ownErrors([&] { markweft::writeFileAtomically(fpath, text(localTimestamp())); });
}

std::string Report::html(const std::map<std::string, std::string>& tm, const std::string& timestamp) const {
  return page(tm).text(timestamp);
}

void Report::generate_html(const fs::path& fpath, const std::map<std::string, std::string>& tm) {
  page(tm).write(fpath);
}

std::unique_ptr<ReportPage> Report::prepare(ViewModel& view, const std::map<std::string, std::string>& tm,
                                            const fs::path& logfile, std::string logBytes) {
  if (!view.project || !view.cfgid ||
      logfile != fs::path(view.project->printPath(view.cfgid)) / (jobFileStem(view.baseTeXPDFnames().front()) + ".log"))
    return nullptr;
  givenLog_.emplace(GivenLog{logfile, std::move(logBytes)});
  struct Forget {
    std::optional<GivenLog>& given;
    ~Forget() { given.reset(); }
  } forget{givenLog_};
  run_view(view);
  return std::make_unique<StampedPage>(page(tm));
}

ViewParts withReport(ViewParts parts) {
  parts.report = [] { return std::make_unique<Report>(); };
  parts.logAhead = analyzeLogAhead;
  return parts;
}

}  // namespace vellumix
