// What counts as a change of the configuration in the window: a value
// typed, picked or toggled in any kind of field of a setting marks it
// changed (so that closing asks before the value is lost), and opening a
// configuration and printing it without a change asks nothing on close.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/model/config.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/font.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Does to the widget what a user's typing, picking or clicking does; false
// when it is no widget a user changes so.
bool actAsUser(GObject* w) {
  if (GTK_IS_SPIN_BUTTON(w)) {
    // A number typed, then Tab (the field's update as it loses the focus).
    GtkSpinButton* spin = GTK_SPIN_BUTTON(w);
    double lo = 0, hi = 0, step = 0, page = 0;
    gtk_spin_button_get_range(spin, &lo, &hi);
    gtk_spin_button_get_increments(spin, &step, &page);
    double now = gtk_spin_button_get_value(spin);
    double next = now + step <= hi ? now + step : now - step;
    if (next < lo || step <= 0) return false;
    gtk_entry_set_text(GTK_ENTRY(spin), f2s(next).c_str());
    gtk_spin_button_update(spin);
    return true;
  }
  if (GTK_IS_COMBO_BOX(w) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(w))) w = G_OBJECT(gtk_bin_get_child(GTK_BIN(w)));
  if (GTK_IS_ENTRY(w)) {
    if (!gtk_editable_get_editable(GTK_EDITABLE(w))) return false;
    gint at = gtk_entry_get_text_length(GTK_ENTRY(w));
    gtk_editable_insert_text(GTK_EDITABLE(w), "7", 1, &at);
    return true;
  }
  if (GTK_IS_TEXT_BUFFER(w)) {
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(GTK_TEXT_BUFFER(w), &end);
    return gtk_text_buffer_insert_interactive(GTK_TEXT_BUFFER(w), &end, "typed", -1, TRUE);
  }
  if (GTK_IS_COMBO_BOX(w)) {
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(w));
    int rows = model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
    if (rows < 2) return false;
    int now = gtk_combo_box_get_active(GTK_COMBO_BOX(w));
    gtk_combo_box_set_active(GTK_COMBO_BOX(w), now == 0 ? 1 : 0);
    return true;
  }
  if (GTK_IS_COLOR_BUTTON(w)) {
    // What the colour dialog does when its OK is pressed.
    GdkRGBA c{0.2, 0.4, 0.6, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(w), &c);
    g_signal_emit_by_name(w, "color-set");
    return true;
  }
  if (GTK_IS_TOGGLE_BUTTON(w) && !GTK_IS_RADIO_BUTTON(w)) {
    gtk_button_clicked(GTK_BUTTON(w));
    return true;
  }
  return false;
}

