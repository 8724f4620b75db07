// The window's main loop: running and closing the window, worker errors
// shown by the monitor, keys, the application menu and waiting for a worker.
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/worker.h"
#include "vellumix/windowlogic/layoutoptions.h"
#include "vellumix/windowlogic/uilevels.h"
#include "vellumix/windowlogic/viewerpages.h"
#include "vellumix/windowlogic/windowrun.h"
#include "vellumix/windowlogic/windowtables.h"

namespace vellumix {
namespace {

std::unique_ptr<GtkViewModel> makeWindow(std::ostream& out) {
  auto view = std::make_unique<GtkViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(),
                                             "/macros");
  view->setConsole(out);
  view->buildWindow(uiDefinitionFile());
  return view;
}

PrintCallback noPrinting() { return PrintCallback("/scripts", "/macros", nullptr); }

// Answers every modal dialog with OK while it lives and keeps each one's
// texts, in the order they were shown.
class DialogAnswerer {
 public:
  DialogAnswerer() {
    source_ = g_timeout_add(20, [](gpointer self) -> gboolean { return static_cast<DialogAnswerer*>(self)->tick(); },
                            this);
  }
  ~DialogAnswerer() { g_source_remove(source_); }
  std::vector<std::string> texts;

 private:
  gboolean tick() {
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
      if (g_object_get_data(G_OBJECT(l->data), "answered")) continue;
      g_object_set_data(G_OBJECT(l->data), "answered", GINT_TO_POINTER(1));
      gchar* text = nullptr;
      g_object_get(l->data, "text", &text, nullptr);
      texts.emplace_back(text ? text : "");
      g_free(text);
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
  }
  unsigned source_ = 0;
};

// Runs `fn` once from the main loop as soon as `ready` says so (looked at
// every 50 ms), or after 30 s at most so that a fault cannot hang the test.
void when(std::function<bool()> ready, std::function<void()> fn) {
  struct Wait {
    std::function<bool()> ready;
    std::function<void()> fn;
    int left = 600;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer p) -> gboolean {
        auto* w = static_cast<Wait*>(p);
        if (!w->ready() && --w->left > 0) return G_SOURCE_CONTINUE;
        w->fn();
        return G_SOURCE_REMOVE;
      },
      new Wait{std::move(ready), std::move(fn)}, [](gpointer p) { delete static_cast<Wait*>(p); });
}

// Runs `fn` once from the main loop after `ms` milliseconds.
void after(unsigned ms, std::function<void()> fn) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

TEST(WindowMainLoop, ShowsEveryErrorWorkersReportedInTheirOrder) {
  std::ostringstream out;
  auto view = makeWindow(out);
  ErrorOptions threaded;
  threaded.threaded = true;
  std::thread worker([&] {
    view->doError("The first failure", std::string("first detail"), threaded);
    view->doError("The second failure", std::nullopt, threaded);
  });
  worker.join();
  DialogAnswerer answers;
  EXPECT_TRUE(view->monitor());
  EXPECT_EQ(answers.texts, (std::vector<std::string>{"The first failure", "The second failure"}));
  EXPECT_TRUE(view->takePendingErrors().empty());
  EXPECT_TRUE(view->monitor());  // nothing waits: nothing shown
  EXPECT_EQ(answers.texts.size(), 2u);
}

TEST(WindowMainLoop, EscapeIsConsumedAndOtherKeysAreNot) {
  std::ostringstream out;
  auto view = makeWindow(out);
  auto press = [&](guint keyval) {
    GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
    ev->key.keyval = keyval;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_EVENT);
    g_value_take_boxed(&value, ev);
    SignalCall call;
    call.signal = "key-press-event";
    call.params = &value;
    call.nparams = 1;
    bool handled = view->onKeyPress(call);
    g_value_unset(&value);
    return handled;
  };
  EXPECT_TRUE(press(GDK_KEY_Escape));
  EXPECT_FALSE(press(GDK_KEY_a));
  EXPECT_FALSE(press(GDK_KEY_Return));
  EXPECT_FALSE(view->onKeyPress({}));
}

