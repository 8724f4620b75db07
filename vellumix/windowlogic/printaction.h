// The window's Print action and what goes with it, as plain decisions: the
// reasons that keep printing blocked, the status line, the messages of a
// refused or failed print, the layout-only pause and the progress of a run.
//
// `runPrintAction` is the Print action's whole order of steps over a
// PrintActionHost: the window implements the host over its widgets
// (gtkview_status.cpp), tests over MemoryUiPort and a plain model.  Every
// way out of the action stops the spinner it started; a print that could
// not start leaves the job lock free.
//
// GUI thread only, except that the pure functions may run anywhere.
#pragma once

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vellumix/model/setting.h"
#include "vellumix/model/view.h"
#include "vellumix/startup/startup.h"

namespace vellumix {

class UiPort;

// ---- reasons that keep the Print and Save buttons insensitive ----

namespace printreason {
inline constexpr int NoProject = 1;       // "No project set"
inline constexpr int NoDiglotConfig = 2;  // "No Config found for diglot: <configuration>"
inline constexpr int FontsNotSet = 4;     // "Font(s) not set"
}  // namespace printreason

struct PrintReasonChange {
  int reason = 0;                     // the new bit set
  std::optional<std::string> status;  // the status line's new text; none: unchanged
  bool printable() const { return reason == 0; }
};
// Sets `bit` in `reason` for a text, clears it for an empty one.  The status
// line takes the text when there is one, and is emptied when the last
// reason goes; clearing one reason of several leaves it as it is.
PrintReasonChange printReasonChange(int reason, int bit, const std::string& text);

// ---- status line ----

// Whether a status text shows character codes (it begins with a backslash
// and "u", as the editing keys show a selection): such a text can be copied.
bool isCharCodeText(std::string_view text);
// The dismiss button's label for a status text: " Copy to Clipboard " for
// character codes, else "Dismiss" (translated).
std::string dismissLabel(std::string_view text);
// What the status bar shows for a status text: the text in `l_statusLine`,
// the label of its dismiss button `btn_dismissStatusLine`, and whether the
// bar `bx_statusMsgBar` shows (exactly when the text is not empty).
struct StatusLineView {
  std::string text;
  std::string dismissLabel;
  bool shown = false;
};
StatusLineView statusLineView(const std::string& text);
// The dismiss button was pressed: the text to put on the clipboard (the
// status text when it shows character codes), and the bar is hidden.
std::optional<std::string> dismissStatus(UiPort& ui);

// ---- fonts ----

// The four body fonts a print needs, in the order they are checked.
inline constexpr std::array<std::string_view, 4> BodyFontIds = {"bl_fontR", "bl_fontB", "bl_fontI", "bl_fontBI"};
// The first of them that `isSet` says has no font, or none.
std::optional<std::string_view> firstMissingFont(const std::function<bool(std::string_view)>& isSet);

// ---- texts of the Print action ----

// "(<delay>s delay)" for `s_autoupdatedelay` (3.0 when it has no value).
std::string updateDelayText(const SettingValue& delay);
// The print count after one more print: an empty or unreadable count is 0.
int nextPrintCount(const SettingValue& count);
inline constexpr std::string_view LockedPdfTitle = "Cannot update PDF file while it is locked!";
// The question asked while the PDF `pdfname` cannot be written.
std::string lockedPdfQuestion(const std::string& pdfname);
// The error text of a print that failed to start with an exception of kind
// `kind` and message `what`: a generated-text error (the kind names a
// SyntaxError) explains itself, any other starts with a general line; both
// end with a line "<kind>: <what>".
std::string printFailureMessage(std::string_view kind, std::string_view what);

// ---- the locked PDF ----

// Opens an existing PDF for appending and closes it again: false when that
// is refused for lack of permission (another program holds the file).  A
// missing file is free.  FileAccessError for any other failure to open it.
bool pdfWritable(const std::filesystem::path& pdf);
// Whether new files can be made in the folder `dir`.
bool folderWritable(const std::filesystem::path& dir);
// The status of a print refused because `folder` cannot be written into.
std::string unwritableFolderMessage(const std::filesystem::path& folder);

// ---- layout-only mode ----

// What decides whether a print must prepare its texts again.
struct PauseFacts {
  bool newBooks = false;       // a book's source is newer than its prepared copy
  bool processScript = false;  // c_processScript
  std::filesystem::path xdv;     // the configuration's print folder, base name, ".xdv"
  std::filesystem::path pdf;     // the project's print folder, base name, ".pdf"
  std::filesystem::path script;  // btn_selectScript
};
// Whether layout-only mode must be paused for this print.  A script that
// does not exist counts as not newer than the PDF.
bool pauseNeeded(const PauseFacts& facts);

// The layout-only pause of `c_noupdate`: while it lasts the check box shows
// its mixed state and is off; the value it had comes back when the pause
// ends.
class NoUpdatePause {
 public:
  // Begins a pause over the current value; the value the check box takes,
  // or none when it stays as it is (a pause already shows).
  std::optional<bool> pause(bool current);
  // Ends a pause that shows: the value the check box gets back; none when no
  // pause shows.
  std::optional<bool> unpause();
  // The user's own click ends the mixed state.
  void clear() { mixed_ = false; }
  bool mixed() const { return mixed_; }

