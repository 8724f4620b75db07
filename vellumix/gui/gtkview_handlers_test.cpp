// Handlers connected by name, plug-in routes, the error path, the error box
// and the help window.
#include <gtk/gtk.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/errorbox.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/helpwindow.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/version.h"

namespace vellumix {
namespace {

// Tests how a window built from text finds its signal handlers and reports their failures, and
// checks the error box, work posted between threads and the help window. The helper splices a
// handler name into a one-button window, so each test picks the route its click takes. The fixture
// registers a fake plug-in before it makes the view, and the plug-in reports back through static
// members. Where a dialog is expected, its answer is arranged before the action that opens it.
std::string windowWith(const std::string& handler) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<interface>
  <object class="GtkWindow" id="vellumix">
    <child>
      <object class="GtkButton" id="btn_press">
        <property name="visible">True</property>
        <property name="label" translatable="yes">Press</property>
        <signal name="clicked" handler=")" +
         handler + R"(" swapped="no"/>
      </object>
    </child>
  </object>
  <object class="GtkWindow" id="mainapp_win">
    <signal name="delete-event" handler="onMainAppWinDeleted" swapped="no"/>
  </object>
</interface>
)";
}

// A plug-in whose handlers count calls and fail on demand.
class FakePrinter : public PrinterPlugin {
 public:
  // Static because the view creates the plug-in through the factory and the tests hold no pointer
  // to it. The values outlive a test, so the count is reset before it is checked.
  static inline int calls = 0;
  static inline std::string emitter;
  void prepare() override {}
  std::map<std::string, SignalHandler, std::less<>> handlers() override {
    return {{"onPress",
             [](const SignalCall& c) {
               ++calls;
               // Copied into a string of its own, so the test can read it after the signal has
               // ended.
               emitter = std::string(c.emitterId);
               return false;
             }},
            {"onBoom", [](const SignalCall&) -> bool { throw std::runtime_error("boom"); }}};
  }
};

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    registerPrinter("fake", [](ViewModel&) { return std::make_unique<FakePrinter>(); });
    view_ = std::make_unique<GtkViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
    view_->setConsole(out_);
  }
  void TearDown() override {
    // The view goes before the registrations its plug-ins came from.
    view_.reset();
    unregisterPrinter("fake");
    // Only one test registers this name. Removing it here keeps it from later tests even if that
    // test stops at a failed assertion.
    unregisterPrinter("broken");
  }
  // Declared before view_, which writes to it, so it is destroyed after it.
  std::ostringstream out_;
  std::unique_ptr<GtkViewModel> view_;
};

TEST_F(Handlers, AHandlerNameMustExist) {
  // A wrong name fails while the window is being built, not at the first click.
  EXPECT_THROW_MSG(view_->buildWindowFromText(windowWith("onNope")), UnknownNameError,
                   "No method onNope found for signal clicked");
  // The route has the right form, but no plug-in has the key "other".
  EXPECT_THROW_MSG(view_->buildWindowFromText(windowWith("printers/other/onPress")), UnknownNameError,
                   "No method printers/other/onPress found for signal clicked");
  // The plug-in and its handler exist here; only the first part of the route is wrong.
  EXPECT_THROW_MSG(view_->buildWindowFromText(windowWith("elsewhere/fake/onPress")), UnknownNameError,
                   "No method elsewhere/fake/onPress found for signal clicked");
}

TEST_F(Handlers, RoutesToAPluginWithTheEmitter) {
  view_->buildWindowFromText(windowWith("printers/fake/onPress"));
  FakePrinter::calls = 0;
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_press")));
  EXPECT_EQ(FakePrinter::calls, 1);
  EXPECT_EQ(FakePrinter::emitter, "btn_press");
}

TEST_F(Handlers, EventSignalsGetTheHandlersResult) {
  view_->buildWindowFromText(windowWith("printers/fake/onPress"));
  GdkEvent* ev = gdk_event_new(GDK_DELETE);
  ev->any.window = nullptr;
  gboolean stopped = FALSE;
  // The last argument receives the handler's result. TRUE stops GTK's default handling, which
  // would destroy the window.
  g_signal_emit_by_name(view_->mainapp, "delete-event", ev, &stopped);
  gdk_event_free(ev);
  EXPECT_TRUE(stopped);  // onMainAppWinDeleted keeps the window
}

TEST_F(Handlers, AnExceptionReachesTheErrorBoxAndTheWindowStays) {
  view_->buildWindowFromText(windowWith("printers/fake/onBoom"));
  // Must come before the click, because the dialog is answered while the click is still being
  // handled.
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_press")));
  EXPECT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "std::runtime_error: boom");
  EXPECT_TRUE(seen->secondary.starts_with("In handler printers/fake/onBoom of signal clicked (btn_press)"))
      << seen->secondary;
  EXPECT_TRUE(GTK_IS_WINDOW(view_->mw));
}

