// A configuration's own stylesheet (vellumix.sty, also from imported
// settings) read by the style model and written as its differences from a
// small base, three times over.  The second and third texts must be the same:
// a first writing may lose what a stylesheet cannot hold (numbers beyond three
// decimals, so a Raise of 1e-99 is written as 0 and then dropped), but
// nothing may drift from one saving to the next.
//
// The same text as a configuration's vellumix.sty file: saved unchanged it
// must come out byte for byte as it went in; after an edit of one marker's
// font size the saved file must read back with that size.
//
// The same text as a base stylesheet, in a model whose layers its reading
// consults (fonts, lengths in em): read through a reading that could be
// kept, it must give the records, in their order, that reading it anew
// gives.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "fuzzing.h"
#include "fuzzmodel.h"
#include "markweft/ustring.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/editors/stylevalues.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"

namespace {

std::string written(vellumix::StyleEditor& se, const std::string& text) {
  se.basesheet["p"].set("fontsize", 1.0);
  se.basesheet["p"].set("textproperties", vellumix::SettingList{"paragraph", "publishable"});
  se.basesheet["q"].set("leftmargin", 0.5);
  std::istringstream in(text);
  se.loadfh(in);
  se.test_constraints(se.sheet);
  std::ostringstream out;
  se.output_diffile(out);
  return out.str();
}

std::string ownFile(vellumix::StyleEditor& se) {
  std::ostringstream out;
  se.output_ownfile(out);
  return out.str();
}

void keptAsWritten(std::string_view text) {
  auto path = fuzzing::writeScratch("vellumix.sty", text);
  vellumix::StyleEditor se(fuzzing::quietModel());
  se.load({path});
  std::string saved = ownFile(se);
  if (markweft::isValidUtf8(text) && saved != text) {
    std::fprintf(stderr, "An unchanged stylesheet was written differently:\n%s", saved.c_str());
    std::abort();
  }
  // One plain marker of the file gets a new font size.
  std::optional<std::string> mkr;
  for (const auto& [m, rec] : se.sheet)
    if (!m.empty() && !vellumix::isAlias(m) && !rec.contains("zderived") && !markweft::isBlank(m)) mkr = m;
  if (!mkr) return;
  se.setval(*mkr, "fontsize", 0.75, vellumix::StyleSetOptions{});
  path = fuzzing::writeScratch("vellumix.sty", ownFile(se));
  vellumix::StyleEditor back(fuzzing::quietModel());
  back.load({path});
  if (!(back.getval(*mkr, "fontsize") == vellumix::SettingValue(0.75))) {
    std::fprintf(stderr, "An edited font size of %s did not read back\n", mkr->c_str());
    std::abort();
  }
}

// The base layer a file gives as a base stylesheet: read anew, or through
// a reading that could be kept.
vellumix::StyleLayer baseLayer(const std::filesystem::path& path, bool anew) {
  vellumix::keepStyleSheetReadings(!anew);
  vellumix::StyleEditor se(fuzzing::quietModel());
  se.sheet["p"].set("fontname", std::string("Some Face"));
  se.sheet["p"].set("fontsize", 0.5);
  se.sheet["v"].set("fontsize", 0.0);
  se.basesheet["q"].set("fontname", std::string("Other Face"));
  se.basesheet["q"].set("italic", true);
  se.reset(path);
  return se.basesheet;
}

void baseAsRead(std::string_view text) {
  auto path = fuzzing::writeScratch("base.sty", text);
  vellumix::StyleLayer anew = baseLayer(path, true), kept = baseLayer(path, false);
  bool same = anew.size() == kept.size();
  for (auto a = anew.begin(), b = kept.begin(); same && a != anew.end(); ++a, ++b) {
    same = a->first == b->first && a->second.keys() == b->second.keys();
    for (const auto& [k, v] : a->second)
      if (same && !(v == *b->second.getptr(k))) same = false;
    if (!same) std::fprintf(stderr, "A base stylesheet read differently from its reading: %s\n", a->first.c_str());
  }
  if (!same) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    vellumix::StyleEditor first(fuzzing::quietModel()), second(fuzzing::quietModel()), third(fuzzing::quietModel());
    std::string once = written(first, std::string(fuzzing::bytes(data, size)));
    std::string twice = written(second, once);
    std::string thrice = written(third, twice);
    if (twice != thrice) {
      std::fprintf(stderr, "A stylesheet read back differently:\n%s----\n%s", twice.c_str(), thrice.c_str());
      std::abort();
    }
  });
  fuzzing::expectErrors([&] { keptAsWritten(fuzzing::bytes(data, size)); });
  fuzzing::expectErrors([&] { baseAsRead(fuzzing::bytes(data, size)); });
  return 0;
}
