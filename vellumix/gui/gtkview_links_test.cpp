// The illustration service's forms in the window: the request opens its
// pre-filled address with the configuration's pictures and the user's
// name, a scope without pictures is a request error, missing publication
// details are filled with placeholders and sent to the Peripherals tab, and
// with the internet forbidden the permission request is a letter to send.
// Also: a level switch asks the update check whether it is due.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <sstream>

#include "fixtures/fixturewindow.h"
#include "markweft/numtext.h"
#include "markweft/utils.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

class WindowForms : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = fixtures::openFixtureWindow(out_, withJob());
    v().urlOpener = [this](const std::string& url) { opened_.push_back(url); };
    v().set("r_book", std::string("single"));
    v().set("ecb_book", std::string("RUT"));
    markweft::writeFileAtomically(w_.tree->path() / "localUsers.txt", "  Ada Writer \nBen Reader\n");
    v().loadPics();
    ASSERT_TRUE(v().picinfos);
    v().picinfos->read_piclist_text("RUT 1.1 |src=\"AB00123a.jpg\"\nRUT 2.3 |src=\"cd00456b.jpg\"\nJON 1.1 |src=\"ef00789c.jpg\"\n");
  }
  GtkViewModel& v() { return *w_.view; }
  void allowInternet(bool on) { v().noInt = !on; }
  void fillDetails() {
    for (const auto& [k, val] : std::vector<std::pair<std::string, std::string>>{
             {"pubentity", "Some Press"}, {"country", "Ghana"}, {"languagename", "Twi"}, {"langiso", "twi"},
             {"maintitle", "Ruth"}, {"englishtitle", "Ruth in English"}, {"pubtype", "Portion"},
             {"copiesprinted", "500"}})
      v().setvar(k, val);
  }

  std::ostringstream out_;
  fixtures::FixtureWindow w_;
  std::vector<std::string> opened_;
};

TEST_F(WindowForms, TheRequestOpensItsFilledAddress) {
  EXPECT_EQ(v().getUserName(), "Ada Writer");
  EXPECT_EQ(v().getPicsInConfig({"RUT"}), (std::vector<std::string>{"ab00123", "cd00456"}));
  allowInternet(true);
  fillDetails();
  v().onFillRequestIllustrationsForm({});
  ASSERT_EQ(opened_.size(), 1u);
  const std::string& url = opened_[0];
  EXPECT_TRUE(url.starts_with(v().forms.requestForm + "&f1=")) << url;
  EXPECT_NE(url.find("&f2=Ada+Writer&f3=Some+Press&f4=ab00123,+cd00456&"), std::string::npos) << url;
  EXPECT_EQ(url.find(' '), std::string::npos);
}

TEST_F(WindowForms, ThePicturePageButtonsOpenTheForms) {
  allowInternet(true);
  fillDetails();
  gtk_button_clicked(GTK_BUTTON(v().object("btn_requestIllustrations")));
  gtk_button_clicked(GTK_BUTTON(v().object("btn_requestPermission")));
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_TRUE(opened_[0].starts_with(v().forms.requestForm)) << opened_[0];
  EXPECT_NE(opened_[1].find("&f1=Ada+Writer&"), std::string::npos) << opened_[1];
}

TEST_F(WindowForms, NoPicturesInTheScopeIsARequestError) {
  allowInternet(true);
  v().picinfos = v().parts().pictureList(v(), false);  // a list without pictures
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  v().onFillRequestIllustrationsForm({});
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "Request Error");
  EXPECT_EQ(seen->secondary, "No illustrations were detected for this configuration.");
  EXPECT_TRUE(opened_.empty());
}

TEST_F(WindowForms, MissingDetailsGetPlaceholdersAndThePeripheralsTab) {
  allowInternet(true);
  v().setvar("country", "Ghana");
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  v().onFillPicturePermissionForm({});
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "Missing details for permission request form");
  EXPECT_EQ(seen->secondary, "Please fill in any missing <Values> on\nthe Peripherals tab before proceeding.");
  EXPECT_EQ(v().getvar("country"), "Ghana");
  EXPECT_EQ(v().getvar("maintitle"), "<Title>");
  EXPECT_EQ(v().getvar("copiesprinted"), "<99>");
  EXPECT_TRUE(opened_.empty());
  GtkNotebook* main = GTK_NOTEBOOK(v().object("nbk_Main"));
  EXPECT_EQ(gtk_notebook_get_nth_page(main, gtk_notebook_get_current_page(main)),
            GTK_WIDGET(v().object("tb_Peripherals")));
}

TEST_F(WindowForms, PermissionOnlineIsTheFormOfflineALetter) {
  fillDetails();
  allowInternet(true);
  v().onFillPicturePermissionForm({});
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_NE(opened_[0].find("&f1=Ada+Writer&f2=No&f4=Some+Press&f5=Ghana&"), std::string::npos) << opened_[0];
  EXPECT_NE(opened_[0].find("=Portion+(RUT)&"), std::string::npos) << opened_[0];

  allowInternet(false);
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  v().onFillPicturePermissionForm({});
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(opened_.size(), 1u);  // no web page while the internet is forbidden
  EXPECT_EQ(seen->text, "Illustration Usage Permission Request");
  EXPECT_NE(seen->secondary.find("TO: " + v().forms.permissionsAddressee), std::string::npos) << seen->secondary;
  EXPECT_NE(seen->secondary.find("\t2 illustrations:\nab00123, cd00456\n"), std::string::npos) << seen->secondary;
  EXPECT_NE(seen->secondary.find("Thank you,\nAda Writer\nSome Press"), std::string::npos) << seen->secondary;
}

// A level switch asks whether an update check is due: five minutes after
// the window started it records the time of the check (elsewhere than on
// Windows nothing is fetched).
TEST_F(WindowForms, ALevelSwitchAsksForTheUpdateCheck) {
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  v().startedtime = now;
  v().set_uiChangeLevel(4);
  EXPECT_FALSE(v().userconfig->get("init", "checkedupdate"));
  v().startedtime = now - 301;
  v().set_uiChangeLevel(4);
  auto checked = v().userconfig->get("init", "checkedupdate");
  ASSERT_TRUE(checked);
  auto seconds = markweft::parseFloat(*checked);
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(*seconds, now, 60);
}

}  // namespace
}  // namespace vellumix
