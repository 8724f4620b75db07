// Picture checks: an input holds "picInfo.txt", then (after a line "%%")
// "picChecks.txt".  Both are read, an image is shown and stored, the credits
// and filters asked, and the files written and read again: what was written
// must read the same (a file that could not be read is never written over).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "fuzzing.h"
#include "markweft/utils.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/editors/picchecks.h"
#include "vellumix/services/project.h"

namespace fs = std::filesystem;

namespace {

vellumix::ViewModel& model() {
  static std::ostringstream console;
  static vellumix::ViewModel* m = [] {
    auto* vm = new vellumix::ViewModel(std::make_shared<vellumix::ProjectList>(),
                                       std::make_shared<vellumix::IniDocument>(), "/nonexistent");
    vm->setConsole(console);
    vm->cfgid = "Default";
    return vm;
  }();
  return *m;
}

vellumix::PicChecks make(const fs::path& dir) {
  vellumix::PicChecks c(model(), {.imageId = {}, .seriesCodes = std::vector<std::string>{"va", "vp"}});
  c.init(dir);
  return c;
}

// Whether the file reads as the picture checks read it.
bool readable(const fs::path& file) {
  try {
    (void)vellumix::IniDocument::read(file);
    return true;
  } catch (const vellumix::Error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Copies: a lambda may not capture structured bindings (clang).
  auto parts = fuzzing::splitAt(fuzzing::bytes(data, size), "\n%%\n");
  const std::string shared(parts.first), cfg(parts.second);
  fs::path dir = fuzzing::scratchDir() / "checks";
  fs::remove_all(dir);
  fs::create_directories(dir / "Default");
  markweft::writeFileBytes(dir / "picInfo.txt", shared);
  markweft::writeFileBytes(dir / "Default/picChecks.txt", cfg);
  const bool sharedRead = readable(dir / "picInfo.txt"), cfgRead = readable(dir / "Default/picChecks.txt");
  fuzzing::expectErrors([&] {
    auto checks = make(dir);
    auto ids = checks.cfgShared().sections();
    for (const auto& id : checks.cfgProject().sections()) ids.push_back(id);
    for (const auto& id : ids) {
      (void)checks.getCreditInfo(id);
      for (int level = 0; level < 4; ++level) (void)checks.filter(id, level);
    }
    if (!ids.empty()) {
      checks.loadpic(ids.front() + ".jpg");
      checks.savepic();
      checks.setMultiCreditOverlays({ids.front(), std::nullopt}, "credit", "bl,0,None", ids.front());
    }
    checks.writeCfg(dir, "Default");
    // A file that could not be read is left as it was, so only the stores
    // that were read are compared.
    auto back = make(dir);
    if ((sharedRead && !(back.cfgShared() == checks.cfgShared())) ||
        (cfgRead && !(back.cfgProject() == checks.cfgProject()))) {
      std::string texts = checks.cfgShared().write() + checks.cfgProject().write() + "----\n" +
                          back.cfgShared().write() + back.cfgProject().write();
      std::fprintf(stderr, "Picture checks read back differently:\n");
      std::fwrite(texts.data(), 1, texts.size(), stderr);
      std::abort();
    }
  });
  return 0;
}
