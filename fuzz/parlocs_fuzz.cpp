// Paragraph-location files: the page model read from them (forwards and
// right to left) and its page queries, which must hold on any input.  The
// regression inputs hold both forms of the paragraph records: the short
// \@ps/\@pe the package writes and \@parstart/\@parend/\@parlen of files
// written by earlier versions.
#include "fuzzing.h"
#include "vellumix/output/parlocs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto path = fuzzing::writeScratch("in.parlocs", fuzzing::bytes(data, size));
  for (bool rtl : {false, true}) {
    vellumix::Paragraphs m;
    m.readParlocs(path, rtl);
    for (int p = 0; p <= m.numPages() + 1; ++p) {
      (void)m.getParas(p, true);
      (void)m.getyrects(p, 100);
      (void)m.getParasByColumnOrParref(p, nullptr, 2);
      (void)m.get_folio(p);
      m.load_page(p);
      (void)m.findPos(p, 100, 400, 300.0);
    }
    for (auto& [e, r] : m.getRects()) (void)m.getParasByColumnOrParref(std::nullopt, e);
  }
  fuzzing::expectErrors([&] { (void)vellumix::readpts(fuzzing::bytes(data, size)); });
  return 0;
}
