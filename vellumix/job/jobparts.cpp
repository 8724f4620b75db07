/*
 * Puts the typesetting job's parts over the view parts it is given, and hands the result back.
 */
#include "vellumix/job/jobparts.h"

#include "markweft/logging.h"
#include "vellumix/job/projectscript.h"
#include "vellumix/job/scriptsnippets.h"
#include "vellumix/job/texpert.h"
#include "vellumix/services/errors.h"

namespace vellumix {

ViewParts withJob(ViewParts parts) {
  try {
    parts.expertOptions = texpertTable().options;
  } catch (const Error& e) {
    MW_WARNING(markweft::getLogger("vellumix.jobparts"), std::string("No expert options: ") + e.what());
  }
  // Set outside the try block, so a failure to load the options does not cost these two.
  parts.scriptClass = [](std::string_view name) { return scriptClass(name); };
  parts.projectScript = projectScript;
  return parts;
}

}  // namespace vellumix
