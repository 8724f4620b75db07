// The window's handler table and how the UI definition's signals reach it.
//
// Every signal is connected through one closure whose marshaller hands the
// emitting object and the signal's own arguments to the handler and gives
// the handler's result back as the signal's (for event signals, true stops
// the event).  Every call runs inside runHandler, so an exception is shown
// in the error box and the window stays up.
#include <cxxabi.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "markweft/logging.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/services/utils_debug.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace {

// What a connected closure holds.
struct Connection {
  // Not owned. The connection does not keep the view alive, so the view has to exist for as long
  // as the connected object can still emit.
  GtkViewModel* view;
  // The name as written in the UI definition. It plays no part in the call itself; runHandler puts
  // it in the error text.
  std::string handlerName;
  // Looked up once, when the signal is connected, and copied into each call. Handlers that serve
  // many widgets can tell from it which one was used, and the error text names it.
  std::string emitterId;
  std::string signal;
  // Resolved at connection time, so an emission costs no table lookup. For a view method this is a
  // small function that already holds the view.
  SignalHandler handler;
};

// Called by GLib for each emission in place of a C callback with a fixed signature. This is what
// lets one function serve signals with different arguments: they arrive as an array of GValues,
// with the emitting instance first. For a key-press-event, nparams is 2 (widget and event), so the
// handler sees one parameter, the event. For clicked, nparams is 1 and the handler sees none.
void marshal(GClosure* closure, GValue* result, guint nparams, const GValue* params, gpointer /*hint*/,
             gpointer /*marshalData*/) {
  // The pointer given to g_closure_new_simple in connectOne. GLib holds a reference on the closure
  // while it is being invoked, so the Connection outlasts its own handler even if that handler
  // disconnects the signal.
  auto* c = static_cast<Connection*>(closure->data);
  SignalCall call;
  // The type is checked before the value is read, so a call without an object instance gives a
  // null emitter. The pointer is borrowed: no reference is taken for the handler.
  call.emitter = nparams > 0 && G_VALUE_HOLDS_OBJECT(&params[0]) ? g_value_get_object(&params[0]) : nullptr;
  call.emitterId = c->emitterId;
  call.signal = c->signal;
  // Skips the instance, which is already in emitter. The array belongs to the emission, so a
  // handler that needs an argument later has to copy it while it runs.
  call.params = nparams > 1 ? params + 1 : nullptr;
  // nparams is unsigned, so subtracting from 0 would wrap round to a huge count; the test keeps it
  // at 0.
  call.nparams = nparams > 0 ? nparams - 1 : 0;
  // Nothing is thrown past this point. The frames below are GLib's C code, which an exception must
  // not unwind through.
  bool handled = c->view->runHandler(c->handler, call, c->handlerName);
  // A signal without a return value passes a null result, and others may want a type other than
  // boolean. In both cases the handler's answer is dropped.
  if (result && G_VALUE_HOLDS_BOOLEAN(result)) g_value_set_boolean(result, handled);
}

// Called by GtkBuilder once for each signal in the UI definition. It looks the handler name up
// through the view given as data and connects it with a closure that owns its Connection. Of the
// flags only G_CONNECT_AFTER is read, and the connect object is not used, so handlers get the same
// kind of SignalCall however the definition declares the signal.
void connectOne(GtkBuilder*, GObject* object, const gchar* signal, const gchar* handler, GObject*,
                GConnectFlags flags, gpointer data) {
  // This name stands for an action and not for a handler: the widget is shown now, while signals
  // are being connected, and nothing is connected. It has to be tested before the lookup, which
  // would otherwise treat it as an ordinary handler name.
  if (handler == ShowAfterBuildHandler) {
    if (GTK_IS_WIDGET(object)) gtk_widget_show(GTK_WIDGET(object));
    return;
  }
  auto* view = static_cast<GtkViewModel*>(data);
  auto found = view->findHandler(handler);
  // The build checked every name before connecting.
  if (!found) return;
  // The strings are copied, since the names handed in belong to the builder. From here the
  // closure's finalize notifier is the Connection's only owner, so nothing else may delete it.
  auto* c = new Connection{view, handler, getWidgetId(object), signal, std::move(*found)};
  // The size is that of a plain GClosure because the extra data hangs off its data pointer, which
  // is where marshal finds the Connection.
  GClosure* closure = g_closure_new_simple(sizeof(GClosure), c);
  // A simple closure starts without a marshaller, so this must be set before the signal can fire.
  g_closure_set_marshal(closure, marshal);
  // Runs when the last reference to the closure goes, as it does when the signal is disconnected
  // or the emitting object is destroyed. The lambda captures nothing, because GLib takes a plain
  // function pointer; the Connection comes in as its first argument.
  g_closure_add_finalize_notifier(closure, c, [](gpointer p, GClosure*) { delete static_cast<Connection*>(p); });
  // The connection takes over the new closure's floating reference, so there is no unref here. The
  // last argument decides whether the handler runs before or after the signal's default handler.
  g_signal_connect_closure(object, signal, closure, (flags & G_CONNECT_AFTER) != 0);
}


}  // namespace

