// Switching the interface language: the same language does nothing, one
// the system cannot show is refused with the window kept, another closes
// the window, and a new window is built in the same process and switched
// back.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace {

TEST(WindowLanguage, SwitchAndBuildAgain) {
  std::ostringstream out;
  auto first = fixtures::openFixtureWindow(out);
  GtkViewModel& v = *first.view;
  ASSERT_EQ(v.lang, "en");
  EXPECT_FALSE(v.changeInterfaceLang("en"));
  ASSERT_TRUE(v.mw);

  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  EXPECT_FALSE(v.changeInterfaceLang("xx_YY"));
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "Unsupported Locale");
  EXPECT_EQ(seen->secondary, "This locale is not supported on your system, you may need to install it");
  EXPECT_EQ(v.lang, "en");
  EXPECT_TRUE(v.mw);

  EXPECT_TRUE(v.changeInterfaceLang("en_GB"));
  EXPECT_EQ(v.lang, "en_GB");
  EXPECT_FALSE(v.mw);  // the window is gone; start-up builds the next one
  guitesting::pump();

  // The next window, in the same process, in the new language, and back.
  auto second = fixtures::openFixtureWindow(out);
  second.view->lang = "en_GB";
  ASSERT_TRUE(second.view->mw);
  gtk_widget_show(second.view->mw);
  guitesting::pump();
  guitesting::screenshot(second.view->mw, "language_rebuilt_window");
  EXPECT_TRUE(second.view->changeInterfaceLang("en"));
  EXPECT_EQ(second.view->lang, "en");
  EXPECT_EQ(currentLang(), "en");
}

}  // namespace
}  // namespace vellumix
