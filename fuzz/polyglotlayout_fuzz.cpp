// What a user types into the diglot page: the layout string (checked and
// previewed against a table of texts), a colour and a number in the table.
// A valid layout draws at least one page whose cells are all codes of the
// table, each no wider than 100 pixels; a refused one draws nothing and
// says why; a colour that reads is "#" and six lower-case hex digits.
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/windowlogic/polyglotlayout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellumix;
  const std::string_view text = fuzzing::bytes(data, size);
  std::vector<PolyRow> rows;
  for (std::string_view spec : {"L1", "R1", "A2", "B2"}) {
    PolyRow r;
    r.code = std::string(spec.substr(0, 1));
    r.pg = std::string(spec.substr(1, 1));
    r.fraction = r.pg == "1" ? 50 : 30;
    rows.push_back(r);
  }
  for (std::size_t n : {2u, 4u}) {
    std::vector<PolyRow> some(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n));
    auto [ok, message] = validateLayout(text, some);
    if (message.empty()) std::abort();
    LayoutPreview p = layoutPreview(text, some);
    if (ok != !p.error || (ok && p.pages.empty()) || (!ok && !p.pages.empty())) std::abort();
    for (const LayoutPage& page : p.pages)
      for (const LayoutCell& c : page.cells)
        if (!rowOfCode(some, c.code) || c.width < 0 || c.width > 100) std::abort();
  }
  if (std::optional<std::string> hex = hexColour(text)) {
    if (hex->size() != 7 || (*hex)[0] != '#') std::abort();
    for (char c : hex->substr(1))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
  }
  if (std::optional<double> v = parsePolyNumber(text); v && !(*v == *v)) std::abort();
  return 0;
}
