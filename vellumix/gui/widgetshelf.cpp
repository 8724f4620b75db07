#include "vellumix/gui/widgetshelf.h"

#include <gtk/gtk.h>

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

}  // namespace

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

SettingValue WidgetShelf::get(std::string_view id, const SettingValue& dflt) const {
  auto it = slots_.find(id);
  if (it == slots_.end()) return dflt;
  const Slot& s = it->second;
  if (s.kind == Kind::Number) return f2s(gtk_adjustment_get_value(GTK_ADJUSTMENT(s.adjustment)));
  return s.value.value_or(dflt);
}

bool WidgetShelf::set(std::string_view id, const SettingValue& value) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return false;
  Slot& s = it->second;
  switch (s.kind) {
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
