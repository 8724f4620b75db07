/*
 * Edits picture rows through a table and a form bound to each other. load() copies the pictures
 * into a list store, which the table sees through a filter; selecting rows fills the form, and
 * form signals write back into the store. updateinfo() carries the rows back to the pictures by
 * key. Three flags keep signals from looping: loading_ while the store is rebuilt, selecting_
 * while code moves the selection, filling_ while code sets the form. Store positions and shown
 * positions differ once the filter hides a row, so each method has to use the right kind.
 */
#include "vellumix/editors/gui/piclistview.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <set>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/uiport.h"

namespace fs = std::filesystem;

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.piclistview"); }

using picform::PicRow;

// Fields that make sense for one picture at a time. fillForm() disables their widgets when several
// rows are selected, and item_changed() writes them to the first row only.
const std::set<std::string, std::less<>>& singleRowFields() {
  static const std::set<std::string, std::less<>> f = {"anchor", "caption", "src", "ref", "alt", "x-xetex"};
  return f;
}

std::string textOf(const SettingValue& v) { return v.isNone() ? std::string() : settingText(v); }

// The column types of the row store: texts, but the two flags.
GtkListStore* makeStore() {
  GType types[picform::ColumnCount];
  for (int i = 0; i < picform::ColumnCount; ++i) types[i] = G_TYPE_STRING;
  types[picform::ColDisabled] = G_TYPE_BOOLEAN;
  types[picform::ColClearDest] = G_TYPE_BOOLEAN;
  return gtk_list_store_newv(picform::ColumnCount, types);
}

// Writes every column, the key included, so a caller must start from a complete row, usually one
// from readRow(), or lose the values it left out.
void storeRow(GtkListStore* store, GtkTreeIter* it, const PicRow& r) {
  gtk_list_store_set(store, it, picform::ColAnchor, r.anchor.c_str(), picform::ColCaption, r.caption.c_str(),
                     picform::ColSrc, r.src.c_str(), picform::ColSize, r.size.c_str(), picform::ColScale,
                     r.scale.c_str(), picform::ColPgpos, r.pgpos.c_str(), picform::ColRef, r.ref.c_str(),
                     picform::ColAlt, r.alt.c_str(), picform::ColCopy, r.copy.c_str(), picform::ColMirror,
                     r.mirror.c_str(), picform::ColCaptionR, r.captionR.c_str(), picform::ColDisabled,
                     r.disabled, picform::ColClearDest, r.cleardest, picform::ColKey, r.key.c_str(),
                     picform::ColMedia, r.media.c_str(), picform::ColXetex, r.xetex.c_str(), -1);
}

// Works on the store and on the filter alike, as both have the same columns. rowFields() must list
// the names in column order, and each text column's name must be known to PicRow::text(), whose
// result is used unchecked.
PicRow readRow(GtkTreeModel* m, GtkTreeIter* it) {
  PicRow r;
  const auto& names = picform::rowFields();
  for (int c = 0; c < picform::ColumnCount; ++c) {
    if (c == picform::ColDisabled || c == picform::ColClearDest) {
      gboolean b = FALSE;
      gtk_tree_model_get(m, it, c, &b, -1);
      (c == picform::ColDisabled ? r.disabled : r.cleardest) = b;
      continue;
    }
    gchar* s = nullptr;
    gtk_tree_model_get(m, it, c, &s, -1);
    *r.text(names[c]) = s ? s : "";
    g_free(s);
  }
  return r;
}

// The image is loaded on first use and kept for the life of the process. A failed load is kept
// too: the warning appears once and later calls get null without another try.
GdkPixbuf* sketchImage() {
  static GdkPixbuf* image = [] {
    GError* err = nullptr;
    GdkPixbuf* p = gdk_pixbuf_new_from_file((pycodedir() / "picLocationPreviews.png").string().c_str(), &err);
    if (err) {
      MW_WARNING(logger(), std::string("The location sketches cannot be read: ") + err->message);
      g_error_free(err);
    }
    return p;
  }();
  return image;
}

}  // namespace

// Cuts the sketch for a position key out of the one large image. The caller owns the result and
// must unref it; null means there is no image or the cell does not fit in it.
GdkPixbuf* dispLocPreview(std::string_view key) {
  GdkPixbuf* all = sketchImage();
  if (!all) return nullptr;
  picform::CellRect r = picform::locCellRect(picform::locCell(key));
  if (r.x + r.w > gdk_pixbuf_get_width(all) || r.y + r.h > gdk_pixbuf_get_height(all)) return nullptr;
  GdkPixbuf* sub = gdk_pixbuf_new_subpixbuf(all, r.x, r.y, r.w, r.h);
  // A sub-pixbuf shares its pixels with the large image, so the cell is copied to stand on its
  // own.
  GdkPixbuf* copy = gdk_pixbuf_copy(sub);
  g_object_unref(sub);
  return copy;
}

