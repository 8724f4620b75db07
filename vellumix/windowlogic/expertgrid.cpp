// The expert options page as plain data (see expertgrid.h).
#include "vellumix/windowlogic/expertgrid.h"

#include <algorithm>

#include "vellumix/services/utils_convert.h"
#include "vellumix/windowlogic/uilevels.h"

namespace vellumix {
namespace {

// The part of an id after its first "_".
std::string_view afterPrefix(std::string_view id) {
  // Only the first "_" splits, so "s_a_b" gives "a_b". An id without one gives an empty part, and
  // the callers then look for a widget named by the bare prefix.
  auto cut = id.find('_');
  return cut == std::string_view::npos ? std::string_view() : id.substr(cut + 1);
}

}  // namespace

// The sections hold pointers into `options`, so that vector must outlive them and must not grow or
// be reordered meanwhile. Groups need not be adjacent: LAY, PRV, LAY gives two sections, the first
// with two options.
std::vector<ExpertSection> expertSections(const std::vector<ExpertOption>& options,
                                          const std::vector<ExpertCaption>& captions) {
  std::vector<ExpertSection> sections;
  for (const auto& o : options) {
    auto it = std::find_if(sections.begin(), sections.end(), [&](const ExpertSection& s) { return s.code == o.group; });
    if (it == sections.end()) {
      auto cap = std::find_if(captions.begin(), captions.end(), [&](const ExpertCaption& c) { return c.code == o.group; });
      sections.push_back({o.group, cap == captions.end() ? o.group : cap->caption, {}});
      // push_back may move the sections, which makes the old iterator invalid, so it is taken
      // anew.
      it = sections.end() - 1;
    }
    it->options.push_back(&o);
  }
  return sections;
}

std::string expertSectionMarkup(std::string_view caption) {
  return "<span weight='bold' foreground='cornflowerblue'>" + escapeMarkup(caption) + "</span>";
}

std::string expertTooltip(const ExpertOption& o, std::string_view help) {
  std::string dflt;
  if (auto b = std::get_if<bool>(&o.dflt)) {
    dflt = *b ? "True" : "False";
  } else if (auto d = std::get_if<double>(&o.dflt)) {
    // A number option without a range shows the values of a default ExpertRange.
    ExpertRange r = o.range.value_or(ExpertRange{});
    dflt = "(";
    for (double n : {*d, r.lower, r.upper, r.step, r.pagestep}) dflt.append(f2s(n)).append(", ");
    // The decimals are an integer and come last, so they are added outside the loop, without a
    // trailing comma.
    dflt.append(std::to_string(r.decimals)).append(")");
  } else {
    // Shows the first choice's stored value, not its display text; the default itself counts only
    // when there are no choices.
    dflt = o.choices.empty() ? std::get<std::string>(o.dflt) : o.choices.front().first;
  }
  return o.key + ":\t[" + dflt + "]\n\n" + std::string(help);
}

SettingValue expertStartValue(const ExpertOption& o) {
  if (auto b = std::get_if<bool>(&o.dflt)) return *b;
  if (auto d = std::get_if<double>(&o.dflt)) return f2s(*d);
  return {};
}

std::string expertSearchTarget(const ExpertOption& o) {
  return std::holds_alternative<bool>(o.dflt) ? "l_" + o.ident : o.widgetId();
}

// The order of the tests decides. A choice has no handler even in PRV or with a method named, and
// PRV comes before a named method so that the preview still redraws.
ExpertHandler expertHandler(const ExpertOption& o) {
  if (std::holds_alternative<std::string>(o.dflt)) return ExpertHandler::None;
  if (o.group == "PRV") return ExpertHandler::ViewerValChanged;
  if (!o.method.empty()) return ExpertHandler::Method;
  return std::holds_alternative<bool>(o.dflt) ? ExpertHandler::ButtonChanged : ExpertHandler::LabelledChanged;
}

bool changeLabel(UiPort& ui, std::string_view ctrl, const std::optional<std::string>& label, const StartValues& start) {
  const std::string lb = label ? *label : "l_" + std::string(afterPrefix(ctrl));
  // An empty std::function throws when called, hence the test; it counts as having no start value.
  const SettingValue* s = start ? start(ctrl) : nullptr;
  if (!ui.exists(lb) || !s) return false;
  // The values are compared as they are, so a start value must have the form the control returns,
  // as with the text from f2s for numbers.
  if (ui.get(ctrl) == *s)
    ui.removeClass(lb, "changed");
  else
    ui.addClass(lb, "changed");
  return true;
}

// Puts back the control's value only. The class "changed" stays until changeLabel runs for that
// control, which is left to the control's change handler.
bool resetLabel(UiPort& ui, std::string_view label, const StartValues& start) {
  const std::string ctrl = "s_" + std::string(afterPrefix(label));
  if (!ui.hasClass(label, "changed") || !ui.exists(ctrl) || !ui.isSensitive(ctrl)) return false;
  const SettingValue* s = start ? start(ctrl) : nullptr;
  if (!s) return false;
  ui.set(ctrl, *s);
  return true;
}

}  // namespace vellumix
