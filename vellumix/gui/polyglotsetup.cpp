/*
 * Shows the table of texts in a polyglot print as an editable tree view and passes edits on to the
 * table model, which holds the real data. A toolkit callback finds the row and hands the change to
 * the model; the TableChange that comes back says whether to redraw the rows, the layout string,
 * the page or the window title. The list store is a copy, rebuilt from the model in the same
 * order, so a row number means the same in both. The tree view is borrowed from the UI definition
 * and put back on release.
 */
#include "vellumix/gui/polyglotsetup.h"

#include <gtk/gtk.h>

#include <array>

#include "vellumix/gui/colourpicker.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/model/setting.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace {

// The list store's fields, in column order.
enum Field : int {
  // The order is relied on in three places: the store's column types, the test that takes fields
  // up to F_CFG as choice columns, and F_COUNT, which is compared with an existing store's column
  // count. A new field needs all three checked.
  F_CODE, F_PG, F_PRJ, F_CFG, F_CAPTIONS, F_FONTSIZE, F_BASELINE, F_FRACTION, F_WEIGHT, F_COLOR, F_PRJGUID,
  F_TOOLTIP, F_WIDCOL, F_BOLD, F_COUNT
};

// The title does more than label the column: editCell, editingStarted and the tooltip handler
// compare against it, so a renamed title has to be changed there as well.
struct ColumnSpec {
  const char* title;
  Field field;
  int width;
  float xalign;
  bool expands;
  const char* tooltip;
};

const std::array<ColumnSpec, 9>& columnSpecs() {
  static const std::array<ColumnSpec, 9> specs = {{
      {"Code", F_CODE, 40, 0.5f, false,
       "Unique identifier for the text/glot (L, R, A, B, C, ... G)\nRight-click to change background color."},
      {"1|2", F_PG, 40, 0.5f, false, "Specify whether the should be on the left (1) or right (2) page."},
      {"Project", F_PRJ, 80, 0.0f, false, "The (Lumora) project code."},
      {"Configuration", F_CFG, 110, 0.0f, true, "The configuration settings to be applied for the selected project."},
      {"Captions", F_CAPTIONS, 50, 0.5f, true, "Whether to show captions for this text."},
      {"Font Size", F_FONTSIZE, 60, 1.0f, true, "The font size for this text."},
      {"Spacing", F_BASELINE, 60, 1.0f, true, "The line spacing (baseline) for this text."},
      {"% Width", F_FRACTION, 60, 1.0f, true,
       "The page width (as %) that this text should occupy.\nIf the values are red, this indicates that the total "
       "doesn't\nadd to 100%, so adjust the values.\nUse right-click menu option to distribute width evenly between "
       "columns."},
      {"Weight", F_WEIGHT, 60, 1.0f, true, "The relative weight (as %) of this text when merging with other texts."},
  }};
  return specs;
}

// These English labels are also the keys that menuAction and showMenu compare. Translation is
// applied just for display.
const char* const MenuItems[] = {"Add a row/text",        "Move Up",           "Move Down",
                                 "Copy Font Size to All", "Copy Spacing to All", "Distribute Widths",
                                 "Delete Row",            "Edit Settings...",  "Set Color...",
                                 "Remove All Colors"};

// Takes the first number of a tree path such as "2". A path that does not parse gives the largest
// size_t, which fails every "row < size" test that follows.
std::size_t rowOfPath(const gchar* path) {
  GtkTreePath* p = gtk_tree_path_new_from_string(path);
  std::size_t row = p && gtk_tree_path_get_depth(p) > 0 ? static_cast<std::size_t>(gtk_tree_path_get_indices(p)[0])
                                                         : static_cast<std::size_t>(-1);
  if (p) gtk_tree_path_free(p);
  return row;
}

void fillStrings(GtkListStore* store, const std::vector<std::string>& items) {
  gtk_list_store_clear(store);
  for (const std::string& s : items) gtk_list_store_insert_with_values(store, nullptr, -1, 0, s.c_str(), -1);
}