 private:
  bool mixed_ = false;
  bool saved_ = false;
};

// ---- progress of a run ----

// The progress fraction after one step from `v`: 0.1 below 0.1, else a
// twentieth of the rest closer to 1.
double nextProgress(double v);
// The stage text shown while a run is in `stage` (translated); the layout
// stage of a run above 0 says which run it redoes.
std::string stageText(JobStage stage, int run = 0);

// ---- the Print action ----

// What the Print action needs of the window.
class PrintActionHost {
 public:
  virtual ~PrintActionHost() = default;
  virtual ViewModel& model() = 0;
  virtual UiPort& ui() = 0;
  virtual void status(const std::string& text) = 0;
  virtual void spinner(bool on) = 0;
  // Sets the progress fraction of `t_find`.
  virtual void progress(double fraction) = 0;
  // Sets the placeholder of `t_find` and empties its text.
  virtual void findPlaceholder(const std::string& text) = 0;
  virtual bool fontsMissing() = 0;
  // A Yes/No question; true for Yes.
  virtual bool ask(const std::string& title, const std::string& question) = 0;
  // When the Viewer tab shows an editable page (front matter, adjustment
  // list, settings files), saves that page's edits.
  virtual void saveViewerEdits() = 0;
  virtual void saveConfig() = 0;
  virtual void checkUpdates() = 0;
  virtual void pauseNoUpdate() = 0;
  virtual void unpauseNoUpdate() = 0;
  virtual void finished(bool passed) = 0;
  // Shows a failure to start a print (with the support letter on the clipboard).
  virtual void printError(const std::string& text) = 0;
  // Undoes the switch to a diglot's secondary text: the Print button's
  // label, the buttons and the primary project and configuration.
  virtual void returnToPrimary(const std::pair<std::string, std::string>& primary) = 0;
  // Runs the print callback; none when it started no job.
  virtual std::optional<PrintRun> print(bool noaction) = 0;
  // Whether an existing PDF can be replaced (pdfWritable).
  virtual bool pdfFree(const std::filesystem::path& pdf) { return pdfWritable(pdf); }
  // Whether the print can make its files in `dir` (folderWritable).
  virtual bool canWriteIn(const std::filesystem::path& dir) { return folderWritable(dir); }
};

// How a Print action ended.
enum class PrintActionEnd {
  ReturnedToPrimary,  // step 1: nothing printed
  Busy,               // a job runs
  NoBooks,
  FontsMissing,
  FolderReadOnly,     // a print folder cannot be written into
  PdfLocked,          // the user gave up on a locked PDF
  Failed,             // the callback raised an exception
  Printed,            // the callback ran (it may have started no job)
};

// The Print action.  `button` is the id of the pressed button (empty when
// another action prints); `otherDiglot` is cleared by step 1.
PrintActionEnd runPrintAction(PrintActionHost& host, std::string_view button,
                              std::optional<std::pair<std::string, std::string>>& otherDiglot);

}  // namespace vellumix