// Closes every modal dialog a handler runs (a folder to choose, a question)
// with Cancel while it lives.
class DialogCanceller {
 public:
  DialogCanceller() {
    source_ = g_timeout_add(20, [](gpointer) -> gboolean {
      GList* tops = gtk_window_list_toplevels();
      for (GList* l = tops; l; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
            gtk_window_get_modal(GTK_WINDOW(l->data)))
          gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
      g_list_free(tops);
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
  ~DialogCanceller() { g_source_remove(source_); }
  DialogCanceller(const DialogCanceller&) = delete;
  DialogCanceller& operator=(const DialogCanceller&) = delete;

 private:
  unsigned source_ = 0;
};

class WindowChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = testsupport::sampleTree("gtkchanges");
    view_ = fixtures::startSampleWindow(tree_, out_);
    ASSERT_TRUE(view_);
    guitesting::pump();
  }
  fs::path cfgFile() const { return tree_ / "projects" / "WEB" / "shared" / "vellumix" / "Default" / ConfigFileName; }

  fs::path tree_;
  std::ostringstream out_;
  std::shared_ptr<GtkViewModel> view_;
};

// Every field of a setting, whatever its kind (number, text line, text
// view, list with an entry, list, colour, check box): what the user does
// there marks the configuration changed (or is saved at once).
TEST_F(WindowChanges, WhatTheUserDoesInAnyFieldOfASettingIsAChange) {
  GtkViewModel& v = *view_;
  v.answerFileChooser = [](const FileChooserRequest&) { return std::nullopt; };
  DialogCanceller cancel;
  std::map<std::string, int> kinds;  // prefix: fields tried
  std::vector<std::string> unmarked;
  for (const auto& k : v.keys().entries()) {
    if (!k.widget) continue;
    const std::string& id = *k.widget;
    const std::string kind(idPrefix(id));
    if (!(kind == "s" || kind == "t" || kind == "txbf" || kind == "ecb" || kind == "fcb" || kind == "col" ||
          kind == "c") ||
        GtkViewModel::_ui_unchanged().contains(id))
      continue;
    GObject* w = v.object(id);  // (its page is built)
    if (!w) continue;
    guitesting::pump();
    v.changed(false);
    const std::string saved = testsupport::readFile(cfgFile());
    if (!actAsUser(w)) continue;
    guitesting::pump();
    ++kinds[kind];
    // (A change saved at once, as adding the maps book is, is no longer one.)
    if (!v.isChanged && testsupport::readFile(cfgFile()) == saved) unmarked.push_back(id);
  }
  for (const char* kind : {"s", "t", "txbf", "ecb", "fcb", "col", "c"}) EXPECT_GT(kinds[kind], 0) << kind;
  EXPECT_EQ(unmarked, std::vector<std::string>{});
}

// A file and a font are chosen in their dialogs; what the dialog gives is a
// change too.
TEST_F(WindowChanges, AFileOrAFontChosenIsAChange) {
  GtkViewModel& v = *view_;
  const fs::path pdf = tree_ / "earlier.pdf";
  testsupport::writeFile(pdf, "%PDF-1.4\n");
  v.answerFileChooser = [&](const FileChooserRequest&) { return std::vector<fs::path>{pdf}; };
  v.changed(false);
  gtk_button_clicked(GTK_BUTTON(v.object("btn_selectDiffPDF")));
  guitesting::pump();
  EXPECT_EQ(settingText(v.get("btn_selectDiffPDF", std::string())), pdf.string());
  EXPECT_TRUE(v.isChanged) << "file";
  v.changed(false);
  v.set("bl_fontR", FontRef("TeX Gyre Pagella"));  // as the font dialog's OK writes it
  EXPECT_TRUE(v.isChanged) << "font";
}

// Font size 11 typed, then Tab: closing asks, and Save keeps the 11; typed
// without Tab the window is closed at once the same.
TEST_F(WindowChanges, AFontSizeTypedAsksOnCloseAndIsSaved) {
  GtkViewModel& v = *view_;
  for (bool tab : {true, false}) {
    SCOPED_TRACE(tab ? "Tab pressed" : "closed while typing");
    const std::string typed = tab ? "11" : "12";
    GtkSpinButton* spin = GTK_SPIN_BUTTON(v.object("s_fontsize"));
    ASSERT_TRUE(spin);
    v.changed(false);
    gtk_entry_set_text(GTK_ENTRY(spin), typed.c_str());
    if (tab)
      gtk_spin_button_update(spin);
    else
      gtk_widget_grab_focus(GTK_WIDGET(spin));
    auto seen = guitesting::answerNextDialog(GTK_RESPONSE_ACCEPT, tab ? "typed_font_size_close_question" : "");
    EXPECT_TRUE(v.settleUnsavedChanges());
    EXPECT_TRUE(seen->answered);
    EXPECT_EQ(IniDocument::read(cfgFile()).get("paper", "fontfactor"), typed);
  }
}

// The sample opened and printed without a change: nothing to ask on close.
TEST_F(WindowChanges, OpeningAndPrintingWithoutAChangeAsksNothingOnClose) {
  GtkViewModel& v = *view_;
  v.showPDFmode = "preview";
  gtk_widget_show(v.mw);
  guitesting::pump();
  EXPECT_FALSE(v.isChanged) << "opened";
  fs::path pdf = fixtures::printFromWindow(v);
  // (What follows the print on the main loop: the preview, the Viewer.)
  for (int i = 0; i < 20; ++i) {
    guitesting::pump();
    g_usleep(20000);
  }
  ASSERT_TRUE(fs::exists(pdf)) << out_.str();
  EXPECT_FALSE(v.isChanged) << "printed";
  // (Asked, the question would wait for an answer: asked only when changed.)
  if (!v.isChanged) {
    EXPECT_TRUE(v.settleUnsavedChanges());
  }
}

}  // namespace
}  // namespace vellumix

