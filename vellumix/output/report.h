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
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/logging.h"
#include "vellumix/app/runtimelog.h"
#include "vellumix/app/viewparts.h"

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

// What the log analysis finds in a XeTeX log (texts already HTML-escaped).
struct LogFindings {
  std::vector<std::string> errors, warnings, overfull, underfilled, missingImages, messages, info;
  std::string version;  // "XeTeX Version ..., TeX Live ..."; empty when not found
  std::optional<int> pages;
  std::optional<std::array<int, 3>> summary;  // info, warnings, errors of the job's summary line
};
LogFindings analyzeLogContent(std::string_view content);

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

class Report : public MessageReport, private RuntimeLogSink {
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
  // The XeTeX log's findings (report_log.cpp).
  void get_log_analysis(std::string_view content);

 private:
  void fileRuntimeRecord(const markweft::LogRecord& rec) override;
  std::string summaryHtml(const std::string& timestamp) const;

  mutable std::mutex mu_;
  std::map<std::string, std::vector<ReportEntry>> sections_;  // by key, sorted as text
  // Last, so that it goes first: no record arrives while the sections go.
  RuntimeLogRegistration registration_;
};

// The view model's report part.
ViewParts withReport(ViewParts parts);

}  // namespace vellumix
