// A configuration as the view model reads it: the input's pieces, split at
// NULs, are "vellumix.cfg" of the configuration Default, its
// "vellumix_override.cfg" and the project's "vellumix_project.cfg" (a piece
// that is missing leaves its file out).  The configuration is read (upgraded,
// loaded, the override files laid over it), its expert options written as
// TeX, saved and read again.  Each input gets a fresh model and a fresh
// project folder.
#include <memory>
#include <sstream>
#include <system_error>

#include "fuzzing.h"
#include "vellumix/model/config.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/texpert.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view nul("\0", 1);

// The program's parts, with its expert options.
vellumix::ViewParts parts() { return vellumix::withJob(); }

void write(const fs::path& file, std::string_view data) {
  fuzzing::writeScratch(fs::relative(file, fuzzing::scratchDir()).string(), data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool fonts = (vellumix::initFontCache(true), true);
  (void)fonts;
  const auto [cfg, rest] = fuzzing::splitAt(fuzzing::bytes(data, size), nul);
  const bool hasOverride = !rest.empty();
  const auto [overrides, project] = fuzzing::splitAt(rest, nul);

  const fs::path prjdir = fuzzing::scratchDir() / "FUZ";
  const fs::path cfgdir = prjdir / "shared/vellumix/Default";
  std::error_code ec;
  fs::remove_all(prjdir, ec);
  fs::create_directories(cfgdir);
  write(cfgdir / vellumix::ConfigFileName, cfg);
  if (hasOverride) write(cfgdir / vellumix::OverrideFileName, overrides);
  if (!project.empty()) write(cfgdir.parent_path() / vellumix::ProjectOverrideFileName, project);

  std::ostringstream console;
  fuzzing::expectErrors([&] {
    vellumix::ViewModel model(std::make_shared<vellumix::ProjectList>(), std::make_shared<vellumix::IniDocument>(),
                              "/nonexistent", nullptr, parts());
    model.setConsole(console);
    model.project = vellumix::Project(vellumix::ProjectDir{"FUZ", "0123456789ABCDEF0123456789ABCDEF", prjdir.string()});
    model.cfgid = "Default";
    if (model.readConfig() < 0) return;
    (void)vellumix::TeXpert::generateTeX(model);
    (void)model.createConfig().write();
    model.writeConfig(std::nullopt, true);
    (void)model.readConfig();
  });
  return 0;
}
