// The Pictures page: the picture list editor in the window, the position
// lists of the picture form and of the sidebar and map position dialog, the
// picture checks, the credit dialog and the page's options.  The decisions
// are plain functions (editors/picform.h); this file reads and writes the
// widgets.  GUI thread only.
#include <gtk/gtk.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "vellumix/editors/gui/piclistview.h"
#include "vellumix/editors/picform.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/editors/picselect.h"
#include "vellumix/editors/picseries.h"
#include "vellumix/gui/gtkuiport.h"
#include "vellumix/gui/gtkutils.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/model/setting.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"

namespace fs = std::filesystem;

namespace vellumix {
namespace {

// A none value becomes empty text, so callers can test for "nothing there" with a single empty()
// before they parse or compare.
std::string valueText(const SettingValue& v) { return v.isNone() ? std::string() : settingText(v); }

// The columns each page of the picture notebook shows, by the page id's end.
const std::vector<std::string>& allColumns() {
  static const std::vector<std::string> c = {"anchor", "caption", "file", "frame",   "scale", "posn",
                                             "ref",    "mirror",  "caption2", "desc", "copy",  "media"};
  return c;
}

// The key is the part of the page id that onPLpageChanged() cuts off after the last underscore. A
// key not named here falls through to the full set, so a new notebook page shows every column
// until it gets its own line.
std::vector<std::string> columnsOfPage(const std::string& page) {
  if (page == "settings") return {"anchor", "caption", "desc"};
  if (page == "checklist") return {"anchor", "caption", "file", "desc"};
  return allColumns();
}

// Null and non-object input give null, so lookups can be nested without a test at each level, as
// seriesMedia() does. The result points into the document that was passed in and is valid only as
// long as that document is neither changed nor destroyed.
const nlohmann::json* member(const nlohmann::json* j, const std::string& key) {
  if (!j || !j->is_object()) return nullptr;
  auto it = j->find(key);
  return it == j->end() ? nullptr : &*it;
}

// A member of the wrong type, such as a number, is treated like a missing one and gives the
// default, so a badly typed entry does not throw here.
std::string textMember(const nlohmann::json* j, const std::string& key, const std::string& dflt) {
  const nlohmann::json* m = member(j, key);
  return m && m->is_string() ? m->get<std::string>() : dflt;
}

}  // namespace

// The window as the picture editor sees it.
class GtkViewModel::PicHost : public PicListHost {
 public:
  explicit PicHost(GtkViewModel& v) : v_(v) {}
  UiPort& ui() override { return v_.ui(); }
  GObject* object(std::string_view id) override { return v_.object(id); }
  // Only r_image is worked out from a widget; other ids go to the view model's get(). If
  // r_image_location is not active the answer is "preview", which also covers the case where
  // neither button of the group is on.
  SettingValue setting(std::string_view id, const SettingValue& dflt) override {
    // A radio group answers from its members, so the editor reads what is shown.
    if (id == "r_image")
      return widgetBoolean(v_.ui().get("r_image_location", false)) ? std::string("location") : std::string("preview");
    return v_.get(id, dflt, {.skipmissing = true});
  }
  bool picChecksFilter(const std::string& imageId, int level) override { return v_.picChecksFilter(imageId, level); }
  void savePicChecks() override { v_.savePicChecks(); }
  void updatePicChecks(const std::string& src) override { v_.updatePicChecks(src); }
  PicMedia picMedia(const std::string& src) override { return v_.picMedia(src); }
  picform::SeriesMedia seriesMedia(const std::string& code) override {
    picform::SeriesMedia m;
    const nlohmann::json& data = v_.readCopyrights();
    const nlohmann::json* media = member(member(member(&data, "copyrights"), code), "media");
    if (!media) return m;
    m.dflt = textMember(media, "default", "paw");
    m.limit = textMember(media, "limit", "paw");
    const nlohmann::json* tip = member(media, "tip");
    m.tipEnglish = textMember(tip, "en", "Default");
    m.tip = textMember(tip, v_.lang, m.tipEnglish);
    return m;
  }
  // A failure to get the picture series, reported as a std::exception, counts as "no series has
  // automatic credits", so the editor carries on instead of passing the exception into GTK
  // callbacks.
  std::vector<std::string> autoCreditCodes() override {
    try {
      return pictureSeries().autoCreditSeriesCodes;
    } catch (const std::exception&) {
      return {};
    }
  }
  void doError(const std::string& text, const std::string& secondary) override { v_.doError(text, secondary); }
  bool loadingConfig() override { return v_.loadingConfig; }
  void pause_logging() override { v_.pause_logging(); }
  void unpause_logging() override { v_.unpause_logging(); }

