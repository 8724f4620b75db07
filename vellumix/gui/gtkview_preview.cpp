// The feedback of a run and the preview's handlers: the progress bar inside
// `t_find`, the end of a run, the layout-only pause, the question box, the
// produced PDF shown by the show-PDF mode, and the preview window's page,
// zoom, print, open and save controls.
//
// The decisions are plain functions (windowlogic/preview.h, windowlogic/printaction.h);
// the preview notebook itself is output/gui/pdfviewer.h.  The job's worker
// reaches this file only through incrementProgress, finished and onIdle,
// which post their work to the GUI thread.
#include <gtk/gtk.h>

#include <cmath>
#include <system_error>
#include <thread>

#include "markweft/numtext.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/gui/gtkutils.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/preview.h"
#include "vellumix/windowlogic/printaction.h"

namespace vellumix {

namespace fs = std::filesystem;

// The preview's view of the window.
class GtkViewModel::PreviewPort : public PreviewHost {
 public:
  explicit PreviewPort(GtkViewModel& view) : v_(view) {}
  void status(const std::string& text) override { v_.doStatus(text); }
  // Reads the setting in its text form, so the preview has no need to know which kind of widget
  // stands behind an id.
  std::string value(std::string_view id) override { return settingText(v_.get(id, {}, {.skipmissing = true})); }
  void setValue(std::string_view id, const std::string& text) override {
    // The field's own change handler must not take this for the user's typing.
    bool was = v_.previewWriting_;
    // onZoomLevelChanged and onPgNumChanged return at once while this flag is on. The earlier
    // value is put back afterwards rather than false, so a write nested in another one leaves the
    // guard up until the outer write ends.
    v_.previewWriting_ = true;
    // mod = false goes with this write because the value comes from the preview's state and not
    // from an edit of the settings.
    v_.set(id, text, {.skipmissing = true, .mod = false});
    v_.previewWriting_ = was;
  }
  void setSensitive(std::string_view id, bool on) override { v_.ui().setSensitive(id, on); }
  void previewPages(std::optional<int> npages, const std::string& units, std::tuple<int, int, int> minmax) override {
    v_.set_preview_pages(npages, units, minmax);
  }
  std::string language() override { return v_.lang; }
  IniDocument* userSettings() override { return v_.userconfig.get(); }
  // Dialogs the preview raises belong to the preview window when the UI has one, and to the
  // content window otherwise.
  GtkWidget* dialogParent() override {
    GObject* o = v_.object("dlg_preview");
    return o && GTK_IS_WIDGET(o) ? GTK_WIDGET(o) : v_.mw;
  }

