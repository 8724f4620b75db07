// The window's model: a ViewModel whose settings live in the widgets of the
// UI definition file.
//
// `buildWindow` reads the UI definition (uifile.h), rewrites it in memory
// (uidef.h), makes the print-service plug-ins, hands the text to a new
// builder and connects every signal the file names through the handler
// table (gtkview_handlers.cpp).  From then on `get` and `set` read and write
// a widget when the id names one (getWidgetVal/setWidgetVal, by prefix) and
// fall back to the model's store otherwise; `getvar`/`setvar` work on the
// list stores `ls_zvarList` and `ls_strvarList`.  `getInitValues` records
// every setting's starting value once; `resetToInitValues` puts them back.
//
// Threads: the window and every widget belong to the GUI thread; other
// threads reach it only through `onIdle`.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "markweft/orderedmap.h"
#include "vellumix/gui/uifragments.h"
#include "vellumix/gui/widgetshelf.h"
#include "vellumix/editors/stylefiling.h"
#include "vellumix/model/view.h"
#include "vellumix/services/download.h"
#include "vellumix/startup/startup.h"
#include "vellumix/windowlogic/codelets.h"
#include "vellumix/windowlogic/configchoice.h"
#include "vellumix/windowlogic/coverlayout.h"
#include "vellumix/windowlogic/fileimport.h"
#include "vellumix/windowlogic/layoutoptions.h"
#include "vellumix/windowlogic/printaction.h"
#include "vellumix/windowlogic/printers.h"
#include "vellumix/windowlogic/uidef.h"
#include "vellumix/windowlogic/uilevels.h"
#include "vellumix/windowlogic/uiport.h"
#include "vellumix/windowlogic/windowlinks.h"
#include "vellumix/windowlogic/windowrun.h"

typedef struct _GObject GObject;
typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkApplication GtkApplication;
typedef struct _GMenu GMenu;
typedef struct _GtkSourceBuffer GtkSourceBuffer;
typedef struct _GtkSourceView GtkSourceView;

namespace vellumix {

class AdjList;
class AdjListView;
class BorderDialog;
class GtkUiPort;
class GtkTester;
class PDFViewer;
class StyleEditorView;
class PicList;
class PolyglotSetup;
class TatweelDialog;
class ThumbnailDialog;
struct SelectedImage;
struct TexpertTable;
enum class GenerationEnd;

// With VELLUMIX_STARTUP_TIMES set, writes "<ms> <what>" to the error
// stream: the milliseconds since the process started.  For measuring the
// window's start by hand.
void startupMark(std::string_view what);

// The error box's further choices (ErrorOptions holds the common ones).
struct ErrorBoxOptions {
  std::optional<std::string> who2email;  // the letter's recipient; none: the support address
  bool debuglog = true;                  // log the call stack at debug level
};

// An error a worker thread reported, waiting for the main loop to show it.
struct PendingError {
  std::string text;
  std::optional<std::string> secondary;
  ErrorOptions opts;
  ErrorBoxOptions box;
};

class GtkViewModel : public ViewModel {
 public:
  GtkViewModel(std::shared_ptr<ProjectList> prjTree, std::shared_ptr<IniDocument> userconfig,
               std::filesystem::path scriptsdir, std::shared_ptr<const CommandArgs> args = nullptr,
               ViewParts parts = ViewParts::standIns());
  ~GtkViewModel() override;

  // Builds the window from the UI definition file.  SyntaxError for a file
  // that is no XML, UnknownNameError "No method <handler> found for signal
  // <name>" for a handler the table lacks, InvalidValueError when the
  // builder refuses the file.
  void buildWindow(const std::filesystem::path& uifile);
  // Same, from the text of a UI definition.
  void buildWindowFromText(std::string_view xml, std::string_view name = "vellumix.glade");

  // The object of that id, or null.  A dialog is built on the first call
  // that asks for it or for one of its widgets.
  GObject* object(std::string_view id) const;
  // The widget of that id, or null (also when the object is no widget).
  GtkWidget* widgetOf(std::string_view id) const;
  GtkBuilder* builder() const { return builder_; }
  // The window's UiPort.
  UiPort& ui();

  // ---- settings by widget ----
  SettingValue get(std::string_view wid, const SettingValue& dflt = {}, const GetOptions& opts = {}) override;
  void set(std::string_view wid, SettingValue value, const SetOptions& opts = {}) override;

  std::string getvar(std::string_view k, const std::string& dflt = "", VarSet dest = VarSet::Publication) override;
  void setvar(std::string_view k, std::string v, VarSet dest = VarSet::Publication,
              const VarOptions& opts = {}) override;
  std::vector<std::string> allvars(VarSet dest = VarSet::Publication) override;
  void clearvars() override;
  void clearvars(VarSet dest);

  // Records every setting's starting value (with `addtooltips`, the
  // tooltips of settings and buttons also name their key and id), then
  // resets to them.  Called once, after buildWindow.
  void getInitValues(bool addtooltips = false);
  void resetToInitValues(bool updatebklist = true) override;
  // The recorded starting values, in recording order.
  const markweft::OrderedMap<std::string, SettingValue>& initValues() const { return initValues_; }

  // ---- user-interface operations ----
  void doError(const std::string& txt, const std::optional<std::string>& secondary = std::nullopt,
               const ErrorOptions& opts = {}) override;
  void doError(const std::string& txt, const std::optional<std::string>& secondary, const ErrorOptions& opts,
               const ErrorBoxOptions& box);
  void setSensitive(std::string_view wid, bool sensitive) override;
  // Queues `fn` to run on the GUI thread (any thread may call it); queued
  // work that has not run when the window model goes is dropped with it.
  void onIdle(std::function<void()> fn) override;

  // ---- handlers ----
  using Handler = bool (GtkViewModel::*)(const SignalCall&);
  // The window's handlers by the names the UI definition uses.
  static const std::map<std::string, Handler, std::less<>>& handlerTable();
  // The layout options' handlers (part of the table): each decides through
  // the UiPort alone, with the id of the widget that fired.
  static const std::vector<std::pair<std::string_view, Handler>>& layoutHandlers();
  static std::map<std::string, Handler, std::less<>> withLayoutHandlers(std::map<std::string, Handler, std::less<>> table);
  // The names of the handlers that need no widget, only values read and
  // written through the UiPort: the layout options' and a few others.  A
  // widget not built yet whose handlers are all such has them run on a
  // write that changes it, as its change signal would.
  static const std::set<std::string, std::less<>>& portHandlers();
  // The handler a name of the UI definition leads to: an entry of the
  // table, or a method of a plug-in ("printers/<key>/<method>"); none when
  // there is no such handler.
  std::optional<SignalHandler> findHandler(std::string_view name);
  // Runs a handler so that an exception reaches the error box instead of
  // ending the program; the handler's result, false after an exception.
  bool runHandler(const SignalHandler& handler, const SignalCall& call, std::string_view name);

  // ---- set-up (gtkview_setup.cpp) ----
  // Builds the window from the installed UI definition and fills its lists
  // and menus from the user settings; the window is not shown yet.
  bool setup_ini() override;

  std::string lang = "en";  // the interface language
  int uilevel = 4;          // the interface level
  std::optional<bool> noInt;  // the no-internet choice; none: never made
  std::string showPDFmode = "preview";
  std::vector<std::string> mruBookList;
  // Notebook short name to the ids of its pages, in page order.
  std::map<std::string, std::vector<std::string>, std::less<>> notebooks;
  std::vector<std::string> uneditedText;
  std::string frtMatterTooltip;
  // Project (id, GUID) and configuration chosen before `run`.
  std::optional<std::pair<std::string, std::string>> pendingPid;
  std::optional<std::string> pendingConfig;
  // What waits for the pending project and configuration to open (-D).
  std::vector<std::function<void()>> pendingWhenOpened;
  double startedtime = 0;
  double lastUpdatetime = 0;

  // Ends the splash screen (nothing when none runs); `run` calls it once the
  // window shows, and the window's end calls it too.
  void endSplash();
  // The splash screen's process id while it runs.
  std::optional<int> splashPid() const;
  // Opens the project chosen when none was named (before `run`: remembered
  // as the pending project).
  void setFallbackProject();
  // Connects each widget whose change means the texts must be prepared
  // again to onSimpleClicked, once per widget and signal.
  void connectSimpleClicked();
  // Connects every widget of a setting (the key map's) to the change mark:
  // a value typed, picked or toggled there by the user marks the
  // configuration changed whatever its other handlers do.  Writes of the
  // window's own (a configuration being read, a quiet set) mark nothing.
  void connectChangeMarks();
  // The common change handler of option toggles, combos, entries, spin
  // buttons and buttons: applies the sensitivity tables for the widget,
  // recolours the page labels, marks the configuration changed (unless the
  // id never does) and, when the texts must be prepared again, says so and
  // pauses layout-only mode (gtkview_levels.cpp).
  bool onSimpleClicked(const SignalCall& call);
  // Rebuilds the pop-up menus of the interface level, the Show-PDF mode and
  // the interface language.
  void initialize_uiLevel_menu();
  void updateShowPDFmenu();
  void buildLanguageMenu();
  // The font family tree: its column and search entry (once the model is
  // ready), and its store emptied (just before the main loop starts).
  void setupFontFamilyTree();
  void emptyFontFamilyStore();