// Shows a number with two decimals.
void numberData(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer field) {
  // The field number travels in the pointer itself. It must name one of the double columns, since
  // the value is read into a double.
  double v = 0;
  gtk_tree_model_get(model, iter, GPOINTER_TO_INT(field), &v, -1);
  g_object_set(cell, "text", polyNumberText(v).c_str(), nullptr);
}

// Tells a cell's callback which setup and which column it belongs to. The title points at a
// literal in the static column list, so it outlives the tag.
struct CellTag {
  PolyglotSetup* self;
  const char* title;
};

}  // namespace

// The toolkit's callbacks (a friend, so it may reach the widget's parts).
struct PolyglotCallbacks {
  static void edited(GtkCellRendererText*, gchar* path, gchar* text, gpointer data) {
    auto* tag = static_cast<CellTag*>(data);
    // Clearing or filling the store can end an edit in progress. Such an edit must not reach the
    // table, because its row may already be gone or mean another text.
    if (tag->self->refilling_) return;
    tag->self->editCell(rowOfPath(path), tag->title, text ? text : "");
  }
  static void toggled(GtkCellRendererToggle*, gchar* path, gpointer data) {
    auto* self = static_cast<PolyglotSetup*>(data);
    // The renderer does not flip its own state. The tick changes when the table has changed and
    // apply redraws the rows.
    self->apply(self->table_.toggleCaptions(rowOfPath(path)));
  }
  // The configuration choice lists the row's project's configurations, the
  // code choice the codes still free.
  static void editingStarted(GtkCellRenderer*, GtkCellEditable* editable, gchar* path, gpointer data) {
    auto* tag = static_cast<CellTag*>(data);
    PolyglotSetup* self = tag->self;
    if (!GTK_IS_COMBO_BOX(editable)) return;
    std::size_t row = rowOfPath(path);
    if (std::string_view(tag->title) == "Configuration") {
      // The list is filled for the row being edited, at the moment editing starts, because two
      // rows can belong to different projects with different configurations.
      fillStrings(self->ls_config_, self->table_.configsOf(row));
      gtk_combo_box_set_model(GTK_COMBO_BOX(editable), GTK_TREE_MODEL(self->ls_config_));
    } else if (std::string_view(tag->title) == "Project") {
      // Many projects open as a grid.
      GtkTreeModel* projects = gtk_combo_box_get_model(GTK_COMBO_BOX(editable));
      int n = projects ? gtk_tree_model_iter_n_children(projects, nullptr) : 0;
      // Up to 14 projects stay in a single column; from 15 on the choice wraps into the number of
      // columns that projectChoiceColumns gives.
      if (n > 14) gtk_combo_box_set_wrap_width(GTK_COMBO_BOX(editable), projectChoiceColumns(static_cast<std::size_t>(n)));
    } else if (std::string_view(tag->title) == "Code") {
      std::vector<std::string> codes = freeCodes(self->table_.rows());
      // The row's own code is in use and so not among the free ones. It goes first, so that the
      // user can keep it: editing row R offers R and then the free codes.
      if (row < self->table_.size()) codes.insert(codes.begin(), self->table_.rows()[row].code);
      fillStrings(self->ls_codes_, codes);
      gtk_combo_box_set_model(GTK_COMBO_BOX(editable), GTK_TREE_MODEL(self->ls_codes_));
    }
  }
  // Opens the row menu on a single press of the right button. Returning FALSE for anything else
  // leaves normal selection and editing to the tree view.
  static gboolean pressed(GtkWidget* w, GdkEventButton* ev, gpointer data) {
    if (ev->type != GDK_BUTTON_PRESS || ev->button != 3) return FALSE;
    auto* self = static_cast<PolyglotSetup*>(data);
    std::optional<std::size_t> row;
    GtkTreePath* path = nullptr;
    if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(w), static_cast<int>(ev->x), static_cast<int>(ev->y), &path,
                                      nullptr, nullptr, nullptr)) {
      row = static_cast<std::size_t>(gtk_tree_path_get_indices(path)[0]);
      // The row under the pointer is selected before the menu opens, because menuActivated later
      // acts on the selection. A press below the rows leaves the selection as it was and opens the
      // menu without a row.
      gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(w)), path);
      gtk_tree_path_free(path);
    }
    self->showMenu(ev->button, ev->time, row);
    return TRUE;
  }
  static gboolean tooltip(GtkWidget* w, int x, int y, gboolean keyboard, GtkTooltip* tip, gpointer) {
    if (keyboard) return FALSE;
    int bx = 0, by = 0;
    // Tooltip coordinates are relative to the widget, headers included, while row lookup wants
    // them relative to the area that holds the rows.
    gtk_tree_view_convert_widget_to_bin_window_coords(GTK_TREE_VIEW(w), x, y, &bx, &by);
    GtkTreeViewColumn* col = nullptr;
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(w), bx, by, nullptr, &col, nullptr, nullptr) || !col) {
      // Over the headers: the column under the pointer by its x position.
      int edge = 0;
      for (GList* c = gtk_tree_view_get_columns(GTK_TREE_VIEW(w)), *l = c; l; l = l->next) {
        int width = gtk_tree_view_column_get_width(GTK_TREE_VIEW_COLUMN(l->data));
        if (bx >= edge && bx < edge + width) col = GTK_TREE_VIEW_COLUMN(l->data);
        edge += width;
        if (!l->next) g_list_free(c);
      }
    }
    if (!col) return FALSE;
    const char* title = gtk_tree_view_column_get_title(col);
    // The column is recognised by its title, so the headers and the cells beneath them give the
    // same tip.
    for (const ColumnSpec& s : columnSpecs())
      if (title && std::string_view(title) == s.title) {
        gtk_tooltip_set_text(tip, _(s.tooltip).c_str());
        return TRUE;
      }
    return FALSE;
  }
  static void menuActivated(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<PolyglotSetup*>(data);
    // Reads the untranslated key stored on the item; the visible label may be in another language.
    // With nothing selected, row 0 is passed on.
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vellumix-item"));
    std::optional<std::size_t> row = self->selectedRow();
    if (label) self->menuAction(label, row.value_or(0));
  }
};