 private:
  // A plain reference: the view has to outlive the port. pdf_viewer() makes the port and the view
  // keeps it in previewPort_.
  GtkViewModel& v_;
};

namespace {

// Gives null when the window has no such object or it is no entry. progressStep and finished then
// leave the progress display out and carry on.
GtkEntry* findEntry(const GtkViewModel& view) {
  GObject* o = view.object("t_find");
  return o && GTK_IS_ENTRY(o) ? GTK_ENTRY(o) : nullptr;
}

// The window a dialog of the main window belongs to: the application's
// window, else the top-level of the content window.
GtkWindow* mainWindow(const GtkViewModel& view) {
  GtkWidget* w = view.mainapp ? view.mainapp : view.mw;
  if (!w) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(w);
  // gtk_widget_get_toplevel answers with the topmost ancestor even when that is no window, for
  // instance for a widget not yet placed in one, so the type is checked before the cast.
  return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// An empty path is false without asking the disk. The error_code overload keeps a path that cannot
// be examined from throwing, and such a path counts as not there.
bool existing(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

}  // namespace

// ---- progress and the end of a run ----

void GtkViewModel::progressStep(std::optional<double> fraction, const std::string& stage) {
  // Without a fraction the bar moves on from where it stands, by nextProgress of its present
  // value; a given fraction is shown as it is. The stage goes into the placeholder, which GTK
  // draws while the entry is empty, so text typed in the box is not overwritten.
  GtkEntry* e = findEntry(*this);
  if (!e) return;
  gtk_entry_set_progress_fraction(e, fraction ? *fraction : nextProgress(gtk_entry_get_progress_fraction(e)));
  gtk_entry_set_placeholder_text(e, stage.c_str());
}

void GtkViewModel::incrementProgress(bool inproc, JobStage stage, int run) {
  // The text is built on the calling thread and copied into the posted task, which may run after
  // this call has returned.
  std::string text = stageText(stage, run);
  onIdle([this, text] { progressStep(std::nullopt, text); });
  // A job on a worker thread stops here, since GTK may be touched only from the GUI thread; the
  // posted task shows its step. The inproc flag alone does not decide it, the thread is compared
  // as well.
  if (!inproc || std::this_thread::get_id() != guiThread_) return;
  // A job on the GUI thread: show the step now and let the window repaint.
  progressStep(std::nullopt, text);
  // FALSE means an iteration does not block, and ten rounds are the limit, so a steady flow of
  // events cannot hold up the job. Other handlers of the window can run inside this loop, in the
  // middle of the job.
  for (int i = 0; i < 10 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// May be called from the job's worker: the widgets are touched in the posted task, and passed is
// captured by value for it.
void GtkViewModel::finished(bool passed) {
  onIdle([this, passed] {
    // The run's last stage text goes with it: the box is for searching again.
    if (GtkEntry* e = findEntry(*this)) {
      gtk_entry_set_progress_fraction(e, 0);
      gtk_entry_set_placeholder_text(e, _("Search for settings").c_str());
    }
    // A failed run in preview mode calls loadnshow without a file, which empties the preview.
    // Otherwise the pages of an earlier run would stand there as if they were the result of this
    // one.
    if (!passed && showPDFmode == "preview")
      if (PDFViewer* pv = pdf_viewer()) pv->loadnshow(std::nullopt);
    // What the print's workers freed goes back to the system once the
    // preview has been drawn.
    returnFreeHeapWhenIdle();
  });
}

// ---- layout-only pause ----

void GtkViewModel::pauseNoUpdate() {
  // The present value goes into the pause, which answers with the value the box should show
  // meanwhile. With no answer the box stays as it is. A second pause before the unpause does not
  // replace the value kept by the first.
  std::optional<bool> now = noUpdatePause_.pause(truthy(get("c_noupdate", false, {.skipmissing = true})));
  if (!now) return;
  bool was = writingNoUpdate_;
  // The write below fires the box's click handler. With this flag on, onNoUpdateClicked returns at
  // once; without it the handler would take the write for a click and clear the pause that has
  // just begun.
  writingNoUpdate_ = true;
  set("c_noupdate", *now, {.skipmissing = true, .mod = false});
  writingNoUpdate_ = was;
  GObject* o = object("c_noupdate");
  // While paused the box holds a value that differs from the user's own choice, and the in-between
  // look of the toggle shows that.
  if (o && GTK_IS_TOGGLE_BUTTON(o)) gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(o), noUpdatePause_.mixed());
}

void GtkViewModel::unpauseNoUpdate() {
  // The counterpart of pauseNoUpdate: it writes back the value that was kept. With nothing to
  // restore the box is not touched.
  std::optional<bool> back = noUpdatePause_.unpause();
  if (!back) return;
  GObject* o = object("c_noupdate");
  // In GTK the inconsistent look is a drawing flag apart from the on or off state. Setting the
  // value does not clear it, so it is cleared here by hand.
  if (o && GTK_IS_TOGGLE_BUTTON(o)) gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(o), false);
  bool was = writingNoUpdate_;
  // The same guard as in pauseNoUpdate. Restoring the value is no click, so the colophon setting
  // stays as it is.
  writingNoUpdate_ = true;
  set("c_noupdate", *back, {.skipmissing = true, .mod = false});
  writingNoUpdate_ = was;
}

// ---- the question box ----

bool GtkViewModel::msgQuestion(const std::string& title, const std::string& question, bool) {
  // The title becomes the main text of the box, not its title bar. Both texts pass through "%s",
  // so a percent sign in a file or project name is not read as a format. The unnamed third
  // parameter has no effect here.
  GtkWidget* box = gtk_message_dialog_new(mainWindow(*this), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_YES_NO, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", question.c_str());
  // Runs a nested main loop until the box is answered, so it belongs on the GUI thread and other
  // handlers can run meanwhile.
  int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Closing the box by its window button or with Escape gives another response than YES and so
  // counts as a No.
  return response == GTK_RESPONSE_YES;
}

// Returns true only once the configuration has been made, so the caller can tell whether to go on.
// Wrong thread, an earlier No, a No now and a failed making all give false.
bool GtkViewModel::offerDiglotConfig(const Project& prj, const std::string& cfg) {
  // Asked only where the user acts: a print's worker says the block.
  if (std::this_thread::get_id() != guiThread_) return false;
  const std::map<std::string, std::string, std::less<>> names{{"prj", prj.prjid}, {"cfg", cfg}};
  // Project and configuration together form the key: project ABC with configuration Draft is
  // "ABC/Draft". A No for that pair leaves the question open for other configurations of ABC.
  const std::string key = prj.prjid + "/" + cfg;
  if (declinedConfigs_.contains(key)) return false;
  if (!msgQuestion(f_("Make the configuration {cfg} of {prj}?", names),
                   f_("The diglot's other text, project {prj}, has no configuration {cfg}. Make it now from "
                      "{prj}'s defaults? (No: open {prj} and save a configuration named {cfg} there.)",
                      names))) {
    // Remembering the No keeps the same question from coming back at each print.
    declinedConfigs_.insert(key);
    return false;
  }
  // A failure here is reported but not put among the declined ones, so the next attempt asks
  // again.
  if (!makeProjectConfig(prj, cfg)) {
    doError(f_("The configuration {cfg} of {prj} could not be made.", names),
            f_("Open {prj}, save a configuration named {cfg} there, then print again.", names));
    return false;
  }
  doStatus(f_("Made the configuration {cfg} of {prj} from its defaults.", names));
  return true;
}

// ---- the preview ----

PDFViewer* GtkViewModel::pdf_viewer() {
  // The viewer is made on first use and kept. Callers must check for null, which comes back when
  // the window lacks the notebook or the content box; nothing is stored then, and a later call
  // tries again.
  if (pdfViewer_) return pdfViewer_.get();
  GObject* nb = object("nbk_PDFviewer");
  GtkWidget* content = widgetOf("bx_previewPDF");
  if (!nb || !GTK_IS_NOTEBOOK(nb) || !content) return nullptr;
  // Maximising or restoring the preview window fits its pages to it again.
  if (GtkWidget* dlg = widgetOf("dlg_preview"); dlg && !previewStateSignal_)
    previewStateSignal_ = g_signal_connect(
        dlg, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
          // changed_mask holds the bits that differ from before, so entering and leaving the state
          // both pass this test, while a mere change of focus does not.
          if (e->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
            static_cast<GtkViewModel*>(self)->fitPreviewOnIdle();
          // FALSE lets the event travel on to the other handlers.
          return FALSE;
        }),
        this);
  // The viewer below is given a reference to the port, so the port must exist first and live
  // longer. It is kept across dropPreview and serves the next viewer too.
  if (!previewPort_) previewPort_ = std::make_shared<PreviewPort>(*this);
  // pdfViewer_ is assigned only after the constructor has returned. Page switches caused by the
  // making therefore find no viewer in onPDFviewerTabChanged and are ignored there.
  pdfViewer_ = std::make_shared<PDFViewer>(
      *previewPort_, GTK_NOTEBOOK(nb),
      std::vector<GtkWidget*>{content, widgetOf("bx_previewCover"), widgetOf("bx_previewDiff"),
                              widgetOf("bx_previewManual")});
  attachContentViewer(*pdfViewer_);
  return pdfViewer_.get();
}

// A missing file or folder is passed over without a message, so callers need not check first. A
// set desktopOpener takes the place of the desktop; the tests use it to record paths.
void GtkViewModel::openWithDesktop(const fs::path& path) {
  if (!existing(path)) return;
  if (desktopOpener) {
    desktopOpener(path);
    return;
  }
  // The desktop's default application, by the file's URI: no shell.
  GError* err = nullptr;
  // g_filename_to_uri demands an absolute path, hence fs::absolute.
  gchar* uri = g_filename_to_uri(fs::absolute(path).c_str(), nullptr, &err);
  if (uri && !g_app_info_launch_default_for_uri(uri, nullptr, &err))
    doStatus(_("Cannot open ") + path.string() + ": " + (err ? err->message : ""));
  // g_free accepts null, so this also holds when no URI was made. g_error_free does not, which is
  // why the next line tests err.
  g_free(uri);
  if (err) g_error_free(err);
}

void GtkViewModel::onShowPDF(const std::optional<fs::path>& path, const std::map<std::string, std::string>& extras) {
  // A path from the caller wins over the job's own PDF. With neither, file stays empty, and
  // existing() is false for an empty path, so the modes below need no extra case for it.
  std::optional<fs::path> cfgprint = printPath();
  fs::path file;
  if (path)
    file = *path;
  else if (cfgprint)
    file = cfgprint->parent_path() / getPDFname(std::nullopt, true);
  if (showPDFmode == "preview") {
    PDFViewer* pv = pdf_viewer();
    if (!pv) return;
    GtkWidget* window = widgetOf("dlg_preview");
    // When the expected PDF is not there, the preview is cleared instead of keeping the pages it
    // showed before.
    if (!existing(file)) {
      pv->clear(window);
      return;
    }
    // A cover PDF is led back to its main PDF, so book_cover.pdf shows book.pdf. withParlocs is
    // then false and no paragraph locations are loaded.
    preview::PreviewFile shown = preview::previewFile(file);
    LoadOptions opts;
    opts.rtl = truthy(get("c_RTLbookBinding", false, {.skipmissing = true}));
    opts.window = window;
    // Has to be asked before loadnshow brings the window up, because the answer depends on whether
    // the window is visible yet.
    opts.zoom = previewOpeningZoom(window);
    opts.isdiglot = truthy(get("c_diglot", false, {.skipmissing = true}));
    if (shown.withParlocs && cfgprint) {
      // The .parlocs file lies inside the print directory itself, while the PDF lies one level
      // above it.
      std::vector<std::string> names = baseTeXPDFnames();
      if (!names.empty() && !names[0].empty()) opts.parlocs = *cfgprint / (jobFileStem(names[0]) + ".parlocs");
    }
    pv->loadnshow(shown.pdf, std::nullopt, extras, opts);
  } else if (showPDFmode == "sysviewer") {
    openWithDesktop(file);
  } else if (showPDFmode == "openfolder") {
    // The file must exist although only its folder is opened, so a print without a result opens
    // nothing. The folder is that of the job, also when path names a file elsewhere.
    if (existing(file) && cfgprint) openWithDesktop(cfgprint->parent_path());
  }
}

void GtkViewModel::set_preview_pages(std::optional<int> npages, const std::optional<std::string>& units,
                                     std::optional<std::tuple<int, int, int>> minmax) {
  // Without units the label keeps its text, so a caller can renew the page count alone.
  if (units) ui().set("l_pdfPgsSprds", *units);
  // Asks pdfViewer_ and not pdf_viewer(), so that writing a label does not create a viewer.
  // Without one the count text is built from zeros.
  if (!minmax) minmax = pdfViewer_ ? pdfViewer_->current().minmaxnumpages() : std::tuple(0, 0, 0);
  auto [lowest, highest, count] = *minmax;
  ui().set("l_pdfPgCount", preview::pageCountText(npages, lowest, highest, count));
}

// ---- the preview's handlers ----

bool GtkViewModel::onZoomLevelChanged(const SignalCall&) {
  // The preview's own writing (its zoom, or the zoom of a tab it switches
  // to) needs no zooming back.
  if (loadingConfig || previewWriting_) return false;
  // The field holds percent and the viewer takes a factor: 250 becomes 2.5. When the field yields
  // no percentage the zoom stays as it is.
  std::optional<int> pct = preview::zoomPercent(settingText(get("s_pdfZoomLevel", {}, {.skipmissing = true})));
  if (!pct) return false;
  // A preview made only now has shown its starting zoom in the field; the
  // field then gets the level the preview takes instead.
  const bool made = !pdfViewer_;
  // made was read before this call on purpose: pdf_viewer() fills pdfViewer_, and reading it
  // afterwards could not tell a new viewer from an old one.
  if (PDFViewer* pv = pdf_viewer()) pv->current().set_zoom(*pct / 100.0, false, made);
  return false;
}

bool GtkViewModel::onZoomFitClicked(const SignalCall&) {
  if (PDFViewer* pv = pdf_viewer()) pv->current().set_zoom_fit_to_screen(true);
  return false;
}

bool GtkViewModel::onZoom100Clicked(const SignalCall&) {
  if (PDFViewer* pv = pdf_viewer()) pv->current().set_zoom(1.0);
  return false;
}

bool GtkViewModel::onNavigatePageClicked(const SignalCall& call) {
  if (loadingConfig) return false;
  std::string_view id = call.emitterId;
  // The part of the button's id after its last underscore is the command: btn_page_next gives
  // "next" and btn_page_first gives "first". An id without an underscore does nothing. Renaming
  // such a button in the UI therefore changes what it does.
  if (auto at = id.rfind('_'); at != std::string_view::npos)
    if (PDFViewer* pv = pdf_viewer()) pv->current().set_page(id.substr(at + 1));
  return false;
}

bool GtkViewModel::onSeekPage2fill(const SignalCall& call) {
  if (loadingConfig) return false;
  // The argument comes from the end of the button's id, by the same rule as in
  // onNavigatePageClicked.
  std::string_view id = call.emitterId;
  if (auto at = id.rfind('_'); at != std::string_view::npos)
    if (PDFViewer* pv = pdf_viewer()) pv->current().seekUFpage(id.substr(at + 1));
  return false;
}

void GtkViewModel::jumpToTypedPage(int page) {
  PDFViewer* pv = pdf_viewer();
  if (!pv || !pv->current().hasDocument()) return;
  PdfViewerBase& v = pv->current();
  // The typed number is first matched to the closest page number of the document, then turned into
  // an index, then fitted to the number of pages. In a document of 12 pages, typing 123 ends at
  // index 12.
  int index = preview::typedPageIndex(v.pageIndexFor(v.closestpnum(page)), v.numpages());
  v.show_pdf(index);
}

bool GtkViewModel::onPgNumChanged(const SignalCall&) {
  // The viewer writes the page number here itself when it turns a page, and that must not start a
  // jump back.
  if (previewWriting_) return false;
  std::optional<int> page = preview::typedPage(settingText(get("t_pgNum", {}, {.skipmissing = true})));
  if (!page) return false;
  // Each new number cancels the jump still waiting. Typing 1 and then 12 within the wait leaves
  // one timer and one jump, to 12.
  if (pageJumpTimer_) g_source_remove(pageJumpTimer_);
  // The timer's callback receives only the view, so the page travels in this member.
  pendingJump_ = *page;
  // Typing several digits jumps once, 300 ms after the last.
  pageJumpTimer_ = g_timeout_add(300, +[](gpointer self) -> gboolean {
    auto* v = static_cast<GtkViewModel*>(self);
    // The source ends when the callback returns. Its id is cleared first, so that nobody passes an
    // ended source to g_source_remove; zero also means that no jump is pending.
    v->pageJumpTimer_ = 0;
    v->jumpToTypedPage(v->pendingJump_);
    return G_SOURCE_REMOVE;
  }, this);
  return false;
}

bool GtkViewModel::onEditingPgNum(const SignalCall&) {
  std::optional<int> page = preview::typedPage(settingText(get("t_pgNum", {}, {.skipmissing = true})));
  if (!page) return false;
  // Confirming the entry jumps at once. The waiting timer is dropped first, or the same jump would
  // come a second time shortly after.
  if (pageJumpTimer_) g_source_remove(pageJumpTimer_);
  pageJumpTimer_ = 0;
  jumpToTypedPage(*page);
  return false;
}

bool GtkViewModel::onPrintItClicked(const SignalCall&) {
  if (PDFViewer* pv = pdf_viewer()) pv->current().print_document();
  return false;
}

bool GtkViewModel::onOpenItClicked(const SignalCall&) {
  if (PDFViewer* pv = pdf_viewer(); pv && pv->current().hasDocument()) openWithDesktop(pv->current().fname());
  return false;
}

// Returns the path really written, which can differ from target by the added extension, or nothing
// on failure. Failures are told in an error box and in the status line, so the caller has no
// message to add.
std::optional<fs::path> GtkViewModel::savePDFas(const fs::path& target) {
  PDFViewer* pv = pdf_viewer();
  if (!pv || pv->current().fname().empty()) return std::nullopt;
  fs::path from = pv->current().fname();
  // A document name without a full path is taken relative to the folder that holds the job's PDFs.
  if (from.is_relative())
    if (std::optional<fs::path> pp = printPath()) from = pp->parent_path() / from;
  // A name without the extension gets it, so "out" becomes "out.pdf", while "OUT.PDF" stays as
  // typed.
  fs::path to = target.parent_path() / preview::saveAsName(target.filename().string());
  std::error_code ec;
  // Saving the PDF onto itself, also under another spelling of the path or through a link, is
  // reported as an error and nothing is copied. For a different target, copy_file sets ec anew.
  if (fs::equivalent(from, to, ec)) {
    ec = std::make_error_code(std::errc::file_exists);
  } else {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    // Gives the copy the modification time of its source, which copy_file does not promise to
    // carry over.
    if (!ec) fs::last_write_time(to, fs::last_write_time(from, ec), ec);
  }
  if (ec) {
    doError(_("Error saving PDF: ") + ec.message(), _("Unable to save the PDF in the new location:") + "\n" + to.string());
    doStatus(_("Error saving PDF: ") + to.string());
    return std::nullopt;
  }
  doStatus(_("PDF saved as: ") + to.string());
  if (userconfig) {
    // The chosen folder is kept in the user settings, where onSavePDFasClicked looks for its
    // starting folder. The section is made first when the settings do not have it yet.
    if (!userconfig->has_section("init")) userconfig->add_section("init");
    userconfig->set("init", "saveasfolder", to.parent_path().generic_string());
  }
  return to;
}

bool GtkViewModel::onSavePDFasClicked(const SignalCall&) {
  PDFViewer* pv = pdf_viewer();
  if (!pv || !pv->current().hasDocument()) return false;
  GtkWidget* dlg = gtk_file_chooser_dialog_new(_("Save PDF As...").c_str(), mainWindow(*this),
                                               GTK_FILE_CHOOSER_ACTION_SAVE, _("Cancel").c_str(),
                                               GTK_RESPONSE_CANCEL, _("Save").c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, _("PDF files").c_str());
  gtk_file_filter_add_mime_type(filter, "application/pdf");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dlg), filter);
  // Without user settings, or before the first save, the folder is empty and the dialog starts in
  // the home directory.
  std::string folder = userconfig ? userconfig->get("init", "saveasfolder").value_or("") : "";
  if (folder.empty()) folder = g_get_home_dir();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), folder.c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dlg), pv->current().fname().filename().c_str());
  if (gtk_dialog_run(GTK_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
    // The chooser hands over ownership of this string. savePDFas takes it as a path of its own, so
    // it can be freed right after.
    if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg))) {
      savePDFas(chosen);
      g_free(chosen);
    }
  }
  // gtk_dialog_run leaves the dialog in existence whatever the answer, so it is destroyed on the
  // way out of both branches.
  gtk_widget_destroy(dlg);
  return false;
}