// The signals whose work is done in LayoutOptions. They have a list of their own because two
// places need them: withLayoutHandlers adds the pairs to the handler table, and portHandlers takes
// just the names. One new pair here therefore reaches both. The string_view keys are string
// literals, so they last as long as the program.
const std::vector<std::pair<std::string_view, GtkViewModel::Handler>>& GtkViewModel::layoutHandlers() {
  // onLayout is instantiated once for each LayoutOptions member, which turns methods of another
  // class into members of GtkViewModel with the one Handler type. The member is fixed at compile
  // time, so a misspelt one fails to build, whereas a misspelt signal name only shows when the UI
  // definition is matched against the table.
  static const std::vector<std::pair<std::string_view, Handler>> handlers = {
      {"warnStrongsInText", &GtkViewModel::onLayout<&LayoutOptions::warnStrongsInText>},
      {"warnSlowRun", &GtkViewModel::onLayout<&LayoutOptions::warnSlowRun>},
      {"outputFormatChanged", &GtkViewModel::onLayout<&LayoutOptions::outputFormatChanged>},
      {"onPagesPerSpreadChanged", &GtkViewModel::onLayout<&LayoutOptions::onPagesPerSpreadChanged>},
      {"onLocalFRTclicked", &GtkViewModel::onLayout<&LayoutOptions::onLocalFRTclicked>},
      {"onFnPosChanged", &GtkViewModel::onLayout<&LayoutOptions::onFnPosChanged>},
      {"onXrefLocnClicked", &GtkViewModel::onLayout<&LayoutOptions::onXrefLocnClicked>},
      {"onFootnotesClicked", &GtkViewModel::onLayout<&LayoutOptions::onFootnotesClicked>},
      {"updateColxrefSetting", &GtkViewModel::onLayout<&LayoutOptions::updateColxrefSetting>},
      {"onVertRuleClicked", &GtkViewModel::onLayout<&LayoutOptions::onVertRuleClicked>},
      {"on2colClicked", &GtkViewModel::onLayout<&LayoutOptions::on2colClicked>},
      {"onSimpleFocusClicked", &GtkViewModel::onLayout<&LayoutOptions::onSimpleFocusClicked>},
      {"onCallersClicked", &GtkViewModel::onLayout<&LayoutOptions::onCallersClicked>},
      {"onPageNumTitlePageChanged", &GtkViewModel::onLayout<&LayoutOptions::onPageNumTitlePageChanged>},
      {"onPrintConfigNameChanged", &GtkViewModel::onLayout<&LayoutOptions::onPrintConfigNameChanged>},
      {"onResetFNcallersClicked", &GtkViewModel::onLayout<&LayoutOptions::onResetFNcallersClicked>},
      {"onResetXRcallersClicked", &GtkViewModel::onLayout<&LayoutOptions::onResetXRcallersClicked>},
      {"onResetTabGroupsClicked", &GtkViewModel::onLayout<&LayoutOptions::onResetTabGroupsClicked>},
      {"onverseNumbersClicked", &GtkViewModel::onLayout<&LayoutOptions::onverseNumbersClicked>},
      {"onDirectionChanged", &GtkViewModel::onLayout<&LayoutOptions::onDirectionChanged>},
      {"onProcessScriptClicked", &GtkViewModel::onLayout<&LayoutOptions::onProcessScriptClicked>},
      {"onIntroOutlineClicked", &GtkViewModel::onLayout<&LayoutOptions::onIntroOutlineClicked>},
      {"onNoteSpacingChanged", &GtkViewModel::onLayout<&LayoutOptions::onNoteSpacingChanged>},
      {"onParagraphednotesClicked", &GtkViewModel::onLayout<&LayoutOptions::onParagraphednotesClicked>},
      {"onstyColorSet", &GtkViewModel::onLayout<&LayoutOptions::onstyColorSet>},
      {"onRHruleClicked", &GtkViewModel::onLayout<&LayoutOptions::onRHruleClicked>},
      {"onInterlinearClicked", &GtkViewModel::onLayout<&LayoutOptions::onInterlinearClicked>},
      {"onFootnoteRuleClicked", &GtkViewModel::onLayout<&LayoutOptions::onFootnoteRuleClicked>},
      {"onXrefRuleClicked", &GtkViewModel::onLayout<&LayoutOptions::onXrefRuleClicked>},
      {"onMarginalVersesClicked", &GtkViewModel::onLayout<&LayoutOptions::onMarginalVersesClicked>},
      {"onOnlyShowVerseumsToggled", &GtkViewModel::onLayout<&LayoutOptions::onOnlyShowVerseumsToggled>},
      {"onExtListSourceChanges", &GtkViewModel::onLayout<&LayoutOptions::onExtListSourceChanges>},
      {"onlockXeTeXLayoutClicked", &GtkViewModel::onLayout<&LayoutOptions::onlockXeTeXLayoutClicked>},
      {"onlockUI4LayoutClicked", &GtkViewModel::onLayout<&LayoutOptions::onlockUI4LayoutClicked>},
      {"onProtectPicListClicked", &GtkViewModel::onLayout<&LayoutOptions::onProtectPicListClicked>},
      {"onMoveEndOfAyahClicked", &GtkViewModel::onLayout<&LayoutOptions::onMoveEndOfAyahClicked>},
      {"onGridSettingChanged", &GtkViewModel::onLayout<&LayoutOptions::onGridSettingChanged>},
      {"onAllowUnbalancedClicked", &GtkViewModel::onLayout<&LayoutOptions::onAllowUnbalancedClicked>},
      {"onNoteLinesClicked", &GtkViewModel::onLayout<&LayoutOptions::onNoteLinesClicked>},
      {"onBodyHeightChanged", &GtkViewModel::onLayout<&LayoutOptions::onBodyHeightChanged>},
      {"onMagicAdjustClicked", &GtkViewModel::onLayout<&LayoutOptions::onMagicAdjustClicked>},
      {"onBaseFontSizeChanged", &GtkViewModel::onLayout<&LayoutOptions::onBaseFontSizeChanged>},
      {"onBaseLineSpacingChanged", &GtkViewModel::onLayout<&LayoutOptions::onBaseLineSpacingChanged>},
      {"onLockRatioClicked", &GtkViewModel::onLayout<&LayoutOptions::onLockRatioClicked>},
      {"onBorderClicked", &GtkViewModel::onLayout<&LayoutOptions::onBorderClicked>},
      {"onSectHeadingsBorderClicked", &GtkViewModel::onLayout<&LayoutOptions::onSectHeadingsBorderClicked>},
      {"onBookTitleClicked", &GtkViewModel::onLayout<&LayoutOptions::onBookTitleClicked>},
      {"onTabsClicked", &GtkViewModel::onLayout<&LayoutOptions::onTabsClicked>},
      {"onNumTabsChanged", &GtkViewModel::onLayout<&LayoutOptions::onNumTabsChanged>},
      {"onThumbColorChange", &GtkViewModel::onLayout<&LayoutOptions::onThumbColorChange>},
      {"onRotateTabsChanged", &GtkViewModel::onLayout<&LayoutOptions::onRotateTabsChanged>},
      {"updateMarginGraphics", &GtkViewModel::onLayout<&LayoutOptions::updateMarginGraphics>},
      {"onMarginEnterNotifyEvent", &GtkViewModel::onLayout<&LayoutOptions::onMarginEnterNotifyEvent>},
      {"onMarginLeaveNotifyEvent", &GtkViewModel::onLayout<&LayoutOptions::onMarginLeaveNotifyEvent>},
      {"onNoInkInMarginClicked", &GtkViewModel::onLayout<&LayoutOptions::onNoInkInMarginClicked>},
  };
  return handlers;
}