// The table is given a function rather than a value for noUpdate, so it sees the view's flag as it
// stands at each call.
PolyglotSetup::PolyglotSetup(GtkViewModel& view, GtkTreeView* treeview)
    : view_(view), table_(view, [&view] { return view.noUpdate; }), treeview_(treeview) {
  g_object_ref(treeview_);  // its signals are let go when this goes, after the window
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  g_object_ref_sink(box_);
  GtkTreeModel* model = gtk_tree_view_get_model(treeview_);
  // A store from the UI definition is reused if it has the expected 14 columns; otherwise a new
  // one replaces it. Both branches leave this object with a reference of its own, which the
  // destructor drops.
  if (model && GTK_IS_LIST_STORE(model) && gtk_tree_model_get_n_columns(model) == F_COUNT) {
    ls_treeview_ = GTK_LIST_STORE(g_object_ref(model));
  } else {
    ls_treeview_ = gtk_list_store_new(F_COUNT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                      G_TYPE_BOOLEAN, G_TYPE_DOUBLE, G_TYPE_DOUBLE, G_TYPE_DOUBLE, G_TYPE_DOUBLE,
                                      G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT);
    gtk_tree_view_set_model(treeview_, GTK_TREE_MODEL(ls_treeview_));
  }
  ls_codes_ = gtk_list_store_new(1, G_TYPE_STRING);
  ls_sides_ = gtk_list_store_new(1, G_TYPE_STRING);
  GObject* configs = view_.object("ls_config");
  // The window's own configuration list is shared when it has the single column that fillStrings
  // writes to. Anything else is left alone and a private list is used.
  ls_config_ = configs && GTK_IS_LIST_STORE(configs) && gtk_tree_model_get_n_columns(GTK_TREE_MODEL(configs)) == 1
                   ? GTK_LIST_STORE(g_object_ref(configs))
                   : gtk_list_store_new(1, G_TYPE_STRING);
  fillStrings(ls_sides_, {"1", "2"});
  gtk_tree_view_set_reorderable(treeview_, FALSE);
  gtk_tree_view_set_headers_visible(treeview_, TRUE);
  addColumns();
  pressHandler_ = g_signal_connect(treeview_, "button-press-event", G_CALLBACK(PolyglotCallbacks::pressed), this);
  gtk_widget_set_has_tooltip(GTK_WIDGET(treeview_), TRUE);
  tooltipHandler_ = g_signal_connect(treeview_, "query-tooltip", G_CALLBACK(PolyglotCallbacks::tooltip), this);
  // The tree view leaves its place in the UI definition for a box of its own.
  GtkWidget* tv = GTK_WIDGET(treeview_);
  g_object_ref(tv);
  if (GtkWidget* parent = gtk_widget_get_parent(tv)) {
    // The old parent is remembered and kept alive, so that release can put the tree view back
    // where it was found.
    home_ = GTK_WIDGET(g_object_ref(parent));
    gtk_container_remove(GTK_CONTAINER(parent), tv);
  }
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  // With both scroll bars off, the table takes the room it needs, and the box around it grows with
  // the number of rows.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(scroll), tv);
  g_object_unref(tv);
  gtk_box_pack_start(GTK_BOX(box_), scroll, TRUE, TRUE, 0);
  gtk_widget_show_all(box_);
}