bool GtkViewModel::onClosePreview(const SignalCall&) {
  if (GtkWidget* w = widgetOf("dlg_preview")) gtk_widget_hide(w);
  return false;
}

bool GtkViewModel::onPreviewDeleteEvent(const SignalCall&) {
  // The preview window is hidden, never destroyed.
  if (GtkWidget* w = widgetOf("dlg_preview")) gtk_widget_hide(w);
  // true tells GTK that the event is dealt with; its default handling of delete-event would
  // destroy the window.
  return true;
}

void GtkViewModel::dropPreview() {
  // The timer goes first: a jump firing later would call pdf_viewer() and so build a new preview.
  if (pageJumpTimer_) g_source_remove(pageJumpTimer_);
  pageJumpTimer_ = 0;
  if (GtkWidget* dlg = widgetOf("dlg_preview"); dlg && previewStateSignal_)
    g_signal_handler_disconnect(dlg, previewStateSignal_);
  // A cleared id lets the next pdf_viewer() connect the window signal again.
  previewStateSignal_ = 0;
  pdfViewer_.reset();
}

std::optional<double> GtkViewModel::previewOpeningZoom(GtkWidget* window) {
  // A window already on screen gets no opening zoom, so a new print does not push the saved level
  // over the one in use.
  if (window && gtk_widget_get_visible(window)) return std::nullopt;
  std::optional<int> pct = preview::zoomPercent(settingText(get("s_pdfZoomLevel", {}, {.skipmissing = true})));
  if (!pct) return std::nullopt;
  // Percent to factor: a saved 150 opens the preview at 1.5.
  return *pct / 100.0;
}

