// The Cover page's rules without the window: the spine width from the page
// count and the paper, the spine preview, the spine title and its rotation,
// the page count the spine is computed from, the four cover sections of
// the front matter, and the cover generator's reading and writing of the
// cover styles.  Lengths are millimetres unless said otherwise.  Pure
// functions over plain data and a style model; the view model's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumix {

class StyleModel;

// The spine in mm: paper thickness per sheet (micrometres; divided by
// 0.845 when it is a paper weight in g/m²) × pages / 2000 + adjustment.
double spineWidth(double paperValue, bool paperIsWeight, double pages, double adjust);
// The spine as the label shows it: three decimals and "mm" ("15.000mm").
std::string spineWidthText(double spine);
// The page width of a page size text: its first dimension (before the first
// ",", "x" or "X"; "148mm" when empty) in mm.
double pageWidthMm(std::string_view pagesize);
// The spine preview's width request in pixels: the front and back previews
// stand for 180 pixels of page width.
int spinePreviewWidth(double spine, double pageWidth);
// The spine style's Rotation for a text angle in degrees: "l" for 90, "r"
// for 270, "F" otherwise.
std::string spineRotation(double angle);
// The spine title the preview shows: one line when turned, else four.
std::string spineTitle(double angle);

// The page count a cover is computed from.
struct CoverPageCount {
  int pages = 0;
  // The book was never typeset: the count is a guess, and the window says
  // so instead of passing it off as counted.
  bool estimate = false;
};
// No books or no project: 0; a typeset book block: its pages; otherwise the
// estimate of 99 pages.
CoverPageCount coverPageCount(bool haveBooks, std::optional<int> typesetPages);
// The window's note for an estimated count; empty for a counted one.
std::string pageCountNote(const CoverPageCount& count);

// The four cover sections of the front matter (id, text), each text
// starting with `prefix` on a line of its own when there is one.
std::vector<std::pair<std::string, std::string>> coverPeriphs(std::string_view prefix = {});
// The cover section ids.
const std::vector<std::string>& coverPeriphIds();

// The cover generator's settings.
struct CoverGenerator {
  // Image.
  bool useImage = false;
  std::string imageFile;
  bool imageFront = false;
  std::string imageSize;  // BgImageScaleTo
  double imageAlpha = 0.5;
  // Border.
  bool useBorder = false;
  std::string borderRef;
  std::string borderColor = "rgb(255,255,255)";
  // Shading.
  bool useShading = false;
  std::string shadingColor = "rgb(255,255,255)";
  double shadingAlpha = 0.5;
  // Title text.
  double textScale = 1;
  std::string textColor = "rgb(0,0,0)";
};

// What the dialog starts from: the cover styles of the style model (the
// image, border, shading and title settings; the alphas are left alone).
void readCoverStyles(const StyleModel& styles, CoverGenerator& gen);
// Writes the generator's choices into the cover styles (titles, border,
// shading, image and its alphas); the window turns the sidebars, ornaments
// and front matter on.
void writeCoverStyles(StyleModel& styles, const CoverGenerator& gen);

}  // namespace vellumix
