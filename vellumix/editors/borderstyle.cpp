/*
 * Moves a paragraph border's settings between a style sheet and the widgets of a dialog, and works
 * out what the dialog enables and previews. borderStyleFromStyle reads a marker's border, show
 * puts it into the widgets, readBack takes the widgets' values again and toStyle writes them to a
 * marker. All four go through the same key-to-widget table, and sides travel as a bit set that the
 * style holds as words. Colours are kept in "rgb(...)" form for the dialog and converted when
 * written to the style. The last functions derive widget sensitivity and preview sizes from plain
 * values and touch neither.
 */
#include "vellumix/editors/borderstyle.h"

#include <algorithm>

#include "markweft/ustring.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

// These keys need converting on the way in and out; the other fields pass through unchanged.
bool isColourKey(std::string_view key) { return key == "BorderColor" || key == "BorderFillColor"; }

// A colour in the dialog's "rgb(...)" form, black when missing.
std::string asRgb(const SettingValue& v) {
  // Text already in "rgb(" form is returned as it is, so converting twice does no harm and values
  // from the widgets and from the style can both come through here.
  std::string t = heldText(v);
  if (t.rfind("rgb(", 0) == 0) return t;
  return textocol(t.empty() ? std::optional<std::string>("x000000") : std::optional<std::string>(t));
}

}  // namespace

// The bits follow the enum's order, which sideName's table mirrors: top 1, bottom 2, left 4, right
// 8, inner 16, outer 32, all 64, none 128. The literal sets 15 and 51 in this code depend on it.
int sideBit(BorderSide side) { return 1 << static_cast<int>(side); }

// Indexed by the enum value, so the table must keep the enum's order. The names are lower case
// because parseBorderSides compares them with lowered text.
std::string_view sideName(BorderSide side) {
  static constexpr std::array<std::string_view, 8> names = {"top",   "bottom", "left", "right",
                                                            "inner", "outer",  "all",  "none"};
  return names[static_cast<int>(side)];
}

// Case does not matter and unknown words are ignored: "Top LEFT" gives 1 + 4 = 5. A lone "all"
// becomes the four plain sides, 15, and 0 means no border, whether from "none", empty text or
// unknown words.
int parseBorderSides(std::string_view border) {
  int set = 0;
  for (const std::string& word : markweft::split(markweft::lower(border)))
    for (BorderSide s : allBorderSides)
      if (word == sideName(s)) set |= sideBit(s);
  if (set == sideBit(BorderSide::None)) return 0;
  if (set == sideBit(BorderSide::All)) return 15;
  return set;
}

// Style key and widget id of each field. An entry added here is shown, read back, written and
// loaded without further code.
const std::vector<std::pair<std::string, std::string>>& BorderStyle::fieldmap() {
  static const std::vector<std::pair<std::string, std::string>> map = {
      {"BorderStyle", "fcb_sbBorderStyle"},   {"BorderRef", "fcb_sbBorderOrnament"},
      {"BorderWidth", "s_sbBorderWidth"},     {"BorderLineWidth", "s_sbBorderLineWidth"},
      {"BoxTPadding", "s_sbBoxPadT"},         {"BoxBPadding", "s_sbBoxPadB"},
      {"BoxLPadding", "s_sbBoxPadL"},         {"BoxRPadding", "s_sbBoxPadR"},
      {"BorderTPadding", "s_sbBdrPadT"},      {"BorderBPadding", "s_sbBdrPadB"},
      {"BorderLPadding", "s_sbBdrPadL"},      {"BorderRPadding", "s_sbBdrPadR"},
      {"BorderColor", "col_sbBorderColor"},   {"BorderFillColor", "col_sbBorderFillColor"},
  };
  return map;
}

// Holds just the six real sides; "All" and "None" have no widget and arise only in the text form.
const std::vector<std::pair<BorderSide, std::string>>& BorderStyle::bordermap() {
  static const std::vector<std::pair<BorderSide, std::string>> map = {
      {BorderSide::Top, "c_sbBorder_top"},   {BorderSide::Bottom, "c_sbBorder_bot"},
      {BorderSide::Left, "c_sbBorder_lhs"},  {BorderSide::Right, "c_sbBorder_rhs"},
      {BorderSide::Inner, "c_sbBorder_inn"}, {BorderSide::Outer, "c_sbBorder_out"},
  };
  return map;
}

std::string BorderStyle::borderText() const {
  int set = 0;
  for (BorderSide s : allBorderSides)
    if (side(s)) set |= sideBit(s);
  // 15 is top, bottom, left and right (1+2+4+8); 51 is top, bottom, inner and outer (1+2+16+32).
  // Either one closes the box, so both are written as "All".
  if (set == 15 || set == 51) set = sideBit(BorderSide::All);
  if (set == 0) set = sideBit(BorderSide::None);
  std::string out;
  for (BorderSide s : allBorderSides) {
    if (!(set & sideBit(s))) continue;
    std::string name(sideName(s));
    // Raises the first letter by ASCII arithmetic, which relies on each name starting with a
    // lower-case letter.
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    if (!out.empty()) out += ' ';
    out += name;
  }
  return out;
}

// A colour that is missing is shown as black, while another missing field is skipped, so its
// widget keeps the value it had.
void BorderStyle::show(UiPort& ui) const {
  for (const auto& [key, wid] : fieldmap()) {
    auto it = fields.find(key);
    if (isColourKey(key))
      ui.set(wid, asRgb(it == fields.end() ? SettingValue() : it->second));
    else if (it != fields.end() && !it->second.isNone())
      ui.set(wid, it->second);
  }
  for (const auto& [s, wid] : bordermap()) ui.set(wid, side(s));
}