// Ties row fields to widget ids. The prefix of an id matters as well: "s_" marks spin buttons and
// "c_" check boxes, which decides the signals connected and how get() reads a value. hpos, nlines,
// medP, medA and medW are parts of a combined column, not columns themselves.
const std::vector<std::pair<std::string, std::string>>& picFormStructure() {
  static const std::vector<std::pair<std::string, std::string>> f = {
      {"anchor", "t_plAnchor"},   {"caption", "t_plCaption"}, {"src", "t_plFilename"},    {"size", "fcb_plSize"},
      {"scale", "s_plScale"},     {"pgpos", "fcb_plPgPos"},   {"ref", "t_plRef"},         {"alt", "t_plAltText"},
      {"copy", "t_plCopyright"},  {"mirror", "fcb_plMirror"}, {"hpos", "fcb_plHoriz"},    {"nlines", "s_plLines"},
      {"medP", "c_plMediaP"},     {"medA", "c_plMediaA"},     {"medW", "c_plMediaW"},     {"x-xetex", "t_picXetex"}};
  return f;
}

// The editor's signal connections: each holds the editor through a shared
// slot that the editor empties when it goes, so a signal after that (the
// window going down) does nothing.
struct PicList::Signals {
  std::shared_ptr<PicList*> self;
  struct Conn {
    std::shared_ptr<PicList*> self;
    std::string field;
  };
  static void changed(GObject*, gpointer data) {
    auto* c = static_cast<Conn*>(data);
    if (*c->self) (*c->self)->item_changed(c->field);
  }
  // The focus signal passes an extra event argument, so it needs its own function. FALSE lets GTK
  // go on with its normal focus handling.
  static gboolean focusOut(GtkWidget*, GdkEvent*, gpointer data) {
    changed(nullptr, data);
    return FALSE;
  }
  static void selection(GtkTreeSelection*, gpointer data) {
    auto* c = static_cast<Conn*>(data);
    if (*c->self) (*c->self)->row_select(true);
  }
  // Each connection owns a small record, freed by GLib when the handler is disconnected or its
  // object goes, so the editor does not keep track of them.
  void connect(GObject* o, const char* signal, GCallback cb, const std::string& field) {
    auto* c = new Conn{self, field};
    g_signal_connect_data(o, signal, cb, c, [](gpointer p, GClosure*) { delete static_cast<Conn*>(p); },
                          GConnectFlags(0));
  }
};

// The shared slot has to exist before the filter and the signals are set up, because each of them
// takes a copy. The view may be null; the store, filter and form then work without a table. The
// final clear() starts with an empty preview.
PicList::PicList(GtkTreeView* view, PicListHost& host) : view_(view), host_(host) {
  signals_ = std::make_unique<Signals>();
  signals_->self = std::make_shared<PicList*>(this);
  store_ = makeStore();
  filter_ = gtk_tree_model_filter_new(GTK_TREE_MODEL(store_), nullptr);
  gtk_tree_model_filter_set_visible_func(
      GTK_TREE_MODEL_FILTER(filter_),
      [](GtkTreeModel* m, GtkTreeIter* it, gpointer data) -> gboolean {
        PicList* self = **static_cast<std::shared_ptr<PicList*>*>(data);
        // All rows are hidden while the store is rebuilt, so the view does not react to each
        // single row. The same test covers calls made after the editor is gone.
        if (!self || self->loading_) return FALSE;
        if (self->level_ <= 0) return TRUE;
        gchar* src = nullptr;
        gtk_tree_model_get(m, it, picform::ColSrc, &src, -1);
        // An appended row is offered to the filter before its values are set, so the source can
        // still be null. The row is tested again when its columns are filled.
        if (!src) return FALSE;
        std::string id = newBase(src);
        g_free(src);
        bool pass = self->host_.picChecksFilter(id, self->level_);
        return self->invert_ ? !pass : pass;
      },
      new std::shared_ptr<PicList*>(signals_->self),
      [](gpointer p) { delete static_cast<std::shared_ptr<PicList*>*>(p); });
  if (view_) {
    gtk_tree_view_set_model(view_, filter_);
    GtkTreeSelection* sel = gtk_tree_view_get_selection(view_);
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);
    signals_->connect(G_OBJECT(sel), "changed", G_CALLBACK(Signals::selection), "");
  }
  connectForm();
  clear();
}

