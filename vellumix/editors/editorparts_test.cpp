#include "vellumix/editors/editorparts.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/settingtesting.h"
#include "support/testsupport.h"
#include "vellumix/app/ini.h"
#include "vellumix/app/view.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/services/project.h"

namespace vellumix {
namespace {

using testsupport::writeFile;

TEST(EditorParts, TheViewModelHoldsTheRealParts) {
  testsupport::TempDir dir;
  writeFile(dir / "usfm_sb.sty", "\\Marker fk\n\\FontSize 12\n\\Marker x\n\\FontSize 9\n");
  ViewModel model(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), dir.path(), nullptr,
                  withEditors());
  auto* styles = dynamic_cast<StyleEditor*>(model.styleEditor.get());
  ASSERT_NE(styles, nullptr);
  EXPECT_EQ(styles->getval("fk", "FontSize"), SettingValue(1.0));  // the base sheet, read when the model was made

  // The configuration upgrade moves the note markers' sizes to FontScale, and
  // the cleared FontSize is kept in the configuration's stylesheet.
  model.updateStyles(1.6015);
  EXPECT_TRUE(model.isChanged);
  std::ostringstream sty;
  styles->output_diffile(sty);
  EXPECT_EQ(sty.str(), "\n\\Marker fk\n\\FontSize \n\\Fontscale 1\n");

  auto adj = model.parts().adjustmentList(AdjListSpec{.file = dir / "GEN.adj", .triggerFile = dir / "GEN.triggers"});
  ASSERT_NE(dynamic_cast<AdjList*>(adj.get()), nullptr);
  dynamic_cast<AdjList&>(*adj).setval("GEN", "1.1", 1, "-1", "p");
  adj->save();
  EXPECT_EQ(testsupport::readFile(dir / "GEN.adj"), "GEN 1.1 -1 % mrk=p\n");
}

}  // namespace
}  // namespace vellumix
