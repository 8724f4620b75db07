/*
 * Lets GTK cells and the rest of the program work on one set of rows. GtkAdjRowStore turns
 * positions into tree iterators and gives each inserted row an id that stays with it while
 * positions shift. AdjListView swaps the tree view's model as lists are bound and falls back to
 * its own empty store, so the view has a model from construction on. Signals from cells, keys,
 * mouse and menu all end in edit() or delete_selected_rows(), which work on whatever model the
 * view holds at that moment, not through the AdjList.
 */
#include "vellumix/editors/gui/adjlistview.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>

#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace {

// The order is shared by the store's column types, headers() and the column argument of edit(), so
// a change here must be made in all of them. Id comes after the seven visible columns and so
// doubles as their count in loops and range checks.
enum Col { Book, CV, Para, Stretch, Marker, Expand, Comment, Id, NCols };

// gtk_tree_model_get hands out a newly allocated copy of a string column, which has to be freed
// here. A cell that was never set gives null and is returned as an empty string.
std::string textAt(GtkTreeModel* m, GtkTreeIter* it, int col) {
  gchar* s = nullptr;
  gtk_tree_model_get(m, it, col, &s, -1);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// A whole number as the Para and Expand cells take it: blanks around, an
// optional sign.
std::optional<int> wholeNumber(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  // std::from_chars reads a leading minus but refuses a plus, so the plus is dropped first: "+5"
  // is parsed as "5".
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The parse must use up the whole text. "9.5" stops at the point with 9 read and is refused; a
  // number too large for int is refused through ec.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

// ---- the row store ----

GtkAdjRowStore::GtkAdjRowStore()
    : store_(gtk_list_store_new(NCols, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING,
                                G_TYPE_INT, G_TYPE_STRING, G_TYPE_UINT64)) {}

// Drops only the store's own reference. A tree view still showing the model holds another one, so
// the GTK object can outlive this wrapper.
GtkAdjRowStore::~GtkAdjRowStore() { g_object_unref(store_); }

std::size_t GtkAdjRowStore::size() const {
  return static_cast<std::size_t>(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store_), nullptr));
}

AdjRow GtkAdjRowStore::row(std::size_t pos) const {
  GtkTreeModel* m = GTK_TREE_MODEL(store_);
  GtkTreeIter it;
  // A position past the end throws here, as in setRow() and handle(), whereas erase() ignores it.
  if (!gtk_tree_model_iter_nth_child(m, &it, nullptr, static_cast<int>(pos))) throw std::out_of_range("adjustment row");
  AdjRow r;
  r.book = textAt(m, &it, Book);
  r.cv = textAt(m, &it, CV);
  r.stretch = textAt(m, &it, Stretch);
  r.marker = textAt(m, &it, Marker);
  r.comment = textAt(m, &it, Comment);
  gtk_tree_model_get(m, &it, Para, &r.para, Expand, &r.expand, -1);
  return r;
}

void GtkAdjRowStore::setRow(std::size_t pos, const AdjRow& r) {
  GtkTreeIter it;
  if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &it, nullptr, static_cast<int>(pos)))
    throw std::out_of_range("adjustment row");
  // The Id column is left out on purpose: the row keeps its handle when its contents are replaced.
  gtk_list_store_set(store_, &it, Book, r.book.c_str(), CV, r.cv.c_str(), Para, r.para, Stretch, r.stretch.c_str(),
                     Marker, r.marker.c_str(), Expand, r.expand, Comment, r.comment.c_str(), -1);
}

// Ids count up from 1 and are not reused, not even after clear(), so an old handle cannot come to
// mean a newer row. A position past the end is cut to size(): inserting at 9 into three rows
// appends at 3.
AdjRowHandle GtkAdjRowStore::insert(std::size_t pos, AdjRow r) {
  GtkTreeIter it;
  std::uint64_t id = next_++;
  // Inserting with the values in one call means that listeners get the new row already filled, not
  // an empty row followed by a change.
  gtk_list_store_insert_with_values(store_, &it, static_cast<int>(std::min(pos, size())), Book, r.book.c_str(), CV,
                                    r.cv.c_str(), Para, r.para, Stretch, r.stretch.c_str(), Marker, r.marker.c_str(),
                                    Expand, r.expand, Comment, r.comment.c_str(), Id, static_cast<guint64>(id), -1);
  return {id};
}

