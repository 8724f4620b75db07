// Cross-reference lists: the same bytes read as a ".xrf", a ".xre" and an
// ".xml" list, each list then turned into the notes of a book with a verse
// bridge, in the trigger file's text.
#include <filesystem>

#include "fuzzing.h"
#include "markweft/utils.h"
#include "vellumix/textprep/kestro.h"
#include "vellumix/textprep/usxutils.h"
#include "vellumix/textprep/xrefs.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* book = "\\id GEN\n\\c 1\n\\p\n\\v 1 a\n\\v 2-4 b\n\\c 2\n\\p\n\\v 1 c\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzing::bytes(data, size);
  const fs::path cache = fuzzing::scratchDir() / "xrefcache";
  for (const char* ext : {".xrf", ".xre", ".xml"}) {
    std::error_code ec;
    fs::remove_all(cache, ec);
    fuzzing::expectErrors([&] {
      vellumix::XrefsSpec spec;
      spec.custom = fuzzing::writeScratch(std::string("list") + ext, bytes);
      spec.cacheDir = cache;
      spec.listsize = 3;
      spec.shortrefs = ext[2] == 'r';
      spec.shownums = true;
      vellumix::Xrefs xrefs(spec);
      auto doc = vellumix::Usfm::readfile(markweft::Source::text(book), {.informat = "usfm"});
      for (const char* bk : {"GEN", "JON"}) {
        vellumix::Triggers triggers;
        xrefs.process(bk, triggers, std::string_view(bk) == "GEN" && doc ? &*doc : nullptr);
        (void)vellumix::triggersText(triggers, bk);
      }
    });
  }
  return 0;
}