// The stores are let go after release, which still needs the main one to clear it.
PolyglotSetup::~PolyglotSetup() {
  release();
  for (GtkListStore* s : {ls_treeview_, ls_codes_, ls_sides_, ls_config_})
    if (s) g_object_unref(s);
}

// Hands the tree view back and drops the widgets. Each pointer is set to null as it goes, so a
// second call, such as the destructor's after an explicit release, does nothing. Afterwards the
// methods that draw return early.
void PolyglotSetup::release() {
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    menu_ = nullptr;
  }
  if (treeview_) {
    // A destroyed tree view has let its handlers and columns go already.
    for (unsigned long h : {pressHandler_, tooltipHandler_})
      if (h && g_signal_handler_is_connected(treeview_, h)) g_signal_handler_disconnect(treeview_, h);
    pressHandler_ = tooltipHandler_ = 0;
    // Our own reference keeps a column valid even if the tree view has dropped it, so asking for
    // its view works. Columns that belonged to the tree view beforehand are not in this list and
    // stay.
    for (GtkTreeViewColumn* c : columns_)
      if (gtk_tree_view_column_get_tree_view(c) == GTK_WIDGET(treeview_)) gtk_tree_view_remove_column(treeview_, c);
    gtk_widget_set_has_tooltip(GTK_WIDGET(treeview_), FALSE);
    refilling_ = true;
    gtk_list_store_clear(ls_treeview_);
    refilling_ = false;
    // Back to its place in the page, as the UI definition has it.
    GtkWidget* tv = GTK_WIDGET(treeview_);
    // The tree view has to leave the scrolled window before box_ is destroyed below, since
    // destroying a container destroys the widgets inside it.
    if (GtkWidget* parent = gtk_widget_get_parent(tv); parent && home_ && parent != home_) {
      g_object_ref(tv);
      gtk_container_remove(GTK_CONTAINER(parent), tv);
      gtk_container_add(GTK_CONTAINER(home_), tv);
      g_object_unref(tv);
    }
    g_object_unref(treeview_);
    treeview_ = nullptr;
  }
  for (GtkTreeViewColumn* c : columns_) g_object_unref(c);
  columns_.clear();
  if (box_) {
    gtk_widget_destroy(box_);
    g_object_unref(box_);
    box_ = nullptr;
  }
  if (home_) {
    g_object_unref(home_);
    home_ = nullptr;
  }
}

