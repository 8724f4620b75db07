// The viewer's adjustment-list page (the table of the examined book's list),
// its Generate button (front matter from a template, adjustment lists from
// three measured prints, the examined book prepared as a print would), the
// tatweel rule dialog and the Advanced tab's remaining edit buttons.
//
// The generation's decisions and its driver are plain (editors/adjgenerate.h);
// here the window runs the passes through the print callback, asks its
// question and hands out the lists.
#include <gtk/gtk.h>

#include <algorithm>
#include <system_error>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/editors/adjgenerate.h"
#include "vellumix/editors/gui/adjlistview.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/tatweeldialog.h"
#include "vellumix/job/convertbook.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.viewer"); }

// The generation as the window runs it.
class WindowGenerationHost : public AdjGenerationHost {
 public:
  explicit WindowGenerationHost(GtkViewModel& v) : v_(v) {}

  // Builds the path without checking that the file exists. Without a project, a configuration, a
  // list name or a source folder there is no path, and the caller gets an empty optional.
  std::optional<fs::path> adjListFile(const std::string& book) override {
    if (!v_.project || !v_.cfgid) return std::nullopt;
    std::optional<std::string> name = v_.getAdjListFilename(book);
    std::string folder = v_.project->srcPath(v_.cfgid);
    if (!name || folder.empty()) return std::nullopt;
    return fs::path(folder) / "AdjLists" / *name;
  }

  // The cast gives null both when the model returns no list and when the one it returns is not an
  // AdjList, so a null result covers both cases.
  AdjList* adjList(const std::string& book) override {
    // The table's list is fetched without saving it first.
    return dynamic_cast<AdjList*>(v_.get_adjlist(book));
  }

  // Runs a modal box and blocks until it is answered. Yes wipes and Cancel stops; every other
  // response, including the delete event from closing the box, merges.
  OverwriteChoice askOverwrite(const std::string& primary, const std::string& secondary) override {
    // The text goes through "%s" so that a percent sign in a file name is shown as it is and not
    // read as a format directive.
    GtkWidget* box = gtk_message_dialog_new(v_.mw ? GTK_WINDOW(v_.mw) : nullptr, GTK_DIALOG_MODAL,
                                            GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", secondary.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(box), _("Yes").c_str(), GTK_RESPONSE_YES, _("No").c_str(), GTK_RESPONSE_NO,
                           _("Cancel").c_str(), GTK_RESPONSE_CANCEL, nullptr);
    int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (response == GTK_RESPONSE_YES) return OverwriteChoice::Wipe;
    if (response == GTK_RESPONSE_CANCEL) return OverwriteChoice::Cancel;
    return OverwriteChoice::Merge;  // No, or the box closed
  }

  // Runs one print at the given looseness and hands back the bytes of its paragraph-location file.
  // Each failure becomes a result with false, no data and a reason, and exceptions from the print
  // or the read are caught and reported the same way. The checks go from the callback to the run,
  // the job and the file, as each step needs the one before it.
  MeasureResult measure(int looseness) override {
    if (!v_.callback) return {false, "", _("the window cannot print")};
    std::optional<PrintRun> run;
    try {
      // The looseness travels in the print request and reaches the job as its forcedlooseness. The
      // three passes differ in this value.
      run = (*v_.callback)(v_, {.maxruns = 1, .noview = true, .forcedlooseness = looseness});
    } catch (const std::exception& e) {
      return {false, "", e.what()};
    }
    if (!run || run->outcome.kind == JobOutcome::Kind::LockHeld)
      return {false, "", _("another print is running; try again when it has finished")};
    // The test for a missing job must stay ahead of the next check, which dereferences it.
    if (run->outcome.kind == JobOutcome::Kind::StoppedEarly || !run->job)
      return {false, "", _("the print stopped before typesetting")};
    if (run->job->res != 0) return {false, "", f_("the print ended with result {n}", {{"n", std::to_string(run->job->res)}})};
    // The folder and names are asked of the view after the print, and the first base name decides
    // which .parlocs file is read. A job has to write under that same name to be measured.
    std::optional<fs::path> work = v_.printPath();
    std::vector<std::string> bases = v_.baseTeXPDFnames();
    if (!work || bases.empty()) return {false, "", _("there is no print folder")};
    fs::path parlocs = *work / (jobFileStem(bases.front()) + ".parlocs");
    try {
      return {true, markweft::readFileBytes(parlocs.string()), ""};
    } catch (const std::exception& e) {
      return {false, "", e.what()};
    }
  }

