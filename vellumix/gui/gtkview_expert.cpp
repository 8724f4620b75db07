// The page of expert options: built from the program's option table when
// the window starts (the plain decisions are in windowlogic/expertgrid.h).  From
// then on its controls are settings like any other: found by `object`, read
// and written by `get` and `set`, saved by the option table, found by the
// settings search.
#include <gtk/gtk.h>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/texpert.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/expertgrid.h"

namespace vellumix {
namespace {

// Turns the expert option table into live controls in two stages. Indexing needs no widgets: it
// records search entries, start values and ids, and remembers the table. The page build then makes
// an expander per section and a label and control per option from that same table, exposing each
// under its id so that `get` and `set` reach it. A signal travels from a GTK callback through an
// ExpertLink to runHandler, and the handlers here compare with or restore from initValues_. The
// flags expertIndexed_ and expertPageBuilt_ let each stage succeed at most once.
markweft::Logger& logger() { return markweft::getLogger("vellumix.window"); }

// A signal of a control built here, led to a handler of the window.
struct ExpertLink {
  // Borrowed: the window must outlive the signal connection that owns this link.
  GtkViewModel* view;
  std::string id;      // the emitter's id
  std::string name;    // the handler's name
  std::string signal;
  SignalHandler handler;
};

SignalHandler memberHandler(GtkViewModel* v, GtkViewModel::Handler h) {
  return [v, h](const SignalCall& c) { return (v->*h)(c); };
}

// The id comes from the link and not from the widget, so the two can differ: the event box around
// a number's label reports the label's id, which is what resetLabel needs.
bool follow(ExpertLink* l, gpointer emitter) {
  SignalCall call{.emitter = emitter, .emitterId = l->id, .signal = l->signal};
  return l->view->runHandler(l->handler, call, l->name);
}

void onClicked(GtkButton* b, gpointer p) { follow(static_cast<ExpertLink*>(p), b); }
void onValueChanged(GtkSpinButton* s, gpointer p) { follow(static_cast<ExpertLink*>(p), s); }
gboolean onRelease(GtkWidget* w, GdkEvent*, gpointer p) { return follow(static_cast<ExpertLink*>(p), w); }

// The connection owns the heap copy of the link; GLib calls the destroy notify when the closure
// goes away, so callers keep nothing. `cb` must match the signal's signature, since G_CALLBACK
// drops the type check.
void link(GtkWidget* w, const char* signal, GCallback cb, ExpertLink l) {
  g_signal_connect_data(w, signal, cb, new ExpertLink(std::move(l)),
                        [](gpointer p, GClosure*) { delete static_cast<ExpertLink*>(p); }, GConnectFlags(0));
}

}  // namespace

// Widgets made in code are unknown to the builder until they are exposed there; without this, a
// lookup by id would not find them.
void GtkViewModel::exposeWidget(GtkWidget* w, const std::string& id) {
  gtk_buildable_set_name(GTK_BUILDABLE(w), id.c_str());
  gtk_builder_expose_object(builder(), id.c_str(), G_OBJECT(w));
  if (AtkObject* acc = gtk_widget_get_accessible(w)) atk_object_set_accessible_id(acc, id.c_str());
}

namespace {

// The table of expert options and its sections; none (logged) when the
// program has none.
std::optional<std::vector<ExpertSection>> expertSectionsOf(const TexpertTable*& table) {
  // `table` is passed in and out: null asks for the program's own table, and the pointer found
  // goes back to the caller, which keeps it for the page build.
  try {
    if (!table) table = &texpertTable();
  } catch (const std::exception& e) {
    MW_ERROR(logger(), std::string("The expert options are not available: ") + e.what());
    return std::nullopt;
  }
  std::vector<ExpertCaption> captions;
  for (const auto& g : table->groups) captions.push_back({g.code, g.title});
  return expertSections(table->options->options(), captions);
}

}  // namespace

// A second call returns at once, even with another table. After a failed load the flag stays
// false, so a later call tries again.
void GtkViewModel::indexTeXOptions(const TexpertTable* table) {
  if (expertIndexed_) return;
  auto sections = expertSectionsOf(table);
  if (!sections) return;
  expertIndexed_ = true;
  expertTable_ = table;
  for (const ExpertSection& section : *sections) {
    // The set must cover the ids that setupTeXOptions exposes (ex_, gr_, l_ and the control's
    // own), because expertWaiting answers from it.
    expertIds_.insert("ex_texpert" + section.code);
    expertIds_.insert("gr_texpert" + section.code);
    for (const ExpertOption* o : section.options) {
      const std::string id = o->widgetId();
      const std::string name = _(o->name);
      const std::string tip = expertTooltip(*o, _(o->descr));
      const std::string target = expertSearchTarget(*o);
      finddata[markweft::lower(tip)] = FindEntry{target, 1};
      finddata[markweft::lower(name)] = FindEntry{target, 4};
      widgetnames[target] = name;
      // changeLabel and resetLabel look these values up by control id; an option without a start
      // value gets no entry.
      const SettingValue start = expertStartValue(*o);
      if (!start.isNone()) initValues_.set(id, start);
      if (std::holds_alternative<bool>(o->dflt)) btnControls.push_back(id);
      allControls.push_back(id);
      expertIds_.insert(id);
      expertIds_.insert("l_" + o->ident);
    }
  }
}

bool GtkViewModel::expertWaiting(std::string_view id) const {
  return !expertPageBuilt_ && expertIds_.contains(id);
}

void GtkViewModel::setupTeXOptions(const TexpertTable* table) {
  indexTeXOptions(table);
  GObject* top = object("gr_texoptions");
  if (!top || !GTK_IS_GRID(top) || expertPageBuilt_ || !expertIndexed_) return;
  // The table kept at indexing replaces the argument, so the controls match the ids and search
  // entries already recorded.
  table = expertTable_;
  auto sections = expertSectionsOf(table);
  if (!sections) return;
  // Set before the first control is filled; otherwise expertWaiting would still report the ids
  // used by `set` and changeLabel below as waiting.
  expertPageBuilt_ = true;
  const bool wasChanged = isChanged;
  GtkGrid* grid = GTK_GRID(top);
  int row = 0;
  for (const ExpertSection& section : *sections) {
    GtkWidget* title = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(title), expertSectionMarkup(_(section.caption)).c_str());
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    gtk_widget_set_margin_top(title, 9);
    gtk_widget_set_margin_bottom(title, 9);
    GtkWidget* expander = gtk_expander_new(nullptr);
    gtk_expander_set_label_widget(GTK_EXPANDER(expander), title);
    gtk_expander_set_expanded(GTK_EXPANDER(expander), FALSE);
    gtk_widget_set_hexpand(expander, TRUE);
    gtk_widget_set_vexpand(expander, FALSE);
    // Inserting at `row` pushes down whatever the grid already holds, so the sections come first,
    // in their own order.
    gtk_grid_insert_row(grid, row);
    gtk_grid_attach(grid, expander, 0, row, 3, 1);
    ++row;
    GtkWidget* inner = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(inner), 6);
    gtk_grid_set_row_spacing(GTK_GRID(inner), 6);
    gtk_grid_set_column_homogeneous(GTK_GRID(inner), TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(inner), "grid");
    gtk_container_add(GTK_CONTAINER(expander), inner);
    exposeWidget(expander, "ex_texpert" + section.code);
    exposeWidget(inner, "gr_texpert" + section.code);

