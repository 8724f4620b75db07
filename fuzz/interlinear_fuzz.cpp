// The host's interlinear work: the lexicon ("Lexicon.xml"), then after a NUL
// a book's interlinear file, then after another NUL the book's USFM (a small
// Genesis when there is none).  The glosses of the book are read in two
// languages and the glossed book is written as USFM; the verses gathered as
// not approved are written as references.
#include <string>

#include "fuzzing.h"
#include "markweft/utils.h"
#include "vellumix/textprep/interlinear.h"
#include "vellumix/textprep/usxutils.h"

namespace {

constexpr std::string_view genesis =
    "\\id GEN Test\n\\c 1\n\\s Creation\n\\p\n\\v 1 In the beginning God created.\n"
    "\\v 2 The earth was empty,\nand dark.\n\\c 2\n\\p\n\\v 1 Heavens finished.\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [lexicon, rest] = fuzzing::splitAt(fuzzing::bytes(data, size), std::string_view("\0", 1));
  const auto [book, usfm] = fuzzing::splitAt(rest, std::string_view("\0", 1));
  const auto dir = fuzzing::scratchDir() / "interlinear";
  std::filesystem::create_directories(dir / "Interlinear_en");
  fuzzing::writeScratch("interlinear/Lexicon.xml", lexicon);
  fuzzing::writeScratch("interlinear/Interlinear_en/Interlinear_en_GEN.xml", book);
  const std::string text(usfm.empty() ? genesis : usfm);
  for (const char* lang : {"en", "fr"}) {
    fuzzing::expectErrors([&] {
      vellumix::Interlinear il(lang, dir);
      auto doc = vellumix::Usfm::readfile(markweft::Source::text(text), {.informat = "usfm"});
      if (!doc) return;
      il.convertBk("GEN", *doc, {.mrk = "rb", .keep_punct = std::string_view(lang) == "en"});
      (void)doc->asUsfm();
      for (const auto& r : il.fails) (void)r->str();
    });
  }
  return 0;
}
