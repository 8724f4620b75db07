// Building and reading a configuration over the program's whole key map: a
// model with a value for every key (as a configuration that was saved once
// holds them) makes its configuration (createConfig, what every save does
// first) and loads it again (loadConfig, what opening does).  Run by hand
// from build/bench/.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/view.h"

namespace {

namespace fs = std::filesystem;
using vellumix::IniDocument;

// A model with the fixture project WEBT open and a value for every key.
struct FullModel {
  testsupport::TempDir tree;
  std::ostringstream out;
  std::unique_ptr<vellumix::ViewModel> model = fixtures::makeModel(out);

  FullModel() {
    fixtures::copyHostProjects(tree.path(), {"WEBT"});
    fixtures::openProject(*model, tree.path(), "WEBT");
    for (const auto& info : vellumix::ModelMap::table()) {
      if (!info.widget) continue;
      std::string_view wid = *info.widget;
      if (wid.starts_with("s_")) model->set(wid, 1.5);
      else if (wid.starts_with("c_")) model->set(wid, true);
      else if (!wid.starts_with("bl_")) model->set(wid, std::string("text"));
    }
  }
};

void BM_CreateConfig(benchmark::State& state) {
  FullModel m;
  for (auto _ : state) benchmark::DoNotOptimize(m.model->createConfig());
}
BENCHMARK(BM_CreateConfig)->Unit(benchmark::kMicrosecond);

void BM_LoadConfig(benchmark::State& state) {
  FullModel m;
  IniDocument config = m.model->createConfig();
  for (auto _ : state) m.model->loadConfig(config);
}
BENCHMARK(BM_LoadConfig)->Unit(benchmark::kMicrosecond);

}  // namespace
