// The settings search of the window (the entry `t_find`): the result list
// under the entry and the revealing of a setting (the scoring and the
// tables are in windowlogic/settingsearch.h).
#include <gtk/gtk.h>

#include "markweft/ustring.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/settingsearch.h"

namespace vellumix {
namespace {

// A widget without a name gives an empty string, so the prefix tests in highlightwidget simply
// fail for it.
std::string nameOf(GtkWidget* w) {
  const char* name = GTK_IS_BUILDABLE(w) ? gtk_buildable_get_name(GTK_BUILDABLE(w)) : nullptr;
  return name ? name : "";
}

std::string entryQuery(GObject* o) {
  if (!o || !GTK_IS_ENTRY(o)) return {};
  // doFind writes the query back to the entry, so "Mirror" becomes "mirror" there.
  return markweft::lower(gtk_entry_get_text(GTK_ENTRY(o)));
}

// A widget and the scrolled page it is to be scrolled into view on.
struct ScrollTarget {
  GtkWidget* page;
  GtkWidget* widget;
};

// One-shot idle callback that owns its ScrollTarget: it drops both references and deletes the
// struct even when no scrolling was possible.
gboolean scrollIntoView(gpointer p) {
  auto* t = static_cast<ScrollTarget*>(p);
  // A scrolled window wraps a child that cannot scroll itself in a viewport. Stepping through to
  // the real content gives coordinates that do not depend on the present scroll position, so y can
  // serve as the adjustment's value: a widget 600 pixels down asks for 600, which GTK clamps to
  // the end of the page.
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(t->page));
  if (content && GTK_IS_VIEWPORT(content) && gtk_bin_get_child(GTK_BIN(content)))
    content = gtk_bin_get_child(GTK_BIN(content));
  int x = 0, y = 0;
  if (content && gtk_widget_translate_coordinates(t->widget, content, 0, 0, &x, &y)) {
    GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(t->page));
    gtk_adjustment_set_value(adj, y);
  }
  g_object_unref(t->page);
  g_object_unref(t->widget);
  delete t;
  return G_SOURCE_REMOVE;
}

}  // namespace

// The popover is kept after closing for the next search, so a hidden one counts as none.
GtkWidget* GtkViewModel::findPopover() const {
  return findPopover_ && gtk_widget_get_visible(findPopover_) ? findPopover_ : nullptr;
}

bool GtkViewModel::onFindActivate(const SignalCall&) {
  doFind(entryQuery(object("t_find")));
  return false;
}

bool GtkViewModel::onFindClicked(const SignalCall& call) {
  const auto* params = static_cast<const GValue*>(call.params);
  // "icon-press" carries the icon's position as its first parameter. Only the primary icon
  // searches; anything else, including a call without parameters, clears the search.
  const bool primary =
      call.nparams > 0 && G_VALUE_HOLDS_ENUM(&params[0]) && g_value_get_enum(&params[0]) == GTK_ENTRY_ICON_PRIMARY;
  if (primary)
    doFind(entryQuery(object("t_find")));
  else
    doFind(std::nullopt);
  return false;
}

// Returning true for Escape stops the key event there. All other keys give false and go on to the
// entry, so typing works as usual.
bool GtkViewModel::onFindKey(const SignalCall& call) {
  const auto* params = static_cast<const GValue*>(call.params);
  if (call.nparams == 0 || !G_VALUE_HOLDS_BOXED(&params[0])) return false;
  const auto* ev = static_cast<const GdkEvent*>(g_value_get_boxed(&params[0]));
  if (!ev || ev->type != GDK_KEY_PRESS || ev->key.keyval != GDK_KEY_Escape) return false;
  doFind(std::nullopt);
  return true;
}

// Takes the old marks away first, then goes one of three ways: no text ends the search, text that
// is an object's id such as "c_mirrorpages" reveals that widget directly, and other text such as
// "mirror" lists its matches.
void GtkViewModel::doFind(const std::optional<std::string>& txt) {
  for (const auto& id : std::vector<std::string>(searchWidget)) highlightwidget(id, false);
  searchWidget.clear();
  ui().set("t_find", txt.value_or(""));
  if (!txt || object(*txt)) closeFindPopover();
  if (!txt) return;
  if (object(*txt)) {
    highlightwidget(*txt);
    return;
  }
  // An open list takes the new results where it is.
  showFindResults(searchSettings(*txt, finddata.entries(), widgetnames));
}

void GtkViewModel::showFindResults(const std::vector<std::string>& results) {
  GObject* entry = object("t_find");
  if (!entry || !GTK_IS_WIDGET(entry)) return;
  if (!findPopover_) buildFindPopover(GTK_WIDGET(entry));
  const auto rows = findRows(results, widgetnames, _("No matches found - try another search term"));
  // Follows the nesting made in buildFindPopover: popover, scrolled window, tree. The tree view
  // scrolls natively, so no viewport lies between.
  GtkTreeView* tree = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(findPopover_)))));
  // Filled apart from the list, which then takes it whole.
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  // Filled in step with the store, because chooseFindResult uses the row number as the index into
  // these ids.
  findResults_.clear();
  for (const auto& row : rows) {
    findResults_.push_back(row.id);
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, row.text.c_str(), -1);
  }
  gtk_tree_view_set_model(tree, GTK_TREE_MODEL(store));
  // The tree view holds its own reference, so the store lives until the next search replaces it.
  g_object_unref(store);
  // The height follows the number of results, not of rows: with no match the count is 0 although
  // one message row is shown.
  gtk_widget_set_size_request(gtk_bin_get_child(GTK_BIN(findPopover_)), 400, resultListHeight(results.size()));
  if (!gtk_widget_get_visible(findPopover_)) gtk_popover_popup(GTK_POPOVER(findPopover_));
}

