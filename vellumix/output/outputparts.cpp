/*
 * Plugs output finishing into a ViewParts value: several slots are set here, then withReport and
 * withDiffPdf each take the whole value and hand one back, and the last goes to the caller.
 */
#include "vellumix/output/outputparts.h"

#include "vellumix/output/colouring.h"
#include "vellumix/output/finishing.h"
#include "vellumix/output/getfiles.h"
#include "vellumix/output/pdfdiff.h"
#include "vellumix/output/report.h"
#include "vellumix/pdf/pdfdoc.h"

namespace vellumix {

ViewParts withOutput(ViewParts parts) {
  // The scan's result is a local, so its fonts and pics can be moved out.
  parts.xdvFiles = [](const std::filesystem::path& xdv) {
    XdvFiles found = procxdv(xdv);
    return XdvFileNames{std::move(found.fonts), std::move(found.pics)};
  };
  parts.finishPdf = procpdf;
  parts.finishingAhead = finishingAhead;
  parts.colourXdv = [](const std::filesystem::path& in, const std::filesystem::path& out) { procxdv(in, out); };
  parts.sanitisePdf = [](const std::filesystem::path& in, const std::filesystem::path& out, bool forced) {
    return sanitise(in, out, forced);
  };
  parts = withReport(std::move(parts));
  parts = withDiffPdf(std::move(parts));
  return parts;
}

}  // namespace vellumix