TEST(WindowMainLoop, BuildsTheApplicationMenuFromItsTable) {
  std::ostringstream out;
  auto view = makeWindow(out);
  GMenu* menu = view->_add_mac_menu(nullptr, applicationMenu());
  GMenuModel* model = G_MENU_MODEL(menu);
  ASSERT_EQ(g_menu_model_get_n_items(model), 1);
  gchar* label = nullptr;
  ASSERT_TRUE(g_menu_model_get_item_attribute(model, 0, G_MENU_ATTRIBUTE_LABEL, "s", &label));
  EXPECT_STREQ(label, "Vellumix");
  g_free(label);
  GMenuModel* sub = g_menu_model_get_item_link(model, 0, G_MENU_LINK_SUBMENU);
  ASSERT_TRUE(sub);
  ASSERT_EQ(g_menu_model_get_n_items(sub), 1);
  gchar* action = nullptr;
  ASSERT_TRUE(g_menu_model_get_item_attribute(sub, 0, G_MENU_ATTRIBUTE_LABEL, "s", &label));
  ASSERT_TRUE(g_menu_model_get_item_attribute(sub, 0, G_MENU_ATTRIBUTE_ACTION, "s", &action));
  EXPECT_STREQ(label, "Quit");
  EXPECT_STREQ(action, "app.onMainAppWinDeleted");  // as closing the window: unsaved changes are asked about
  g_free(label);
  g_free(action);
  g_object_unref(sub);
  g_object_unref(menu);
}

TEST(WindowMainLoop, RunShowsTheWindowAndClosingItSavesTheGeometryAndEndsRun) {
  std::ostringstream out;
  auto view = makeWindow(out);
  bool checked = false;
  after(400, [&] {
    checked = true;
    EXPECT_TRUE(view->initialised);
    EXPECT_TRUE(view->callback.has_value());
    ASSERT_TRUE(view->mainapp);
    EXPECT_TRUE(gtk_widget_get_visible(view->mainapp));
    // The content shows in the application window: one window on screen.
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(view->object("box_main"))));
    EXPECT_EQ(gtk_widget_get_toplevel(GTK_WIDGET(view->object("box_main"))), view->mainapp);
    for (std::string_view id : untilProjectChosen()) EXPECT_FALSE(view->ui().isSensitive(id)) << id;
    // The viewer pages, in page order.
    ASSERT_EQ(view->fileViews.size(), 8u);
    ASSERT_EQ(view->buf.size(), 8u);
    EXPECT_EQ(view->cursors, (std::vector<std::pair<int, int>>(8, {0, 0})));
    EXPECT_FALSE(view->buf[1]);  // the adjustment-list page
    // Their views come with the Viewer page, built when first shown or
    // asked for.
    EXPECT_FALSE(view->fileViews[0].second);
    ASSERT_TRUE(view->object("nbk_Viewer"));
    struct Expect {
      int page;
      bool editable, numbers;
      const char* cls;
      const char* language;
    };
    for (const Expect& e : {Expect{0, true, false, "backsettingsfrt", "usfm"}, Expect{2, false, true, nullptr, "usfm"},
                            Expect{3, false, true, nullptr, "tex"}, Expect{4, false, true, nullptr, nullptr},
                            Expect{5, true, true, "backsettings1", nullptr},
                            Expect{7, true, true, "backsettings3", nullptr}}) {
      SCOPED_TRACE(e.page);
      GtkSourceView* sv = view->fileViews[e.page].second;
      ASSERT_TRUE(sv);
      GtkTextView* tv = GTK_TEXT_VIEW(sv);
      EXPECT_EQ(gtk_text_view_get_editable(tv), e.editable);
      EXPECT_EQ(gtk_source_view_get_show_line_numbers(sv), e.numbers);
      EXPECT_EQ(gtk_text_view_get_wrap_mode(tv), GTK_WRAP_CHAR);
      EXPECT_EQ(gtk_text_view_get_left_margin(tv), 8);
      EXPECT_EQ(gtk_text_view_get_top_margin(tv), 6);
      EXPECT_EQ(gtk_text_view_get_bottom_margin(tv), 24);
      EXPECT_EQ(gtk_text_view_get_buffer(tv), GTK_TEXT_BUFFER(view->buf[e.page]));
      EXPECT_STREQ(static_cast<const char*>(g_object_get_data(G_OBJECT(sv), "pageid")),
                   viewerPageSpecs()[e.page].id.c_str());
      if (e.cls) {
        EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(sv)), e.cls));
      }
      GtkSourceLanguage* lang = gtk_source_buffer_get_language(view->buf[e.page]);
      if (e.language) {
        ASSERT_TRUE(lang);
        EXPECT_STREQ(gtk_source_language_get_id(lang), e.language);
      } else {
        EXPECT_FALSE(lang);
      }
    }
    guitesting::screenshot(view->mainapp, "mainloop-window");
    // The viewer with a page of TeX, highlighted and wrapped.
    gtk_text_buffer_set_text(GTK_TEXT_BUFFER(view->buf[3]),
                             "% made for the test\n\\def\\book{Ruth}\\input quillset-setup\n"
                             "\\catcode`\\@=11 a long line that goes on and on so that it has to wrap at the edge of "
                             "the page somewhere in the middle of a word\n",
                             -1);
    GtkNotebook* main = GTK_NOTEBOOK(view->object("nbk_Main"));
    gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, GTK_WIDGET(view->object("tb_Viewer"))));
    gtk_notebook_set_current_page(GTK_NOTEBOOK(view->object("nbk_Viewer")), 3);
    guitesting::screenshot(view->mainapp, "mainloop-viewer-tex");
    gtk_window_close(GTK_WINDOW(view->mainapp));
  });
  view->run(noPrinting());
  EXPECT_TRUE(checked);
  for (const char* key : {"vellumix_x", "vellumix_y", "vellumix_width", "vellumix_height", "vellumix_maximized"})
    EXPECT_TRUE(view->userconfig->has_option("geometry", key)) << key;
  EXPECT_FALSE(view->mainapp);
}

