// A box's background or foreground image as the image dialog edits it: the
// file, its scale, and for a background its colour, transparency, layer,
// fit and oversize, for a foreground its placement (above, beside or cut
// out of the text, with a position code and a count of lines).
//
// Style keys, with the prefix BgImage or FgImage: the prefix (the file),
// prefix + "Scale" (width factor, "x", height factor, a factor of 1 left
// out), BgImageColor, BgImageAlpha, BgImageLow, BgImageScaleTo,
// BgImageOversize, FgImagePos.  GUI-free; used on the view model's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vellumix/model/setting.h"

namespace vellumix {

class StyleEditor;
class UiPort;

// Where a foreground image stands.
enum class ImagePlacement { Above, Beside, Cutout };
std::string_view placementName(ImagePlacement p);  // "above", "beside", "cutout"

struct ImageStyle {
  explicit ImageStyle(bool isBackground = true) : isbg(isBackground) {}

  bool isbg;
  std::optional<std::string> filename;
  std::optional<std::string> width, height;  // scale factors as text
  std::optional<bool> lockratio;
  // Background.
  std::optional<std::string> color, alpha, low, scaleto, oversize;
  // Foreground.
  std::optional<ImagePlacement> position;
  std::optional<std::string> pos;  // the position code
  std::optional<int> lines;        // cut-out lines

  std::string prefix() const { return isbg ? "BgImage" : "FgImage"; }

  // Shows the style in dlg_SBimage (frame, title, fields that have values).
  void show(UiPort& ui) const;
  // Reads the dialog back (with the ratio locked the height is the width).
  void readBack(const UiPort& ui);
  // Writes the image into the marker's style; nothing without a file name.
  void toStyle(StyleEditor& target, std::string_view marker) const;
  // Removes the image's keys from the marker's style.
  void removeStyle(StyleEditor& target, std::string_view marker) const;
};

// The image of that kind in the marker's style, or none when neither layer
// has its file key.  InvalidValueError "Unknown FgImagePos for <marker>"
// for a foreground position code that starts with none of b, t, s, c.
std::optional<ImageStyle> imageStyleFromStyle(const StyleEditor& target, std::string_view marker, bool isbg);

// The Scale text of a width and height factor: the width when above 0 and
// not 1, then "x" and the height when above 0 and not 1, each in its
// shortest form with at least one decimal ("0.5", "2.0"); "" when neither.
std::string imageScaleText(double width, double height);
// A Scale value split into width and height texts ("1.0" for a missing part).
std::pair<std::string, std::string> splitImageScale(std::string_view scale);

}  // namespace vellumix