PicList::~PicList() {
  *signals_->self = nullptr;
  // The view can hold its own reference to the filter and go on asking it about rows; the emptied
  // slot makes those calls answer FALSE.
  if (filter_) g_object_unref(filter_);
  if (store_) g_object_unref(store_);
}

void PicList::connectForm() {
  for (const auto& [field, id] : picFormStructure()) {
    GObject* o = host_.object(id);
    if (!o) continue;
    if (id.starts_with("s_")) {
      signals_->connect(o, "value-changed", G_CALLBACK(Signals::changed), field);
      // Leaving the field reports the value as well, besides the signal for each change of value.
      signals_->connect(o, "focus-out-event", G_CALLBACK(Signals::focusOut), field);
    } else if (id.starts_with("c_")) {
      signals_->connect(o, "clicked", G_CALLBACK(Signals::changed), field);
    } else {
      signals_->connect(o, "changed", G_CALLBACK(Signals::changed), field);
    }
  }
}

// ---- rows ----

std::vector<PicRow> PicList::rows() const {
  std::vector<PicRow> out;
  GtkTreeIter it;
  GtkTreeModel* m = GTK_TREE_MODEL(store_);
  for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it))
    out.push_back(readRow(m, &it));
  return out;
}

std::vector<PicRow> PicList::shownRows() const {
  std::vector<PicRow> out;
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(filter_, &it); ok; ok = gtk_tree_model_iter_next(filter_, &it))
    out.push_back(readRow(filter_, &it));
  return out;
}

// These are positions among the shown rows, in rising order, fit for select_row() and mask_media()
// but not for the store.
std::vector<int> PicList::selectedIndexes() const {
  std::vector<int> out;
  if (!view_) return out;
  GList* paths = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(view_), nullptr);
  for (GList* l = paths; l; l = l->next) out.push_back(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(l->data))[0]);
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  std::sort(out.begin(), out.end());
  return out;
}

// Translates the selection into store paths, which stay right when the filter changes what is
// shown. item_changed() and del_row() depend on that.
std::vector<std::string> PicList::selectedStorePaths() const {
  std::vector<std::string> out;
  if (!view_) return out;
  GList* paths = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(view_), nullptr);
  for (GList* l = paths; l; l = l->next) {
    GtkTreePath* child =
        gtk_tree_model_filter_convert_path_to_child_path(GTK_TREE_MODEL_FILTER(filter_), static_cast<GtkTreePath*>(l->data));
    if (!child) continue;
    gchar* s = gtk_tree_path_to_string(child);
    out.emplace_back(s);
    g_free(s);
    gtk_tree_path_free(child);
  }
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  // Sorted as numbers, since as text "10" would come before "2".
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  return out;
}

// With several rows selected, the first in store order counts as the current one. A path that no
// longer exists gives no value.
std::optional<PicRow> PicList::currentRow() const {
  if (currows_.empty()) return std::nullopt;
  GtkTreeIter it;
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store_), &it, currows_.front().c_str())) return std::nullopt;
  return readRow(GTK_TREE_MODEL(store_), &it);
}

void PicList::appendRow(const PicRow& row) {
  GtkTreeIter it;
  gtk_list_store_append(store_, &it);
  storeRow(store_, &it, row);
}

void PicList::load(Piclist* list, const std::vector<std::string>& bks) {
  loading_ = true;
  picinfo_ = list;
  clear();
  // clear() has just reset the pointer to none, so it is set again before the rows are added.
  picinfo_ = list;
  bks_ = bks;
  if (list) {
    std::vector<Picture*> pics = list->get_pics();
    // A stable sort keeps pictures with the same anchor in the order the list gave them.
    std::stable_sort(pics.begin(), pics.end(),
                     [](Picture* a, Picture* b) { return refSort(a->get("anchor")) < refSort(b->get("anchor")); });
    for (Picture* p : pics) {
      std::string anchor = p->get("anchor");
      // The first three characters of the anchor are taken as the book: "GEN 14.19" is kept if
      // "GEN" is among the books. An empty book list lets every picture in.
      if (!bks.empty() && std::find(bks.begin(), bks.end(), anchor.substr(0, 3)) == bks.end()) continue;
      PicMedia media = host_.picMedia(p->get("src"));
      appendRow(picform::rowOf(*p, media.use, media.allowed));
    }
  }
  // The flag must be down before the refilter, because the filter hides each row while it is up.
  // Selecting the first row then fills the form through the selection signal.
  loading_ = false;
  gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(filter_));
  select_row(0);
}