// Lets handlerTable be built in a single expression and stay const. The table comes in by value,
// is added to and is given back, so the caller's literal list turns into the full map without a
// second named copy.
std::map<std::string, GtkViewModel::Handler, std::less<>> GtkViewModel::withLayoutHandlers(
    std::map<std::string, Handler, std::less<>> table) {
  // emplace leaves an existing entry alone, so a name that is also written out in handlerTable
  // keeps the handler given there. It also builds the std::string key from the string_view, a
  // conversion that is explicit and that a plain insert of the pair would not make.
  for (const auto& [name, handler] : layoutHandlers()) table.emplace(name, handler);
  // A parameter taken by value is moved out on return, so the finished map is not copied.
  return table;
}

// A set of signal names only; what each one does is still found through handlerTable. The names
// written out here also have entries in that table, and the layout names get theirs from the same
// list in both places. Keep it that way when adding one: the compiler does not compare these
// strings with the table's keys.
const std::set<std::string, std::less<>>& GtkViewModel::portHandlers() {
  // Built by a lambda called on the spot, so the set can be filled in steps and still be const. As
  // a function-local static it is set up on the first call, once, even with several threads.
  static const std::set<std::string, std::less<>> names = [] {
    // The plain change handler, the radio buttons' and the import
    // dialog's choices and parts, the script chooser's, the examined book's
    // (an unbuilt Viewer page loads its text when first shown), the Cover
    // page's (its preview is arranged when the page is built).
    std::set<std::string, std::less<>> out = {
        "onSimpleClicked",    "onimpProjectChanged",          "onimpConfigChanged",     "ontgtProjectChanged",
        "ontgtConfigChanged", "setImportButtonOKsensitivity", "onImportSegmentClicked", "onCoverFrontBackClicked",
        "onRadioChanged",     "onScriptChanged",              "onExamineBookChanged",   "onCoverSettingsChanged",
        "onCropMarksClicked"};
    // Taken from the layout list instead of being typed again, so the two can't drift apart. A
    // name already in the set is simply not added twice.
    for (const auto& [name, handler] : layoutHandlers()) out.emplace(name);
    return out;
  }();
  return names;
}