void GtkViewModel::buildFindPopover(GtkWidget* entry) {
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
  gtk_tree_view_set_activate_on_single_click(GTK_TREE_VIEW(tree), TRUE);
  gtk_tree_view_append_column(
      GTK_TREE_VIEW(tree),
      gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_text_new(), "text", 0, nullptr));
  g_signal_connect(tree, "row-activated", G_CALLBACK(+[](GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*,
                                                         gpointer self) {
                     // The indices belong to the path and must not be freed. The list is flat, so
                     // the first index is the row.
                     const int* idx = gtk_tree_path_get_indices(path);
                     if (idx) static_cast<GtkViewModel*>(self)->chooseFindResult(idx[0]);
                   }),
                   this);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scroll), tree);
  GtkWidget* pop = gtk_popover_new(entry);
  gtk_popover_set_position(GTK_POPOVER(pop), GTK_POS_TOP);
  // The list is there at once, at every keystroke.
  g_object_set(pop, "transitions-enabled", FALSE, nullptr);
  gtk_container_add(GTK_CONTAINER(pop), scroll);
  // Named for scripts and assistive tools.
  for (auto [w, id] : {std::pair{pop, "pop_findResults"}, std::pair{tree, "tv_findResults"}}) {
    gtk_buildable_set_name(GTK_BUILDABLE(w), id);
    if (AtkObject* acc = gtk_widget_get_accessible(w)) atk_object_set_accessible_id(acc, id);
  }
  // Shows the contents but not the popover, which stays hidden until showFindResults pops it up.
  gtk_widget_show_all(scroll);
  findPopover_ = pop;
}

void GtkViewModel::closeFindPopover() {
  // With the ids gone, a late row activation fails the range check in chooseFindResult and does
  // nothing.
  findResults_.clear();
  if (findPopover_) gtk_popover_popdown(GTK_POPOVER(findPopover_));
}

void GtkViewModel::chooseFindResult(int row) {
  if (row < 0 || row >= static_cast<int>(findResults_.size())) return;
  // Copied, because closeFindPopover empties the vector it comes from.
  const std::string id = findResults_[static_cast<std::size_t>(row)];
  closeFindPopover();
  highlightwidget(id);
}

// Scrolling waits for the main loop to be idle, since a page just switched to or an expander just
// opened may not have its layout yet. The references keep both widgets alive until scrollIntoView
// releases them.
void GtkViewModel::scrollPageTo(GtkWidget* page, GtkWidget* widget) {
  g_idle_add(scrollIntoView, new ScrollTarget{GTK_WIDGET(g_object_ref(page)), GTK_WIDGET(g_object_ref(widget))});
}

// Climbs from the widget through its parents, opening what hides it on the way. When taking a mark
// away, it stops at the first page or openable dialog, without switching pages or running
// anything.
void GtkViewModel::highlightwidget(std::string_view wid, bool highlight) {
  GObject* o = object(wid);
  if (!o || !GTK_IS_WIDGET(o)) return;
  if (highlight) {
    // Remembered so that the next doFind can take the mark away.
    searchWidget.emplace_back(wid);
    // Settings may be hidden at the present level: from level 2, c_mirrorpages needs 4 and
    // s_lmoxversion needs 6.
    int level = levelToReveal(wid, uilevel);
    if (level != uilevel || level == 6) set_uiChangeLevel(level);
  }
  GtkWidget* w = GTK_WIDGET(o);
  GtkStyleContext* ctx = gtk_widget_get_style_context(w);
  auto mark = [&] {
    if (highlight)
      gtk_style_context_add_class(ctx, "highlighted");
    else
      gtk_style_context_remove_class(ctx, "highlighted");
  };
  for (GtkWidget* p = gtk_widget_get_parent(w); p; p = gtk_widget_get_parent(p)) {
    const std::string id = nameOf(p);
    if (id.starts_with("ex_") && GTK_IS_EXPANDER(p)) gtk_expander_set_expanded(GTK_EXPANDER(p), TRUE);
    if (id.starts_with("tb_")) {
      mark();
      if (!highlight) return;
      GtkWidget* nb = gtk_widget_get_parent(p);
      if (!nb || !GTK_IS_NOTEBOOK(nb)) continue;
      gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), gtk_notebook_page_num(GTK_NOTEBOOK(nb), p));
      if (GTK_IS_SCROLLED_WINDOW(p)) scrollPageTo(p, w);
      // The main notebook ends the climb. A page of an inner notebook continues it, so that the
      // outer page holding that notebook is switched to as well.
      if (nameOf(nb) == "nbk_Main") return;
      continue;
    }
    std::string_view opener = GTK_IS_DIALOG(p) ? dialogOpener(id) : std::string_view();
    if (!opener.empty()) {
      // Marked before the dialog runs, because the call below blocks and the user must see the
      // mark while the dialog is open.
      mark();
      if (!highlight) return;
      // Opened as its button opens it; the dialog runs modally, so this
      // returns when the user closes it.
      if (auto h = handlerTable().find(opener); h != handlerTable().end()) {
        Handler handler = h->second;
        runHandler([this, handler](const SignalCall& c) { return (this->*handler)(c); }, SignalCall{}, opener);
      } else {
        // Without a handler for the opener the dialog is run directly, and hidden afterwards
        // because gtk_dialog_run leaves it visible on a normal response.
        gtk_dialog_run(GTK_DIALOG(p));
        gtk_widget_hide(p);
      }
      return;
    }
  }
  // A widget on no page and in no dialog (the status bar's) is marked where it is.
  mark();
}

}  // namespace vellumix
