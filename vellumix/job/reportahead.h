// The HTML report of a print gathered while xdvipdfmx runs.  A report part
// (ViewParts::report) whose reports can do this implements `ReportAhead`
// beside MessageReport: the print job then has the report gathered and its
// page laid out before it waits for xdvipdfmx, and after xdvipdfmx and
// finishing only writes the page, stamped with the time, when nothing it
// was made from changed meanwhile (else it makes the report as before).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace vellumix {

class ViewModel;

// A report's HTML page, all but its time stamp.
class ReportPage {
 public:
  virtual ~ReportPage() = default;
  // Writes the page, stamped with the time now, to `fpath`: the page that
  // generate_html would write now.  FileAccessError when it cannot.
  virtual void write(const std::filesystem::path& fpath) const = 0;
};

class ReportAhead {
 public:
  virtual ~ReportAhead() = default;
  // Gathers what run_view(view) gathers and lays out the page of
  // generate_html(_, tm), taking the print's log `logfile` to hold
  // `logBytes` (the bytes it will hold when the page is written).  No value
  // when the report would read another log.  Throws what run_view and
  // generate_html throw.
  virtual std::unique_ptr<ReportPage> prepare(ViewModel& view, const std::map<std::string, std::string>& tm,
                                              const std::filesystem::path& logfile, std::string logBytes) = 0;
};

}  // namespace vellumix