// Maps the names used in the UI definition to view methods; findHandler reads it. The key has to
// match the definition letter by letter, odd capitals included, but the method may be called
// something else: onOK runs onOKClicked, and setImportButtonOKsensitivity runs
// onImportOkSensitivity. Renaming a method is therefore free, while renaming a key means changing
// the definition too.
const std::map<std::string, GtkViewModel::Handler, std::less<>>& GtkViewModel::handlerTable() {
  // Each entry must have the Handler type, which findHandler calls with a SignalCall and whose
  // result it returns. A method of another shape needs a second one for the table, as with
  // onFindMissingCharsButton: onFindMissingCharsClicked gives back a list of the missing
  // characters. If a key is written twice in this list, the map keeps the first entry and ignores
  // the later one without a word. The std::less<> comparison allows a lookup by string_view
  // without making a std::string.
  static const std::map<std::string, Handler, std::less<>> table = withLayoutHandlers({
      // set-up
      {"onSimpleClicked", &GtkViewModel::onSimpleClicked},
      // main loop
      {"onMainAppWinDeleted", &GtkViewModel::onMainAppWinDeleted},
      {"onDestroy", &GtkViewModel::onDestroy},
      {"onCancel", &GtkViewModel::onCancel},
      {"onKeyPress", &GtkViewModel::onKeyPress},
      // errors, status line and the Print action
      {"onOK", &GtkViewModel::onOKClicked},
      {"onHideStatusMsgClicked", &GtkViewModel::onHideStatusMsgClicked},
      // run feedback and the preview
      {"onZoomLevelChanged", &GtkViewModel::onZoomLevelChanged},
      {"onZoomFitClicked", &GtkViewModel::onZoomFitClicked},
      {"onZoom100Clicked", &GtkViewModel::onZoom100Clicked},
      {"onNavigatePageClicked", &GtkViewModel::onNavigatePageClicked},
      {"onSeekPage2fill", &GtkViewModel::onSeekPage2fill},
      {"onPgNumChanged", &GtkViewModel::onPgNumChanged},
      {"onEditingPgNum", &GtkViewModel::onEditingPgNum},
      {"onPrintItClicked", &GtkViewModel::onPrintItClicked},
      {"onOpenItClicked", &GtkViewModel::onOpenItClicked},
      {"onSavePDFasClicked", &GtkViewModel::onSavePDFasClicked},
      {"onClosePreview", &GtkViewModel::onClosePreview},
      {"onPreviewDeleteEvent", &GtkViewModel::onPreviewDeleteEvent},
      // levels, sensitivities and web links
      {"noInternetClicked", &GtkViewModel::noInternetClicked},
      {"onFindActivate", &GtkViewModel::onFindActivate},
      // projects and configurations
      {"onProjectChange", &GtkViewModel::onProjectChange},
      {"doConfigNameChange", &GtkViewModel::doConfigNameChange},
      {"onSaveConfig", &GtkViewModel::onSaveConfig},
      {"onDeleteConfig", &GtkViewModel::onDeleteConfig},
      {"onSaveAsNewConfig", &GtkViewModel::onSaveAsNewConfig},
      {"onConfigKeyPressed", &GtkViewModel::onConfigKeyPressed},
      {"onLockUnlockSavedConfig", &GtkViewModel::onLockUnlockSavedConfig},
      {"onPasswordChanged", &GtkViewModel::onPasswordChanged},
      // viewer pages
      {"onViewerChangePage", &GtkViewModel::onViewerChangePage},
      {"onRefreshViewerTextClicked", &GtkViewModel::onRefreshViewerTextClicked},
      {"onViewEdited", &GtkViewModel::onViewEdited},
      {"onSaveEdits", &GtkViewModel::onSaveEdits},
      {"onChangedMainTab", &GtkViewModel::onChangedMainTab},
      {"onOpenInSystemEditor", &GtkViewModel::onOpenInSystemEditor},
      {"onEditChangesFile", &GtkViewModel::onEditChangesFile},
      {"onEditModsTeX", &GtkViewModel::onEditModsTeX},
      {"onEditPreModsTeX", &GtkViewModel::onEditPreModsTeX},
      {"onEditCustomSty", &GtkViewModel::onEditCustomSty},
      {"onEditModsSty", &GtkViewModel::onEditModsSty},
      // the settings search and the expert options
      {"onFindClicked", &GtkViewModel::onFindClicked},
      {"onFindKey", &GtkViewModel::onFindKey},
      {"labelledChanged", &GtkViewModel::labelledChanged},
      {"buttonChanged", &GtkViewModel::buttonChanged},
      {"viewerValChanged", &GtkViewModel::viewerValChanged},
      {"resetLabel", &GtkViewModel::resetLabel},
      // preview controls
      {"onNoUpdateClicked", &GtkViewModel::onNoUpdateClicked},
      {"showRulesClicked", &GtkViewModel::showRulesClicked},
      {"showGridClicked", &GtkViewModel::showGridClicked},
      {"showRulesOrGridClicked", &GtkViewModel::showRulesOrGridClicked},
      {"adjustGridSettings", &GtkViewModel::adjustGridSettings},
      {"onRefreshGridDefaults", &GtkViewModel::onRefreshGridDefaults},
      {"onBookViewClicked", &GtkViewModel::onBookViewClicked},
      {"onPdfAdjOverlayChanged", &GtkViewModel::onPdfAdjOverlayChanged},
      {"onPdfParaBoxesChanged", &GtkViewModel::onPdfParaBoxesChanged},
      {"onPdfAnalysisChanged", &GtkViewModel::onPdfAnalysisChanged},
      {"onCreateDiffClicked", &GtkViewModel::onCreateDiffClicked},
      {"onOpenOutputFolderclicked", &GtkViewModel::onOpenOutputFolderclicked},
      {"onOpenFolderClicked", &GtkViewModel::onOpenFolderClicked},
      {"locateOptionsChanged", &GtkViewModel::locateOptionsChanged},
      {"onPDFviewerTabChanged", &GtkViewModel::onPDFviewerTabChanged},
      {"onMainConfigure", &GtkViewModel::onMainConfigure},
      {"onShowMainDialogClicked", &GtkViewModel::onShowMainDialogClicked},
      {"onSpinnerClicked", &GtkViewModel::onSpinnerClicked},
      {"onAnalysisSettingsClicked", &GtkViewModel::onAnalysisSettingsClicked},
      {"onGenerateReportClicked", &GtkViewModel::onGenerateReportClicked},
      {"onAnchorKeyRelease", &GtkViewModel::onAnchorKeyRelease},
      // adjustment lists, Generate, the tatweel rule, edit buttons
      {"onExamineBookChanged", &GtkViewModel::onExamineBookChanged},
      {"onBookSelectorChange", &GtkViewModel::onBookSelectorChange},
      {"onGenerateClicked", &GtkViewModel::onGenerateClicked},
      {"showMakeTatweelRuleDialog", &GtkViewModel::showMakeTatweelRuleDialog},
      {"on_insert_tatweel_rule", &GtkViewModel::on_insert_tatweel_rule},
      {"onEditScriptFile", &GtkViewModel::onEditScriptFile},
      {"onEditModule", &GtkViewModel::onEditModule},
      {"onEditMaps", &GtkViewModel::onEditMaps},
      {"onExtraFileClicked", &GtkViewModel::onExtraFileClicked},
      {"onChangesFileClicked", &GtkViewModel::onChangesFileClicked},
      {"onMainBodyTextChanged", &GtkViewModel::onMainBodyTextChanged},
      // book scope, folders, copies and the import lists (w67)
      {"onBookListChanged", &GtkViewModel::onBookListChanged},
      {"onBkLstKeyPressed", &GtkViewModel::onBkLstKeyPressed},
      {"onBkLstFocusOutEvent", &GtkViewModel::onBkLstFocusOutEvent},
      {"onBookScopeClicked", &GtkViewModel::onBookScopeClicked},
      {"onChooseBooksClicked", &GtkViewModel::onChooseBooksClicked},
      {"onClickmbs_all", &GtkViewModel::onClickmbs_all},
      {"onClickmbs_OT", &GtkViewModel::onClickmbs_OT},
      {"onClickmbs_NT", &GtkViewModel::onClickmbs_NT},
      {"onClickmbs_DC", &GtkViewModel::onClickmbs_DC},
      {"onClickmbs_xtra", &GtkViewModel::onClickmbs_xtra},
      {"onClickmbs_none", &GtkViewModel::onClickmbs_none},
      {"filter_numbers", &GtkViewModel::filter_numbers},
      {"fromChapChange", &GtkViewModel::fromChapChange},
      {"toChapChange", &GtkViewModel::toChapChange},
      {"onBookChange", &GtkViewModel::onBookChange},
      {"onTocClicked", &GtkViewModel::onTocClicked},
      {"onChooseTargetProjectsClicked", &GtkViewModel::onChooseTargetProjectsClicked},
      {"onChangeProjectTreeClicked", &GtkViewModel::onChangeProjectTreeClicked},
      {"onimpProjectChanged", &GtkViewModel::onimpProjectChanged},
      {"onimpConfigChanged", &GtkViewModel::onimpConfigChanged},
      {"ontgtProjectChanged", &GtkViewModel::ontgtProjectChanged},
      {"ontgtConfigChanged", &GtkViewModel::ontgtConfigChanged},
      {"onCoverFrontBackClicked", &GtkViewModel::onCoverFrontBackClicked},
      {"onAboutClicked", &GtkViewModel::onAboutClicked},
      {"onProjectKeyPressed", &GtkViewModel::onProjectKeyPressed},
      // file pickers, settings import, archives, bundles, image sets, links, language
      {"onFrontPDFsClicked", &GtkViewModel::onFrontPDFsClicked},
      {"onBackPDFsClicked", &GtkViewModel::onBackPDFsClicked},
      {"onWatermarkPDFclicked", &GtkViewModel::onWatermarkPDFclicked},
      {"onPageBorderPDFclicked", &GtkViewModel::onPageBorderPDFclicked},
      {"onSectionHeaderPDFclicked", &GtkViewModel::onSectionHeaderPDFclicked},
      {"onEndOfBookPDFclicked", &GtkViewModel::onEndOfBookPDFclicked},
      {"onVerseDecoratorPDFclicked", &GtkViewModel::onVerseDecoratorPDFclicked},
      {"onSelectDiffPDFclicked", &GtkViewModel::onSelectDiffPDFclicked},
      {"resetComparePDFfileToPrevious", &GtkViewModel::resetComparePDFfileToPrevious},
      {"onSelectScriptClicked", &GtkViewModel::onSelectScriptClicked},
      {"onSelectXrFileClicked", &GtkViewModel::onSelectXrFileClicked},
      {"onSelectModuleClicked", &GtkViewModel::onSelectModuleClicked},
      {"onSelectFigureFolderClicked", &GtkViewModel::onSelectFigureFolderClicked},
      {"onSelectTargetFolderClicked", &GtkViewModel::onSelectTargetFolderClicked},
      {"onImportClicked", &GtkViewModel::onImportClicked},
      {"onImportSegmentClicked", &GtkViewModel::onImportSegmentClicked},
      {"setImportButtonOKsensitivity", &GtkViewModel::onImportOkSensitivity},
      {"onSelectPDForZIPfileToImport", &GtkViewModel::onSelectPDForZIPfileToImport},
      {"onResetCurrentConfigClicked", &GtkViewModel::onResetCurrentConfigClicked},
      {"btnUnpackClicked", &GtkViewModel::btnUnpackClicked},
      {"onCreateZipArchiveClicked", &GtkViewModel::onCreateZipArchiveClicked},
      {"onEditAdjListClicked", &GtkViewModel::onEditAdjListClicked},
      {"ontv_sizeallocate", &GtkViewModel::ontv_sizeallocate},
      {"onDeleteTempFolders", &GtkViewModel::onDeleteTempFolders},
      {"onLocateDBLbundleClicked", &GtkViewModel::onLocateDBLbundleClicked},
      {"onInstallSampleClicked", &GtkViewModel::onInstallSampleClicked},
      {"onLocateImageSetClicked", &GtkViewModel::onLocateImageSetClicked},
      {"onImageSetClicked", &GtkViewModel::onImageSetClicked},
      {"onUpdateButtonClicked", &GtkViewModel::onUpdateButtonClicked},
      {"onGiveFeedbackClicked", &GtkViewModel::onGiveFeedbackClicked},
      {"onDonateClicked", &GtkViewModel::onDonateClicked},
      // layout options, thumb tabs, ornaments and the margin diagram (w70l)
      {"onEditStyleClicked", &GtkViewModel::onEditStyleClicked},
      {"onOpenTextBorderDialog", &GtkViewModel::onOpenTextBorderDialog},
      {"grab_notify_event", &GtkViewModel::grab_notify_event},
      // fonts and scripts
      {"onFontRclicked", &GtkViewModel::onFontRclicked},
      {"onFontBclicked", &GtkViewModel::onFontBclicked},
      {"onFontIclicked", &GtkViewModel::onFontIclicked},
      {"onFontBIclicked", &GtkViewModel::onFontBIclicked},
      {"onFontExtraRclicked", &GtkViewModel::onFontExtraRbutton},
      {"onLocateDigitMappingClicked", &GtkViewModel::onLocateDigitMappingClicked},
      {"onRefreshFontsclicked", &GtkViewModel::onRefreshFontsclicked},
      {"onFontFakeClicked", &GtkViewModel::onFontFakeClicked},
      {"onFontFeaturesClicked", &GtkViewModel::onFontFeaturesClicked},
      {"onFontIsGraphiteClicked", &GtkViewModel::onFontIsGraphiteClicked},
      {"onChangeViewEditFontSize", &GtkViewModel::onChangeViewEditFontSize},
      {"onScriptChanged", &GtkViewModel::onScriptChanged},
      {"onRadioChanged", &GtkViewModel::onRadioChanged},
      {"onGenerateHyphenationListClicked", &GtkViewModel::onGenerateHyphenationListClicked},
      {"onHyphenateClicked", &GtkViewModel::onHyphenateClicked},
      {"onFindMissingCharsClicked", &GtkViewModel::onFindMissingCharsButton},
      {"onScrSettingsClicked", &GtkViewModel::onScrSettingsClicked},
      // the Styles page
      {"onStyleAdd", &GtkViewModel::onStyleAdd},
      {"onStyleEdit", &GtkViewModel::onStyleEdit},
      {"onStyleDel", &GtkViewModel::onStyleDel},
      {"onStyleRefresh", &GtkViewModel::onStyleRefresh},
      {"onStyleFilter", &GtkViewModel::onStyleFilter},
      {"onFontStyclicked", &GtkViewModel::onFontStyclicked},
      {"onEditMarkerChanged", &GtkViewModel::onEditMarkerChanged},
      {"resetParam", &GtkViewModel::resetParam},
      // pictures: the picture list editor, its form and checks, credits, positions (w72)
      {"onGeneratePicListClicked", &GtkViewModel::onGeneratePicListBtn},
      {"onPLpageChanged", &GtkViewModel::onPLpageChangedSignal},
      {"onPLsizeChanged", &GtkViewModel::onPLsizeChanged},
      {"onSBsizeChanged", &GtkViewModel::onSBsizeChanged},
      {"onPLpgPosChanged", &GtkViewModel::onPLpgPosChanged},
      {"onSBpgPosChanged", &GtkViewModel::onSBpgPosChanged},
      {"onPLrowActivated", &GtkViewModel::onPLrowActivated},
      {"onPlAddClicked", &GtkViewModel::onPlAddClicked},
      {"onPlDelClicked", &GtkViewModel::onPlDelClicked},
      {"onAnchorRefChanged", &GtkViewModel::onAnchorRefChanged},
      {"onPicRadioChanged", &GtkViewModel::onPicRadioChanged},
      {"onReverseRadioChanged", &GtkViewModel::onReverseRadioChanged},
      {"onPicCheckRadio", &GtkViewModel::onPicCheckRadio},
      {"onPicCheckFilterChanged", &GtkViewModel::onPicCheckFilterChanged},
      {"onUseIllustrationsClicked", &GtkViewModel::onUseIllustrationsClicked},
      {"onFilterPicListClicked", &GtkViewModel::onFilterPicListClicked},
      {"onUseCustomFolderclicked", &GtkViewModel::onUseCustomFolderclicked},
      {"onPrefImageTypeFocusOut", &GtkViewModel::onPrefImageTypeFocusOut},
      {"onSectionHeadsClicked", &GtkViewModel::onSectionHeadsClicked},
      {"onOverlayCreditClicked", &GtkViewModel::onOverlayCreditClicked},
      {"onSBpositionClicked", &GtkViewModel::onSBpositionClicked},
      {"updatePosnPreview", &GtkViewModel::updatePosnPreview},
      {"onReScanCatList", &GtkViewModel::onReScanCatList},
      {"onFilterCatsClicked", &GtkViewModel::onFilterCatsClicked},
      {"onCatListAdd", &GtkViewModel::onCatListAdd},
      {"onCatListDel", &GtkViewModel::onCatListDel},
      {"onCatEFtoggled", &GtkViewModel::onCatEFtoggled},
      {"onCatSBtoggled", &GtkViewModel::onCatSBtoggled},
      {"addMapsClicked", &GtkViewModel::addMapsClicked},
      {"addAnotherMapClicked", &GtkViewModel::addAnotherMapClicked},
      {"onSelectMapClicked", &GtkViewModel::onSelectMapClicked},
      // the illustration service's forms (w69r)
      {"onFillRequestIllustrationsForm", &GtkViewModel::onFillRequestIllustrationsForm},
      {"onFillPicturePermissionForm", &GtkViewModel::onFillPicturePermissionForm},
      // peripherals, front-matter variables, cover and the sidebar dialogs (w71c)
      {"_on_var_editing_started", &GtkViewModel::_on_var_editing_started},
      {"_on_var_editing_canceled", &GtkViewModel::_on_var_editing_canceled},
      {"on_variables_keypress", &GtkViewModel::on_variables_keypress},
      {"onvarEdit", &GtkViewModel::onvarEdit},
      {"onzvarAdd", &GtkViewModel::onzvarAdd},
      {"onzvarDel", &GtkViewModel::onzvarDel},
      {"rescanFRTvarsClicked", &GtkViewModel::rescanFRTvarsClicked},
      {"editZvarsClicked", &GtkViewModel::editZvarsClicked},
      {"editFrontMatterClicked", &GtkViewModel::editFrontMatterClicked},
      {"onColophonClicked", &GtkViewModel::onColophonClicked},
      {"onColophonResetClicked", &GtkViewModel::onColophonResetClicked},
      {"onResetCopyrightClicked", &GtkViewModel::onResetCopyrightClicked},
      {"copyrightTextBufferChanged", &GtkViewModel::copyrightTextBufferChanged},
      {"onCopyrightStatementChanged", &GtkViewModel::onCopyrightStatementChanged},
      {"onKstOptionsChanged", &GtkViewModel::onKstOptionsChanged},
      {"onGenerateStrongsClicked", &GtkViewModel::onGenerateStrongsClicked},
      {"onCatalogClicked", &GtkViewModel::onCatalogClicked},
      {"onTechRefClicked", &GtkViewModel::onTechRefClicked},
      {"onCoverSettingsChanged", &GtkViewModel::onCoverSettingsChanged},
      {"onGenerateCoverClicked", &GtkViewModel::onGenerateCoverClicked},
      {"editCoverSidebarStyle", &GtkViewModel::editCoverSidebarStyle},
      {"onOverridePageCountClicked", &GtkViewModel::onOverridePageCountClicked},
      {"onGotCoverFocus", &GtkViewModel::onGotCoverFocus},
      {"onCropMarksClicked", &GtkViewModel::onCropMarksClicked},
      {"onCoverSelectImageClicked", &GtkViewModel::onCoverSelectImageClicked},
      {"onSBborderClicked", &GtkViewModel::onSBborderClicked},
      {"onSBimageClicked", &GtkViewModel::onSBimageClicked},
      {"onSBborderSettingsChanged", &GtkViewModel::onSBborderSettingsChanged},
      {"boxPaddingUniformClicked", &GtkViewModel::boxPaddingUniformClicked},
      {"bdrPaddingUniformClicked", &GtkViewModel::bdrPaddingUniformClicked},
      {"onBorderLineClicked", &GtkViewModel::onBorderLineClicked},
      {"onSBimageFileChooser", &GtkViewModel::onSBimageFileChooser},
      {"btn_RemoveSBimage", &GtkViewModel::btn_RemoveSBimage},
      // diglot and polyglot (gtkview_polyglot.cpp)
      {"onDiglotClicked", &GtkViewModel::onDiglotClicked},
      {"onDiglotAutoAdjust", &GtkViewModel::onDiglotAutoAdjust},
      {"onPolyglotLayoutFocusOut", &GtkViewModel::onPolyglotLayoutFocusOut},
      // diglot and polyglot (r11)
      {"print2ndDiglotTextClicked", &GtkViewModel::print2ndDiglotTextClicked},
      // pictures: captions, image-set pictures (r11, gtkview_pictures.cpp)
      {"onUpdatePicCaptionsClicked", &GtkViewModel::onUpdatePicCaptionsClicked},
      {"onGetPicturesClicked", &GtkViewModel::onGetPicturesClicked},
  });
  // The map is not changed after it is built, so references and iterators into it stay valid until
  // the program ends.
  return table;
}