 private:
  GtkViewModel& v_;
};

// ---- the editor and the list ----

PicList* GtkViewModel::picListView() {
  // The editor is built on the first call that finds the tree view, and later calls return the
  // same one. Until then the result is null, so callers have to test it. A null is not remembered:
  // the next call tries again.
  if (picList_) return picList_.get();
  GObject* tv = object("tv_picListEdit");
  if (!tv || !GTK_IS_TREE_VIEW(tv)) return nullptr;
  picHost_ = std::make_shared<PicHost>(*this);
  // The form's lists start as a column picture's.
  if (GtkWidget* s = widgetOf("s_plScale"); s && GTK_IS_SPIN_BUTTON(s)) {
    // GTK clamps a spin button's value to its range, so the range has to be in place before the
    // starting scale of 100 is set further down.
    gtk_spin_button_set_range(GTK_SPIN_BUTTON(s), 5, 500);
    gtk_spin_button_set_increments(GTK_SPIN_BUTTON(s), 5, 10);
  }
  if (GtkWidget* s = widgetOf("s_plLines"); s && GTK_IS_SPIN_BUTTON(s)) gtk_spin_button_set_range(GTK_SPIN_BUTTON(s), -20, 99);
  // picList_ is assigned before the signals are connected and the defaults are written. A handler
  // that these set off and that calls picListView() then gets this editor and does not start
  // building a second one.
  picList_ = std::make_shared<PicList>(GTK_TREE_VIEW(tv), *picHost_);
  connectPictureSettings();
  // What a picture added before any row was shown starts from.
  ui().set("s_plScale", 100.0);
  ui().set("fcb_plMirror", std::string("None"));
  for (const char* id : {"c_plMediaP", "c_plMediaA", "c_plMediaW"}) ui().set(id, true);
  // The order matters: the size decides which positions onSizeChanged() offers, and the position
  // it selects decides what onPgPosChanged() does with the line count and the horizontal list.
  ui().set("fcb_plSize", std::string("col"));
  onSizeChanged("pl");
  onPgPosChanged("pl");
  onPLpageChanged(-1);
  return picList_.get();
}

void GtkViewModel::connectPictureSettings() {
  // Options that sit on other pages but steer the picture list.
  struct Hook {
    const char* id;
    const char* signal;
    Handler handler;
  };
  static const Hook hooks[] = {
      {"c_useCustomFolder", "toggled", &GtkViewModel::onUseCustomFolderclicked},
      {"t_imageTypeOrder", "focus-out-event", &GtkViewModel::onPrefImageTypeFocusOut},
      {"c_filterPicList", "toggled", &GtkViewModel::onFilterPicListClicked},
      {"c_sectionHeads", "toggled", &GtkViewModel::onSectionHeadsClicked},
      {"r_pictureRes_High", "toggled", &GtkViewModel::onPicRadioChanged},
      {"r_pictureRes_Low", "toggled", &GtkViewModel::onPicRadioChanged},
      {"c_inclMaps", "toggled", &GtkViewModel::onInclMapsClicked},
      {"c_filterCats", "toggled", &GtkViewModel::onFilterCatsClicked},
  };
  // Each connection owns one heap copy of its handler and widget id. The destroy notify given to
  // g_signal_connect_data() deletes it when the handler is disconnected or the widget goes away,
  // so nothing else may free it.
  struct Conn {
    GtkViewModel* v;
    Handler h;
    std::string id;
  };
  // (An option on a page not built yet is connected once the page is built.)
  for (const auto& hook : hooks) whenBuilt(hook.id, [this, hook](GObject* o) {
    auto* c = new Conn{this, hook.handler, hook.id};
    // The two signals call back with different arguments: focus-out-event passes an event before
    // the user data and expects a gboolean, toggled passes the user data straight after the
    // object. With one shared callback the event pointer would be read as a Conn.
    GCallback cb = std::string_view(hook.signal) == "focus-out-event"
                       ? G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                           auto* c = static_cast<Conn*>(d);
                           SignalCall call;
                           call.emitterId = c->id;
                           (c->v->*(c->h))(call);
                           // FALSE lets the event go on to the entry's own focus handling; a
                           // GtkEntry that does not see its focus-out misbehaves, for instance
                           // with its cursor.
                           return FALSE;
                         })
                       : G_CALLBACK(+[](GObject* o, gpointer d) {
                           auto* c = static_cast<Conn*>(d);
                           SignalCall call;
                           call.emitter = o;
                           call.emitterId = c->id;
                           c->v->runHandler([c](const SignalCall& sc) { return (c->v->*(c->h))(sc); }, call, c->id);
                         });
    g_signal_connect_data(o, hook.signal, cb, c, [](gpointer p, GClosure*) { delete static_cast<Conn*>(p); },
                          GConnectFlags(0));
  });
}

void GtkViewModel::updatePicList(const std::optional<std::vector<std::string>>& bks, const std::string&, bool) {
  // The list waits for its page: the last update asked for is made when
  // the page is built.
  if (!picList_ && lazyOwner_.contains("tv_picListEdit")) {
    // The callback is registered only while no request is waiting, and the slot always takes the
    // newest one. A call for GEN followed by a call for EXO therefore leaves one callback, and it
    // finds EXO when the page is built.
    if (!picListWaiting_)
      whenBuilt("tv_picListEdit", [this](GObject*) {
        auto books = std::exchange(picListWaiting_, std::nullopt);
        if (books) updatePicList(*books);
      });
    picListWaiting_ = bks;
    return;
  }
  // picListView() may build the editor at this point. When there is an editor but no picture list,
  // its rows are cleared below so that the pictures of an earlier list do not stay on show.
  PicList* view = picListView();
  auto* list = dynamic_cast<Piclist*>(picinfos.get());
  if (!view) return;
  if (!list) {
    view->clear();
    return;
  }
  bool filtered = truthy(get("c_filterPicList", false, {.skipmissing = true}));
  std::vector<std::string> books = bks ? *bks : std::vector<std::string>{};
  if (!bks && filtered) books = getBooks().value_or(std::vector<std::string>{});
  // An empty book list is what an unfiltered load passes to view->load(), so a filtered load must
  // never end up with one. With the filter on and no books chosen the list becomes MOD, and with
  // front matter ticked as well it becomes MOD, FRT.
  if (filtered && books.empty()) books = {"MOD"};
  if (!books.empty()) {
    if (truthy(get("c_frontmatter", false, {.skipmissing = true}))) books.push_back("FRT");
    if (truthy(get("c_useSectIntros", false, {.skipmissing = true}))) books.push_back("INT");
  }
  // Without the filter the books collected above are dropped, even those a caller passed in, and
  // the view gets an empty list.
  view->load(list, filtered ? books : std::vector<std::string>{});
}

bool GtkViewModel::savePics(bool force) {
  // A locked configuration refuses the save before the rows are copied, so the picture list is
  // left untouched too; force skips this test. Otherwise the editor's rows go into the list first,
  // because the base class saves the list and knows nothing of the rows. An editor not built yet
  // is not built for this.
  if (!force && configLocked()) return false;
  if (picList_ && picinfos && picinfos->loaded())
    if (auto* list = dynamic_cast<Piclist*>(picinfos.get())) picList_->updateinfo(*list);
  return ViewModel::savePics(force);
}

void GtkViewModel::loadPics(const LoadPicsOptions& opts) {
  // The base class fills picinfos, and the refresh after it shows the result; the other way round
  // the editor would show the list from before the load.
  ViewModel::loadPics(opts);
  updatePicList();
}

void GtkViewModel::onGeneratePicListClicked() {
  std::vector<std::string> bks = getBooks().value_or(std::vector<std::string>{});
  if (bks.empty() || !project || !cfgid) return;
  std::string joined;
  for (const auto& b : bks) joined += (joined.empty() ? "" : " ") + b;
  set("l_generate_booklist", joined, {.skipmissing = true, .mod = false});
  // For a project "ABC" and a configuration "Main" this is ABC-Main.piclist, or
  // ABC-Main-diglot.piclist when there are diglot views. The file is only tested for existence
  // here, to decide whether the user has to be asked.
  fs::path file = fs::path(project->srcPath(cfgid)) /
                  (project->prjid + "-" + *cfgid + (diglotViews.empty() ? "" : "-diglot") + ".piclist");
  // These starting values are the answer used when no list file exists yet: the dialog is skipped
  // and the whole list is generated. With a file present the dialog decides, and anything but OK
  // leaves before something is saved or generated.
  int response = GTK_RESPONSE_OK;
  bool all = true;
  if (fs::exists(file)) {
    response = runUiDialog("dlg_generatePL");
    all = widgetBoolean(ui().get("r_generate_all", true));
  }
  if (response != GTK_RESPONSE_OK) return;
  // The rows being edited are written to the list and saved before the generator works on it; the
  // second save below stores what was generated.
  savePics();
  if (all) {
    generatePicList();
    if (auto* list = dynamic_cast<Piclist*>(picinfos.get())) list->setLoaded(true);
  } else {
    generatePicList(bks);
  }
  savePics();
  if (all) set("c_filterPicList", false, {.skipmissing = true});
  changed();
}