// Replaces each mapped field and side, so what was loaded before does not outlive the dialog's
// values.
void BorderStyle::readBack(const UiPort& ui) {
  for (const auto& [key, wid] : fieldmap()) {
    SettingValue v = ui.get(wid);
    fields[key] = isColourKey(key) ? SettingValue(asRgb(v)) : v;
  }
  for (const auto& [s, wid] : bordermap()) setSide(s, widgetBoolean(ui.get(wid, false)));
}

void BorderStyle::toStyle(StyleEditor& target, std::string_view marker) const {
  for (const auto& [key, wid] : fieldmap()) {
    auto it = fields.find(key);
    if (it == fields.end() || it->second.isNone()) continue;
    SettingValue v = it->second;
    // Goes through asRgb first so that coltotex gets the "rgb(...)" form even when the field was
    // loaded from the style and never shown.
    if (isColourKey(key)) v = coltotex(asRgb(v));
    target.setval(marker, key, v);
  }
  // Written even with no side set: the value is then "None", which borderStyleFromStyle reads as
  // no border.
  target.setval(marker, "Border", borderText());
}

std::optional<BorderStyle> borderStyleFromStyle(const StyleEditor& target, std::string_view marker) {
  int set = parseBorderSides(heldText(target.getval(marker, "Border", std::string())));
  if (set == 0) return std::nullopt;
  BorderStyle out;
  for (const auto& [key, wid] : BorderStyle::fieldmap()) {
    // The fields are asked for with includebase, but "Border" above is not.
    SettingValue v = target.getval(marker, key, SettingValue(), {.includebase = true});
    if (!v.isNone()) out.fields[key] = v;
  }
  for (BorderSide s : allBorderSides) out.setSide(s, (set & sideBit(s)) != 0);
  return out;
}

// Each type is a bit of its own, so that a mask can name several types; an unknown type is 0 and
// matches no mask.
int borderTypeValue(std::string_view type) {
  if (type == "plain") return 1;
  if (type == "double") return 2;
  if (type == "ornaments") return 4;
  return 0;
}

std::vector<std::pair<std::string, bool>> borderSensitivity(std::string_view type) {
  // Mask 4 is ornaments alone, 7 is all three types and 6 is double or ornaments. For "double" (2)
  // the first group is off and the other two are on. Ids that are off are returned too, so a
  // change of type can disable them.
  static const std::vector<std::pair<int, std::vector<std::string>>> masks = {
      {4, {"lb_openOrnamentsCatalog", "fcb_sbBorderOrnament"}},
      {7,
       {"lb_sbBorderWidth", "s_sbBorderWidth", "lb_sbBorderColor", "col_sbBorderColor", "gr_bdrSides", "fr_padding",
        "fr_previewBorder"}},
      {6, {"lb_sbBorderLineWidth", "s_sbBorderLineWidth", "lb_sbBorderFillColor", "col_sbBorderFillColor"}},
  };
  int value = borderTypeValue(type);
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& [mask, ids] : masks)
    for (const auto& id : ids) out.emplace_back(id, (value & mask) != 0);
  return out;
}

// Only a negative padding larger than the thickness sticks out: thickness 2 with padding -5 gives
// 3, with padding -1 it gives 0.
double borderOverhang(double thickness, double padding) {
  double sum = thickness + padding;
  return sum < 0 ? -sum : 0;
}

std::vector<PreviewWidget> borderPreview(const BorderPreviewInput& in) {
  const auto [oT, oB, oL, oR] = in.box;
  const auto [iT, iB, iL, iR] = in.border;
  const double t = in.thickness;
  using M = std::optional<double>;
  std::vector<PreviewWidget> w;
  // An empty margin stays unset, which is distinct from a margin of 0. A size of -1 stands where
  // the caller has none to give, such as the length of a line.
  auto add = [&w](std::string id, bool visible, double width, double height, M top, M bottom, M left, M right) {
    PreviewWidget p;
    p.id = std::move(id);
    p.visible = visible;
    p.width = width;
    p.height = height;
    p.marginTop = top;
    p.marginBottom = bottom;
    p.marginLeft = left;
    p.marginRight = right;
    w.push_back(std::move(p));
  };
  // The border lines.
  add("oT", in.top, -1, t, 0.0, {}, {}, {});
  add("oB", in.bottom, -1, t, {}, 0.0, {}, {});
  // The preview draws inner as left and outer as right, so each of these two lines serves two
  // sides.
  add("oL", in.left || in.inner, t, -1, 0.0, 0.0, 0.0, {});
  add("oR", in.right || in.outer, t, -1, 0.0, 0.0, {}, 0.0);
  // The overhangs.
  add("xT", true, -1, borderOverhang(t, oT), {}, {}, {}, {});
  add("xB", true, -1, borderOverhang(t, oB), {}, {}, {}, {});
  add("xL", true, borderOverhang(t, oL), -1, {}, {}, {}, {});
  add("xR", true, borderOverhang(t, oR), -1, {}, {}, {}, {});
  // The box and the box paddings.
  add("e_box", true, iT + oL / 2, iL + oT / 2, {}, {}, {}, {});
  add("tT", true, -1, oT, {}, {}, {}, {});
  add("tB", true, -1, oB, {}, {}, {}, {});
  add("tL", true, oL, -1, {}, {}, {}, {});
  add("tR", true, oR, -1, {}, {}, {}, {});
  // The border paddings.
  add("iT", true, -1, -1, iT, {}, {}, {});
  add("iB", true, -1, -1, {}, iB, {}, {});
  // The side pieces also take the top and bottom margins, so they span only the height between iT
  // and iB.
  add("iL", true, -1, -1, iT, iB, iL, {});
  add("iR", true, -1, -1, iT, iB, {}, iR);
  return w;
}

}  // namespace vellumix
