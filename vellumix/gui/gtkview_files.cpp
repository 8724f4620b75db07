// The window's file and folder choices: the one file chooser, the pickers
// of scripts, cross-references, modules, figure folders and PDFs, the
// settings import dialog, unpacking a PDF's settings and creating a
// publication archive.  The plain rules are in windowlogic/fileimport.h; every
// archive is unpacked through extractZip (services/utils_zip.h).
#include <gtk/gtk.h>

#include <system_error>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_debug.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/utils_paths.h"
#include "vellumix/services/utils_xdvpdf.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/windowlogic/fileimport.h"
#include "vellumix/windowlogic/uilevels.h"
#include "vellumix/windowlogic/viewlists.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// Lets the user pick files and folders and turns the picks into settings. A picker fills a
// FileChooserRequest, gets its answer from fileChooser, stores the path in a path field kept apart
// from the widgets, and then brings labels, switches and tooltips into line. A cancel clears the
// field in some pickers and leaves it alone in others. The import dialog works from the fields and
// switches its pickers have set: it builds a zip or folder source and sends it to a folder or into
// a project's configuration. When answerDialog or answerFileChooser is set, it answers in place of
// the GTK dialog.
constexpr int ResponseOk = GTK_RESPONSE_OK;

// The new filter has a floating reference, which the chooser takes over when the filter is added,
// so the caller must add it and not free it. Patterns and MIME types are alternatives: a file that
// matches one of them is shown.
GtkFileFilter* makeFilter(const FileFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, _(f.name).c_str());
  for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
  for (const auto& m : f.mimes) gtk_file_filter_add_mime_type(filter, m.c_str());
  return filter;
}

// The chooser's preview: the image under the pointer, at most 200 pixels.
void updatePreview(GtkFileChooser* chooser, gpointer data) {
  GtkImage* image = GTK_IMAGE(data);
  gchar* name = gtk_file_chooser_get_preview_filename(chooser);
  // `name` is null when there is nothing to preview, and loading gives null for a file that is no
  // image; both hide the preview. The loader keeps the proportions, so 200 is a limit for each
  // side. The image holds its own reference, so the one from loading is dropped at the end.
  GdkPixbuf* pix = name ? gdk_pixbuf_new_from_file_at_size(name, 200, 200, nullptr) : nullptr;
  g_free(name);
  gtk_image_set_from_pixbuf(image, pix);
  gtk_file_chooser_set_preview_widget_active(chooser, pix != nullptr);
  if (pix) g_object_unref(pix);
}

markweft::Logger& logger() { return markweft::getLogger("vellumix.window"); }

std::string pathText(const fs::path& p) { return p.string(); }

bool endsWith(std::string_view s, std::string_view tail) {
  // The length is tested first, because the start of the substring is unsigned: for "ab" and
  // ".pdf" it would be 2 - 4 and wrap round.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Returns the dialog's response, or GTK_RESPONSE_NONE when no dialog has that id, which a caller
// testing for OK treats as a cancel. The dialog is hidden and not destroyed, so onImportClicked
// can still read its widgets and the next click can run it again.
int GtkViewModel::runUiDialog(std::string_view dialog) {
  GObject* dlg = object(dialog);
  if (!dlg || !GTK_IS_DIALOG(dlg)) return GTK_RESPONSE_NONE;
  int response;
  if (answerDialog) {
    response = answerDialog(dialog);
  } else {
    if (mainapp) gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(mainapp));
    response = gtk_dialog_run(GTK_DIALOG(dlg));
  }
  gtk_widget_hide(GTK_WIDGET(dlg));
  return response;
}

