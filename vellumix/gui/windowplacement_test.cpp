// The windows' geometry saved from real windows and put back, under the
// virtual display (which has no window manager: windows land where they are
// moved, and nothing maximises them but the fallback timer).
#include "vellumix/gui/windowplacement.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <memory>

#include "support/guitesting.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

constexpr const char* TwoWindows = R"(<?xml version="1.0" encoding="UTF-8"?>
<interface>
  <object class="GtkWindow" id="vellumix"><child><object class="GtkLabel" id="l_x"><property name="visible">True</property><property name="label">x</property></object></child></object>
  <object class="GtkApplicationWindow" id="mainapp_win">
    <property name="default_width">500</property>
    <property name="default_height">400</property>
    <signal name="delete-event" handler="onMainAppWinDeleted" swapped="no"/>
  </object>
  <object class="GtkWindow" id="dlg_preview">
    <property name="modal">True</property>
    <child><object class="GtkLabel" id="l_p"><property name="visible">True</property><property name="label">p</property></object></child>
  </object>
</interface>
)";

// Turns the main loop until `done`, at most some hundred rounds; a ticking
// source keeps each round from waiting for ever (the toolkit applies sizes at
// its next frame, which the bare event queue does not show).
template <typename F>
void pumpUntil(F done) {
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  for (int i = 0; i < 500 && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

int widthOf(GtkWindow* w) {
  int width = 0;
  gtk_window_get_size(w, &width, nullptr);
  return width;
}

// Lets the display answer every request made so far and handles the answers.
void settle() {
  for (int i = 0; i < 3; ++i) {
    gdk_display_sync(gdk_display_get_default());
    guitesting::pump();
  }
}

class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_ = std::make_shared<IniDocument>();
    view_ = std::make_unique<GtkViewModel>(std::make_shared<ProjectList>(), cfg_, "/macros");
    view_->buildWindowFromText(TwoWindows);
    app_ = GTK_WINDOW(view_->object("mainapp_win"));
    preview_ = GTK_WINDOW(view_->object("dlg_preview"));
  }
  // The preview's saved place: 300 x 200 pixels at (30, 40).
  void savePreviewPlace() {
    WindowGeometry prev;
    prev.x = 30;
    prev.y = 40;
    prev.width = 300;
    prev.height = 200;
    prev.toConfig(*cfg_, "dlg_preview");
  }
  std::shared_ptr<IniDocument> cfg_;
  std::unique_ptr<GtkViewModel> view_;
  GtkWindow* app_ = nullptr;
  GtkWindow* preview_ = nullptr;
};

TEST_F(Placement, ClosingTheMainWindowSavesOnlyTheWindowsEverShown) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  EXPECT_FALSE(geometryOfWindow(preview_));  // never shown
  EXPECT_FALSE(geometryOfWindow(nullptr));
  cfg_->add_section("geometry");
  cfg_->set("geometry", "dlg_preview_x", "77");
  gtk_widget_show_all(GTK_WIDGET(app_));
  gtk_window_move(app_, 120, 90);
  settle();

  GdkEvent* ev = gdk_event_new(GDK_DELETE);
  gboolean stopped = FALSE;
  g_signal_emit_by_name(app_, "delete-event", ev, &stopped);
  gdk_event_free(ev);

  EXPECT_EQ(cfg_->at("geometry", "vellumix_width"), "500");
  EXPECT_EQ(cfg_->at("geometry", "vellumix_height"), "400");
  EXPECT_EQ(cfg_->at("geometry", "vellumix_x"), "120");
  EXPECT_EQ(cfg_->at("geometry", "vellumix_y"), "90");
  EXPECT_EQ(cfg_->at("geometry", "vellumix_maximized"), "False");
  EXPECT_EQ(cfg_->at("geometry", "vellumix_mon_w"), "1600");
  EXPECT_EQ(cfg_->at("geometry", "vellumix_mon_h"), "1200");
  EXPECT_EQ(cfg_->at("geometry", "vellumix_outer_w"), "500");
  EXPECT_EQ(cfg_->at("geometry", "dlg_preview_x"), "77");  // kept
  EXPECT_FALSE(cfg_->has_option("geometry", "dlg_preview_width"));
}

