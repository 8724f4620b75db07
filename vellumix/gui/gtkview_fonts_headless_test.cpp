// The radio buttons of the assembled UI definition reach the window's radio
// handler.  Needs no display: the file is read as text.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "markweft/utils.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/windowlogic/uidef.h"

namespace vellumix {
namespace {

const UiDefinition& assembled() {
  static const UiDefinition def = [] {
    auto path = uiDefinitionFile();
    return rewriteUiDefinition(markweft::readFileBytes(path.string()), UiRewriteOptions{}, path.string());
  }();
  return def;
}

// Every member of a radio group that holds a setting (and of the custom
// cross-reference group, which the file picker sets) runs onRadioChanged
// when it toggles: its group's dependent controls follow and the
// configuration is marked changed.
TEST(RadioWiring, EverySettingRadioRunsTheRadioHandler) {
  std::set<std::string> groups{"r_xrSource"};
  for (const auto& k : ModelMap::table())
    if (k.widget && k.widget->starts_with("r_")) groups.emplace(*k.widget);
  // The picture resolution is connected in code to the picture editor's
  // own radio handler; the import dialog's choices are read by its own
  // handlers when it runs.
  for (const char* own : {"r_pictureRes", "r_impSource", "r_impTarget", "r_impPics"}) groups.erase(own);
  std::map<std::string, std::set<std::string>> toggled;
  for (const auto& sig : assembled().signals)
    if (sig.name == "toggled") toggled[sig.object].insert(sig.handler);
  int checked = 0;
  for (const auto& [group, members] : assembled().radios) {
    if (!groups.contains("r_" + group)) continue;
    for (const auto& m : members) {
      const std::string id = "r_" + group + "_" + m;
      EXPECT_TRUE(toggled[id].contains("onRadioChanged")) << id;
      ++checked;
    }
  }
  EXPECT_GT(checked, 30);
}

// Options whose change needs more than the common toggle run their own
// handler.
TEST(RadioWiring, OptionsRunTheirOwnHandlers) {
  std::map<std::string, std::set<std::pair<std::string, std::string>>> connected;
  for (const auto& sig : assembled().signals) connected[sig.object].emplace(sig.name, sig.handler);
  const struct {
    const char* id;
    const char* signal;
    const char* handler;
  } cases[] = {
      {"c_frontmatter", "toggled", "onLocalFRTclicked"},
      {"c_makeCoverPage", "toggled", "onLocalFRTclicked"},
      {"fcb_textDirection", "changed", "onDirectionChanged"},
      {"c_processScript", "toggled", "onProcessScriptClicked"},
      {"c_interlinear", "toggled", "onInterlinearClicked"},
      {"c_lockXeTeXLayout", "toggled", "onlockXeTeXLayoutClicked"},
      {"c_lockUI4Layout", "toggled", "onlockUI4LayoutClicked"},
  };
  for (const auto& c : cases) EXPECT_TRUE(connected[c.id].contains({c.signal, c.handler})) << c.id << " " << c.handler;
}

}  // namespace
}  // namespace vellumix
