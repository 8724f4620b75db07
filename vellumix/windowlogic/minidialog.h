// The description of a mini dialog: a small OK/Cancel dialog built from data
// instead of a UI definition, a nested list of elements each bound to one
// setting of the view model.  Free of the toolkit, so that writing-system
// rules can describe their dialogs in batch runs; the window builds the
// dialog (gui/minidialog.h).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellumix {

// A check button bound to the setting `modelid` (a widget id of the view
// model; most such settings live in the model's store).
struct MiniCheckButton {
  std::string modelid;
  std::optional<std::string> label;  // none: a bare check button
  std::optional<std::string> tip;    // the tooltip
};

// An element or a nested list of nodes, to any depth.  A nested list is a
// box across the box that holds it: horizontal inside a vertical one and
// the other way round.
struct MiniNode {
  std::variant<MiniCheckButton, std::vector<MiniNode>> item;
};
using MiniStructure = std::vector<MiniNode>;

// Every element, depth first in list order.
std::vector<const MiniCheckButton*> miniElements(const MiniStructure& s);

// The boxes and elements as text, for logs and tests: "V[a,b,H[c,d]]" for
// a vertical box holding a, b and a horizontal box of c and d (the
// dialog's content area is the outer vertical box).
std::string miniLayout(const MiniStructure& s);

}  // namespace vellumix