void GtkAdjRowStore::erase(std::size_t pos) {
  GtkTreeIter it;
  if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &it, nullptr, static_cast<int>(pos)))
    gtk_list_store_remove(store_, &it);
}

void GtkAdjRowStore::clear() { gtk_list_store_clear(store_); }

// order[i] is the old position of the row that moves to position i, so {2, 0, 1} brings the last
// row to the front. GTK reads exactly as many entries as there are rows, hence the size check; a
// list of another length changes nothing.
void GtkAdjRowStore::reorder(const std::vector<std::size_t>& order) {
  if (order.size() != size() || order.empty()) return;
  std::vector<gint> neworder(order.begin(), order.end());
  gtk_list_store_reorder(store_, neworder.data());
}

AdjRowHandle GtkAdjRowStore::handle(std::size_t pos) const {
  GtkTreeIter it;
  if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &it, nullptr, static_cast<int>(pos)))
    throw std::out_of_range("adjustment row");
  guint64 id = 0;
  gtk_tree_model_get(GTK_TREE_MODEL(store_), &it, Id, &id, -1);
  return {id};
}

// Searches from the top, since the store keeps no index from id to position. The cost grows with
// the number of rows, and a handle whose row was removed gives no value.
std::optional<std::size_t> GtkAdjRowStore::position(AdjRowHandle h) const {
  GtkTreeModel* m = GTK_TREE_MODEL(store_);
  GtkTreeIter it;
  std::size_t pos = 0;
  for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it), ++pos) {
    guint64 id = 0;
    gtk_tree_model_get(m, &it, Id, &id, -1);
    if (id == h.id) return pos;
  }
  return std::nullopt;
}

// Replaces only the factory for adjustment lists and hands the other parts on as they came.
ViewParts withGtkAdjLists(ViewParts parts) {
  parts.adjustmentList = [](const AdjListSpec& spec) {
    return std::make_unique<AdjList>(spec, std::make_unique<GtkAdjRowStore>());
  };
  return parts;
}

// ---- the table ----

const std::vector<std::string>& AdjListView::headers() {
  static const std::vector<std::string> h = {"Book", "C.V", "Para", "Stretch", "Marker", "Expand", "Comment"};
  return h;
}

AdjListView::AdjListView() {
  view_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(noRows_.store()));
  // A new widget starts with a floating reference. Sinking it makes the editor an owner, so the
  // view survives the destruction of the page that holds it until the destructor lets go.
  g_object_ref_sink(view_);
  gtk_buildable_set_name(GTK_BUILDABLE(view_), "tv_adjList");
  atk_object_set_accessible_id(gtk_widget_get_accessible(view_), "tv_adjList");
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view_)), GTK_SELECTION_MULTIPLE);
  // Stopping before Id keeps the row handle out of the table, where it could be seen or edited.
  for (int i = 0; i < Id; ++i) {
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    g_object_set(cell, "editable", TRUE, nullptr);
    // The "edited" signal brings only the row path and the new text, so each cell carries its own
    // column number for the handler.
    g_object_set_data(G_OBJECT(cell), "column", GINT_TO_POINTER(i));
    g_signal_connect(cell, "edited", G_CALLBACK(+[](GtkCellRendererText* c, gchar* path, gchar* text, gpointer self) {
                       static_cast<AdjListView*>(self)->edit(
                           path, text, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(c), "column")));
                     }),
                     this);
    GtkTreeViewColumn* col =
        gtk_tree_view_column_new_with_attributes(headers()[i].c_str(), cell, "text", i, nullptr);
    gtk_tree_view_column_set_resizable(col, TRUE);
    if (i == Comment) gtk_tree_view_column_set_expand(col, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view_), col);
  }
  g_signal_connect(view_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* ev, gpointer self) -> gboolean {
                     return static_cast<AdjListView*>(self)->on_right_click(static_cast<int>(ev->button), ev->x, ev->y,
                                                                            ev);
                   }),
                   this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* ev, gpointer self) -> gboolean {
                     return static_cast<AdjListView*>(self)->on_key_press(ev->keyval);
                   }),
                   this);
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  item_ = gtk_menu_item_new_with_label(_("Delete Row(s)").c_str());
  g_signal_connect(item_, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                     static_cast<AdjListView*>(self)->delete_selected_rows();
                   }),
                   this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item_);
  gtk_widget_show_all(menu_);
  gtk_widget_show(view_);
}

