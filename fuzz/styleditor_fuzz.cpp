// A configuration's own stylesheet (vellumix.sty, also from imported
// settings) read by the style model and written as its differences from a
// small base, three times over.  The second and third texts must be the same:
// a first writing may lose what a stylesheet cannot hold (numbers beyond three
// decimals, so a Raise of 1e-99 is written as 0 and then dropped), but
// nothing may drift from one saving to the next.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "fuzzing.h"
#include "vellumix/app/ini.h"
#include "vellumix/app/view.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"

namespace {

vellumix::ViewModel& model() {
  static std::ostringstream console;
  static vellumix::ViewModel* m = [] {
    vellumix::initFontCache(true);
    auto* vm = new vellumix::ViewModel(std::make_shared<vellumix::ProjectList>(),
                                       std::make_shared<vellumix::IniDocument>(), "/nonexistent");
    vm->setConsole(console);
    return vm;
  }();
  return *m;
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    vellumix::StyleEditor first(model()), second(model()), third(model());
    std::string once = written(first, std::string(fuzzing::bytes(data, size)));
    std::string twice = written(second, once);
    std::string thrice = written(third, twice);
    if (twice != thrice) {
      std::fprintf(stderr, "A stylesheet read back differently:\n%s----\n%s", twice.c_str(), thrice.c_str());
      std::abort();
    }
  });
  return 0;
}