// Turns a name from the UI definition into something that can be called, or nothing if the name is
// unknown. routeHandler first decides who answers: the view, through handlerTable, or a printer
// plugin, through its own table. Both come out as a SignalHandler, so connectOne and runHandler
// need not know which it was.
std::optional<SignalHandler> GtkViewModel::findHandler(std::string_view name) {
  HandlerRoute route = routeHandler(name);
  if (route.kind == HandlerRoute::Kind::View) {
    // The lookup uses the route's method part and not the full name, since the routing may have
    // split off a key.
    auto it = handlerTable().find(route.method);
    if (it == handlerTable().end()) return std::nullopt;
    // A copy of the member pointer, so that the lambda holds the method itself and not an iterator
    // into the table.
    Handler h = it->second;
    // Binds the method to this view by its bare address. The result must not be called once the
    // view is gone, and it can't be handed on to another view.
    return SignalHandler([this, h](const SignalCall& call) { return (this->*h)(call); });
  }
  if (route.kind == HandlerRoute::Kind::Printer) {
    // The key names the plugin. What comes back points to a stored pointer, hence the two tests
    // that follow: one for a key that isn't registered, one for an entry that holds nothing.
    auto plugin = printers.getptr(route.key);
    if (!plugin || !*plugin) return std::nullopt;
    // Kept in a local variable because find and end must refer to the same container, and it must
    // still exist when the entry is read below. Returning it->second copies the handler out before
    // the local goes.
    auto handlers = (*plugin)->handlers();
    auto it = handlers.find(route.method);
    if (it == handlers.end()) return std::nullopt;
    return it->second;
  }
  // Reached for a route of any other kind; the caller sees the same empty result as for an unknown
  // name.
  return std::nullopt;
}

