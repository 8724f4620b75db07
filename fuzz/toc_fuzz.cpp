// Contents files written by the macro package: reading, every variant table
// and their TeX must hold on any input.  The text is decoded as the
// program decodes the file (undecodable bytes dropped).  The same bytes as
// a book file of a job: the table known before the first pass.
#include "fuzzing.h"
#include "markweft/ustring.h"
#include "vellumix/job/toc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellumix::TOC toc = vellumix::TOC::fromText(
      markweft::decodeUtf8(fuzzing::bytes(data, size), markweft::DecodeErrorMode::Ignore));
  (void)vellumix::generateTex(toc.createtocvariants());
  const std::filesystem::path book = fuzzing::writeScratch("book.sfm", fuzzing::bytes(data, size));
  (void)fuzzing::writeScratch("frt.sfm", "\\id FRT\n\\ztoc|main\\*\n");
  if (std::optional<std::string> first =
          vellumix::tocBeforeFirstPass("\\lmoxfile{frt.sfm}\n\\lmoxfile{book.sfm}\n", book.parent_path()))
    (void)vellumix::generateTex(vellumix::TOC::fromText(*first).createtocvariants());
  return 0;
}