namespace vellumix {
namespace {

// Side margins of 110 typed where 100 is the most: the status line says the
// range and what the field took.
TEST_F(WindowChanges, ANumberOutOfRangeIsSaidWithTheRange) {
  GtkViewModel& v = *view_;
  GtkSpinButton* spin = GTK_SPIN_BUTTON(v.object("s_margins"));
  ASSERT_TRUE(spin);
  double lo = 0, hi = 0;
  gtk_spin_button_get_range(spin, &lo, &hi);
  gtk_entry_set_text(GTK_ENTRY(spin), f2s(hi + 10).c_str());
  gtk_spin_button_update(spin);
  guitesting::pump();
  const std::string status = settingText(v.get("l_statusLine", std::string()));
  EXPECT_NE(status.find("from " + f2s(lo) + " to " + f2s(hi)), std::string::npos) << status;
  EXPECT_NE(status.find(f2s(hi + 10)), std::string::npos) << status;
  EXPECT_TRUE(v.ui().isVisible("bx_statusMsgBar"));
  EXPECT_TRUE(v.isChanged);
}

// The spin button `id` as a user reaches it: its page shown through the
// accessibility interface, the button found there by its accessible id;
// null when it is not a spin button shown on the screen.
GtkWidget* spinShownToUser(GtkViewModel& v, const char* id) {
  GtkWidget* field = GTK_WIDGET(v.object(id));
  if (!field || !guitesting::showPageOfAccessibly(GTK_WIDGET(v.object("nbk_Main")), field)) return nullptr;
  guitesting::pump();
  GtkWidget* spin = guitesting::findByAccessibleId(v.mainapp, id);
  return spin && GTK_IS_SPIN_BUTTON(spin) && gtk_widget_get_mapped(spin) ? spin : nullptr;
}

// Side margins typed out of range in the running window, as an assistive
// tool types: the field focused, its text replaced, Tab to the next field.
// The status line names the range and what was typed; the field shows the
// value kept.  The same through the number the field offers assistive
// tools (its range is theirs to read: the toolkit keeps the value in it).
TEST(WindowNumbersTyped, AMarginOutOfRangeIsSaidWithItsRange) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  fs::path tmp = testsupport::sampleTree("numbers-typed");
  std::ostringstream out;
  fixtures::runStartedWindow(tmp, out, [&](GtkViewModel& v) {
    v.set_uiChangeLevel(6);
    // The user goes to the page of the field.
    GtkWidget* spin = spinShownToUser(v, "s_margins");
    ASSERT_TRUE(spin);
    double lo = 0, hi = 0;
    gtk_spin_button_get_range(GTK_SPIN_BUTTON(spin), &lo, &hi);
    const std::string range = "from " + f2s(lo) + " to " + f2s(hi);
    AtkObject* acc = gtk_widget_get_accessible(spin);
    ASSERT_TRUE(ATK_IS_COMPONENT(acc) && ATK_IS_EDITABLE_TEXT(acc) && ATK_IS_VALUE(acc));
    guitesting::giveKeyboardTo(v.mainapp);
    ASSERT_TRUE(atk_component_grab_focus(ATK_COMPONENT(acc)));
    guitesting::pump();
    const std::string typed = f2s(hi + 10);
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(acc), typed.c_str());
    guitesting::pump();
    // Tab: the window moves the focus on.
    g_signal_emit_by_name(v.mainapp, "move-focus", GTK_DIR_TAB_FORWARD);
    guitesting::pump();
    EXPECT_FALSE(gtk_widget_has_focus(spin));
    std::string status = settingText(v.get("l_statusLine", std::string()));
    EXPECT_NE(status.find(range), std::string::npos) << status;
    EXPECT_NE(status.find(typed), std::string::npos) << status;
    EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(v.object("bx_statusMsgBar"))));
    EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), hi);
    EXPECT_EQ(std::stod(gtk_entry_get_text(GTK_ENTRY(spin))), hi) << gtk_entry_get_text(GTK_ENTRY(spin));
    guitesting::screenshot(v.mainapp, "margins_out_of_range");

    // A number set through the value interface stays within the range the
    // same interface reports.
    AtkRange* limits = atk_value_get_range(ATK_VALUE(acc));
    ASSERT_TRUE(limits);
    EXPECT_EQ(atk_range_get_lower_limit(limits), lo);
    EXPECT_EQ(atk_range_get_upper_limit(limits), hi);
    atk_range_free(limits);
    atk_value_set_value(ATK_VALUE(acc), hi + 20);
    guitesting::pump();
    double now = 0;
    gchar* nowText = nullptr;
    atk_value_get_value_and_text(ATK_VALUE(acc), &now, &nowText);
    g_free(nowText);
    EXPECT_EQ(now, hi);
    guitesting::UserSteps save({[&] { return guitesting::clickAccessibly(GTK_WIDGET(v.object("btn_saveConfig"))); }});
    save.run();
  });
}

