/*
 * Carries out the port's operations on widgets that may not be built yet. Most operations ask the
 * shelf first and go to `lookup_` only when it cannot take or answer the request. The lookup may
 * build the widget's whole dialog or page, so the order of the two keeps reads and writes from
 * building it needlessly. Page operations go straight to the lookup. An id that leads to no
 * suitable object makes a write do nothing and a read return a neutral value.
 */
#include "vellumix/gui/gtkuiport.h"

#include <gtk/gtk.h>

#include "vellumix/gui/widgetshelf.h"
#include "vellumix/gui/widgetval.h"

namespace vellumix {
namespace {

// An id can also name an object that is no widget, such as a list store; this gives null for it,
// so callers need one test only.
GtkWidget* widgetOf(GObject* o) { return o && GTK_IS_WIDGET(o) ? GTK_WIDGET(o) : nullptr; }

}  // namespace

// True only when there is a shelf, which is why the tooltip methods use `shelf_` without another
// null check once this holds.
bool GtkUiPort::waiting(std::string_view id) const { return shelf_ && shelf_->waiting(id); }

bool GtkUiPort::exists(std::string_view id) const {
  // The shelf is asked first so that a mere question about existence does not make the lookup
  // build anything.
  return (shelf_ && (shelf_->holds(id) || shelf_->waiting(id))) || lookup_(id) != nullptr;
}

SettingValue GtkUiPort::get(std::string_view id, const SettingValue& dflt, int sub) const {
  if (shelf_ && shelf_->holds(id)) return shelf_->get(id, dflt, sub);
  GObject* o = lookup_(id);
  if (!o) return dflt;
  // Read directly as a boolean, so `dflt` and `sub` play no part for a radio button that exists.
  if (id.starts_with("r_") && GTK_IS_TOGGLE_BUTTON(o)) return bool(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(o)));
  return getWidgetVal(id, o, dflt, sub);
}

void GtkUiPort::set(std::string_view id, const SettingValue& value, bool markup, int sub) {
  // (What only the widget can take builds it.)
  // (A label written with markup is built: its text is the markup's.)
  if (shelf_ && shelf_->holds(id) && !(markup && id.starts_with("l_")) && shelf_->set(id, value, sub)) return;
  GObject* o = lookup_(id);
  if (!o) return;
  if (id.starts_with("r_") && GTK_IS_TOGGLE_BUTTON(o)) {
    if (widgetBoolean(value)) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(o), TRUE);
    } else if (GTK_IS_RADIO_BUTTON(o) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(o))) {
      // A radio button goes off only when another of its group comes on.
      for (GSList* m = gtk_radio_button_get_group(GTK_RADIO_BUTTON(o)); m; m = m->next)
        if (m->data != o) {
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m->data), TRUE);
          break;
        }
    }
    return;
  }
  setWidgetVal(id, o, value, markup, sub);
}

// A widget not built yet keeps what is set on it in the shelf and answers
// from there; what it cannot answer builds it.

void GtkUiPort::setSensitive(std::string_view id, bool on) {
  if (shelf_ && shelf_->setSensitive(id, on)) return;
  if (GtkWidget* w = widgetOf(lookup_(id))) gtk_widget_set_sensitive(w, on);
}
bool GtkUiPort::isSensitive(std::string_view id) const {
  // An empty answer means the shelf does not know, which differs from a kept false; only the
  // former goes on to the widget.
  if (auto kept = shelf_ ? shelf_->sensitive(id) : std::nullopt) return *kept;
  GtkWidget* w = widgetOf(lookup_(id));
  // This is the widget's own flag: it can be true while an insensitive parent still blocks the
  // widget.
  return w && gtk_widget_get_sensitive(w);
}
void GtkUiPort::setVisible(std::string_view id, bool on) {
  if (shelf_ && shelf_->setVisible(id, on)) return;
  if (GtkWidget* w = widgetOf(lookup_(id))) gtk_widget_set_visible(w, on);
}
bool GtkUiPort::isVisible(std::string_view id) const {
  if (auto kept = shelf_ ? shelf_->visible(id) : std::nullopt) return *kept;
  GtkWidget* w = widgetOf(lookup_(id));
  // Likewise the widget's own flag, so a widget on a hidden page can still count as visible.
  return w && gtk_widget_get_visible(w);
}
void GtkUiPort::addClass(std::string_view id, std::string_view cls) {
  if (shelf_ && shelf_->setClass(id, cls, true)) return;
  if (GtkWidget* w = widgetOf(lookup_(id)))
    gtk_style_context_add_class(gtk_widget_get_style_context(w), std::string(cls).c_str());
}
void GtkUiPort::removeClass(std::string_view id, std::string_view cls) {
  if (shelf_ && shelf_->setClass(id, cls, false)) return;
  if (GtkWidget* w = widgetOf(lookup_(id)))
    gtk_style_context_remove_class(gtk_widget_get_style_context(w), std::string(cls).c_str());
}
bool GtkUiPort::hasClass(std::string_view id, std::string_view cls) const {
  if (auto kept = shelf_ ? shelf_->hasClass(id, cls) : std::nullopt) return *kept;
  GtkWidget* w = widgetOf(lookup_(id));
  return w && gtk_style_context_has_class(gtk_widget_get_style_context(w), std::string(cls).c_str());
}
void GtkUiPort::setMarkup(std::string_view id, std::string_view markup) {
  if (shelf_ && shelf_->setMarkup(id, markup)) return;
  GObject* o = lookup_(id);
  if (o && GTK_IS_LABEL(o)) gtk_label_set_markup(GTK_LABEL(o), std::string(markup).c_str());
}
void GtkUiPort::setTooltip(std::string_view id, std::string_view text) {
  if (waiting(id)) {
    // A file button's tooltip is its value.
    if (!shelf_->keepsPath(id)) {
      shelf_->look(id).tooltip = std::string(text);
      return;
    }
    // Stored as the button's value, so that a later `get` sees the same path. If the shelf refuses
    // it, the real widget is fetched below.
    if (shelf_->set(id, std::string(text))) return;
  }
  if (GtkWidget* w = widgetOf(lookup_(id))) gtk_widget_set_tooltip_text(w, std::string(text).c_str());
}
std::string GtkUiPort::tooltip(std::string_view id) const {
  if (waiting(id)) {
    if (shelf_->keepsPath(id)) return settingText(shelf_->get(id, std::string()));
    // What was set at run time comes before the tooltip from the definition. Only when neither is
    // known is the widget fetched.
    if (const auto* l = shelf_->lookOf(id); l && l->tooltip) return *l->tooltip;
    if (auto defined = shelf_->definedTooltip(id)) return *defined;
  }
  GtkWidget* w = widgetOf(lookup_(id));
  if (!w) return {};
  // GTK returns a newly allocated string, or null without a tooltip; it is copied and then freed,
  // and `g_free` accepts null.
  gchar* t = gtk_widget_get_tooltip_text(w);
  std::string out = t ? t : "";
  g_free(t);
  return out;
}

