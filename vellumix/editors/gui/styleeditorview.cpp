/*
 * Joins the style model to a GTK tree of markers and to the panel of widgets that edits the
 * current one. rebuildTree fills a tree store, which the tree view reads through a filter;
 * selecting a row runs onSelected, which sets marker, and editMarker then fills the panel. A
 * user's change comes back through Signals to item_changed, which stores it in the model.
 * isLoading keeps values shown by editMarker and mirror from being stored again, selecting_
 * silences the selection while the tree is rebuilt, and widgetMarkers_ remembers which marker each
 * widget was filled for.
 */
#include "vellumix/editors/gui/styleeditorview.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

#include "markweft/grammar.h"
#include "vellumix/editors/stylevalues.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/textprep/stylesheet.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

// An empty string counts as blank too, since all_of holds when there are no characters.
bool isBlankText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// A missing value becomes the empty string, so callers that must tell "unset" from "empty" use
// nameOf or isNone instead.
std::string textOf(const SettingValue& v) { return v.isNone() ? std::string() : settingText(v); }

std::optional<std::string> nameOf(const SettingValue& v) {
  if (v.isNone()) return std::nullopt;
  return settingText(v);
}

// Text is read by stod, which takes a leading number and ignores the rest: "12pt" gives 12. Text
// without a leading number, such as "abc", throws and gives dflt, as does a number out of range.
// Booleans count as 1 and 0.
double numberOf(const SettingValue& v, double dflt) {
  if (v.isNone()) return dflt;
  if (const bool* b = v.boolean()) return *b ? 1 : 0;
  if (const auto* i = std::get_if<long long>(&v.variant())) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v.variant())) return *d;
  if (const std::string* s = v.text()) {
    try {
      std::size_t used = 0;
      double d = std::stod(*s, &used);
      return used ? d : dflt;
    } catch (...) {
      return dflt;
    }
  }
  return dflt;
}

// Paths of the filtered view as text ("0:2:1").
std::string pathText(GtkTreeModel* model, GtkTreeIter* iter) {
  // The path and its string are both allocated for the caller, so they are freed once copied. The
  // text has meaning only for the model it came from: searchMatches_ holds paths of the filter,
  // and paint compares them with paths of the same filter.
  GtkTreePath* p = gtk_tree_model_get_path(model, iter);
  gchar* s = gtk_tree_path_to_string(p);
  std::string out = s ? s : "";
  g_free(s);
  gtk_tree_path_free(p);
  return out;
}

// gtk_tree_model_get hands out its own copy of a string, which is freed here; an unset cell gives
// null and comes back as "". The column must be a text column, because GTK writes through the
// pointer by the column's type.
std::string column(GtkTreeModel* model, GtkTreeIter* iter, int col) {
  gchar* s = nullptr;
  gtk_tree_model_get(model, iter, col, &s, -1);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// Reads into a gboolean rather than a bool, because GTK writes a whole int through the pointer.
bool boolColumn(GtkTreeModel* model, GtkTreeIter* iter, int col) {
  gboolean b = FALSE;
  gtk_tree_model_get(model, iter, col, &b, -1);
  return b;
}

// The cast to unsigned char matters: tolower is undefined for negative values, which the bytes of
// non-ASCII UTF-8 text can be where char is signed.
std::string lowerKey(std::string_view k) {
  std::string out(k);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool sameText(std::string_view a, std::string_view b) { return lowerKey(a) == lowerKey(b); }

}  // namespace

// ---- signals ----

struct StyleEditorView::Signals {
  // What one connection of a panel widget carries.
  struct Binding {
    // Borrowed, not owned: the view's destructor disconnects the handlers, which also frees their
    // bindings.
    StyleEditorView* view;
    std::string widget, key;
  };
  // Serves value-changed, changed, toggled and color-set alike, since these signals pass the
  // widget first and the user data last, with nothing between.
  static void changed(GObject*, gpointer data) {
    auto* b = static_cast<Binding*>(data);
    b->view->item_changed(b->widget, b->key);
  }
  static gboolean focusOut(GtkWidget* w, GdkEvent*, gpointer data) {
    // The value typed is taken before it is stored.
    if (GTK_IS_SPIN_BUTTON(w)) gtk_spin_button_update(GTK_SPIN_BUTTON(w));
    // The update may emit value-changed by itself when the number moves; this call stores the
    // value also when it does not.
    changed(G_OBJECT(w), data);
    // FALSE lets GTK's own focus-out handling run as well.
    return FALSE;
  }
  // Runs when the closure dies, whether by disconnecting or with the widget, so each connection
  // needs a Binding of its own.
  static void freeBinding(gpointer data, GClosure*) { delete static_cast<Binding*>(data); }
  static void selectionChanged(GtkTreeSelection*, gpointer data) { static_cast<StyleEditorView*>(data)->onSelected(); }
  static void searchChanged(GtkSearchEntry*, gpointer data) {
    static_cast<StyleEditorView*>(data)->on_search_changed();
  }
  static gboolean searchTimeout(gpointer data) {
    auto* v = static_cast<StyleEditorView*>(data);
    // The source ends with this call, so its id is forgotten first; otherwise on_search_changed or
    // the destructor would try to remove a source that no longer exists.
    v->searchTimer_ = 0;
    v->do_search();
    return G_SOURCE_REMOVE;
  }
  // Called by the filter with the underlying store and its iterators, not with those of the
  // filter. It reads filterState_ and mrkrlist_, so add_filter has to set both before it
  // refilters.
  static gboolean visible(GtkTreeModel* model, GtkTreeIter* iter, gpointer data) {
    auto* v = static_cast<StyleEditorView*>(data);
    if (!v->filterState_) return TRUE;
    GtkTreeIter parent;
    if (!gtk_tree_model_iter_parent(model, &parent, iter)) return TRUE;  // a category row
    return v->mrkrlist_.contains(column(model, iter, ColKey));
  }
  // Runs for each row as it is drawn. One renderer serves the whole column, so every property set
  // for one row must be set or switched off for the next, or a heading's colour would carry over
  // to the markers below it.
  static void paint(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                    gpointer data) {
    auto* v = static_cast<StyleEditorView*>(data);
    GtkTreeIter parent;
    bool top = !gtk_tree_model_iter_parent(model, &parent, iter);
    // The model here is the filter, so the path can be looked up among those do_search collected.
    bool matched = v->searchMatches_.contains(pathText(model, iter));
    g_object_set(cell, "weight", top ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, "weight-set", top, nullptr);
    if (top)
      g_object_set(cell, "foreground", "#72729f9fcfcf", "foreground-set", TRUE, nullptr);
    else
      g_object_set(cell, "foreground-set", FALSE, nullptr);
    if (matched)
      g_object_set(cell, "cell-background", "#fce8d9", "cell-background-set", TRUE, nullptr);
    else
      g_object_set(cell, "cell-background-set", FALSE, nullptr);
  }
};

// Builds the store, then the filter over it, and connects the widgets last, because wire gives the
// filter to the tree view. The store has two text columns, read as ColKey and ColText, and two
// flags, read as ColIsMarker and ColStruck; these types must match what column and boolColumn
// read.
StyleEditorView::StyleEditorView(ViewModel& model, StylePageHost host) : StyleEditor(model), host_(std::move(host)) {
  treestore_ = gtk_tree_store_new(4, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN);
  filter_ = gtk_tree_model_filter_new(GTK_TREE_MODEL(treestore_), nullptr);
  gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(filter_), Signals::visible, this, nullptr);
  wire();
}

