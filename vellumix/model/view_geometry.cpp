// The view model's page geometry: page size, body height, margins and the
// positions of header and footer, and the number of thumb tabs.  Settings
// named "s_...position" are in TeX points, margins and page sizes in mm;
// every result is in mm.
#include <algorithm>
#include <cmath>

#include "markweft/numtext.h"
#include "markweft/regex.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {
namespace {

// A length in TeX points (1/72.27 inch) in mm.
double asmm(double pt) { return pt * 25.4 / 72.27; }

double unitFactor(std::string_view unit) {
  if (unit == "cm") return 10;
  if (unit == "in" || unit == "\"") return 25.4;
  return 1;  // "mm", none, and any other unit
}

}  // namespace

PageSize pageSizeOf(std::string_view text) {
  // Blanks may stand on either side of the unit and the separator, and a
  // unit may be left out: "148 x 210 mm" is 148 by 210.
  static const markweft::Regex size(R"(([0-9.]+)\s*([^\s0-9.,xX]*)\s*[,xX]\s*([0-9.]+)\s*([^\s0-9.,]*))");
  const PageSize a5{148, 210};
  auto m = size.match(text);
  if (!m) return a5;
  auto w = markweft::parseFloat(m->group(1));
  auto h = markweft::parseFloat(m->group(3));
  if (!w || !h) return a5;
  return {*w * unitFactor(m->group(2)), *h * unitFactor(m->group(4))};
}

void ViewModel::updateFont2BaselineRatio() {
  double spacing = numberOf("s_linespacing");
  if (spacing > 0) font2baselineRatio = numberOf("s_fontsize") / spacing;
}

bool ViewModel::onNumTabsChanged() {
  if (loadingConfig) return false;
  Margins m = getMargins();
  // Distances shown to the user, not settings: no change to save.
  set("l_margin2header", f2s(m.headerLabel, 1) + "mm", {.mod = false});
  set("l_footer2edge", f2s(m.footerLabel, 1) + "mm", {.mod = false});
  return true;
}

PageSize ViewModel::calcPageSize() { return pageSizeOf(textOf("ecb_pagesize")); }

BodyHeight ViewModel::calcBodyHeight() {
  double linespacing = asmm(numberOf("s_linespacing"));
  double bottom = numberOf("s_bottommargin");
  if (auto regular = getFont()) {
    // The descent is negative: the margin grows by the descender's depth.
    TTFont::Ptr tt = regular->getTtfont();
    bottom -= tt->descent / tt->upem * asmm(numberOf("s_fontsize"));
  }
  return {calcPageSize().height - bottom - numberOf("s_topmargin"), linespacing};
}

Margins ViewModel::getMargins() {
  // The style "h" counts only when the configuration's own sheet has it.
  auto own = styleEditor->sheetMarkers();
  bool ownHeader = std::find(own.begin(), own.end(), "h") != own.end();
  SettingValue styled = ownHeader ? styleEditor->getval("h", "font") : SettingValue();
  FontRefPtr regular = getFont();
  const FontRef* hfont = styled.font() ? styled.font() : regular.get();
  if (!hfont) return {};
  TTFont::Ptr tt = hfont->getTtfont();
  double hfontRatio = tt->ascent / tt->upem;
  double fs = asmm(numberOf("s_fontsize"));
  double ls = asmm(numberOf("s_linespacing"));
  auto factor = ownHeader ? styleEditor->getval("h", "FontSize").toValue() : std::nullopt;
  double hs = (factor ? asfloat(*factor, 1.0) : 1.0) * fs;

  Margins m;
  m.side = numberOf("s_margins");
  m.top = numberOf("s_topmargin") + ls - fs;
  m.bottom = numberOf("s_bottommargin");
  m.header = numberOf("s_topmargin") - asmm(numberOf("s_headerposition")) - 0.7 * hs;
  m.footer = asmm(numberOf("s_footerposition"));
  m.ruler = asmm(numberOf("s_headerposition") - numberOf("s_rhruleposition"));
  m.headerLabel = m.header - (hfontRatio - 0.7) * hs;
  m.footerLabel = truthy(get("c_noinkinmargin")) ? m.bottom : m.bottom - m.footer - hfontRatio * hs;
  m.headerFontSize = hs;
  return m;
}

void ViewModel::updateThumbLines() {
  // The page height as the page size itself reads it, so that a size written
  // with blanks ("148 x 210 mm") is as high for the tabs as for the page.
  double room = calcPageSize().height - numberOf("s_topmargin") - numberOf("s_bottommargin") - asmm(20);
  double tab = truthy(get("c_thumbrotate")) ? numberOf("s_thumblength") : numberOf("s_thumbheight");
  if (tab == 0) tab = truthy(get("c_thumbrotate")) ? 10 : 4;
  set("s_thumbtabs", static_cast<long long>(std::trunc(room / tab)));
}

}  // namespace vellumix