// The level kept in the user settings is what the window shows from the
// start: the level button says so, the pages the level leaves out (and the
// ones never shown) are hidden, and the level button and Print show at
// every level so that nobody is stuck.
TEST(WindowMainLoop, TheSavedLevelShowsFromTheStart) {
  const struct {
    int level;
    bool layoutPage, mirror, hyphenate;
  } cases[] = {{1, false, false, false}, {2, true, false, false}, {4, true, true, false}, {6, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    std::ostringstream out;
    auto view = makeWindow(out);
    view->uilevel = c.level;  // as the user settings give it
    bool checked = false;
    after(400, [&] {
      checked = true;
      auto shown = [&](const char* id) { return gtk_widget_is_visible(GTK_WIDGET(view->object(id))); };
      EXPECT_EQ(settingText(view->get("l_menu_level")), "View Level");
      for (const char* id : {"tb_Logging", "tb_Printers"}) EXPECT_FALSE(shown(id)) << id;
      for (const char* id : {"btn_menu_level", "b_print"}) EXPECT_TRUE(shown(id)) << id;
      // Why Print is greyed shows wherever the status bar does.
      EXPECT_EQ(settingText(view->get("l_statusLine")), "No project set");
      EXPECT_EQ(shown("bx_statusMsgBar"), c.level >= 2);
      EXPECT_EQ(shown("tb_Layout"), c.layoutPage);
      EXPECT_EQ(shown("c_mirrorpages"), c.mirror);
      EXPECT_EQ(shown("c_hyphenate"), c.hyphenate);
      guitesting::screenshot(view->mainapp, "level-at-start-" + std::to_string(c.level));
      gtk_window_close(GTK_WINDOW(view->mainapp));
    });
    view->run(noPrinting());
    EXPECT_TRUE(checked);
  }
}

TEST(WindowMainLoop, AnErrorInTheLoopShowsTheErrorBoxAndTheWindowStays) {
  std::ostringstream out;
  auto view = makeWindow(out);
  DialogAnswerer answers;
  bool stillRunning = false;
  after(300, [&] { view->onIdle([] { throw std::runtime_error("the disk is full"); }); });
  when([&] { return !answers.texts.empty(); },
       [&] {
         stillRunning = view->mainapp && gtk_widget_get_visible(view->mainapp);
         view->onCancel({});
       });
  view->run(noPrinting());
  EXPECT_TRUE(stillRunning);
  ASSERT_EQ(answers.texts.size(), 1u);
  EXPECT_EQ(answers.texts[0], "An error reached the main loop\nstd::runtime_error: the disk is full");
  EXPECT_TRUE(view->userconfig->has_option("geometry", "vellumix_width"));  // onCancel saves it too
}

TEST(WindowMainLoop, TheQuitItemOfTheApplicationMenuEndsRun) {
  std::ostringstream out;
  auto view = makeWindow(out);
  after(300, [&] { g_action_group_activate_action(G_ACTION_GROUP(gtk_window_get_application(GTK_WINDOW(view->mainapp))), "onMainAppWinDeleted", nullptr); });
  view->run(noPrinting());
  EXPECT_FALSE(view->mainapp);
}

// Counts the main loop's polls: each is one sleep-or-look at the sources.
std::atomic<int> polls = 0;
GPollFunc realPoll = nullptr;
gint countingPoll(GPollFD* fds, guint n, gint timeout) {
  ++polls;
  return realPoll(fds, n, timeout);
}

TEST(WindowMainLoop, WaitingForAWorkerKeepsTheLoopRunningWithoutSpinning) {
  std::ostringstream out;
  auto view = makeWindow(out);
  GMainContext* context = g_main_context_default();
  guitesting::pump();
  int ticks = 0;
  unsigned timer = g_timeout_add(
      25, [](gpointer n) -> gboolean { return ++*static_cast<int*>(n), G_SOURCE_CONTINUE; }, &ticks);
  realPoll = g_main_context_get_poll_func(context);
  g_main_context_set_poll_func(context, countingPoll);
  polls = 0;
  std::atomic<bool> done = false;
  std::thread worker = startWorker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = true;
  });
  view->waitThread(worker);
  int polled = polls;
  g_main_context_set_poll_func(context, realPoll);
  g_source_remove(timer);
  EXPECT_TRUE(done);
  EXPECT_FALSE(worker.joinable());
  // The timer ran while the worker worked: the window stays alive.
  EXPECT_GE(ticks, 3);
  // About one poll per timer tick and one for the worker's end; a loop that
  // spun would poll thousands of times in 300 ms.
  EXPECT_LT(polled, 100) << ticks << " ticks";
}