  // The project to open when none was named.
  std::optional<ProjectDir> fallbackPrj;
  // Set when a widget whose change needs the texts prepared again changed.
  bool textsNeedProcessing = false;
  // The combo boxes that got their text renderer at set-up, by id.
  std::map<std::string, GtkWidget*, std::less<>> comboFields;
  GtkWidget* cb_savedConfig = nullptr;
  // The front-matter variables, sidebar categories and Strong's variables.
  GObject* pubvarlist = nullptr;
  GObject* sbcatlist = nullptr;
  GObject* strongsvarlist = nullptr;

 private:
  struct SplashChild;
  std::shared_ptr<SplashChild> splash_;

 public:

  // ---- main loop (gtkview_run.cpp) ----
  // Finishes the window, opens the pending project and runs the main loop
  // until the window closes.
  void run(const PrintCallback& callback);
  // Opens the project and configuration chosen before the main loop.
  void openPendingProject();
  // Shows the content window's widgets, in the application window when
  // there is one.
  void showContent();
  // Once, when the application has shown its window.
  void firstMethod();
  // The one-second timer: shows the errors workers reported.
  bool monitor();
  bool onDestroy(const SignalCall& call);
  // Closing the window: unsaved changes are saved, dropped or kept open as
  // the user answers (closingStep); Cancel leaves the window open.
  bool onMainAppWinDeleted(const SignalCall& call);
  bool onCancel(const SignalCall& call);
  // Whether the window may close now: saves first when it should.
  bool settleUnsavedChanges();
  // Asks whether to save the changes before closing.
  UnsavedAnswer askUnsavedChanges();
  bool onKeyPress(const SignalCall& call);
  // Shows an error that escaped a handler or the main loop.
  void doSysError(const std::exception& e);
  void waitThread(std::thread& thread) override;

  std::optional<PrintCallback> callback;  // set by `run`

  // The application object: made by `run` (or before it), it shows the
  // application window and runs the main loop.
  GtkApplication* application = nullptr;
  // The application's start: the window, its menu, the first placing.
  void onApplicationStartup();
  // The viewer pages, in page order (viewerPageSpecs() of windowlogic/windowrun.h): each
  // page's text buffer and view (both null for the adjustment-list page),
  // and the cursor's line and offset.
  std::vector<std::pair<GtkSourceBuffer*, GtkSourceView*>> fileViews;
  std::vector<GtkSourceBuffer*> buf;
  std::vector<std::pair<int, int>> cursors;
  // Builds the application menu from `table` into `parent` (a GMenu; a new
  // menu when null) and returns it (a new reference when made here); each
  // item's action "app.<operation>" runs that operation of the handler
  // table.
  GMenu* _add_mac_menu(GtkApplication* app, const std::vector<MenuEntry>& table, GMenu* parent = nullptr);
  // Ends the main loop of `run` (the application's, else the toolkit's).
  void quitMainLoop();

 private:
  void makeViewerPages();
  // The source view of viewer page `index`, on its buffer, in its scrolled window.
  void makeViewerView(int index, GtkWidget* scrolled);
  unsigned monitorTimer_ = 0;
  unsigned laterSource_ = 0;  // the timer of buildLaterPartsSoon (0: none)
  bool deleteSavesGeometry_ = false;
  bool monitoring_ = false;

 public:

  // Worker threads park their errors here (any thread); the main loop
  // takes them in the order they came.
  void deferError(PendingError err);
  std::vector<PendingError> takePendingErrors();

  // ---- projects and configurations (gtkview_project.cpp) ----
  // Before `run` these only remember the choice (pendingPid,
  // pendingConfig); after it they open it and show it in the window.
  SwitchOutcome setPrjid(const std::string& prjid, const std::string& guid,
                         const OpenProjectOptions& opts = {}) override;
  SwitchOutcome setConfigId(const std::string& configid, const OpenConfigOptions& opts = {}) override;
  // What each setting showed when the configuration was opened and the
  // file's own text for it (none when the file lacks it), from `config`
  // as read (ViewModel::lastRead).
  void rememberOpened(const IniDocument& config);
  // A setting the user left as it was opened keeps the file's own text (or
  // stays out of the file); only what changed is written as shown.
  std::optional<std::string> savedText(const SettingKey& k) override;
  // Runs work the window does on its own after opening (fonts worked out
  // once the font list is there): what it changes in a setting the user
  // left as opened counts as opened, so a save writes it as before.
  void asOpened(const std::function<void()>& work);
  // A setting the user left as it was opened gives the job the file's own
  // value, even one its control cannot show (a number outside its range);
  // one the opening worked out from others gives the value worked out.
  SettingValue jobValue(std::string_view key, std::string_view wid, const GetOptions& opts) override;
  // The configuration a project opens with when none is named: the pending
  // one, else the one the user settings remember for it, else "Default"
  // (each only when the project has it).
  std::string configToOpen(const std::string& prjid, const std::string& guid);
  // Runs `fn` once the project and configuration asked for are open: at
  // once while the window runs; before `run`, once `run` has opened the
  // pending ones.
  void whenOpened(std::function<void()> fn);
  // The window's title: the program, the project, configuration and books.
  void updateWindowTitle();
  // Handler of fcb_project: saves the open configuration and opens the
  // chosen project with the configuration the user settings remember for it
  // (else "Default").  A project that cannot be opened leaves the previous
  // one chosen, and the user is told why.
  bool onProjectChange(const SignalCall& call);
  // Handler of ecb_savedConfig: opens the configuration of that (cleaned)
  // name when the project has it; a new name is made when saved.  One that
  // cannot be read leaves the previous one chosen, and the user is told why.
  bool doConfigNameChange(const SignalCall& call);
  // Handler of btn_saveConfig.
  bool onSaveConfig(const SignalCall& call);
  // Saves the configuration under the name in ecb_savedConfig, making it
  // (a copy of the open one) when it is new.  Nothing without a project, or
  // for a locked configuration unless `force`.
  void saveCurrentConfig(bool force = false);
  // Handler of btn_saveAsConfig: asks for a new name (dlg_configName) and
  // saves the configuration under it, a copy of the open one.
  bool onSaveAsNewConfig(const SignalCall& call);
  // Handler of t_configName: the name's check in l_configNameMsg, OK
  // (btn_cfg_ok) sensitive only for a usable new name.
  bool onConfigKeyPressed(const SignalCall& call);
  // Answers the save-as dialog in tests: called while it runs, it types and
  // answers; when not set the user does.
  std::function<int()> answerConfigName;
  // Handler of btn_deleteConfig and btn_resetDefaults: after the user agrees,
  // deletes the configuration named in t_savedConfig (its folder and its own
  // print folder) and opens "Default"; for "Default" puts every setting back
  // to its initial value and writes a fresh "Default" instead.
  bool onDeleteConfig(const SignalCall& call);
  // The chosen configuration name, cleaned (the cleaned text replaces the
  // typed one); the open configuration when nothing usable was typed.
  std::string getConfigName();
  // Refills ecb_savedConfig with the project's configurations.
  void updateSavedConfigList() override;
  // Why the project could not switch to configuration `name` (None when it
  // can: it has no folder yet, or its settings file reads); `detail` gets
  // what reading said.
  SwitchRefusal configRefusal(const Project& prj, const std::string& name, std::string* detail = nullptr) const;
  // Shows the open project and configuration in the window: the project
  // list, the configuration list and name, the buttons that depend on it,
  // the project's full name, the pages that need a project, the title.
  void showProjectChoice();
  // Handler of btn_lockunlock: asks for the password (dlg_password) and
  // locks the configuration with it, or unlocks it when it matches.  Cancel
  // changes nothing; an empty password locks nothing.  "Default" is never
  // locked.
  bool onLockUnlockSavedConfig(const SignalCall& call);
  // Handler of changes of the lock (t_invisiblePassword): the lock button's
  // icon and the buttons a lock makes insensitive.
  bool onPasswordChanged(const SignalCall& call);
  void showLock();
  // How the password dialog ended and the password typed; when not set,
  // dlg_password asks (tests answer here).
  std::function<std::pair<PasswordResponse, std::string>()> askPassword;
  // Whether the user agrees to `question`; when not set, dlg_confirmDelete
  // asks it (tests answer here).
  std::function<bool(const std::string& question)> confirmDelete;

 private:
  bool runConfirmDelete(const std::string& question);
  std::pair<PasswordResponse, std::string> runPasswordDialog();
  bool fillingConfigList_ = false;  // configuration changes are ignored meanwhile
  struct OpenedSetting {
    std::optional<std::string> shown, file;
  };
  std::map<std::string, OpenedSetting, std::less<>> opened_;  // by key (rememberOpened)
  // What turning the diglot on changed, by widget id: the value before and
  // the one it set; given back when the diglot goes off.
  std::map<std::string, std::pair<SettingValue, SettingValue>> diglotTook_;
  bool showingChoice_ = false;      // the window is writing the choice into its widgets
  // After a switch: the user settings remember the project and configuration.
  void rememberChoice();

 public:

  // ---- run feedback and the preview (gtkview_preview.cpp) ----
  // Progress of a run in `t_find` and its end; any thread (the work is
  // posted to the GUI thread).  A failed run empties the preview.
  void incrementProgress(bool inproc = false, JobStage stage = JobStage::Processing, int run = 0) override;
  void finished(bool passed = true) override;
  // The layout-only pause of `c_noupdate` (GUI thread).
  void pauseNoUpdate();
  void unpauseNoUpdate();
  bool noUpdatePaused() const { return noUpdatePause_.mixed(); }
  // A modal Yes/No box over the main window; true only for Yes.
  bool msgQuestion(const std::string& title, const std::string& question, bool dflt = false) override;
  // Asks whether to make a diglot partner's missing configuration; on yes
  // makes it from the partner's defaults.
  bool offerDiglotConfig(const Project& prj, const std::string& cfg) override;
  // Shows a produced PDF as the show-PDF mode says: in the preview
  // ("preview"), with the desktop's viewer ("sysviewer") or by opening the
  // print folder ("openfolder").
  void onShowPDF(const std::optional<std::filesystem::path>& path = std::nullopt,
                 const std::map<std::string, std::string>& extras = {}) override;
  // The page-count labels of the preview.
  // `minmax`: the lowest and highest page numbers and the page count of the
  // viewer (none: the current tab's).
  void set_preview_pages(std::optional<int> npages, const std::optional<std::string>& units = std::nullopt,
                         std::optional<std::tuple<int, int, int>> minmax = std::nullopt);
  // The preview notebook, made on first use (null when the window has none).
  PDFViewer* pdf_viewer();
  // Opens a file or folder with the desktop's default application; nothing
  // for a path that does not exist.
  void openWithDesktop(const std::filesystem::path& path);
  // Stands in for the desktop in tests: gets the paths instead.
  std::function<void(const std::filesystem::path&)> desktopOpener;
  bool onZoomLevelChanged(const SignalCall& call);
  bool onZoomFitClicked(const SignalCall& call);
  bool onZoom100Clicked(const SignalCall& call);
  bool onNavigatePageClicked(const SignalCall& call);
  bool onSeekPage2fill(const SignalCall& call);
  bool onPgNumChanged(const SignalCall& call);
  bool onEditingPgNum(const SignalCall& call);
  bool onPrintItClicked(const SignalCall& call);
  bool onOpenItClicked(const SignalCall& call);
  bool onSavePDFasClicked(const SignalCall& call);
  // Copies the shown PDF to `target` (".pdf" appended as Save As does);
  // the path written, none after a failure (reported).
  std::optional<std::filesystem::path> savePDFas(const std::filesystem::path& target);
  bool onClosePreview(const SignalCall& call);
  bool onPreviewDeleteEvent(const SignalCall& call);
  // Whether a typed page jump waits for its 300 ms.
  bool pageJumpPending() const { return pageJumpTimer_ != 0; }
  // Drops the preview (before the window's widgets go).
  void dropPreview();

 private:
  void progressStep(std::optional<double> fraction, const std::string& stage);
  void jumpToTypedPage(int page);
  NoUpdatePause noUpdatePause_;
  class PreviewPort;
  std::shared_ptr<PreviewPort> previewPort_;
  std::shared_ptr<PDFViewer> pdfViewer_;
  bool previewWriting_ = false;  // the preview writes its page or zoom field
  unsigned pageJumpTimer_ = 0;
  int pendingJump_ = 0;

 public:

  // ---- levels (gtkview_levels.cpp) ----
  // Switches the interface level to `ui` (a number or its text), shows and
  // hides the window's widgets for it and keeps it in the user settings;
  // false (nothing done) while a configuration loads.
  bool set_uiChangeLevel(const SettingValue& ui);
  // Applies the level `uilevel` (the start of the main loop).
  void applyUiLevel();
  // Closes the main menu when it is a popover.
  void popdownMainMenu();
  // Shows or hides one widget (a sensitivity-only id: sensitive or not).
  void toggleUIdetails(std::string_view w, bool state);
  // The no-internet choice applied to the web links: the handler of
  // c_noInternet, and (without a widget) part of a level switch.
  bool noInternetClicked(const SignalCall& call);
  void applyNoInternet(bool fromToggle);
  // Whether internet use is forbidden (so also while never chosen).
  bool internetForbidden() const { return noInt.value_or(true); }
  // Rewrites the help links for the interface language.
  void i18nizeURIs();
  // Applies the sensitivity tables for key `k`; the key's state.
  SettingValue sensiVisible(std::string_view k, bool focus = false, std::optional<SettingValue> state = {});
  // Both tables for every key, after a full configuration load.
  void applyAllSensitivities();
  WidgetPresent builtWidgets() const;
  // Recolours the page labels.
  void colorTabs();
  void paintLock(std::string_view wid, bool lock, bool editableOverride) override;
  void unpaintUnlock();
  // The widgets an override file marked or locked.
  LockState lockState;
  // The settings search: Enter in `t_find` searches its text in lower case.
  // A query that is a widget id reveals that widget; the result list is
  // not built yet.
  bool onFindActivate(const SignalCall& call);
  void doFind(const std::optional<std::string>& txt);
  // Reveals and marks the widget `wid` (raising the level, switching the
  // notebooks above it, expanding expanders), or removes the mark.
  void highlightwidget(std::string_view wid, bool highlight = true);
  std::vector<std::string> searchWidget;  // the ids marked since the last search
  // The page-translation service's domain for translated help links
  // ([init] translationservice); none: help links are never rewritten.
  std::string translationService;

 private:
  void guardWebLinks();
  // A dialog built after the main loop started takes the current level.
  void onDialogBuilt(std::string_view top);
  // Labels follow the controls they name; containers left empty hide.
  void tidyAfterLevel(GtkWidget* root);
  std::set<std::string, std::less<>> rewrittenLinks_;

 public:

  // ---- viewer pages (gtkview_viewer.cpp) ----
  // Builds the Viewer page with its text views now (the window's start
  // leaves the page for its first showing; tests use the views at once).
  void prepareViewerPages();
  // Loads viewer page `pgnum`'s file (the page-switch handler of
  // nbk_Viewer hands over the page being shown); `forced` reloads the front
  // matter although the page holds text.
  bool onViewerChangePage(const SignalCall& call);
  void loadViewerPage(int pgnum, bool forced = false);
  // Labels the viewer's open-the-file button ("View/Edit...", "View Only...").
  void setViewEditLabel(const std::string& text);
  bool onRefreshViewerTextClicked(const SignalCall& call);
  // The main notebook's page switch: the Viewer tab reloads its page.
  bool onChangedMainTab(const SignalCall& call);
  // Empties the front-matter page (a project switch), so it is read again.
  void clearEditableBuffers();
  // The edit tracker: a page whose text differs from its file's gets a
  // crimson label and pauses layout-only mode.
  bool onViewEdited(const SignalCall& call);
  void trackViewerEdits(int page);
  // A page's text view gaining or losing the focus: the cursor comes back,
  // or is remembered and an edited page is saved or reloaded.
  void viewerFocusIn(int page);
  void viewerFocusOut(int page);
  // Saves the page with id `pgid`, else the current viewer page.
  bool onSaveEdits(const SignalCall& call);
  void saveEdits(std::string_view pgid = {});
  // Shows `file2edit` of location `loc` on page `pgid` (with switching: on
  // an editor page, rotating them, and brings the page to the front).
  void editFile(const std::string& file2edit, const std::string& loc = "wrk", const std::string& pgid = "tb_Settings1",
                std::optional<bool> sw = std::nullopt);
  // Any thread: editFile at the GUI thread's next idle moment.
  void editFile_delayed(const std::string& file, const std::string& folder, const std::string& tabid,
                        bool flag) override;
  std::optional<std::filesystem::path> _locFile(const std::string& file2edit, const std::string& loc);
  // A key pressed in page `page`'s text view: with Control or Alt, the
  // page's editing key runs its action; true when the key went no further.
  bool onTextEditKeypress(int page, unsigned state, unsigned keyval);
  // The viewer's text size (s_viewEditFontSize) on every page.
  void applyViewerFontSize();
  // Creates `fname` of location `loc` holding `intro` when it is missing
  // (and `intro` is not empty), then shows it on editor page 1.
  void _editProcFile(const std::string& fname, const std::string& loc, const std::string& intro);
  // The Advanced tab's buttons for the files people edit.
  bool onEditChangesFile(const SignalCall& call);
  bool onEditModsTeX(const SignalCall& call);
  bool onEditPreModsTeX(const SignalCall& call);
  bool onEditCustomSty(const SignalCall& call);
  bool onEditModsSty(const SignalCall& call);
  // Opens the current page's file with the desktop's application for it.
  bool onOpenInSystemEditor(const SignalCall& call);
  // Code snippets (gtkview_codelets.cpp): the set of the page shown, the
  // buttons and menus of every set (built once), a chosen snippet applied
  // to the current page.
  void enableCodelets(int pgnum, const std::filesystem::path& fpath);
  void loadCodelets();
  void insertCodelet(const Codelet& snippet);
  std::map<std::string, GtkWidget*, std::less<>> codeletVboxes;
  GtkWidget* currCodeletVbox = nullptr;
  std::string viewerText(int page) const;
  bool viewerLoading() const { return loadingViewer_; }

  // Set while a page loads: the examined-book handler ignores changes.
  bool noUpdate = false;
  // Pages shown read-only because their file holds bytes that are not UTF-8.
  std::vector<bool> rawBytePages;

 private:
  void ensureViewerLists();
  void setViewerText(int page, const std::string& text, bool readOnly = false);
  void showViewerFile(int page, const std::filesystem::path& path);
  void connectViewerPage(int page, GtkSourceView* view);
  void rememberCursor(int page);
  bool loadingViewer_ = false;
  // A long file on a view-only page goes in a screenful first and the rest
  // at idle moments; reading the page's text puts the rest in at once.
  struct ChunkedLoad;
  mutable std::map<int, std::shared_ptr<ChunkedLoad>> chunkedLoads_;
  void finishChunkedLoad(int page) const;