// Takes down what could still call into this object before the models go. The search timer and the
// signal handlers come first, so that detaching the tree view's model cannot reach onSelected.
StyleEditorView::~StyleEditorView() {
  if (searchTimer_) g_source_remove(searchTimer_);
  // An entry whose widget has already gone was set to null by its weak pointer, and there is
  // nothing left to disconnect.
  for (auto& [obj, id] : connections_)
    if (obj) {
      g_signal_handler_disconnect(obj, id);
      g_object_remove_weak_pointer(obj, reinterpret_cast<gpointer*>(&obj));
    }
  if (treeview_) {
    gtk_tree_view_set_model(treeview_, nullptr);
    g_object_remove_weak_pointer(G_OBJECT(treeview_), reinterpret_cast<gpointer*>(&treeview_));
  }
  // The filter holds its own reference to the store, so each of the two releases here drops only
  // the reference made in the constructor.
  g_object_unref(filter_);
  g_object_unref(treestore_);
}

// Connects whatever widgets the host can supply. Without a host lookup or a tree view the editor
// still works: treeview_ stays null and selectMarker fills the panel directly.
void StyleEditorView::wire() {
  // Each connection is forgotten when its widget goes first.
  auto keep = [this](GObject* obj, unsigned long id) {
    connections_.emplace_back(obj, id);
    // GLib keeps the address of the stored entry and writes null there when the widget is
    // destroyed, so an entry must stay where it is for as long as the weak pointer is registered.
    g_object_add_weak_pointer(obj, reinterpret_cast<gpointer*>(&connections_.back().first));
  };
  if (GObject* tv = host_.object ? host_.object("tv_Styles") : nullptr; tv && GTK_IS_TREE_VIEW(tv)) {
    treeview_ = GTK_TREE_VIEW(tv);
    g_object_add_weak_pointer(tv, reinterpret_cast<gpointer*>(&treeview_));
    gtk_tree_view_set_model(treeview_, filter_);
    GtkCellRenderer* r = gtk_cell_renderer_text_new();
    g_object_set(r, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    GtkTreeViewColumn* col = gtk_tree_view_column_new_with_attributes(_("Marker").c_str(), r, "text", ColText,
                                                                      "strikethrough", ColStruck, nullptr);
    // The text and strikethrough come from the columns as attributes; paint adds what depends on
    // the row's place in the tree and on the current search.
    gtk_tree_view_column_set_cell_data_func(col, r, Signals::paint, this, nullptr);
    gtk_tree_view_append_column(treeview_, col);
    gtk_tree_view_set_search_column(treeview_, ColText);
    GtkTreeSelection* sel = gtk_tree_view_get_selection(treeview_);
    keep(G_OBJECT(sel), g_signal_connect(sel, "changed", G_CALLBACK(Signals::selectionChanged), this));
  }
  if (GObject* se = host_.object ? host_.object("t_styleSearch") : nullptr; se && GTK_IS_ENTRY(se))
    keep(se, g_signal_connect(se, "search-changed", G_CALLBACK(Signals::searchChanged), this));
  for (const PanelEntry& e : stylemap()) {
    // Labels, rows edited in the marker dialog and bl_ buttons get no handler here, as none of
    // them reports an edit through item_changed this way.
    if (e.widget.starts_with("l_") || isDialogKey(e.key) || e.widget.starts_with("bl_")) continue;
    GObject* w = host_.object ? host_.object(e.widget) : nullptr;
    if (!w) continue;
    auto connect = [&](const char* signal, GCallback cb) {
      // Each signal gets a new Binding. Spin buttons connect two signals, and sharing one Binding
      // between them would free it twice.
      auto* b = new Signals::Binding{this, e.widget, e.key};
      keep(w, g_signal_connect_data(w, signal, cb, b, Signals::freeBinding, GConnectFlags(0)));
    };
    // The widget's name prefix decides which signal tells of an edit. "col_" does not begin with
    // "c_", so the order of these two tests does not matter.
    if (e.widget.starts_with("s_")) {
      connect("value-changed", G_CALLBACK(Signals::changed));
      // Typed digits reach the spin button's value only when it is updated, so leaving the field
      // is also taken as an edit.
      connect("focus-out-event", G_CALLBACK(Signals::focusOut));
    } else if (e.widget.starts_with("c_")) {
      connect("toggled", G_CALLBACK(Signals::changed));
    } else if (e.widget.starts_with("col_")) {
      connect("color-set", G_CALLBACK(Signals::changed));
    } else {
      connect("changed", G_CALLBACK(Signals::changed));
    }
  }
}

// ---- the style model, with the page ----

void StyleEditorView::setval(std::string_view mkr, std::string_view key, const SettingValue& value,
                             const StyleSetOptions& opts) {
  // Stores first, so that the getval below sees the new state. Code that handles an edit made in
  // the widget itself calls StyleEditor::setval directly, which skips this mirroring.
  StyleEditor::setval(mkr, key, value, opts);
  // The panel shows the value as stored (mapped in), or the base one when
  // the own value went.
  if (marker && *marker == mkr) mirror(*marker, key, value.isNone() ? value : getval(mkr, key));
}

// Shows a single stored value in its panel row, for changes that did not come from that widget.
// Keys without a row, rows that are plain labels and widgets the interface lacks are passed over.
void StyleEditorView::mirror(const std::string& mkr, std::string_view key, const SettingValue& value) {
  auto pk = panelKeyFor(key);
  if (!pk || !host_.ui) return;
  const PanelEntry* e = panelEntry(*pk);
  if (!e || e->widget.starts_with("l_") || !host_.ui->exists(e->widget)) return;
  // The earlier state is put back at the end rather than false, so a call made while editMarker is
  // filling the panel does not end its protection early.
  bool was = isLoading;
  isLoading = true;  // showing a stored value stores nothing again
  // The widget now shows this marker's value, so a later edit or focus-out has to be stored for
  // the same marker.
  widgetMarkers_[e->widget] = mkr;
  SettingValue shown = mirroredValue(value);
  if (e->widget.starts_with("col_")) shown = SettingValue(textocol(textOf(value)));
  // A font button can show only a font; anything else is shown as no value.
  if (e->widget.starts_with("bl_") && !value.font()) shown = SettingValue();
  host_.ui->set(e->widget, shown);
  if (*pk == "Color") host_.ui->set("l_styColor", _("Color:") + "\n" + textOf(value));
  if (!e->label.empty() && e->label != e->widget) {
    // The label is compared with the value from the stylesheets alone, or the row's default. A
    // None value means there is no own value left, so the label loses its mark.
    SettingValue base = getval(mkr, key, e->dflt, {.baseonly = true, .includebase = true});
    markLabel(*e, !value.isNone() && panelDiffers(base, value));
  }
  // The font size is stored as a factor of the body size: 0.8 with a body size of 10 is shown as
  // 8. A missing factor counts as 1.
  if (*pk == "FontSize" || *pk == "font")
    setFontLabel(getval(mkr, "font"), numberOf(getval(mkr, "fontsize", SettingValue(1.0)), 1.0) * bodyFontSize());
  isLoading = was;
}

// The tree is made from the loaded records, so it is rebuilt only after the sheets are in.
void StyleEditorView::load(const std::vector<std::filesystem::path>& sheetfiles) {
  StyleEditor::load(sheetfiles);
  rebuildTree();
}

// The record must exist before the row is made, because fileRow reads the marker's name back
// through getval.
void StyleEditorView::addMarker(const std::string& mkr, const std::string& name) {
  StyleEditor::addMarker(mkr, name);
  fileRow(mkr, categoryOfName(name, mkr));
}

// ---- the tree ----

void StyleEditorView::rebuildTree() {
  // Clearing and filling the store can change the selection; until this is reset, onSelected
  // ignores it and the panel keeps its marker.
  selecting_ = true;
  gtk_tree_store_clear(treestore_);
  searchMatches_.clear();
  endMilestones_.clear();
  std::map<std::string, std::vector<StyleNode>> cats;
  // These categories exist even when no marker falls into them, with the groups seededGroups gives
  // them.
  for (const char* seeded : {"Tables", "Peripheral Materials", "Identification"}) cats[seeded] = seededGroups(seeded);
  std::map<std::string, std::string> shown;
  std::set<std::string> struck;
  for (const std::string& m : fileOrder(allStyles())) {
    StyleValues v = asStyle(m);
    if (textOf(v.get("styletype", SettingValue())) == "Standalone" || textOf(v.get("mrktype", SettingValue())) == "barems")
      continue;
    if (v.contains("zderived")) {  // a derived end milestone has no row
      // Keyed by the marker it was derived from, with the end marker as the value; mkrDialog uses
      // this to find an end milestone that has become outdated.
      endMilestones_[textOf(v.get("zderived", SettingValue()))] = m;
      continue;
    }
    std::optional<std::string> name = nameOf(v.get("name", SettingValue()));
    std::string cat = categoryOfName(name, m);
    triefit(cats[cat], m);
    shown[m] = displayName(m, name);
    if (nonPublishable(v.get("textproperties", SettingValue()))) struck.insert(m);
  }
  std::vector<std::string> order;
  for (const auto& [cat, nodes] : cats) order.push_back(cat);
  const auto& top = topLevelOrder();
  // Categories missing from topLevelOrder all get the same rank, one past the last listed, so they
  // follow the listed ones in alphabetical order. The ranking uses untranslated names; translation
  // comes later, when the rows are written.
  auto rank = [&](const std::string& c) {
    auto it = std::find(top.begin(), top.end(), c);
    return it == top.end() ? top.size() : static_cast<std::size_t>(it - top.begin());
  };
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
  });
  // Writes one level and then its children, so a parent's row exists before rows are appended
  // under it. The nodes are sorted in place.
  std::function<void(GtkTreeIter*, std::vector<StyleNode>&)> put = [&](GtkTreeIter* parent,
                                                                          std::vector<StyleNode>& level) {
    sortNodes(level);
    for (StyleNode& n : level) {
      GtkTreeIter it;
      gtk_tree_store_append(treestore_, &it, parent);
      // A node may be only a group or a shared prefix. It counts as a marker only if the loop
      // above recorded a display name for it; otherwise its key is its text and onSelected will
      // not load it.
      bool isMkr = n.isMarker && shown.contains(n.key);
      gtk_tree_store_set(treestore_, &it, ColKey, n.key.c_str(), ColText, (isMkr ? shown[n.key] : n.key).c_str(),
                         ColIsMarker, isMkr, ColStruck, isMkr && struck.contains(n.key), -1);
      put(&it, n.children);
    }
  };
  for (const std::string& cat : order) {
    GtkTreeIter it;
    gtk_tree_store_append(treestore_, &it, nullptr);
    // The translated label is also the row's key. fileRow looks for a category by the same
    // translated label, so the two must stay alike.
    std::string label = _(cat);
    gtk_tree_store_set(treestore_, &it, ColKey, label.c_str(), ColText, label.c_str(), ColIsMarker, FALSE, ColStruck,
                       FALSE, -1);
    put(&it, cats[cat]);
  }
  // Released before the selection below, which relies on onSelected to load the panel.
  selecting_ = false;
  auto all = allStyles();
  if (std::find(all.begin(), all.end(), "p") != all.end()) selectMarker("p");
}