void PolyglotSetup::addColumns() {
  GObject* projects = view_.object("ls_projects");
  for (const ColumnSpec& spec : columnSpecs()) {
    bool present = false;
    for (GList* c = gtk_tree_view_get_columns(treeview_), *l = c; l; l = l->next) {
      const char* t = gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(l->data));
      if (t && std::string_view(t) == spec.title) present = true;
      if (!l->next) g_list_free(c);
    }
    if (present) continue;
    GtkTreeViewColumn* col = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(col, spec.title);
    // One tag serves the column's callbacks and belongs to the column, which deletes it when it is
    // finalised. The renderers that use it live inside the same column.
    auto* tag = new CellTag{this, spec.title};
    g_object_set_data_full(G_OBJECT(col), "vellumix-tag", tag, [](gpointer d) { delete static_cast<CellTag*>(d); });
    GtkCellRenderer* cell = nullptr;
    // Three kinds of cell are built: a tick box for the captions, choice lists for the four
    // leading text fields, and editable numbers for the rest.
    if (spec.field == F_CAPTIONS) {
      cell = gtk_cell_renderer_toggle_new();
      g_signal_connect(cell, "toggled", G_CALLBACK(PolyglotCallbacks::toggled), this);
      gtk_tree_view_column_pack_start(col, cell, TRUE);
      gtk_tree_view_column_add_attribute(col, cell, "active", F_CAPTIONS);
    } else if (spec.field <= F_CFG) {
      cell = gtk_cell_renderer_combo_new();
      GtkTreeModel* choices = spec.field == F_CODE   ? GTK_TREE_MODEL(ls_codes_)
                              : spec.field == F_PG   ? GTK_TREE_MODEL(ls_sides_)
                              : spec.field == F_PRJ  ? (projects ? GTK_TREE_MODEL(projects) : nullptr)
                                                     : GTK_TREE_MODEL(ls_config_);
      // With no entry field the user can pick from the list but not type a code or project that
      // does not exist.
      g_object_set(cell, "editable", TRUE, "has-entry", FALSE, "text-column", 0, nullptr);
      if (choices) g_object_set(cell, "model", choices, nullptr);
      g_signal_connect(cell, "edited", G_CALLBACK(PolyglotCallbacks::edited), tag);
      g_signal_connect(cell, "editing-started", G_CALLBACK(PolyglotCallbacks::editingStarted), tag);
      gtk_tree_view_column_pack_start(col, cell, TRUE);
      gtk_tree_view_column_add_attribute(col, cell, "text", spec.field);
      // The text's colour is shown behind its code and not across the whole row.
      if (spec.field == F_CODE) gtk_tree_view_column_add_attribute(col, cell, "cell-background", F_COLOR);
    } else {
      cell = gtk_cell_renderer_text_new();
      g_object_set(cell, "editable", TRUE, nullptr);
      g_signal_connect(cell, "edited", G_CALLBACK(PolyglotCallbacks::edited), tag);
      gtk_tree_view_column_pack_start(col, cell, TRUE);
      // The function writes the number as text with two decimals; bound directly, the double would
      // appear with its full digits.
      gtk_tree_view_column_set_cell_data_func(col, cell, numberData, GINT_TO_POINTER(spec.field), nullptr);
      // The width cells also take their text colour and weight from the row, so the table can mark
      // widths that do not add up.
      if (spec.field == F_FRACTION) {
        gtk_tree_view_column_add_attribute(col, cell, "foreground", F_WIDCOL);
        gtk_tree_view_column_add_attribute(col, cell, "weight", F_BOLD);
      }
    }
    g_object_set(cell, "xalign", spec.xalign, nullptr);
    gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(col, spec.width);
    gtk_tree_view_column_set_resizable(col, TRUE);
    gtk_tree_view_column_set_expand(col, spec.expands);
    gtk_tree_view_column_set_alignment(col, spec.xalign);
    gtk_tree_view_append_column(treeview_, col);
    // A reference of our own lets release tell its columns apart and check them after the tree
    // view has let them go.
    columns_.push_back(GTK_TREE_VIEW_COLUMN(g_object_ref(col)));
  }
}