void GtkUiPort::setRows(std::string_view id, const std::vector<ComboRow>& rows) {
  if (shelf_ && shelf_->setRows(id, rows)) return;
  GObject* o = lookup_(id);
  if (!o || !GTK_IS_COMBO_BOX(o)) return;
  GtkComboBox* combo = GTK_COMBO_BOX(o);
  GtkTreeModel* model = gtk_combo_box_get_model(combo);
  if (!model || !GTK_IS_LIST_STORE(model)) return;
  GtkListStore* store = GTK_LIST_STORE(model);
  // A combo with an entry names its own text column; otherwise column 0 is used. An unset column
  // is -1, which is also turned into 0 below.
  int textCol = gtk_combo_box_get_has_entry(combo) ? gtk_combo_box_get_entry_text_column(combo) : 0;
  int idCol = gtk_combo_box_get_id_column(combo);
  if (textCol < 0) textCol = 0;
  // Clearing removes the active row too, so a selection has to be made again after the rows are
  // set.
  gtk_list_store_clear(store);
  for (const auto& r : rows) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, textCol, r.text.c_str(), -1);
    // The id is written only to a column of its own. With text in 0 and ids in 1, the row {"a",
    // "Alpha"} stores "Alpha" and "a"; were both column 0, the id would overwrite the text.
    if (idCol >= 0 && idCol != textCol) gtk_list_store_set(store, &iter, idCol, r.id.c_str(), -1);
  }
}

std::vector<ComboRow> GtkUiPort::rows(std::string_view id) const {
  if (auto kept = shelf_ ? shelf_->rows(id) : std::nullopt) return *kept;
  std::vector<ComboRow> out;
  GObject* o = lookup_(id);
  if (!o || !GTK_IS_COMBO_BOX(o)) return out;
  GtkComboBox* combo = GTK_COMBO_BOX(o);
  GtkTreeModel* model = gtk_combo_box_get_model(combo);
  if (!model) return out;
  int textCol = gtk_combo_box_get_has_entry(combo) ? gtk_combo_box_get_entry_text_column(combo) : 0;
  if (textCol < 0) textCol = 0;
  int idCol = gtk_combo_box_get_id_column(combo);
  GtkTreeIter iter;
  // Walks only the top level of the model, which here need not be a list store as it must in
  // `setRows`.
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gchar* rid = nullptr;
    gtk_tree_model_get(model, &iter, textCol, &text, -1);
    if (idCol >= 0) gtk_tree_model_get(model, &iter, idCol, &rid, -1);
    // Without an id column, or with a null id, the text serves as the id too. Both strings are
    // copies made by the model and are freed after use.
    out.push_back({rid ? rid : (text ? text : ""), text ? text : ""});
    g_free(text);
    g_free(rid);
  }
  return out;
}

int GtkUiPort::currentPage(std::string_view id) const {
  GObject* o = lookup_(id);
  return o && GTK_IS_NOTEBOOK(o) ? gtk_notebook_get_current_page(GTK_NOTEBOOK(o)) : -1;
}
void GtkUiPort::setPage(std::string_view id, int page) {
  GObject* o = lookup_(id);
  // GTK takes a negative number as the last page, so passing on the -1 that `currentPage` gives
  // for no notebook would move to the end.
  if (o && GTK_IS_NOTEBOOK(o)) gtk_notebook_set_current_page(GTK_NOTEBOOK(o), page);
}

}  // namespace vellumix