// The session of a user: the font size typed in the running window (as an
// assistive tool types, then Tab), the window closed.  The close asks
// whether to save; saved, the configuration file holds the typed size.
// The same when the tool types while another window holds the keyboard.
class TypedWhileKeyboard : public ::testing::TestWithParam<bool> {};

TEST_P(TypedWhileKeyboard, AFontSizeTypedThenTheWindowClosedAsksAndSaves) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  const bool windowHasKeyboard = GetParam();
  fs::path tmp = testsupport::sampleTree(windowHasKeyboard ? "fontsize-close" : "fontsize-close-elsewhere");
  std::ostringstream out;
  fs::path cfg;
  std::shared_ptr<guitesting::DialogSeen> seen;
  fixtures::runStartedWindow(tmp, out, [&](GtkViewModel& v) {
    cfg = fs::path(v.project->srcPath(v.cfgid)) / "vellumix.cfg";
    GtkWidget* spin = spinShownToUser(v, "s_fontsize");
    ASSERT_TRUE(spin);
    AtkObject* acc = gtk_widget_get_accessible(spin);
    guitesting::giveKeyboardTo(v.mainapp);
    if (!windowHasKeyboard) guitesting::takeKeyboardFrom(v.mainapp);
    ASSERT_TRUE(atk_component_grab_focus(ATK_COMPONENT(acc)));
    if (!windowHasKeyboard) guitesting::takeKeyboardFrom(v.mainapp);
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(acc), "11");
    g_signal_emit_by_name(v.mainapp, "move-focus", GTK_DIR_TAB_FORWARD);
    // (the change is marked from the main loop: a loaded machine may take
    // more than one round of it)
    guitesting::pump();
    for (int i = 0; i < 100 && !v.isChanged; ++i) {
      g_usleep(20000);
      guitesting::pump();
    }
    EXPECT_TRUE(v.isChanged) << "loading " << v.loadingConfig << ", window active "
                             << gtk_window_is_active(GTK_WINDOW(v.mainapp)) << ", value " << gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)) << ", text "
                             << gtk_entry_get_text(GTK_ENTRY(spin));
    // The window is closed next: the question is answered "save".
    seen = guitesting::answerNextDialog(GTK_RESPONSE_ACCEPT, "typed_font_size_close_question_started");
  });
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->answered) << out.str();
  ASSERT_FALSE(cfg.empty());
  EXPECT_EQ(IniDocument::read(cfg).get("paper", "fontfactor"), "11") << out.str();
}

INSTANTIATE_TEST_SUITE_P(WindowNumbersTyped, TypedWhileKeyboard, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InTheWindow" : "HeldElsewhere"; });

// The session of a user: a font size saved, then "Default" reset with the
// Basic page's Reset button in the running window and the question
// answered.
// The status says the reset, and the configuration file no longer holds
// the size.
TEST(WindowNumbersTyped, ResettingDefaultSaysSoAndForgetsWhatWasSaved) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  fs::path tmp = testsupport::sampleTree("reset-default");
  std::ostringstream out;
  fs::path cfg;
  fixtures::runStartedWindow(tmp, out, [&](GtkViewModel& v) {
    cfg = fs::path(v.project->srcPath(v.cfgid)) / "vellumix.cfg";
    v.set("s_fontsize", std::string("11"));
    v.saveCurrentConfig();
    ASSERT_EQ(IniDocument::read(cfg).get("paper", "fontfactor"), "11");
    v.set_uiChangeLevel(6);
    GtkWidget* button = GTK_WIDGET(v.object("btn_resetDefaults"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(guitesting::showPageOfAccessibly(GTK_WIDGET(v.object("nbk_Main")), button));
    guitesting::pump();
    auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK, "reset_default_question");
    guitesting::UserSteps reset({[&] {
                                   return guitesting::clickAccessibly(
                                       guitesting::findByAccessibleId(v.mainapp, "btn_resetDefaults"));
                                 },
                                 [&] { return seen->answered; }});
    reset.run();
    EXPECT_TRUE(seen->answered);
    guitesting::pump();
    const std::string status = settingText(v.get("l_statusLine", std::string()));
    EXPECT_EQ(status.rfind("The 'Default' config settings have been reset.", 0), 0u) << status;
    guitesting::screenshot(v.mainapp, "reset_default_status");
    EXPECT_NE(IniDocument::read(cfg).get("paper", "fontfactor"), std::optional<std::string>("11"));
  });
}

}  // namespace
}  // namespace vellumix
