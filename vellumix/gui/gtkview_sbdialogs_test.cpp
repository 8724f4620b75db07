// The sidebar image dialog under the virtual display: the position choice
// makes usable the controls of the chosen position only.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "vellumix/editors/editorparts.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/gui/gtkview.h"

namespace vellumix {
namespace {

TEST(WindowSidebarImage, ThePositionChoiceMakesItsOwnControlsUsable) {
  std::ostringstream out;
  fixtures::FixtureWindow w = fixtures::openFixtureWindow(out, withEditors(ViewParts::standIns()));
  GtkViewModel& v = *w.view;
  auto* se = dynamic_cast<StyleEditor*>(v.styleEditor.get());
  ASSERT_TRUE(se);
  se->marker = "cat:boxC|esb";
  const std::vector<std::string> controls = {"fcb_sbi_posn_above", "fcb_sbi_posn_beside", "fcb_sbi_posn_cutout",
                                             "s_sbiCutoutLines", "l_sbiCutoutLines"};
  const struct {
    const char* radio;
    std::vector<bool> usable;  // in the order of `controls`
  } cases[] = {
      {"r_sbiPosn_cutout", {false, false, true, true, true}},
      {"r_sbiPosn_beside", {false, true, false, false, false}},
      {"r_sbiPosn_above", {true, false, false, false, false}},
  };
  std::vector<std::string> problems;
  int runs = 0;
  v.answerDialog = [&](std::string_view dialog) {
    ++runs;
    EXPECT_EQ(dialog, "dlg_SBimage");
    // As the dialog opens, with the first position chosen.
    for (std::size_t i = 0; i < controls.size(); ++i)
      if (v.ui().isSensitive(controls[i]) != (i == 0)) problems.push_back("at opening: " + controls[i]);
    for (const auto& c : cases) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.object(c.radio)), TRUE);
      guitesting::pump();
      for (std::size_t i = 0; i < controls.size(); ++i)
        if (v.ui().isSensitive(controls[i]) != c.usable[i]) problems.push_back(std::string(c.radio) + ": " + controls[i]);
      if (std::string_view(c.radio) == "r_sbiPosn_cutout")
        guitesting::screenshot(GTK_WIDGET(v.object("dlg_SBimage")), "sidebar_image_cutout");
    }
    gtk_widget_hide(GTK_WIDGET(v.object(dialog)));
    return static_cast<int>(GTK_RESPONSE_CANCEL);
  };
  // Left usable by an earlier state: the dialog sets them right as it opens.
  for (const auto& id : controls) v.ui().setSensitive(id, true);
  gtk_button_clicked(GTK_BUTTON(v.object("btn_sbFGIDia")));
  v.answerDialog = nullptr;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(problems, std::vector<std::string>{});
}

}  // namespace
}  // namespace vellumix