// Gives nullopt for any response but OK, so a caller can tell a cancel from a pick. `folder` wins
// over `save` when both are set, and `multiple` counts only when opening files.
std::optional<std::vector<fs::path>> GtkViewModel::fileChooser(const FileChooserRequest& req) {
  if (answerFileChooser) return answerFileChooser(req);
  const GtkFileChooserAction action = req.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : req.save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                 : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string okLabel = req.folder ? _("Select") : req.save ? _("Create") : _("_Open");
  GtkWidget* dlg = gtk_file_chooser_dialog_new(_(req.title).c_str(), nullptr, action, _("_Cancel").c_str(),
                                               GTK_RESPONSE_CANCEL, okLabel.c_str(), GTK_RESPONSE_OK, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dlg);
  gtk_window_set_default_size(GTK_WINDOW(dlg), 400, 300);
  if (!req.folder && !req.save) gtk_file_chooser_set_select_multiple(chooser, req.multiple);
  if (req.basedir) gtk_file_chooser_set_current_folder(chooser, req.basedir->c_str());
  if (req.save) {
    // GTK asks before an existing file is accepted, so a path that comes back from this dialog is
    // one the user agreed to replace.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser,
                                      req.defaultSaveName.value_or(std::string(DefaultArchiveSaveName)).c_str());
  }
  if (req.preview) {
    GtkWidget* image = gtk_image_new();
    gtk_file_chooser_set_preview_widget(chooser, image);
    g_signal_connect(chooser, "update-preview", G_CALLBACK(updatePreview), image);
  }
  for (const auto& f : req.filters) {
    // Added before it is made the current filter, because adding is what gives it an owner.
    GtkFileFilter* filter = makeFilter(f);
    gtk_file_chooser_add_filter(chooser, filter);
    if (f.isDefault) gtk_file_chooser_set_filter(chooser, filter);
  }
  std::optional<std::vector<fs::path>> out;
  if (gtk_dialog_run(GTK_DIALOG(dlg)) == GTK_RESPONSE_OK) {
    out.emplace();
    // GTK hands over both the list and its strings: each name is freed once it is copied into a
    // path, and the cells are freed after the loop. This has to happen before the dialog is
    // destroyed.
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* l = names; l; l = l->next) {
      out->emplace_back(static_cast<const char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(names);
    if ((req.folder || req.save) && out->size() > 1) out->resize(1);
  }
  gtk_widget_destroy(dlg);
  return out;
}

// ---- PDF pickers ----

bool GtkViewModel::onFrontPDFsClicked(const SignalCall&) { return _onPDFClicked("onFrontPDFsClicked"), true; }
// Like its neighbours, it passes its own name as the key to its picker entry. The text must match
// that entry, since _onPDFClicked returns without opening a chooser for a name it cannot find.
bool GtkViewModel::onBackPDFsClicked(const SignalCall&) { return _onPDFClicked("onBackPDFsClicked"), true; }
bool GtkViewModel::onWatermarkPDFclicked(const SignalCall&) { return _onPDFClicked("onWatermarkPDFclicked"), true; }
bool GtkViewModel::onPageBorderPDFclicked(const SignalCall&) {
  return _onPDFClicked("onPageBorderPDFclicked"), true;
}
bool GtkViewModel::onSectionHeaderPDFclicked(const SignalCall&) {
  return _onPDFClicked("onSectionHeaderPDFclicked"), true;
}
bool GtkViewModel::onEndOfBookPDFclicked(const SignalCall&) { return _onPDFClicked("onEndOfBookPDFclicked"), true; }
bool GtkViewModel::onVerseDecoratorPDFclicked(const SignalCall&) {
  return _onPDFClicked("onVerseDecoratorPDFclicked"), true;
}

bool GtkViewModel::onSelectDiffPDFclicked(const SignalCall&) {
  _onPDFClicked("onSelectDiffPDFclicked");
  if (settingText(get("lb_diffPDF", std::string())).empty()) {
    set("lb_diffPDF", _("Previous PDF (_1)"), {.mod = false});
    makeLabelBold("l_selectDiffPDF", false);
  } else {
    makeLabelBold("l_selectDiffPDF", true);
  }
  return true;
}

