// What a user types into the preview: the page number, the zoom field, a
// new picture anchor and a "Save As" name.  Each answer must keep its
// promises: a page index within the document, a zoom within its limits, an
// anchor with no ":" left, a name ending in ".pdf".
#include <cstdlib>

#include "fuzzing.h"
#include "markweft/ustring.h"
#include "vellumix/app/preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace preview = vellumix::preview;
  const std::string_view text = fuzzing::bytes(data, size);
  if (std::optional<int> page = preview::typedPage(text)) {
    int index = preview::typedPageIndex(*page, 40);
    if (index < 1 || index > 40) std::abort();
  }
  if (std::optional<int> pct = preview::zoomPercent(text)) {
    if (*pct < 30 || *pct > 800) std::abort();
  }
  preview::AnchorCheck anchor = preview::checkAnchor(text);
  if (anchor.text.find(':') != std::string::npos || anchor.text.size() != text.size()) std::abort();
  std::string name = preview::saveAsName(std::string(text));
  if (markweft::lower(name.substr(name.size() - 4)) != ".pdf") std::abort();
  return 0;
}