  void error(const std::string& text, const std::string& secondary) override { v_.doError(text, secondary); }

 private:
  // A plain reference, so the host must not outlive the window. generateAdjList keeps it on the
  // stack for one run.
  GtkViewModel& v_;
};

}  // namespace

// ---- the adjustment-list page ----

void GtkViewModel::makeAdjListView() {
  if (adjView) return;
  // Made with its page (the Viewer page waits for its first showing).
  whenBuilt("tb_AdjList", [this](GObject* page) {
    // Tested again because this runs when the page is built, which may be later than the call. If
    // two calls registered before that, the first makes the table and the second stops here.
    if (adjView || !GTK_IS_SCROLLED_WINDOW(page)) return;
    adjView = std::make_unique<AdjListView>();
    // The page's place holder gives way to the table.
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(page))) gtk_container_remove(GTK_CONTAINER(page), old);
    // A scrolled window holds a single child, so this add depends on the old child being removed
    // first.
    gtk_container_add(GTK_CONTAINER(page), adjView->widget());
    // A page built already showing the table shows the examined book's list.
    if (ui().currentPage("nbk_Viewer") == viewerpage::AdjList) showAdjList(heldText(ui().get("ecb_examineBook")));
  });
}

// Returns the table's list only while the model still owns it. The table holds a bare pointer, so
// it is compared by address with the lists in adjlists and not dereferenced here; on no match the
// table is unbound and the result is null. Code that wants the shown list should ask here and not
// the table directly.
AdjList* GtkViewModel::shownAdjList() {
  if (!adjView || !adjView->adjlist()) return nullptr;
  for (const auto& [bk, list] : adjlists)
    if (list.get() == adjView->adjlist()) return adjView->adjlist();
  // The model let it go (another project or configuration): never saved now.
  adjView->unbind();
  return nullptr;
}

void GtkViewModel::showAdjList(const std::string& bk) {
  if (!adjView || bk.empty()) return;
  // Called for its side effect: a list the model has dropped is unbound before the table is given
  // another. If the book has no list, or its list is already shown, the table is left alone.
  shownAdjList();
  auto* list = dynamic_cast<AdjList*>(get_adjlist(bk));
  if (list && list != adjView->adjlist()) adjView->set_model(list);
}

// With noUpdate set, code can change the examined book without reloading the page or the table.
bool GtkViewModel::onExamineBookChanged(const SignalCall&) {
  // (A Viewer page not built yet loads the book's text when first shown.)
  if (noUpdate || lazyOwner_.contains("nbk_Viewer")) return false;
  loadViewerPage(ui().currentPage("nbk_Viewer"), true);
  showAdjList(heldText(ui().get("ecb_examineBook")));
  return false;
}

// Moves the examined book to the first of the chosen books when there are at least two and either
// the book list has text or the project id is empty. With RUT and JON chosen, RUT becomes the
// examined book; with one book the box keeps its value.
bool GtkViewModel::onBookSelectorChange(const SignalCall&) {
  if (!project) return false;
  updateWindowTitle();
  std::optional<std::vector<std::string>> books = getBooks();
  if ((!heldText(get("ecb_booklist", {}, {.skipmissing = true})).empty() || project->prjid.empty()) && books &&
      books->size() > 1)
    ui().set("ecb_examineBook", books->front());
  updatePicList();
  return false;
}

// ---- Generate ----

GenerationEnd GtkViewModel::generateAdjList(const std::optional<std::vector<std::string>>& books) {
  // No argument means the window's own book selection. A vector that is given but empty is kept as
  // empty and does not fall back to the selection.
  std::vector<std::string> bks = books ? *books : getBooks().value_or(std::vector<std::string>{});
  WindowGenerationHost host(*this);
  GenerationEnd end = generateAdjLists(bks, host);
  // The table shows what was generated (its list changed in place).
  return end;
}