// The shared body of the PDF buttons, steered by the picker entry: base folder, path field, one
// file or several, and which switch, label and button go with it. A cancel leaves the earlier
// choice as it was.
void GtkViewModel::_onPDFClicked(std::string_view handler) {
  const PdfPicker* p = findPdfPicker(handler);
  if (!p) return;
  fs::path base;
  switch (p->base) {
    case PdfPicker::Base::Project:
      if (project) base = project->path;
      break;
    case PdfPicker::Base::Watermarks:
      base = pycodedir() / "PDFassets" / "watermarks";
      break;
    case PdfPicker::Base::BorderArt:
      base = pycodedir() / "PDFassets" / "border-art";
      break;
    case PdfPicker::Base::PrintFolder:
      if (project) base = project->printPath(std::nullopt);
      break;
  }
  // The chooser opens at the present choice. The field may hold one path or a list, of which the
  // first counts.
  fs::path current = base;
  const PathValue& value = pathField(p->attr);
  if (const auto* one = std::get_if<Path>(&value); one && !one->empty()) current = one->path();
  if (const auto* many = std::get_if<std::vector<Path>>(&value); many && !many->empty()) current = many->front().path();
  std::error_code ec;
  // A file leads to the folder that holds it: "/a/b/x.pdf" starts in "/a/b". If that folder no
  // longer exists, the picker's base is used. The error_code form reports a path that cannot be
  // examined as no folder instead of throwing.
  fs::path start = fs::is_directory(current, ec) ? current : current.parent_path();
  if (start.empty() || !fs::is_directory(start, ec)) start = base;

  FileChooserRequest req{_(p->title), {{"PDF files", {"*.pdf"}, {"application/pdf"}, true}}, p->several};
  // `start` is empty when the base belongs to a project and none is open; the chooser then begins
  // in a folder of its own choice.
  if (!start.empty()) req.basedir = start;
  auto chosen = fileChooser(req);
  if (!chosen || chosen->empty()) return;
  // For an entry with a switch, picking a file also turns the feature on.
  if (p->checkbox) set("c_" + std::string(p->ident), true);
  std::vector<std::string> paths;
  for (const auto& c : *chosen) paths.push_back(pathText(c));
  if (p->several) {
    std::vector<Path> list;
    for (const auto& s : paths) list.emplace_back(s);
    setPathField(p->attr, list);
  } else {
    // Cut to one path before pickedPdfs is called, so that the label and tooltip show just the
    // file that is stored.
    paths.resize(1);
    setPathField(p->attr, Path(paths.front()));
  }
  const PickedPdfs shown = pickedPdfs(paths);
  ui().setTooltip(p->button, shown.tooltip);
  set("lb_" + std::string(p->ident), shown.label);
  changed();  // (the file is kept apart from the widgets: its choice is a change too)
}

// The bold look comes from the style class "changed", the same one that marks a changed expert
// option.
void GtkViewModel::makeLabelBold(std::string_view label, bool bold) {
  if (bold)
    ui().addClass(label, "changed");
  else
    ui().removeClass(label, "changed");
}

bool GtkViewModel::resetComparePDFfileToPrevious(const SignalCall&) {
  makeLabelBold("l_selectDiffPDF", false);
  set("btn_selectDiffPDF", std::string());
  // An empty variant is how a path field says that nothing is chosen.
  setPathField("diffPDF", std::monostate{});
  set("lb_diffPDF", _("Previous PDF (_1)"), {.mod = false});
  return true;
}

// ---- other pickers ----

