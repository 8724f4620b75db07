#include "vellumix/gui/widgetshelf.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

// A boolean as the builder reads it; none for text it refuses.
std::optional<bool> builderBoolean(std::string_view text) {
  const std::string t = markweft::lower(text);
  if (t == "t" || t == "y" || t == "1" || t == "true" || t == "yes") return true;
  if (t == "f" || t == "n" || t == "0" || t == "false" || t == "no") return false;
  return std::nullopt;
}

bool has(const UiObject& o, std::string_view property) { return o.properties.contains(property); }

std::string textOf(const SettingValue& v) { return v.isNone() ? std::string() : settingText(v); }

[[noreturn]] void refuse(std::string_view id, const std::string& why) {
  throw InvalidValueError("Setting " + std::string(id) + ", " + why);
}

// The colour text a colour button gives for `text`, or none when it is no colour.
std::optional<std::string> colourText(const std::string& text) {
  GdkRGBA c;
  if (!gdk_rgba_parse(&c, text.c_str())) return std::nullopt;
  gchar* s = gdk_rgba_to_string(&c);
  std::string out(s);
  g_free(s);
  return out;
}

std::optional<int> intOf(std::string_view text) {
  int n = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), n);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

// The text in column `col` of `row` of `model`, or none.
std::optional<std::string> cell(GtkTreeModel* model, GtkTreeRowReference* row, int col) {
  if (!row || !gtk_tree_row_reference_valid(row)) return std::nullopt;
  GtkTreePath* path = gtk_tree_row_reference_get_path(row);
  GtkTreeIter iter;
  const bool ok = gtk_tree_model_get_iter(model, &iter, path);
  gtk_tree_path_free(path);
  return ok ? textCell(model, &iter, col) : std::nullopt;
}

// The first row whose column `col` holds `text`, or null (as the choice
// list finds a row by its id or by a column).
std::shared_ptr<GtkTreeRowReference> findRow(GtkTreeModel* model, int col, std::string_view text) {
  if (col < 0 || col >= gtk_tree_model_get_n_columns(model) || gtk_tree_model_get_column_type(model, col) != G_TYPE_STRING)
    return nullptr;
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar* s = nullptr;
    gtk_tree_model_get(model, &iter, col, &s, -1);
    const bool same = s && text == s;
    g_free(s);
    if (!same) continue;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    std::shared_ptr<GtkTreeRowReference> row(gtk_tree_row_reference_new(model, path), gtk_tree_row_reference_free);
    gtk_tree_path_free(path);
    return row;
  }
  return nullptr;
}

}  // namespace

bool WidgetShelf::addChoice(const UiObject& o, const BuiltLookup& built, bool watched, const UiObject* entryChild) {
  const bool text = o.cls == "GtkComboBoxText";
  const bool entry = has(o, "has-entry") && builderBoolean(o.properties.find("has-entry")->second) == true;
  if (!(text || o.cls == "GtkComboBox") || (has(o, "has-entry") && !(entry && text && !has(o, "model"))) ||
      has(o, "entry-text-column") || (has(o, "active") && has(o, "active-id")))
    return false;
  Slot slot;
  slot.kind = Kind::Choice;
  slot.watched = watched;
  auto prop = [&](std::string_view name) { return o.properties.find(name)->second; };
  if (has(o, "model")) {
    // A store of the definition that exists from the start, shared.
    GObject* model = built(prop("model"));
    if (!model || !GTK_IS_TREE_MODEL(model) || !o.items.empty()) return false;
    slot.rows = std::shared_ptr<GObject>(G_OBJECT(g_object_ref(model)), g_object_unref);
  } else if (text) {
    // The list's own rows: text, then id.
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    for (const auto& [id, label] : o.items) {
      GtkTreeIter iter;
      gtk_list_store_append(store, &iter);
      gtk_list_store_set(store, &iter, 0, label.c_str(), 1, id.empty() ? nullptr : id.c_str(), -1);
    }
    slot.rows = std::shared_ptr<GObject>(G_OBJECT(store), g_object_unref);
    slot.ownRows = true;
  } else {
    return false;
  }
  GtkTreeModel* model = GTK_TREE_MODEL(slot.rows.get());
  slot.idColumn = text ? 1 : -1;
  if (has(o, "id-column")) {
    auto n = intOf(prop("id-column"));
    if (!n) return false;
    slot.idColumn = static_cast<int>(*n);
  }
  if (has(o, "active-id")) {
    slot.chosen = findRow(model, slot.idColumn, prop("active-id"));
  } else if (has(o, "active")) {
    auto n = intOf(prop("active"));
    if (!n) return false;
    GtkTreeIter iter;
    if (*n >= 0 && gtk_tree_model_iter_nth_child(model, &iter, nullptr, static_cast<int>(*n))) {
      GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
      slot.chosen = std::shared_ptr<GtkTreeRowReference>(gtk_tree_row_reference_new(model, path), gtk_tree_row_reference_free);
      gtk_tree_path_free(path);
    }
  }
  // The entry shows the row chosen (its first column), or the text the
  // definition gives it (which leaves no row chosen: both is not read here).
  if (entry && entryChild) {
    const auto& p = entryChild->properties;
    if (p.contains("max-length") || p.contains("buffer") || p.contains("truncate-multiline")) return false;
    if (auto t = p.find("text"); t != p.end()) {
      if (has(o, "active") || has(o, "active-id")) return false;
      slot.entryText = t->second;
    }
  }
  if (entry && !slot.entryText) slot.entryText = cell(model, slot.chosen.get(), 0).value_or("");
  slots_.insert_or_assign(o.id, std::move(slot));
  return true;
}

