// Outside material brought into the window: a scripture text bundle becomes
// a project of the program's own project tree, the sample project is
// installed for a user without projects, and image sets are installed from
// a file or downloaded.  Every zip is unpacked through the landed importers
// (UnpackBundle, unpackImageset), which keep every member inside its
// target; downloads go through services/download.h.
#include <gtk/gtk.h>

#include <system_error>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/editors/gui/thumbnaildialog.h"
#include "vellumix/editors/picselect.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_debug.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/textprep/dbl.h"
#include "vellumix/windowlogic/viewlists.h"
#include "vellumix/windowlogic/windowlinks.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.window"); }

// Collects column 0 of each row in store order, so an index in the result is also a row position.
// A null text becomes an empty string rather than being skipped, which keeps those positions
// aligned. A null object or one that is no tree model gives an empty list.
std::vector<std::string> storeIds(GObject* store) {
  std::vector<std::string> ids;
  if (!store || !GTK_IS_TREE_MODEL(store)) return ids;
  GtkTreeModel* m = GTK_TREE_MODEL(store);
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
    gchar* id = nullptr;
    gtk_tree_model_get(m, &it, 0, &id, -1);
    ids.emplace_back(id ? id : "");
    // gtk_tree_model_get hands out a newly allocated copy of the string, so each pass has to free
    // its own.
    g_free(id);
  }
  return ids;
}

// Expects a valid list store, which insertProjectRow has checked beforehand. The test is on the
// guid in column 1 and not on the visible text, so a store with fewer than two columns answers
// false.
bool lastRowIsImport(GObject* store) {
  GtkTreeModel* m = GTK_TREE_MODEL(store);
  const int n = gtk_tree_model_iter_n_children(m, nullptr);
  GtkTreeIter it;
  if (n == 0 || gtk_tree_model_get_n_columns(m) < 2 || !gtk_tree_model_iter_nth_child(m, &it, nullptr, n - 1))
    return false;
  gchar* guid = nullptr;
  gtk_tree_model_get(m, &it, 1, &guid, -1);
  const bool importRow = guid && std::string_view(guid) == kImportRowGuid;
  g_free(guid);
  return importRow;
}

// Inserts a project row into a list store kept sorted without regard to
// case; a store that has the id already is left alone.
void insertProjectRow(GObject* store, const std::string& prjid, const std::string& guid) {
  if (!store || !GTK_IS_LIST_STORE(store)) return;
  std::vector<std::string> ids = storeIds(store);
  // The project list's "Import..." row stays last.
  if (!ids.empty() && lastRowIsImport(store)) ids.pop_back();
  // With the rows Alpha, Gamma and the import row, ids holds two entries here, so Zeta gets index
  // 2. That is the import row's own position, and inserting there pushes it down to 3.
  auto at = sortedInsertIndex(ids, prjid);
  if (!at) return;
  GtkListStore* ls = GTK_LIST_STORE(store);
  GtkTreeIter it;
  gtk_list_store_insert(ls, &it, static_cast<int>(*at));
  const int columns = gtk_tree_model_get_n_columns(GTK_TREE_MODEL(store));
  gtk_list_store_set(ls, &it, 0, prjid.c_str(), 1, guid.c_str(), -1);
  // Columns 2 and 3 are written only where the store has them; the row already carries its id and
  // guid by then.
  if (columns >= 4) gtk_list_store_set(ls, &it, 2, 400, 3, "#000000", -1);
}

}  // namespace

// ---- text bundles ----