// ---- picture checks ----

void GtkViewModel::updatePicChecks(const std::string& src) {
  if (picChecksView) picChecksView->loadpic(src);
}

void GtkViewModel::savePicChecks() {
  if (picChecksView) picChecksView->savepic();
}

bool GtkViewModel::picChecksFilter(const std::string& imageId, int level) {
  // As long as there is no checks view each picture passes, so the filter cannot empty the list
  // before the checks exist.
  return !picChecksView || picChecksView->filter(imageId, level);
}

// ---- notebook pages and lists ----

void GtkViewModel::onPLpageChanged(int pgnum) {
  GObject* nb = object("nbk_PicList");
  if (!nb || !GTK_IS_NOTEBOOK(nb)) return;
  // A negative number asks for the page now current. The signal handler passes the number it was
  // given instead, because GTK emits switch-page before the notebook has changed its current page.
  if (pgnum < 0) pgnum = gtk_notebook_get_current_page(GTK_NOTEBOOK(nb));
  GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), pgnum);
  if (!page) return;
  std::string pgid = gtk_buildable_get_name(GTK_BUILDABLE(page)) ? gtk_buildable_get_name(GTK_BUILDABLE(page)) : "";
  // Keeps what follows the last underscore, so an id such as "x_y_checklist" gives "checklist". An
  // id without an underscore is used whole.
  std::string key = pgid.substr(pgid.rfind('_') == std::string::npos ? 0 : pgid.rfind('_') + 1);
  bool checklist = key == "checklist";
  ui().setVisible("gr_picButtons", !checklist);
  ui().setVisible("fr_plChecklistFilter", checklist);
  ui().setSensitive("fr_plChecklistFilter", checklist);
  ui().setVisible("c_filterPicList", false);
  ui().setVisible("c_filterPicList", true);
  // The loop below goes over all the columns and not only those to show, because the columns of
  // the page left behind must be hidden as well. On the "settings" page three of the twelve are
  // shown and nine hidden.
  std::vector<std::string> shown = columnsOfPage(key);
  for (const auto& c : allColumns())
    if (GObject* col = object("col_" + c); col && GTK_IS_TREE_VIEW_COLUMN(col))
      gtk_tree_view_column_set_visible(GTK_TREE_VIEW_COLUMN(col),
                                       std::find(shown.begin(), shown.end(), c) != shown.end());
  // The editor's table and buttons stand on the details page; the other
  // pages show the columns they name through the same table.
}

void GtkViewModel::onSizeChanged(std::string_view prefix) {
  // The prefix selects one of two sets of widgets with parallel names: "pl" gives fcb_plSize and
  // fcb_plPgPos on the picture form, "sb" gives fcb_sbSize and fcb_sbPgPos in the position dialog.
  std::string p(prefix);
  std::string size = valueText(ui().get("fcb_" + p + "Size", std::string()));
  picform::PgposChoices choices = picform::pgposOptions(size, p == "sb");
  ui().setRows("fcb_" + p + "PgPos", choices.rows);
  // New rows bring a new default position, so whatever position was chosen before is replaced. A
  // caller that wants a certain position must set it after this method, as onSBpositionClicked()
  // does.
  if (!choices.rows.empty()) ui().set("fcb_" + p + "PgPos", choices.rows[static_cast<std::size_t>(choices.select)].id);
  // A spanning picture has no horizontal choice: the list is put to "-" and disabled. For other
  // sizes it is enabled again, and a column picture starts from "l".
  if (size == "span") {
    ui().set("fcb_" + p + "Horiz", std::string("-"));
    ui().setSensitive("l_" + p + "Horiz", false);
    ui().setSensitive("fcb_" + p + "Horiz", false);
  } else {
    if (size == "col") ui().set("fcb_" + p + "Horiz", std::string("l"));
    ui().setSensitive("l_" + p + "Horiz", true);
    ui().setSensitive("fcb_" + p + "Horiz", true);
  }
  // The horizontal list for the new size and the position now chosen.
  std::string current = valueText(ui().get("fcb_" + p + "Horiz", std::string()));
  // These rows depend on the position selected a few lines up, so they cannot be worked out
  // earlier. The current choice was read before setRows() replaces the rows, and keptHoriz() picks
  // the entry to set from the new rows.
  auto rows = picform::horizOptions(size, valueText(ui().get("fcb_" + p + "PgPos", std::string())));
  ui().setRows("fcb_" + p + "Horiz", rows);
  if (!current.empty()) ui().set("fcb_" + p + "Horiz", picform::keptHoriz(rows, current));
}

void GtkViewModel::onPgPosChanged(std::string_view prefix) {
  std::string p(prefix);
  std::string pos = valueText(ui().get("fcb_" + p + "PgPos", std::string()));
  picform::CountField f = picform::countField(pos);
  ui().setSensitive("l_" + p + "OffsetNum", f.sensitive);
  ui().setSensitive("s_" + p + "Lines", f.sensitive);
  if (f.sensitive) {
    ui().set("l_" + p + "OffsetNum", f.label);
    if (GtkWidget* s = widgetOf("s_" + p + "Lines"); s && GTK_IS_SPIN_BUTTON(s)) {
      GtkSpinButton* spin = GTK_SPIN_BUTTON(s);
      // Setting the digits changes how a value is shown, not the value itself. The fraction is
      // therefore cut off first: 2.7 left over from a position with decimals becomes 2, where
      // otherwise the button would show 3 and still hold 2.7.
      if (f.digits == 0) gtk_spin_button_set_value(spin, static_cast<int>(gtk_spin_button_get_value(spin)));
      gtk_spin_button_set_digits(spin, static_cast<guint>(f.digits));
      gtk_spin_button_set_increments(spin, f.step, f.page);
    }
  }
  std::string size = valueText(ui().get("fcb_" + p + "Size", std::string()));
  std::string current = valueText(ui().get("fcb_" + p + "Horiz", std::string()));
  auto rows = picform::horizOptions(size, pos);
  ui().setRows("fcb_" + p + "Horiz", rows);
  if (!current.empty()) ui().set("fcb_" + p + "Horiz", picform::keptHoriz(rows, current));
}

void GtkViewModel::picPreviewShowHide(bool show) {
  ui().setVisible("bx_showImage", show);
  ui().setVisible("tb_picPreview", show);
}

void GtkViewModel::onPicRescan(bool markChanged) {
  if (PicList* v = picListView()) {
    // The stored paths are dropped before the refresh, so that onRadioChanged() does not go on
    // using files found under the former folder or file type settings.
    v->clearSrcPaths();
    v->onRadioChanged();
  }
  if (markChanged) changed();
}

bool GtkViewModel::selectPictureRow(const std::string& anchor) {
  PicList* v = picListView();
  if (!v) return false;
  auto row = v->find_row(anchor);
  if (!row) return false;
  v->select_row(*row);
  return true;
}

