/*
 * Moves an image's settings between three places: the style keys of a marker, an ImageStyle value,
 * and the widgets of the image dialog. imageStyleFromStyle fills the value from a style, show puts
 * it into the dialog, readBack takes the edited widgets back, and toStyle or removeStyle changes
 * the style. The background options run through one table, while the foreground code is taken
 * apart and rebuilt by hand. An unset optional means "no value", and show and toStyle pass over
 * most such fields, giving a default to the rest.
 */
#include "vellumix/editors/imagestyle.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "markweft/ustring.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

// Fixes the order in which the radio buttons are written and read; in readBack the last one found
// set wins.
constexpr std::array<ImagePlacement, 3> placements = {ImagePlacement::Above, ImagePlacement::Beside,
                                                      ImagePlacement::Cutout};

// The placement name is the end of the widget id, so Above gives "r_sbiPosn_above"; a changed
// placementName would break the link to the dialog.
std::string radioId(ImagePlacement p) { return "r_sbiPosn_" + std::string(placementName(p)); }
std::string comboId(ImagePlacement p) { return "fcb_sbi_posn_" + std::string(placementName(p)); }

// Treats empty text like no value, so that the optionals never hold "" when filled through here.
std::optional<std::string> textOf(const SettingValue& v) {
  if (v.isNone()) return std::nullopt;
  std::string t = settingText(v);
  return t.empty() ? std::nullopt : std::optional<std::string>(t);
}

// Looks through the base layer too, so a key set only there still counts.
std::optional<std::string> styleText(const StyleEditor& se, std::string_view marker, const std::string& key) {
  return textOf(se.getval(marker, key, SettingValue(), {.includebase = true}));
}

// The background fields by style key.
struct BgField {
  const char* key;
  const char* widget;
  std::optional<std::string> ImageStyle::*member;
};
// Pairs a style key and a widget with a member pointer. Reading, showing, writing and removing
// loop over this table, so a further plain background option needs a row here and a member in
// ImageStyle.
constexpr std::array<BgField, 5> bgFields = {{
    {"BgImageColor", "col_sbiBgColor", &ImageStyle::color},
    {"BgImageAlpha", "s_sbiAlpha", &ImageStyle::alpha},
    {"BgImageLow", "fcb_sbiLayerOrder", &ImageStyle::low},
    {"BgImageScaleTo", "fcb_sbiScaleTo", &ImageStyle::scaleto},
    {"BgImageOversize", "fcb_sbiOversize", &ImageStyle::oversize},
}};

}  // namespace

std::string_view placementName(ImagePlacement p) {
  switch (p) {
    case ImagePlacement::Above:
      return "above";
    case ImagePlacement::Beside:
      return "beside";
    case ImagePlacement::Cutout:
      return "cutout";
  }
  return "above";
}

// A factor of 1, 0 or below is left out. Thus 0.5 and 1 give "0.5", 1 and 2 give "x2.0", and 1 and
// 1 give "".
std::string imageScaleText(double width, double height) {
  std::string out;
  if (width > 0 && width != 1) out = settingText(SettingValue(width));
  if (height > 0 && height != 1) {
    out.push_back('x');
    out.append(settingText(SettingValue(height)));
  }
  return out;
}

// Reverses imageScaleText: "x2.0" splits into "" and "2.0" and so gives "1.0" and "2.0", while
// "0.5" gives "0.5" and "1.0".
std::pair<std::string, std::string> splitImageScale(std::string_view scale) {
  std::vector<std::string> parts = markweft::split(scale, "x");
  std::string w = parts.size() > 0 && !parts[0].empty() ? parts[0] : "1.0";
  std::string h = parts.size() > 1 && !parts[1].empty() ? parts[1] : "1.0";
  return {w, h};
}

std::optional<ImageStyle> imageStyleFromStyle(const StyleEditor& target, std::string_view marker, bool isbg) {
  ImageStyle out(isbg);
  const std::string prefix = out.prefix();
  // The file key alone decides whether there is an image; a scale or position without it yields
  // none.
  if (!target.haskey(marker, prefix)) return std::nullopt;
  out.filename = styleText(target, marker, prefix).value_or("");
  if (isbg) {
    for (const BgField& f : bgFields) out.*(f.member) = styleText(target, marker, f.key);
  } else {
    std::string code = styleText(target, marker, "FgImagePos").value_or("t");
    char first = code.empty() ? 't' : code[0];
    if (first == 'b' || first == 't') {
      out.position = ImagePlacement::Above;
    } else if (first == 's') {
      out.position = ImagePlacement::Beside;
    } else if (first == 'c') {
      out.position = ImagePlacement::Cutout;
      // Splits the letters from the line count: "cl3" becomes the code "cl" and 3 lines. A code
      // without digits gives 0 lines, which toStyle writes back as no digits.
      std::size_t digits = 0;
      while (digits < code.size() && !std::isdigit(static_cast<unsigned char>(code[digits]))) ++digits;
      std::string count = code.substr(digits);
      code = code.substr(0, digits);
      int n = 0;
      for (char c : count) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = std::min(n * 10 + (c - '0'), 99999);  // more lines than a page holds, and no overflow
      }
      out.lines = n;
    } else {
      throw InvalidValueError(_("Unknown FgImagePos for ") + std::string(marker));
    }
    out.pos = code;
  }
  auto [w, h] = splitImageScale(styleText(target, marker, prefix + "Scale").value_or(""));
  out.width = w;
  out.height = h;
  // Compares texts, not numbers, so "2" and "2.0" count as different. A missing scale gives "1.0"
  // twice and therefore a locked ratio.
  out.lockratio = w == h;
  return out;
}

