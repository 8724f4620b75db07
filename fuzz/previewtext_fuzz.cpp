// What a user types into the preview: the page number, the zoom field, a
// new picture anchor (also as the anchor dialog checks it) and a "Save As"
// name; and the markup of a folder link.  Each answer must keep its
// promises: a page index within the document, a zoom within its limits, an
// anchor with no ":" left and OK allowed only for a valid one, a name
// ending in ".pdf", a link target no longer than the markup.
#include <cstdlib>

#include "fuzzing.h"
#include "markweft/ustring.h"
#include "vellumix/windowlogic/preview.h"
#include "vellumix/windowlogic/uiport.h"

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
  vellumix::MemoryUiPort ui;
  for (const char* id : {"t_newAnchor", "l_newAnchorMsg", "btn_anc_ok"}) ui.add(id);
  ui.set("t_newAnchor", std::string(text));
  preview::AnchorCheck typed = preview::anchorKeyRelease(ui, [](const std::string& a) { return a.size() % 2 == 0; });
  if (ui.isSensitive("btn_anc_ok") != (typed.valid && typed.text.size() % 2 != 0)) std::abort();
  if (std::optional<std::string> href = preview::firstHref(text)) {
    if (href->size() > text.size()) std::abort();
  }
  std::string name = preview::saveAsName(std::string(text));
  if (markweft::lower(name.substr(name.size() - 4)) != ".pdf") std::abort();
  return 0;
}