std::pair<std::shared_ptr<GtkTreeRowReference>, std::optional<std::string>> WidgetShelf::choose(
    std::string_view id, const Slot& s, const SettingValue& value, int sub) const {
  // A row that is not there leaves none chosen; an entry then shows the
  // text written, except for a choice by id, which leaves the entry alone.
  GtkTreeModel* model = GTK_TREE_MODEL(s.rows.get());
  const bool byId = id.starts_with("fcb_") && sub < 0;
  const int col = byId ? s.idColumn : std::max(sub, 0);
  const std::string text = textOf(value);
  auto row = findRow(model, col, text);
  std::optional<std::string> entry = s.entryText;
  if (entry) {
    if (row)
      entry = cell(model, row.get(), 0).value_or("");
    else if (!byId)
      entry = text;
  }
  return {std::move(row), std::move(entry)};
}

void WidgetShelf::fill(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted,
                       const BuiltLookup& built, const std::function<bool(const UiObject&)>& watched) {
  std::map<std::string, int, std::less<>> users;
  for (const auto& o : objects)
    if (auto adj = o.properties.find("adjustment"); adj != o.properties.end()) ++users[adj->second];
  std::set<std::string, std::less<>> shared;
  for (const auto& [adj, n] : users)
    if (n > 1) shared.insert(adj);
  // The entries of choice lists (their only children).
  std::map<std::string_view, const UiObject*> entries;
  for (const auto& o : objects)
    if (o.cls == "GtkEntry" && o.id.empty() && !o.parent.empty()) entries[o.parent] = &o;
  for (const auto& o : objects) {
    if (!wanted(o)) continue;
    if (!o.id.empty() && !o.properties.contains("tooltip-markup") && !o.properties.contains("has-tooltip")) {
      auto tip = o.properties.find("tooltip-text");
      tooltips_.insert_or_assign(o.id, tip == o.properties.end() ? std::string() : tip->second);
    }
    auto entry = entries.find(o.id);
    if (!o.cls.ends_with("RadioButton"))
      add(o, built, shared, o.hasSignals || (watched && watched(o)), entry == entries.end() ? nullptr : entry->second);
  }
  fillRadios(objects, wanted, watched);
}

