// The layout analysis behind `vellumix-layout --xdv`: an XDV file read with
// the positioned reader, the fonts it names opened, its glyph runs made into
// the lines of a page model, and the findings (wide spaces, letter-spacing,
// collisions, rivers) written as the tool writes them.  The input is the
// XDV file; an input holding a line "%%xdv" is a paragraph-location file
// before it and the XDV file after it, else a model of three pages of one
// paragraph each stands in.  Lines are analysed by boxes and by outlines.
#include "fuzzing.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/output/spacing_oddities.h"

namespace {

// Each page 400 x 800 bp with one paragraph at x 50..350, y 100..700 from
// the page top.
std::string standInParlocs() {
  std::string out;
  for (int p = 1; p <= 3; ++p) {
    const std::string n = std::to_string(p);
    out += "\\@pgstart{" + n + "}{" + n + "}{400bp}{800bp}\n"
           "\\@colstart{600bp}{0pt}{300bp}{50bp}{700bp}\n"
           "\\@parstart{JON 1." + n + "}{x}{p}{12bp}{0}{688bp}\n"
           "\\@parend{0}{120bp}{100bp}\n"
           "\\@parlen{JON 1." + n + "}{1}{50}{p}\n"
           "\\@colstop{50bp}{100bp}\n"
           "\\@parpageend{0}{0}{0}\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzzing::bytes(data, size), sep = "\n%%xdv\n";
  const bool both = in.find(sep) != std::string_view::npos;
  auto [first, rest] = fuzzing::splitAt(in, sep);
  const auto parlocs = fuzzing::writeScratch("job.parlocs", both ? std::string(first) : standInParlocs());
  const auto xdv = fuzzing::writeScratch("job.xdv", both ? rest : in);
  for (bool outlines : {false, true}) {
    vellumix::Paragraphs model;
    model.readParlocs(parlocs, false);
    fuzzing::expectErrors([&] {
      vellumix::analyseLayout(xdv, model, 0.5, 10, outlines);
      (void)vellumix::pageModelJson(model, vellumix::FindingsOptions{3.0, 0.5, {}});
    });
  }
  return 0;
}