bool GtkViewModel::onSelectScriptClicked(const SignalCall& call) {
  FileChooserRequest req{_("Select a Custom Script file"), scriptFilters(), false};
  if (project) req.basedir = project->printPath(cfgid);
  auto chosen = fileChooser(req);
  // A call without an emitter still needs a button for its tooltip, so the usual one is assumed.
  const std::string button = call.emitterId.empty() ? "btn_selectScript" : std::string(call.emitterId);
  // A cancel counts as choosing no script: the field is emptied, processing is switched off, and
  // the controls that need a script become insensitive.
  const bool picked = chosen && !chosen->empty();
  if (picked) {
    setPathField("customScript", Path(pathText(chosen->front())));
    set("c_processScript", true);
    ui().setTooltip(button, pathText(chosen->front()));
  } else {
    setPathField("customScript", std::monostate{});
    ui().setTooltip(button, "");
    set("c_processScript", false);
  }
  for (const char* id : {"r_when2processScript_before", "r_when2processScript_after", "btn_editScript"})
    ui().setSensitive(id, picked);
  return true;
}

bool GtkViewModel::onSelectXrFileClicked(const SignalCall& call) {
  FileChooserRequest req{_("Select a Custom Cross-Reference file"), xrefFilters(), false};
  // The cross-reference folder lies beside the project folder, not in it: for "/projects/ABC" the
  // chooser starts in "/projects/_Cross References".
  if (project) req.basedir = fs::path(project->path).parent_path() / "_Cross References";
  auto chosen = fileChooser(req);
  const std::string button = call.emitterId.empty() ? "btn_selectXrFile" : std::string(call.emitterId);
  // As with the script picker, a cancel drops the earlier file and turns the custom source off.
  if (chosen && !chosen->empty()) {
    setPathField("customXRfile", Path(pathText(chosen->front())));
    set("r_xrSource_custom", true);
    ui().setTooltip(button, pathText(chosen->front()));
  } else {
    setPathField("customXRfile", std::monostate{});
    ui().setTooltip(button, "");
    ui().set("r_xrSource_custom", false);
  }
  return true;
}

void GtkViewModel::loadConfig(const IniDocument& config, const LoadConfigOptions& opts) {
  // A whole configuration opened starts free of the locks and marks the
  // override files of the one before set; its own override files, read
  // after it, set theirs.  (A settings import that takes some categories
  // keeps the configuration's locks.)
  if (opts.clearvars && !opts.categories) unpaintUnlock();
  ViewModel::loadConfig(config, opts);
  // Every control that depends on a switch, as toggling the switches would
  // leave it: the values just loaded changed them without their handlers.
  if (opts.clearvars) {
    applyAllSensitivities();
    colorTabs();
  }
  // Read after the base class has loaded the configuration. The pointer is null when the field
  // holds no single path, so an unset field and an empty path both clear the tooltip.
  const auto* xr = std::get_if<Path>(&pathField("customXRfile"));
  if (!xr || xr->empty()) {
    ui().setTooltip("btn_selectXrFile", "");
    return;
  }
  set("r_xrSource_custom", true, {.skipmissing = true});
  ui().setTooltip("btn_selectXrFile", pathText(xr->path()));
}

bool GtkViewModel::onSelectModuleClicked(const SignalCall&) {
  FileChooserRequest req{_("Select a Lumora Module"), moduleFilters(), false};
  if (project) {
    std::error_code ec;
    fs::path mods = fs::path(project->path) / "Modules";
    // The project's Modules folder is preferred when it exists, and _Modules is the fallback.
    req.basedir = fs::is_directory(mods, ec) ? mods : fs::path(project->path) / "_Modules";
  }
  auto chosen = fileChooser(req);
  if (chosen && !chosen->empty()) {
    std::string path = pathText(chosen->front());
    // With a project open, the module is stored relative to it when saferelpath can give such a
    // path; otherwise the full path is kept. The label then shows the file name alone and the
    // tooltip the stored path.
    std::string rel = project ? saferelpath(path, project->path).value_or(path) : path;
    setPathField("moduleFile", Path(rel));
    set("lb_bibleModule", fs::path(rel).filename().string());
    ui().setTooltip("btn_chooseBibleModule", rel);
    set("r_book", std::string("module"));
  } else {
    set("r_book_single", true);
    set("lb_bibleModule", std::string());
    setPathField("moduleFile", std::monostate{});
    ui().setTooltip("btn_chooseBibleModule", "");
    set("r_book", std::string("single"));
  }
  // Done after both branches, since a pick and a cancel each set r_book.
  updateWindowTitle();
  set("c_layoutAnalysis", false);
  return true;
}

