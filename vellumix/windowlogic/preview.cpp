/*
 * Holds the preview's rules for zooming, turning pages, naming files and checking anchors, nearly
 * all as functions that compute an answer from their arguments and leave it to the caller to
 * apply. A few work on widgets through `UiPort`: the anchor check, the grid defaults and the
 * colophon switch. Navigation shares one test, `mirrors`, so that the page an action leads to and
 * the buttons that are enabled agree for right-to-left books.
 */
#include "vellumix/windowlogic/preview.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/model/initvalues.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix::preview {

namespace fs = std::filesystem;

// Steps grow with the zoom: 1.0 goes to 1.2, 3.0 to 4.5, and from 5.0 on it doubles up to the
// limit.
double zoomIn(double z) {
  if (z < 2.0) return z * 1.2;
  if (z < 5.0) return z * 1.5;
  if (z < MaxZoom) return std::min(z * 2, MaxZoom);
  return MaxZoom;
}

// Not the exact reverse of `zoomIn`: 1.2 goes to 0.96, not back to 1.0. From above 5.0 a step
// stops at 5.0, so 6.0 gives 5.0 and not 3.0; the next one gives 2.5.
double zoomOut(double z) {
  if (z > 5.0) return std::max(z / 2, 5.0);
  if (z > 2.0) return z * 0.5;
  if (z > MinZoom) return std::max(z * 0.8, MinZoom);
  return MinZoom;
}

double wheelZoom(double z, bool up) { return up ? std::min(z * 1.1, MaxZoom) : std::max(z * 0.9, MinZoom); }

bool zoomChanges(double from, double to) { return std::abs(to - from) >= 0.01; }

std::optional<int> zoomPercent(std::string_view text) {
  std::string t = markweft::strip(text);
  if (t.empty()) return 100;
  std::optional<double> v = markweft::parseFloat(t);
  // NaN and infinity are sorted out before the cast to int, and the clamp keeps large numbers in
  // its range. "45.9" gives 45, "20" gives 30.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return static_cast<int>(std::clamp(std::trunc(*v), 30.0, 800.0));
}

std::pair<int, int> pagePixels(double wpt, double hpt, double zoom) {
  // At least one pixel, and capped at 1e9 because casting a double beyond the range of int is
  // undefined.
  auto px = [](double v) { return std::max(1, static_cast<int>(std::min(v, 1e9))); };
  return {px(wpt * zoom), px(hpt * zoom)};
}

double zoomWithinMemory(double wpt, double hpt, double zoom) {
  if (wpt <= 0 || hpt <= 0) return zoom;
  double z = std::min({zoom, MaxBitmapSide / wpt, MaxBitmapSide / hpt});
  // Four bytes per pixel. Both sides scale with z, so the pixel count grows with its square, hence
  // the root: with room for 1,000,000 pixels, a 500 × 800 page gets sqrt(2.5), about 1.58.
  double area = static_cast<double>(MaxBitmapBytes) / 4;
  if (wpt * z * hpt * z > area) z = std::sqrt(area / (wpt * hpt));
  return z;
}

std::optional<double> fitZoom(double areaw, double areah, double pagew, double pageh, bool spread) {
  // An area not laid out yet (a widget is 1 × 1 until then) fits nothing.
  if (pagew < 10 || pageh < 10 || areaw < 2 || areah < 2) return std::nullopt;
  // A spread needs twice the page width: a 500 × 600 page in a 1000 × 900 area fits at 1.5 alone
  // and at 1.0 as a spread.
  double sx = areaw / (pagew * (spread ? 2 : 1));
  double sy = areah / pageh;
  return std::min(sx, sy);
}

ScrollAfterZoom zoomAtPoint(double factor, double x, double y, int posn, double pagewidth, double scrollx,
                            double scrolly, double upperx, double uppery) {
  // Keeps the point under the pointer in place. With factor 2, x 100, position 1, page width 400
  // and scroll 50, the point at 500 moves to 1000, so the scroll grows by 500 to 550.
  double offset = posn * pagewidth;
  return {(factor - 1) * (x + offset) + scrollx, (factor - 1) * y + scrolly, upperx * factor, uppery * factor};
}

bool mirrors(bool rtl, std::string_view lang) { return rtl && lang != "ar_SA"; }

std::string swap4rtl(std::string_view action, bool rtl, std::string_view lang) {
  if (!mirrors(rtl, lang)) return std::string(action);
  if (action == "first") return "last";
  if (action == "last") return "first";
  if (action == "next") return "previous";
  if (action == "previous") return "next";
  return std::string(action);
}

