// The margin diagram of the Layout page and the ornament borders of the
// Tabs+Borders page, as data: which of the diagram's 24 images show for the
// page options, the arrow that marks each margin setting, the images
// themselves (drawn here with cairo, so no picture files ship), and the
// conditions under which a border style is printed.
//
// Every image of the diagram has the same size and a transparent ground: the
// window stacks them, so a page is a grid image, a column image, rules and
// coloured arrows laid over one another.  The "top" images show the head of
// a page, the "bot" images its foot and the "nibot" images its foot when no
// ink may go into the bottom margin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumix::layout {

// ---- publishable border styles ----

enum class BorderStyle { Text, Section, Title };
// The style each setter marks: "textborder", "cat:headingsbox|esb",
// "cat:titlebox|esb".
std::string_view borderStyleMarker(BorderStyle which);
// The settings a setter reads and whether the style is publishable: every
// one of them must be on (a radio member counts as on when chosen).
std::vector<std::string_view> borderConditions(BorderStyle which);

// ---- margin diagram ----

// The arrow stem of a margin setting (its id without the two-character
// prefix: "margins", "topmargin", ...); none for another.
std::optional<std::string_view> marginArrowStem(std::string_view setting);
// Every arrow stem, in table order.
const std::vector<std::pair<std::string_view, std::string_view>>& marginArrows();
// The 24 images of the diagram, by id.
const std::vector<std::string>& marginImageIds();

struct MarginDiagramState {
  bool twoColumns = false;
  bool verticalRule = false;  // c_verticalrule (counts only with two columns)
  bool headRule = false;      // c_rhrule
  bool noInkInMargin = false;
};
// The images shown for the whole diagram (every other image of
// marginImageIds() hidden): grids and column images of the top and bottom
// stems, vertical rules, the head rule and every arrow.
std::vector<std::string> marginImagesShown(const MarginDiagramState& s);
// The one arrow shown while the pointer rests on a margin control `id`
// (none when the id marks no margin).
std::optional<std::string> marginArrowFor(std::string_view id, bool noInkInMargin);

// The size every image is drawn at, in pixels.
inline constexpr int marginImageWidth = 160;
inline constexpr int marginImageHeight = 110;
// Image `id` of marginImageIds() drawn at marginImageWidth x
// marginImageHeight as premultiplied ARGB32 pixels in native byte order
// (cairo's image format, rows of 4 * width bytes); empty for another id.
std::vector<std::uint32_t> drawMarginImage(std::string_view id);

}  // namespace vellumix::layout
