#include "vellumix/gui/widgetshelf.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/gui/gtkuiport.h"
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

bool WidgetShelf::addChoice(const UiObject& o, const BuiltLookup& built, const UiObject* entryChild) {
  const bool text = o.cls == "GtkComboBoxText";
  if (!(text || o.cls == "GtkComboBox") || (has(o, "active") && has(o, "active-id"))) return false;
  Slot slot;
  slot.kind = Kind::Choice;
  auto prop = [&](std::string_view name) { return o.properties.find(name)->second; };
  // A list with an entry shows the entry column's text of its chosen row,
  // else what was written.
  bool entry = false;
  if (has(o, "has-entry")) {
    auto on = builderBoolean(prop("has-entry"));
    if (!on) return false;
    entry = *on;
  }
  if (has(o, "entry-text-column")) {
    auto n = intOf(prop("entry-text-column"));
    if (!entry || !n || *n < 0) return false;
    slot.entryColumn = static_cast<int>(*n);
  } else if (entry) {
    if (!text) return false;  // (a text list's entry shows column 0)
    slot.entryColumn = 0;
  }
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
  // The entry shows the row chosen, or the text the definition gives it
  // (which leaves no row chosen: both is not read here).
  if (entry && entryChild) {
    const auto& p = entryChild->properties;
    if (p.contains("max-length") || p.contains("buffer") || p.contains("truncate-multiline")) return false;
    if (auto t = p.find("text"); t != p.end()) {
      if (has(o, "active") || has(o, "active-id")) return false;
      slot.entryText = t->second;
    }
  }
  if (entry && !slot.entryText) slot.entryText = cell(model, slot.chosen.get(), slot.entryColumn).value_or("");
  slots_.insert_or_assign(o.id, std::move(slot));
  return true;
}

std::pair<std::shared_ptr<GtkTreeRowReference>, std::optional<std::string>> WidgetShelf::choose(
    std::string_view id, const Slot& s, const SettingValue& value, int sub) const {
  // A row that is not there leaves none chosen; an entry then shows the
  // text written, except for a choice by id, which leaves the entry alone.
  GtkTreeModel* model = GTK_TREE_MODEL(s.rows.get());
  const bool byId = id.starts_with("fcb_") && sub < 0;
  const int col = byId ? s.idColumn : sub < 0 ? std::max(s.entryColumn, 0) : sub;
  const std::string text = textOf(value);
  auto row = findRow(model, col, text);
  std::optional<std::string> entry = s.entryText;
  if (entry) {
    if (row)
      entry = cell(model, row.get(), s.entryColumn).value_or("");
    else if (!byId)
      entry = text;
  }
  return {std::move(row), std::move(entry)};
}

void WidgetShelf::fill(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted,
                       const BuiltLookup& built, const std::function<Watch(const UiObject&)>& watch,
                       std::function<void(std::string_view)> changed) {
  changed_ = std::move(changed);
  auto watchOf = [&](const UiObject& o) {
    return watch ? watch(o) : o.hasSignals ? Watch::Other : Watch::Unwatched;
  };
  std::map<std::string, int, std::less<>> users;
  for (const auto& o : objects)
    if (auto adj = o.properties.find("adjustment"); adj != o.properties.end()) ++users[adj->second];
  std::set<std::string, std::less<>> shared;
  for (const auto& [adj, n] : users)
    if (n > 1) shared.insert(adj);
  // The entries of choice lists (their only children): the list's value is
  // their text, and the list shows them.
  std::set<std::string_view> lists;
  for (const auto& o : objects)
    if (o.cls == "GtkComboBox" || o.cls == "GtkComboBoxText") lists.insert(o.id);
  std::map<std::string_view, const UiObject*> entries;
  for (const auto& o : objects)
    if (o.cls == "GtkEntry" && !o.parent.empty() && lists.contains(o.parent)) entries[o.parent] = &o;
  auto isEntryOfList = [&](const UiObject& o) {
    auto e = entries.find(o.parent);
    return e != entries.end() && e->second == &o;
  };
  // Widgets answer for their look (not stores, cells, columns and the like).
  GtkBuilder* types = gtk_builder_new();
  std::map<std::string, bool, std::less<>> widgetClass;
  auto isWidget = [&](const std::string& cls) {
    auto [it, fresh] = widgetClass.try_emplace(cls, false);
    if (fresh) it->second = g_type_is_a(gtk_builder_get_type_from_name(types, cls.c_str()), GTK_TYPE_WIDGET);
    return it->second;
  };
  for (const auto& o : objects) {
    if (o.id.empty() || !wanted(o)) continue;
    auto entry = entries.find(o.id);
    const bool listEntry = isEntryOfList(o);
    if (!o.cls.ends_with("RadioButton") && !listEntry)
      add(o, built, shared, watchOf(o), entry == entries.end() ? nullptr : entry->second);
    Defined& d = defined_[o.id];
    if (!o.properties.contains("tooltip-markup") && !o.properties.contains("has-tooltip")) {
      auto tip = o.properties.find("tooltip-text");
      d.tooltip = tip == o.properties.end() ? std::string() : tip->second;
    }
    // (A list's entry is shown by the list.)
    if (!isWidget(o.cls) || listEntry) continue;
    auto on = o.properties.find("sensitive");
    d.sensitive = on == o.properties.end() || builderBoolean(on->second).value_or(true);
    auto shown = o.properties.find("visible");
    d.visible = shown != o.properties.end() && builderBoolean(shown->second).value_or(false);
  }
  g_object_unref(types);
  fillRadios(objects, wanted, watchOf);
}

