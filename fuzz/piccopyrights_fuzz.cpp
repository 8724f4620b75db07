// The picture rights data ("picCopyrights.json"), as a project's own file
// laid over the program's: read, then used as the picture pages use it (the
// pattern of series names, media of a few file names).
#include <memory>
#include <sstream>

#include "fuzzing.h"
#include "markweft/utils.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/project.h"

namespace {

vellumix::ViewModel& model() {
  static std::ostringstream console;
  static vellumix::ViewModel* m = [] {
    auto tree = fuzzing::scratchDir() / "tree";
    std::filesystem::create_directories(tree / "PRJ" / "shared" / "vellumix");
    markweft::writeFileBytes(tree / "PRJ" / "01GENPRJ.SFM", "\\id GEN\n");
    auto trees = std::make_shared<vellumix::ProjectList>();
    trees->addTreedir(tree.string());
    auto* vm = new vellumix::ViewModel(trees, std::make_shared<vellumix::IniDocument>(), "/nonexistent");
    vm->setConsole(console);
    vm->project = trees->findProject("PRJ");
    return vm;
  }();
  return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellumix::ViewModel& m = model();
  if (!m.project) return 0;
  markweft::writeFileBytes(std::filesystem::path(m.project->srcPath()) / "picCopyrights.json",
                           fuzzing::bytes(data, size));
  fuzzing::expectErrors([&] {
    (void)m.readCopyrights(true);
    (void)m.getPicRe();
    for (const char* name : {"va00001.jpg", "_AB12345b.tif", "x.png", "vs1.jpg"}) {
      (void)m.picMedia(name);
      (void)m.picMedia(name, "pw");
    }
  });
  return 0;
}
