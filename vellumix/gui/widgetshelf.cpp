#include "vellumix/gui/widgetshelf.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>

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

bool WidgetShelf::addChoice(const UiObject& o, const BuiltLookup& built) {
  const bool text = o.cls == "GtkComboBoxText";
  if (!(text || o.cls == "GtkComboBox") || has(o, "has-entry") || has(o, "entry-text-column") ||
      (has(o, "active") && has(o, "active-id")))
    return false;
  Slot slot;
  slot.kind = Kind::Choice;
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
  slots_.insert_or_assign(o.id, std::move(slot));
  return true;
}

void WidgetShelf::fill(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted,
                       const BuiltLookup& built) {
  std::map<std::string, int, std::less<>> users;
  for (const auto& o : objects)
    if (auto adj = o.properties.find("adjustment"); adj != o.properties.end()) ++users[adj->second];
  std::set<std::string, std::less<>> shared;
  for (const auto& [adj, n] : users)
    if (n > 1) shared.insert(adj);
  for (const auto& o : objects)
    if (wanted(o) && !o.cls.ends_with("RadioButton")) add(o, built, shared);
  fillRadios(objects, wanted);
}

void WidgetShelf::fillRadios(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted) {
  // Each radio button's group, named by its first member (a button joins
  // the group of the one it names).
  std::map<std::string, std::string, std::less<>> groupOf;
  std::map<std::string, std::vector<const UiObject*>, std::less<>> members;
  std::set<std::string, std::less<>> refused;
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
    if (o.id.empty() || !wanted(o) || o.hasSignals || !o.id.starts_with("r_") || !on ||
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
      slots_.insert_or_assign(list[i]->id, std::move(slot));
    }
  }
}

bool WidgetShelf::add(const UiObject& o, const BuiltLookup& built, const std::set<std::string, std::less<>>& shared) {
  if (o.id.empty() || o.hasSignals) return false;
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
    return addChoice(o, built);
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
    return text ? SettingValue(*text) : dflt;
  }
  if (s.kind == Kind::Number) return f2s(gtk_adjustment_get_value(GTK_ADJUSTMENT(s.adjustment)));
  return s.value.value_or(dflt);
}

bool WidgetShelf::set(std::string_view id, const SettingValue& value, int sub) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return false;
  Slot& s = it->second;
  switch (s.kind) {
    case Kind::Choice: {
      // A row that is not there leaves none chosen.
      const int col = id.starts_with("fcb_") && sub < 0 ? s.idColumn : std::max(sub, 0);
      s.chosen = findRow(GTK_TREE_MODEL(s.rows.get()), col, textOf(value));
      break;
    }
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
    if (GTK_IS_COMBO_BOX(w)) gtk_combo_box_set_active(GTK_COMBO_BOX(w), index);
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