void WidgetShelf::fillRadios(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted,
                             const std::function<bool(const UiObject&)>& watched) {
  // Each radio button's group, named by its first member (a button joins
  // the group of the one it names).
  std::map<std::string, std::string, std::less<>> groupOf;
  std::map<std::string, std::vector<const UiObject*>, std::less<>> members;
  std::set<std::string, std::less<>> refused, loud;
  for (const auto& o : objects) {
    if (o.cls != "GtkRadioButton") continue;
    auto named = o.properties.find("group");
    std::string group = o.id;
    if (named != o.properties.end()) {
      auto g = groupOf.find(named->second);
      group = g == groupOf.end() ? named->second : g->second;
      if (g == groupOf.end()) refused.insert(group);  // names a button defined later
    }
    if (!o.id.empty()) groupOf[o.id] = group;
    members[group].push_back(&o);
    std::optional<bool> on = o.properties.contains("active") ? builderBoolean(o.properties.at("active")) : false;
    if (o.hasSignals || (watched && watched(o))) loud.insert(group);
    if (o.id.empty() || !wanted(o) || !o.id.starts_with("r_") || !on ||
        o.properties.contains("action-name") || o.properties.contains("related-action"))
      refused.insert(group);
  }
  for (const auto& [group, list] : members) {
    if (refused.contains(group)) continue;
    std::size_t on = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (auto a = list[i]->properties.find("active"); a != list[i]->properties.end() && builderBoolean(a->second) == true)
        on = i;
    for (std::size_t i = 0; i < list.size(); ++i) {
      Slot slot;
      slot.kind = Kind::Radio;
      slot.value = i == on;
      slot.group = group;
      slot.watched = loud.contains(group);
      slots_.insert_or_assign(list[i]->id, std::move(slot));
    }
  }
}

bool WidgetShelf::add(const UiObject& o, const BuiltLookup& built, const std::set<std::string, std::less<>>& shared,
                      bool watched, const UiObject* entryChild) {
  if (o.id.empty()) return false;
  auto prop = [&](std::string_view name) {
    auto it = o.properties.find(name);
    return it == o.properties.end() ? std::string() : it->second;
  };
  Slot slot;
  if (o.id.starts_with("c_") && (o.cls == "GtkCheckButton" || o.cls == "GtkToggleButton")) {
    if (has(o, "action-name") || has(o, "related-action")) return false;
    std::optional<bool> on = has(o, "active") ? builderBoolean(prop("active")) : false;
    if (!on) return false;
    slot.kind = Kind::Check;
    slot.value = *on;
  } else if (o.id.starts_with("t_") && (o.cls == "GtkEntry" || o.cls == "GtkSearchEntry")) {
    if (has(o, "max-length") || has(o, "buffer") || has(o, "truncate-multiline")) return false;
    slot.kind = Kind::Entry;
    slot.value = prop("text");
  } else if (o.id.starts_with("col_") && o.cls == "GtkColorButton") {
    if (has(o, "color") || has(o, "alpha")) return false;
    auto colour = colourText(has(o, "rgba") ? prop("rgba") : "rgb(0,0,0)");
    if (!colour) return false;
    slot.kind = Kind::Colour;
    slot.value = *colour;
  } else if (o.id.starts_with("btn_") && o.cls == "GtkButton") {
    if (has(o, "tooltip-markup") || has(o, "has-tooltip")) return false;
    slot.kind = Kind::FileButton;
    if (has(o, "tooltip-text") && !prop("tooltip-text").empty()) slot.value = prop("tooltip-text");
  } else if (o.id.starts_with("fcb_") || o.id.starts_with("ecb_")) {
    return addChoice(o, built, watched, entryChild);
  } else if ((o.id.starts_with("l_") || o.id.starts_with("lb_")) && o.cls == "GtkLabel") {
    // Its text is its label only without markup or a mnemonic.
    for (std::string_view p : {"use-markup", "use-underline", "pattern"})
      if (has(o, p) && builderBoolean(prop(std::string(p))) != false) return false;
    slot.kind = Kind::Label;
    slot.value = prop("label");
  } else if (o.id.starts_with("s_") && o.cls == "GtkSpinButton") {
    // The field's own value or rounding would change the adjustment when
    // it is built.
    if (has(o, "value") || has(o, "snap-to-ticks") || !has(o, "adjustment") || shared.contains(prop("adjustment")))
      return false;
    GObject* adj = built(prop("adjustment"));
    if (!adj || !GTK_IS_ADJUSTMENT(adj)) return false;
    slot.kind = Kind::Number;
    slot.adjustment = adj;
  } else {
    return false;
  }
  slot.watched = watched;
  slots_.insert_or_assign(o.id, std::move(slot));
  return true;
}