void GtkViewModel::setPictureField(const std::string& anchor, const std::string& field, const std::string& value) {
  // The editor's row comes first because savePics() copies the rows over the list: a value written
  // only to the list would be lost at the next save. The list is written directly only if there is
  // no editor or no such row, and then only the first picture with this anchor is changed.
  if (PicList* v = picListView()) {
    if (auto row = v->find_row(anchor)) {
      v->set_val(*row, {{field, value}});
      return;
    }
  }
  if (auto* list = dynamic_cast<Piclist*>(picinfos.get()))
    for (Picture* p : list->find({{"anchor", anchor}})) {
      p->set(field, markweft::Value(value));
      break;
    }
}

// ---- handlers ----

bool GtkViewModel::onGeneratePicListBtn(const SignalCall&) {
  onGeneratePicListClicked();
  return false;
}

bool GtkViewModel::onPLpageChangedSignal(const SignalCall& call) {
  // The page being shown comes as the signal's second argument.
  int pgnum = -1;
  // The parameters do not include the notebook itself, so index 0 is the page widget and index 1
  // the page number. If the number is not there or has another type, -1 stays and
  // onPLpageChanged() falls back to the current page.
  if (call.nparams >= 2) {
    const GValue* v = static_cast<const GValue*>(call.params) + 1;
    if (G_VALUE_HOLDS_UINT(v)) pgnum = static_cast<int>(g_value_get_uint(v));
  }
  onPLpageChanged(pgnum);
  return false;
}

bool GtkViewModel::onPLsizeChanged(const SignalCall&) {
  onSizeChanged("pl");
  return false;
}
bool GtkViewModel::onSBsizeChanged(const SignalCall&) {
  onSizeChanged("sb");
  return false;
}
bool GtkViewModel::onPLpgPosChanged(const SignalCall&) {
  onPgPosChanged("pl");
  return false;
}
bool GtkViewModel::onSBpgPosChanged(const SignalCall&) {
  onPgPosChanged("sb");
  return false;
}

bool GtkViewModel::onPLrowActivated(const SignalCall&) {
  ui().setPage("nbk_PicList", 1);
  return false;
}

// One image chosen from the project's figures folder (or the project's
// own folder when it has none).
std::optional<std::vector<fs::path>> GtkViewModel::chooseProjectImage(const std::string& title) {
  // The project is used without a test, so callers must have checked that one is open; both
  // callers in this file do. The three spellings below matter on case-sensitive file systems, and
  // the first that exists is taken.
  fs::path start = project->path;
  for (const char* sub : {"figures", "Figures", "FIGURES"})
    if (fs::is_directory(start / sub)) {
      start /= sub;
      break;
    }
  FileChooserRequest req;
  req.title = title;
  req.filters = {{"Images", {"*.tif", "*.png", "*.jpg", "*.pdf"}, {"application/image"}, true}};
  req.multiple = false;
  req.basedir = start;
  req.preview = true;
  return fileChooser(req);
}

bool GtkViewModel::onPlAddClicked(const SignalCall&) {
  PicList* v = picListView();
  if (!v || !project) return false;
  auto chosen = chooseProjectImage("Choose Image");
  if (!chosen || chosen->empty()) return false;
  if (!picinfos) picinfos = parts().pictureList(*this, !diglotViews.empty());
  // An editor that holds no list yet gets this one before a row is added. The list is marked as
  // loaded because savePics() only copies rows into a loaded list, so the new picture would
  // otherwise not reach it.
  if (auto* list = dynamic_cast<Piclist*>(picinfos.get()); list && !v->picinfo()) {
    list->setLoaded(true);
    v->load(list);
  }
  ui().setPage("nbk_PicList", 1);
  v->add_row();
  for (const char* id : {"t_plAnchor", "t_plFilename", "t_plCaption", "t_plRef", "t_plAltText", "t_plCopyright"})
    set(id, std::string(), {.mod = false});
  // A file the print would not find is copied into the project's
  // picture folder, so that what is chosen is what prints.
  const fs::path file = chosen->front();
  const fs::path folder = picform::projectPictureFolder(project->path);
  // The lookup passed in tells adoptPictureFile() whether a name can already be found by the
  // editor's own search. There are three outcomes: copied, reported in the status line; not
  // usable, reported with its reason; or neither, where nothing is said. The new row stays and
  // takes adopted.name in each case.
  picform::AdoptedPicture adopted =
      picform::adoptPictureFile(file, folder, [v](const std::string& name) { return v->findImage(name, true); });
  v->set_src(adopted.name);
  if (adopted.copy)
    doStatus(f_("Copied {file} into {folder}, where the print finds it, as {name}.",
                {{"file", file.string()}, {"folder", folder.string()}, {"name", adopted.name}}));
  else if (!adopted.problem.empty())
    doError(_("The picture cannot be printed"),
            f_("{file} is outside the project's picture folders, and {why}. Copy it into {folder}.",
               {{"file", file.string()}, {"why", adopted.problem}, {"folder", folder.string()}}));
  changed();
  return false;
}

bool GtkViewModel::onPlDelClicked(const SignalCall&) {
  if (PicList* v = picListView()) v->del_row();
  changed();
  return false;
}

bool GtkViewModel::onAnchorRefChanged(const SignalCall&) {
  // Writing the tidied text changes the entry and so brings this handler in again. The flag makes
  // that inner call return at once, and the guard clears it when the outer call ends.
  if (writingAnchor_) return false;
  std::string text = valueText(ui().get("t_plAnchor", std::string()));
  std::string tidy = picform::normaliseAnchor(text);
  if (tidy == text) return false;
  FlagGuard guard(writingAnchor_);
  ui().set("t_plAnchor", tidy);
  // Replacing the text moves the cursor; -1 puts it after the last character so that typing goes
  // on at the end.
  if (GtkWidget* e = widgetOf("t_plAnchor"); e && GTK_IS_ENTRY(e)) gtk_editable_set_position(GTK_EDITABLE(e), -1);
  return false;
}

void GtkViewModel::recordRadio(const SignalCall& call) {
  std::string id(call.emitterId);
  auto radio = radioMember(id);
  // A button that has just been switched off reports a change too. Only the active one is
  // recorded, so the old choice cannot overwrite the new one whichever signal comes first.
  if (!radio || !widgetBoolean(ui().get(id, false))) return;
  ViewModel::set(radio->groupId(), radio->member, {.mod = false});
}

bool GtkViewModel::onPicRadioChanged(const SignalCall& call) {
  recordRadio(call);
  // Both buttons of the group report a change: the controls that hang on
  // the group follow it either way.
  if (auto radio = radioMember(call.emitterId)) sensiVisible(radio->groupId());
  // Choosing another button sends one signal for the button going off and one for the button going
  // on. The list is refreshed for the second only, so one click causes one refresh.
  if (!widgetBoolean(ui().get(std::string(call.emitterId), false))) return false;
  if (PicList* v = picListView()) v->onRadioChanged();
  // The r_image buttons only switch what the editor displays, so they do not mark the
  // configuration as changed, and neither do signals that arrive while a configuration is being
  // loaded.
  if (!loadingConfig && !std::string_view(call.emitterId).starts_with("r_image")) changed();
  return false;
}

