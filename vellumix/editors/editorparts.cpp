#include "vellumix/editors/editorparts.h"

#include "vellumix/editors/adjlist.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/textprep/strongs.h"

namespace vellumix {

ViewParts withEditors(ViewParts parts) {
  parts.styleModel = [](ViewModel& model, const std::optional<std::filesystem::path>& basesheet) {
    return std::make_unique<StyleEditor>(model, basesheet);
  };
  parts.pictureList = [](ViewModel& model, bool diglot) { return std::make_unique<Piclist>(&model, diglot); };
  parts.adjustmentList = [](const AdjListSpec& spec) { return std::make_unique<AdjList>(spec); };
  parts.strongsData = [](const StrongsSpec& spec) { return makeStrongsData(spec); };
  return parts;
}

}  // namespace vellumix