 public:

  // ---- errors, status line and the Print action (gtkview_status.cpp) ----
  void doStatus(const std::string& txt) override;
  bool onHideStatusMsgClicked(const SignalCall& call);
  void setPrintBtnStatus(int idnty, const std::string& txt = "") override;
  bool checkFontsMissing();
  // The Print action: `button` is the emitting button's id, or empty when
  // another action prints.
  void onOK(std::string_view button = {});
  bool onOKClicked(const SignalCall& call);

  int printReason = 0;
  // While the secondary text of a diglot is shown for printing: the
  // primary project and configuration.
  std::optional<std::pair<std::string, std::string>> otherDiglot;

 private:
  std::thread::id guiThread_ = std::this_thread::get_id();  // the thread that made the window
  unsigned statusSerial_ = 0;  // counts the status line's writes
  // The partner configurations ("<project>/<configuration>") the user
  // declined to make: not asked again until the diglot is turned on anew.
  std::set<std::string> declinedConfigs_;

 public:

  // ---- what the window build collected ----
  std::map<std::string, std::set<std::string>, std::less<>> radios;
  std::vector<std::string> allControls;
  std::vector<std::string> btnControls;
  SearchIndex finddata;  // in file order
  std::map<std::string, std::string, std::less<>> widgetnames;
  Printers printers;
  std::vector<PrinterFailure> printerFailures;
  GtkWidget* mw = nullptr;       // the main content window `vellumix`
  GtkWidget* mainapp = nullptr;  // the application window `mainapp_win`
  bool initialised = false;
  // The ids whose writing never marks the configuration changed.
  static const std::set<std::string, std::less<>>& _ui_unchanged();
  // Runs `fn` on the object `id` now, or, when it belongs to a dialog or
  // page not built yet, once that is built (so that setting up the window
  // builds neither).  Nothing runs for an id the window lacks.
  void whenBuilt(std::string_view id, std::function<void(GObject*)> fn);
  // Builds the parts of pages left for after the first frame (the part of
  // a page not built yet follows the page's build); the second once the
  // main loop has nothing else to do.
  void buildLaterParts();
  void buildLaterPartsSoon();

 private:
  void connectSignals();
  // Builds the dialog `top` of the UI definition (once), connects its
  // signals and names its widgets for assistive tools.  The content of a
  // main notebook page is built the same way, with the page's other
  // contents, and put into its page.
  void buildDialog(std::string top);
  // Builds what the main notebook's page `page` waits for (nothing when
  // it is built).
  void buildPage(GtkWidget* page);
  // Connects the widget `w` of processingNeeded to the change tracker.
  void connectSimpleChange(GObject* w);
  // Connects one widget of a setting to the change mark (once).
  void connectChangeMark(GObject* w);
  void nameForAssistiveTools(const std::vector<UiObject>& objects, std::string_view top = {});
  GObject* varStore(VarSet dest) const;

  void runQueued();
  // Fills the shelf with the widgets of dialogs not built yet whose values
  // can wait there (`signals`: the definition's).
  void keepValuesOfUnbuiltWidgets(const std::vector<UiSignal>& signals);
  // Runs `fn`; what it throws is shown as an error of the main loop.
  void runGuarded(const std::function<void()>& fn);

  GtkBuilder* builder_ = nullptr;
  // Dialogs are built when first used: the rewritten definition, and the
  // dialog that holds each of their objects (entries go once built).
  UiFragments uiXml_;
  std::vector<UiObject> uiObjects_;
  std::map<std::string, std::string, std::less<>> lazyOwner_;
  // The main notebook's pages are built when first shown or first needed:
  // per page its contents built apart, in order (UiDefinition::detached).
  std::map<std::string, std::vector<std::string>, std::less<>> pageContents_;
  std::map<std::string, std::string, std::less<>> contentPage_;  // content: its page
  bool levelApplied_ = false;  // a level was applied to the window
  // The values of settings whose widgets wait in a dialog not built yet.
  WidgetShelf shelf_;
  // Per dialog not built yet: what whenBuilt left for it, in order.
  std::map<std::string, std::vector<std::function<void()>>, std::less<>> afterBuild_;
  // Work for the main loop and the source that will run it (0 while none
  // waits), both under the mutex.
  std::mutex queueMutex_;
  std::vector<std::function<void()>> queue_;
  unsigned queueSource_ = 0;
  bool closing_ = false;  // the window model is going: work handed over now is dropped
  std::unique_ptr<GtkUiPort> ui_;
  markweft::OrderedMap<std::string, SettingValue> initValues_;
  std::mutex pendingMutex_;
  std::vector<PendingError> pendingerror_;

 public:

  // ---- settings search and expert options (gtkview_search.cpp, gtkview_expert.cpp) ----
  // The icons of `t_find`: the first searches the entry's text in lower
  // case, the second clears the search; Escape in it clears the search too.
  bool onFindClicked(const SignalCall& call);
  bool onFindKey(const SignalCall& call);
  // The result list of the last search while it is open (else null); a row
  // chosen reveals its widget and closes the list.
  GtkWidget* findPopover() const;
  // Reveals the widget of result row `row` (from 0) and closes the list.
  void chooseFindResult(int row);
  // Builds the page of expert options from the program's option table, or
  // from `table` when given (once; the window's start does it once the
  // window shows).  An option that names a handler the window lacks logs an
  // error and gets the usual handler of its kind.
  void setupTeXOptions(const TexpertTable* table = nullptr);
  // What the expert options give the window before their page is built:
  // their entries in the settings search, the control lists and their
  // starting values (once; setupTeXOptions does it first when needed).
  void indexTeXOptions(const TexpertTable* table = nullptr);
  // Whether `id` is a widget of the expert options' page not built yet
  // (its value is the model's until then).
  bool expertWaiting(std::string_view id) const;
  // Marks the label `lb` (none: "l_" and the part of `ctrl` after its "_")
  // "changed" while the expert option `ctrl` differs from its start value,
  // and marks the configuration changed.
  void changeLabel(std::string_view ctrl, const std::optional<std::string>& lb = std::nullopt);
  // Change handlers of the expert options (numbers, checks, the preview's
  // options, which also redraw the preview), and the click on a number's
  // label, which puts its default back.
  bool labelledChanged(const SignalCall& call);
  bool buttonChanged(const SignalCall& call);
  bool viewerValChanged(const SignalCall& call);
  bool resetLabel(const SignalCall& call);

 private:
  void closeFindPopover();
  void showFindResults(const std::vector<std::string>& results);
  void buildFindPopover(GtkWidget* entry);
  void scrollPageTo(GtkWidget* page, GtkWidget* widget);
  // Names a widget built in code: its id for the builder and assistive tools.
  void exposeWidget(GtkWidget* w, const std::string& id);
  GtkWidget* findPopover_ = nullptr;      // made at the first search, then shown and hidden
  std::vector<std::string> findResults_;  // the ids of the open list's rows
  bool expertPageBuilt_ = false;
  bool expertIndexed_ = false;
  bool simpleChangesConnected_ = false;  // connectSimpleClicked ran
  int quietWrites_ = 0;                  // a write that marks nothing (set with mod false) runs
 public:
  // A widget of a setting took a new value from the user (its change
  // signal): the configuration is changed, unless the window itself wrote it.
  void markUserChange(std::string_view id);

 private:
  const TexpertTable* expertTable_ = nullptr;       // the table indexed
  std::set<std::string, std::less<>> expertIds_;  // the ids its page will have

  // ---- the content preview (gtkview_content.cpp) ----
 public:
  // Connects the preview's content viewer to the window (its ContentHost)
  // and to the contents tree.
  void attachContentViewer(PDFViewer& pv);
  // The marker the style editor is asked to show, and the anchor of the
  // picture whose details were asked for, for the editors' pages to select.
  std::string editStyleMarker;
  std::string picDetailsAnchor;

 private:
  class ContentPort;
  std::shared_ptr<ContentPort> contentPort_;

 public:

  // ---- preview controls (gtkview_preview.cpp) ----
  // Brings the XeTeX log page of the viewer forward.
  void showLogFile() override;
  // The user's own click on c_noupdate: ends a layout-only pause; turned on
  // with the colophon on, the colophon goes off.
  bool onNoUpdateClicked(const SignalCall& call);
  // c_gridLines and c_gridGraph: the preview's guides and grid follow them;
  // either starts a print when c_updatePDF is on.
  bool showRulesClicked(const SignalCall& call);
  bool showGridClicked(const SignalCall& call);
  bool showRulesOrGridClicked(const SignalCall& call);
  // The grid settings dialog; OK redraws the grid.
  bool adjustGridSettings(const SignalCall& call);
  bool onRefreshGridDefaults(const SignalCall& call);
  // The preview's switches: book view refits, the overlays go to the viewer.
  bool onBookViewClicked(const SignalCall& call);
  bool onPdfAdjOverlayChanged(const SignalCall& call);
  bool onPdfParaBoxesChanged(const SignalCall& call);
  bool onPdfAnalysisChanged(const SignalCall& call);
  // c_createDiff turned off: the difference PDF and its tab go.
  bool onCreateDiffClicked(const SignalCall& call);
  // The print folder, and the folder a link label names (its first href).
  bool onOpenOutputFolderclicked(const SignalCall& call);
  bool onOpenFolderClicked(const SignalCall& call);
  // The issue sources changed: the preview's page navigation is rebuilt.
  bool locateOptionsChanged(const SignalCall& call);
  bool onPDFviewerTabChanged(const SignalCall& call);
  // The application window was resized: `mainResized` runs (the picture
  // list view's resize, once it is there).
  bool onMainConfigure(const SignalCall& call);
  std::function<void()> mainResized;
  // Shows the preview (when hidden) and brings the main window forward.
  bool onShowMainDialogClicked(const SignalCall& call);
  // Reveal the re-print delay and the analysis threshold in the main window.
  bool onSpinnerClicked(const SignalCall& call);
  bool onAnalysisSettingsClicked(const SignalCall& call);
  // Writes the HTML report and opens it.
  bool onGenerateReportClicked(const SignalCall& call);
  // The anchor dialog's check, on each key release in t_newAnchor.
  bool onAnchorKeyRelease(const SignalCall& call);