bool GtkViewModel::onSelectFigureFolderClicked(const SignalCall&) {
  auto chosen = fileChooser({_("Select the folder containing image files"), {}, false, true});
  // Unlike the script and module pickers, a cancel here keeps the folder chosen before and its
  // switch.
  if (!chosen || chosen->empty()) return true;
  setPathField("customFigFolder", Path(pathText(chosen->front())));
  set("lb_selectFigureFolder", pathText(chosen->front()));
  set("c_useCustomFolder", true);
  return true;
}

bool GtkViewModel::onSelectTargetFolderClicked(const SignalCall&) {
  auto chosen = fileChooser({_("Select a folder to extract the settings into"), {}, false, true});
  if (chosen && !chosen->empty()) {
    setPathField("impTargetFolder", Path(pathText(chosen->front())));
    set("lb_tgtFolder", pathText(chosen->front()));
  }
  // Also runs after a cancel, so the OK button is worked out anew from whatever target is in
  // place.
  setImportButtonOKsensitivity(ui());
  return true;
}

// ---- settings import ----

bool GtkViewModel::onImportOkSensitivity(const SignalCall& call) {
  // A source or target choice also decides which of its controls are usable.
  if (radioMember(call.emitterId)) sensiVisible(sensitivityKey(call.emitterId));
  setImportButtonOKsensitivity(ui());
  return false;
}

bool GtkViewModel::onImportSegmentClicked(const SignalCall& call) {
  if (!call.emitterId.empty()) sensiVisible(sensitivityKey(call.emitterId));
  const std::string page = importSegmentPage(call.emitterId);
  GObject* nb = object("nbk_Import");
  GObject* pg = object(page);
  if (nb && pg && GTK_IS_NOTEBOOK(nb) && GTK_IS_WIDGET(pg)) {
    int n = gtk_notebook_page_num(GTK_NOTEBOOK(nb), GTK_WIDGET(pg));
    // gtk_notebook_page_num gives -1 for a widget that is no page of this notebook, and GTK would
    // take -1 as a request for the last page.
    if (n >= 0) gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), n);
  }
  setImportButtonOKsensitivity(ui());
  return false;
}

bool GtkViewModel::onSelectPDForZIPfileToImport(const SignalCall& call) {
  FileChooserRequest req{_("Select a PDF (or ZIP archive) to import the settings from"), pdfOrZipFilters(), false};
  if (project) req.basedir = project->printPath(std::nullopt);
  auto chosen = fileChooser(req);
  const std::string button = call.emitterId.empty() ? "btn_impSource_pdf" : std::string(call.emitterId);
  // A cancel goes back to importing from a configuration, and the field, tooltip and label are
  // cleared together so that they do not show a source no longer in use.
  if (!chosen || chosen->empty()) {
    set("r_impSource_config", true);
    setPathField("impSourcePDF", std::monostate{});
    ui().setTooltip(button, "");
    set("lb_impSource_pdf", std::string());
    setImportButtonOKsensitivity(ui());
    return true;
  }
  const fs::path file = chosen->front();
  std::optional<std::string> zip;
  // A throw and an empty result end in the same message; the cause goes to the debug log. No
  // setting is touched until settings have been found, so an unsuitable file leaves the earlier
  // source in place. The bytes serve only as a test here: onImportClicked reads the file again.
  try {
    zip = getPDFconfig(file);
  } catch (const std::exception& e) {
    MW_DEBUG(logger(), "No settings in " + file.string() + ": " + e.what());
  }
  if (!zip) {
    doError(_("PDF/ZIP Import Config Error"),
            _("Cannot find any settings to import from the selected file.") + "\n\n" +
                _("If importing from a PDF (created with Vellumix version 2.3 or later) check ") +
                _("if it was created with 'Include Config Settings Within PDF' option enabled."));
    return true;
  }
  set("r_impSource_pdf", true);
  setPathField("impSourcePDF", Path(pathText(file)));
  ui().setTooltip(button, pathText(file));
  set("lb_impSource_pdf", pickedFileLabel(pathText(file)));
  setImportButtonOKsensitivity(ui());
  return true;
}