// Copies each row into the picture with the same key, hidden rows included. Rows whose key the
// list does not know are passed over, so nothing is added here.
void PicList::updateinfo(Piclist& list) {
  for (const PicRow& row : rows()) {
    Picture* p = list.get(row.key);
    if (!p) continue;
    picform::applyRow(row, *p);
  }
  // The job copies are made again once: a written row no longer asks.
  GtkTreeIter it;
  GtkTreeModel* m = GTK_TREE_MODEL(store_);
  for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it))
    gtk_list_store_set(store_, &it, picform::ColClearDest, FALSE, -1);
}

void PicList::clear() {
  // The old value is put back at the end, as load() calls this with the flag already up and still
  // needs it afterwards.
  bool was = loading_;
  loading_ = true;
  gtk_list_store_clear(store_);
  currows_.clear();
  current_.clear();
  picinfo_ = nullptr;
  loading_ = was;
  clearPreview();
}

// Takes the model off the view so that many changes do not redraw it. Repeated calls have no
// further effect, and one unpause() ends the pause however many there were.
void PicList::pause() {
  if (view_ && !paused_) gtk_tree_view_set_model(view_, nullptr);
  paused_ = true;
}

void PicList::unpause() {
  if (view_ && paused_) gtk_tree_view_set_model(view_, filter_);
  paused_ = false;
  gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(filter_));
}

// A level of 0 or less shows all rows whatever `invert` says; above that, the host decides by
// image id and `invert` turns its answer round.
void PicList::setCheckFilter(bool invert, int level) {
  invert_ = invert;
  level_ = level;
  gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(filter_));
}

void PicList::modify_font(const std::string& font) {
  for (const char* id : {"cr_caption", "cr_caption2"})
    if (GObject* cr = host_.object(id); cr && GTK_IS_CELL_RENDERER_TEXT(cr)) g_object_set(cr, "font", font.c_str(), nullptr);
}

// ---- the form ----

SettingValue PicList::get(std::string_view fieldOrId, const SettingValue& dflt) {
  // Takes either a field name or a widget id; a text that matches no field is used as an id
  // unchanged.
  std::string id(fieldOrId);
  for (const auto& [field, wid] : picFormStructure())
    if (field == fieldOrId) id = wid;
  SettingValue v = host_.ui().get(id, dflt);
  if (id.starts_with("s_")) {
    std::string t = textOf(v);
    // A spin button's value becomes a number whose type follows its text: "5" gives the integer 5,
    // "5.0" a floating value. Text that does not parse is returned as it came.
    if (auto n = markweft::parseFloat(t)) {
      if (t.find('.') == std::string::npos) return static_cast<long long>(*n);
      return *n;
    }
  }
  return v;
}

std::string PicList::formValue(const std::string& field) {
  for (const auto& [f, wid] : picFormStructure())
    if (f == field) return textOf(host_.ui().get(wid, std::string()));
  return {};
}

// One column holds what three widgets show, so a change in any of them has to build the whole text
// again.
std::string PicList::get_pgpos() {
  double lines = widgetNumber(host_.ui().get("s_plLines", 0.0));
  return picform::composePgpos(formValue("pgpos"), formValue("hpos"), lines);
}

int PicList::columns() { return truthy(host_.setting("c_doublecolumn", false)) ? 2 : 1; }

