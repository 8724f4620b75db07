// What the job's closing step asks of output finishing, reached through the
// view model's parts (output sits above the job): the difference PDF
// against an earlier print and the HTML report beside the job's files.
#include <exception>
#include <filesystem>

#include "markweft/logging.h"
#include "vellumix/job/runjob.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/startup/commandargs.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// A colour setting as three channels from 0 to 255, or `dflt` when unset.
std::array<int, 3> colourOf(ViewModel& view, std::string_view wid, std::array<int, 3> dflt) {
  SettingValue v = view.get(wid);
  std::string s = v.isNone() ? std::string() : settingText(v);
  if (s.empty()) return dflt;
  std::array<double, 3> c = coltoonemax(s);
  return {static_cast<int>(c[0] * 255 + 0.5), static_cast<int>(c[1] * 255 + 0.5), static_cast<int>(c[2] * 255 + 0.5)};
}

}  // namespace

fs::path RunJob::createDiff() {
  const std::string pdf = pdffile.string();
  SettingValue chosen = printer.get("btn_selectDiffPDF");
  std::string base = chosen.isNone() ? std::string() : settingText(chosen);
  if (base == _("Previous PDF (_1)")) base.clear();
  const fs::path basename = base.empty() ? fs::path(pdf.substr(0, pdf.size() - 4) + "_1.pdf") : fs::path(base);
  const fs::path outname = args && args->diffoutfile ? fs::path(*args->diffoutfile)
                                                     : fs::path(pdf.substr(0, pdf.size() - 4) + "_diff.pdf");
  DiffPdfOptions o;
  o.dpi = args ? args->diffdpi : 0;
  o.color = colourOf(printer, "col_odiffColor", o.color);        // what only the base shows
  o.oldcolor = colourOf(printer, "col_ndiffColor", o.oldcolor);  // what only the new PDF shows
  o.onlydiffs = truthy(printer.get("c_onlyDiffs"));
  o.limit = static_cast<int>(asfloat(markweft::Value(settingText(printer.get("s_diffpages", 0))), 0));
  DiffPdfResult r;
  try {
    r = printer.parts().createDiff(pdffile, basename, outname, o, [this](const std::string& text, const std::string& title) {
      printer.doError(text, std::nullopt, {.title = title, .threaded = true});
    });
  } catch (const std::exception& e) {
    printer.doError("Cannot create the difference PDF", e.what(), {.title = "Difference Error"});
    return pdffile;
  }
  if (r.code == 2) {
    diffBaseMissing = true;
    printer.console() << "No base PDF for the difference: " << basename.string() << "\n";
  }
  if (r.written) {
    printer.console() << "Difference PDF: " << r.written->string() << "\n";
    return *r.written;
  }
  if (r.code == 0) printer.doStatus(_("No differences found"));
  return pdffile;
}

std::optional<fs::path> RunJob::writeReport() {
  const std::string stem = outfname.substr(0, outfname.size() - 4);
  const fs::path out = tmpdir / (stem + ".html");
  // A failure leaves no page and is logged; a page that cannot be written
  // (a full disk) fails the job.
  auto failed = [&](const std::exception& e) {
    std::error_code ec;
    fs::remove(out, ec);
    MW_WARNING(markweft::getLogger("runjob"), std::string("During report generation this error occurred:\n") + e.what());
    const bool unwritten = dynamic_cast<const FileAccessError*>(&e) || dynamic_cast<const markweft::FileAccessError*>(&e);
    if (unwritten && res == 0) {
      res = jobres::NotWritten;
      failure = e.what();
      printer.doStatus(failure);
    }
  };
  std::optional<PreparedReport> prepared = std::exchange(prepared_, std::nullopt);
  if (prepared && prepared->end && markweft::fileState(tmpdir / (stem + ".log")) == prepared->end) {
    try {
      prepared->page->write(out);
      return out;
    } catch (const std::exception& e) {
      failed(e);
      return std::nullopt;
    }
  }
  try {
    std::unique_ptr<MessageReport> report = printer.parts().report();
    printer.logAhead = std::move(logAhead_);
    printer.keptBooksAhead = std::move(keptAhead_);
    report->run_view(printer);
    std::map<std::string, std::string> tm{{"project/id", info->text("project/id")},
                                          {"config/name", info->text("config/name")}};
    report->generate_html(out, tm);
    return out;
  } catch (const std::exception& e) {
    failed(e);
  }
  return std::nullopt;
}

}  // namespace vellumix