TEST_F(Placement, RestoresBothWindowsOntoTheMonitorInPreviewMode) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  cfg_->add_section("init");
  cfg_->set("init", "showPDFmode", "preview");
  WindowGeometry main;
  main.x = 1500;  // beyond the right edge of the 1600 pixels wide display
  main.y = 100;
  main.width = 640;
  main.height = 480;
  main.monitor = 3;  // gone: monitor 0
  main.toConfig(*cfg_, "vellumix");
  savePreviewPlace();
  gtk_widget_show_all(GTK_WIDGET(app_));
  guitesting::pump();

  int fitted = 0;
  restoreWindowGeometry(*view_, [&] { ++fitted; });
  pumpUntil([&] { return fitted > 0 && widthOf(app_) == 640 && widthOf(preview_) == 300; });
  settle();

  EXPECT_EQ(fitted, 1);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(preview_)));
  EXPECT_FALSE(gtk_window_get_modal(preview_));
  EXPECT_STREQ(gtk_window_get_role(app_), "vellumix-vellumix");
  EXPECT_STREQ(gtk_window_get_role(preview_), "vellumix-dlg_preview");
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(app_, &w, &h);
  gtk_window_get_position(app_, &x, &y);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(x, 1600 - 640);
  EXPECT_EQ(y, 100);
  gtk_window_get_size(preview_, &w, &h);
  gtk_window_get_position(preview_, &x, &y);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
}

// The preview is the mode until another is chosen: a user who never chose
// one gets the preview window back where it was.
TEST_F(Placement, AShowModeNeverChosenIsThePreview) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  savePreviewPlace();
  gtk_widget_show_all(GTK_WIDGET(app_));
  guitesting::pump();
  int fitted = 0;
  restoreWindowGeometry(*view_, [&] { ++fitted; });
  pumpUntil([&] { return fitted > 0 && widthOf(preview_) == 300; });
  settle();
  EXPECT_EQ(fitted, 1);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(preview_)));
  EXPECT_EQ(widthOf(preview_), 300);
}

TEST_F(Placement, OtherModesHideThePreviewAndRestoreOnlyTheMainWindow) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  cfg_->add_section("init");
  cfg_->set("init", "showPDFmode", "sysviewer");
  gtk_widget_show_all(GTK_WIDGET(preview_));
  gtk_widget_show_all(GTK_WIDGET(app_));
  guitesting::pump();
  int fitted = 0;
  restoreWindowGeometry(*view_, [&] { ++fitted; });
  pumpUntil([&] { return gtk_window_get_role(app_) != nullptr; });
  settle();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(preview_)));
  EXPECT_EQ(fitted, 0);
  int x = 0, y = 0;
  gtk_window_get_position(app_, &x, &y);
  EXPECT_EQ(x, 0);  // first start: the top left corner of monitor 0
  EXPECT_EQ(y, 0);
}

TEST_F(Placement, TheWindowModelMayGoWhileWindowsArePlaced) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  cfg_->add_section("init");
  cfg_->set("init", "showPDFmode", "preview");
  gtk_widget_show_all(GTK_WIDGET(app_));
  guitesting::pump();
  restoreWindowGeometry(*view_);
  view_.reset();
  int rounds = 0;
  pumpUntil([&] { return ++rounds > 100; });  // the chain's placing and presenting find their windows held
  SUCCEED();
}

TEST_F(Placement, AMaximisedWindowIsMaximisedOnItsMonitor) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  gtk_widget_show_all(GTK_WIDGET(app_));
  guitesting::pump();
  WindowGeometry saved;
  saved.maximized = true;
  bool done = false;
  WindowRestorer::run(nullptr, app_, "vellumix", saved, [&] { done = true; });
  pumpUntil([&] { return done; });
  EXPECT_TRUE(done);
  bool noWindow = false;
  WindowRestorer::run(nullptr, nullptr, "none", saved, [&] { noWindow = true; });
  EXPECT_TRUE(noWindow);
}

}  // namespace
}  // namespace vellumix