// The one place where a handler's exceptions stop. marshal sends each signal through here, and the
// name and the call serve only to describe the failure. The result is the handler's own if it
// returns normally and false if it throws.
bool GtkViewModel::runHandler(const SignalHandler& handler, const SignalCall& call, std::string_view name) {
  // Set up before the try block so that both catch branches report with the same options.
  ErrorOptions letter;
  letter.copy2clip = true;
  try {
    // Returning from inside the try passes the handler's answer straight on, so the code after the
    // catch blocks runs only when something was thrown.
    return handler(call);
  } catch (const std::exception& e) {
    // The main text names the kind of exception and its message; the second says where it
    // happened. For a handler onOK on the signal clicked of a widget btn_x, that reads: In handler
    // onOK of signal clicked (btn_x), before translation.
    doError(exceptionKind(e) + ": " + e.what(),
            f_("In handler {h} of signal {s} ({w})",
               {{"h", std::string(name)}, {"s", std::string(call.signal)}, {"w", std::string(call.emitterId)}}),
            letter);
  } catch (...) {
    // Something that doesn't derive from std::exception has no message to show, so the handler's
    // name is all the detail there is. This branch has to come after the typed one, as C++
    // requires of a catch-all.
    doError(_("An unknown error stopped a handler"), std::string(name), letter);
  }
  // After a failure the signal counts as not handled: for an event signal, GTK goes on to its
  // other handlers and the default one.
  return false;
}

// Needs builder_ to hold the loaded UI definition. The view travels as the user data, which
// connectOne casts back and stores in each Connection, so it must be passed as a GtkViewModel
// pointer and not as one of another type.
void GtkViewModel::connectSignals() { gtk_builder_connect_signals_full(builder_, connectOne, this); }


}  // namespace vellumix