// Moves the form from the rows being left to those now selected. Until currows_ is replaced near
// the end, it still names the old rows, and the checks and the late spin button value below rely
// on this. An empty selection changes nothing: the form goes on editing the last rows. With
// `update` false the checks on the rows being left are skipped.
void PicList::row_select(bool update) {
  if (loading_ || selecting_ || !view_) return;
  std::vector<std::string> sel = selectedStorePaths();
  if (sel.empty()) return;
  if (update && !currows_.empty()) {
    std::optional<PicRow> left;
    GtkTreeIter it;
    if (gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store_), &it, currows_.back().c_str()))
      left = readRow(GTK_TREE_MODEL(store_), &it);
    // A row without an anchor may not be left, but selecting the very same rows again raises no
    // error.
    if (left && left->anchor.empty() && sel != currows_) {
      host_.ui().addClass("t_plAnchor", "highlighted");
      host_.doError(_("Missing: 'Anchor Ref'"),
                    _("You must provide a Book Ch.Vs reference as an anchor for the picture. For example: GEN 14.19"));
      // The selection goes back to the row that needs its anchor.
      selecting_ = true;
      GtkTreeSelection* s = gtk_tree_view_get_selection(view_);
      gtk_tree_selection_unselect_all(s);
      GtkTreePath* child = gtk_tree_path_new_from_string(currows_.back().c_str());
      GtkTreePath* shown = gtk_tree_model_filter_convert_child_path_to_path(GTK_TREE_MODEL_FILTER(filter_), child);
      // The filter may be hiding the row; then there is no shown path and nothing is selected
      // again.
      if (shown) {
        gtk_tree_selection_select_path(s, shown);
        gtk_tree_path_free(shown);
      }
      gtk_tree_path_free(child);
      selecting_ = false;
      return;
    }
    host_.ui().removeClass("t_plAnchor", "highlighted");
    // A spin button being edited stores its value in the row being left.
    for (const auto& [field, wid] : picFormStructure()) {
      if (!wid.starts_with("s_")) continue;
      GObject* o = host_.object(wid);
      if (o && GTK_IS_WIDGET(o) && gtk_widget_has_focus(GTK_WIDGET(o))) {
        // Typed digits are not the button's value until it is updated, so they are taken over
        // first and then stored while currows_ still holds the old rows.
        gtk_spin_button_update(GTK_SPIN_BUTTON(o));
        item_changed(field);
      }
    }
  }
  GtkTreeIter it;
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store_), &it, sel.front().c_str())) return;
  PicRow first = readRow(GTK_TREE_MODEL(store_), &it);
  if (first.key != current_) {
    // The checks are saved before current_ takes the new key, while the editor still stands on the
    // old picture.
    if (!current_.empty()) host_.savePicChecks();
    current_ = first.key;
  }
  // The rows now selected take what the form fills in: never the row left.
  currows_ = sel;
  host_.pause_logging();
  fillForm(first, static_cast<int>(sel.size()));
  host_.unpause_logging();
}

// Setting a widget can fire item_changed(), which writes to the store even now; filling_ limits
// this to the first selected row. The values come from `row` and from parts split off it in
// advance, so such writes cannot change what the remaining widgets receive.
void PicList::fillForm(const PicRow& row, int selected) {
  filling_ = true;
  picform::PgposForm pos = picform::splitPgpos(row.pgpos, row.size);
  bool autoCredit = picform::hasAutoCredit(row.src, host_.autoCreditCodes());
  // A row with no media letters is shown with all three boxes on.
  std::string media = row.media.empty() ? std::string("paw") : row.media;
  for (const auto& [field, wid] : picFormStructure()) {
    SettingValue v;
    if (field == "pgpos") v = pos.pgpos;
    else if (field == "hpos") v = pos.hpos;
    else if (field == "nlines") v = pos.nlines;
    else if (field == "medP") v = media.find('p') != std::string::npos;
    else if (field == "medA") v = media.find('a') != std::string::npos;
    else if (field == "medW") v = media.find('w') != std::string::npos;
    else if (field == "mirror") v = row.mirror.empty() ? std::string("None") : row.mirror;
    else if (field == "size") v = pos.size;
    else if (field == "copy") {
      v = row.copy;
      host_.ui().setVisible("l_autoCopyAttrib", autoCredit);
      host_.ui().setVisible("t_plCopyright", !autoCredit);
    } else {
      // text() gives a writable pointer, so it is asked of a copy and `row` stays untouched. A
      // field it does not know leaves the value at none.
      PicRow copy = row;
      if (std::string* t = copy.text(field)) v = *t;
    }
    if (singleRowFields().contains(field)) host_.ui().setSensitive(wid, selected == 1);
    // One refused value must not stop the loop, which would leave the form half filled and
    // filling_ set for good.
    try {
      host_.ui().set(wid, v);
    } catch (const std::exception& e) {
      MW_DEBUG(logger(), "Form field " + wid + " refused " + textOf(v) + ": " + e.what());
    }
  }
  filling_ = false;
  if (!shownRows().empty()) {
    std::vector<int> idx = selectedIndexes();
    if (!idx.empty()) mask_media(idx.front());
  }
}

