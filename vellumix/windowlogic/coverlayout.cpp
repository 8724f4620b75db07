/*
 * Turns page count, paper and page size into the spine's measures and texts, and carries the cover
 * generator's settings to and from the style model. The count from coverPageCount is meant for
 * spineWidth, whose result feeds the label and the preview. readCoverStyles and writeCoverStyles
 * are two halves of one format: the reader works out from the stored values which features are on,
 * so the writer must also store a recognisable "off" for each. Nothing is kept between calls
 * except constant tables.
 */
#include "vellumix/windowlogic/coverlayout.h"

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

// Reader and writer both use these markers, so a change here moves both sides together, but styles
// saved under the old marker would no longer be found.
constexpr std::string_view coverFront = "cat:coverfront|esb";
constexpr std::string_view coverWhole = "cat:coverwhole|esb";

std::string styleText(const StyleModel& s, std::string_view marker, std::string_view key) {
  return settingText(s.getval(marker, key));
}

// A missing or empty setting gives dflt, and so does one that reads as 0. With a default of 1 this
// keeps the font size division in readCoverStyles from dividing by zero.
double styleNumber(const StyleModel& s, std::string_view marker, std::string_view key, double dflt) {
  SettingValue v = s.getval(marker, key);
  if (v.isNone() || (v.text() && v.text()->empty())) return dflt;
  double n = widgetNumber(v);
  return n == 0 ? dflt : n;
}

}  // namespace

// The 2000 joins two steps: two pages to a sheet, and 1000 micrometres to a millimetre. Paper of
// 84.5 g/m² becomes 84.5 / 0.845 = 100 micrometres, and 300 pages of it make 100 * 300 / 2000 = 15
// mm. The adjustment is added last and is not scaled by the pages.
double spineWidth(double paperValue, bool paperIsWeight, double pages, double adjust) {
  double thickness = paperIsWeight ? paperValue / 0.845 : paperValue;
  return thickness * pages / 2000 + adjust;
}

std::string spineWidthText(double spine) { return markweft::fixedRepr(spine, 3) + "mm"; }

double pageWidthMm(std::string_view pagesize) {
  std::string size = markweft::strip(pagesize);
  if (size.empty()) size = "148mm";
  // Without a separator the position is npos and substr keeps the whole text, so a single
  // dimension works as well. The second strip removes the blank left before an "x", as in "5.5in x
  // 8.5in".
  std::size_t cut = size.find_first_of(",xX");
  return convert2mm(markweft::strip(std::string_view(size).substr(0, cut)));
}

// The result is cut, not rounded: 15 mm on a 148 mm page gives 18.24 and so 18 pixels. A page
// width of zero or less gives 0 instead of a division by it.
int spinePreviewWidth(double spine, double pageWidth) {
  return pageWidth > 0 ? static_cast<int>(spine * 180 / pageWidth) : 0;
}

// The angles are compared exactly, so 180, -90 or 89.9 all give "F".
std::string spineRotation(double angle) {
  if (angle == 90) return "l";
  if (angle == 270) return "r";
  return "F";
}

// Any angle but 0 gives the single line, including 180, for which spineRotation still says "F".
// The words of the stacked form are translated one by one, and the line breaks stay outside the
// translation.
std::string spineTitle(double angle) {
  return angle != 0 ? _("Main Title   -   Subtitle") : _("Main") + "\n" + _("Title") + "\n\n" + _("Subtitle");
}

// Without books a typeset count is ignored, and the 0 is not marked as an estimate, so
// pageCountNote stays silent.
CoverPageCount coverPageCount(bool haveBooks, std::optional<int> typesetPages) {
  if (!haveBooks) return {0, false};
  // A typeset file with no page of the books (only the cover spread, or one
  // cut short) counts as none: the estimate stands.
  if (typesetPages && *typesetPages > 0) return {*typesetPages, false};
  return {99, true};
}

std::string pageCountNote(const CoverPageCount& count) {
  if (!count.estimate) return {};
  return f_("The books have not been typeset yet: the spine is computed for an estimated {n} pages.",
            {{"n", std::to_string(count.pages)}});
}

// These ids repeat those in coverPeriphs, in the same order; a section added to one list must be
// added to the other.
const std::vector<std::string>& coverPeriphIds() {
  static const std::vector<std::string> ids = {"coverfront", "coverspine", "coverback", "coverwhole"};
  return ids;
}

// The table is built once, and each call returns a new copy with the prefix already joined, which
// the caller may change freely.
std::vector<std::pair<std::string, std::string>> coverPeriphs(std::string_view prefix) {
  static const std::vector<std::pair<std::string, std::string>> sections = {
      {"coverfront",
       "\\periph front|id=\"coverfront\"\n\\zgap|30pt\\*\n\\mt1 \\zvar|maintitle\\*\n\\mt2 \\zvar|subtitle\\*\n"
       "\\vfill\n\\endgraf"},
      // (the separator only before a subtitle)
      {"coverspine",
       "\\periph spine|id=\"coverspine\"\n\\mt2 \\zvar|maintitle\\*\\zifvarset|var=\"subtitle\" emptyok=\"F\"\\*"
       "\\ztruetext ~~-~~ \\zvar|subtitle\\*\\ztruetext*\n\\p"},
      {"coverback",
       "\\periph back|id=\"coverback\"\n\\zgap|1in\\*\n\\pc ~\n\\vfill\n\\zifvarset|var=\"isbn\" emptyok=\"F\"\\*\n"
       "\\ztruetext\n\\esb \\cat ISBNbox\\cat* \\pc \\zISBNbarcode|var=\"isbn\" height=\"medium\"\\* \\esbe\n"
       "\\zgap|10pt\\*\n\\ztruetext*"},
      {"coverwhole", "\\periph spannedCover|id=\"coverwhole\"\n\\zgap|1pt\\*\n\\vfill\n\\pc ~\n\\vfill\n\\endgraf"},
  };
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [id, text] : sections)
    out.emplace_back(id, prefix.empty() ? text : std::string(prefix) + "\n" + text);
  return out;
}

