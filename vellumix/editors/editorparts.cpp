/*
 * Replaces view model factories with ones that make the real editors and text preparation objects,
 * and passes the other parts through as they came. It also sets the picture series codes, once per
 * call and before a model uses the factories.
 */
#include "vellumix/editors/editorparts.h"

#include "markweft/logging.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/editors/picchecks.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/editors/picseries.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/services/errors.h"
#include "vellumix/textprep/hyphen.h"
#include "vellumix/textprep/strongs.h"
#include "vellumix/textprep/stylesheet.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

ViewParts withEditors(ViewParts parts) {
  // The picture list recognises the program's series codes.
  try {
    // A failure to get the codes is logged and goes no further, so the factories are still put in
    // place.
    setPictureSeriesCodes(pictureSeries().pictureSeriesCodes);
  } catch (const Error& e) {
    MW_WARNING(markweft::getLogger("vellumix.editorparts"), std::string("No picture series codes: ") + e.what());
  }
  parts.styleModel = [](ViewModel& model, const std::optional<std::filesystem::path>& basesheet) {
    return std::make_unique<StyleEditor>(model, basesheet);
  };
  parts.pictureList = [](ViewModel& model, bool diglot) { return std::make_unique<Piclist>(&model, diglot); };
  parts.adjustmentList = [](const AdjListSpec& spec) { return std::make_unique<AdjList>(spec); };
  parts.pictureChecks = [](ViewModel& model) { return std::make_unique<PicChecks>(model); };
  parts.bookCache = makeBookCache;
  parts.hyphenation = [](const std::string& prjid, const std::filesystem::path& prjdir) {
    auto list = std::make_shared<Hyphenation>(Hyphenation::fromTeXFile(prjid, prjdir));
    // A list without words becomes null, so a caller sees one case, no list, whether the file gave
    // nothing or is absent.
    return list->len() ? list : nullptr;
  };
  parts.mergeStyleText = mergeStyleText;
  parts.strongsData = [](const StrongsSpec& spec) { return makeStrongsData(spec); };
  return parts;
}

}  // namespace vellumix
