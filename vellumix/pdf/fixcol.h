// Colour conversion of a finished PDF for one output target, and the merge of
// the highlight and background annotation pieces the TeX run leaves.
//
// Modes: CMYK for press (RGB vector colours become grey or CMYK, RGB images
// grey or CMYK, the output intent takes the CMYK profile), grey (every RGB
// colour and image becomes its luma), rgbx4 (device RGB tagged with the sRGB
// profile, CMYK images made RGB) and spot (black plus one spot colour near a
// given hue, through a DeviceN space).
//
// Every page's content streams are rewritten, and so are the form XObjects,
// tiling patterns and Type 3 glyphs they use, at any depth; images (XObjects
// and inline), shadings and colour spaces in those resources are converted.
// An indirect object is converted once however many pages use it.  A page
// whose content cannot be converted (a colour operand that is not a number, a
// stream that does not parse) is left as it was and reported; the other
// pages go on.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/pdf/pdfdoc.h"

namespace vellumix {

enum class ColourMode { None, CMYK, Gray, RGBx4, Spot };

// "cmyk", "gray" (or "grey"), "rgbx4", "spot"; "rgb" and "" give None; any
// other name no value.
std::optional<ColourMode> colourModeByName(std::string_view name);

struct ColourOptions {
  std::optional<std::filesystem::path> parlocs;  // stretch positions for the annotation merge
  bool copy = false;                             // change copies of the output intents
  std::array<double, 3> spot{0, 0, 0};           // spot colour, RGB 0..1
  double range = 0.01;                           // hue tolerance, fraction of the colour circle
  // Black ink from which CMYK output would overprint.  Kept for callers: CMYK
  // colour operators and the graphics states they select pass unchanged at
  // any threshold, so no overprinting state is derived.
  double threshold = 1.0;
  // Folder of "default_cmyk.icc" and "sRGB.icc"; the program's data folder
  // when empty.
  std::filesystem::path profiles;
};

// What a conversion could not do: one text a page ("page 3: ...") or object.
struct ColourReport {
  std::vector<std::string> problems;
};

// Merges annotation pieces (see highlights.cpp), converts the document in
// place and writes it with `outpdf` to `outfile` when given.
ColourReport fixpdffile(PdfDocument& doc, const std::optional<std::filesystem::path>& outfile, ColourMode mode,
                        const ColourOptions& options = {});

// The content stream `text` rewritten for `mode` as on a page with no
// resources: what the fuzz harness and the tests drive.  InvalidValueError
// for a colour operand that is not a number; PdfError when the text does not
// parse.
std::string parsestream(PdfDocument& doc, std::string_view text, ColourMode mode);

// Merges the /Highlight and /Background pieces of each stretch: highlights
// into one annotation with quadrilaterals trimmed to the stretch's start and
// end, backgrounds into filled shapes painted under the page.  `parlocs`
// absent or missing: rectangles keep their full width.
void fixhighlights(PdfDocument& doc, const std::optional<std::filesystem::path>& parlocs);

// Whether the paragraph-location file records a highlighted or shaded
// stretch (a "\startannot" line): the TeX run then made pieces to merge.
// A missing file records none.
bool marksStretches(const std::filesystem::path& parlocs);

}  // namespace vellumix