bool GtkViewModel::onReverseRadioChanged(const SignalCall& call) {
  recordRadio(call);
  if (!widgetBoolean(ui().get(std::string(call.emitterId), false))) return false;
  if (picChecksView) picChecksView->onReverseRadioChanged();
  return false;
}

bool GtkViewModel::onPicCheckRadio(const SignalCall& call) {
  recordRadio(call);
  return false;
}

bool GtkViewModel::onPicCheckFilterChanged(const SignalCall&) {
  PicList* v = picListView();
  if (!v) return false;
  int level = static_cast<int>(widgetNumber(ui().get("fcb_chklstFilter", std::string("0"))));
  v->setCheckFilter(widgetBoolean(ui().get("c_picCheckInvFilter", false)), level);
  return false;
}

bool GtkViewModel::onUseIllustrationsClicked(const SignalCall&) {
  colorTabs();
  bool on = truthy(get("c_includeillustrations", false));
  if (on) {
    loadPics({.mustLoad = false});
  } else {
    if (picinfos) picinfos->clear(*this);
    if (PicList* v = picListView()) v->clear();
  }
  sensiVisible("c_includeillustrations");
  // Passing false keeps the rescan from marking a change itself. That is left to the test of
  // loadingConfig below, otherwise opening a configuration would already mark it as changed.
  onPicRescan(false);
  picPreviewShowHide(on);
  if (!loadingConfig) changed();
  return false;
}

bool GtkViewModel::onFilterPicListClicked(const SignalCall&) {
  updatePicList();
  return false;
}

bool GtkViewModel::onUseCustomFolderclicked(const SignalCall&) {
  sensiVisible("c_useCustomFolder");
  if (!truthy(get("c_useCustomFolder", false))) {
    set("c_exclusiveFiguresFolder", false);
  } else if (valueText(get("lb_selectFigureFolder", std::string(), {.skipmissing = true})).empty()) {
    // Ticking the option without a folder opens the folder chooser right away. In the other
    // direction, unticking also clears the option to use only that folder, since it makes no sense
    // alone.
    onSelectFigureFolderClicked({});
  }
  onPicRescan();
  return false;
}

bool GtkViewModel::onPrefImageTypeFocusOut(const SignalCall&) {
  onPicRescan();
  return false;
}

bool GtkViewModel::onSectionHeadsClicked(const SignalCall&) {
  sensiVisible("c_sectionHeads");
  set("c_parallelRefs", truthy(get("c_sectionHeads", false)), {.skipmissing = true});
  return false;
}

bool GtkViewModel::onOverlayCreditClicked(const SignalCall&) {
  std::string box = valueText(get("t_piccreditbox", std::string(), {.skipmissing = true}));
  // If the stored text cannot be parsed, the dialog keeps the position controls as they were left.
  // A rotation of "None" or none at all is shown as "0". The controls are filled with mod set to
  // false, because opening the dialog is not yet a change.
  if (auto parts = picform::parseCreditBox(box)) {
    set("fcb_plCreditVpos", parts->vpos, {.skipmissing = true, .mod = false});
    set("fcb_plCreditHpos", parts->hpos, {.skipmissing = true, .mod = false});
    set("fcb_plCreditRotate", parts->rotation == "None" || parts->rotation.empty() ? std::string("0") : parts->rotation,
        {.skipmissing = true, .mod = false});
    set("ecb_plCreditBoxStyle", parts->style, {.skipmissing = true, .mod = false});
  }
  set("t_plCreditText", valueText(get("l_piccredit", std::string(), {.skipmissing = true})),
      {.skipmissing = true, .mod = false});
  int response = runUiDialog("dlg_overlayCredit");
  if (response != GTK_RESPONSE_OK) return false;
  picform::CreditBox chosen{valueText(ui().get("fcb_plCreditVpos", std::string())),
                            valueText(ui().get("fcb_plCreditHpos", std::string())),
                            valueText(ui().get("fcb_plCreditRotate", std::string())),
                            valueText(ui().get("ecb_plCreditBoxStyle", std::string()))};
  std::string params = picform::creditBoxText(chosen);
  std::string text = valueText(ui().get("t_plCreditText", std::string()));
  set("t_piccreditbox", params, {.skipmissing = true});
  set("l_piccredit", text, {.skipmissing = true});
  if (widgetBoolean(ui().get("c_plCreditApply2all", false)) && picChecksView) {
    // The entries are optional because a picture may have no src. The pointers from get_pics() are
    // used only inside the loop, and the names are copied out before the checks view gets them.
    std::vector<std::optional<std::string>> names;
    if (auto* list = dynamic_cast<Piclist*>(picinfos.get()))
      for (const Picture* p : list->get_pics()) names.push_back(p->getOpt("src"));
    picChecksView->setMultiCreditOverlays(names, text, params, valueText(ui().get("t_plFilename", std::string())));
  }
  // The image shown keeps the credit when the editor moves on.
  savePicChecks();
  return false;
}

bool GtkViewModel::onSBpositionClicked(const SignalCall& call) {
  std::string target = call.emitterId == "btn_mapSizePosition" ? "t_mapPgPos" : "t_sbPgPos";
  // Two buttons share this dialog, and the target chosen above is both read here and written after
  // OK. If its text cannot be parsed, the controls stay as they were left from the last use.
  auto pos = picform::parseSbPosition(valueText(get(target, std::string(), {.skipmissing = true})));
  if (pos) {
    // A code without a size letter is a column or span code: a page size
    // left from a map would offer the wrong positions and change the code.
    std::string size = picform::sbDialogSize(pos->size, valueText(ui().get("fcb_sbSize", std::string())));
    if (size != valueText(ui().get("fcb_sbSize", std::string()))) set("fcb_sbSize", size, {.skipmissing = true});
    // Size, position, then horizontal place and count: each step refills or resets what depends on
    // it. Setting the position before this call would lose it to the default that onSizeChanged()
    // selects, and setting the count before onPgPosChanged() could cut it to the digits of the
    // former position.
    onSizeChanged("sb");
    set("fcb_sbPgPos", pos->pgpos, {.skipmissing = true, .mod = false});
    onPgPosChanged("sb");
    set("fcb_sbHoriz", pos->hpos, {.skipmissing = true, .mod = false});
    set("s_sbLines", pos->count, {.skipmissing = true, .mod = false});
  }
  // Brings l_sbPosition up to date before the dialog opens. OK stores that label's text, so
  // without this call pressing OK untouched could store the code from an earlier use.
  updatePosnPreview({});
  // The level lists name none of the dialog's controls: it needs them all.
  showDialogControls("dlg_sbPosition");
  if (runUiDialog("dlg_sbPosition") == GTK_RESPONSE_OK)
    set(target, valueText(ui().get("l_sbPosition", std::string())), {.skipmissing = true});
  return false;
}