// Searches depth first, a row before its children and those before its next sibling. A null parent
// starts at the top level. The iterator found belongs to the model passed in and has to be used
// with that model only.
bool StyleEditorView::findRow(GtkTreeModel* model, GtkTreeIter* parent, std::string_view key,
                              GtkTreeIter* found) const {
  GtkTreeIter it;
  if (!gtk_tree_model_iter_children(model, &it, parent)) return false;
  do {
    if (column(model, &it, ColKey) == key) {
      *found = it;
      return true;
    }
    if (findRow(model, &it, key, found)) return true;
  } while (gtk_tree_model_iter_next(model, &it));
  return false;
}

// Returns false, leaving marker and panel as they are, when the filter shows no row for the
// marker; mkrDialog and delKey then set the panel themselves. With a tree view the panel is filled
// indirectly, by the selection signal that leads to onSelected.
bool StyleEditorView::selectMarker(const std::string& mkr) {
  GtkTreeIter it;
  if (!findRow(filter_, nullptr, mkr, &it)) {
    // Not in the tree, or hidden by the filter: the panel still shows it.
    return false;
  }
  if (!treeview_) {
    marker = mkr;
    editMarker();
    return true;
  }
  GtkTreePath* path = gtk_tree_model_get_path(filter_, &it);
  // A row inside a collapsed parent cannot be selected, so its ancestors are opened first.
  gtk_tree_view_expand_to_path(treeview_, path);
  GtkTreeSelection* sel = gtk_tree_view_get_selection(treeview_);
  // Clearing the selection first makes selecting the same row again count as a change, so the
  // panel is refilled even for the marker already shown.
  gtk_tree_selection_unselect_all(sel);
  gtk_tree_selection_select_path(sel, path);
  gtk_tree_view_scroll_to_cell(treeview_, path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
  return true;
}

// Replaces both the switch and the set of markers, and refilters at once. With the filter on, each
// category is opened by one level so the remaining rows can be seen; with it off, the tree is left
// collapsed.
void StyleEditorView::add_filter(bool state, const std::set<std::string>& markers) {
  filterState_ = state;
  mrkrlist_ = markers;
  gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(filter_));
  if (!treeview_) return;
  gtk_tree_view_collapse_all(treeview_);
  if (!state) return;
  GtkTreeIter it;
  if (!gtk_tree_model_iter_children(filter_, &it, nullptr)) return;
  do {
    GtkTreePath* p = gtk_tree_model_get_path(filter_, &it);
    gtk_tree_view_expand_row(treeview_, p, FALSE);
    gtk_tree_path_free(p);
  } while (gtk_tree_model_iter_next(filter_, &it));
}

// Restarts a half-second wait at each change, so the search runs once typing pauses. At most one
// timer is pending. Blank text cancels the wait and removes the highlighting at once.
void StyleEditorView::on_search_changed() {
  if (searchTimer_) {
    g_source_remove(searchTimer_);
    searchTimer_ = 0;
  }
  std::string text = host_.ui ? textOf(host_.ui->get("t_styleSearch")) : std::string();
  if (isBlankText(text)) {
    searchMatches_.clear();
    if (treeview_) gtk_widget_queue_draw(GTK_WIDGET(treeview_));
    return;
  }
  searchTimer_ = g_timeout_add(500, Signals::searchTimeout, this);
}