void GtkViewModel::fitPreviewOnIdle() {
  // At the default idle priority the window has its new size (the toolkit
  // lays windows out at a higher priority).
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer self) -> gboolean {
        auto* v = static_cast<GtkViewModel*>(self);
        // The viewer may have been dropped between the request and this moment, so it is looked up
        // now and not captured earlier.
        if (v->pdfViewer_) v->pdfViewer_->onmaximized();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// ---- the log, layout-only mode, rules and grid ----

void GtkViewModel::showLogFile() {
  // The log lies in a notebook inside a page of the main notebook, so the outer page is brought
  // forward first and the inner one after it.
  GObject* nb = object("nbk_Main");
  GtkWidget* page = widgetOf("tb_Viewer");
  if (nb && GTK_IS_NOTEBOOK(nb) && page) {
    // The notebook's page is the viewer page or the container holding it.
    while (page && gtk_widget_get_parent(page) != GTK_WIDGET(nb)) page = gtk_widget_get_parent(page);
    // page is null here when the climb left the window without meeting the notebook; the outer
    // page then stays as it is.
    if (page) gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), gtk_notebook_page_num(GTK_NOTEBOOK(nb), page));
  }
  ui().setPage("nbk_Viewer", 4);  // tb_XeTeXlog
}

bool GtkViewModel::onNoUpdateClicked(const SignalCall&) {
  // Writes by the pause and by a loading configuration also fire this handler and are no clicks.
  if (writingNoUpdate_ || loadingConfig) return false;
  if (noUpdatePause_.mixed()) {
    // A click during the pause is the user's new choice. The kept value is forgotten, or a later
    // unpause would overwrite that choice.
    noUpdatePause_.clear();
    GObject* o = object("c_noupdate");
    if (o && GTK_IS_TOGGLE_BUTTON(o)) gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(o), false);
  }
  // A text comes back when the click had a further effect worth telling, such as colophon updates
  // being switched off too.
  if (std::optional<std::string> status = preview::layoutOnlyClicked(ui())) doStatus(*status);
  return false;
}