// The front is looked at before the whole cover, and the first image found wins. With no image,
// only useImage is reset; the other image fields keep what gen held before.
void readCoverStyles(const StyleModel& styles, CoverGenerator& gen) {
  gen.useImage = false;
  for (std::string_view mkr : {coverFront, coverWhole}) {
    std::string img = styleText(styles, mkr, "BgImage");
    if (img.empty() || img == "None") continue;
    gen.useImage = true;
    gen.imageFile = img;
    gen.imageFront = mkr == coverFront;
    gen.imageSize = styleText(styles, mkr, "BgImageScaleTo");
    if (gen.imageSize == "None") gen.imageSize.clear();
    break;
  }
  gen.useBorder = styleText(styles, coverFront, "Border") == "All";
  if (gen.useBorder) {
    gen.borderRef = styleText(styles, coverFront, "BorderRef");
    SettingValue col = styles.getval(coverFront, "BorderColor");
    gen.borderColor = textocol(col.isNone() || heldText(col).empty() ? std::string("xFFFFFF") : settingText(col));
  }
  SettingValue shade = styles.getval(coverWhole, "BgColor");
  gen.shadingColor = textocol(shade.isNone() || heldText(shade).empty() ? std::string("xFFFFFF") : settingText(shade));
  // Shading has no switch of its own in the styles: white means off. White chosen as a shading
  // colour therefore reads back as no shading.
  gen.useShading = gen.shadingColor != "rgb(255,255,255)";
  // The scale is the cover title's size over the ordinary title's, so 24 over 12 gives 2. Only mt1
  // is read, since the writer applies one scale to both titles.
  gen.textScale = styleNumber(styles, "cat:coverfront|mt1", "FontSize", 1) / styleNumber(styles, "mt1", "FontSize", 1);
  SettingValue tc = styles.getval("cat:coverfront|mt1", "Color");
  gen.textColor = textocol(tc.isNone() || heldText(tc).empty() ? std::string("x000000") : settingText(tc));
}

void writeCoverStyles(StyleModel& styles, const CoverGenerator& gen) {
  for (std::string_view m : {"mt1", "mt2"}) {
    double base = styleNumber(styles, m, "FontSize", 1.0);
    std::string mk(m);
    styles.setval("cat:coverfront|" + mk, "FontSize", base * gen.textScale);
    // Spine titles are 0.65 of the front's: a base of 12 at scale 2 gives 24 on the front and 15.6
    // on the spine.
    styles.setval("cat:coverspine|" + mk, "FontSize", base * gen.textScale * 0.65);
    styles.setval("cat:coverfront|" + mk, "Color", coltotex(gen.textColor));
    styles.setval("cat:coverspine|" + mk, "Color", coltotex(gen.textColor));
  }
  if (gen.useBorder) {
    styles.setval(coverFront, "BorderStyle", "ornaments");
    styles.setval(coverFront, "BorderRef", gen.borderRef);
    styles.setval(coverFront, "BorderColor", coltotex(gen.borderColor));
    styles.setval(coverFront, "Border", "All");
  } else {
    styles.setval(coverFront, "BorderStyle", "");
    styles.setval(coverFront, "BorderRef", "");
    styles.setval(coverFront, "BorderColor", "");
    styles.setval(coverFront, "Border", "None");
  }
  if (gen.useShading) {
    styles.setval(coverWhole, "BgColor", coltotex(gen.shadingColor));
    styles.setval(coverWhole, "Alpha", f2s(gen.shadingAlpha));
  } else {
    // This white is what the reader takes as no shading, so it must keep converting to
    // rgb(255,255,255).
    styles.setval(coverWhole, "BgColor", "1 1 1");
    styles.setval(coverWhole, "Alpha", "0.001");
  }
  // Both markers are cleared before either is written. Otherwise an image moved from the front to
  // the whole cover would leave the old one behind, and the reader, which tries the front first,
  // would pick that.
  for (std::string_view mkr : {coverFront, coverWhole})
    for (std::string_view key : {"BgImage", "BgImageScale", "BgImageScaleTo", "BgImageAlpha"})
      styles.setval(mkr, key, SettingValue());
  if (gen.useImage) {
    std::string_view img = gen.imageFront ? coverFront : coverWhole;
    std::string_view other = gen.imageFront ? coverWhole : coverFront;
    styles.setval(img, "BgImage", markweft::strip(gen.imageFile, "\""));
    styles.setval(img, "BgImageScale", "1x1");
    styles.setval(img, "BgImageScaleTo", gen.imageSize);
    styles.setval(img, "BgImageAlpha", f2s(gen.imageAlpha));
    // The marker without the image gets the complement: 0.3 here gives 0.701 there. The extra
    // 0.001 keeps it above zero when the image's alpha is 1.
    styles.setval(other, "BgImageAlpha", f2s(1.001 - gen.imageAlpha));
  }
}

}  // namespace vellumix