// Walks the visible rows once, noting all matches and the best one to jump to. A row whose key
// equals the search text wins over an earlier row that merely matches: a search for "q1" goes to
// the row q1 even if a row whose text mentions it comes first.
void StyleEditorView::do_search() {
  std::string key = searchKey(host_.ui ? textOf(host_.ui->get("t_styleSearch")) : std::string());
  if (key.empty()) return;
  std::optional<GtkTreeIter> exact, contains;
  std::set<std::string> matches;
  std::set<std::string> topsWithMatch;
  std::function<void(GtkTreeIter*, const std::string&)> walk = [&](GtkTreeIter* parent, const std::string& top) {
    GtkTreeIter it;
    if (!gtk_tree_model_iter_children(filter_, &it, parent)) return;
    do {
      std::string k = column(filter_, &it, ColKey), text = column(filter_, &it, ColText);
      // A top-level row passes its own path down, so a match at any depth can name the category to
      // open.
      std::string mytop = parent ? top : pathText(filter_, &it);
      bool isKey = searchKey(k) == key && !k.empty();
      if (isKey && !exact) exact = it;
      if (rowMatches(k, text, key)) {
        if (!contains) contains = it;
        matches.insert(pathText(filter_, &it));
        if (parent) topsWithMatch.insert(mytop);
      }
      walk(&it, mytop);
    } while (gtk_tree_model_iter_next(filter_, &it));
  };
  walk(nullptr, "");
  // Set before the check for a tree view, so the matches are recorded even when there is nothing
  // to draw.
  searchMatches_ = matches;
  std::optional<GtkTreeIter> first = exact ? exact : contains;
  if (!treeview_) return;
  if (!first) {
    searchMatches_.clear();
    gtk_widget_queue_draw(GTK_WIDGET(treeview_));
    return;
  }
  gtk_tree_view_collapse_all(treeview_);
  GtkTreeIter it;
  if (gtk_tree_model_iter_children(filter_, &it, nullptr)) do {
      std::string p = pathText(filter_, &it);
      std::string text = column(filter_, &it, ColText);
      std::string low;
      for (char c : text) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Opens a category when its own title contains the text or when something below it matched.
      // Only one level is opened here; the path to the chosen row is opened in full further down.
      if (low.find(key) != std::string::npos || topsWithMatch.contains(p)) {
        GtkTreePath* tp = gtk_tree_path_new_from_string(p.c_str());
        gtk_tree_view_expand_row(treeview_, tp, FALSE);
        gtk_tree_path_free(tp);
      }
    } while (gtk_tree_model_iter_next(filter_, &it));
  GtkTreePath* path = gtk_tree_model_get_path(filter_, &*first);
  gtk_tree_view_expand_to_path(treeview_, path);
  gtk_tree_view_scroll_to_cell(treeview_, path, nullptr, FALSE, 0, 0);
  GtkTreeSelection* sel = gtk_tree_view_get_selection(treeview_);
  gtk_tree_selection_unselect_all(sel);
  // This reaches onSelected, which loads the marker into the panel. If the hit is a category or
  // group row, onSelected returns early and the panel keeps its marker.
  gtk_tree_selection_select_path(sel, path);
  gtk_tree_path_free(path);
  // The highlight is worked out in paint, so rows already on screen need a redraw to gain or lose
  // it.
  gtk_widget_queue_draw(GTK_WIDGET(treeview_));
}

// Gives one key per line, indented by two spaces per level, from either the filter or the full
// store. A marker directly below a category is thus indented by two spaces.
std::string StyleEditorView::treeOutline(bool visibleOnly) const {
  GtkTreeModel* model = visibleOnly ? filter_ : GTK_TREE_MODEL(treestore_);
  std::ostringstream out;
  std::function<void(GtkTreeIter*, int)> walk = [&](GtkTreeIter* parent, int depth) {
    GtkTreeIter it;
    if (!gtk_tree_model_iter_children(model, &it, parent)) return;
    do {
      out << std::string(2 * depth, ' ') << column(model, &it, ColKey) << "\n";
      walk(&it, depth + 1);
    } while (gtk_tree_model_iter_next(model, &it));
  };
  walk(nullptr, 0);
  return out.str();
}

// Gives the key and the displayed text of the selected row, which may be a category or group and
// not a marker.
std::optional<std::pair<std::string, std::string>> StyleEditorView::selectedRow() const {
  if (!treeview_) return std::nullopt;
  GtkTreeModel* model = nullptr;
  GtkTreeIter it;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(treeview_), &model, &it)) return std::nullopt;
  return std::pair{column(model, &it, ColKey), column(model, &it, ColText)};
}

// Looks in the full store, so rows hidden by the filter are answered for too. A marker without a
// row gives false.
bool StyleEditorView::struckThrough(const std::string& mkr) const {
  GtkTreeIter it;
  if (!findRow(GTK_TREE_MODEL(treestore_), nullptr, mkr, &it)) return false;
  return boolColumn(GTK_TREE_MODEL(treestore_), &it, ColStruck);
}

// Adds one row without rebuilding the tree, so selection and open rows stay. New rows go to the
// end of their level and are not sorted in until the next rebuildTree. A missing category is
// created at the end of the top level.
void StyleEditorView::fileRow(const std::string& mkr, const std::string& category) {
  GtkTreeModel* model = GTK_TREE_MODEL(treestore_);
  std::string label = _(category);
  GtkTreeIter top;
  bool found = false;
  if (gtk_tree_model_iter_children(model, &top, nullptr)) do {
      if (column(model, &top, ColKey) == label) {
        found = true;
        break;
      }
    } while (gtk_tree_model_iter_next(model, &top));
  if (!found) {
    gtk_tree_store_append(treestore_, &top, nullptr);
    gtk_tree_store_set(treestore_, &top, ColKey, label.c_str(), ColText, label.c_str(), ColIsMarker, FALSE, ColStruck,
                       FALSE, -1);
  }
  // Under the shortest node whose key is a proper prefix, level by level.
  GtkTreeIter parent = top;
  std::size_t minlen = 1;
  // Each round goes down at most one level and then looks only for longer prefixes. For "qt1" with
  // q below the category and qt below q: length 1 finds q, length 2 finds qt, and length 3 is no
  // longer a proper prefix, so the row goes under qt.
  for (bool descended = true; descended;) {
    descended = false;
    for (std::size_t len = minlen; len < mkr.size() && !descended; ++len) {
      GtkTreeIter child;
      if (!gtk_tree_model_iter_children(model, &child, &parent)) break;
      do {
        if (column(model, &child, ColKey) == std::string_view(mkr).substr(0, len)) {
          parent = child;
          minlen = len + 1;
          descended = true;
          break;
        }
      } while (gtk_tree_model_iter_next(model, &child));
    }
  }
  GtkTreeIter row;
  gtk_tree_store_append(treestore_, &row, &parent);
  auto name = nameOf(getval(mkr, "name"));
  gtk_tree_store_set(treestore_, &row, ColKey, mkr.c_str(), ColText, displayName(mkr, name).c_str(), ColIsMarker, TRUE,
                     ColStruck, FALSE, -1);
}

// Acts on the selected row, whatever marker that is, so the caller checks first that the edited
// marker is the current one.
void StyleEditorView::setSelectedStruck(bool struck) {
  if (!treeview_) return;
  GtkTreeModel* model = nullptr;
  GtkTreeIter it;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(treeview_), &model, &it)) return;
  GtkTreeIter child;
  // The selection gives an iterator of the filter, but only the store can be written, so the
  // iterator is converted first.
  gtk_tree_model_filter_convert_iter_to_child_iter(GTK_TREE_MODEL_FILTER(filter_), &child, &it);
  gtk_tree_store_set(treestore_, &child, ColStruck, struck, -1);
}