TEST(WindowMainLoop, WaitingForAThreadThatEndedOrWasNotAWorkerJoinsIt) {
  std::ostringstream out;
  auto view = makeWindow(out);
  int ran = 0;
  std::thread plain([&] { ran = 1; });
  view->waitThread(plain);
  EXPECT_FALSE(plain.joinable());
  EXPECT_EQ(ran, 1);
  std::thread ended = startWorker([&] { ran = 2; });
  while (whenWorkerEnds(ended.get_id(), {})) std::this_thread::yield();
  view->waitThread(ended);
  EXPECT_FALSE(ended.joinable());
  EXPECT_EQ(ran, 2);
  view->waitThread(ended);  // nothing to wait for
}

}  // namespace
}  // namespace vellumix

namespace vellumix {
namespace {

TEST(TheWindowProgram, OpensTheWindowAndEndsOnSigterm) {
  testsupport::TempDir tmp;
  std::filesystem::path tree = tmp / "tree";
  std::filesystem::create_directories(tree);
  std::filesystem::copy(testsupport::fixturesDir() / "projects" / "WEBT", tree / "WEBT",
                        std::filesystem::copy_options::recursive);
  RunOptions opts;
  opts.env = {{"HOME", (tmp / "home").string()},
              {"XDG_CONFIG_HOME", (tmp / "config").string()},
              {"VELLUMIX_OPTS", std::nullopt},
              {"VELLUMIX_PROJECTSDIR", std::nullopt}};
  opts.cwd = tmp.path().string();
  opts.out = Stream::File;
  opts.outFile = (tmp / "out.txt").string();
  opts.err = Stream::File;
  opts.errFile = (tmp / "err.txt").string();
  Process program = popen({(testsupport::binaryDir() / "bin" / "vellumix").string(), "--nofontcache", "-q", "-p",
                           tree.string(), "WEBT"},
                          opts);
  // Once the program takes the stop signals (they are blocked in it and
  // waited for), a signal that comes before the window runs ends it at the
  // monitor's first tick, one that comes later at the next.
  auto takesSignals = [&] {
    std::string status = testsupport::readFile("/proc/" + std::to_string(program.pid()) + "/status");
    auto at = status.find("SigBlk:");
    if (at == std::string::npos) return false;
    unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    return (mask & (1ull << (SIGTERM - 1))) != 0;
  };
  for (int i = 0; i < 300 && !takesSignals() && !program.poll(); ++i)  // a bound against a hang
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The signal is to come while the window runs: once it shows.
  if (guitesting::displayAvailable())
    for (int i = 0; i < 600 && !guitesting::showsWindow(program.pid()) && !program.poll(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_FALSE(program.poll()) << testsupport::readFile(tmp / "err.txt");  // the window runs
  kill(program.pid(), SIGTERM);
  std::optional<int> ended;
  for (int i = 0; i < 300 && !ended; ++i) {  // a bound against a hang, not a time limit
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = program.poll();
  }
  if (!ended) {
    kill(program.pid(), SIGKILL);
    program.wait();
    FAIL() << "the window did not end on SIGTERM";
  }
  int code = *ended;
  EXPECT_EQ(code, 128 + SIGTERM) << testsupport::readFile(tmp / "err.txt");
  // The window ended as when it is closed: the user settings are written.
  EXPECT_TRUE(std::filesystem::exists(tmp / "config" / "vellumix" / "vellumix_user.cfg"));
}

}  // namespace
}  // namespace vellumix

#include "fixtures/fixturewindow.h"
#include "fixtures/hostprojects.h"
#include "support/mainhooks.h"
#include "vellumix/gui/frontend.h"
#include "vellumix/job/jobparts.h"

namespace vellumix {
namespace {

// The window's front end, checking the window once it runs and closing it.
class CheckingFrontEnd : public WindowFrontEnd {
 public:
  explicit CheckingFrontEnd(std::function<void(GtkViewModel&)> check) : check_(std::move(check)) {}
  bool startToolkit(const StartState& st) override { return real_->startToolkit(st); }
  std::shared_ptr<ViewModel> makeView(const StartState& st, const std::string& lang) override {
    return real_->makeView(st, lang);
  }
  std::optional<std::string> getLMODir() override { return std::nullopt; }
  void setNoInternet(ViewModel& view) override { real_->setNoInternet(view); }
  void setFallbackProject(ViewModel& view) override { real_->setFallbackProject(view); }
  void keepServer(ViewModel& view, std::unique_ptr<IPCServer> server) override {
    real_->keepServer(view, std::move(server));
  }
  void run(ViewModel& view, const PrintCallback& doit) override {
    auto& window = dynamic_cast<GtkViewModel&>(view);
    after(300, [this, &window] {
      check_(window);
      checked = true;
      gtk_window_close(GTK_WINDOW(window.mainapp));
    });
    real_->run(view, doit);
  }
  void whenOpened(ViewModel& view, std::function<void()> fn) override { real_->whenOpened(view, std::move(fn)); }
  std::string language(ViewModel& view) override { return real_->language(view); }
  std::vector<std::pair<std::string, std::vector<std::string>>> runTest(ViewModel& view, const std::string& testfile,
                                                                       bool noclose, const PrintCallback& doit) override {
    return real_->runTest(view, testfile, noclose, doit);
  }
  bool checked = false;