bool GtkViewModel::onLocateDBLbundleClicked(const SignalCall& call) {
  FileChooserRequest req{_("Select a DBL Bundle file"),
                         {{"DBL Bundles", {"*.zip"}, {"text/plain"}, true}, {"All Files", {"*"}, {}, false}},
                         false};
  if (prjTree && !prjTree->treedirs.empty()) req.basedir = fs::path(prjTree->treedirs.front()) / "Bundles";
  auto chosen = fileChooser(req);
  // A direct call may carry no emitter id; the tooltip then goes to the dialog's own locate
  // button.
  const std::string button = call.emitterId.empty() ? "btn_locateDBLbundle" : std::string(call.emitterId);
  if (!chosen || chosen->empty()) {
    set("lb_DBLbundleFilename", std::string());
    set("t_DBLprojName", std::string(), {.mod = false});
    // Cancelling also drops an earlier choice. The name field has just been emptied, and if the
    // user types an id anyway, onImportProject finds no file and answers false.
    DBLfile.reset();
    ui().setTooltip(button, "");
    return true;
  }
  const fs::path file = chosen->front();
  // Stored before the id is looked up, so a zip whose id cannot be read still counts as chosen and
  // the user can type an id by hand.
  DBLfile = file;
  set("lb_DBLbundleFilename", file.filename().string());
  std::optional<std::string> proposed;
  try {
    proposed = GetDBLName(file);
  } catch (const std::exception& e) {
    MW_DEBUG(logger(), "No project id from " + file.string() + ": " + e.what());
  }
  // The callback tells which ids are taken: when the bundle proposes enXYZ and the tree already
  // has that project, the field shows enXYZ1. Without a project tree no id counts as taken.
  std::string id = proposed ? uniqueProjectId(*proposed, [this](const std::string& p) {
    return prjTree && prjTree->findProject(p).has_value();
  })
                            : std::string();
  set("t_DBLprojName", id, {.mod = false});
  ui().setTooltip(button, file.string());
  return true;
}

// Three answers: true when the bundle was unpacked and its project opened, false when the dialog
// was cancelled, no file is chosen or unpacking failed, and nullopt when OK was pressed with a
// blank name.
std::optional<bool> GtkViewModel::onImportProject() {
  const int response = runUiDialog("dlg_DBLbundle");
  if (response != GTK_RESPONSE_OK) return false;
  const std::string prjid = markweft::strip(settingText(get("t_DBLprojName", std::string())));
  if (prjid.empty()) return std::nullopt;
  if (!ui().isSensitive("btn_locateDBLbundle") || !DBLfile) return false;
  // A bundle that cannot be unpacked is reported, and the caller keeps the
  // previous project chosen.
  return _expandDBLBundle(prjid, *DBLfile);
}

// Unpacks into the tree's writeable folder under the given id and opens the result as the current
// project. The open project changes only after unpacking has succeeded.
bool GtkViewModel::_expandDBLBundle(const std::string& prjid, const fs::path& dblfile) {
  std::optional<std::string> tdir = prjTree ? prjTree->findWriteable() : std::nullopt;
  bool done = false;
  std::string why;
  if (tdir) {
    try {
      done = UnpackBundle(dblfile, prjid, *tdir);
    } catch (const std::exception& e) {
      why = exceptionKind(e) + ": " + e.what();
    }
  }
  // No writeable folder, a false result and an exception all arrive here and share one message;
  // only an exception adds its kind and text as a further line.
  if (!done) {
    doError(_("Faulty Scripture Text Bundle"),
            _("Check if you have selected a valid scripture text bundle (ZIP) file.") + (why.empty() ? "" : "\n" + why));
    return false;
  }
  // done can be true only when tdir was found, so the dereference holds.
  _selectProject(prjid, *tdir);
  return true;
}

// Needs a non-null prjTree; both callers obtain tdir from it first. The project is registered and
// listed before setPrjid opens it, and the id and guid used are those addProject returned.
void GtkViewModel::_selectProject(const std::string& prjid, const fs::path& tdir) {
  ProjectDir added = prjTree->addProject(prjid, (tdir / prjid).string());
  for (const char* store : {"ls_projects", "ls_digprojects", "ls_strongsfallbackprojects"})
    insertProjectRow(object(store), added.prjid, added.guid);
  // The interface level is noted before the project opens and applied again afterwards, so
  // switching projects leaves the user at the same level.
  const int level = uilevel;
  setPrjid(added.prjid, added.guid);
  set_uiChangeLevel(level);
}

bool GtkViewModel::onInstallSampleClicked(const SignalCall&) {
  std::optional<std::string> tdir = prjTree ? prjTree->findWriteable() : std::nullopt;
  std::optional<fs::path> resources = downloads.resourcesDir ? downloads.resourcesDir : getResourcesDir();
  // The dialog is hidden before the checks, so it closes even when there is no writeable folder or
  // no resources folder.
  if (GObject* dlg = object("dlg_DBLbundle"); dlg && GTK_IS_WIDGET(dlg)) gtk_widget_hide(GTK_WIDGET(dlg));
  if (!tdir || !resources) return true;
  try {
    if (UnpackBundle(*resources / downloads.sampleZip, downloads.sampleId, *tdir))
      _selectProject(downloads.sampleId, *tdir);
  } catch (const std::exception& e) {
    // The window stays without a project; the log says why.
    MW_WARNING(logger(), "The sample project could not be installed: " + std::string(e.what()));
  }
  return true;
}