std::optional<int> pageAfter(std::string_view action, int index, int numpages, bool spread, int currentPage,
                             bool rtl, std::string_view lang) {
  // Two pages are turned only in a spread whose current page is odd. Both ends are clamped: from 4
  // of 5 a double step forward gives 5.
  int step = spread && currentPage % 2 != 0 ? 2 : 1;
  int p = std::min(index, numpages);
  std::string a = swap4rtl(action, rtl, lang);
  if (a == "first") return 1;
  if (a == "last") return numpages;
  if (a == "next") return std::min(p + step, numpages);
  if (a == "previous") return std::max(p - step, 1);
  return std::nullopt;
}

NavButtons navButtons(std::optional<int> index, int numpages, bool rtl, std::string_view lang) {
  int p = index.value_or(1);
  bool back = p > 1, forward = p < numpages;
  // On page 1 of a mirrored book the first pair is enabled and the second is not, matching the
  // swapped actions.
  if (mirrors(rtl, lang)) std::swap(back, forward);
  return {back, back, forward, forward};
}

std::string pageCountText(std::optional<int> npages, int lowest, int highest, int count) {
  // (No page shown, as after a failed print: no count to give.)
  if (!npages || count <= 0) return "";
  if (*npages < count) return std::to_string(*npages);
  // Pages numbered below 1 are counted apart: lowest -3 and highest 120 give "(4)+120", the four
  // being -3 to 0.
  if (lowest < 1) {
    std::string text(1, '(');
    text += std::to_string(1 - lowest);
    text += ")+";
    text += std::to_string(highest);
    return text;
  }
  return std::to_string(highest);
}

std::optional<int> typedPage(std::string_view text) {
  std::string t = markweft::strip(text);
  std::optional<long long> v = markweft::parseAsciiInt(t);
  if (!v || t.starts_with('+') || *v < -1000000 || *v > 1000000) return std::nullopt;
  return static_cast<int>(*v);
}

// The inner max keeps the upper bound from falling below 1, for which std::clamp is undefined.
int typedPageIndex(int page, int numpages) { return std::clamp(page, 1, std::max(1, numpages)); }

PreviewFile previewFile(const fs::path& pdf) {
  std::string name = pdf.filename().string();
  for (std::string_view tail : {"_cover.pdf", "_diff.pdf"}) {
    // "book_cover.pdf" leads to "book.pdf". A name that is nothing but the tail is kept, as no
    // main name would be left.
    if (name.size() > tail.size() && name.ends_with(tail))
      return {pdf.parent_path() / (name.substr(0, name.size() - tail.size()) + ".pdf"), false};
  }
  return {pdf, true};
}

std::vector<fs::path> mainTabFiles(const fs::path& pdf) {
  fs::path stem = pdf.parent_path() / pdf.stem();
  std::string ext = pdf.extension().string();
  return {pdf, fs::path(stem.string() + "_cover" + ext), fs::path(stem.string() + "_diff" + ext)};
}

std::vector<std::pair<std::string, fs::path>> extraTabs(const std::map<std::string, std::string>& extras) {
  std::vector<std::pair<std::string, fs::path>> tabs;
  for (const auto& [label, path] : extras) {
    // Compared before stripping, so the leading space matters: a plain "Original" does get a tab.
    if (label == " Original") continue;
    std::string name = markweft::strip(label);
    if (name.empty()) continue;
    tabs.emplace_back(name, path);
  }
  return tabs;
}

std::string saveAsName(std::string name) {
  // The length test protects the subtraction. "a.PDF" stays as it is, "pdf" becomes "pdf.pdf".
  if (name.size() < 4 || markweft::lower(name.substr(name.size() - 4)) != ".pdf") name += ".pdf";
  return name;
}

AnchorCheck checkAnchor(std::string_view text) {
  AnchorCheck r{std::string(text), false};
  // Colons become dots before the match, so "JHN 3:16" is valid as "JHN 3.16". Column letters may
  // follow the book, as in "JHNR 3.16-18".
  std::replace(r.text.begin(), r.text.end(), ':', '.');
  static const std::regex pattern(R"(^[123A-Z]{3}[LRA-G]*\s+(\d+\.\d+(-\d+)*|k\.\S+)$)");
  r.valid = std::regex_match(r.text, pattern);
  return r;
}