bool GtkViewModel::updatePosnPreview(const SignalCall&) {
  // Without a horizontal choice there is no complete code to build, so the label and the preview
  // keep their last state.
  std::string hpos = valueText(ui().get("fcb_sbHoriz", std::string()));
  if (hpos.empty()) return false;
  // onPgPosChanged() disables the count for positions that take none. The number left in the
  // disabled field is therefore not part of the code, and its sensitivity is what tells the two
  // cases apart.
  bool countUsed = ui().isSensitive("s_sbLines");
  std::string code = picform::sbPositionCode(valueText(ui().get("fcb_sbPgPos", std::string())), hpos,
                                             widgetNumber(ui().get("s_sbLines", 0.0)), countUsed);
  ui().set("l_sbPosition", code);
  int cols = truthy(get("c_doublecolumn", false, {.skipmissing = true})) ? 2 : 1;
  std::string key = picform::getLocnKey(cols, valueText(ui().get("fcb_sbSize", std::string())), code);
  GObject* img = object("img_sbPreview");
  if (img && GTK_IS_IMAGE(img)) {
    GdkPixbuf* pix = dispLocPreview(key);
    if (pix) {
      gtk_image_set_from_pixbuf(GTK_IMAGE(img), pix);
      // The image takes its own reference to the pixbuf, so the one obtained from dispLocPreview()
      // is released here.
      g_object_unref(pix);
    } else {
      gtk_image_clear(GTK_IMAGE(img));
    }
  }
  return false;
}

// ---- sidebar categories ----

namespace {

GtkListStore* catStore(GtkViewModel& v) {
  // A store set in sbcatlist takes precedence over the one from the interface description. The
  // result is null when neither is a list store, and callers have to test for that.
  GObject* o = v.sbcatlist ? v.sbcatlist : v.object("ls_sbCatList");
  return o && GTK_IS_LIST_STORE(o) ? GTK_LIST_STORE(o) : nullptr;
}

void appendCategory(GtkListStore* store, const std::string& name) {
  GtkTreeIter it;
  gtk_list_store_append(store, &it);
  // Column 0 holds the name, columns 1 and 2 the flags that onCatEFtoggled() and onCatSBtoggled()
  // invert. A new category starts with both on. The closing -1 ends the argument list and must
  // stay.
  gtk_list_store_set(store, &it, 0, name.c_str(), 1, TRUE, 2, TRUE, -1);
}

// Inverts flag `column` of the row at the toggled cell's path.
void toggleCategory(GtkViewModel& v, const SignalCall& call, int column) {
  GtkListStore* store = catStore(v);
  if (!store || call.nparams < 1) return;
  const GValue* p = static_cast<const GValue*>(call.params);
  if (!G_VALUE_HOLDS_STRING(p)) return;
  GtkTreeIter it;
  // The toggled signal gives the row as a path string, so "3" means the fourth row. A path that no
  // longer matches a row leaves the store alone.
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store), &it, g_value_get_string(p))) return;
  gboolean flag = FALSE;
  gtk_tree_model_get(GTK_TREE_MODEL(store), &it, column, &flag, -1);
  gtk_list_store_set(store, &it, column, !flag, -1);
}

}  // namespace

bool GtkViewModel::onReScanCatList(const SignalCall&) {
  GtkListStore* store = catStore(*this);
  if (!store) return false;
  std::vector<fs::path> files;
  for (const auto& [bk, path] : getAllBooks()) files.push_back(path);
  picform::CategoryScan scan = picform::scanCategories(files);
  // The rescan replaces the list and does not merge into it: names added by hand and flags
  // switched off are gone afterwards. The files are read before this point, so the old rows stay
  // until the scan has its result.
  gtk_list_store_clear(store);
  for (const auto& name : scan.names) appendCategory(store, name);
  // A book that cannot be read is named and left out; the others count.
  if (!scan.problems.empty()) {
    std::string names, reasons;
    for (const auto& [file, why] : scan.problems) {
      names += (names.empty() ? "" : ", ") + file.filename().string();
      reasons += file.string() + ": " + why + "\n";
    }
    doError(f_("Sidebar categories: these books could not be read and were skipped: {names}", {{"names", names}}),
            reasons);
  }
  return false;
}

bool GtkViewModel::onFilterCatsClicked(const SignalCall& call) {
  // This handler can be reached from other widgets than c_filterCats; only for that one does it
  // also do the ordinary work of a simple option.
  if (call.emitterId == "c_filterCats") onSimpleClicked(call);
  GtkListStore* store = catStore(*this);
  bool active = call.emitter && GTK_IS_TOGGLE_BUTTON(call.emitter) &&
                gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(call.emitter));
  // Books are scanned only while the list is empty, so switching the filter off and on again keeps
  // the user's names and flags.
  if (active && store && gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr) == 0) onReScanCatList(call);
  return false;
}

bool GtkViewModel::onCatListAdd(const SignalCall&) {
  GtkListStore* store = catStore(*this);
  if (!store) return false;
  std::optional<std::string> name;
  if (askCategoryName) {
    name = askCategoryName();
  } else {
    // The caption goes through "%s" so that a percent sign in a translation is not read as a
    // format. The typed name is copied into a string before the dialog, which owns the entry, is
    // destroyed. After Cancel the name stays unset and nothing is added.
    GtkWidget* box = gtk_message_dialog_new(mainapp ? GTK_WINDOW(mainapp) : nullptr, GTK_DIALOG_MODAL,
                                            GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s",
                                            _("Category Name").c_str());
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry, FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    if (gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_OK) name = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_widget_destroy(box);
  }
  if (name) appendCategory(store, *name);
  return false;
}

bool GtkViewModel::onCatListDel(const SignalCall&) {
  GtkListStore* store = catStore(*this);
  GObject* tv = object("tv_sbCatEdit");
  if (!store || !tv || !GTK_IS_TREE_VIEW(tv)) return false;
  GtkTreeModel* model = nullptr;
  GList* rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(tv)), &model);
  // The paths were taken before the first removal, and each removal moves the later rows up. Going
  // from the last to the first keeps the remaining paths right: with rows 1 and 3 selected,
  // removing 1 first would turn row 3 into row 2.
  for (GList* l = g_list_last(rows); l; l = l->prev) {
    GtkTreeIter it;
    if (gtk_tree_model_get_iter(model, &it, static_cast<GtkTreePath*>(l->data))) gtk_list_store_remove(store, &it);
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return false;
}

bool GtkViewModel::onCatEFtoggled(const SignalCall& call) {
  toggleCategory(*this, call, 1);
  return false;
}