namespace {

gboolean notImportRow(GtkTreeModel* model, GtkTreeIter* it, gpointer) {
  gchar* guid = nullptr;
  // GTK hands out a copy of the string, which is freed after the comparison. A row whose guid is
  // still null counts as an ordinary project and stays visible.
  gtk_tree_model_get(model, it, 1, &guid, -1);
  const bool importRow = guid && std::string_view(guid) == kImportRowGuid;
  g_free(guid);
  return !importRow;
}

}  // namespace

void GtkViewModel::importListsWithoutImportRow() {
  GObject* store = object("ls_projects");
  if (!store || !GTK_IS_TREE_MODEL(store)) return;
  for (const char* id : {"fcb_impProject", "ecb_targetProject"}) {
    GObject* combo = object(id);
    if (!combo || !GTK_IS_COMBO_BOX(combo)) continue;
    GtkTreeModel* current = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    // A combo that already has its filter is skipped, so calling this each time the dialog opens
    // does not stack one filter on another.
    if (current && GTK_IS_TREE_MODEL_FILTER(current)) continue;
    // A filter follows the project list as it changes.
    GtkTreeModel* filter = gtk_tree_model_filter_new(GTK_TREE_MODEL(store), nullptr);
    gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(filter), notImportRow, nullptr, nullptr);
    gtk_combo_box_set_model(GTK_COMBO_BOX(combo), filter);
    // The combo holds its own reference to the filter, so the one from creating it is dropped.
    g_object_unref(filter);
  }
}