// Acts on the viewer page in front. An empty scope ends it before anything is done; the branches
// that break out of the switch reach the reload at the end, even when the dialog was cancelled.
bool GtkViewModel::onGenerateClicked(const SignalCall&) {
  int page = ui().currentPage("nbk_Viewer");
  std::vector<std::string> scope = getBooks().value_or(std::vector<std::string>{});
  if (scope.empty()) return false;
  std::string examined = heldText(ui().get("ecb_examineBook"));
  switch (page) {
    case viewerpage::FrontMatter: {
      // The choice that takes the project's own front matter is offered only if a source path for
      // FRT is found.
      ui().setSensitive("r_generateFRT_lumora", getBookSrcPath("FRT").has_value());
      GObject* dlg = object("dlg_generateFRT");
      if (!dlg || !GTK_IS_DIALOG(dlg)) return false;
      showDialogControls("dlg_generateFRT");
      int response = gtk_dialog_run(GTK_DIALOG(dlg));
      if (response == GTK_RESPONSE_OK) {
        // An option text that names no known source falls back to Basic.
        FrontMatterSource src =
            frontMatterSourceOf(heldText(get("r_generateFRT", {}, {.skipmissing = true}))).value_or(FrontMatterSource::Basic);
        if (!generateFrontMatter(src, truthy(get("c_includeCoverSections", false, {.skipmissing = true}))))
          doStatus(_("The front matter could not be made from the chosen source"));
        rescanFRTvars(false);
        changed();
      }
      // Hidden and not destroyed, because the builder's dialog is used again on the next click.
      gtk_widget_hide(GTK_WIDGET(dlg));
      break;
    }
    case viewerpage::AdjList:
      // The examined book must be in scope, though the generation below covers the whole scope.
      // With scope RUT and JON examined, the message appears and the page is not reloaded.
      if (std::find(scope.begin(), scope.end(), examined) == scope.end()) {
        doError(_("The Book in focus is not within scope"),
                _("To generate an AdjList, the book must be") + "\n" + _("in the list of books to be printed."));
        return false;
      }
      // A failed or cancelled generation does not mark the configuration as changed.
      if (generateAdjList() == GenerationEnd::Generated) changed();
      break;
    case viewerpage::FinalSFM: {
      std::optional<fs::path> work = printPath();
      std::optional<fs::path> prj = projectPath();
      if (examined.empty() || !work || !prj) break;
      wipe_usfms(std::vector<std::string>{examined});
      try {
        TexModel tm(this, lmosettings, project->prjid);
        // The work folder may not exist before a first print; the call does nothing if it is
        // already there.
        fs::create_directories(*work);
        std::string out = convertBook(tm, examined, std::nullopt, *work, *prj);
        editFile(out, "wrk", "tb_FinalSFM", false);
        changed();
      } catch (const std::exception& e) {
        // Reached from folder creation, conversion and opening alike. As changed() comes last in
        // the try block, a failure before it leaves the changed mark alone.
        doError(f_("The book {bk} could not be prepared", {{"bk", examined}}), std::string(e.what()));
      }
      break;
    }
    default:
      break;
  }
  loadViewerPage(ui().currentPage("nbk_Viewer"), true);
  return false;
}

// ---- the tatweel rule ----

bool GtkViewModel::showMakeTatweelRuleDialog(const SignalCall&) {
  // The dialog object is built once. Later calls show the same one, so what was typed in it
  // survives a close.
  if (tatweelDialog) {
    showDialogControls("dlg_makeTatweelRule");
    tatweelDialog->show();
    return false;
  }
  if (!object("dlg_makeTatweelRule")) return false;  // builds the dialog
  std::optional<std::string> family;
  std::string font = heldText(get("bl_fontR", {}, {.skipmissing = true}));
  // The value v lives as long as the if statement, because f is obtained from it. A font reference
  // replaces the plain text read above.
  if (SettingValue v = get("bl_fontR", {}, {.skipmissing = true}); const FontRef* f = v.font())
    font = f->asConfig();
  // Keeps the part before the first bar: "Abc|x" gives "Abc". Without a bar, find returns npos and
  // substr takes the whole text. With no font at all the family stays unset.
  if (!font.empty()) family = font.substr(0, font.find('|'));
  showDialogControls("dlg_makeTatweelRule");
  tatweelDialog = std::make_unique<TatweelDialog>(builder(), family);
  return false;
}

// Shows the controls listed under one top-level window, climbing from each through its parents.
// The climb stops at the window, so the dialog itself is not shown here; the caller does that by
// running or showing it.
void GtkViewModel::showDialogControls(std::string_view top) {
  for (const UiObject& o : uiObjects_) {
    if (o.toplevel != top || o.id.empty() || o.id == top) continue;
    GObject* w = object(o.id);
    if (!w || !GTK_IS_WIDGET(w)) continue;
    // With the containers a level left empty and hid.
    for (GtkWidget* up = GTK_WIDGET(w); up && !GTK_IS_WINDOW(up); up = gtk_widget_get_parent(up)) gtk_widget_show(up);
  }
}