bool GtkViewModel::showRulesClicked(const SignalCall&) {
  if (loadingConfig) return false;
  if (PDFViewer* pv = pdf_viewer()) {
    // The option is set on the viewer as a whole, so it reaches the content tab even when another
    // tab is in front. Only the tab in front is redrawn here.
    pv->set("showguides", truthy(get("c_gridLines", false, {.skipmissing = true})));
    pv->current().show_pdf();
  }
  return false;
}

bool GtkViewModel::showGridClicked(const SignalCall&) {
  if (loadingConfig) return false;
  if (PDFViewer* pv = pdf_viewer()) {
    pv->set("showgrid", truthy(get("c_gridGraph", false, {.skipmissing = true})));
    pv->current().show_pdf();
  }
  return false;
}

bool GtkViewModel::showRulesOrGridClicked(const SignalCall&) {
  // With automatic updating on, a change of rules or grid starts a new run through onOK; with it
  // off the change waits for the next one.
  if (!loadingConfig && truthy(get("c_updatePDF", false, {.skipmissing = true}))) onOK();
  return false;
}

bool GtkViewModel::adjustGridSettings(const SignalCall& call) {
  GObject* o = object("dlg_gridSettings");
  if (!o || !GTK_IS_DIALOG(o)) return false;
  GtkDialog* dlg = GTK_DIALOG(o);
  if (GtkWindow* parent = mainWindow(*this)) gtk_window_set_transient_for(GTK_WINDOW(dlg), parent);
  int response = gtk_dialog_run(dlg);
  // The dialog is part of the loaded UI and is run again later, so it is hidden and not destroyed.
  gtk_widget_hide(GTK_WIDGET(dlg));
  // OK applies the grid by the same way as the switch. Any other answer leaves the drawn grid
  // alone but does not undo values changed in the dialog.
  if (response == GTK_RESPONSE_OK) showGridClicked(call);
  return false;
}

