// The picture page's typed texts: an anchor as typed, position codes read
// into the form and composed back, location keys, credit-box and sidebar
// position settings, an image set's reference text as the picker's choice
// becomes a picture; then the input as a book file for the sidebar
// category scan.  Codes the form reads must compose back to a code the
// form reads the same way.
#include <cstdlib>

#include "fuzzing.h"
#include "markweft/reference.h"
#include "vellumix/editors/picform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellumix::picform;
  std::string_view in = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    (void)normaliseAnchor(in);
    for (const char* size : {"col", "span", "page", "full"}) {
      PgposForm f = splitPgpos(in, size);
      std::string code = composePgpos(f.pgpos, f.hpos, f.nlines);
      PgposForm again = splitPgpos(code, size);
      if (composePgpos(again.pgpos, again.hpos, again.nlines) != code) std::abort();
      (void)getLocnKey(2, size, in);
      (void)locCell(getLocnKey(1, size, code));
    }
    if (auto box = parseCreditBox(in)) {
      if (!parseCreditBox(creditBoxText(*box))) std::abort();
    }
    if (auto pos = parseSbPosition(in)) (void)sbPositionCode(pos->pgpos, pos->hpos, pos->count, true);
    (void)removeBookFromList(in, "XXM");
    auto env = std::make_shared<markweft::Environment>();
    env->nobook = true;
    if (auto fields = pickedPicture("ab00001", std::string(in), "title", env)) {
      // A picture is always anchored at a verse of a book.
      if (fields->empty() || fields->front().first != "anchor" || fields->front().second.find('.') == std::string::npos)
        std::abort();
    }
    (void)scanCategories({fuzzing::writeScratch("book.SFM", in)});
  });
  return 0;
}
