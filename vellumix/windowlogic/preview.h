// The preview's decisions as plain functions over plain data: zoom steps
// and limits, page navigation and its buttons, the page-count label, typed
// page numbers, the files a finished run shows, the "Save As" name, the
// new-anchor check and the byte order of rendered pages.  The preview
// notebook (output/gui/pdfviewer.h) and the window's handlers
// (gui/gtkview_preview.cpp) apply them to the widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/model/setting.h"

namespace vellumix {
class UiPort;
}

namespace vellumix::preview {

// ---- zoom (1.0 = 100 %) ----

inline constexpr double MinZoom = 0.3;
inline constexpr double MaxZoom = 8.0;

// One step in (the zoom-in key or button) and out.
double zoomIn(double z);
double zoomOut(double z);
// One wheel step with Ctrl at the pointer: up zooms in by a tenth, down out.
double wheelZoom(double z, bool up);
// Whether a change from `from` to `to` is big enough to redraw.
bool zoomChanges(double from, double to);
// The zoom field's text as a whole percentage between 30 and 800 (100 when
// empty); none for a text that is no number.
std::optional<int> zoomPercent(std::string_view text);

// The largest bitmap one page may take: each side at most this many pixels
// (the drawing library's own limit) and this many bytes in all.
inline constexpr int MaxBitmapSide = 32767;
inline constexpr std::size_t MaxBitmapBytes = std::size_t(64) << 20;
// The pixel size of a page of `wpt` × `hpt` points at `zoom`, cut to whole
// pixels (at least 1 each way).
std::pair<int, int> pagePixels(double wpt, double hpt, double zoom);
// `zoom`, lowered so that the page's bitmap stays within the limits above.
double zoomWithinMemory(double wpt, double hpt, double zoom);

// The zoom that fits a page (two side by side in spread mode) into the
// area; none for a page under 10 points either way or an area not laid out
// (under 2 pixels either way).
std::optional<double> fitZoom(double areaw, double areah, double pagew, double pageh, bool spread);

// Scroll positions that keep the point under the pointer in place when the
// zoom changes by `factor`.
struct ScrollAfterZoom {
  double x = 0, y = 0;          // the new scroll values
  double upperx = 0, uppery = 0;  // the adjustments' new upper bounds
};
ScrollAfterZoom zoomAtPoint(double factor, double x, double y, int posn, double pagewidth, double scrollx,
                            double scrolly, double upperx, double uppery);

// ---- page navigation ----

// Whether right-to-left books mirror the page actions in this interface
// language (a mirrored interface already mirrors them).
bool mirrors(bool rtl, std::string_view lang);
// "first" <-> "last", "next" <-> "previous" when mirroring; other words
// unchanged.
std::string swap4rtl(std::string_view action, bool rtl, std::string_view lang);
// The page index an action leads to from `index` (1-based) in a document of
// `numpages`: the action is mirrored first; the step is 2 in spread mode
// when `currentPage` is odd.  None for an unknown action.
std::optional<int> pageAfter(std::string_view action, int index, int numpages, bool spread, int currentPage,
                             bool rtl, std::string_view lang);

// The sensitivity of the first, previous, next and last page buttons.
struct NavButtons {
  bool first = false, previous = false, next = false, last = false;
  friend bool operator==(const NavButtons&, const NavButtons&) = default;
};
NavButtons navButtons(std::optional<int> index, int numpages, bool rtl, std::string_view lang);

// The page-count label: empty without a count or without pages in the
// preview (a failed print); a count below the preview's
// own page count unchanged; else "(n)+high" when the lowest page number is
// below 1 (n pages before page 1), else the highest page number.
std::string pageCountText(std::optional<int> npages, int lowest, int highest, int count);

// A typed page number: the trimmed text as a whole number, else none.
std::optional<int> typedPage(std::string_view text);
// The page index a typed page number leads to: clamped to 1 .. numpages
// (at least 1).
int typedPageIndex(int page, int numpages);

// ---- files of a finished run ----

// What the preview shows for a produced PDF: a cover or difference PDF
// ("..._cover.pdf", "..._diff.pdf") leads to the main PDF of the same base
// name, shown without paragraph locations.
struct PreviewFile {
  std::filesystem::path pdf;
  bool withParlocs = true;
};
PreviewFile previewFile(const std::filesystem::path& pdf);
// The PDFs of the content, cover and difference tabs for a main PDF:
// <stem>.pdf, <stem>_cover.pdf, <stem>_diff.pdf (the extension kept).
std::vector<std::filesystem::path> mainTabFiles(const std::filesystem::path& pdf);
// The extra tabs of finishing's PDFs, label to path, in label order: the
// label " Original" is left out, the name is the label without surrounding
// blanks.
std::vector<std::pair<std::string, std::filesystem::path>> extraTabs(const std::map<std::string, std::string>& extras);

// The name "Save As" writes: ".pdf" appended unless the name ends in ".pdf"
// in any letter case.
std::string saveAsName(std::string name);

// ---- the new-anchor check ----

struct AnchorCheck {
  std::string text;     // the text with every ":" turned to "."
  bool valid = false;   // a book code, white space and a verse reference or "k." key
};
AnchorCheck checkAnchor(std::string_view text);

// What a key release in the anchor dialog leaves in it: the text (":" as
// "."), written back to `t_newAnchor` when it is a valid anchor, the message
// in `l_newAnchorMsg`, and `btn_anc_ok` sensitive only for a valid anchor no
// picture holds.  `pictureAt` tells whether the picture list has a picture
// at an anchor.  Gives the check.
AnchorCheck anchorKeyRelease(UiPort& ui, const std::function<bool(const std::string&)>& pictureAt);

// ---- rules, grid, folders and layout-only mode ----

// The grid settings' starting values, by widget id, in the dialog's order:
// their initial values (initvalues.h).
const std::vector<std::pair<std::string, SettingValue>>& gridDefaults();
// Puts them into the grid settings' widgets.
void applyGridDefaults(UiPort& ui);

// The value of the first href attribute in a label's markup, its entities
// decoded; none when the markup holds none.
std::optional<std::string> firstHref(std::string_view markup);

// The user's own click on the layout-only box `c_noupdate`: turning it on
// while `c_colophon` is on turns the colophon off.  The status to show, or
// none.
std::optional<std::string> layoutOnlyClicked(UiPort& ui);

// ---- rendered pages ----

// A cairo image surface holds each pixel as one native-endian 32-bit ARGB
// word; a pixbuf wants the bytes red, green, blue, alpha.  On a
// little-endian machine (bytes B, G, R, A) the first and third byte of every
// pixel change places; on a big-endian machine (bytes A, R, G, B) the alpha
// byte moves from the front to the back.
void argbToRgba(std::uint8_t* bytes, std::size_t size, bool bigEndian);

}  // namespace vellumix::preview