bool GtkViewModel::onRefreshGridDefaults(const SignalCall&) {
  preview::applyGridDefaults(ui());
  return false;
}

// ---- the preview's switches ----

bool GtkViewModel::onBookViewClicked(const SignalCall&) {
  if (loadingConfig) return false;
  PDFViewer* pv = pdf_viewer();
  if (!pv || !pv->current().hasDocument()) return false;
  // The refit comes before the jump below, so that the page is shown at its new size.
  pv->current().set_zoom_fit_to_screen(true);
  // The page the field names stays shown after the refit.
  if (std::optional<int> page = preview::typedPage(settingText(get("t_pgNum", {}, {.skipmissing = true}))))
    jumpToTypedPage(*page);
  return false;
}

bool GtkViewModel::onPdfAdjOverlayChanged(const SignalCall&) {
  if (loadingConfig) return false;
  if (PDFViewer* pv = pdf_viewer())
    pv->current().setShowAdjOverlay(truthy(get("c_pdfadjoverlay", false, {.skipmissing = true})));
  return false;
}

bool GtkViewModel::onPdfParaBoxesChanged(const SignalCall&) {
  if (loadingConfig) return false;
  if (PDFViewer* pv = pdf_viewer())
    pv->current().setShowParaBoxes(truthy(get("c_pdfparabounds", false, {.skipmissing = true})));
  return false;
}