AdjListView::~AdjListView() {
  // The handlers hold a bare pointer to this editor, so they are cut before anything is torn down;
  // destroying the widgets can no longer call back into it.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(item_, this);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
  // The columns' cells call back into this editor: they go with the view.
  gtk_widget_destroy(view_);
  g_object_unref(view_);
}

// The old list is saved before the pointer moves on. Binding the list that is already bound saves
// it as well, unless `save` is false.
void AdjListView::set_model(AdjList* list, bool save) {
  if (adjlist_ && save) adjlist_->save();
  adjlist_ = list;
  auto* rows = list ? dynamic_cast<GtkAdjRowStore*>(&list->liststore()) : nullptr;
  gtk_tree_view_set_model(GTK_TREE_VIEW(view_), GTK_TREE_MODEL(rows ? rows->store() : noRows_.store()));
  if (list) list->changed = true;
}

void AdjListView::unbind() {
  adjlist_ = nullptr;
  gtk_tree_view_set_model(GTK_TREE_VIEW(view_), GTK_TREE_MODEL(noRows_.store()));
}

// Text from a cell and calls from code both come this way. A path that names no row, or a column
// outside 0 to 6, is ignored, so the handle column cannot be overwritten. The views are copied
// into strings because GTK needs a terminating zero.
void AdjListView::edit(std::string_view path, std::string_view text, int column) {
  GtkTreeModel* m = gtk_tree_view_get_model(GTK_TREE_VIEW(view_));
  if (!m || column < 0 || column >= Id) return;
  GtkTreeIter it;
  if (!gtk_tree_model_get_iter_from_string(m, &it, std::string(path).c_str())) return;
  if (column == Para || column == Expand) {
    std::optional<int> n = wholeNumber(text);
    if (!n) return;  // the cell keeps its value
    gtk_list_store_set(GTK_LIST_STORE(m), &it, column, *n, -1);
  } else {
    gtk_list_store_set(GTK_LIST_STORE(m), &it, column, std::string(text).c_str(), -1);
  }
}

// A right press counts as handled even below the last row. Otherwise GTK's own press handling
// would follow and could replace a selection of several rows with the one clicked.
bool AdjListView::on_right_click(int button, double x, double y, const void* event) {
  if (button != 3) return false;
  GtkTreePath* path = nullptr;
  if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view_), static_cast<int>(x), static_cast<int>(y), &path, nullptr,
                                    nullptr, nullptr)) {
    // In multiple mode this adds to the selection: with row 0 selected, a right click on row 3
    // leaves both selected for the menu's delete.
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view_)), path);
    gtk_tree_path_free(path);
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), static_cast<const GdkEvent*>(event));
  }
  return true;
}

void AdjListView::delete_selected_rows() {
  GtkTreeModel* m = nullptr;
  GList* rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(view_)), &m);
  if (!m) {
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return;
  }
  // The last first, so the paths of the rows still to go stay right.
  rows = g_list_reverse(rows);
  // With rows 0, 2 and 3 selected the removals run 3, 2, 0. Going upwards, removing 0 would turn
  // the old row 3 into row 2 before its path was used.
  for (GList* l = rows; l; l = l->next) {
    GtkTreeIter it;
    if (gtk_tree_model_get_iter(m, &it, static_cast<GtkTreePath*>(l->data))) gtk_list_store_remove(GTK_LIST_STORE(m), &it);
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}

// Returning true ends GTK's handling of the key; every other key is passed on to the view.
bool AdjListView::on_key_press(unsigned keyval) {
  if (keyval != GDK_KEY_Delete) return false;
  delete_selected_rows();
  return true;
}

bool AdjListView::menuShown() const { return gtk_widget_get_visible(menu_); }

}  // namespace vellumix
