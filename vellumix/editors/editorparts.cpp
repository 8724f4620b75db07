#include "vellumix/editors/editorparts.h"

#include "vellumix/editors/adjlist.h"
#include "vellumix/editors/picchecks.h"
#include "vellumix/editors/styleditor.h"

namespace vellumix {

ViewParts withEditors(ViewParts parts) {
  parts.styleModel = [](ViewModel& model, const std::optional<std::filesystem::path>& basesheet) {
    return std::make_unique<StyleEditor>(model, basesheet);
  };
  parts.adjustmentList = [](const AdjListSpec& spec) { return std::make_unique<AdjList>(spec); };
  parts.pictureChecks = [](ViewModel& model) { return std::make_unique<PicChecks>(model); };
  return parts;
}

}  // namespace vellumix