bool GtkViewModel::on_insert_tatweel_rule(const SignalCall&) {
  if (!tatweelDialog) return false;
  int page = ui().currentPage("nbk_Viewer");
  // The page number indexes buf, so it is checked against both ends, and pages without a text
  // buffer are refused.
  if (page < 0 || page >= static_cast<int>(buf.size()) || !buf[page]) return false;
  GtkTextBuffer* b = GTK_TEXT_BUFFER(buf[page]);
  std::string text = tatweelDialog->rule() + "\n";
  gtk_text_buffer_begin_user_action(b);
  // GTK wants the length in bytes, which size() gives. A tatweel takes two bytes in UTF-8, so a
  // character count would cut the rule short.
  gtk_text_buffer_insert_at_cursor(b, text.c_str(), static_cast<int>(text.size()));
  gtk_text_buffer_end_user_action(b);
  changed();
  return false;
}

// ---- the Advanced tab's edit buttons and extra files ----

bool GtkViewModel::onEditScriptFile(const SignalCall&) {
  // get_if gives null when the field holds something other than a Path, so an unset script ends
  // here.
  const auto* script = std::get_if<Path>(&pathField("customScript"));
  if (!script || script->empty()) return false;
  fs::path p = script->path();
  // Splits the path for editFile: "/a/b/x.py" becomes "x.py" and "/a/b/", with forward slashes on
  // each platform.
  editFile(p.filename().string(), p.parent_path().generic_string() + "/");
  return false;
}

bool GtkViewModel::onEditModule(const SignalCall&) {
  const auto* module = std::get_if<Path>(&pathField("moduleFile"));
  if (!module || module->empty()) return false;
  editFile(module->str(), "prj");
  // The tab label carries the bare file name, though the file was opened by its longer path.
  ui().set("l_Settings1", module->path().filename().string());
  loadViewerPage(ui().currentPage("nbk_Viewer"));
  return false;
}

bool GtkViewModel::onEditMaps(const SignalCall&) {
  std::string bk = heldText(get("fcb_lmoxMapBook", {}, {.skipmissing = true}));
  std::optional<fs::path> src = bk.empty() ? std::nullopt : getBookSrcPath(bk);
  if (!src) return false;
  editFile(src->string(), "prj");
  ui().set("l_Settings1", src->filename().string());
  loadViewerPage(ui().currentPage("nbk_Viewer"));
  return false;
}

// Turning a toggle on sets triggervcs; turning it off, or a call without an emitter, leaves the
// flag as it was.
bool GtkViewModel::onExtraFileClicked(const SignalCall& call) {
  onSimpleClicked(call);
  colorTabs();
  if (call.emitter && GTK_IS_TOGGLE_BUTTON(call.emitter) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(call.emitter)))
    triggervcs = true;
  loadViewerPage(ui().currentPage("nbk_Viewer"));
  return false;
}

bool GtkViewModel::onChangesFileClicked(const SignalCall& call) {
  onSimpleClicked(call);
  colorTabs();
  if (call.emitter && GTK_IS_TOGGLE_BUTTON(call.emitter) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(call.emitter)))
    triggervcs = true;
  if (project && cfgid) {
    std::string folder = project->srcPath(cfgid);
    std::error_code ec;
    // The error-code form of exists does not throw and answers false on an error, so the write is
    // then tried and its failure caught below. An existing changes.txt is never overwritten with
    // the header.
    if (!folder.empty() && !fs::exists(fs::path(folder) / "changes.txt", ec)) {
      try {
        fs::create_directories(folder);
        markweft::writeFileAtomically(fs::path(folder) / "changes.txt", std::string(chgsHeader));
      } catch (const std::exception& e) {
        // A failed write is logged and no more, and the viewer page still loads.
        MW_WARNING(logger(), std::string("changes.txt: ") + e.what());
      }
    }
  }
  loadViewerPage(ui().currentPage("nbk_Viewer"));
  return false;
}

bool GtkViewModel::onMainBodyTextChanged(const SignalCall&) {
  sensiVisible("c_mainBodyText");
  return false;
}

}  // namespace vellumix