namespace {

// Whether the radio button of `o` is on once built, when it was the last of
// its group to come on: a button the definition turns on before it names
// its group is turned off again by joining it.
bool turnsOn(const UiObject& o) {
  auto a = o.properties.find("active");
  if (a == o.properties.end() || builderBoolean(a->second) != true) return false;
  return !o.activeBeforeGroup;
}

}  // namespace

void WidgetShelf::fillRadios(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted,
                             const std::function<Watch(const UiObject&)>& watch) {
  // Each radio button's group, named by its first member (a button joins
  // the group of the one it names).
  std::map<std::string, std::string, std::less<>> groupOf;
  std::map<std::string, std::vector<const UiObject*>, std::less<>> members;
  std::set<std::string, std::less<>> refused, loud;
  // Buttons that name a button defined later: they join its group once
  // the whole definition is built, which turns them off.
  std::set<const UiObject*> late;
  int unnamed = 0;
  for (const auto& o : objects) {
    if (o.cls != "GtkRadioButton") continue;
    auto named = o.properties.find("group");
    // (A button without an id that starts a group: a name no id has.)
    std::string group = o.id.empty() ? std::to_string(++unnamed).insert(0, 1, '#') : o.id;
    if (named != o.properties.end()) {
      auto g = groupOf.find(named->second);
      group = g == groupOf.end() ? named->second : g->second;
      if (g == groupOf.end()) late.insert(&o);
    }
    if (!o.id.empty()) groupOf[o.id] = group;
    members[group].push_back(&o);
    std::optional<bool> on = o.properties.contains("active") ? builderBoolean(o.properties.at("active")) : false;
    if (watch(o) == Watch::Other) loud.insert(group);
    // A button without an id is kept with its group (it has no slot: it
    // is on while no other is).
    if (!wanted(o) || !(o.id.empty() || o.id.starts_with("r_")) || !on || o.properties.contains("action-name") ||
        o.properties.contains("related-action"))
      refused.insert(group);
  }
  // (A button named by a late one must start the group it names.)
  for (const UiObject* o : late)
    if (auto g = groupOf.find(o->properties.at("group")); g == groupOf.end() || g->second != g->first)
      refused.insert(o->properties.at("group"));
  for (const auto& [group, list] : members) {
    if (refused.contains(group)) continue;
    // On: the last button to come on, else the first to start alone.
    std::optional<std::size_t> on, first;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (late.contains(list[i])) continue;
      if (!first) first = i;
      if (turnsOn(*list[i])) on = i;
    }
    if (!on) on = first;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i]->id.empty()) continue;
      Slot slot;
      slot.kind = Kind::Radio;
      slot.value = i == on;
      slot.group = group;
      slot.notified = watch(*list[i]) == Watch::Reported;
      slot.watched = loud.contains(group);
      slots_.insert_or_assign(list[i]->id, std::move(slot));
    }
  }
}