bool GtkViewModel::onCatSBtoggled(const SignalCall& call) {
  toggleCategory(*this, call, 2);
  return false;
}

// ---- maps ----

namespace {

// The leading "<" is how the map handlers tell this prompt from a chosen file, so translations
// have to begin with it as well.
constexpr const char* MapFilePrompt = "<== Select an image file of the map to be added (.png, .jpg, .pdf, .tif)";

// Without a pixbuf both the image and its tooltip are cleared; with a pixbuf but no tooltip text
// the old tooltip stays. The caller keeps its reference to the pixbuf and has to release it.
void setMapPreview(GtkViewModel& v, GdkPixbuf* pix, const std::optional<std::string>& tooltip) {
  GObject* img = v.object("img_mapPreview");
  if (img && GTK_IS_IMAGE(img)) {
    if (pix)
      gtk_image_set_from_pixbuf(GTK_IMAGE(img), pix);
    else
      gtk_image_clear(GTK_IMAGE(img));
  }
  if (!pix)
    v.ui().setTooltip("img_mapPreview", "");
  else if (tooltip)
    v.ui().setTooltip("img_mapPreview", *tooltip);
}

std::string mapBookOf(GtkViewModel& v) {
  std::string bk = valueText(v.get("fcb_lmoxMapBook", std::string(), {.skipmissing = true}));
  return bk.empty() ? std::string("XXM") : bk;
}

}  // namespace

bool GtkViewModel::addMapsClicked(const SignalCall&) {
  // Collects the lines of all the maps added while the dialog is open, since
  // addAnotherMapClicked() appends to it. It must start empty, or the lines of an earlier round
  // would be written into the book again.
  mapusfm.clear();
  showDialogControls("dlg_addMap");
  int response = runUiDialog("dlg_addMap");
  if (response != GTK_RESPONSE_OK) return false;
  // OK also takes the map still in the form. A map already added has had its file name replaced by
  // the prompt, which begins with "<", so it is not added twice.
  if (!valueText(get("lb_mapFilename", std::string(), {.skipmissing = true})).starts_with("<"))
    addAnotherMapClicked({});
  if (mapusfm.empty() || !project) return false;
  std::string bk = mapBookOf(*this);
  std::optional<fs::path> file = getBookSrcPath(bk);
  if (!file) {
    auto name = getBookFilename(bk);
    if (!name) return false;
    file = fs::path(project->srcPath(cfgid)) / *name;
  }
  std::optional<std::string> existing;
  // An existing book's text is handed to mapBookText() along with the new lines; an unset value
  // tells it that there is no such book yet. The file is then written as a whole.
  if (fs::exists(*file)) existing = markweft::readFileBytes(file->string());
  markweft::writeFileBytes(file->string(), picform::mapBookText(existing, bk, mapusfm));
  set("c_inclMaps", true, {.skipmissing = true});
  updateBooklist4maps();
  return false;
}

bool GtkViewModel::addAnotherMapClicked(const SignalCall&) {
  std::string file = valueText(get("lb_mapFilename", std::string(), {.skipmissing = true}));
  if (file.empty()) return false;
  std::string caption = valueText(get("t_mapCaption", std::string(), {.skipmissing = true}));
  std::string size = valueText(get("fcb_sbSize", std::string(), {.skipmissing = true}));
  if (size.empty()) size = "page";
  std::string pos = valueText(get("t_mapPgPos", std::string(), {.skipmissing = true}));
  if (pos.empty()) pos = "Pc";
  double scale = widgetNumber(get("s_mapScale", 1.0, {.skipmissing = true}));
  // A scale of zero, as from an empty field, would make the map vanish, so it becomes 1. Likewise
  // an empty size becomes "page" and an empty position "Pc".
  if (scale == 0) scale = 1.0;
  std::string rotate = valueText(get("fcb_mapRotate", std::string(), {.skipmissing = true}));
  std::string bk = mapBookOf(*this);
  std::error_code ec;
  auto* list = dynamic_cast<Piclist*>(picinfos.get());
  if (!file.starts_with("<") && fs::exists(file, ec)) {
    if (!list) {
      picinfos = parts().pictureList(*this, !diglotViews.empty());
      list = dynamic_cast<Piclist*>(picinfos.get());
    }
    if (list) {
      // The callback answers whether an anchor is already taken in the picture list. The same
      // anchor later goes into the book's lines, which is what ties the picture to its place in
      // the text.
      std::string anchor =
          picform::nextMapAnchor(bk, [&](const std::string& a) { return !list->find({{"anchor", a}}).empty(); });
      Picture pic;
      pic.set("anchor", markweft::Value(anchor));
      pic.set("caption", markweft::Value(caption));
      pic.set("srcfile", markweft::Value(file));
      // srcfile keeps the full path and src only the name: /maps/area.png gives "area.png".
      pic.set("src", markweft::Value(fs::path(file).filename().string()));
      pic.set("size", markweft::Value(size));
      pic.set("pgpos", markweft::Value(picform::composePgpos(pos, "", 0)));
      pic.set("scale", markweft::Value(f2s(scale)));
      // A rotation of "90" is stored as "rotated 90"; "0" and an empty choice leave the field out.
      if (!rotate.empty() && rotate != "0") pic.set("x-xetex", markweft::Value("rotated " + rotate));
      list->setLoaded(true);
      ui().setPage("nbk_PicList", 1);
      if (PicList* v = picListView()) {
        // The map is added through the editor when there is one, because its rows are copied over
        // the list on saving. An editor without a list must be given this one first, while one
        // that has a list is not reloaded, which keeps its unsaved edits.
        if (!v->picinfo()) v->load(list);
        v->add_row(pic);
      } else {
        list->set(pic);
      }
      for (auto& line : picform::mapUsfmLines(anchor, caption)) mapusfm.push_back(line);
    }
  }
  set("lb_mapFilename", std::string(_(MapFilePrompt)), {.skipmissing = true, .mod = false});
  set("t_mapCaption", std::string(), {.skipmissing = true, .mod = false});
  setMapPreview(*this, nullptr, std::nullopt);
  return false;
}

bool GtkViewModel::onSelectMapClicked(const SignalCall&) {
  if (!project) return false;
  auto chosen = chooseProjectImage("Choose Map Image");
  if (!chosen || chosen->empty()) return false;
  std::string path = chosen->front().string();
  set("lb_mapFilename", path, {.skipmissing = true, .mod = false});
  std::error_code ec;
  GtkWidget* frame = widgetOf("fr_mapPreview");
  int w = frame ? gtk_widget_get_allocated_width(frame) : 0;
  int h = frame ? gtk_widget_get_allocated_height(frame) : 0;
  // A frame of 10 pixels or less has not been laid out yet, and subtracting the margin could leave
  // no usable size. The file stays chosen; only its preview is left out.
  if (!fs::exists(path, ec) || w <= 10 || h <= 10) {
    setMapPreview(*this, nullptr, std::nullopt);
    return false;
  }
  // A frame of 200 by 150 gives a picture fitted into 194 by 144 with its proportions kept. An
  // unreadable image gives null, which clears the preview.
  GdkPixbuf* pix = gdk_pixbuf_new_from_file_at_scale(path.c_str(), w - 6, h - 6, TRUE, nullptr);
  setMapPreview(*this, pix, path);
  if (pix) g_object_unref(pix);
  return false;
}

