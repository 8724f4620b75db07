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
  GtkViewModel* view;
  std::string handlerName;
  std::string emitterId;
  std::string signal;
  SignalHandler handler;
};

void marshal(GClosure* closure, GValue* result, guint nparams, const GValue* params, gpointer /*hint*/,
             gpointer /*marshalData*/) {
  auto* c = static_cast<Connection*>(closure->data);
  SignalCall call;
  call.emitter = nparams > 0 && G_VALUE_HOLDS_OBJECT(&params[0]) ? g_value_get_object(&params[0]) : nullptr;
  call.emitterId = c->emitterId;
  call.signal = c->signal;
  call.params = nparams > 1 ? params + 1 : nullptr;
  call.nparams = nparams > 0 ? nparams - 1 : 0;
  bool handled = c->view->runHandler(c->handler, call, c->handlerName);
  if (result && G_VALUE_HOLDS_BOOLEAN(result)) g_value_set_boolean(result, handled);
}

void connectOne(GtkBuilder*, GObject* object, const gchar* signal, const gchar* handler, GObject*,
                GConnectFlags flags, gpointer data) {
  auto* view = static_cast<GtkViewModel*>(data);
  auto found = view->findHandler(handler);
  // The build checked every name before connecting.
  if (!found) return;
  auto* c = new Connection{view, handler, getWidgetId(object), signal, std::move(*found)};
  GClosure* closure = g_closure_new_simple(sizeof(GClosure), c);
  g_closure_set_marshal(closure, marshal);
  g_closure_add_finalize_notifier(closure, c, [](gpointer p, GClosure*) { delete static_cast<Connection*>(p); });
  g_signal_connect_closure(object, signal, closure, (flags & G_CONNECT_AFTER) != 0);
}


}  // namespace

const std::map<std::string, GtkViewModel::Handler, std::less<>>& GtkViewModel::handlerTable() {
  static const std::map<std::string, Handler, std::less<>> table = {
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
      // diglot and polyglot (gtkview_polyglot.cpp)
      {"onDiglotClicked", &GtkViewModel::onDiglotClicked},
      {"onDiglotAutoAdjust", &GtkViewModel::onDiglotAutoAdjust},
      {"onPolyglotLayoutFocusOut", &GtkViewModel::onPolyglotLayoutFocusOut},
  };
  return table;
}

std::optional<SignalHandler> GtkViewModel::findHandler(std::string_view name) {
  HandlerRoute route = routeHandler(name);
  if (route.kind == HandlerRoute::Kind::View) {
    auto it = handlerTable().find(route.method);
    if (it == handlerTable().end()) return std::nullopt;
    Handler h = it->second;
    return SignalHandler([this, h](const SignalCall& call) { return (this->*h)(call); });
  }
  if (route.kind == HandlerRoute::Kind::Printer) {
    auto plugin = printers.getptr(route.key);
    if (!plugin || !*plugin) return std::nullopt;
    auto handlers = (*plugin)->handlers();
    auto it = handlers.find(route.method);
    if (it == handlers.end()) return std::nullopt;
    return it->second;
  }
  return std::nullopt;
}

bool GtkViewModel::runHandler(const SignalHandler& handler, const SignalCall& call, std::string_view name) {
  ErrorOptions letter;
  letter.copy2clip = true;
  try {
    return handler(call);
  } catch (const std::exception& e) {
    doError(exceptionKind(e) + ": " + e.what(),
            f_("In handler {h} of signal {s} ({w})",
               {{"h", std::string(name)}, {"s", std::string(call.signal)}, {"w", std::string(call.emitterId)}}),
            letter);
  } catch (...) {
    doError(_("An unknown error stopped a handler"), std::string(name), letter);
  }
  return false;
}

void GtkViewModel::connectSignals() { gtk_builder_connect_signals_full(builder_, connectOne, this); }


}  // namespace vellumix