// Loads the selected marker into the panel. Category and group rows are ignored, which leaves the
// previous marker in place.
void StyleEditorView::onSelected() {
  if (selecting_ || !treeview_) return;
  GtkTreeSelection* sel = gtk_tree_view_get_selection(treeview_);
  if (gtk_tree_selection_count_selected_rows(sel) != 1) return;
  // A value still being typed is stored for the marker it was shown for.
  if (GtkWidget* topw = gtk_widget_get_toplevel(GTK_WIDGET(treeview_)); topw && GTK_IS_WINDOW(topw))
    if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(topw)); focus && focus != GTK_WIDGET(treeview_))
      gtk_window_set_focus(GTK_WINDOW(topw), nullptr);
  GtkTreeModel* model = nullptr;
  GtkTreeIter it;
  // Read after the focus change, since the handlers it runs may have altered the model.
  if (!gtk_tree_selection_get_selected(sel, &model, &it)) return;
  if (!boolColumn(model, &it, ColIsMarker)) return;
  marker = column(model, &it, ColKey);
  editMarker();
}

// ---- marker dialog, deletion, style type ----

std::string StyleEditorView::grammarCategory(const std::string& mkr) const {
  const auto& cats = markweft::Grammar::shared_default()->marker_categories;
  auto it = cats.find(mkr);
  return it == cats.end() ? std::string() : it->second;
}

std::string StyleEditorView::getStyleType(const std::string& mkr) const {
  return styleTypeOf(textOf(getval(mkr, "mrktype")), grammarCategory(mkr), textOf(getval(mkr, "styletype")));
}

// Edits the names and type of the current marker, or with newkey asks for a new one that starts as
// a copy of it. Nothing is stored until the response is OK and the cleaned marker is not empty.
// Values are stored through StyleEditor::setval, since the panel is refilled as a whole at the
// end.
void StyleEditorView::mkrDialog(bool newkey) {
  if (!host_.ui) return;
  UiPort& ui = *host_.ui;
  std::string cur = marker.value_or(std::string());
  if (isAlias(cur)) cur += "1";
  ui.set("t_styMarker", textOf(getval(cur, "marker")));
  ui.set("t_styEndMarker", textOf(getval(cur, "endmarker")));
  ui.set("t_styName", textOf(getval(cur, "name")));
  ui.set("txbf_styDesc", textOf(getval(cur, "description")));
  std::string type = textOf(getval(cur, "mrktype"));
  ui.set("fcb_styType", type.empty() ? grammarCategory(cur) : type);
  ui.set("t_styMarker", newkey ? std::string() : cur);
  ui.setSensitive("t_styMarker", newkey);
  // The type can be chosen only where the grammar gives none; the same test further down decides
  // whether the choice is stored.
  ui.setSensitive("fcb_styType", newkey || grammarCategory(cur).empty());
  // Without a way to run the dialog the call counts as cancelled.
  int response = host_.runDialog ? host_.runDialog("dlg_styModsdialog") : GTK_RESPONSE_CANCEL;
  if (response != GTK_RESPONSE_OK) return;
  std::string mkr = cleanMarkerInput(textOf(ui.get("t_styMarker")));
  if (mkr.empty()) return;
  std::string name = textOf(ui.get("t_styName"));
  // An emptied field becomes None, which setval takes as removing the own value, not as storing
  // empty text.
  auto field = [&](std::string_view id) {
    std::string v = withoutBackslashes(textOf(ui.get(id)));
    return v.empty() ? SettingValue() : SettingValue(v);
  };
  // A marker in neither sheet is new: it takes over the panel values of the marker that was
  // current. Names starting with "_" are panel rows without a stored field of that name, and the
  // dialog's own fields are stored below from what was entered.
  if (!sheet.contains(mkr) && !basesheet.contains(mkr)) {
    addMarker(mkr, withoutBackslashes(name));
    for (const PanelEntry& e : stylemap()) {
      if (e.key.starts_with("_") || isDialogKey(e.key)) continue;
      SettingValue v = getval(cur, e.key);
      if (!v.isNone()) StyleEditor::setval(mkr, e.key, v, StyleSetOptions{});
    }
  } else if (treeview_) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(treeview_), &model, &it)) {
      GtkTreeIter child;
      gtk_tree_model_filter_convert_iter_to_child_iter(GTK_TREE_MODEL_FILTER(filter_), &child, &it);
      gtk_tree_store_set(treestore_, &child, ColText, name.c_str(), -1);
    }
  }
  StyleEditor::setval(mkr, "endmarker", field("t_styEndMarker"), StyleSetOptions{});
  StyleEditor::setval(mkr, "name", field("t_styName"), StyleSetOptions{});
  StyleEditor::setval(mkr, "description", field("txbf_styDesc"), StyleSetOptions{});
  if (grammarCategory(mkr).empty()) StyleEditor::setval(mkr, "mrktype", field("fcb_styType"), StyleSetOptions{});
  // A marker the grammar does not know takes its kind from its chosen type.
  std::string st = getStyleType(mkr);
  if (grammarCategory(mkr).empty())
    if (auto types = typesFromMrk(textOf(getval(mkr, "mrktype"))); types.first) st = *types.first;
  // Leaves the derived end milestone alone when the new end marker is that same one, or when its
  // record no longer carries zderived. Otherwise it goes from both sheets and from endMilestones_,
  // and the model is told, because erasing records directly bypasses setval.
  auto resolveEndMarker = [&](const SettingValue& newEnd) {
    // A derived end milestone other than the new end marker goes.
    auto em = endMilestones_.find(mkr);
    if (em == endMilestones_.end()) return;
    std::string old = em->second;
    if (!newEnd.isNone() && textOf(newEnd) == old) return;
    if (getval(old, "zderived").isNone()) return;
    sheet.erase(old);
    basesheet.erase(old);
    endMilestones_.erase(em);
    model().changed();
  };
  // Character and note styles close with the marker plus a star, so "xy" gets "xy*", whatever was
  // typed as end marker. They need no derived milestone, so one left from an earlier type is
  // dropped.
  if (sameText(st, "Character") || sameText(st, "Note")) {
    StyleEditor::setval(mkr, "endmarker", SettingValue(mkr + "*"), StyleSetOptions{});
    resolveEndMarker(SettingValue());
  } else if (sameText(st, "Milestone")) {
    // The end marker just entered is compared here, before the next line clears it from the
    // record.
    resolveEndMarker(getval(mkr, "endmarker"));
    StyleEditor::setval(mkr, "endmarker", SettingValue(), StyleSetOptions{});
  }
  // Comes after the type and end marker are stored, so that it works from the final values.
  set_legacy_types(mkr);
  marker = mkr;
  // The row may be hidden by the filter, in which case no selection signal comes and the panel is
  // filled directly.
  if (!selectMarker(mkr)) editMarker();
}

// Deletes the given marker or, without one, the current marker. If the panel was showing it, a
// neighbouring marker takes over.
void StyleEditorView::delKey(const std::optional<std::string>& which) {
  std::string mkr = which ? *which : marker.value_or(std::string());
  auto own = sheet.find(mkr);
  if (own == sheet.end() || basesheet.contains(mkr)) return;  // only a marker the configuration added
  if (!delMarker(mkr)) return;
  GtkTreeModel* model = GTK_TREE_MODEL(treestore_);
  GtkTreeIter it;
  // The neighbour is looked for before the row is removed, because the iterator is needed to step
  // from it. Only rows on the same level are tried.
  std::optional<std::string> next;
  if (findRow(model, nullptr, mkr, &it)) {
    // The marker after it, else the one before it, takes the panel.
    for (auto step : {gtk_tree_model_iter_next, gtk_tree_model_iter_previous}) {
      // Each direction starts again from the deleted row. Once the forward pass has found a
      // marker, the backward loop does not run; group rows are stepped over.
      GtkTreeIter other = it;
      while (!next && step(model, &other))
        if (boolColumn(model, &other, ColIsMarker)) next = column(model, &other, ColKey);
    }
    gtk_tree_store_remove(treestore_, &it);
  }
  // The widgets may still be bound to the marker although marker already names another, so both
  // are checked.
  const bool shown = marker == mkr || std::any_of(widgetMarkers_.begin(), widgetMarkers_.end(),
                                                  [&](const auto& wm) { return wm.second == mkr; });
  if (!shown) return;
  // The panel never edits a deleted marker: it shows the next one or none.
  widgetMarkers_.clear();
  // With no current marker and no bindings, item_changed finds no marker and returns, so a late
  // focus-out cannot bring the deleted record back.
  marker.reset();
  if (next && !selectMarker(*next)) {
    marker = next;
    editMarker();
  }
}