 private:
  void presentMainWindow();
  void fitPreviewOnIdle();
  // The zoom a PDF shown now starts at: the one saved with the settings
  // when the preview opens; none (fitted to the window) while it is open.
  std::optional<double> previewOpeningZoom(GtkWidget* window);
  bool writingNoUpdate_ = false;  // pause and unpause write c_noupdate
  unsigned long previewStateSignal_ = 0;

  // ---- adjustment lists, Generate, the tatweel rule and the editor buttons (gtkview_adjlists.cpp) ----
 public:
  // The adjustment-list table on its viewer page (made with the pages).
  std::unique_ptr<AdjListView> adjView;
  void makeAdjListView();
  // The list the table shows, when the model still holds it.
  AdjList* shownAdjList();
  // Shows the list of book `bk` in the table (the one shown before is saved).
  void showAdjList(const std::string& bk);
  // Handler of ecb_examineBook: the current page again, and the examined
  // book's list in the table.
  bool onExamineBookChanged(const SignalCall& call);
  // After the print scope changed: the title, and the examined book.
  bool onBookSelectorChange(const SignalCall& call);
  // Handler of btn_Generate: front matter from a template, adjustment lists
  // from three measured prints, or the examined book prepared as a print
  // would, by the viewer page shown.
  bool onGenerateClicked(const SignalCall& call);
  // Builds the adjustment lists of `books` (default: the print scope).
  GenerationEnd generateAdjList(const std::optional<std::vector<std::string>>& books = std::nullopt);
  // The tatweel rule dialog (a code snippet opens it) and its Insert button.
  bool showMakeTatweelRuleDialog(const SignalCall& call);
  bool on_insert_tatweel_rule(const SignalCall& call);
  std::unique_ptr<TatweelDialog> tatweelDialog;
  // The Advanced tab's edit buttons of the conversion script, the module and
  // the map book, and the check boxes of the extra files.
  bool onEditScriptFile(const SignalCall& call);
  bool onEditModule(const SignalCall& call);
  bool onEditMaps(const SignalCall& call);
  bool onExtraFileClicked(const SignalCall& call);
  bool onChangesFileClicked(const SignalCall& call);
  bool onMainBodyTextChanged(const SignalCall& call);

 private:
  // Shows every widget with an id of dialog `top`: the level lists name no
  // control of these dialogs, so a level below 6 would leave them empty.
  void showDialogControls(std::string_view top);

  // ---- book scope (gtkview_books.cpp) ----
 public:
  // Refills ls_books, ecb_book and ecb_examineBook with the project's books
  // (FRT left out, a module entry kept), book changes ignored meanwhile.
  void updateBookList() override;
  // Handlers of ecb_booklist: a key sets the typing flag (and, when the text
  // moved away from the one the chapter range last saw, the scope becomes
  // "multiple"); changes wait while the flag is set; leaving the field
  // clears it and takes the text.
  bool onBookListChanged(const SignalCall& call);
  bool onBkLstKeyPressed(const SignalCall& call);
  bool onBkLstFocusOutEvent(const SignalCall& call);
  // Takes the typed book list: tidied (normaliseBookList) and written back,
  // the title and the examined book refreshed, a new list put first in the
  // recent lists ([init] mruBooks) and the existing PDF shown again.
  void doBookListChange();
  bool onBookScopeClicked(const SignalCall& call);
  // The multi-book chooser (dlg_multiBookSelector): a coloured toggle per
  // book of the project, range buttons, and on OK the chosen books as the
  // book list; afterwards the scope is "multiple" when books were chosen,
  // else "single".
  bool onChooseBooksClicked(const SignalCall& call);
  bool onClickmbs_all(const SignalCall& call);
  bool onClickmbs_OT(const SignalCall& call);
  bool onClickmbs_NT(const SignalCall& call);
  bool onClickmbs_DC(const SignalCall& call);
  bool onClickmbs_xtra(const SignalCall& call);
  bool onClickmbs_none(const SignalCall& call);
  // Switches the chooser's toggles of slots [start, end) all on or all off
  // (on when fewer are chosen than the project has).
  void toggleBooks(int start, int end);
  // Installs the chooser's style sheet for the screen (once).
  static void setup_book_button_styles();
  // The chooser's toggles, by book code, while it is open.
  const std::vector<std::pair<std::string, GtkWidget*>>& bookToggles() const { return bookToggles_; }
  // Answers the chooser in tests: called while it runs (the toggles are
  // there), it returns the response; when not set, the user answers.
  std::function<int()> answerBookChooser;
  // Chapter fields: typing (each key's release) keeps the digits before the
  // first "."; leaving the start or end field puts the range within the
  // book's chapters.
  bool filter_numbers(const SignalCall& call);
  bool fromChapChange(const SignalCall& call);
  bool toChapChange(const SignalCall& call);
  // Handler of ecb_book: the range becomes the whole book, the scope
  // "single" and the existing PDF is shown again.
  bool onBookChange(const SignalCall& call);
  // ecb_examineBook shows the scope's first book.
  void updateExamineBook();
  // Handler of c_usetoc1..3: at least one contents table stays chosen, and
  // the thumb-tab text follows the third.
  bool onTocClicked(const SignalCall& call);

 private:
  std::optional<int> chaptersOfChosenBook();
  void setScope(std::string_view scope);
  void showRecentBookLists();
  bool bookListKeyFlag_ = false;
  bool bookChangesIgnored_ = false;
  std::string bookListAtChapterChange_;
  std::vector<std::pair<std::string, GtkWidget*>> bookToggles_;

  // ---- projects: folders, copies, import lists (gtkview_project.cpp) ----
 public:
  // The window's side of a switch: after the model's, the folder links,
  // the remembered choice, a scope without books set to the project's
  // first book, the viewer labels, the title, the digit choices, the
  // checking-questions option, the missing-font block, the first page and
  // the existing PDF.
  SwitchOutcome updateProjectSettings(const std::string& prjid, const std::string& guid,
                                      const ProjectSwitch& opts = {}) override;
  // Shows the configuration's existing PDF in the preview when it is newer
  // than the configuration file; otherwise empties the preview.
  void showmybook(bool isfirst = false);
  // The folder links: projects folder, program, project, settings and
  // print folders.
  void updatePrjLinks();
  // c_kstQuestionsInclude only for a project with checking questions.
  void enableKSToption();
  // The editor pages of the edit options the configuration has on (its
  // TeX modifications, its changes file, the maps) open again.
  void updateViewNedit();
  // Copies the configuration into the projects chosen in
  // dlg_multiProjSelector, as r_copyConfig says.
  bool onChooseTargetProjectsClicked(const SignalCall& call);
  // Answers the project chooser in tests (the toggles are there).
  std::function<int()> answerProjectChooser;
  // The chooser's toggles, by project GUID, while it is open.
  const std::vector<std::pair<std::string, GtkWidget*>>& projectToggles() const { return projectToggles_; }
  // Replaces the project trees by the folder `treedir` and starts afresh:
  // no project, every setting but the book scope at its initial value.
  void changeProjectTree(const std::string& treedir);
  bool onChangeProjectTreeClicked(const SignalCall& call);
  // Chooses the projects folder in tests; none: cancelled.
  std::function<std::optional<std::string>()> chooseProjectTree;
  // The import dialog's configuration lists (only once it is built).
  void updateimpProjectConfigList() override;
  void updatetgtProjectConfigList();
  void updateAllConfigLists();
  bool onimpProjectChanged(const SignalCall& call);
  bool onimpConfigChanged(const SignalCall& call);
  bool ontgtProjectChanged(const SignalCall& call);
  bool ontgtConfigChanged(const SignalCall& call);
  // c_oth_OverwriteFrtMatter is usable only with front matter or cover.
  bool onCoverFrontBackClicked(const SignalCall& call);
  bool onAboutClicked(const SignalCall& call);
  // The bundle dialog's new project name (t_DBLprojName): its check in
  // l_projectNameMsg, OK (btn_dbl_ok) only for a usable new name.
  bool onProjectKeyPressed(const SignalCall& call);
  // Delete for a configuration, Reset for "Default"; Reset is as usable as
  // Delete (after the level pass too).
  void showConfigButtons();

 private:
  void fillConfigList(std::string_view projectCombo, std::string_view configCombo);
  std::vector<std::pair<std::string, GtkWidget*>> projectToggles_;
  bool previewPlaced_ = false;