AnchorCheck anchorKeyRelease(UiPort& ui, const std::function<bool(const std::string&)>& pictureAt) {
  // Switched off first, so that both early returns leave the button disabled; only an anchor that
  // passes both checks enables it.
  ui.setSensitive("btn_anc_ok", false);
  AnchorCheck c = checkAnchor(settingText(ui.get("t_newAnchor", "")));
  if (!c.valid) {
    ui.set("l_newAnchorMsg", _("Invalid Anchor; use format: JHN 3.16"));
    return c;
  }
  ui.set("t_newAnchor", c.text);
  if (pictureAt && pictureAt(c.text)) {
    std::string msg = _("There is a picture at that verse.{}Choose a different verse as anchor.");
    if (auto at = msg.find("{}"); at != std::string::npos) msg = msg.substr(0, at) + '\n' + msg.substr(at + 2);
    ui.set("l_newAnchorMsg", msg);
    return c;
  }
  ui.set("l_newAnchorMsg", "");
  ui.setSensitive("btn_anc_ok", true);
  return c;
}

const std::vector<std::pair<std::string, SettingValue>>& gridDefaults() {
  static const std::vector<std::pair<std::string, SettingValue>> defaults = [] {
    std::vector<std::pair<std::string, SettingValue>> res;
    // The outer loop runs over the ids, so the result follows this list and not the order of the
    // initial values.
    for (std::string_view id : {"fcb_gridUnits", "s_gridMinorDivisions", "fcb_gridOffset", "s_gridMajorThick",
                                "col_gridMajor", "s_gridMinorThick", "col_gridMinor"})
      for (const auto& v : initialValues())
        if (v.widget == id) res.emplace_back(v.widget, v.value);
    return res;
  }();
  return defaults;
}

void applyGridDefaults(UiPort& ui) {
  for (const auto& [id, value] : gridDefaults()) ui.set(id, value);
}

namespace {

// The text of markup with its character and entity references decoded.
std::string decodeEntities(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    // An ampersand with no semicolon within ten characters is plain text. Decoded output is not
    // scanned again: "&amp;lt;" gives "&lt;", not "<".
    if (semi == std::string_view::npos || semi - i > 10) {
      out += text[i];
      continue;
    }
    std::string_view name = text.substr(i + 1, semi - i - 1);
    static const std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& [n, c] : named)
      if (name == n) {
        out += c;
        done = true;
      }
    if (!done && name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      long cp = 0;
      bool ok = !digits.empty();
      for (char d : digits) {
        int v = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                                               : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
        // Tested before each multiplication, so a long run of digits cannot overflow `cp`.
        if (v < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + v;
      }
      // Zero, surrogates and values beyond Unicode are not decoded; such a reference is copied as
      // written.
      if (ok && cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        markweft::appendUtf8(out, static_cast<char32_t>(cp));
        done = true;
      }
    }
    if (!done) {
      out += text[i];
      continue;
    }
    i = semi;
  }
  return out;
}

}  // namespace

std::optional<std::string> firstHref(std::string_view markup) {
  static const std::regex href(R"re(\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'))re");
  // The match holds iterators into this string, so it has to live as long as `m`.
  std::string text(markup);
  std::smatch m;
  if (!std::regex_search(text, m, href)) return std::nullopt;
  // Group 1 is the double-quoted form, group 2 the single-quoted one. An empty href answers empty
  // text, not none.
  return decodeEntities(m[1].matched ? m[1].str() : m[2].str());
}

std::optional<std::string> layoutOnlyClicked(UiPort& ui) {
  // Acts only when both boxes are ticked; the answered text tells the user why the second one was
  // cleared.
  if (!widgetBoolean(ui.get("c_noupdate", false)) || !widgetBoolean(ui.get("c_colophon", false))) return std::nullopt;
  ui.set("c_colophon", false);
  return _("Colophon updates have also been disabled in 'Layout Only' mode");
}

void argbToRgba(std::uint8_t* bytes, std::size_t size, bool bigEndian) {
  // Works in place on whole pixels; a remainder of fewer than four bytes is left alone. Big-endian
  // memory holds A R G B, and rotating by one gives R G B A; little-endian holds B G R A, where
  // swapping the outer colours is enough.
  for (std::size_t i = 0; i + 3 < size; i += 4) {
    std::uint8_t* px = bytes + i;
    if (bigEndian)
      std::rotate(px, px + 1, px + 4);
    else
      std::swap(px[0], px[2]);
  }
}

}  // namespace vellumix::preview