// Rebuilds the whole store from the table. The rows go in in table order, which keeps a tree path
// equal to a table index. Clearing also loses the selection, so a caller that needs the row must
// have read it beforehand.
void PolyglotSetup::refill() {
  if (!treeview_) return;  // let go: the page is another table's now
  refilling_ = true;
  gtk_list_store_clear(ls_treeview_);
  for (const PolyRow& r : table_.rows()) {
    gtk_list_store_insert_with_values(ls_treeview_, nullptr, -1, F_CODE, r.code.c_str(), F_PG, r.pg.c_str(), F_PRJ,
                                      r.prj.c_str(), F_CFG, r.cfg.c_str(), F_CAPTIONS, r.captions, F_FONTSIZE,
                                      r.fontsize, F_BASELINE, r.baseline, F_FRACTION, r.fraction, F_WEIGHT, r.weight,
                                      F_COLOR, r.color.c_str(), F_PRJGUID, r.prjguid.c_str(), F_TOOLTIP, "Tooltips",
                                      F_WIDCOL, r.widcol.c_str(), F_BOLD, r.bold, -1);
  }
  refilling_ = false;
}

// Does what a table change asks for: rows, layout string, page, then title. The rows come first,
// so the tree view is up to date before the view is called. After release it does nothing.
void PolyglotSetup::apply(const TableChange& change) {
  if (!treeview_) return;
  if (change.rows) refill();
  if (change.layout || change.forceLayout) update_layout_string(change.forceLayout);
  if (change.page) view_.update_diglot_polyglot_UI();
  if (change.title) view_.updateWindowTitle();
}

// The layout is brought up to date whatever the load reported, because the preview has to be drawn
// for the newly loaded rows.
void PolyglotSetup::load_polyglots_into_treeview() {
  apply(table_.load());
  update_layout_string(false);
}

void PolyglotSetup::clear_polyglot_treeview() { apply(table_.clear()); }

// Renames the configuration in the table and redraws. This and the three setters below leave the
// layout string and its preview as they are.
void PolyglotSetup::changeConfigName(const std::string& config) {
  table_.changeConfigName(config);
  refill();
}

void PolyglotSetup::set_fraction(double f) {
  table_.setFraction(f);
  refill();
}

void PolyglotSetup::setfontsize(double size) {
  table_.setFontSize(size);
  refill();
}

void PolyglotSetup::setbaseline(double spacing) {
  table_.setBaseline(spacing);
  refill();
}

// Builds a layout string from the rows and stores it if replacesLayout agrees, which weighs the
// text already there and `force`. The preview is redrawn in either case, as the rows' colours and
// widths may have changed under the same string.
void PolyglotSetup::update_layout_string(bool force) {
  if (!treeview_) return;
  std::string generated = generateLayout(table_.rows());
  std::string current = heldText(view_.get("t_layout", std::string()));
  if (replacesLayout(current, generated, force)) view_.set("t_layout", generated);
  update_layout_preview();
}

