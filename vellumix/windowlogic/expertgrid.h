// The window's page of expert options, as plain data: the sections in the
// order their groups first occur in the option table, each option's
// tooltip, start value, change handler and search target, and the marking
// of a label whose option differs from its start value.  The window builds
// the page from these (gui/gtkview_expert.cpp); the marking works through a
// UiPort, so it runs against MemoryUiPort in tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/expertoptions.h"
#include "vellumix/model/setting.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {

// A group code and its section caption.
struct ExpertCaption {
  std::string code;
  std::string caption;
};

// One section of the page: a group and its options in table order.
struct ExpertSection {
  std::string code;
  std::string caption;  // the group's caption; the code itself when it has none
  std::vector<const ExpertOption*> options;
};
// The sections in the order their groups first occur in `options`.
std::vector<ExpertSection> expertSections(const std::vector<ExpertOption>& options,
                                          const std::vector<ExpertCaption>& captions);

// A section's title markup (the caption escaped).
std::string expertSectionMarkup(std::string_view caption);

// The tooltip of an option's label and control: the key, ":", a tab, the
// default in brackets ("[True]"/"[False]"; a number option's six numbers
// "[(value, lower, upper, step, page step, decimals)]"; a choice option's
// first choice), two line breaks and `help`.
std::string expertTooltip(const ExpertOption& o, std::string_view help);

// The value an option's control starts with: a check option's default, a
// number option's default as the spin button shows it (f2s: "3", "0.5");
// none for a choice option.
SettingValue expertStartValue(const ExpertOption& o);

// The widget the settings search points to for an option: the label of a
// check option ("l_" and the ident), the control of the others.
std::string expertSearchTarget(const ExpertOption& o);

enum class ExpertHandler {
  ViewerValChanged,  // group PRV: mark the label, and the preview redraws
  Method,            // the handler the option names (ExpertOption::method)
  ButtonChanged,     // a check option: mark its label
  LabelledChanged,   // a number option: mark its label
  None,              // a choice option
};
// The change handler of a check or number option: ViewerValChanged in group
// PRV, else the option's own handler when it names one, else the one of its
// kind.  A choice option has none.
ExpertHandler expertHandler(const ExpertOption& o);

// The start values by widget id.
using StartValues = std::function<const SettingValue*(std::string_view)>;

// Marks the label of control `ctrl` ("l_" and the part of `ctrl` after its
// "_" unless `label` names it) with the class "changed" while the control's
// value differs from its start value, and unmarks it when equal.  False
// (nothing done) without such a label or without a start value for `ctrl`.
bool changeLabel(UiPort& ui, std::string_view ctrl, const std::optional<std::string>& label, const StartValues& start);

// A click on the label `label` of a number option: when the label is marked
// "changed" and the control "s_" and the part of the label's id after its
// "_" is sensitive and has a start value, the control goes back to it.
// True when it was reset.
bool resetLabel(UiPort& ui, std::string_view label, const StartValues& start);

}  // namespace vellumix