// Stores one form field in the selected rows. Fields that share a column are joined first: any of
// the three position fields writes "pgpos", any of the three media boxes writes "media". With rows
// 2, 5 and 7 selected, a new scale goes to all three, whereas a new caption goes to row 2 alone.
void PicList::item_changed(const std::string& field) {
  if (loading_ || selecting_ || currows_.empty()) return;
  std::string key = field, value;
  if (field == "pgpos" || field == "hpos" || field == "nlines") {
    key = "pgpos";
    value = get_pgpos();
  } else if (field == "medP" || field == "medA" || field == "medW") {
    key = "media";
    value = picform::mediaLetters(widgetBoolean(host_.ui().get("c_plMediaP", false)),
                                  widgetBoolean(host_.ui().get("c_plMediaA", false)),
                                  widgetBoolean(host_.ui().get("c_plMediaW", false)));
  } else {
    value = formValue(field);
  }
  // "None" is the combo's entry for no mirroring, which the row keeps as an empty text; fillForm()
  // turns it back.
  if (key == "mirror" && value == "None") value.clear();
  // While the form fills, and for fields of one row, only the first row.
  std::vector<std::string> targets = currows_;
  if (filling_ || singleRowFields().contains(field)) targets.resize(1);
  GtkTreeModel* m = GTK_TREE_MODEL(store_);
  bool firstRow = true;
  for (const auto& path : targets) {
    GtkTreeIter it;
    if (!gtk_tree_model_get_iter_from_string(m, &it, path.c_str())) continue;
    PicRow row = readRow(m, &it);
    std::string* slot = row.text(key);
    if (!slot) continue;
    std::string before = *slot;
    *slot = value;
    if (key == "src") row.cleardest = true;
    // Compared with the old text, so a size that is merely reported again does not ask for a new
    // copy.
    if (key == "size" && before != value) row.cleardest = true;
    storeRow(store_, &it, row);
    // The preview and the picture checks belong to one picture, so the first row drives them even
    // if several are changed.
    if (firstRow) {
      if (textOf(host_.setting("r_image", std::string("preview"))) == "location") showLocation(row);
      if (key == "src") {
        showImageFor(value, row.anchor);
        host_.updatePicChecks(value);
      }
    }
    firstRow = false;
  }
  // The media allowed depend on the start of the source name, so they are worked out again after
  // the rows are stored.
  if (key == "src") {
    std::vector<int> idx = selectedIndexes();
    if (!idx.empty()) mask_media(idx.front());
  }
}

void PicList::showLocation(const PicRow& row) {
  bool printed = widgetBoolean(host_.ui().get("c_plMediaP", true));
  previewKey_ = picform::previewKey(columns(), printed, row.size, row.pgpos);
  GdkPixbuf* img = dispLocPreview(previewKey_);
  // The image widget takes its own reference, which is why the one held here can be dropped
  // straight after. The empty text clears any file path left in the tooltips.
  setPreview(img, std::string());
  if (img) g_object_unref(img);
}

std::optional<fs::path> PicList::findImage(const std::string& src, bool rebuild) {
  if (!picinfo_) return std::nullopt;
  // The search runs on a throwaway record that holds just the source name, so the pictures of the
  // list are not handed to it. The result is read from the record's "path" field.
  Picture rec;
  rec.set("src", markweft::Value(src));
  std::vector<Picture*> recs{&rec};
  FigureSearch opts;
  opts.key = "path";
  opts.exclusive = truthy(host_.setting("c_exclusiveFiguresFolder", false));
  if (truthy(host_.setting("c_useCustomFolder", false))) {
    std::string folder = textOf(host_.setting("lb_selectFigureFolder", std::string()));
    if (!folder.empty()) opts.figFolder = fs::path(folder);
  }
  opts.imgorder = textOf(host_.setting("t_imageTypeOrder", std::string()));
  opts.lowres = textOf(host_.setting("r_pictureRes", std::string())) == "Low";
  try {
    if (rebuild) picinfo_->build_searchlist(opts.figFolder, opts.exclusive, opts.imgorder, opts.lowres);
    picinfo_->getFigureSources(opts, &recs);
  } catch (const std::exception& e) {
    MW_WARNING(logger(), std::string("Image search failed: ") + e.what());
  }
  // After a failed search the path is still empty, so an exception ends as "not found". The
  // error_code form of exists() keeps an unreadable path from throwing.
  std::string path = rec.get("path");
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec)) return std::nullopt;
  return fs::path(path);
}

// Does nothing unless the preview mode is on and a list is loaded. An image that is not found or
// cannot be decoded empties the preview, so no earlier picture stays under a new name.
void PicList::showImageFor(const std::string& src, const std::string& anchor) {
  if (textOf(host_.setting("r_image", std::string("preview"))) != "preview" || !picinfo_) return;
  for (Picture* p : picinfo_->find({{"anchor", anchor}})) p->clear_src_paths();
  std::optional<fs::path> found = findImage(src);
  if (!found) {
    clearPreview();
    return;
  }
  const std::string path = found->string();
  int w = 0, h = 0;
  if (GObject* frame = host_.object("fr_picPreview"); frame && GTK_IS_WIDGET(frame)) {
    w = gtk_widget_get_allocated_width(GTK_WIDGET(frame));
    h = gtk_widget_get_allocated_height(GTK_WIDGET(frame));
  }
  // A frame not yet laid out (or very small) still shows a small picture.
  if (w <= 10 || h <= 10) w = h = 206;
  GError* err = nullptr;
  // The picture is fitted into the frame less 6 pixels with its proportions kept. With the
  // fallback of 206 the box is 200 by 200, and a 400 by 200 image is shown as 200 by 100.
  GdkPixbuf* pix = gdk_pixbuf_new_from_file_at_scale(path.c_str(), w - 6, h - 6, TRUE, &err);
  if (!pix) {
    if (err) g_error_free(err);
    clearPreview();
    return;
  }
  setPreview(pix, path);
  g_object_unref(pix);
  previewKey_.clear();
}

