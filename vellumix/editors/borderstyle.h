// A box's border as the border dialog edits it: the border's type,
// ornament, widths, colours, paddings and sides of one style record (a
// sidebar's "cat:<category>|esb", the page's "textborder"...).
//
// `BorderStyle` is built from a marker's values, shown in the dialog's
// widgets through a UiPort, read back from them and written into the
// marker's style.  The live preview's arithmetic (`borderPreview`) and which
// widgets a border type makes usable (`borderSensitivity`) are plain
// functions of the dialog's values.  Colours travel in the dialog as
// "rgb(r,g,b)" and in the style as "x" and six hex digits.  Paddings and
// widths are in points.  GUI-free; used on the view model's thread.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/setting.h"

namespace vellumix {

class StyleEditor;
class UiPort;

// The sides of a border and their bits in a side set.
enum class BorderSide { Top, Bottom, Left, Right, Inner, Outer, All, None };
inline constexpr std::array<BorderSide, 8> allBorderSides = {BorderSide::Top,   BorderSide::Bottom, BorderSide::Left,
                                                             BorderSide::Right, BorderSide::Inner,  BorderSide::Outer,
                                                             BorderSide::All,   BorderSide::None};
int sideBit(BorderSide side);
// The side's name in lower case ("top" ... "none").
std::string_view sideName(BorderSide side);
// The sum of the bits of the side names found in a Border value (blank
// separated, any case); exactly none gives 0, exactly all gives 15.
int parseBorderSides(std::string_view border);

struct BorderStyle {
  // Style key to the dialog widget that shows it, in dialog order.
  static const std::vector<std::pair<std::string, std::string>>& fieldmap();
  // The six real sides with their check boxes.
  static const std::vector<std::pair<BorderSide, std::string>>& bordermap();

  // The values by style key (only keys with a value).
  std::map<std::string, SettingValue, std::less<>> fields;
  // One flag per side, all and none included (indexed by BorderSide).
  std::array<bool, 8> sides{};

  bool side(BorderSide s) const { return sides[static_cast<int>(s)]; }
  void setSide(BorderSide s, bool on) { sides[static_cast<int>(s)] = on; }

  // The Border value the flags stand for: top, bottom, left and right, or
  // top, bottom, inner and outer, become All; no side becomes None; the
  // names with a capital first letter in side order, blank separated.
  std::string borderText() const;

  // Shows the values in the dialog's widgets (colours as "rgb(...)", black
  // when missing); a side box without flag is cleared, other widgets without
  // value keep what they show.
  void show(UiPort& ui) const;
  // Reads every field and side widget back (colours as "rgb(...)").
  void readBack(const UiPort& ui);
  // Writes the fields that have a value (colours as "x" hex) and the Border
  // value into the marker's style.
  void toStyle(StyleEditor& target, std::string_view marker) const;
};

// The border of a marker's style, or none when its Border names no side
// (an empty or missing Border, or "none" in any case).
std::optional<BorderStyle> borderStyleFromStyle(const StyleEditor& target, std::string_view marker);

// The value of a border type id of fcb_sbBorderStyle: none 0, plain 1,
// double 2, ornaments 4; another id counts as none.
int borderTypeValue(std::string_view type);
// Each type-dependent widget of the dialog with whether the type makes it
// usable (the type's value and the widget's mask share a bit).
std::vector<std::pair<std::string, bool>> borderSensitivity(std::string_view type);

// The dialog's values the preview is drawn from (points).
struct BorderPreviewInput {
  double thickness = 0;
  std::array<double, 4> box{};     // box paddings top, bottom, left, right
  std::array<double, 4> border{};  // border paddings top, bottom, left, right
  bool top = false, bottom = false, left = false, right = false, inner = false, outer = false;
};

// What the preview's widgets get: sizes and margins in points (a negative
// size leaves the widget's request free).
struct PreviewWidget {
  std::string id;
  bool visible = true;
  double width = -1, height = -1;
  std::optional<double> marginTop, marginBottom, marginLeft, marginRight;
};

// The preview: the border lines oT, oB, oL, oR (shown for their sides: oL
// also for inner, oR also for outer), the overhangs xT, xB, xL, xR (minus
// the thickness plus box padding when that is negative, else 0), the box
// e_box, the paddings tT, tB, tL, tR and the inner spacers iT, iB, iL, iR.
std::vector<PreviewWidget> borderPreview(const BorderPreviewInput& in);
// The overhang of one side: -(thickness + padding) when negative, else 0.
double borderOverhang(double thickness, double padding);

}  // namespace vellumix