void ImageStyle::show(UiPort& ui) const {
  ui.setVisible("fr_sbBackground", isbg);
  ui.setVisible("fr_sbForeground", !isbg);
  ui.set("l_sbFGorBG", isbg ? _("Sidebar Background") : _("Sidebar Foreground"));
  if (filename) ui.set("lb_sbFilename", *filename);
  if (width) ui.set("s_sbi_scaleWidth", *width);
  if (height) ui.set("s_sbi_scaleHeight", *height);
  if (lockratio) ui.set("c_sbi_lockRatio", *lockratio);
  if (isbg) {
    // The colour is set even when it has no value, with black as the default, and goes through
    // textocol for the widget; the loop below leaves it out for that reason.
    ui.set("col_sbiBgColor", textocol(color.value_or("x000000")));
    for (const BgField& f : bgFields)
      if (f.member != &ImageStyle::color && this->*(f.member)) ui.set(f.widget, *(this->*(f.member)));
  } else {
    ImagePlacement p = position.value_or(ImagePlacement::Above);
    for (ImagePlacement q : placements) ui.set(radioId(q), q == p);
    if (pos) ui.set(comboId(p), *pos);
    if (p == ImagePlacement::Cutout) ui.set("s_sbiCutoutLines", lines.value_or(2));
  }
}

void ImageStyle::readBack(const UiPort& ui) {
  filename = heldText(ui.get("lb_sbFilename", std::string()));
  width = textOf(ui.get("s_sbi_scaleWidth"));
  lockratio = widgetBoolean(ui.get("c_sbi_lockRatio", false));
  // Needs lockratio from the line above; with the lock on, the height widget is not read.
  height = *lockratio ? width : textOf(ui.get("s_sbi_scaleHeight"));
  if (isbg) {
    for (const BgField& f : bgFields) this->*(f.member) = textOf(ui.get(f.widget));
    color = textocol(color);
  } else {
    position = ImagePlacement::Above;
    for (ImagePlacement q : placements)
      if (widgetBoolean(ui.get(radioId(q), false))) position = q;
    // Each placement has its own position list, so the placement must be settled before its combo
    // box can be chosen.
    pos = textOf(ui.get(comboId(*position)));
    if (*position == ImagePlacement::Cutout) lines = static_cast<int>(widgetNumber(ui.get("s_sbiCutoutLines")));
  }
}

void ImageStyle::toStyle(StyleEditor& target, std::string_view marker) const {
  if (!filename || filename->empty()) return;
  if (isbg) {
    for (const BgField& f : bgFields) {
      const auto& v = this->*(f.member);
      if (!v) continue;
      target.setval(marker, f.key, f.member == &ImageStyle::color ? coltotex(textocol(*v)) : *v);
    }
  } else {
    // The count is joined to the code again, so "cl" with 3 lines gives "cl3"; lines kept from an
    // earlier cut-out are ignored for the other placements.
    std::string code = pos.value_or("tl");
    if (position == ImagePlacement::Cutout) {
      int n = lines.value_or(2);
      if (n != 0) code += std::to_string(n);
    }
    target.setval(marker, "FgImagePos", code);
  }
  target.setval(marker, prefix(), *filename);
  double w = widgetNumber(SettingValue(width.value_or("")));
  double h = widgetNumber(SettingValue(height.value_or("")));
  std::string scale = imageScaleText(w, h);
  // An empty scale clears the key, so that a former scale does not outlive a return to factor 1.
  target.setval(marker, prefix() + "Scale", scale.empty() ? SettingValue() : SettingValue(scale));
}

void ImageStyle::removeStyle(StyleEditor& target, std::string_view marker) const {
  target.setval(marker, prefix(), SettingValue());
  target.setval(marker, prefix() + "Scale", SettingValue());
  if (isbg) {
    for (const BgField& f : bgFields) target.setval(marker, f.key, SettingValue());
  } else {
    target.setval(marker, "FgImagePos", SettingValue());
  }
}

}  // namespace vellumix
