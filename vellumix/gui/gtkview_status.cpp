// The window's errors, status line and Print action (the feedback of a run
// is gtkview_preview.cpp).
//
// The decisions are plain functions (windowlogic/printaction.h); this file applies
// them to the widgets.  The print job's worker reaches the window only
// through doError with `threaded` and doStatus, which post their work to the
// GUI thread.
#include <gtk/gtk.h>

#include <thread>

#include "vellumix/gui/errorbox.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/polyglotsetup.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/printaction.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace {

// A null object, or one that is not a button, is passed over, so a lookup by id can be handed
// straight in.
void setButtonLabel(GObject* o, const std::string& label) {
  if (o && GTK_IS_BUTTON(o)) gtk_button_set_label(GTK_BUTTON(o), label.c_str());
}

GtkEntry* findEntry(const GtkViewModel& view) {
  GObject* o = view.object("t_find");
  return o && GTK_IS_ENTRY(o) ? GTK_ENTRY(o) : nullptr;
}

// The Print action's view of the window.
class WindowPrintHost : public PrintActionHost {
 public:
  explicit WindowPrintHost(GtkViewModel& view) : v_(view) {}

  ViewModel& model() override { return v_; }
  UiPort& ui() override { return v_.ui(); }
  void status(const std::string& text) override { v_.doStatus(text); }
  void spinner(bool on) override {
    GObject* o = v_.object("spin_preview");
    if (!o || !GTK_IS_SPINNER(o)) return;
    if (on)
      gtk_spinner_start(GTK_SPINNER(o));
    else
      gtk_spinner_stop(GTK_SPINNER(o));
  }
  void progress(double fraction) override {
    if (GtkEntry* e = findEntry(v_)) gtk_entry_set_progress_fraction(e, fraction);
  }
  void findPlaceholder(const std::string& text) override {
    if (GtkEntry* e = findEntry(v_)) {
      gtk_entry_set_placeholder_text(e, text.c_str());
      // GTK draws a placeholder only while the entry is empty, so whatever text stands in the
      // entry has to go for the new one to be seen.
      gtk_entry_set_text(e, "");
    }
  }
  bool fontsMissing() override { return v_.checkFontsMissing(); }
  bool ask(const std::string& title, const std::string& question) override {
    return v_.msgQuestion(title, question, false);
  }
  // Edits are saved only while the Viewer tab is the one in front and its inner page is editable
  // or is the AdjList page; in other cases the call returns without touching them.
  void saveViewerEdits() override {
    GObject* main = v_.object("nbk_Main");
    GObject* tab = v_.object("tb_Viewer");
    if (!main || !tab || !GTK_IS_NOTEBOOK(main)) return;
    if (gtk_notebook_get_current_page(GTK_NOTEBOOK(main)) != gtk_notebook_page_num(GTK_NOTEBOOK(main), GTK_WIDGET(tab)))
      return;
    int page = v_.ui().currentPage("nbk_Viewer");
    if (isEditableViewerPage(page) || page == viewerpage::AdjList) v_.saveEdits();
  }
  void saveConfig() override { v_.saveConfig(); }
  void checkUpdates() override { v_.checkUpdates(); }
  void pauseNoUpdate() override { v_.pauseNoUpdate(); }
  void unpauseNoUpdate() override { v_.unpauseNoUpdate(); }
  void finished(bool passed) override { v_.finished(passed); }
  void printError(const std::string& text) override {
    ErrorOptions letter;
    letter.copy2clip = true;
    v_.doError(text, std::nullopt, letter);
  }
  void returnToPrimary(const std::pair<std::string, std::string>& primary) override {
    // Puts the window back from the secondary text to the primary one: first the buttons, then the
    // project, then the configuration, given as a (project, configuration) pair.
    setButtonLabel(v_.object("b_print"), _("Print (Make PDF)"));
    v_.ui().setVisible("b_print2ndDiglotText", false);
    v_.ui().setSensitive("b_reprint", true);
    v_.ui().set("fcb_project", primary.first);
    v_.ui().set("ecb_savedConfig", primary.second);
  }
  std::optional<PrintRun> print(bool noaction) override {
    // An empty callback cannot be dereferenced, and throwing tells the caller that no run took
    // place, which an empty result would not.
    if (!v_.callback) throw UnavailableError(_("Printing is not available: the window has no print callback"));
    return (*v_.callback)(v_, {.noaction = noaction});
  }

 private:
  GtkViewModel& v_;
};

}  // namespace

// ---- status line and print-blocking reasons ----

void GtkViewModel::doStatus(const std::string& txt) {
  // Off the GUI thread the call only queues itself and returns, so the caller cannot count on the
  // text being shown yet. The text is captured by value because the worker's string may be gone
  // when the idle call runs; that second call is on the GUI thread and passes this test.
  if (std::this_thread::get_id() != guiThread_) {
    onIdle([this, txt] { doStatus(txt); });
    return;
  }
  ++statusSerial_;
  StatusLineView shown = statusLineView(txt);
  setButtonLabel(object("btn_dismissStatusLine"), shown.dismissLabel);
  ui().set("l_statusLine", shown.text);
  ui().setVisible("bx_statusMsgBar", shown.shown);
}

// The clipboard is written only when dismissStatus hands back codes to copy; without them it keeps
// its content.
bool GtkViewModel::onHideStatusMsgClicked(const SignalCall&) {
  if (std::optional<std::string> codes = dismissStatus(ui())) copyToClipboard(*codes);
  return false;
}

// Several reasons can block printing at once and printReason holds them together. A call with text
// raises the reason idnty, and a call without text lifts it. The buttons follow the combined
// result, so lifting one reason does not free Print while another stands.
void GtkViewModel::setPrintBtnStatus(int idnty, const std::string& txt) {
  PrintReasonChange change = printReasonChange(printReason, idnty, txt);
  printReason = change.reason;
  // An absent status leaves the line as it is; that differs from an empty one, which hides the
  // bar.
  if (change.status) doStatus(*change.status);
  ui().setSensitive("b_print", change.printable());
  ui().setSensitive("btn_saveConfig", change.printable());
  // Adjusting the diglot needs exactly two rows as well as a printable state, so one or three rows
  // keep the button insensitive.
  if (gtkpolyglot) ui().setSensitive("btn_adjust_diglot", change.printable() && gtkpolyglot->rowCount() == 2);
}

// Returns true when a font is missing. The fonts reason is lifted first and raised again only if
// the search finds a gap, so a reason left from an earlier check goes once the fonts are set. The
// other reasons are kept.
bool GtkViewModel::checkFontsMissing() {
  setPrintBtnStatus(printreason::FontsNotSet);
  auto isSet = [this](std::string_view id) { return get(id, {}, {.skipmissing = true}).font() != nullptr; };
  if (!firstMissingFont(isSet)) return false;
  setPrintBtnStatus(printreason::FontsNotSet, _("Font(s) not set"));
  return true;
}

// ---- the Print action ----

void GtkViewModel::onOK(std::string_view button) {
  // The host holds only a reference to this window and lives for this one call. otherDiglot goes
  // along because the action may have to return to the primary text instead of printing.
  WindowPrintHost host(*this);
  runPrintAction(host, button, otherDiglot);
}

bool GtkViewModel::onOKClicked(const SignalCall& call) {
  // The id of the clicked widget tells the action which button started it.
  onOK(call.emitterId);
  return false;
}

}  // namespace vellumix