SettingValue WidgetShelf::get(std::string_view id, const SettingValue& dflt, int sub) const {
  auto it = slots_.find(id);
  if (it == slots_.end()) return dflt;
  const Slot& s = it->second;
  if (s.kind == Kind::Choice) {
    // By id without a column (a list of fixed rows), else by the column
    // (the first one when none is given).
    const int col = id.starts_with("fcb_") && sub < 0 ? s.idColumn : std::max(sub, 0);
    auto text = cell(GTK_TREE_MODEL(s.rows.get()), s.chosen.get(), col);
    if (!text && s.entryText && !(id.starts_with("fcb_") && sub < 0)) return *s.entryText;
    return text ? SettingValue(*text) : dflt;
  }
  if (s.kind == Kind::Number) return f2s(gtk_adjustment_get_value(GTK_ADJUSTMENT(s.adjustment)));
  return s.value.value_or(dflt);
}

bool WidgetShelf::set(std::string_view id, const SettingValue& value, int sub) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return false;
  Slot& s = it->second;
  if (s.watched && changes(id, s, value, sub)) return false;
  switch (s.kind) {
    case Kind::Choice:
      std::tie(s.chosen, s.entryText) = choose(id, s, value, sub);
      break;
    case Kind::Label:
      s.value = textOf(value);
      break;
    case Kind::Radio: {
      const bool on = s.value && truthy(*s.value);
      if (widgetBoolean(value) == on) break;
      if (on) return false;
      for (auto& [other, slot] : slots_)
        if (slot.kind == Kind::Radio && slot.group == s.group) slot.value = false;
      s.value = true;
      break;
    }
    case Kind::Check:
      s.value = widgetBoolean(value);
      break;
    case Kind::Entry:
      s.value = textOf(value);
      break;
    case Kind::Colour: {
      std::string text = textOf(value);
      auto colour = colourText(text);
      if (!colour) refuse(id, "not a colour: " + text);
      s.value = *colour;
      break;
    }
    case Kind::FileButton: {
      // An empty tooltip is no tooltip.
      std::string text = textOf(value);
      if (text.empty())
        s.value.reset();
      else
        s.value = std::move(text);
      break;
    }
    case Kind::Number: {
      auto t = value.text();
      if (t && !t->empty() && !markweft::parseFloat(*t)) refuse(id, "not a number: " + *t);
      // As a number field sets its adjustment: only a change is written.
      GtkAdjustment* adj = GTK_ADJUSTMENT(s.adjustment);
      const double v = widgetNumber(value);
      if (std::fabs(v - gtk_adjustment_get_value(adj)) > 1e-10) gtk_adjustment_set_value(adj, v);
      break;
    }
  }
  return true;
}

bool WidgetShelf::changes(std::string_view id, const Slot& s, const SettingValue& value, int sub) const {
  switch (s.kind) {
    case Kind::Choice: {
      auto [row, entry] = choose(id, s, value, sub);
      auto pathOf = [](GtkTreeRowReference* r) -> std::string {
        if (!r || !gtk_tree_row_reference_valid(r)) return {};
        GtkTreePath* path = gtk_tree_row_reference_get_path(r);
        gchar* text = gtk_tree_path_to_string(path);
        std::string out = text ? text : "";
        g_free(text);
        gtk_tree_path_free(path);
        return out;
      };
      return pathOf(row.get()) != pathOf(s.chosen.get()) || entry != s.entryText;
    }
    case Kind::Radio:
    case Kind::Check:
      return widgetBoolean(value) != (s.value && truthy(*s.value));
    case Kind::Label:
    case Kind::Entry:
      return textOf(value) != (s.value ? textOf(*s.value) : std::string());
    case Kind::Colour: {
      auto colour = colourText(textOf(value));
      return !colour || !s.value || *colour != textOf(*s.value);
    }
    case Kind::FileButton: {
      const std::string text = textOf(value);
      return s.value ? text != textOf(*s.value) : !text.empty();
    }
    case Kind::Number: {
      auto t = value.text();
      if (t && !t->empty() && !markweft::parseFloat(*t)) return true;
      return std::fabs(widgetNumber(value) - gtk_adjustment_get_value(GTK_ADJUSTMENT(s.adjustment))) > 1e-10;
    }
  }
  return true;
}

