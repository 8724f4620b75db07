// Note rules, margin factors and the text block of a job.
#include "vellumix/job/texmodel.h"

namespace vellumix {

void TexModel::calcRuleParameters() {}
void TexModel::calculateMargins() {}
TextBlockSize TexModel::getTextBlockSize() const { return {}; }

}  // namespace vellumix
