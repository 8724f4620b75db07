// Texts a user types that the print job reads or writes: a fill-in text
// over a small dictionary, a length and a page height, and the same text
// escaped for TeX and for a PDF string.  The escapes must hold no character
// TeX or PDF would act on.
#include <cctype>
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/job/dimension.h"
#include "vellumix/job/fillin.h"
#include "vellumix/job/texescape.h"
#include "vellumix/job/texmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzing::bytes(data, size);
  vellumix::TexModel tm(nullptr, nullptr);
  tm.set("paper/width", std::string(bytes));
  tm.set("paper/height", std::string(bytes));
  tm.set("list", vellumix::SettingList{"a", "b"});
  fuzzing::expectErrors([&] { (void)vellumix::fillIn(bytes, tm); });
  fuzzing::expectErrors([&] { (void)vellumix::Dimension(bytes, "mm").asunits("in"); });
  (void)tm.getTextBlockSize();
  (void)tm.headerChoiceTeX(bytes);

  for (char c : vellumix::texEscape(bytes))
    if (c == '{' || c == '}' || c == '%' || c == '$' || c == '&' || c == '#' || c == '^' || c == '_' || c == '~' ||
        c == '\n' || c == '\r')
      std::abort();
  std::string pdf = vellumix::pdfTextString(bytes);
  if (pdf.size() < 6 || pdf.substr(0, 5) != "<FEFF" || pdf.back() != '>') std::abort();
  for (std::size_t i = 1; i + 1 < pdf.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(pdf[i]))) std::abort();
  return 0;
}
