// The Strong's index: an input is a Strong's list, its information file, the
// host's term renderings and word analyses, separated by lines "%%".  The
// index is loaded, its numbers' search patterns made and used on a book,
// and the index book written.
#include <filesystem>

#include "fuzzing.h"
#include "markweft/utils.h"
#include "vellumix/textprep/strongs.h"
#include "vellumix/textprep/usxutils.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzing::bytes(data, size);
  // Plain variables, not structured bindings: the lambda below uses them.
  const auto first = fuzzing::splitAt(bytes, "\n%%\n");
  const auto second = fuzzing::splitAt(first.second, "\n%%\n");
  const auto third = fuzzing::splitAt(second.second, "\n%%\n");
  const std::string_view list = first.first, info = second.first, renderings = third.first, analyses = third.second;
  const fs::path dir = fuzzing::scratchDir() / "strongs";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  fuzzing::expectErrors([&] {
    fuzzing::writeScratch("strongs/strongs.xml", list);
    fuzzing::writeScratch("strongs/strongs_info.xml", info);
    vellumix::XrefSourceOptions o;
    o.cacheDir = dir / "cache";
    o.shownums = true;
    vellumix::StrongsXrefs index(dir / "strongs.xml", o,
                                 {.localfile = fuzzing::writeScratch("strongs/TermRenderings.xml", renderings),
                                  .wanal = fuzzing::writeScratch("strongs/WordAnalyses.xml", analyses)});
    for (const auto& [num, rec] : index.strongs) (void)index.addregexes(num, num.size() % 2 ? "Thai" : "");
    auto doc = vellumix::Usfm::readfile(
        markweft::Source::text("\\id RUT\n\\c 1\n\\p\n\\v 1 In the days \\w of|x\\w* the judges\n\\v 2-3 Elimelech\n"),
        {.informat = "usfm"});
    if (doc) doc->addStrongs(index, false);
    vellumix::StrongsIndexOptions io;
    io.indexchars = std::vector<std::string>{"a", "e", "j"};
    (void)index.indexText("XXS", 2, false, io);
  });
  return 0;
}