// ---- the edit panel ----

StyleValues* StyleEditorView::ownRecord(std::string_view mkr) {
  auto it = sheet.find(mkr);
  return it == sheet.end() ? nullptr : &it->second;
}

// The same for the stylesheets' records; null means that only the configuration, if anything,
// knows the marker.
StyleValues* StyleEditorView::baseRecord(std::string_view mkr) {
  auto it = basesheet.find(mkr);
  return it == basesheet.end() ? nullptr : &it->second;
}

std::optional<std::string> StyleEditorView::widgetMarker(const std::string& widgetId) const {
  auto it = widgetMarkers_.find(widgetId);
  if (it == widgetMarkers_.end()) return std::nullopt;
  return it->second;
}

// Without a usable body size this gives 1, so products with it show the bare factor.
double StyleEditorView::bodyFontSize() {
  return numberOf(model().get("s_fontsize", SettingValue(), {.skipmissing = true}), 1.0);
}

void StyleEditorView::setExpander(std::string_view id, bool open) {
  GObject* w = host_.object ? host_.object(id) : nullptr;
  if (w && GTK_IS_EXPANDER(w)) gtk_expander_set_expanded(GTK_EXPANDER(w), open);
}

// The "changed" class is the panel's sign that a value differs from the stylesheets.
void StyleEditorView::markLabel(const PanelEntry& e, bool changed) {
  if (e.label.empty() || !host_.ui) return;
  if (changed)
    host_.ui->addClass(e.label, "changed");
  else
    host_.ui->removeClass(e.label, "changed");
}

// Fills every panel row for the current marker, recording in widgetMarkers_ whom each widget now
// speaks for. Does nothing without a marker or an interface. An alias is replaced by its numbered
// form, by appending "1", before anything is read.
void StyleEditorView::editMarker() {
  if (!marker || !host_.ui) return;
  if (isAlias(*marker)) marker = *marker + "1";
  const std::string mkr = *marker;
  UiPort& ui = *host_.ui;
  bool was = isLoading;
  isLoading = true;
  // Filling the form is no user action: the session recorder skips it.
  const bool recorderPaused = host_.pauseRecorder ? host_.pauseRecorder() : true;
  StyleValues* own = ownRecord(mkr);
  StyleValues* base = baseRecord(mkr);
  // Written straight into the stylesheet record: a style that names neither kind of line spacing
  // gets a factor of 1, which gives the panel a base value to compare with.
  if (base && !base->contains("linespacing") && !base->contains("baseline")) base->set("linespacing", SettingValue(1.0));
  // A marker only the configuration has is written with its line spacing;
  // one the stylesheets have already matches it.
  if (own && !base && !own->contains("linespacing") && !own->contains("baseline"))
    own->set("linespacing", SettingValue(1.0));
  for (const PanelEntry& e : stylemap()) {
    widgetMarkers_[e.widget] = mkr;
    // The title row shows the marker with its own end marker, for example \xy ... \xy*, and has no
    // value to compare.
    if (e.key == "Marker") {
      std::string label = "\\" + mkr;
      if (own)
        if (auto* em = own->getptr("endmarker"); em && !textOf(*em).empty()) label += " ... \\" + textOf(*em);
      ui.set(e.widget, label);
      continue;
    }
    if (e.key == "Justification") {
      SettingValue b = getval(mkr, e.key, e.dflt, {.baseonly = true, .includebase = true});
      SettingValue v = getval(mkr, e.key, e.dflt, {.includebase = true});
      // Justified text is stored as an empty value, so it is spelled out here; item_changed turns
      // it back when storing.
      if (textOf(v).empty()) v = SettingValue("Justified");
      if (textOf(b).empty()) b = SettingValue("Justified");
      _setFieldVal(e, b, v);
      continue;
    }
    if (e.key == "_publishable") {
      // The checkbox is the reverse of the nonpublishable property. An own textproperties field
      // decides alone if present; otherwise the stylesheet's does, and a marker with neither
      // counts as publishable.
      bool baseFlag = !(base && nonPublishable(base->get("textproperties", SettingValue())));
      bool flag = own && own->contains("textproperties") ? !nonPublishable(own->get("textproperties", SettingValue()))
                                                          : baseFlag;
      _setFieldVal(e, SettingValue(baseFlag), SettingValue(flag));
      continue;
    }
    // A pair is two stored keys sharing one value widget, with a switch telling which is in use.
    // The switch row fills both.
    if (const StylePair* p = pairOf(e.key); p && e.key == p->switchKey) {
      fillPair(*p, e);
      continue;
    }
    if (pairOf(e.key)) continue;  // the value rows of pairs are filled with their switch
    SettingValue b = getval(mkr, e.key, e.dflt, {.baseonly = true, .includebase = true});
    SettingValue v = getval(mkr, e.key, e.dflt, {.includebase = true});
    // b comes from the stylesheets alone and v includes the own value, so the label can be marked
    // when they differ.
    _setFieldVal(e, b, v);
  }
  StyleExpanders ex = expandersFor(getStyleType(mkr), mkr);
  setExpander("ex_styPara", ex.para);
  setExpander("ex_styChar", ex.chr);
  setExpander("ex_styNote", ex.note);
  setExpander("ex_styTable", ex.table);
  setExpander("ex_stySB", ex.sb);
  setExpander("ex_styOther", ex.other);
  if (!truthy(model().get("c_noInternet", SettingValue(), {.skipmissing = true}))) setHelpLink();
  // These three are locked for "p", whose values _setFieldVal also shows for markers that have
  // none of their own.
  bool notP = mkr != "p";
  for (const char* id : {"s_styFontSize", "s_styLineSpacing", "c_styAbsoluteLineSpacing"}) ui.setSensitive(id, notP);
  if (host_.resumeRecorder) host_.resumeRecorder(recorderPaused);
  isLoading = was;
}

