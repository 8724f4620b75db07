/*
 * Carries a press of a Print button from the first check to the end of the print, together with
 * the small decisions and texts it needs. runPrintAction reads the settings from the host's model
 * and goes through its checks in a fixed order; a check that fails shows a status and ends the
 * action with its own result. Only after these does it decide whether the texts must be prepared
 * again, save the configuration and start the print. The outcome then settles whether the
 * no-update pause is kept or lifted. The host does the work on window and files, while the
 * functions above give the answers and hold little state of their own.
 */
#include "vellumix/windowlogic/printaction.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "vellumix/model/joblock.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_debug.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {

namespace fs = std::filesystem;

// Each reason owns one bit. When a reason is cleared while others remain, no status is set, so
// their message can stay: reason 3 with bit 1 cleared leaves 2 and no status, while reason 1
// leaves 0 and an empty text.
PrintReasonChange printReasonChange(int reason, int bit, const std::string& text) {
  PrintReasonChange out;
  out.reason = text.empty() ? reason & ~bit : reason | bit;
  if (!text.empty() || out.reason == 0) out.status = text;
  return out;
}

bool isCharCodeText(std::string_view text) { return text.starts_with("\\u"); }

std::string dismissLabel(std::string_view text) {
  return isCharCodeText(text) ? _(" Copy to Clipboard ") : _("Dismiss");
}

StatusLineView statusLineView(const std::string& text) { return {text, dismissLabel(text), !text.empty()}; }

// Hides the bar in either case, but gives the text back only if it passes the same test that makes
// dismissLabel offer copying.
std::optional<std::string> dismissStatus(UiPort& ui) {
  std::string text = settingText(ui.get("l_statusLine", ""));
  ui.setVisible("bx_statusMsgBar", false);
  if (isCharCodeText(text)) return text;
  return std::nullopt;
}

std::optional<std::string_view> firstMissingFont(const std::function<bool(std::string_view)>& isSet) {
  for (std::string_view id : BodyFontIds)
    if (!isSet(id)) return id;
  return std::nullopt;
}

std::string updateDelayText(const SettingValue& delay) {
  std::string text = delay.isNone() ? std::string() : settingText(delay);
  return f_("({}s delay)", {{"", text.empty() ? std::string("3.0") : text}});
}

// "7" and "7.0" both give 8; an empty text, or one with anything left over after the number,
// counts as 0 and gives 1.
int nextPrintCount(const SettingValue& count) {
  std::string text = count.isNone() ? std::string() : settingText(count);
  int n = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), n);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    // A count written as a number with a fraction still counts its whole part.
    double d = 0;
    auto fres = std::from_chars(text.data(), text.data() + text.size(), d);
    n = fres.ec == std::errc() && fres.ptr == text.data() + text.size() ? static_cast<int>(d) : 0;
  }
  return n + 1;
}

std::string lockedPdfQuestion(const std::string& pdfname) {
  const std::string templ = "Please close the file in your PDF viewer." + std::string(25, ' ') + "\n\n{pdfname}\n\n" +
                            " Note: It is better to use the Preview Pane." + std::string(33, ' ') + "\n" +
                            " See 'Show PDF' options on the Vellumix menu." + std::string(32, ' ') + "\n\n" +
                            std::string(7, ' ') + "Do you want to try again?";
  return f_(templ, {{"pdfname", pdfname}});
}

std::string printFailureMessage(std::string_view kind, std::string_view what) {
  std::string head;
  // Looks for the word anywhere in the kind, so a name with a namespace in front matches too.
  if (kind.find("SyntaxError") != std::string_view::npos)
    head = _("Failed due to an error in the generated USFM file.") + "\n" +
           _("Run the Basic Checks in Lumora and try again.") + "\n";
  else
    head = _("The print could not be started.") + "\n";  // (no call stack to show in its place)
  return head + "\n" + std::string(kind) + ": " + std::string(what);
}