bool WidgetShelf::add(const UiObject& o, const BuiltLookup& built, const std::set<std::string, std::less<>>& shared,
                      Watch watch, const UiObject* entryChild) {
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
  } else if (o.id.starts_with("bl_") && o.cls == "GtkButton") {
    // The font is kept on the built button, which starts without one.
    slot.kind = Kind::Font;
  } else if (o.id.starts_with("fcb_") || o.id.starts_with("ecb_")) {
    if (!addChoice(o, built, entryChild)) return false;
    Slot& choice = slots_.find(o.id)->second;
    choice.notified = watch == Watch::Reported;
    choice.watched = watch == Watch::Other;
    return true;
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
  // A colour, file or font button or a label emits no change signal when
  // its value is set.
  slot.notified = watch == Watch::Reported && slot.kind != Kind::Colour && slot.kind != Kind::FileButton &&
                  slot.kind != Kind::Label && slot.kind != Kind::Font;
  slot.watched = watch == Watch::Other;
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
    const int col = id.starts_with("fcb_") && sub < 0 ? s.idColumn : sub < 0 ? std::max(s.entryColumn, 0) : sub;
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
  Slot& slot = it->second;
  if (slot.watched && changes(id, slot, value, sub)) return false;
  if (slot.kind == Kind::Radio && changed_) {
    // The group's buttons that change are reported as the built group
    // emits: the one going off, then the one coming on.
    std::vector<std::pair<std::string, bool>> watched;
    for (const auto& [other, member] : slots_)
      if (member.kind == Kind::Radio && member.group == slot.group && member.notified)
        watched.emplace_back(other, member.value && truthy(*member.value));
    if (!write(slot, id, value, sub)) return false;
    std::vector<std::string> off, on;
    for (const auto& [other, was] : watched) {
      const Slot& member = slots_.find(other)->second;
      const bool now = member.value && truthy(*member.value);
      if (now != was) (now ? on : off).push_back(other);
    }
    for (const auto* list : {&off, &on})
      for (const auto& other : *list) changed_(other);
    return true;
  }
  if (!slot.notified || !changed_) return write(slot, id, value, sub);
  const SettingValue before = get(id, SettingValue());
  if (!write(slot, id, value, sub)) return false;
  // (Last: the report may build the dialog, which forgets the slot.)
  const std::string key = it->first;
  if (get(id, SettingValue()) != before) changed_(key);
  return true;
}

bool WidgetShelf::write(Slot& s, std::string_view id, const SettingValue& value, int sub) {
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
    case Kind::Font:
      // Anything but a font leaves the button without one.
      if (std::holds_alternative<FontRefPtr>(value.variant()) && std::get<FontRefPtr>(value.variant()))
        s.value = value;
      else
        s.value.reset();
      break;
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
    case Kind::Font:
      return true;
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

const WidgetShelf::Defined* WidgetShelf::definedOf(std::string_view id) const {
  auto it = defined_.find(id);
  return it == defined_.end() ? nullptr : &it->second;
}

std::optional<std::string> WidgetShelf::definedTooltip(std::string_view id) const {
  const Defined* d = definedOf(id);
  return d ? d->tooltip : std::nullopt;
}

bool WidgetShelf::keepsPath(std::string_view id) const {
  auto it = slots_.find(id);
  return it != slots_.end() && it->second.kind == Kind::FileButton;
}

std::optional<bool> WidgetShelf::sensitive(std::string_view id) const {
  if (!waiting(id)) return std::nullopt;
  if (const Look* l = lookOf(id); l && l->sensitive) return l->sensitive;
  const Defined* d = definedOf(id);
  return d ? d->sensitive : std::nullopt;
}

std::optional<bool> WidgetShelf::visible(std::string_view id) const {
  if (!waiting(id)) return std::nullopt;
  if (const Look* l = lookOf(id); l && l->visible) return l->visible;
  const Defined* d = definedOf(id);
  return d ? d->visible : std::nullopt;
}

std::optional<bool> WidgetShelf::hasClass(std::string_view id, std::string_view cls) const {
  const Look* l = waiting(id) ? lookOf(id) : nullptr;
  if (!l) return std::nullopt;
  auto c = l->classes.find(cls);
  return c == l->classes.end() ? std::nullopt : std::optional<bool>(c->second);
}

bool WidgetShelf::setSensitive(std::string_view id, bool on) {
  if (!waiting(id)) return false;
  look(id).sensitive = on;
  return true;
}

bool WidgetShelf::setVisible(std::string_view id, bool on) {
  if (!waiting(id)) return false;
  look(id).visible = on;
  return true;
}

bool WidgetShelf::setClass(std::string_view id, std::string_view cls, bool on) {
  if (!waiting(id)) return false;
  look(id).classes.insert_or_assign(std::string(cls), on);
  return true;
}

bool WidgetShelf::setMarkup(std::string_view id, std::string_view markup) {
  if (!waiting(id)) return false;
  if (auto it = slots_.find(id); it != slots_.end()) {
    if (it->second.kind != Kind::Label) return false;
    slots_.erase(it);
  }
  look(id).markup = std::string(markup);
  return true;
}

void WidgetShelf::applyLook(UiPort& ui, std::string_view id, const Look& look) {
  if (look.sensitive) ui.setSensitive(id, *look.sensitive);
  if (look.visible) ui.setVisible(id, *look.visible);
  for (const auto& [cls, on] : look.classes) on ? ui.addClass(id, cls) : ui.removeClass(id, cls);
  if (look.tooltip) ui.setTooltip(id, *look.tooltip);
  if (look.markup) ui.setMarkup(id, *look.markup);
}

std::optional<std::vector<ComboRow>> WidgetShelf::rows(std::string_view id) const {
  if (const Look* l = waiting(id) ? lookOf(id) : nullptr; l && l->rows) return l->rows;
  auto it = slots_.find(id);
  if (it == slots_.end() || it->second.kind != Kind::Choice) return std::nullopt;
  const Slot& s = it->second;
  // As the built list reads them: the text in the column the entry shows
  // (else 0), the id in the id column (the text when it has none).
  GtkTreeModel* model = GTK_TREE_MODEL(s.rows.get());
  std::vector<ComboRow> out;
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
    std::string text = textCell(model, &iter, std::max(s.entryColumn, 0)).value_or("");
    std::optional<std::string> rid = s.idColumn >= 0 ? textCell(model, &iter, s.idColumn) : std::nullopt;
    out.push_back({rid.value_or(text), text});
  }
  return out;
}