// Works out which of a pair's two keys is in force and shows its value, label and switch. An own
// value decides; without one the stylesheet's key does.
void StyleEditorView::fillPair(const StylePair& p, const PanelEntry& sw) {
  const std::string mkr = *marker;
  StyleValues* own = ownRecord(mkr);
  StyleValues* base = baseRecord(mkr);
  auto lowerOf = [](const std::string& s) {
    std::string o;
    for (char c : s) o += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
  };
  // Records hold their keys in lower case, while the panel's names have capitals.
  const std::string k0 = lowerOf(p.plain), k1 = lowerOf(p.switched);
  bool baseChoice = false;
  SettingValue baseValue = base ? base->get(k0, base->get(k1, SettingValue())) : SettingValue();
  SettingValue value = getval(mkr, k0, SettingValue(), {.includebase = true});
  std::optional<bool> flag;
  // Looks at the switched key first and stops at the first own one. With the stylesheet having the
  // switched key and the own record the plain one, the first round sets baseChoice to true and the
  // second sets flag to false: the switch shows off and is marked as changed. If the stylesheet
  // has both, the plain key, seen last, is taken.
  for (const auto& [k, isSwitched] : {std::pair{k1, true}, std::pair{k0, false}}) {
    if (base && base->contains(k)) {
      baseChoice = isSwitched;
      baseValue = base->get(k, SettingValue());
    }
    if (own && own->contains(k)) {
      value = own->get(k, SettingValue());
      flag = isSwitched;
      break;
    }
  }
  if (!flag) {
    flag = baseChoice;
    value = baseValue;
  }
  host_.ui->set(sw.widget, *flag);
  markLabel(sw, *flag != baseChoice);
  const PanelEntry* row = panelEntry(p.plain);
  host_.ui->set(row->label, _(*flag ? p.switchedLabel : p.plainLabel));
  widgetMarkers_[row->widget] = mkr;
  _setFieldVal(*row, baseValue, value.isNone() ? row->dflt : value);
  // Kept in the stylesheet record under the switch key with a leading space; item_changed and
  // resetParam read it back to know the stylesheet's choice.
  if (base) base->set(" " + p.switchKey, SettingValue(baseChoice));
}

// Shows one value and marks its label if it differs from the base. The caller must have an
// interface and a current marker, as both are used unchecked.
void StyleEditorView::_setFieldVal(const PanelEntry& e, const SettingValue& base, const SettingValue& value) {
  UiPort& ui = *host_.ui;
  if (!ui.exists(e.widget)) {
    model().console() << "Can't find widget " << e.widget << "\n";
  } else {
    SettingValue shown = value;
    // A value nobody set is shown as that of "p". Only the display borrows it: the comparison
    // below still uses the marker's own value.
    if (shown.isNone() && marker != "p") shown = getval("p", e.key, e.dflt, {.includebase = true});
    if (e.widget.starts_with("col_")) {
      shown = SettingValue(textocol(textOf(shown)));
      if (e.widget == "col_styColor") ui.set("l_styColor", _("Color:") + "\n" + textOf(value));
    }
    if (e.widget.starts_with("c_")) shown = SettingValue(truthy(shown));
    if (e.widget.starts_with("bl_") && !shown.font()) shown = SettingValue();
    ui.set(e.widget, shown);
    if (e.key == "font")
      setFontLabel(shown, numberOf(getval(*marker, "fontsize", SettingValue(1.0)), 1.0) * bodyFontSize());
  }
  // Where the label is the widget itself, as with a checkbox, the values are compared as yes or
  // no, so an unset base and false would not differ there if the base were not None.
  if (!e.label.empty() && e.label != e.widget)
    markLabel(e, !base.isNone() && panelDiffers(base, value));
  else if (!e.label.empty())
    markLabel(e, !base.isNone() && truthy(base) != truthy(value));
}

void StyleEditorView::setFontLabel(const SettingValue& font, double size) {
  // The font's metrics come from the font list: wait for it rather than
  // block the window while it is made.  A later call replaces a waiting one.
  if (host_.whenFontsListed && font.font()) {
    host_.whenFontsListed("styleeditor:fontlabel", [this, font, size] { showFontLabel(font, size); });
    return;
  }
  showFontLabel(font, size);
}

// Works out font and size again from the current marker, borrowing the font of "p" when it has
// none, as the panel does.
void StyleEditorView::refreshFontLabel() {
  if (!marker || !host_.ui) return;
  SettingValue font = getval(*marker, "font");
  if (font.isNone() && marker != "p") font = getval("p", "font", SettingValue(), {.includebase = true});
  setFontLabel(font, numberOf(getval(*marker, "fontsize", SettingValue(1.0)), 1.0) * bodyFontSize());
}

void StyleEditorView::showFontLabel(const SettingValue& font, double size) {
  UiPort& ui = *host_.ui;
  std::string sz = f2s(size, 1);
  // Keeps one decimal on show even if f2s drops it, so 12 reads "12.0pt".
  if (sz.find('.') == std::string::npos) sz += ".0";
  const FontRef* f = font.font();
  TTFont::Ptr tt = f ? f->getTtfont() : nullptr;
  // Without a loaded font there are no features or metrics, so only the size is shown and the old
  // feature text is cleared.
  if (!tt) {
    ui.setMarkup("l_styFontFeats", "");
    ui.setMarkup("l_styActualFontSize", "<span foreground=\"blue\">" + sz + "pt</span>");
    return;
  }
  auto feat = [&](const char* k) -> std::optional<double> {
    auto v = f->feats.get(std::string(k));
    if (!v) return std::nullopt;
    double d = numberOf(SettingValue(*v), 0);
    return d;
  };
  std::string feats;
  if (tt->isGraphite) feats += "GR ";
  // Rounded, not cut off: 0.29 times 100 is slightly below 29 in floating point and would
  // otherwise read 28%.
  if (auto e = feat("extend")) feats += "stretch=" + std::to_string(static_cast<int>(std::lround(*e * 100))) + "%";
  feats += "\n";
  if (auto e = feat("embolden")) feats += "<b>bold=" + f2s(*e, 1) + "</b> ";
  if (auto e = feat("slant")) feats += "<i>ital=" + f2s(*e, 2) + "</i>";
  ui.setMarkup("l_styFontFeats", "<span foreground=\"blue\">" + feats + "</span>");
  double body = bodyFontSize();
  // Ascent and descent are taken as a share of the em and scaled by the body size. The descent is
  // negated, so a depth stored as a negative number is shown as a positive one.
  double up = tt->ascent / tt->upem * body, down = -tt->descent / tt->upem * body;
  ui.setMarkup("l_styActualFontSize", "<span foreground=\"blue\">" + sz + "pt\n(↑" + f2s(up, 1) + "↓" + f2s(down, 1) +
                                          ")</span>");
}

// Needs an interface, which editMarker has checked before calling. The marker's own end marker is
// passed along so that helpLink can take it into account.
void StyleEditorView::setHelpLink() {
  if (!marker) return;
  UiPort& ui = *host_.ui;
  std::string end;
  if (StyleValues* own = ownRecord(*marker))
    if (auto* em = own->getptr("endmarker")) end = textOf(*em);
  std::string lang = host_.lang ? host_.lang() : std::string("en");
  bool english = truthy(model().get("c_useEngLinks", SettingValue(), {.skipmissing = true}));
  HelpLink link = helpLink(*marker, end, lang, english, host_.help);
  GObject* w = host_.object ? host_.object("l_url_usfm") : nullptr;
  if (link.sensitive) {
    // Link and label go into markup, where a bare & or < would break the parsing; an address with
    // several query parameters contains such an &.
    gchar* href = g_markup_escape_text(link.uri.c_str(), -1);
    gchar* label = g_markup_escape_text(_(link.label).c_str(), -1);
    ui.setMarkup("l_url_usfm", std::string("<a href=\"") + href + "\">" + label + "</a>");
    g_free(href);
    g_free(label);
    ui.setTooltip("l_url_usfm", link.uri);
  } else {
    ui.set("l_url_usfm", _(link.label));
    ui.setTooltip("l_url_usfm", link.tooltip);
  }
  ui.setSensitive("l_url_usfm", link.sensitive);
  (void)w;
}