bool GtkViewModel::onPdfAnalysisChanged(const SignalCall&) {
  if (loadingConfig) return false;
  sensiVisible("c_layoutAnalysis");  // its settings button
  PDFViewer* pv = pdf_viewer();
  if (!pv) return false;
  // A field that gives no finite number falls back to 3.0, so that the analysis does not compare
  // against NaN or infinity.
  std::optional<double> ems = markweft::parseFloat(settingText(get("s_spaceEms", {}, {.skipmissing = true})));
  pv->current().setShowAnalysis(truthy(get("c_layoutAnalysis", false, {.skipmissing = true})),
                                ems && std::isfinite(*ems) ? *ems : 3.0);
  return false;
}

bool GtkViewModel::onCreateDiffClicked(const SignalCall&) {
  // A configuration that loads with the switch off deletes nothing.
  if (loadingConfig || truthy(get("c_createDiff", false, {.skipmissing = true}))) return false;
  // The tab is cleared before the file behind it is deleted.
  if (PDFViewer* pv = pdf_viewer()) pv->clear(nullptr, "diff", true);
  std::optional<fs::path> pp = printPath();
  std::vector<std::string> names = baseTeXPDFnames(std::nullopt, true);
  // The second name in the list is that of the difference PDF. A shorter list or an empty name
  // means there is none to delete.
  if (pp && names.size() > 1 && !names[1].empty()) {
    fs::path diff = pp->parent_path() / (names[1] + ".pdf");
    std::error_code ec;
    // The message appears only if a file really went; the error_code keeps a failed removal from
    // throwing.
    if (existing(diff) && fs::remove(diff, ec)) doStatus(_("Removed _diff file"));
  }
  // The difference tab may have been in front, so the content tab is chosen.
  if (PDFViewer* pv = pdf_viewer()) pv->selectTab("content");
  return false;
}