  // ---- files, settings import, archives, bundles, image sets, links and the
  // interface language (gtkview_files.cpp, gtkview_bundles.cpp,
  // gtkview_links.cpp, gtkview_language.cpp) ----
 public:
  // The window's one file chooser: the chosen paths (one in folder and save
  // mode), none when cancelled.
  std::optional<std::vector<std::filesystem::path>> fileChooser(const FileChooserRequest& req);
  // Tests answer the file chooser here (they get what it was asked).
  std::function<std::optional<std::vector<std::filesystem::path>>(const FileChooserRequest&)> answerFileChooser;
  // Tests answer the dialogs of the UI definition the window runs (by the
  // dialog's id; they may set its widgets first); none: the user answers.
  std::function<int(std::string_view dialog)> answerDialog;
  // Runs a dialog of the UI definition modally and hides it; its response.
  int runUiDialog(std::string_view dialog);

  bool onFrontPDFsClicked(const SignalCall& call);
  bool onBackPDFsClicked(const SignalCall& call);
  bool onWatermarkPDFclicked(const SignalCall& call);
  bool onPageBorderPDFclicked(const SignalCall& call);
  bool onSectionHeaderPDFclicked(const SignalCall& call);
  bool onEndOfBookPDFclicked(const SignalCall& call);
  bool onVerseDecoratorPDFclicked(const SignalCall& call);
  bool onSelectDiffPDFclicked(const SignalCall& call);
  // The PDF pickers' common part (the picker of that handler name).
  void _onPDFClicked(std::string_view handler);
  void makeLabelBold(std::string_view label, bool bold);
  bool resetComparePDFfileToPrevious(const SignalCall& call);
  bool onSelectScriptClicked(const SignalCall& call);
  bool onSelectXrFileClicked(const SignalCall& call);
  bool onSelectModuleClicked(const SignalCall& call);
  bool onSelectFigureFolderClicked(const SignalCall& call);
  bool onSelectTargetFolderClicked(const SignalCall& call);
  // The settings import dialog.
  bool onImportClicked(const SignalCall& call);
  bool onImportSegmentClicked(const SignalCall& call);
  bool onImportOkSensitivity(const SignalCall& call);
  bool onSelectPDForZIPfileToImport(const SignalCall& call);
  bool onResetCurrentConfigClicked(const SignalCall& call);
  bool btnUnpackClicked(const SignalCall& call);
  bool onCreateZipArchiveClicked(const SignalCall& call);
  bool onEditAdjListClicked(const SignalCall& call);
  bool ontv_sizeallocate(const SignalCall& call);

  // The interface language and the print working folders.
  bool changeInterfaceLang(const std::string& newLang);
  bool onDeleteTempFolders(const SignalCall& call);
  // Tests stand in for switching the catalogue (true: the locale is
  // supported); none: setup_i18n.
  std::function<bool(const std::string&)> switchLanguage;

  // Text bundles, the sample project and image sets (gtkview_bundles.cpp).
  bool onLocateDBLbundleClicked(const SignalCall& call);
  // Runs the bundle dialog: true when a project was installed, false when
  // cancelled or the bundle could not be unpacked (reported; the caller keeps
  // the previous project), none for OK without a project name.
  std::optional<bool> onImportProject();
  bool _expandDBLBundle(const std::string& prjid, const std::filesystem::path& dblfile);
  void _selectProject(const std::string& prjid, const std::filesystem::path& tdir);
  bool onInstallSampleClicked(const SignalCall& call);
  bool onLocateImageSetClicked(const SignalCall& call);
  bool onImageSetClicked(const SignalCall& call);
  // Shows an installed image set's terms; true when the user agrees.
  bool displayReadmeFile(const std::string& name, const std::filesystem::path& folder);
  // Tests answer the terms box here (title, text); none: the user answers.
  std::function<bool(const std::string&, const std::string&)> confirmTerms;
  std::optional<std::filesystem::path> imgsetfile;
  // Where downloads come from and how they are checked; the sample project.
  struct DownloadPlaces {
    std::string server = "https://downloads.vellumix.invalid/";
    std::string imageSetZip = "SampleImageSet.zip";
    std::string sampleId = "WEB";
    std::string sampleZip = "WEB-sample.zip";
    std::optional<std::filesystem::path> resourcesDir;  // none: getResourcesDir()
    DownloadOptions options;
  } downloads;

  // Web links (gtkview_links.cpp).
  // Opens a web page, unless internet use is forbidden (then says so).
  void openURL(const std::string& url);
  void deniedInternet();
  // Tests stand in for the browser here.
  std::function<void(const std::string&)> urlOpener;
  // The maker's addresses (settings of the implementer's choice).
  struct WebPlaces {
    std::string server = "https://downloads.vellumix.invalid/";
    std::string site = "https://www.vellumix.invalid/";
    std::string feedback = "https://www.vellumix.invalid/feedback";
    std::string donate = "https://www.vellumix.invalid/donate";
  } web;
  // Starts an update check when one is due (Windows only; elsewhere the
  // time is recorded and nothing is fetched).
  void checkUpdates();
  // The download button after a check (GUI thread); none: unchanged.
  void showUpdateNotice(const std::optional<UpdateNotice>& notice);
  bool onUpdateButtonClicked(const SignalCall& call);
  bool onGiveFeedbackClicked(const SignalCall& call);
  bool onDonateClicked(const SignalCall& call);

  // ---- layout options, thumb tabs and the margin diagram (gtkview_layout.cpp) ----
 public:
  // The layout handlers over this window, made on first use (which also
  // draws the margin diagram's images and connects the Control-click mark).
  LayoutOptions& layout();
  // A layout handler run with the id of the widget that fired; events go on.
  template <void (LayoutOptions::*Fn)(std::string_view)>
  bool onLayout(const SignalCall& call) {
    (layout().*Fn)(call.emitterId);
    return false;
  }
  // The thumb tabs and header and footer labels: the model's labels, then
  // the tab count and samples.
  bool onNumTabsChanged() override;
  // What the layout pages show after a switch or a level change: the margin
  // diagram, the thumb-tab samples and their rotation, the lines on a page,
  // the header and footer labels.
  void refreshLayoutPages();
  // The style editor's tab label shifts its text back into place in nine
  // steps of 80 ms, on a timer (the window never sleeps).
  void wiggleCurrentTabLabel();
  bool wiggling() const { return wiggleTimer_ != 0; }
  // The thumb-tab samples coloured again when the Tabs+Borders page shows;
  // looking at the page leaves the configuration as changed as it was.
  void refreshThumbSamples();
  // Control held while a mouse button is released over a check box, spin
  // button, entry or radio button toggles its "yellowlighted" mark; true
  // when it did.
  bool button_release_callback(std::string_view id, unsigned modifierState);
  bool grab_notify_event(const SignalCall&) { return false; }
  // The style links of the pages (labels whose link names the marker): the
  // style jump and the text border dialog; true, so the link goes nowhere.
  bool onEditStyleClicked(const SignalCall& call);
  bool onOpenTextBorderDialog(const SignalCall& call);

 private:
  class LayoutPort;
  void drawMarginImages();
  // Draws the margin diagram's image `id` into its widget `w`.
  static void drawMarginImage(GtkWidget* w, const std::string& id);
  void connectYellowMarks();
  std::shared_ptr<LayoutPort> layoutPort_;
  std::unique_ptr<LayoutOptions> layout_;
  bool marginImagesDrawn_ = false;
  unsigned wiggleTimer_ = 0;
  int wiggleStep_ = 0;
  std::string wiggleText_;

  // ---- fonts and scripts (gtkview_fonts.cpp) ----
 public:
  // How the font chooser runs.
  struct FontChoice {
    bool noStyles = false;       // the face list cannot be changed
    bool noFeats = false;        // the feature text cannot be changed
    std::string highlightWid;    // a widget marked "highlighted" meanwhile
  };
  // The font chooser for the font setting `btnid` (empty: for no setting):
  // true when the user pressed OK (the chosen font is then written into
  // `btnid`).  The family list shows what the font cache holds; while the
  // cache still loads, the list fills as it arrives: the window never waits
  // for it.
  bool chooseFont(std::string_view btnid, const FontChoice& how);
  bool chooseFont(std::string_view btnid);
  void getFontNameFace(std::string_view btnid) override;
  bool onFontRclicked(const SignalCall& call);
  bool onFontBclicked(const SignalCall& call);
  bool onFontIclicked(const SignalCall& call);
  bool onFontBIclicked(const SignalCall& call);
  bool onFontExtraRbutton(const SignalCall& call);
  bool onLocateDigitMappingClicked(const SignalCall& call);
  // A family chosen in the chooser: its faces, the first active, and an
  // empty feature text.
  void onFontRowSelected();
  bool onRefreshFontsclicked(const SignalCall& call);
  // The faked-face amounts can be set only with c_fontFake on.
  bool onFontFakeClicked(const SignalCall& call);
  // The chooser's family and face; `fallback` for no or an empty family.
  std::pair<std::string, std::string> _getSelectedFont(const std::string& fallback = "");
  // The feature dialog for the chooser's family and face.
  bool onFontFeaturesClicked(const SignalCall& call);
  bool onFontIsGraphiteClicked(const SignalCall& call);
  void onFontChanged(std::string_view fbtn = "bl_fontR") override;
  bool onChangeViewEditFontSize(const SignalCall& call);
  // The project font (with fallbacks) on the text boxes that show project
  // text; nothing while no regular font is set.
  void setEntryBoxFont();
  // The font description setEntryBoxFont applies; none without a regular font.
  std::optional<std::string> entryBoxFontDescription();
  bool onScriptChanged(const SignalCall& call);
  bool onRadioChanged(const SignalCall& call);
  // A project with host settings and no regular font gets the host's
  // default font (or its installed stand-in).
  void updateFonts();
  // As the model's, waiting for the font list on a queued action rather
  // than on the GUI thread; the stand-in's note goes to the status line.
  void setDefaultRegularFont() override;
  void fillUnsetBodyFaces() override;
  // Shows the body fonts that are not installed as missing on their buttons
  // and says them once in the status (missingFontsNote).
  void showMissingFonts();
  // Shows `text` in the status once the project or configuration being
  // opened has settled it; a message written since (a reset's) stays
  // first, the text follows it.
  void noteOnceOpened(const std::string& text);
  // After a failed switch the font buttons ask for a font.
  void labelFontButtonsUnset();
  bool onGenerateHyphenationListClicked(const SignalCall& call);
  bool onHyphenateClicked(const SignalCall& call);
  std::vector<std::string> onFindMissingCharsClicked(std::string_view btn = "") override;
  bool onFindMissingCharsButton(const SignalCall& call);
  bool onScrSettingsClicked(const SignalCall& call);
  // The feature dialog's control of feature `id` while it is open (else null).
  GtkWidget* featureControl(const std::string& id) const;
  // Whether the chooser's family list waits for the font cache.
  bool fontListPending() const;