bool GtkViewModel::onImportClicked(const SignalCall&) {
  // Must come before the target project is set below, because giving a combo a new model drops its
  // active row.
  importListsWithoutImportRow();
  setImportButtonOKsensitivity(ui());
  if (project) set("ecb_targetProject", project->prjid, {.mod = false});
  if (cfgid) set("ecb_targetConfig", *cfgid, {.mod = false});
  if (runUiDialog("dlg_importSettings") != ResponseOk) return true;

  const bool fromPdf = widgetBoolean(get("r_impSource_pdf", false));
  const bool toFolder = widgetBoolean(get("r_impTarget_folder", false));
  // One of three kinds fills this: ZipBytes for a PDF, ZipFile for another archive, UnzipDir for a
  // saved configuration. The bytes or the path are kept beside it, because unpacking into a folder
  // starts from them and not from the source object.
  std::unique_ptr<ZipSource> source;
  std::optional<std::string> prefix;
  std::string zipBytes;  // an embedded zip, kept for unpacking
  std::optional<fs::path> zipPath;
  std::error_code ec;
  try {
    const PathValue& src = pathField("impSourcePDF");
    const Path* srcPath = std::get_if<Path>(&src);
    if (fromPdf && srcPath && !srcPath->empty() && fs::is_regular_file(srcPath->path(), ec)) {
      if (endsWith(srcPath->str(), ".pdf")) {
        if (auto bytes = getPDFconfig(srcPath->path())) {
          zipBytes = *bytes;
          source = std::make_unique<ZipBytes>(zipBytes, srcPath->path().filename().string());
        }
      } else {
        zipPath = srcPath->path();
        auto zf = std::make_unique<ZipFile>(*zipPath);
        // Only a separate archive is searched for the place of the project within it; for a PDF or
        // a folder the prefix stays unset.
        prefix = findProjectInArchive(*zf);
        source = std::move(zf);
      }
    } else if (!fromPdf) {
      std::optional<Project> prj = _getProject("fcb_impProject");
      // When the list gives no project, the combo's text is tried as a project id.
      if (!prj && prjTree) prj = prjTree->findProject(settingText(get("fcb_impProject", std::string(), {.sub = 0})));
      if (prj) {
        std::string cfg = settingText(get("ecb_impConfig", std::string()));
        // An empty configuration name means "Default".
        if (cfg.empty()) cfg = "Default";
        std::string folder = prj->srcPath(cfg);
        if (!folder.empty()) source = std::make_unique<UnzipDir>(folder);
      }
    }
  } catch (const std::exception& e) {
    // A source that cannot be read ends the import here, before a target folder or configuration
    // has been written to.
    doError(_("The settings cannot be read"), exceptionKind(e) + ": " + e.what());
    return true;
  }

  std::string report;
  if (source) {
    try {
      if (toFolder) {
        const PathValue& tgt = pathField("impTargetFolder");
        const Path* folder = std::get_if<Path>(&tgt);
        if (folder && !folder->empty()) {
          // An existing folder is no error. This form throws on failure, which leads to the
          // message in the catch below.
          fs::create_directories(folder->path());
          // The kind of source decides who unpacks: a folder source extracts itself, a zip file
          // goes by its path, and what remains is the zip embedded in a PDF, held in zipBytes.
          if (auto* dir = dynamic_cast<UnzipDir*>(source.get()))
            dir->extractall(folder->path());
          else if (zipPath)
            extractZip(*zipPath, folder->path());
          else
            extractZipBytes(zipBytes, folder->path(), source->filename());
          report = fillPositional(_("Exported Settings to: {}"), {folder->str()});
        } else {
          report = _("Undefined target folder. Could not export settings!");
        }
      } else {
        std::optional<Project> tgt = _getProject("ecb_targetProject");
        // A typed project id (no row chosen) is looked up by its id.
        if (!tgt && prjTree) tgt = prjTree->findProject(settingText(get("ecb_targetProject", std::string())));
        const std::string tgtCfg = settingText(get("ecb_targetConfig", std::string()));
        if (!tgt || tgtCfg.empty()) {
          report = _("Undefined target project or configuration. Could not import settings!");
        } else {
          importConfig(*source, prefix, *tgt, tgtCfg);
          // Both calls come after importConfig, so they meet the configuration already written.
          // The list is refreshed only when the target is the open project, which is told by guid
          // and not by project id.
          if (project && tgt->guid == project->guid) updateSavedConfigList();
          setPrjConfig(tgt->prjid, tgt->guid, tgtCfg);
          report = fillPositional(_("Imported Settings into: {}::{}"), {tgt->prjid, tgtCfg});
        }
      }
    } catch (const std::exception& e) {
      doError(_("The settings could not be imported"), exceptionKind(e) + ": " + e.what());
      return true;
    }
  }
  // Either switch can bring in pictures, so either one has the picture list rebuilt.
  if (widgetBoolean(get("c_impPictures", false)) || widgetBoolean(get("c_impEverything", false))) updatePicList();
  if (!fileViews.empty()) loadViewerPage(ui().currentPage("nbk_Viewer"), true);
  // The report is empty when there was no source to import from, and then no status is shown.
  if (!report.empty()) doStatus(report);
  return true;
}

bool GtkViewModel::onResetCurrentConfigClicked(const SignalCall&) {
  resetToInitValues(false);
  return true;
}

// ---- unpacking and archives ----

