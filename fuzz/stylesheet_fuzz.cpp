// Stylesheets (.sty): read plain and with categories, written back, layered
// over a base sheet, and made into the marker grammar of a small book that is
// parsed and written back; and the check the print makes of a sheet's
// records before TeX reads them.
#include <cstdlib>
#include <memory>
#include <sstream>

#include "fuzzing.h"
#include "markweft/grammar.h"
#include "markweft/usxmodel.h"
#include "vellumix/job/stylechecks.h"
#include "vellumix/textprep/stylesheet.h"

namespace {

constexpr const char* base = R"(\Marker p
\StyleType Paragraph
\OccursUnder c

\Marker zx
\StyleType Character
\OccursUnder p
\Endmarker zx*
)";

constexpr const char* book = R"(\id GEN test
\c 1
\p^95
\v 1 In the \zx beginning\zx* \w word|lemma="a"\w*.
\zq1 A line
\v 2 More\f + \fr 1:2 \ft note\f*
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    vellumix::StyParseOptions opts;
    opts.categories = true;
    opts.srcname = "fuzz";
    const auto recs = vellumix::simple_parse(text, opts);
    std::ostringstream out;
    vellumix::out_sty(recs, out);
    (void)vellumix::simple_parse(out.str());
  });
  fuzzing::expectErrors([&] {
    vellumix::Sheets sheets;
    std::istringstream basein{std::string(base)};
    sheets.appendfh(basein, "base");
    std::istringstream in{std::string(text)};
    sheets.appendfh(in, "fuzz");
    sheets.cleanup();
    auto grammar = vellumix::createGrammar(sheets);
    markweft::ReadOptions opts;
    opts.informat = "usfm";
    opts.grammar = grammar;
    opts.tagger = vellumix::lmoxTagger();
    auto doc = markweft::readFile(markweft::Source::text(book), opts);
    if (doc) (void)doc->outUsfm();
  });
  // Every problem names the sheet and a line of it.
  for (const std::string& p : vellumix::stylesheetProblems(text, "fuzz.sty"))
    if (!p.starts_with("fuzz.sty, line ")) std::abort();
  return 0;
}