// ---- folders, report and the main window ----

bool GtkViewModel::onOpenOutputFolderclicked(const SignalCall&) {
  if (std::optional<fs::path> pp = printPath()) openWithDesktop(pp->parent_path());
  return false;
}

bool GtkViewModel::onOpenFolderClicked(const SignalCall& call) {
  GObject* o = static_cast<GObject*>(call.emitter);
  if (!o || !GTK_IS_LABEL(o)) return false;
  // The folder is taken from the label's markup, from its first href. openWithDesktop ignores a
  // folder that does not exist.
  if (std::optional<std::string> folder = preview::firstHref(gtk_label_get_label(GTK_LABEL(o))))
    openWithDesktop(fs::path(*folder));
  return true;  // the folder is opened here, not as a web link
}

bool GtkViewModel::locateOptionsChanged(const SignalCall&) {
  if (loadingConfig) return false;
  if (PDFViewer* pv = pdf_viewer()) pv->current().updatePageNavigation();
  return false;
}

bool GtkViewModel::onPDFviewerTabChanged(const SignalCall& call) {
  // switch-page: (page widget, page number)
  const auto* params = static_cast<const GValue*>(call.params);
  // The values come untyped from the signal, so their number and the type of the second are
  // checked before it is read as a page number.
  if (call.nparams < 2 || !params || !G_VALUE_HOLDS_UINT(&params[1])) return false;
  // Only a preview that exists: its own making switches pages.
  if (pdfViewer_) pdfViewer_->onTabChange(static_cast<int>(g_value_get_uint(&params[1])));
  return false;
}

bool GtkViewModel::onMainConfigure(const SignalCall&) {
  if (mainResized) mainResized();
  return false;
}

void GtkViewModel::presentMainWindow() {
  if (GtkWindow* w = mainWindow(*this)) gtk_window_present(w);
}

bool GtkViewModel::onShowMainDialogClicked(const SignalCall&) {
  // The preview is shown first and the main window presented after it, so the main window is the
  // one to come to the front.
  if (GtkWidget* dlg = widgetOf("dlg_preview"); dlg && !gtk_widget_get_visible(dlg)) gtk_widget_show(dlg);
  presentMainWindow();
  return false;
}

bool GtkViewModel::onSpinnerClicked(const SignalCall&) {
  highlightwidget("s_autoupdatedelay");
  presentMainWindow();
  return false;
}

bool GtkViewModel::onAnalysisSettingsClicked(const SignalCall&) {
  highlightwidget("s_spaceEms");
  presentMainWindow();
  return false;
}

bool GtkViewModel::onGenerateReportClicked(const SignalCall&) {
  // With no report made there is nothing to open.
  if (std::optional<fs::path> report = runReport()) openWithDesktop(*report);
  return false;
}

bool GtkViewModel::onAnchorKeyRelease(const SignalCall&) {
  GObject* o = object("t_newAnchor");
  // The check below may rewrite the text, as from "3JN 1:14" to "3JN 1.14", which moves the
  // cursor. The position is therefore read beforehand; -1 stands for no usable field.
  int cursor = o && GTK_IS_EDITABLE(o) ? gtk_editable_get_position(GTK_EDITABLE(o)) : -1;
  // Null when there is no list or it is of another kind. The check then finds no anchor already in
  // use.
  auto* list = dynamic_cast<Piclist*>(picinfos.get());
  preview::AnchorCheck c = preview::anchorKeyRelease(ui(), [list](const std::string& anchor) {
    return list && !list->find({{"anchor", anchor}}).empty();
  });
  // A cursor of zero or more also proves that o is an editable field, so the cast needs no test of
  // its own.
  if (c.valid && cursor >= 0) gtk_editable_set_position(GTK_EDITABLE(o), cursor);
  return false;
}

}  // namespace vellumix