bool GtkViewModel::btnUnpackClicked(const SignalCall&) {
  auto chosenFile = [&](std::string_view id) -> std::optional<fs::path> {
    GObject* o = object(id);
    if (!o || !GTK_IS_FILE_CHOOSER(o)) return std::nullopt;
    // The name is null when nothing is chosen yet. Otherwise the string belongs to the caller and
    // is freed once the path has its copy.
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(o));
    if (!name) return std::nullopt;
    fs::path p(name);
    g_free(name);
    return p;
  };
  auto file = chosenFile("btn_pdfZip2unpack");
  auto folder = chosenFile("btn_unpack2folder");
  // Both choices are needed; with one missing, the click has no effect.
  if (!file || !folder) return true;
  std::optional<std::string> zip;
  try {
    // An exception is treated like a file without settings: `zip` stays empty and the status
    // message below covers both.
    zip = getPDFconfig(*file);
  } catch (const std::exception&) {
  }
  if (!zip) {
    doStatus(_(std::string(NotAVellumixPdfMessage)));
    return true;
  }
  try {
    // Not used further: building the reader first lets bytes it refuses throw before extraction
    // writes to the folder. A FileAccessError gets the same message as a file without settings,
    // while other failures are shown as errors with their kind.
    ZipBytes check(*zip, file->filename().string());
    extractZipBytes(*zip, *folder, file->filename().string());
  } catch (const FileAccessError&) {
    doStatus(_(std::string(NotAVellumixPdfMessage)));
    return true;
  } catch (const std::exception& e) {
    doError(_("The settings could not be unpacked"), exceptionKind(e) + ": " + e.what());
    return true;
  }
  doStatus(_(std::string(UnpackedMessage)));
  openWithDesktop(*folder);
  return true;
}

bool GtkViewModel::onCreateZipArchiveClicked(const SignalCall& call) {
  if (!project) return true;
  FileChooserRequest req{_("Select the location and name for the Archive file"), zipFilters(), false, false, true};
  req.basedir = project->printPath(std::nullopt);
  // The suggested name is made from the project id and the configuration; without a configuration
  // the second part is empty.
  req.defaultSaveName = archiveFileName(project->prjid, cfgid.value_or(""));
  auto chosen = fileChooser(req);
  if (!chosen || chosen->empty()) {
    doStatus(_("No Archive File Created"));
    return true;
  }
  const fs::path target = chosen->front();
  if (!call.emitterId.empty()) ui().setTooltip(call.emitterId, pathText(target));
  ErrorOptions letter;
  letter.copy2clip = true;
  try {
    // createArchive may return nothing without throwing, and then no folder is opened. When it
    // succeeds, the folder opened is taken from the path it returns and not from the one asked
    // for.
    if (auto made = createArchive(target)) openWithDesktop(made->parent_path());
  } catch (const std::exception& e) {
    doError(exceptionKind(e) + ": " + e.what(), std::nullopt, letter);
  }
  return true;
}

bool GtkViewModel::onEditAdjListClicked(const SignalCall&) {
  GObject* main = object("nbk_Main");
  GObject* viewer = object("tb_Viewer");
  if (main && viewer && GTK_IS_NOTEBOOK(main) && GTK_IS_WIDGET(viewer)) {
    int n = gtk_notebook_page_num(GTK_NOTEBOOK(main), GTK_WIDGET(viewer));
    // As in onImportSegmentClicked, -1 must not get through, or the last page would open.
    if (n >= 0) gtk_notebook_set_current_page(GTK_NOTEBOOK(main), n);
  }
  set("nbk_Viewer", 1, {.mod = false});
  // The number must agree with the page selected just above, so that the page shown is the one
  // loaded.
  if (!fileViews.empty()) loadViewerPage(1);
  return true;
}

bool GtkViewModel::ontv_sizeallocate(const SignalCall& call) {
  if (!call.emitter || !GTK_IS_TEXT_VIEW(call.emitter)) return false;
  GtkTextView* tv = GTK_TEXT_VIEW(call.emitter);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(tv);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  // Repeated at each size change, so a view whose text grows keeps its end in sight. With
  // alignment off and no margin, GTK scrolls only as far as needed to bring the end into view.
  gtk_text_view_scroll_to_iter(tv, &end, 0.0, FALSE, 0, 0);
  return false;
}

}  // namespace vellumix