 private:
  void fillFontFamilies();
  // Refills the family list once the cache has loaded (with `refresh`,
  // after fc-cache and fc-list ran again), on a worker: never waits here.
  void watchFontCache(bool refresh = false);
  void setSpinRange(std::string_view id, double lo, double hi, double step);
  void selectFontFamily(const std::string& family);
  // Shows the face named `style` in the chooser's face list, the regular face
  // for no style; a face the family lacks leaves the list as it is.
  void selectFontFace(const std::string& style);
  struct FontWatch;
  std::shared_ptr<FontWatch> fontWatch_;
  struct FontWatchGuard {
    std::shared_ptr<FontWatch> watch;
    ~FontWatchGuard();
  } fontWatchGuard_;
  std::map<std::string, GtkWidget*> featureControls_;
  bool fillingFontList_ = false;
  unsigned long fontRowSignal_ = 0;
  struct EntryFontCss;
  std::shared_ptr<EntryFontCss> entryFontCss_;

  // ---- the Styles page (gtkview_styles.cpp) ----
 public:
  // Puts the Styles page (StyleEditorView, over the page's widgets) in the
  // place of the model's style model, keeping its layers and current
  // marker; nothing when the model's style model is not a StyleEditor.
  void makeStyleEditorView();
  // The Styles page, or null while the model holds another style model.
  StyleEditorView* styleEditorView();
  // Shows the marker on the Styles page and brings the page forward.
  void showStyle(const std::string& marker);
  // The page's buttons: add, edit, delete, reset a marker; the filter of
  // the markers the books in scope use; the marker dialog's Marker field;
  // a value's reset (the clicked button's label names the row).
  bool onStyleAdd(const SignalCall& call);
  bool onStyleEdit(const SignalCall& call);
  bool onStyleDel(const SignalCall& call);
  bool onStyleRefresh(const SignalCall& call);
  bool onStyleFilter(const SignalCall& call);
  // The style font button: the font chooser, then the style takes the chosen font.
  bool onFontStyclicked(const SignalCall& call);
  bool onEditMarkerChanged(const SignalCall& call);
  bool resetParam(const SignalCall& call);
  // The help pages the Styles page links to.
  HelpAddresses styleHelp{"https://docs.vellumix.invalid/", "https://www.vellumix.invalid/quillset/help/", ""};

  // ---- pictures ----
 public:
  // The picture list editor on the Pictures page (made on first use, once
  // the window is built; null without its tree view).
  PicList* picListView();
  void updatePicList(const std::optional<std::vector<std::string>>& bks = std::nullopt,
                     const std::string& priority = "Both", bool output = false) override;
  // The editor's rows go into the list first (unless the configuration is
  // locked and not forced).
  bool savePics(bool force = false) override;
  void loadPics(const LoadPicsOptions& opts = {}) override;
  void onGeneratePicListClicked() override;
  // The picture checks of the editor's image: shown, stored, filtered.
  void updatePicChecks(const std::string& src);
  void savePicChecks();
  bool picChecksFilter(const std::string& imageId, int level);
  // The notebook page's columns and controls (-1: the page shown).
  void onPLpageChanged(int pgnum);
  void picPreviewShowHide(bool show);
  void onPicRescan(bool markChanged = true);
  // The size and vertical-position lists of the picture form ("pl") or the
  // sidebar and map position dialog ("sb").
  void onSizeChanged(std::string_view prefix);
  void onPgPosChanged(std::string_view prefix);
  // Selects the picture with `anchor` in the editor (the preview's "Show
  // Details"); false when no row shows it.
  bool selectPictureRow(const std::string& anchor);
  // Sets a picture's field from the preview: in the editor's row when it
  // shows the picture, else in the list.
  void setPictureField(const std::string& anchor, const std::string& field, const std::string& value);

  bool onGeneratePicListBtn(const SignalCall& call);
  bool onPLpageChangedSignal(const SignalCall& call);
  bool onPLsizeChanged(const SignalCall& call);
  bool onSBsizeChanged(const SignalCall& call);
  bool onPLpgPosChanged(const SignalCall& call);
  bool onSBpgPosChanged(const SignalCall& call);
  bool onPLrowActivated(const SignalCall& call);
  // One image chosen from the project's figures folder.
  std::optional<std::vector<std::filesystem::path>> chooseProjectImage(const std::string& title);
  bool onPlAddClicked(const SignalCall& call);
  bool onPlDelClicked(const SignalCall& call);
  bool onAnchorRefChanged(const SignalCall& call);
  bool onPicRadioChanged(const SignalCall& call);
  bool onReverseRadioChanged(const SignalCall& call);
  bool onPicCheckRadio(const SignalCall& call);
  bool onPicCheckFilterChanged(const SignalCall& call);
  bool onUseIllustrationsClicked(const SignalCall& call);
  bool onFilterPicListClicked(const SignalCall& call);
  bool onUseCustomFolderclicked(const SignalCall& call);
  bool onPrefImageTypeFocusOut(const SignalCall& call);
  bool onSectionHeadsClicked(const SignalCall& call);
  bool onOverlayCreditClicked(const SignalCall& call);
  bool onSBpositionClicked(const SignalCall& call);
  bool updatePosnPreview(const SignalCall& call);
  // Sidebar categories in ls_sbCatList (name, two flags).
  bool onReScanCatList(const SignalCall& call);
  bool onFilterCatsClicked(const SignalCall& call);
  bool onCatListAdd(const SignalCall& call);
  bool onCatListDel(const SignalCall& call);
  bool onCatEFtoggled(const SignalCall& call);
  bool onCatSBtoggled(const SignalCall& call);
  // Answers the category name box in tests; none: the user answers.
  std::function<std::optional<std::string>()> askCategoryName;
  // Maps: the add-map dialog, one map added to the picture list and the
  // collected map-book lines, the map book in the book list.
  bool addMapsClicked(const SignalCall& call);
  bool addAnotherMapClicked(const SignalCall& call);
  bool onSelectMapClicked(const SignalCall& call);
  bool onInclMapsClicked(const SignalCall& call);
  void updateBooklist4maps();
  std::vector<std::string> mapusfm;

 private:
  class PicHost;
  std::shared_ptr<PicHost> picHost_;
  std::shared_ptr<PicList> picList_;
  // The books of the picture list's update that waits for its page.
  std::optional<std::optional<std::vector<std::string>>> picListWaiting_;
  bool writingAnchor_ = false;
  // A radio member turned on records its group's value.
  void recordRadio(const SignalCall& call);
  void connectPictureSettings();

  // ---- GUI capture and replay (capture.cpp) ----
 public:
  // The recorder while capturing (-C), the replayer in a test run (-t);
  // null otherwise.
  std::shared_ptr<GtkTester> testing;
  // When recording began (seconds of GLib's monotonic clock).
  double starttime = 0;
  // Cleared while the picture editor fills its form.
  bool logactive = true;
  void pause_logging() { logactive = false; }
  void unpause_logging() { logactive = true; }
  // With -C: makes the recorder and hooks the watched signals of every
  // widget class (`run` calls it).
  void startCapture();
  // The window is going: the hooks are removed and the recording is
  // finished, which writes the capture file (`onDestroy` calls it).
  void finishCapture();
  // Pauses the recorder while the answer lives; then the recorder is told
  // the open project and configuration and is paused or not as before.
  [[nodiscard]] std::shared_ptr<void> pauseCapture();

 private:
  std::shared_ptr<void> captureHooks_;  // the emission hooks, removed when it goes