// `index` is a position among the shown rows, and one out of range is ignored. The first two
// characters of the source select the media rules; a shorter name is used whole.
void PicList::mask_media(int index) {
  std::vector<PicRow> shown = shownRows();
  if (index < 0 || index >= static_cast<int>(shown.size())) return;
  const PicRow& row = shown[static_cast<std::size_t>(index)];
  std::string code = row.src.substr(0, std::min<std::size_t>(2, row.src.size()));
  picform::MediaMask m = picform::maskMedia(code, host_.seriesMedia(markweft::lowerAscii(code)), row.media);
  host_.ui().setTooltip("l_plMedia", m.tooltip);
  const char* ids[3] = {"c_plMediaP", "c_plMediaA", "c_plMediaW"};
  // Setting the boxes fires item_changed(), so filling_ is raised to keep the result from
  // spreading to all selected rows. The earlier value is restored because a caller may have raised
  // it already.
  bool was = filling_;
  filling_ = true;
  for (int i = 0; i < 3; ++i) {
    host_.ui().setSensitive(ids[i], m.sensitive[i]);
    host_.ui().set(ids[i], m.on[i]);
  }
  filling_ = was;
}

// ---- refreshes ----

void PicList::onRadioChanged() {
  // While rows or the configuration load, these settings change many times, and each pass would
  // rebuild the search list for nothing.
  if (loading_ || host_.loadingConfig() || !picinfo_) return;
  std::optional<fs::path> folder;
  if (truthy(host_.setting("c_useCustomFolder", false))) {
    std::string f = textOf(host_.setting("lb_selectFigureFolder", std::string()));
    if (!f.empty()) folder = fs::path(f);
  }
  // The list is rebuilt before the preview is refreshed, as the refresh may search with it.
  picinfo_->build_searchlist(folder, truthy(host_.setting("c_exclusiveFiguresFolder", false)),
                             textOf(host_.setting("t_imageTypeOrder", std::string())),
                             textOf(host_.setting("r_pictureRes", std::string())) == "Low");
  if (auto row = currentRow()) {
    if (textOf(host_.setting("r_image", std::string("preview"))) == "location")
      showLocation(*row);
    else
      showImageFor(formValue("src"), row->anchor);
  }
}

void PicList::onResized() {
  if (auto row = currentRow()) showImageFor(formValue("src"), row->anchor);
}

// ---- rows and pictures ----

void PicList::select_row(int index) {
  if (!view_) return;
  int n = gtk_tree_model_iter_n_children(filter_, nullptr);
  if (n == 0) return;
  // An index past the end lands on the last row: 7 of 3 rows becomes 2. The empty table has
  // returned above, so the upper bound is not below 0.
  index = std::clamp(index, 0, n - 1);
  GtkTreeSelection* s = gtk_tree_view_get_selection(view_);
  GtkTreePath* p = gtk_tree_path_new_from_indices(index, -1);
  // Clearing the old selection stays silent; the select call after it fires the signal that makes
  // row_select() check the old row and fill the form.
  selecting_ = true;
  gtk_tree_selection_unselect_all(s);
  selecting_ = false;
  gtk_tree_selection_select_path(s, p);
  gtk_tree_view_scroll_to_cell(view_, p, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(p);
}

// Returns the first shown row with this anchor, as a shown position; a row hidden by the filter is
// not found.
std::optional<int> PicList::find_row(const std::string& anchor) {
  std::vector<PicRow> shown = shownRows();
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i].anchor == anchor) return static_cast<int>(i);
  return std::nullopt;
}