 private:
  std::unique_ptr<WindowFrontEnd> real_ = makeGtkFrontEnd();
  std::function<void(GtkViewModel&)> check_;
};

// -D settings given with the window stay once it has opened the project
// and read its configuration.
TEST(WindowStart, SettingsGivenOnTheCommandLineGoOverTheConfigurationItOpens) {
  testsupport::TempDir tmp;
  fixtures::copyHostProjects(tmp / "projects");
  std::ostringstream out;
  auto window = std::make_shared<CheckingFrontEnd>([](GtkViewModel& v) {
    EXPECT_EQ(v.project->prjid, "WEBT");
    EXPECT_EQ(v.get("s_fontsize"), SettingValue("13"));
    EXPECT_EQ(v.get("c_includeillustrations"), SettingValue(false));
    EXPECT_EQ(v.get("t_tocTitle"), SettingValue("Given at the start"));
  });
  MainHooks h = testsupport::batchHooks(tmp.path(), out, out);
  h.retview = false;
  h.window = window;
  h.parts = [] { return withJob(); };
  MainResult r = main({"--nofontcache", "-p", (tmp / "projects").string(), "WEBT", "-D", "s_fontsize=13", "-D",
                       "c_includeillustrations=false", "-D", "t_tocTitle=Given at the start"},
                      h);
  EXPECT_EQ(r.code, exitcode::Success) << out.str();
  EXPECT_TRUE(window->checked) << out.str();
}

// The window that opens the sample project, prints it and is closed logs no
// warning or critical of the toolkit.
TEST(WindowStart, OpeningPrintingAndClosingTheSampleLogsNoToolkitWarning) {
  std::filesystem::path tree = testsupport::sampleTree("gtkrun");
  guitesting::ToolkitWarnings warnings;
  std::ostringstream out;
  std::filesystem::path pdf;
  std::string scope;
  auto window = std::make_shared<CheckingFrontEnd>([&](GtkViewModel& v) {
    scope = settingText(v.get("r_book"));
    pdf = fixtures::printFromWindow(v);
  });
  MainHooks h = testsupport::batchHooks(tree, out, out);
  h.retview = false;
  h.window = window;
  h.parts = [] { return withPrintJob(withJob()); };
  MainResult r = main({"--nofontcache", "-p", (tree / "projects").string(), "WEB"}, h);
  EXPECT_EQ(r.code, exitcode::Success) << out.str();
  ASSERT_TRUE(window->checked) << out.str();
  EXPECT_TRUE(std::filesystem::exists(pdf)) << out.str();
  // The sample's configuration prints Ruth and Jonah, and keeps doing so.
  EXPECT_EQ(scope, "multiple");
  EXPECT_NE(testsupport::readFile(tree / "projects" / "WEB" / "shared" / "vellumix" / "Default" / "vellumix.cfg")
                .find("bookscope = multiple"),
            std::string::npos);
  EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

// The window opened on the sample shows the configuration's fonts on the
// font buttons from the first, and says nothing of widgets it lacks.
TEST(WindowStart, TheFontButtonsShowTheConfigurationsFontsAtFirstOpen) {
  std::filesystem::path tree = testsupport::sampleTree("gtkfirstopen");
  std::ostringstream out;
  std::map<std::string, std::string> shown;
  auto window = std::make_shared<CheckingFrontEnd>([&](GtkViewModel& v) {
    for (const char* id : {"bl_fontR", "bl_fontB", "bl_fontI", "bl_fontBI"})
      shown[id] = gtk_button_get_label(GTK_BUTTON(v.object(id)));
    v.ui().setPage("nbk_Main", gtk_notebook_page_num(GTK_NOTEBOOK(v.object("nbk_Main")),
                                                     GTK_WIDGET(v.object("tb_Font"))));
    guitesting::pump();
    guitesting::screenshot(v.mainapp, "first_open_fonts_page");
  });
  MainHooks h = testsupport::batchHooks(tree, out, out);
  h.retview = false;
  h.window = window;
  h.parts = [] { return withJob(); };
  MainResult r = main({"-p", (tree / "projects").string(), "WEB"}, h);
  EXPECT_EQ(r.code, exitcode::Success) << out.str();
  ASSERT_TRUE(window->checked) << out.str();
  EXPECT_EQ(shown, (std::map<std::string, std::string>{{"bl_fontR", "DejaVu Serif\n"},
                                                       {"bl_fontB", "DejaVu Serif\nBold"},
                                                       {"bl_fontI", "DejaVu Serif\nItalic"},
                                                       {"bl_fontBI", "DejaVu Serif\nBold Italic"}}));
  EXPECT_EQ(out.str().find("Can't find"), std::string::npos) << out.str();
}

// The pages the start leaves unbuilt show, once first shown, what a window
// that built them at start shows: the expert options with the values given
// before, the picture list's editor, the thumb-tab labels' angles, the page
// labels' colours, the level's visibility, the Viewer's source views on
// the texts and the examined book the start gave them, and the Cover page's
// preview in binding order with the spine's title turned.
TEST(WindowStart, PagesBuiltWhenFirstShownShowWhatTheStartGaveThem) {
  std::filesystem::path tree = testsupport::sampleTree("gtklatepages");
  std::ostringstream out;
  auto window = std::make_shared<CheckingFrontEnd>([&](GtkViewModel& v) {
    auto built = [&](const char* id) { return gtk_builder_get_object(v.builder(), id) != nullptr; };
    for (const char* id :
         {"gr_texoptions", "tv_picListEdit", "c_useCustomFolder", "fr_tabs", "r_xrSource_custom", "ecb_pagesize",
          "c_differentColLayout", "bl_fontR", "nbk_Viewer", "ecb_examineBook", "tb_AdjList", "bx_coverPreview"})
      EXPECT_FALSE(built(id)) << id;
    // (At the level that shows every control.)
    v.set_uiChangeLevel(6);
    for (const char* id : {"gr_texoptions", "fr_tabs"}) EXPECT_FALSE(built(id)) << id;
    // What the window answered before the pages were built.
    EXPECT_EQ(v.get("s_bottomrag"), SettingValue("5"));
    const bool tabsShown = v.ui().isVisible("fr_tabs");
    const bool custom = truthy(v.get("r_xrSource_custom"));
    std::map<std::string, std::string> labels;
    for (const auto& [id, markup] : tabLabels([&](std::string_view k) { return v.get(k, {}, {.skipmissing = true}); },
                                              [&](std::string_view id) { return v.ui().exists(id); },
                                              [&](std::string_view id) { return v.ui().isVisible(id); },
                                              [](std::string_view t) { return _(t); }))
      labels[id] = markup;
    const auto angles = layout::verticalThumbAngles(settingText(v.get("fcb_rotateTabs")));
    ASSERT_TRUE(angles);
    const SettingValue pageSize = v.get("ecb_pagesize");
    const SettingValue font = v.get("bl_fontR");
    ASSERT_FALSE(font.isNone());
    v.set("fcb_rotateSpineText", std::string("90"));
    v.set("c_RTLbookBinding", true);
    v.changed(false);
    EXPECT_FALSE(built("bx_coverPreview"));
    const SettingValue examined = v.ui().get("ecb_examineBook");
    EXPECT_EQ(settingText(examined), "RUT");
    const std::vector<GtkSourceBuffer*> buffers = v.buf;
    ASSERT_EQ(buffers.size(), static_cast<std::size_t>(viewerpage::Count));
    ASSERT_TRUE(buffers[viewerpage::FrontMatter]);
    for (const char* page : {"tb_Advanced", "tb_Pictures", "tb_Body", "tb_NotesRefs", "tb_TabsBorders", "tb_Layout",
                             "tb_Finishing", "tb_Font", "tb_Viewer"}) {
      v.ui().setVisible(page, true);
      v.ui().setPage("nbk_Main", gtk_notebook_page_num(GTK_NOTEBOOK(v.object("nbk_Main")), v.widgetOf(page)));
      guitesting::pump();
      guitesting::screenshot(v.mainapp, std::string("first_shown_") + page);
    }
    // The Basic page's settings files come a moment after the first frame.
    for (int i = 0; i < 300 && !built("bx_settingsFiles"); ++i) {
      g_usleep(10000);
      guitesting::pump();
    }
    ASSERT_TRUE(built("bx_settingsFiles"));
    EXPECT_EQ(gtk_widget_get_parent(v.widgetOf("bx_settingsFiles")), v.widgetOf("bx_basicFiles"));
    v.ui().setPage("nbk_Main", 0);
    guitesting::pump();
    GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(v.widgetOf("tb_Basic")));
    gtk_adjustment_set_value(down, gtk_adjustment_get_upper(down));
    guitesting::pump();
    guitesting::screenshot(v.mainapp, "page_tb_Basic_end");
    ASSERT_TRUE(built("gr_texpertLAY"));
    GtkWidget* rag = v.widgetOf("s_bottomrag");
    ASSERT_TRUE(rag && GTK_IS_SPIN_BUTTON(rag));
    EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(rag)), 5.0);
    EXPECT_TRUE(v.ui().hasClass("l_bottomrag", "changed"));
    EXPECT_TRUE(gtk_tree_view_get_model(GTK_TREE_VIEW(v.widgetOf("tv_picListEdit"))));
    EXPECT_EQ(gtk_widget_get_visible(v.widgetOf("fr_tabs")), tabsShown);
    EXPECT_EQ(gtk_label_get_angle(GTK_LABEL(v.widgetOf("l_thumbVerticalL"))), angles->first);
    EXPECT_EQ(gtk_label_get_angle(GTK_LABEL(v.widgetOf("l_thumbVerticalR"))), angles->second);
    for (const char* id : {"lb_xrefs", "lb_TabsBorders"}) {
      ASSERT_TRUE(labels.contains(id)) << id;
      EXPECT_EQ(gtk_label_get_label(GTK_LABEL(v.widgetOf(id))), labels[id]) << id;
    }
    EXPECT_EQ(bool(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v.widgetOf("r_xrSource_custom")))), custom);
    EXPECT_EQ(settingText(getWidgetVal("ecb_pagesize", v.object("ecb_pagesize"), {})), settingText(pageSize));
    EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(v.widgetOf("c_differentColLayout"))),
              layout::oneTwoColumnLabel(truthy(v.get("c_doublecolumn"))));
    EXPECT_EQ(v.get("bl_fontR"), font);
    EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(v.widgetOf("bl_fontR"))), fontButtonLabel(font.font()));
    for (const std::string& id : layout::marginImageIds())
      EXPECT_TRUE(gtk_image_get_pixbuf(GTK_IMAGE(v.widgetOf(id)))) << id << " is drawn";
    // The Viewer's pages show the buffers kept from the start, the front
    // matter's text loaded on its first showing; the adjustment list's
    // table comes with the page.
    ASSERT_TRUE(built("nbk_Viewer"));
    EXPECT_EQ(settingText(getWidgetVal("ecb_examineBook", v.object("ecb_examineBook"), {})), settingText(examined));
    EXPECT_EQ(v.buf, buffers);
    for (int page = 0; page < viewerpage::Count; ++page) {
      if (!buffers[static_cast<std::size_t>(page)]) continue;
      GtkSourceView* sv = v.fileViews[static_cast<std::size_t>(page)].second;
      ASSERT_TRUE(sv) << page;
      EXPECT_EQ(gtk_text_view_get_buffer(GTK_TEXT_VIEW(sv)), GTK_TEXT_BUFFER(buffers[static_cast<std::size_t>(page)]));
      EXPECT_EQ(gtk_bin_get_child(GTK_BIN(v.widgetOf(viewerPageSpecs()[static_cast<std::size_t>(page)].id))),
                GTK_WIDGET(sv));
    }
    EXPECT_FALSE(v.viewerText(viewerpage::FrontMatter).empty());
    GtkWidget* adjPage = v.widgetOf("tb_AdjList");
    ASSERT_TRUE(adjPage && GTK_IS_BIN(adjPage));
    EXPECT_TRUE(GTK_IS_WIDGET(gtk_bin_get_child(GTK_BIN(adjPage))));
    EXPECT_FALSE(v.isChanged);  // showing pages changes no setting
    // (The Cover page counts the pages as it shows.)
    v.ui().setVisible("tb_Cover", true);
    v.ui().setPage("nbk_Main", gtk_notebook_page_num(GTK_NOTEBOOK(v.object("nbk_Main")), v.widgetOf("tb_Cover")));
    guitesting::pump();
    guitesting::screenshot(v.mainapp, "first_shown_tb_Cover");
    EXPECT_EQ(gtk_label_get_angle(GTK_LABEL(v.widgetOf("lb_spineTitle"))), 90.0);
    GList* parts = gtk_container_get_children(GTK_CONTAINER(v.widgetOf("bx_coverPreview")));
    std::vector<std::string> order;
    for (GList* l = parts; l; l = l->next) order.push_back(getWidgetId(G_OBJECT(l->data)));
    g_list_free(parts);
    // (Left to right, bound on the right.)
    EXPECT_EQ(order, (std::vector<std::string>{"vp_coverFront", "vp_spine", "vp_coverBack"}));
    v.changed(false);
  });
  MainHooks h = testsupport::batchHooks(tree, out, out);
  h.retview = false;
  h.window = window;
  h.parts = [] { return withJob(); };
  MainResult r = main({"--nofontcache", "-p", (tree / "projects").string(), "WEB", "-D", "s_bottomrag=5"}, h);
  EXPECT_EQ(r.code, exitcode::Success) << out.str();
  EXPECT_TRUE(window->checked) << out.str();
}

}  // namespace
}  // namespace vellumix