  // ---- the image-set picker, the illustration forms, the project list's
  // import row (gtkview_bundles.cpp, gtkview_links.cpp, gtkview_files.cpp) ----
 public:
  // The image-set picker on dlg_imagePicker, made anew at each run (5
  // columns of thumbnails): the chosen images, none when cancelled or when
  // no image set is installed.
  std::optional<std::vector<SelectedImage>> runImagePicker();
  std::shared_ptr<ThumbnailDialog> thumbnails;
  // Tests answer the picker here while it shows its set (none: the user).
  std::function<int(ThumbnailDialog&)> answerImagePicker;
  // The user name of the host's user list ("localUsers.txt" at the root of
  // the first project tree that has one); empty without one.
  std::string getUserName();
  // The image ids of the pictures of `books` in the picture list; "Request
  // Error" when there is none.
  std::vector<std::string> getPicsInConfig(const std::vector<std::string>& books);
  // The illustration service's request for access to the configuration's
  // illustrations, and its request for permission to print them (a letter
  // to copy and send while the internet is forbidden).
  bool onFillRequestIllustrationsForm(const SignalCall& call);
  bool onFillPicturePermissionForm(const SignalCall& call);
  // The service's forms and addresses (settings of the implementer's choice).
  struct FormPlaces {
    std::string requestForm = "https://forms.vellumix.invalid/illustrations/request?usp=pp_url";
    std::vector<std::string> requestKeys;  // empty: "f1", "f2", ...
    std::string permissionForm = "https://forms.vellumix.invalid/illustrations/permission?usp=pp_url";
    std::vector<std::string> permissionKeys;
    std::string registryPage = "https://registry.lumora.invalid/project/";
    std::string permissionsEmail = "permissions@vellumix.invalid";
    std::string permissionsAddressee = "Illustration Permissions Office, Vellumix Press";
  } forms;

 private:
  // The import dialog's project lists show the projects without the main
  // list's "Import..." row.
  void importListsWithoutImportRow();

  // ---- peripherals, front-matter variables, cover and sidebar dialogs (gtkview_periph.cpp,
  // gtkview_cover.cpp, editors/gui/borderdialog.cpp, editors/gui/sbimagedialog.cpp) ----
 public:
  // The value cell of tv_zvarEdit: an edit starts (its entry and row are
  // remembered, its keys go to on_variables_keypress) or is cancelled.
  bool _on_var_editing_started(const SignalCall& call);
  bool _on_var_editing_canceled(const SignalCall& call);
  // Tab and Shift-Tab in the variables table: the edit is kept and the next
  // (previous) row's value is edited, wrapping round.
  bool on_variables_keypress(const SignalCall& call);
  bool onvarEdit(const SignalCall& call);
  bool onzvarAdd(const SignalCall& call);
  bool onzvarDel(const SignalCall& call);
  // Adds the variables the front matter uses and the list lacks (the
  // front-matter page saved first with `autosave`).
  bool rescanFRTvarsClicked(const SignalCall& call);
  void rescanFRTvars(bool autosave = true);
  bool editZvarsClicked(const SignalCall& call);
  bool editFrontMatterClicked(const SignalCall& call);
  // The colophon: the default text when it is turned on empty, and on Reset.
  bool onColophonClicked(const SignalCall& call);
  bool onColophonResetClicked(const SignalCall& call);
  void localizeDefColophon();
  // The copyright statement: from the host project's settings, and tidied
  // as it is typed; a credit entry tidied the same way.
  bool onResetCopyrightClicked(const SignalCall& call);
  void fillCopyrightDetails();
  bool copyrightTextBufferChanged(const SignalCall& call);
  bool onCopyrightStatementChanged(const SignalCall& call);
  // The study-question example in l_kstExample.
  bool onKstOptionsChanged(const SignalCall& call);
  // Makes the Strong's index book (dlg_strongsGenerate).
  bool onGenerateStrongsClicked(const SignalCall& call);
  // The ornaments catalogue and the technical reference.
  bool onCatalogClicked(const SignalCall& call);
  bool onTechRefClicked(const SignalCall& call);
  // Variable names typed into the add box in tests; none: the user types.
  std::function<std::optional<std::string>()> askVariableName;

  // The Cover page: preview, spine width and page count.
  bool onCoverSettingsChanged(const SignalCall& call);
  bool onGenerateCoverClicked(const SignalCall& call);
  // Writes the four cover sections into the front matter (with the
  // diglot prefix unless `noDiglot`).
  void createCoverPeriphs(bool noDiglot = false);
  bool editCoverSidebarStyle(const SignalCall& call);
  bool onOverridePageCountClicked(const SignalCall& call);
  bool onGotCoverFocus(const SignalCall& call);
  bool onCropMarksClicked(const SignalCall& call);
  bool onCoverSelectImageClicked(const SignalCall& call);
  // The page count the spine is computed from (0 without books or project;
  // 99, marked as an estimate, for books never typeset).
  CoverPageCount getPageCount();
  bool isCoverTabOpen() override;
  // The missing-variables warning of the generator was shown.
  bool warnedMissingZvars = false;

 private:
  // Puts the small preview's parts in binding order, turns the spine's
  // title and gives the spine its width, as the settings stand (nothing
  // while the Cover page is not built).
  void arrangeCoverPreview();
  int coverPreviewWidth_ = 0;       // the spine's width in the preview, in pixels
  bool coverPreviewWaits_ = false;  // arranged once the Cover page is built

 public:

  // The sidebar dialogs for the style editor's current marker: the border
  // (dlg_borders) and the background or foreground image (dlg_SBimage),
  // written into the style on OK.  True when the style changed.
  bool sidebarBorderDialog();
  bool sidebarImageDialog(bool isbg = false);
  // The sidebar border button, and the image buttons (btn_sbBGIDia for the
  // background image, any other for the foreground one, starting without a file).
  bool onSBborderClicked(const SignalCall& call);
  bool onSBimageClicked(const SignalCall& call);
  // The border dialog's live preview and its uniform-padding boxes; nothing
  // while no border dialog is open.
  bool onSBborderSettingsChanged(const SignalCall& call);
  bool boxPaddingUniformClicked(const SignalCall& call);
  bool bdrPaddingUniformClicked(const SignalCall& call);
  // Inner or outer clears left and right, and the reverse.
  bool onBorderLineClicked(const SignalCall& call);
  bool onSBimageFileChooser(const SignalCall& call);
  bool btn_RemoveSBimage(const SignalCall& call);

 private:
  void refreshCoverPageCount();
  std::shared_ptr<BorderDialog> borderDialog_;  // while the border dialog runs
  // The value cell being edited: its entry and row path.
  GtkWidget* varEditEntry_ = nullptr;
  std::string varEditPath_;
  bool sideBoxesWriting_ = false;

  // ---- diglot and polyglot (gtkview_polyglot.cpp) ----
 public:
  // The table of texts on the diglot page, made the first time a diglot
  // is switched on or loaded (null before).
  std::shared_ptr<PolyglotSetup> gtkpolyglot;
  // Set while the diglot auto-adjust runs its trial prints.
  bool isDiglotMeasuring = false;
  // Empties the table; with c_diglot on, makes it (once, in bx_polyglot),
  // names the primary configuration `config` when given and loads the
  // columns.
  void loadPolyglotSettings(const std::optional<std::string>& config = std::nullopt);
  // Handler of c_diglot: on loads the table and makes the "R" view, off
  // drops the secondary views.
  bool onDiglotClicked(const SignalCall& call);
  // Shows the secondary text `code` for editing and printing (the Print
  // button then returns to the primary); false when it has no view.
  bool switchToDiglot(const std::string& code);
  void changeBtnLabel(std::string_view id, const std::string& label);
  // The diglot page for the number of texts: merge modes, auto-adjust.
  void update_diglot_polyglot_UI();
  // Handler of btn_adjust_diglot: searches the width split of fewest pages.
  bool onDiglotAutoAdjust(const SignalCall& call);
  // Leaving t_layout redraws the preview.
  bool onPolyglotLayoutFocusOut(const SignalCall& call);

  // ---- diglot and polyglot (r11) ----
  // Empties and lets go the table of texts (the settings are put back to
  // their starting values; the next diglot makes a new one).
  void releasePolyglotTable();
  // Handler of b_print2ndDiglotText, shown while the window holds a
  // secondary text: prints that text on its own.
  bool print2ndDiglotTextClicked(const SignalCall& call);

  // ---- fonts listed later (r11) ----
 public:
  // Whether the installed fonts are listed (the font cache has loaded):
  // finding a font's file waits for that, so the GUI thread asks first.
  // `fontsListedProbe`, when set, answers instead (tests).
  bool fontsListed() const;
  std::function<bool()> fontsListedProbe;
  // Runs `action` at once when the fonts are listed, else on the GUI thread
  // once the font cache reports that they are.  A newer action under the
  // same `key` replaces one still waiting; an action queued for one
  // configuration is dropped when another is open by then.
  void whenFontsListed(const std::string& key, std::function<void()> action);
  // Runs the waiting actions when the fonts are listed; how many wait.
  void runFontActions();
  std::size_t fontActionsWaiting() const { return fontActions_.size(); }

 private:
  struct FontAction {
    std::string config;  // project and configuration it was queued for
    std::function<void()> run;
  };
  std::map<std::string, FontAction> fontActions_;
  std::string openConfigKey() const;

  // ---- pictures: captions, diglot pictures, image-set pictures, sidebars (r11) ----
 public:
  // btn_refreshCaptions: the captions and references of the books' pictures
  // read again into the list (with a diglot, each text under its column
  // code); pictures the books do not hold stay.
  bool onUpdatePicCaptionsClicked(const SignalCall& call);
  // The model's move of a column's pictures, then the editor reloaded while
  // pictures are on.
  void reloadDiglotPics(ViewModel& digView, const std::string& oldcode, const std::string& newcode) override;
  // The image-set picker; its chosen images become column pictures at their
  // references (images without one are left out and named in the status).
  bool onGetPicturesClicked(const SignalCall& call);

  // ---- the cross-reference source shown as loaded (r12) ----
 public:
  // The model's load, then the custom list's radio button on (its chooser
  // showing the file as tooltip) when the configuration names a list file.
  void loadConfig(const IniDocument& config, const LoadConfigOptions& opts = {}) override;
};

}  // namespace vellumix