bool pdfWritable(const fs::path& pdf) {
  // Opened without O_CREAT or O_TRUNC, so the test neither makes a file nor changes one that is
  // there.
  int fd = ::open(pdf.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  int err = errno;
  if (err == EACCES || err == EPERM) return false;
  // A PDF that does not exist yet has nothing to hold it, so it counts as writable.
  if (err == ENOENT) return true;
  throw FileAccessError("Cannot open " + pdf.string() + ": " + std::strerror(err));
}

bool folderWritable(const fs::path& dir) { return ::access(dir.c_str(), W_OK) == 0; }

std::string unwritableFolderMessage(const fs::path& folder) {
  return f_("Cannot print: the folder {folder} cannot be written into. Get write permission for it, or copy the "
            "project to a folder you can write to.",
            {{"folder", folder.string()}});
}

namespace {

// The print folder (the configuration's, or the project's above it) that
// the print cannot write into, made when missing; none when both take files.
std::optional<fs::path> unwritablePrintFolder(PrintActionHost& host, const fs::path& cfgPrint) {
  // The error code keeps a refusal from throwing, so it can be answered with a folder's name. A
  // folder that exists already is no error.
  std::error_code ec;
  fs::create_directories(cfgPrint, ec);
  if (ec) {
    // The deepest folder that exists is the one that refused the new one.
    fs::path at = cfgPrint;
    while (at.has_parent_path() && at != at.parent_path() && !fs::is_directory(at, ec)) at = at.parent_path();
    return at;
  }
  // The parent is tested as well because the finished PDFs are looked for there, not in the
  // configuration's own folder.
  for (const fs::path& dir : {cfgPrint.parent_path(), cfgPrint})
    if (!host.canWriteIn(dir)) return dir;
  return std::nullopt;
}

std::optional<fs::file_time_type> mtime(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

}  // namespace

bool pauseNeeded(const PauseFacts& facts) {
  bool pause = facts.newBooks;
  if (!facts.processScript) return pause;
  std::error_code ec;
  // The order matters: the size is asked only of a regular file, and `ec` is read last to catch a
  // size that could not be read. An empty file counts as missing.
  bool xdvMissing = !fs::is_regular_file(facts.xdv, ec) || fs::file_size(facts.xdv, ec) == 0 || ec;
  pause = pause || xdvMissing;
  if (fs::exists(facts.pdf, ec)) {
    // With a PDF made already, the script decides: one changed since asks
    // for the texts to be prepared again.
    auto script = mtime(facts.script);
    auto pdf = mtime(facts.pdf);
    // This replaces the answer so far, so with a PDF in place neither new books nor a missing XDV
    // asks for a pause. If either time cannot be read, there is none.
    pause = script && pdf && *script > *pdf;
  }
  return pause;
}

// Gives the value the setting should take now, or none when a pause is already on, so that a
// second call cannot overwrite the saved value. A setting that was off starts no pause, and
// unpause then has nothing to restore.
std::optional<bool> NoUpdatePause::pause(bool current) {
  if (mixed_) return std::nullopt;
  saved_ = current;
  mixed_ = current;
  return false;
}

std::optional<bool> NoUpdatePause::unpause() {
  if (!mixed_) return std::nullopt;
  mixed_ = false;
  return saved_;
}

// Each call closes a twentieth of the gap to 1, so the bar slows down as it fills: 0 gives 0.1,
// then 0.145, then about 0.188.
double nextProgress(double v) { return v < 0.1 ? 0.1 : (1 + 19 * v) / 20; }

std::string stageText(JobStage stage, int run) {
  switch (stage) {
    case JobStage::None:
      return "";
    case JobStage::GatheringPics:
      return _("Gathering pics...");
    case JobStage::Processing:
      return _("Processing...");
    case JobStage::LayingOut:
      // The first pass has run 0; from run 1 on the number is shown, as in "Redoing layout 2...".
      if (run > 0) return f_("Redoing layout {}...", {{"", std::to_string(run)}});
      return _("Laying out...");
    case JobStage::MakingPdf:
      return _("Making PDF...");
    case JobStage::Finishing:
      return _("Finishing...");
    case JobStage::AnalysingLayout:
      return _("Analyzing Layout...");
  }
  return "";
}

// ---- the Print action ----

namespace {

// Stops the spinner on every way out of the action.
struct SpinnerGuard {
  PrintActionHost& host;
  bool on = false;
  void start() {
    host.spinner(true);
    on = true;
  }
  ~SpinnerGuard() {
    // Without start() there is nothing to stop, so a spinner that this action did not turn on is
    // left alone.
    if (on) host.spinner(false);
  }
};

}  // namespace

// The order of the steps is part of the behaviour, as each refusal returns at once and leaves the
// later steps undone. `otherDiglot` is both read and cleared here.
PrintActionEnd runPrintAction(PrintActionHost& host, std::string_view button,
                              std::optional<std::pair<std::string, std::string>>& otherDiglot) {
  ViewModel& m = host.model();
  // 1. Back to the primary text of a diglot.
  if (button != "b_print2ndDiglotText" && otherDiglot) {
    host.returnToPrimary(*otherDiglot);
    // Cleared so that the next press prints; this one only goes back to the primary text.
    otherDiglot.reset();
    return PrintActionEnd::ReturnedToPrimary;
  }
  // 2.
  if (isLocked()) {
    // Returns before the guard exists, so the refusal does not stop the spinner of a print under
    // way.
    host.status(_("Printing busy"));
    return PrintActionEnd::Busy;
  }
  // 3.
  SpinnerGuard spin{host};
  spin.start();
  host.ui().set("l_updateDelay", updateDelayText(m.get("s_autoupdatedelay")));
  // 4. Every Print counts, also one refused below.
  m.set("_printcount", std::to_string(nextPrintCount(m.get("_printcount", ""))));
  // 5.
  std::optional<std::vector<std::string>> books = m.getBooks({.files = true});
  // The tests run from left to right, so front() is reached only with a list that has an entry. An
  // empty first entry counts as no books.
  if (!books || books->empty() || books->front().empty()) {
    host.status(_("No books to print"));
    return PrintActionEnd::NoBooks;
  }
  // 6.
  if (host.fontsMissing()) {
    host.status(_("One of more fonts have not been set yet"));
    return PrintActionEnd::FontsMissing;
  }
  // 7.
  host.saveViewerEdits();
  // 8. A folder that cannot be written into is said as such, before a PDF
  // in it could be taken for one held open.
  std::optional<fs::path> cfgPrint = m.printPath();
  if (cfgPrint)
    if (std::optional<fs::path> folder = unwritablePrintFolder(host, *cfgPrint)) {
      host.status(unwritableFolderMessage(*folder));
      return PrintActionEnd::FolderReadOnly;
    }
  if (cfgPrint) fs::create_directories(*cfgPrint);
  // Another program printing this configuration would refuse the job: say so
  // before anything is saved.
  if (cfgPrint && printFolderBusy(*cfgPrint)) {
    host.status(anotherPrintText(m.project ? m.project->prjid : "", m.cfgid.value_or("")));
    return PrintActionEnd::Busy;
  }
  // 9.
  m.docreatediff = truthy(m.get("c_createDiff", false));
  std::vector<std::string> names = m.baseTeXPDFnames(std::nullopt, m.docreatediff);
  // 10. A PDF held open elsewhere cannot be replaced.
  if (cfgPrint) {
    fs::path prjPrint = cfgPrint->parent_path();
    for (const std::string& name : names) {
      fs::path pdf = prjPrint / (name + ".pdf");
      if (!fs::exists(pdf)) continue;
      // Tries again for as long as the user agrees. Among the refusals, this is the one that also
      // calls host.finished(false).
      while (!host.pdfFree(pdf)) {
        if (!host.ask(_(LockedPdfTitle), lockedPdfQuestion(pdf.filename().string()))) {
          host.status(_("Close the old PDF file before you try again."));
          host.finished(false);
          return PrintActionEnd::PdfLocked;
        }
      }
    }
  }
  // 11. Whether the texts must be prepared again for this print.
  PauseFacts facts;
  facts.newBooks = !m.getNewBooks().empty();
  facts.processScript = truthy(m.get("c_processScript", false));
  if (facts.processScript && cfgPrint && !names.empty()) {
    std::string base = names.front();
    facts.xdv = *cfgPrint / (base + ".xdv");
    // The XDV keeps the "_diff" ending, but the PDF compared with the script is the main one:
    // "X_diff" gives X_diff.xdv and X.pdf.
    if (base.ends_with("_diff")) base.resize(base.size() - 5);
    facts.pdf = cfgPrint->parent_path() / (base + ".pdf");
    facts.script = settingText(m.get("btn_selectScript", ""));
  }
  // Must come before the configuration is saved and before `c_noupdate` is read for the print, so
  // that both can see the paused setting.
  if (pauseNeeded(facts)) host.pauseNoUpdate();
  // 12. - 14.
  host.saveConfig();
  host.checkUpdates();
  host.progress(0);
  host.findPlaceholder(_("Processing..."));
  // 15. - 17.
  std::optional<PrintRun> run;
  try {
    run = host.print(truthy(m.get("c_noupdate", false)));
  } catch (const std::exception& e) {
    host.printError(printFailureMessage(exceptionKind(e), e.what()));
    // Gives up the lock after a failure; otherwise the isLocked() test could turn the next press
    // away as busy.
    unlockme();
    host.findPlaceholder(_("Search for settings"));
    host.pauseNoUpdate();
    return PrintActionEnd::Failed;
  } catch (...) {
    host.printError(printFailureMessage("unknown exception", _("no message")));
    unlockme();
    host.findPlaceholder(_("Search for settings"));
    host.pauseNoUpdate();
    return PrintActionEnd::Failed;
  }
  // Without a job, or with a result of 0, the user's setting comes back. Any other result keeps
  // the pause, so the next print prepares the texts again.
  if (!run || !run->job || run->job->res == 0)
    host.unpauseNoUpdate();
  else
    host.pauseNoUpdate();
  // Says that the print was run, not that it succeeded: a job with another result than 0 ends here
  // too.
  return PrintActionEnd::Printed;
}

}  // namespace vellumix
