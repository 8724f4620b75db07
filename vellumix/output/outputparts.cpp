#include "vellumix/output/outputparts.h"

#include "vellumix/output/getfiles.h"

namespace vellumix {

ViewParts withOutput(ViewParts parts) {
  parts.xdvFiles = [](const std::filesystem::path& xdv) {
    XdvFiles found = procxdv(xdv);
    return XdvFileNames{std::move(found.fonts), std::move(found.pics)};
  };
  return parts;
}

}  // namespace vellumix
