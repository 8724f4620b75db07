/*
 * Keeps each widget as a plain record in a map keyed by id, and chooses from the id's prefix, at
 * each read or write, which rule applies to its value. Values are normalised when written, so a
 * later read returns the stored form and not what the caller passed in. Combos and notebooks share
 * one index field, which `set`, `setRows` and `setPage` change and `get` and `currentPage` read. A
 * widget has to be added before anything written to it is kept.
 */
#include "vellumix/windowlogic/uiport.h"

#include <algorithm>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {

// Text never reaches `truthy`: "yes" gives false though it is not empty, while the number 1 gives
// true.
bool widgetBoolean(const SettingValue& value) {
  if (auto t = value.text()) return markweft::lower(*t) == "true";
  return truthy(value);
}

double widgetNumber(const SettingValue& value) {
  const auto& v = value.variant();
  if (auto i = std::get_if<long long>(&v)) return static_cast<double>(*i);
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto b = value.boolean()) return *b ? 1 : 0;
  // Blanks around the number are dropped first, so " 3.000 " reads as 3.
  if (auto t = value.text()) return markweft::parseFloat(markweft::strip(*t)).value_or(0);
  return 0;
}

// Adding an id that is already held changes nothing: its value, flags and classes stay.
void MemoryUiPort::add(std::string_view id) { widgets_.try_emplace(std::string(id)); }

void MemoryUiPort::addCombo(std::string_view id, std::vector<ComboRow> rows) {
  widgets_[std::string(id)].rows = std::move(rows);
}

// The map's transparent comparator lets a string_view be looked up without building a string.
MemoryUiPort::Widget* MemoryUiPort::find(std::string_view id) {
  auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : &it->second;
}

const MemoryUiPort::Widget* MemoryUiPort::find(std::string_view id) const {
  auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : &it->second;
}

bool MemoryUiPort::exists(std::string_view id) const { return find(id) != nullptr; }

SettingValue MemoryUiPort::get(std::string_view id, const SettingValue& dflt, int sub) const {
  const Widget* w = find(id);
  if (!w) return dflt;
  bool combo = id.starts_with("fcb_") || id.starts_with("ecb_");
  if (combo) {
    if (w->active >= 0) {
      const ComboRow& row = w->rows[static_cast<std::size_t>(w->active)];
      // The default `sub` of -1 means the id for "fcb_" but the text for "ecb_"; an "ecb_" combo
      // gives the id only for column 1.
      bool wantsId = id.starts_with("fcb_") ? sub != 0 : sub == 1;
      return wantsId ? row.id : row.text;
    }
    // An existing "ecb_" combo answers its entry even when that is empty, so `dflt` serves it only
    // when the widget is missing.
    if (id.starts_with("ecb_")) return w->entry;
    return dflt;
  }
  if (id.starts_with("nbk_")) return w->active;
  if (w->value.isNone()) return dflt;
  return w->value;
}

void MemoryUiPort::set(std::string_view id, const SettingValue& value, bool markup, int sub) {
  Widget* w = find(id);
  if (!w) return;
  if (id.starts_with("fcb_") || id.starts_with("ecb_")) {
    std::string text = value.isNone() ? std::string() : settingText(value);
    bool byId = id.starts_with("fcb_") ? sub != 0 : sub == 1;
    // The first match wins when rows repeat a text. No value is searched as "", so it selects a
    // row only if that column is empty.
    auto it = std::find_if(w->rows.begin(), w->rows.end(),
                           [&](const ComboRow& r) { return (byId ? r.id : r.text) == text; });
    w->active = it == w->rows.end() ? -1 : static_cast<int>(it - w->rows.begin());
    if (id.starts_with("ecb_")) w->entry = text;
    return;
  }
  if (id.starts_with("nbk_")) {
    // Fractions are cut off: "2" and 2.7 both give page 2, and a text that is no number gives page
    // 0.
    w->active = static_cast<int>(widgetNumber(value));
    return;
  }
  if (id.starts_with("c_") || radioMember(id)) {
    bool on = widgetBoolean(value);
    w->value = on;
    // Only switching on touches the rest of the group; switching a member off can leave the group
    // with none on.
    if (auto radio = radioMember(id); radio && on) {
      for (auto& [other, ow] : widgets_) {
        auto r = radioMember(other);
        if (r && r->group == radio->group && other != id) ow.value = false;
      }
    }
    return;
  }
  if (id.starts_with("s_")) {
    w->value = f2s(widgetNumber(value));
    return;
  }
  if (id.starts_with("bl_")) {
    // Anything but a font clears the value, after which `get` answers the caller's default.
    w->value = value.font() ? value : SettingValue{};
    return;
  }
  w->value = value.isNone() ? std::string() : settingText(value);
  // A plain write also clears the flag that an earlier `setMarkup` left.
  w->markup = markup;
}

void MemoryUiPort::setSensitive(std::string_view id, bool on) {
  if (Widget* w = find(id)) w->sensitive = on;
}
// A missing widget reads as insensitive, although a newly added one starts sensitive.
bool MemoryUiPort::isSensitive(std::string_view id) const {
  const Widget* w = find(id);
  return w && w->sensitive;
}
void MemoryUiPort::setVisible(std::string_view id, bool on) {
  if (Widget* w = find(id)) w->visible = on;
}
bool MemoryUiPort::isVisible(std::string_view id) const {
  const Widget* w = find(id);
  return w && w->visible;
}
void MemoryUiPort::addClass(std::string_view id, std::string_view cls) {
  if (Widget* w = find(id)) w->classes.emplace(cls);
}
void MemoryUiPort::removeClass(std::string_view id, std::string_view cls) {
  if (Widget* w = find(id)) {
    // Looked up first because erasing by a string_view key needs C++23; an iterator works before
    // that.
    auto it = w->classes.find(cls);
    if (it != w->classes.end()) w->classes.erase(it);
  }
}
bool MemoryUiPort::hasClass(std::string_view id, std::string_view cls) const {
  const Widget* w = find(id);
  return w && w->classes.contains(cls);
}
void MemoryUiPort::setMarkup(std::string_view id, std::string_view markup) {
  if (Widget* w = find(id)) {
    w->value = std::string(markup);
    w->markup = true;
  }
}
void MemoryUiPort::setTooltip(std::string_view id, std::string_view text) {
  if (Widget* w = find(id)) w->tooltip = text;
}
std::string MemoryUiPort::tooltip(std::string_view id) const {
  const Widget* w = find(id);
  return w ? w->tooltip : std::string();
}
void MemoryUiPort::setRows(std::string_view id, const std::vector<ComboRow>& rows) {
  if (Widget* w = find(id)) {
    w->rows = rows;
    // An index into the old list could lie past the end of the new one, and `get` uses it without
    // a range check.
    w->active = -1;
  }
}
std::vector<ComboRow> MemoryUiPort::rows(std::string_view id) const {
  const Widget* w = find(id);
  return w ? w->rows : std::vector<ComboRow>{};
}
int MemoryUiPort::currentPage(std::string_view id) const {
  const Widget* w = find(id);
  return w ? w->active : -1;
}
void MemoryUiPort::setPage(std::string_view id, int page) {
  if (Widget* w = find(id)) w->active = page;
}
bool MemoryUiPort::isMarkup(std::string_view id) const {
  const Widget* w = find(id);
  return w && w->markup;
}

}  // namespace vellumix
