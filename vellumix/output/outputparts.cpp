#include "vellumix/output/outputparts.h"

#include "vellumix/output/getfiles.h"
#include "vellumix/output/pdfdiff.h"
#include "vellumix/output/report.h"

namespace vellumix {

ViewParts withOutput(ViewParts parts) {
  parts.xdvFiles = [](const std::filesystem::path& xdv) {
    XdvFiles found = procxdv(xdv);
    return XdvFileNames{std::move(found.fonts), std::move(found.pics)};
  };
  parts = withReport(std::move(parts));
  parts = withDiffPdf(std::move(parts));
  return parts;
}

}  // namespace vellumix
