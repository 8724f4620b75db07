// The Pictures page's handlers in the window: the sidebar category scan
// and its lists, the credit dialog, the sidebar position dialog's code.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/editors/editorparts.h"
#include "vellumix/editors/gui/piclistview.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/gui/gtkview.h"

namespace fs = std::filesystem;

namespace vellumix {
namespace {

std::string text(const SettingValue& v) { return v.isNone() ? std::string() : settingText(v); }

class WindowPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
    win_ = fixtures::openFixtureWindow(out_, withEditors(ViewParts::standIns()));
  }
  GtkViewModel& view() { return *win_.view; }
  std::vector<std::tuple<std::string, bool, bool>> categories() {
    std::vector<std::tuple<std::string, bool, bool>> out;
    GtkTreeModel* m = GTK_TREE_MODEL(view().object("ls_sbCatList"));
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      gchar* name = nullptr;
      gboolean a = FALSE, b = FALSE;
      gtk_tree_model_get(m, &it, 0, &name, 1, &a, 2, &b, -1);
      out.emplace_back(name ? name : "", a, b);
      g_free(name);
    }
    return out;
  }
  std::ostringstream out_;
  fixtures::FixtureWindow win_;
};

// A book that is not UTF-8 is named and skipped; the others are still read.
TEST_F(WindowPictures, CategoryRescanSkipsABookThatDoesNotDecode) {
  auto books = view().getAllBooks();
  ASSERT_GE(books.size(), 2u);
  std::vector<fs::path> files;
  for (const auto& [bk, path] : books) files.push_back(path);
  testsupport::writeFile(files[0], std::string("\\id GEN\n\\c 1\n\\esb \\cat Caf\xe9\\cat*\n\\p x\n\\esbe\n"));
  testsupport::writeFile(files[1], "\\id EXO\n\\c 1\n\\esb \\cat People\\cat*\n\\p x\n\\esbe\n"
                                   "\\esb \\cat  Places \\cat*\n\\p y\n\\esbe\n\\esb \\cat People\\cat*\n");
  auto box = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  view().onReScanCatList({});
  using Row = std::tuple<std::string, bool, bool>;
  EXPECT_EQ(categories(), (std::vector<Row>{{"People", true, true}, {"Places", true, true}}));
  EXPECT_TRUE(box->answered);
  EXPECT_NE(box->text.find("could not be read and were skipped: " + files[0].filename().string()),
            std::string::npos)
      << box->text;
  // Toggling a row's flags, adding and keeping the rows.
  GValue path = G_VALUE_INIT;
  g_value_init(&path, G_TYPE_STRING);
  g_value_set_string(&path, "1");
  SignalCall call;
  call.params = &path;
  call.nparams = 1;
  view().onCatEFtoggled(call);
  view().askCategoryName = [] { return std::optional<std::string>("Animals"); };
  view().onCatListAdd({});
  g_value_unset(&path);
  EXPECT_EQ(categories(), (std::vector<Row>{{"People", true, true}, {"Places", false, true}, {"Animals", true, true}}));
}

TEST_F(WindowPictures, CreditDialogOpensAtBottomLeftAndWritesItsChoices) {
  view().set("t_piccreditbox", std::string());
  view().set("l_piccredit", std::string("Drawn by A. Artist"));
  std::string seenV, seenH, seenR, seenS, seenText;
  view().answerDialog = [&](std::string_view dlg) {
    EXPECT_EQ(dlg, "dlg_overlayCredit");
    seenV = text(view().ui().get("fcb_plCreditVpos"));
    seenH = text(view().ui().get("fcb_plCreditHpos"));
    seenR = text(view().ui().get("fcb_plCreditRotate"));
    seenS = text(view().ui().get("ecb_plCreditBoxStyle"));
    seenText = text(view().ui().get("t_plCreditText"));
    view().ui().set("fcb_plCreditVpos", std::string("t"));
    view().ui().set("fcb_plCreditHpos", std::string("r"));
    view().ui().set("fcb_plCreditRotate", std::string("90"));
    view().ui().set("ecb_plCreditBoxStyle", std::string("Frame"));
    view().ui().set("t_plCreditText", std::string("Photo: B. Person"));
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  view().onOverlayCreditClicked({});
  EXPECT_EQ(seenV, "b");
  EXPECT_EQ(seenH, "l");
  EXPECT_EQ(seenR, "0");
  EXPECT_EQ(seenS, "None");
  EXPECT_EQ(seenText, "Drawn by A. Artist");
  EXPECT_EQ(text(view().get("t_piccreditbox")), "tr,90,Frame");
  EXPECT_EQ(text(view().get("l_piccredit")), "Photo: B. Person");
  // Cancel changes nothing.
  view().answerDialog = [&](std::string_view) {
    view().ui().set("t_plCreditText", std::string("Other"));
    return static_cast<int>(GTK_RESPONSE_CANCEL);
  };
  view().onOverlayCreditClicked({});
  EXPECT_EQ(text(view().get("l_piccredit")), "Photo: B. Person");
}

}  // namespace
}  // namespace vellumix