void PicList::set_val(int index, const std::map<std::string, std::string>& fields) {
  GtkTreeIter shown, it;
  if (!gtk_tree_model_iter_nth_child(filter_, &shown, nullptr, index)) return;
  // The index counts shown rows, but values can be written only to the store, so the iterator is
  // converted first.
  gtk_tree_model_filter_convert_iter_to_child_iter(GTK_TREE_MODEL_FILTER(filter_), &it, &shown);
  PicRow row = readRow(GTK_TREE_MODEL(store_), &it);
  for (const auto& [name, value] : fields)
    if (std::string* t = row.text(name)) *t = value;
  storeRow(store_, &it, row);
  std::vector<int> sel = selectedIndexes();
  // A selected row is read into the form again. The check on leaving a row is skipped, as no row
  // is being left.
  if (std::find(sel.begin(), sel.end(), index) != sel.end()) row_select(false);
}

// Adds a picture to the list and to the table together, either the one given or one made from the
// form. Without a loaded list it does nothing. The new row is then selected, provided the filter
// shows it.
void PicList::add_row(const std::optional<Picture>& pic) {
  if (!picinfo_) return;
  PicRow row;
  if (pic) {
    Picture& stored = picinfo_->set(*pic);
    PicMedia media = host_.picMedia(stored.get("src"));
    row = picform::rowOf(stored, media.use, media.allowed);
  } else {
    Picture fresh;
    for (const auto& [field, wid] : picFormStructure())
      if (std::string* t = row.text(field)) *t = formValue(field);
    if (row.mirror == "None") row.mirror.clear();
    // The loop above has put only the first position widget into this column; the joined text
    // replaces it.
    row.pgpos = get_pgpos();
    row.media = picform::mediaLetters(widgetBoolean(host_.ui().get("c_plMediaP", false)),
                                      widgetBoolean(host_.ui().get("c_plMediaA", false)),
                                      widgetBoolean(host_.ui().get("c_plMediaW", false)));
    if (row.scale.empty()) row.scale = "100";
    // The row takes the new picture's key, the link by which updateinfo() and del_row() find the
    // picture later.
    row.key = fresh.key();
    picform::applyRow(row, fresh);
    picinfo_->set(std::move(fresh));
  }
  appendRow(row);
  gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(filter_));
  std::vector<PicRow> shown = shownRows();
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i].key == row.key) select_row(static_cast<int>(i));
}

// The selection and the number of shown rows are noted before anything is removed, because
// rowAfterDelete() needs the state from before. Emptying currows_ keeps later form signals from
// writing to paths that now mean other rows.
void PicList::del_row() {
  clearPreview();
  std::vector<std::string> sel = selectedStorePaths();
  std::vector<int> shownSel = selectedIndexes();
  int shownCount = gtk_tree_model_iter_n_children(filter_, nullptr);
  currows_.clear();
  current_.clear();
  selecting_ = true;
  // Paths are in rising order, so going backwards keeps the remaining ones right: removing 5 does
  // not move row 2.
  for (auto p = sel.rbegin(); p != sel.rend(); ++p) {
    GtkTreeIter it;
    if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store_), &it, p->c_str())) continue;
    PicRow row = readRow(GTK_TREE_MODEL(store_), &it);
    if (picinfo_) picinfo_->erase(row.key);
    gtk_list_store_remove(store_, &it);
  }
  selecting_ = false;
  if (auto next = picform::rowAfterDelete(shownCount, shownSel)) select_row(*next);
}

// A null image empties the widget. A missing tooltip leaves the present ones alone, while an empty
// text clears them.
void PicList::setPreview(GdkPixbuf* image, const std::optional<std::string>& tooltip) {
  GObject* img = host_.object("img_picPreview");
  if (img && GTK_IS_IMAGE(img)) {
    if (image)
      gtk_image_set_from_pixbuf(GTK_IMAGE(img), image);
    else
      gtk_image_clear(GTK_IMAGE(img));
  }
  if (tooltip) {
    host_.ui().setTooltip("img_picPreview", *tooltip);
    host_.ui().setTooltip("t_plFilename", *tooltip);
  }
}

void PicList::clearPreview() {
  previewKey_.clear();
  setPreview(nullptr, std::string());
}

// Asks the widget itself instead of keeping a flag, so the answer holds however the image was last
// set.
bool PicList::hasPreview() const {
  GObject* img = host_.object("img_picPreview");
  return img && GTK_IS_IMAGE(img) && gtk_image_get_storage_type(GTK_IMAGE(img)) == GTK_IMAGE_PIXBUF;
}

// Only the file name widget is set; its "changed" signal then stores the name through
// item_changed(), as if it had been typed.
void PicList::set_src(const std::string& name) { host_.ui().set("t_plFilename", name); }

void PicList::clearSrcPaths() {
  if (picinfo_) picinfo_->clearSrcPaths();
}

}  // namespace vellumix