bool GtkViewModel::onInclMapsClicked(const SignalCall&) {
  if (!loadingConfig) updateBooklist4maps();
  return false;
}

void GtkViewModel::updateBooklist4maps() {
  std::string bk = mapBookOf(*this);
  std::string list = valueText(get("ecb_booklist", std::string(), {.skipmissing = true}));
  // Read before r_book is switched to "multiple" below, so the books added to are those in force
  // when the maps were included.
  std::vector<std::string> chosen = getBooks().value_or(std::vector<std::string>{});
  bool has = std::find(chosen.begin(), chosen.end(), bk) != chosen.end();
  if (truthy(get("c_inclMaps", false, {.skipmissing = true}))) {
    if (GObject* store = object("ls_books"); store && GTK_IS_LIST_STORE(store)) {
      bool found = false;
      GtkTreeIter it;
      for (bool ok = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &it); ok && !found;
           ok = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &it)) {
        // gtk_tree_model_get() returns a newly allocated copy of the string, which has to be freed
        // on each pass, after the comparison. The cell may also hold no string.
        gchar* name = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(store), &it, 0, &name, -1);
        found = name && bk == name;
        g_free(name);
      }
      if (!found) {
        gtk_list_store_append(GTK_LIST_STORE(store), &it);
        gtk_list_store_set(GTK_LIST_STORE(store), &it, 0, bk.c_str(), -1);
      }
    }
    set("r_book", std::string("multiple"));
    if (!has) {
      // The map book goes at the end: GEN and EXO become "GEN EXO XXM". If it is already among the
      // chosen books, the list is left as it is.
      std::string books;
      for (const auto& b : chosen) books += b + " ";
      set("ecb_booklist", books + bk);
    }
    saveConfig(true);
    doStatus(f_("Maps added to: {book}", {{"book", bk}}));
  } else if (has) {
    set("ecb_booklist", picform::removeBookFromList(list, bk));
    saveConfig(true);
    doStatus(f_("Maps book ({book}) removed from list of books to print.", {{"book", bk}}));
  }
}

// ---- captions, diglot pictures and image-set pictures ----

bool GtkViewModel::onUpdatePicCaptionsClicked(const SignalCall&) {
  if (!project) return false;
  PicList* v = picListView();
  auto* current = dynamic_cast<Piclist*>(picinfos.get());
  // The editor's rows hold the latest edits: they go into the list first.
  if (v && current && current->loaded() && v->picinfo() == current) v->updateinfo(*current);
  // The copy is taken after the pending edits went in and before the list is replaced or merged
  // into, so it can bring back pictures that the rescan does not find.
  std::unique_ptr<Piclist> before = current ? current->copy() : nullptr;
  // The editor stays paused while the list behind it is replaced. An exit added before the
  // matching unpause() would leave it paused.
  if (v) v->pause();
  std::string prefix;
  if (!diglotViews.empty()) {
    prefix = "L";
    // With diglot views the list is always built anew and the project's own pictures are merged
    // under "L", the others under their view's code. Without them the existing list is kept and
    // the prefix is empty.
    picinfos = parts().pictureList(*this, true);
  } else if (!picinfos) {
    picinfos = parts().pictureList(*this, false);
  }
  auto* list = dynamic_cast<Piclist*>(picinfos.get());
  if (list) {
    auto captionsMerged = [this](const std::string& bk) { return mergeCaptions(bk); };
    auto rescan = [&](ViewModel& view, const std::string& code) {
      // Each view is scanned into a temporary list of its own, which is freed when the lambda
      // ends; merge() therefore works while both lists are alive.
      std::shared_ptr<PictureList> fresh = view.parts().pictureList(view, false);
      auto* scanned = dynamic_cast<Piclist*>(fresh.get());
      if (!scanned) return;
      scanned->threadUsfms(&view, true);
      list->merge(*scanned, code, captionsMerged, true);
    };
    rescan(*this, prefix);
    for (const auto& [code, view] : diglotViews)
      if (view) rescan(*view, code);
    // A rescan knows only the books' own pictures: the others stay.
    if (before) picform::keepUnmatched(std::as_const(*before).get_pics(), *list);
    list->setLoaded(true);
  }
  updatePicList();
  if (v) v->unpause();
  doStatus(_("Done! Picture Captions have been updated."));
  changed();
  return false;
}

void GtkViewModel::reloadDiglotPics(ViewModel& digView, const std::string& oldcode, const std::string& newcode) {
  // Uses the editor only if it exists and does not build one. Its rows are written back only when
  // they belong to the current list, before the base class reloads the pictures of the diglot
  // side.
  PicList* v = picList_.get();
  auto* current = dynamic_cast<Piclist*>(picinfos.get());
  if (v && current && current->loaded() && v->picinfo() == current) v->updateinfo(*current);
  ViewModel::reloadDiglotPics(digView, oldcode, newcode);
  if (truthy(get("c_includeillustrations", false, {.skipmissing = true}))) updatePicList();
}

bool GtkViewModel::onGetPicturesClicked(const SignalCall&) {
  std::optional<std::vector<SelectedImage>> chosen = runImagePicker();
  if (!chosen || chosen->empty()) return false;
  if (!picinfos) picinfos = parts().pictureList(*this, !diglotViews.empty());
  auto* list = dynamic_cast<Piclist*>(picinfos.get());
  if (!list) return false;
  PicList* v = picListView();
  // updatePicList() below loads the rows from the list again, so edits not yet copied into it
  // would be lost without this step.
  if (v && list->loaded() && v->picinfo() == list) v->updateinfo(*list);
  auto env = getRefEnv({{"nobook", markweft::Value(true)}});
  std::vector<std::string> skipped;
  for (const SelectedImage& img : *chosen) {
    // A picture without a usable reference gives no fields. Its id is collected and named in the
    // status line, and the remaining pictures are still added.
    auto fields = picform::pickedPicture(img.id, img.ref, img.title, env);
    if (!fields) {
      skipped.push_back(img.id);
      continue;
    }
    Picture::Fields f;
    for (const auto& [name, value] : *fields) f.set(name, markweft::Value(value));
    list->addpic(digSuffix, std::move(f));
  }
  list->setLoaded(true);
  updatePicList();
  if (!skipped.empty())
    doStatus(f_("These pictures have no scripture reference and were not added: {ids}",
                {{"ids", markweft::join(skipped, ", ")}}));
  changed();
  return false;
}

}  // namespace vellumix