bool WidgetShelf::setRows(std::string_view id, const std::vector<ComboRow>& rows) {
  auto it = slots_.find(id);
  if (it == slots_.end() || it->second.kind != Kind::Choice) {
    // A waiting widget that keeps no value takes them when built.
    if (!waiting(id)) return false;
    look(id).rows = rows;
    return true;
  }
  Slot& s = it->second;
  if (!GTK_IS_LIST_STORE(s.rows.get())) return true;  // as the built list: only a list store takes rows
  // Emptying the list drops the chosen row: a change, as for the built list.
  const bool dropped = s.notified && changed_ && s.chosen && gtk_tree_row_reference_valid(s.chosen.get());
  GtkListStore* store = GTK_LIST_STORE(s.rows.get());
  gtk_list_store_clear(store);
  for (const auto& r : rows) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    const int textColumn = std::max(s.entryColumn, 0);
    gtk_list_store_set(store, &iter, textColumn, r.text.c_str(), -1);
    if (s.idColumn >= 0 && s.idColumn != textColumn) gtk_list_store_set(store, &iter, s.idColumn, r.id.c_str(), -1);
  }
  s.chosen.reset();
  if (dropped) changed_(std::string(id));
  return true;
}

void WidgetShelf::handOver(std::string_view id, GObject* w) {
  if (auto d = defined_.find(id); d != defined_.end()) defined_.erase(d);
  if (auto look = takeLook(id); look && w && GTK_IS_WIDGET(w)) {
    GtkUiPort port([w](std::string_view) { return w; });
    if (look->rows) port.setRows(id, *look->rows);
    applyLook(port, id, *look);
  }
  auto it = slots_.find(id);
  if (it == slots_.end()) return;
  Slot s = std::move(it->second);
  slots_.erase(it);
  if (!w || s.kind == Kind::Number) return;  // the field shows its adjustment
  if (s.kind == Kind::Choice) {
    GtkTreeModel* mine = GTK_IS_COMBO_BOX(w) ? gtk_combo_box_get_model(GTK_COMBO_BOX(w)) : nullptr;
    if (s.ownRows && mine && GTK_IS_LIST_STORE(mine) && gtk_tree_model_get_n_columns(mine) >= 2) {
      // The list's own rows are the kept ones (rows may have been given meanwhile).
      GtkTreeModel* kept = GTK_TREE_MODEL(s.rows.get());
      gtk_list_store_clear(GTK_LIST_STORE(mine));
      GtkTreeIter from;
      for (bool ok = gtk_tree_model_get_iter_first(kept, &from); ok; ok = gtk_tree_model_iter_next(kept, &from)) {
        auto text = textCell(kept, &from, 0), rid = textCell(kept, &from, 1);
        GtkTreeIter to;
        gtk_list_store_append(GTK_LIST_STORE(mine), &to);
        gtk_list_store_set(GTK_LIST_STORE(mine), &to, 0, text ? text->c_str() : nullptr, 1, rid ? rid->c_str() : nullptr, -1);
      }
    }
    int index = -1;
    if (s.chosen && gtk_tree_row_reference_valid(s.chosen.get())) {
      GtkTreePath* path = gtk_tree_row_reference_get_path(s.chosen.get());
      index = gtk_tree_path_get_indices(path)[0];
      gtk_tree_path_free(path);
    }
    if (!GTK_IS_COMBO_BOX(w)) return;
    gtk_combo_box_set_active(GTK_COMBO_BOX(w), index);
    GtkWidget* child = gtk_combo_box_get_has_entry(GTK_COMBO_BOX(w)) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
    if (index < 0 && s.entryText && child && GTK_IS_ENTRY(child)) gtk_entry_set_text(GTK_ENTRY(child), s.entryText->c_str());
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