// ---- image sets ----

bool GtkViewModel::onLocateImageSetClicked(const SignalCall& call) {
  FileChooserRequest req{_("Select an Image Set file"),
                         {{"Image Sets", {"*.zip"}, {"text/plain"}, true}, {"All Files", {"*"}, {}, false}},
                         false};
  if (project) req.basedir = fs::path(project->path) / "Bundles";
  auto chosen = fileChooser(req);
  const std::string button = call.emitterId.empty() ? "btn_locateImageSet" : std::string(call.emitterId);
  if (!chosen || chosen->empty()) {
    set("lb_imageSetFilename", std::string());
    ui().setTooltip(button, "");
    // With no file remembered, onImageSetClicked does nothing unless the download box is ticked.
    imgsetfile.reset();
    return true;
  }
  imgsetfile = chosen->front();
  set("lb_imageSetFilename", imgsetfile->filename().string());
  ui().setTooltip(button, imgsetfile->string());
  return true;
}

// Returns true only when the terms were shown and agreed to. A missing readme and a refusal both
// give false, and the caller then deletes the set's folder.
bool GtkViewModel::displayReadmeFile(const std::string& name, const fs::path& folder) {
  const fs::path readme = folder / "readme.txt";
  std::string text;
  try {
    text = markweft::readFileBytes(readme.string());
  } catch (const std::exception&) {
    doError(_("Error: readme.txt not found."),
            _("The file containing the terms and conditions of use for these images could not be located. "
              "Therefore the '") +
                name + _("' image set will be deleted."));
    return false;
  }
  const std::string body = imageSetTermsText(name, text);
  const std::string title = _("Do you agree to the terms and conditions of use?");
  // When set, confirmTerms answers in place of the message box and receives the same title and
  // body.
  if (confirmTerms) return confirmTerms(title, body);
  GtkWidget* box = gtk_message_dialog_new(mainapp ? GTK_WINDOW(mainapp) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_YES_NO, "%s", title.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(box), 400, 300);
  // The terms come from the image set, so they are passed as an argument to "%s"; a percent sign
  // in them would otherwise be read as a format directive.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", body.c_str());
  // Closing the box without pressing a button counts as a refusal, since only the Yes response
  // gives true.
  const bool yes = gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_YES;
  gtk_widget_destroy(box);
  return yes;
}