// Draws the layout in the window as pages side by side, with one coloured cell per text, or shows
// the error if the string cannot be used. It reads the string from the view, so a layout typed by
// the user is previewed too.
void PolyglotSetup::update_layout_preview() {
  GObject* o = view_.object("bx_layoutPreview");
  if (!o || !GTK_IS_BOX(o)) return;
  GtkWidget* box = GTK_WIDGET(o);
  // This list is a copy of the container's own, so destroying the children does not disturb the
  // walk. The list itself has to be freed.
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
  LayoutPreview preview = layoutPreview(heldText(view_.get("t_layout", std::string())), table_.rows());
  if (preview.error) {
    GtkWidget* frame = gtk_frame_new(_("Layout Error").c_str());
    gtk_frame_set_label_align(GTK_FRAME(frame), 0.5f, 0.5f);
    GtkWidget* label = gtk_label_new(nullptr);
    // The message may quote what the user typed, so it is escaped. A plain "&" or "<" would
    // otherwise break the markup and leave the label empty.
    gchar* markup = g_markup_printf_escaped("<span foreground=\"#FF0000\">%s</span>", preview.error->c_str());
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_container_add(GTK_CONTAINER(frame), label);
    gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
    gtk_widget_show_all(box);
    return;
  }
  GtkWidget* spread = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_set_hexpand(spread, TRUE);
  gtk_widget_set_vexpand(spread, TRUE);
  for (const LayoutPage& page : preview.pages) {
    GtkWidget* frame = gtk_frame_new(page.title.empty() ? nullptr : page.title.c_str());
    gtk_frame_set_label_align(GTK_FRAME(frame), 0.5f, 0.5f);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
    gtk_widget_set_size_request(frame, 50, -1);
    gtk_widget_set_hexpand(frame, TRUE);
    gtk_widget_set_vexpand(frame, TRUE);
    GtkWidget* cells = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    for (const LayoutCell& cell : page.cells) {
      GtkWidget* ev = gtk_event_box_new();
      GtkWidget* cf = gtk_frame_new(nullptr);
      gtk_frame_set_shadow_type(GTK_FRAME(cf), GTK_SHADOW_IN);
      GtkWidget* label = gtk_label_new(cell.code.c_str());
      gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
      gtk_container_add(GTK_CONTAINER(cf), label);
      gtk_container_add(GTK_CONTAINER(ev), cf);
      GdkRGBA rgba;
      // A colour that does not parse, an empty one included, leaves the cell with the theme's
      // background.
      if (gdk_rgba_parse(&rgba, cell.color.c_str())) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_override_background_color(ev, GTK_STATE_FLAG_NORMAL, &rgba);
        G_GNUC_END_IGNORE_DEPRECATIONS
      }
      // The preview works out the cell's width and this asks for it in pixels. Packing the cell
      // without expansion keeps the widths in proportion to one another.
      gtk_widget_set_size_request(ev, cell.width, -1);
      // The widget's name carries the code, for example "layoutcell_L", so a single cell can be
      // found or styled.
      gtk_widget_set_name(ev, ("layoutcell_" + cell.code).c_str());
      gtk_box_pack_start(GTK_BOX(cells), ev, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(frame), cells);
    gtk_box_pack_start(GTK_BOX(spread), frame, TRUE, TRUE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), spread, TRUE, TRUE, 0);
  gtk_widget_show_all(box);
}

// ---- edits ----

void PolyglotSetup::editCell(std::size_t row, std::string_view column, const std::string& text) {
  // An edit may switch the window's configuration, which lets this table go.
  std::shared_ptr<PolyglotSetup> keep = view_.gtkpolyglot;
  // The column's title picks the kind of edit. Captions is absent because its tick box goes
  // through `toggled`, and a title that matches nothing leaves the change as constructed.
  TableChange change;
  if (column == "Code")
    change = table_.choose(row, PolyChoice::Code, text);
  else if (column == "1|2")
    change = table_.choose(row, PolyChoice::Side, text);
  else if (column == "Project")
    change = table_.choose(row, PolyChoice::Project, text);
  else if (column == "Configuration")
    change = table_.choose(row, PolyChoice::Config, text);
  else if (column == "Font Size")
    change = table_.editNumber(row, PolyNumber::FontSize, text);
  else if (column == "Spacing")
    change = table_.editNumber(row, PolyNumber::Baseline, text);
  else if (column == "% Width")
    change = table_.editNumber(row, PolyNumber::Fraction, text);
  else if (column == "Weight")
    change = table_.editNumber(row, PolyNumber::Weight, text);
  // A refused edit is redrawn as well, so the cell shows what the table holds and not what was
  // typed.
  if (change.rows || change.refused) refill();
  // The rows are left out because they have just been refilled. If the edit made the window let
  // this table go, both calls return without touching the widgets.
  apply({.layout = change.layout, .forceLayout = change.forceLayout, .page = change.page, .title = change.title});
}