TEST_F(Handlers, APluginThatFailsToLoadLeavesTheWindowOpening) {
  // Registered after the view was made and still picked up, since the plug-ins are loaded when the
  // window is built.
  registerPrinter("broken", [](ViewModel&) -> std::unique_ptr<PrinterPlugin> { throw std::runtime_error("gone"); });
  view_->buildWindowFromText(windowWith("printers/fake/onPress"));
  EXPECT_TRUE(view_->initialised);
  // Asserted rather than expected, because the next line indexes the first entry.
  ASSERT_EQ(view_->printerFailures.size(), 1u);
  EXPECT_EQ(view_->printerFailures[0].key, "broken");
  EXPECT_TRUE(view_->printers.contains("fake"));
}

TEST(ErrorBox, LetterToTheSupportAddress) {
  const std::string note = std::string(18, ' ') + "[This message has been copied to the clipboard.]";
  // With no secondary text the letter leaves out the version, and the missing title leaves an
  // empty line after the address.
  auto none = errorLetter("It failed", std::nullopt, std::nullopt, SupportAddress, "3.0.18-abc");
  EXPECT_EQ(none.clipboard, std::string("Mailto: <") + SupportAddress + ">\n\nIt failed");
  EXPECT_EQ(none.secondary, note);
  // An empty secondary text is not the same as none: the version line is added to both the letter
  // and the box, and "Oops" fills the title line.
  auto empty = errorLetter("It failed", "", "Oops", SupportAddress, "3.0.18-abc");
  EXPECT_EQ(empty.clipboard, std::string("Mailto: <") + SupportAddress + ">\nOops\nIt failed\n\nVellumix Version 3.0.18-abc");
  EXPECT_EQ(empty.secondary, "\nVellumix Version 3.0.18-abc\n\n" + note);
  // For another address the version is left out, and sending instructions replace the note.
  auto other = errorLetter("It failed", "Details", std::nullopt, "someone@example.invalid", "v");
  EXPECT_EQ(other.clipboard, "Mailto: <someone@example.invalid>\n\nIt failed\nDetails");
  EXPECT_EQ(other.secondary, "Details\nThe letter above has been copied to the clipboard.\n"
                             "Send it by e-mail to: someone@example.invalid");
  EXPECT_EQ(errorBoxTitle(std::nullopt, SupportAddress), std::string("Vellumix Version ") + VersionStr);
  EXPECT_EQ(errorBoxTitle("Mine", SupportAddress), "Mine");
  EXPECT_EQ(errorBoxTitle(std::nullopt, "someone@example.invalid"), std::nullopt);
}

TEST_F(Handlers, ErrorBoxCopiesTheLetterAndShowsTheNote) {
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  ErrorOptions opts;
  opts.copy2clip = true;
  view_->doError("It failed", std::nullopt, opts);
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "It failed");
  EXPECT_EQ(seen->secondary, std::string(18, ' ') + "[This message has been copied to the clipboard.]");
  EXPECT_EQ(seen->title, std::string("Vellumix Version ") + VersionStr);
  gchar* clip = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  // GTK returns null when the clipboard holds no text, and a std::string must not be built from
  // null.
  ASSERT_TRUE(clip);
  EXPECT_EQ(std::string(clip), std::string("Mailto: <") + SupportAddress + ">\n\nIt failed");
  g_free(clip);
}

TEST_F(Handlers, ErrorWithoutABoxIsPrinted) {
  ErrorOptions opts;
  opts.show = false;
  view_->doError("It failed", "Why", opts);
  EXPECT_EQ(out_.str(), "It failed\nWhy\n");
}

TEST_F(Handlers, WorkPostedFromAnotherThreadRunsOnTheGuiThread) {
  std::thread::id ran;
  std::thread worker([&] { view_->onIdle([&] { ran = std::this_thread::get_id(); }); });
  // After the join the work is already queued, so the blocking loop below has something to wake
  // it. A default thread id means the work has not run yet.
  worker.join();
  while (ran == std::thread::id()) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(ran, std::this_thread::get_id());
}

TEST(HelpWindow, ShowsTheTextUntilClosed) {
  HelpTextViewWindow help;
  GtkWindow* w = GTK_WINDOW(help.window());
  EXPECT_STREQ(gtk_window_get_title(w), "VelluMix help");
  int width = 0, height = 0;
  gtk_window_get_default_size(w, &width, &height);
  EXPECT_EQ(width, 580);
  EXPECT_EQ(height, 740);
  // Queued before print_message, so that the close arrives from the main loop while that call
  // keeps the window open.
  g_idle_add(
      [](gpointer p) -> gboolean {
        gtk_window_close(GTK_WINDOW(p));
        return G_SOURCE_REMOVE;
      },
      w);
  help.print_message("usage: vellumix [options]\n  -P  print without a window");
  EXPECT_EQ(help.text(), "usage: vellumix [options]\n  -P  print without a window");
  // Closing only hides the window, so its text and widget can still be used.
  EXPECT_FALSE(gtk_widget_get_visible(help.window()));
  guitesting::screenshot(help.window(), "help_window");
}

}  // namespace
}  // namespace vellumix