// Runs the dialog, obtains a zip by download or from imgsetfile, unpacks it, asks for the terms,
// then lists and selects the set. Every exit returns true; the outcome reaches the user through
// the status line or an error dialog.
bool GtkViewModel::onImageSetClicked(const SignalCall&) {
  if (runUiDialog("dlg_getImageSet") != GTK_RESPONSE_OK) return true;
  const bool download = widgetBoolean(get("c_downloadImages", false));
  fs::path zip;
  if (download) {
    // Downloads respect the user's no-internet choice like every other use
    // of the internet.
    if (internetForbidden()) {
      deniedInternet();
      return true;
    }
    // The download blocks the main loop, so pending events are run right after the text is set;
    // otherwise the message might not be drawn until the download is over.
    doStatus(fillPositional(_("Downloading Image Set: '{}'   Please wait..."), {downloads.imageSetZip}));
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    const fs::path folder = userDataDir() / "zips";
    zip = folder / downloads.imageSetZip;
    try {
      // The server string is joined directly to the path, so it has to end with a slash.
      downloadFile(downloads.server + "downloads/r/vellumix/" + downloads.imageSetZip, zip, downloads.options);
    } catch (const std::exception& e) {
      MW_WARNING(logger(), e.what());
      doStatus(_("ERROR: Downloading Image Set failed. Check internet connection and try again."));
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      return true;
    }
    ui().setVisible("bx_statusMsgBar", false);
  } else {
    if (!imgsetfile) return true;
    zip = *imgsetfile;
  }

  // The result has three states: nullopt for a failed install, an empty string for plain pictures
  // unpacked into the project, and otherwise the name of the set, which is also its folder under
  // imageSetsDir().
  std::optional<std::string> name;
  try {
    name = unpackImageset(zip, project ? fs::path(project->path) : fs::path());
  } catch (const std::exception& e) {
    MW_WARNING(logger(), "Image set " + zip.string() + ": " + e.what());
  }
  if (!name) {
    if (download)
      doError(_("Failed Image Set"), _("The Image Set failed to download and/or install."));
    else
      doError(_("Faulty Image Set"), _("Please check that you have selected a valid Image Set (ZIP) file."));
    return true;
  }
  // A zip holding just a.PNG and b.PNG ends here: there are no terms to accept and no set to list,
  // and the pictures lie in the project's local/figures.
  if (name->empty()) {
    doStatus(fillPositional(_("Unzipped images to {}"),
                            {(fs::path(project ? project->path : "") / "local" / "figures").string()}));
    return true;
  }
  // The set is already on disk when the terms are shown, so refusing them means removing the
  // folder again.
  const fs::path setdir = imageSetsDir() / *name;
  if (!displayReadmeFile(*name, setdir)) {
    std::error_code ec;
    fs::remove_all(setdir, ec);
    if (ec || fs::exists(setdir))
      doStatus(fillPositional(_("Cannot delete folder from disk! Image Set: {}"), {*name}));
    else
      doStatus(fillPositional(_("Image Set '{}' removed due to not agreeing to terms and conditions of use."),
                              {*name}));
    return true;
  }
  std::vector<std::string> names;
  for (const auto& r : ui().rows("ecb_artPictureSet")) names.push_back(r.text);
  // Installing Alpha beside beta gives index 0, and gamma after those two gives 2. A set listed
  // already gives no index, so installing it again selects the existing row without adding a
  // second.
  if (auto at = sortedInsertIndex(names, *name)) {
    if (GObject* combo = object("ecb_artPictureSet"); combo && GTK_IS_COMBO_BOX_TEXT(combo))
      gtk_combo_box_text_insert(GTK_COMBO_BOX_TEXT(combo), static_cast<int>(*at), nullptr, name->c_str());
  }
  set("ecb_artPictureSet", *name, {.mod = false});
  doStatus(fillPositional(_("Installed the downloaded Image Set: {}"), {*name}));
  // The picture chooser of the picture pages, when the window has it.
  if (auto chooser = findHandler("onGetPicturesClicked")) runHandler(*chooser, {}, "onGetPicturesClicked");
  return true;
}

// ---- the image-set picker ----

std::optional<std::vector<SelectedImage>> GtkViewModel::runImagePicker() {
  // Gives nullopt when the window lacks the picker's dialog or its grid; otherwise the result is
  // whatever the picker's run() returns.
  GObject* dlg = object("dlg_imagePicker");
  GObject* grid = object("box_images");
  if (!dlg || !GTK_IS_DIALOG(dlg) || !grid || !GTK_IS_GRID(grid)) return std::nullopt;
  // The level lists name only the picker's status line; the picker needs
  // every one of its controls at every level.
  showDialogControls("dlg_imagePicker");
  if (GTK_IS_BIN(dlg)) tidyAfterLevel(gtk_bin_get_child(GTK_BIN(dlg)));
  ThumbnailHost host;
  // The host holds plain pointers to the view and its ui, and its callbacks capture this, so a
  // picker must not be used once the view is gone.
  host.view = this;
  host.ui = &ui();
  host.object = [this](std::string_view id) { return object(id); };
  host.installImageSet = [this] { onImageSetClicked({}); };
  host.lang = lang;
  host.runDialog = [this](GtkWidget* d) {
    // When answerImagePicker is set, it receives the picker and supplies the response, and no
    // modal loop is started.
    if (answerImagePicker && thumbnails) return answerImagePicker(*thumbnails);
    if (mainapp) gtk_window_set_transient_for(GTK_WINDOW(d), GTK_WINDOW(mainapp));
    return gtk_dialog_run(GTK_DIALOG(d));
  };
  // Assignment alone would build the new picker before releasing the old one, which is why the
  // reset is a step of its own.
  thumbnails.reset();  // a picker lets go of the dialog's widgets before the next takes them
  thumbnails = std::make_shared<ThumbnailDialog>(GTK_WIDGET(dlg), std::move(host), GTK_WIDGET(grid), 5);
  return thumbnails->run();
}

}  // namespace vellumix