// Stores what the user just changed in a widget. The marker comes from widgetMarkers_ before
// marker, so a focus-out that arrives late is stored for the marker the widget was filled for.
void StyleEditorView::item_changed(const std::string& widgetId, const std::string& key) {
  if (isLoading || !host_.ui) return;
  const PanelEntry* e = panelEntry(key);
  if (!e) return;
  UiPort& ui = *host_.ui;
  std::string mkr = widgetMarker(widgetId).value_or(marker.value_or(std::string()));
  if (mkr.empty()) return;
  SettingValue value = ui.get(widgetId, e->dflt);
  if (key == "_publishable") {
    bool on = truthy(value);
    setPublishable(mkr, on);
    // setSelectedStruck changes the selected row, so it is called only when that is the marker
    // being edited.
    if (marker == mkr) setSelectedStruck(!on);
    markLabel(*e, on != publishableBase(mkr));
    return;
  }
  std::string storeKey = key;
  const StylePair* pair = pairOf(key);
  if (pair && key == pair->plain) {
    // Both keys of the pair share this widget, so the switch decides which one receives the
    // number.
    bool switched = truthy(ui.get(panelEntry(pair->switchKey)->widget, SettingValue(false)));
    storeKey = switched ? pair->switched : pair->plain;
  }
  if (pair && key == pair->switchKey) {
    bool on = truthy(value);
    std::string newKey = on ? pair->switched : pair->plain, other = on ? pair->plain : pair->switched;
    // Flipping the switch moves the value from the other key to the new one, converted to its
    // unit. With no value to move, only the mark on the switch changes.
    SettingValue otherVal = getval(mkr, other);
    StyleValues* base = baseRecord(mkr);
    bool baseChoice = base ? truthy(base->get(" " + pair->switchKey, SettingValue(false))) : false;
    markLabel(*e, on != baseChoice);
    if (otherVal.isNone()) return;
    SettingValue conv = _convertabs(newKey, otherVal);
    if (marker == mkr) ui.set(panelEntry(pair->plain)->label, _(on ? pair->switchedLabel : pair->plainLabel));
    setval(mkr, newKey, conv, StyleSetOptions{});
    // Goes around the mirroring setval, so removing the old key cannot overwrite the converted
    // value just shown.
    StyleEditor::setval(mkr, other, SettingValue(), StyleSetOptions{});
    return;
  }
  if (widgetId.starts_with("col_")) {
    value = SettingValue(coltotex(textOf(value)));
  } else if (e->transform == PanelTransform::Justification) {
    // The reverse of editMarker, which shows an empty value as "Justified".
    if (textOf(value) == "Justified") value = SettingValue(std::string());
  } else if (widgetId.starts_with("s_")) {
    value = SettingValue(numberOf(value, 0.0));
  }
  StyleEditor::setval(mkr, storeKey, value, StyleSetOptions{});
  // Bold and Italic live both as fields and as flags on the font. The flag is set on a copy of the
  // marker's font or, without one, of the body font bl_fontR; if neither has a name, no font is
  // stored.
  if (key == "font" || key == "FontSize" || key == "Bold" || key == "Italic") {
    SettingValue f = getval(mkr, "font");
    FontRef ref = f.font() ? f.font()->copy() : FontRef("");
    if (!f.font())
      if (const FontRef* r = model().get("bl_fontR", SettingValue(), {.skipmissing = true}).font()) ref = r->copy();
    if (key == "Bold" || key == "Italic") {
      (key == "Bold" ? ref.isBold : ref.isItalic) = truthy(value);
      if (!ref.name.empty()) setval(mkr, "font", SettingValue(ref), StyleSetOptions{});
    }
    if (marker == mkr)
      setFontLabel(getval(mkr, "font"), numberOf(getval(mkr, "fontsize", SettingValue(1.0)), 1.0) * bodyFontSize());
  }
  if (!e->label.empty() && marker == mkr) {
    SettingValue base = getval(mkr, storeKey, e->dflt, {.baseonly = true, .includebase = true});
    // Numbers get a tolerance of 0.001, so a base of 1.2 and a widget giving 1.2000001 count as
    // equal. Checkboxes compare as yes or no, and justification as text, where an empty value on
    // both sides means no change.
    bool differs = widgetId.starts_with("s_") ? panelDiffers(base, value, 0.001) : !(base == value);
    if (widgetId.starts_with("c_")) differs = truthy(base) != truthy(value);
    if (e->transform == PanelTransform::Justification) differs = textOf(base) != textOf(value);
    markLabel(*e, differs);
  }
}

// A marker the stylesheets do not have counts as publishable, the same rule editMarker uses.
bool StyleEditorView::publishableBase(const std::string& mkr) {
  StyleValues* base = baseRecord(mkr);
  return !(base && nonPublishable(base->get("textproperties", SettingValue())));
}

// Puts the row behind a clicked label back to the stylesheet's value, first in the widget and then
// in the record. isLoading is not set here, so the widgets' signals still run item_changed.
void StyleEditorView::resetParam(const std::string& labelId) {
  const PanelEntry* e = panelEntryByLabel(labelId);
  if (!e || !marker || !host_.ui) return;
  UiPort& ui = *host_.ui;
  const std::string mkr = *marker;
  if (const StylePair* p = pairOf(e->key); p && e->key == p->plain) {
    // The switch goes back before the value, because item_changed asks the switch which key a
    // number belongs to. The choice is there only if fillPair has noted it.
    if (StyleValues* base = baseRecord(mkr))
      if (auto* choice = base->getptr(" " + p->switchKey)) {
        const PanelEntry* sw = panelEntry(p->switchKey);
        ui.set(sw->widget, truthy(*choice));
        markLabel(*sw, false);
      }
  }
  SettingValue base = getval(mkr, e->key, e->dflt, {.baseonly = true, .includebase = true});
  if (e->transform == PanelTransform::Justification && textOf(base).empty()) base = SettingValue("Justified");
  SettingValue shown = base;
  if (e->widget.starts_with("col_")) shown = SettingValue(textocol(textOf(base)));
  if (e->widget.starts_with("c_")) shown = SettingValue(truthy(base));
  ui.set(e->widget, shown);
  // The widget's signal stored what it shows; the own value goes, so the
  // stylesheets' value (or none) holds again.
  std::string key = e->key;
  // Read after the switch was restored, so this names the key that the widget's signal has just
  // stored under.
  if (const StylePair* p = pairOf(e->key); p && e->key == p->plain)
    key = truthy(ui.get(panelEntry(p->switchKey)->widget, SettingValue(false))) ? p->switched : p->plain;
  if (e->key != "font" && !e->key.starts_with("_"))
    if (StyleValues* own = ownRecord(mkr); own && own->contains(lowerKey(key)))
      StyleEditor::setval(mkr, key, SettingValue(), StyleSetOptions{});
  markLabel(*e, false);
  // The font is restored through setval with mapin rather than by plain removal. If the
  // stylesheets have none, fontname is cleared too, so that no own font name remains.
  if (e->key == "font") {
    SettingValue bf = getval(mkr, "font", SettingValue(), {.baseonly = true, .includebase = true});
    setval(mkr, "font", bf, StyleSetOptions{.mapin = true});
    if (bf.isNone()) StyleEditor::setval(mkr, "fontname", SettingValue(), StyleSetOptions{});
  }
}

// Drops the panel's changes for the current marker but keeps the fields edited in the marker
// dialog, such as its names and type. The model is told only if something was dropped; the panel
// is refilled either way.
void StyleEditorView::refreshKey() {
  if (!marker) return;
  if (StyleValues* own = ownRecord(*marker)) {
    StyleValues kept;
    for (const auto& [k, v] : *own)
      if (isDialogKey(k)) kept.set(k, v);
    if (!(kept == *own)) {
      *own = std::move(kept);
      model().changed();
    }
  }
  editMarker();
}

}  // namespace vellumix