WidgetShelf::Look& WidgetShelf::look(std::string_view id) {
  auto it = looks_.find(id);
  if (it == looks_.end()) it = looks_.emplace(std::string(id), Look{}).first;
  return it->second;
}

const WidgetShelf::Look* WidgetShelf::lookOf(std::string_view id) const {
  auto it = looks_.find(id);
  return it == looks_.end() ? nullptr : &it->second;
}

std::optional<WidgetShelf::Look> WidgetShelf::takeLook(std::string_view id) {
  auto it = looks_.find(id);
  if (it == looks_.end()) return std::nullopt;
  Look out = std::move(it->second);
  looks_.erase(it);
  return out;
}

std::optional<std::string> WidgetShelf::definedTooltip(std::string_view id) const {
  auto it = tooltips_.find(id);
  if (it == tooltips_.end()) return std::nullopt;
  return it->second;
}

bool WidgetShelf::keepsPath(std::string_view id) const {
  auto it = slots_.find(id);
  return it != slots_.end() && it->second.kind == Kind::FileButton;
}

std::optional<std::vector<ComboRow>> WidgetShelf::rows(std::string_view id) const {
  if (const Look* l = lookOf(id); l && l->rows) return l->rows;
  auto it = slots_.find(id);
  if (it == slots_.end() || it->second.kind != Kind::Choice) return std::nullopt;
  const Slot& s = it->second;
  GtkTreeModel* model = GTK_TREE_MODEL(s.rows.get());
  std::vector<ComboRow> out;
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
    auto text = textCell(model, &iter, 0).value_or("");
    auto rid = s.idColumn >= 0 ? textCell(model, &iter, s.idColumn) : std::nullopt;
    out.push_back({rid.value_or(text), text});
  }
  return out;
}

bool WidgetShelf::setRows(std::string_view id, const std::vector<ComboRow>& rows) {
  auto it = slots_.find(id);
  if (it == slots_.end() || it->second.kind != Kind::Choice) return false;
  Slot& s = it->second;
  // Written as the widget writes its store: text, and the id in its column.
  GtkListStore* store = GTK_IS_LIST_STORE(s.rows.get()) ? GTK_LIST_STORE(s.rows.get()) : nullptr;
  if (!store) return false;
  gtk_list_store_clear(store);
  for (const auto& r : rows) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 0, r.text.c_str(), -1);
    if (s.idColumn > 0) gtk_list_store_set(store, &iter, s.idColumn, r.id.c_str(), -1);
  }
  s.chosen.reset();
  // The list's own items are replaced when it is built.
  if (s.ownRows) look(id).rows = rows;
  return true;
}

void WidgetShelf::handOver(std::string_view id, GObject* w) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return;
  Slot s = std::move(it->second);
  slots_.erase(it);
  if (!w || s.kind == Kind::Number) return;  // the field shows its adjustment
  if (s.kind == Kind::Choice) {
    int index = -1;
    if (s.chosen && gtk_tree_row_reference_valid(s.chosen.get())) {
      GtkTreePath* path = gtk_tree_row_reference_get_path(s.chosen.get());
      index = gtk_tree_path_get_indices(path)[0];
      gtk_tree_path_free(path);
    }
    if (!GTK_IS_COMBO_BOX(w)) return;
    gtk_combo_box_set_active(GTK_COMBO_BOX(w), index);
    if (GtkWidget* entry = gtk_bin_get_child(GTK_BIN(w)); index < 0 && s.entryText && entry && GTK_IS_ENTRY(entry))
      gtk_entry_set_text(GTK_ENTRY(entry), s.entryText->c_str());
    return;
  }
  if (s.kind == Kind::Radio) {
    // The one that is on turns the others of its group off.
    if (s.value && truthy(*s.value) && GTK_IS_TOGGLE_BUTTON(w)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
    return;
  }
  if (s.kind == Kind::FileButton && !s.value) {
    if (GTK_IS_WIDGET(w)) gtk_widget_set_tooltip_text(GTK_WIDGET(w), nullptr);
    return;
  }
  setWidgetVal(id, w, s.value.value_or(SettingValue()));
}

}  // namespace vellumix