void PolyglotSetup::on_color_clicked(std::size_t row) {
  if (row >= table_.size()) return;
  // Copied, since a dialog runs before the row is used again.
  std::optional<std::string> current = table_.rows()[row].color;
  std::optional<std::string> chosen;
  // When answerColour is set it takes the dialog's place and supplies the choice. In both cases no
  // value means the user cancelled, and the colour stays.
  if (answerColour) {
    chosen = answerColour(current);
  } else {
    // The picker is attached to the application window if there is one, else to the view's main
    // window, else to none.
    GtkWindow* parent = view_.mainapp && GTK_IS_WINDOW(view_.mainapp) ? GTK_WINDOW(view_.mainapp)
                        : view_.mw && GTK_IS_WINDOW(view_.mw)       ? GTK_WINDOW(view_.mw)
                                                                     : nullptr;
    ColorPickerDialog picker(parent, current);
    if (picker.run() == GTK_RESPONSE_OK) chosen = picker.selected_color;
  }
  if (chosen) apply(table_.setColour(row, *chosen));
}

// Runs the action for an untranslated menu key; an unknown key does nothing. Actions on the table
// go through apply, so each redraws just what it changed.
void PolyglotSetup::menuAction(std::string_view item, std::size_t row) {
  std::shared_ptr<PolyglotSetup> keep = view_.gtkpolyglot;  // "Edit Settings..." lets this table go
  if (item == "Add a row/text") {
    apply(table_.addRow());
  } else if (item == "Move Up") {
    apply(table_.moveRow(row, -1));
  } else if (item == "Move Down") {
    apply(table_.moveRow(row, 1));
  } else if (item == "Copy Font Size to All") {
    apply(table_.copyFontSizeToAll(row));
  } else if (item == "Copy Spacing to All") {
    apply(table_.copySpacingToAll(row));
  } else if (item == "Distribute Widths") {
    apply(table_.distribute(row));
  } else if (item == "Delete Row") {
    apply(table_.deleteRow(row));
  } else if (item == "Edit Settings...") {
    // Checked here because row 0 is passed when nothing is selected, and the table may be empty.
    if (row < table_.size()) view_.switchToDiglot(table_.rows()[row].code);
  } else if (item == "Set Color...") {
    on_color_clicked(row);
  } else if (item == "Remove All Colors") {
    apply(table_.removeAllColours());
  }
}

// Returns the index of the selected row, or no value when nothing is selected or the tree view has
// been released.
std::optional<std::size_t> PolyglotSetup::selectedRow() const {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!treeview_) return std::nullopt;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(treeview_), &model, &iter)) return std::nullopt;
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  std::size_t row = static_cast<std::size_t>(gtk_tree_path_get_indices(path)[0]);
  gtk_tree_path_free(path);
  return row;
}

// The menu is built anew each time, because what is enabled depends on the number of rows and on
// the row under the pointer. For instance, Move Up and Delete Row are switched by the state worked
// out here.
void PolyglotSetup::showMenu(unsigned button, unsigned time, std::optional<std::size_t> pointerRow) {
  if (!treeview_) return;
  // The previous menu is kept until now rather than destroyed when it closes, so its reference is
  // dropped before the pointer is overwritten.
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  gtk_menu_attach_to_widget(GTK_MENU(menu_), GTK_WIDGET(treeview_), nullptr);
  PolyMenuState state = polyMenuState(table_.size(), pointerRow);
  for (const char* label : MenuItems) {
    GtkWidget* item = gtk_menu_item_new_with_label(_(label).c_str());
    // Stores the pointer without a copy, which holds because the labels are literals that last as
    // long as the program.
    g_object_set_data(G_OBJECT(item), "vellumix-item", const_cast<char*>(label));
    std::string_view l(label);
    bool on = l == "Add a row/text"                                         ? state.add
              : l == "Move Up"                                              ? state.moveUp
              : l == "Move Down"                                            ? state.moveDown
              : l == "Delete Row"                                           ? state.remove
              : l == "Edit Settings..."                                     ? state.editSettings
                                                                            : true;
    gtk_widget_set_sensitive(item, on);
    g_signal_connect(item, "activate", G_CALLBACK(PolyglotCallbacks::menuActivated), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  gtk_widget_show_all(menu_);
  (void)button;
  (void)time;
  // Without an event to go by, GTK uses the one being handled, which is the button press that led
  // here.
  gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
}

}  // namespace vellumix