    for (const ExpertOption* o : section.options) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(inner));
      // Each option adds two children, its label (or event box) and its control, so half the count
      // is the next free row: after three options there are 6 children and r is 3.
      const int r = static_cast<int>(g_list_length(children)) / 2;
      g_list_free(children);
      const std::string id = o->widgetId();
      const std::string name = _(o->name);
      const std::string tip = expertTooltip(*o, _(o->descr));
      GtkWidget* label = gtk_label_new((name + ":").c_str());
      gtk_widget_set_halign(label, GTK_ALIGN_END);
      gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
      exposeWidget(label, "l_" + o->ident);
      GtkWidget* place = label;  // what goes into the grid's first column
      GtkWidget* ctrl = nullptr;
      ExpertHandler handler = expertHandler(*o);
      std::optional<SignalHandler> named;
      // After this test, `named` holds a handler whenever `handler` is still Method, which is why
      // the lambda below may dereference it.
      if (handler == ExpertHandler::Method && !(named = findHandler(o->method))) {
        MW_ERROR(logger(), "The expert option " + o->ident + " names the handler " + o->method +
                               ", which the window does not have; its label marks the change instead");
        handler = std::holds_alternative<bool>(o->dflt) ? ExpertHandler::ButtonChanged : ExpertHandler::LabelledChanged;
      }
      auto handlerLink = [&](std::string linkId) -> ExpertLink {
        switch (handler) {
          case ExpertHandler::ViewerValChanged:
            return {this, std::move(linkId), "viewerValChanged", "",
                    memberHandler(this, &GtkViewModel::viewerValChanged)};
          case ExpertHandler::Method:
            return {this, std::move(linkId), o->method, "", *named};
          case ExpertHandler::ButtonChanged:
            return {this, std::move(linkId), "buttonChanged", "clicked", memberHandler(this, &GtkViewModel::buttonChanged)};
          default:
            return {this, std::move(linkId), "labelledChanged", "value-changed",
                    memberHandler(this, &GtkViewModel::labelledChanged)};
        }
      };
      if (std::holds_alternative<bool>(o->dflt)) {
        ctrl = gtk_check_button_new();
        ExpertLink l = handlerLink(id);
        l.signal = "clicked";
        link(ctrl, "clicked", G_CALLBACK(onClicked), std::move(l));
      } else if (auto* dflt = std::get_if<double>(&o->dflt)) {
        const ExpertRange r6 = o->range.value_or(ExpertRange{});
        // The page size stays 0 because GTK stops a spin button at upper minus page size.
        GtkAdjustment* adj = gtk_adjustment_new(*dflt, r6.lower, r6.upper, r6.step, r6.pagestep, 0);
        // A negative number of decimals is raised to 0 before the cast; -1 would otherwise become
        // a huge unsigned digit count.
        ctrl = gtk_spin_button_new(adj, 1.0, static_cast<guint>(std::max(0, r6.decimals)));
        gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(ctrl), TRUE);
        ExpertLink l = handlerLink(id);
        l.signal = "value-changed";
        link(ctrl, "value-changed", G_CALLBACK(onValueChanged), std::move(l));
        // A click on the label puts the default back.
        place = gtk_event_box_new();
        // A label has no window of its own to receive clicks, so the event box takes them for it.
        gtk_container_add(GTK_CONTAINER(place), label);
        link(place, "button-release-event", G_CALLBACK(onRelease),
             {this, "l_" + o->ident, "resetLabel", "button-release-event", memberHandler(this, &GtkViewModel::resetLabel)});
      } else {
        // No ExpertLink is made for a choice, so picking another entry runs none of the handlers
        // above and leaves the label unmarked.
        ctrl = gtk_combo_box_text_new();
        for (const auto& [choice, shown] : o->choices)
          gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(ctrl), choice.c_str(), _(shown).c_str());
        gtk_combo_box_set_active(GTK_COMBO_BOX(ctrl), 0);
      }
      gtk_widget_set_halign(ctrl, GTK_ALIGN_START);
      gtk_widget_set_tooltip_text(place, tip.c_str());
      gtk_widget_set_tooltip_text(label, tip.c_str());
      gtk_widget_set_tooltip_text(ctrl, tip.c_str());
      gtk_grid_attach(GTK_GRID(inner), place, 0, r, 1, 1);
      gtk_grid_attach(GTK_GRID(inner), ctrl, 1, r, 1, 1);

      // The store may hold the value of a configuration opened before the
      // page was built.
      const SettingValue stored = ViewModel::get(id, {}, {.skipmissing = true});
      const SettingValue start = expertStartValue(*o);
      // The stored value is read through the base class before this; from here on the id leads to
      // the new control, so the `set` below can fill it.
      exposeWidget(ctrl, id);
      const SettingValue value = stored.isNone() ? start : stored;
      // A stored value wins over the start value: with bottomrag = 5 loaded earlier, the control
      // shows 5 and its label is then marked.
      if (!value.isNone()) set(id, value, {.skipmissing = true, .mod = false});
      // Called directly, since GTK emits no change signal when the value set is the one already
      // shown.
      changeLabel(id);
      gtk_widget_show_all(place);
      gtk_widget_show(ctrl);
    }
    gtk_widget_show_all(expander);
  }
  // Building the page changes no setting.
  changed(wasChanged);
}

void GtkViewModel::changeLabel(std::string_view ctrl, const std::optional<std::string>& lb) {
  // The qualifier is needed: a plain changeLabel would find this member. A true result is what
  // marks the configuration as changed.
  if (vellumix::changeLabel(ui(), ctrl, lb, [this](std::string_view k) { return initValues_.getptr(k); }))
    changed();
}

bool GtkViewModel::labelledChanged(const SignalCall& call) {
  changeLabel(call.emitterId);
  return false;
}

bool GtkViewModel::buttonChanged(const SignalCall& call) { return labelledChanged(call); }

// The viewer hears of the new settings before its current page is shown again; with no viewer this
// is the same as labelledChanged.
bool GtkViewModel::viewerValChanged(const SignalCall& call) {
  labelledChanged(call);
  if (pdfViewer_) {
    pdfViewer_->settingsChanged();
    pdfViewer_->current().show_pdf();
  }
  return false;
}

// Expects the label's id, not the control's. The value put back is the start value from indexing,
// not the one last loaded from a configuration.
bool GtkViewModel::resetLabel(const SignalCall& call) {
  vellumix::resetLabel(ui(), call.emitterId, [this](std::string_view k) { return initValues_.getptr(k); });
  return false;
}

}  // namespace vellumix
