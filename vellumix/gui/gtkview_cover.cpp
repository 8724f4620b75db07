// The Cover page: the spine width from the page count and the paper, the
// small preview of back, spine and front in binding order, the page count
// (said to be an estimate when the books were never typeset), and the cover
// generator, which writes the cover styles and the cover sections of the
// front matter.  The rules are plain functions in windowlogic/coverlayout.h.
#include <gtk/gtk.h>

#include "markweft/ustring.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/utils_xdvpdf.h"
#include "vellumix/windowlogic/coverlayout.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace fs = std::filesystem;
namespace {

void showMainPage(GtkViewModel& view, std::string_view id) {
  GObject* main = view.object("nbk_Main");
  GObject* tab = view.object(id);
  if (main && tab && GTK_IS_NOTEBOOK(main) && GTK_IS_WIDGET(tab))
    gtk_notebook_set_current_page(GTK_NOTEBOOK(main), gtk_notebook_page_num(GTK_NOTEBOOK(main), GTK_WIDGET(tab)));
}

bool hasSecondaryViews(const ViewModel& view) {
  for (const auto& [code, v] : view.diglotViews)
    if (v) return true;
  return false;
}

// The cover variables and their placeholders.
const std::vector<std::pair<std::string, std::string>>& coverVariables() {
  static const std::vector<std::pair<std::string, std::string>> vars = {
      {"langiso", "<" + std::string("Language code") + ">"},
      {"languagename", "<Language>"},
      {"maintitle", "<Title>"},
      {"subtitle", "<Subtitle>"},
      {"isbn", ""},
  };
  return vars;
}

}  // namespace

// ---- page count and spine ----

CoverPageCount GtkViewModel::getPageCount() {
  std::optional<std::vector<std::string>> bks;
  try {
    bks = getBooks();
  } catch (const std::exception&) {
  }
  if (!project || !bks || bks->empty()) return coverPageCount(false, std::nullopt);
  std::optional<int> pages;
  std::vector<std::string> names = baseTeXPDFnames();
  if (std::optional<fs::path> work = printPath(); work && !names.empty() && !names[0].empty()) {
    fs::path xdv = *work / (jobFileStem(names[0]) + ".xdv");
    std::error_code ec;
    if (fs::exists(xdv, ec)) {
      try {
        pages = static_cast<int>(xdvibookpages(xdv));  // the cover spread left out
      } catch (const std::exception&) {
        // A damaged file counts as no typeset book.
      }
    }
  }
  return coverPageCount(true, pages);
}

void GtkViewModel::refreshCoverPageCount() {
  if (truthy(get("c_overridePageCount", false))) {
    ui().set("l_coverPageCountNote", "");
    return;
  }
  CoverPageCount count = getPageCount();
  set("s_totalPages", count.pages, {.mod = false});
  ui().set("l_coverPageCountNote", pageCountNote(count));
}

bool GtkViewModel::onOverridePageCountClicked(const SignalCall& call) {
  sensiVisible("c_overridePageCount");
  if (loadingConfig) return false;
  refreshCoverPageCount();
  return onCoverSettingsChanged(call);
}

bool GtkViewModel::onGotCoverFocus(const SignalCall& call) {
  if (loadingConfig) return false;
  refreshCoverPageCount();
  return onCoverSettingsChanged(call);
}

bool GtkViewModel::onCropMarksClicked(const SignalCall& call) {
  onSimpleClicked(call);
  if (loadingConfig) return false;
  if (!truthy(get("c_coverCropMarks", false))) {
    set("s_coverBleed", 0, {.mod = false});
    set("s_coverArtBleed", 0, {.mod = false});
  }
  return false;
}

bool GtkViewModel::isCoverTabOpen() {
  if (!truthy(get("c_makeCoverPage", false))) return false;
  GObject* main = object("nbk_Main");
  GObject* tab = object("tb_Cover");
  if (!main || !tab || !GTK_IS_NOTEBOOK(main)) return false;
  return gtk_notebook_get_current_page(GTK_NOTEBOOK(main)) ==
         gtk_notebook_page_num(GTK_NOTEBOOK(main), GTK_WIDGET(tab));
}

bool GtkViewModel::onCoverSettingsChanged(const SignalCall&) {
  if (loadingConfig) return false;
  bool covers = truthy(sensiVisible("c_makeCoverPage"));
  if (covers && !truthy(get("c_frontmatter", false))) {
    doStatus(_("Local Front Matter has been enabled as it is required for printing a Cover."));
    set("c_frontmatter", true);
  }
  colorTabs();
  double angle = widgetNumber(SettingValue(heldText(get("fcb_rotateSpineText", std::string("0")))));
  // A build without the style model leaves the spine style alone.
  if (auto* se = dynamic_cast<StyleEditor*>(styleEditor.get()))
    se->setval("cat:coverspine|esb", "Rotation", spineRotation(angle));
  spine = spineWidth(widgetNumber(get("s_paperWidthOrThick", 0.0)),
                     heldText(get("r_paperCalc", std::string())) == "weight", widgetNumber(get("s_totalPages", 0.0)),
                     widgetNumber(get("s_coverAdjust", 0.0)));
  bool withSpine = truthy(sensiVisible("c_inclSpine"));
  set("c_coverCropMarks", withSpine);
  ui().setVisible("vp_spine", withSpine);
  ui().setVisible("lb_style_cat:coverspine|esb", withSpine);
  double pagewidth = 148;
  try {
    pagewidth = pageWidthMm(heldText(get("ecb_pagesize", std::string())));
  } catch (const std::exception&) {
  }
  coverPreviewWidth_ = spinePreviewWidth(spine, pagewidth);
  set("l_spineWidth", spineWidthText(spine), {.mod = false});
  // The small preview is drawn by its widgets alone: a page not built yet
  // takes it when it is built.
  if (!lazyOwner_.contains("bx_coverPreview")) {
    arrangeCoverPreview();
  } else if (!coverPreviewWaits_) {
    coverPreviewWaits_ = true;
    whenBuilt("bx_coverPreview", [this](GObject*) {
      coverPreviewWaits_ = false;
      arrangeCoverPreview();
    });
  }
  return false;
}

void GtkViewModel::arrangeCoverPreview() {
  // Back, spine and front in binding order: each part packed at the end goes
  // to the left of the one packed before.
  if (GObject* box = object("bx_coverPreview"); box && GTK_IS_BOX(box)) {
    bool rtl = truthy(get("c_RTLbookBinding", false));
    std::vector<std::string> order = rtl ? std::vector<std::string>{"vp_coverBack", "vp_spine", "vp_coverFront"}
                                         : std::vector<std::string>{"vp_coverFront", "vp_spine", "vp_coverBack"};
    for (const std::string& id : order) {
      GObject* part = object(id);
      if (!part || !GTK_IS_WIDGET(part)) continue;
      GtkWidget* w = GTK_WIDGET(part);
      g_object_ref(w);
      if (GtkWidget* parent = gtk_widget_get_parent(w)) gtk_container_remove(GTK_CONTAINER(parent), w);
      gtk_box_pack_end(GTK_BOX(box), w, FALSE, FALSE, 0);
      g_object_unref(w);
    }
  }
  double angle = widgetNumber(SettingValue(heldText(get("fcb_rotateSpineText", std::string("0")))));
  if (GObject* title = object("lb_spineTitle"); title && GTK_IS_LABEL(title)) {
    gtk_label_set_angle(GTK_LABEL(title), angle);
    gtk_label_set_text(GTK_LABEL(title), spineTitle(angle).c_str());
  }
  if (GObject* vp = object("vp_spine"); vp && GTK_IS_WIDGET(vp))
    gtk_widget_set_size_request(GTK_WIDGET(vp), coverPreviewWidth_, -1);
}

bool GtkViewModel::editCoverSidebarStyle(const SignalCall& call) {
  std::string id = call.emitter ? getWidgetId(static_cast<GObject*>(call.emitter)) : std::string();
  if (id.size() <= 3) return false;
  editStyleMarker = "cat:cover" + id.substr(3) + "|esb";
  showMainPage(*this, "tb_StyleEditor");
  return false;
}

// ---- the generator ----

void GtkViewModel::createCoverPeriphs(bool noDiglot) {
  std::string prefix = !noDiglot && hasSecondaryViews(*this) ? "\\zglot|\\*" : "";
  for (auto& [id, text] : coverPeriphs(prefix)) periphs[id] = markweft::strip(text);
  updateFrontMatter();
  layout().onLocalFRTclicked();
}

bool GtkViewModel::onGenerateCoverClicked(const SignalCall&) {
  if (!styleEditor) return false;
  CoverGenerator gen;
  readCoverStyles(*styleEditor, gen);
  const SetOptions quiet{.skipmissing = true, .mod = false};
  if (gen.useImage) {
    set("btn_coverSelectImage", gen.imageFile, quiet);
    set("lb_coverImageFilename", gen.imageFile, quiet);
    set("c_coverImageFront", gen.imageFront, quiet);
    set("fcb_coverImageSize", gen.imageSize, quiet);
  }
  set("c_coverBorder", gen.useBorder, quiet);
  if (gen.useBorder) {
    set("fcb_coverBorder", gen.borderRef, quiet);
    set("col_coverBorder", gen.borderColor, quiet);
  }
  set("col_coverShading", gen.shadingColor, quiet);
  set("c_coverShading", gen.useShading, quiet);
  set("s_coverTextScale", gen.textScale, quiet);
  set("col_coverText", gen.textColor, quiet);
  const std::vector<std::string>& ids = coverPeriphIds();
  bool present = isPeriphInFrontMatter(std::nullopt, std::set<std::string>(ids.begin(), ids.end()));
  ui().setSensitive("c_coverOverwritePeriphs", present);
  if (GObject* box = object("c_coverOverwritePeriphs"); box && GTK_IS_BUTTON(box))
    gtk_button_set_label(GTK_BUTTON(box),
                         ((present ? _("Overwrite") : _("Create")) + _(" \\periphs in Front Matter")).c_str());
  set("c_coverOverwritePeriphs", !present, quiet);

  showDialogControls("dlg_generateCover");
  if (runUiDialog("dlg_generateCover") != GTK_RESPONSE_OK) return false;

  set("c_sidebars", true, {.skipmissing = true});
  gen.textScale = widgetNumber(get("s_coverTextScale", 1.0));
  gen.textColor = heldText(get("col_coverText", std::string("rgb(0,0,0)")));
  gen.useBorder = truthy(get("c_coverBorder", false));
  gen.borderRef = heldText(get("fcb_coverBorder", std::string()));
  gen.borderColor = heldText(get("col_coverBorder", std::string("rgb(255,255,255)")));
  gen.useShading = truthy(get("c_coverShading", false));
  gen.shadingColor = heldText(get("col_coverShading", std::string("rgb(255,255,255)")));
  gen.shadingAlpha = widgetNumber(get("s_coverShadingAlpha", 0.5));
  gen.useImage = truthy(get("c_coverSelectImage", false));
  gen.imageFile = heldText(get("lb_coverImageFilename", std::string()));
  gen.imageFront = truthy(get("c_coverImageFront", false));
  gen.imageSize = heldText(get("fcb_coverImageSize", std::string()));
  gen.imageAlpha = widgetNumber(get("s_coverImageAlpha", 0.5));
  if (gen.useBorder) set("c_useOrnaments", true, {.skipmissing = true});
  writeCoverStyles(*styleEditor, gen);
  bool writeSections = truthy(get("c_coverOverwritePeriphs", false));
  // Front matter goes on first: the sections' front matter check would
  // otherwise find it off and turn the cover off.
  set("c_frontmatter", true);
  if (writeSections) createCoverPeriphs();
  if (!writeSections) return false;

  if (!warnedMissingZvars) {
    std::vector<std::string> have = allvars();
    bool missing = false;
    for (const auto& [name, placeholder] : coverVariables()) {
      if (std::find(have.begin(), have.end(), name) != have.end()) continue;
      setvar(name, name == "langiso" ? "<" + _("Language code") + ">" : placeholder);
      missing = true;
    }
    if (missing) {
      warnedMissingZvars = true;
      showMainPage(*this, "tb_Peripherals");
      ErrorOptions opts;
      opts.title = "Vellumix";
      opts.copy2clip = false;
      doError("Missing details for cover page",
              _("Please fill in any missing <Values> on") + "\n" + _("the Peripherals tab before proceeding.") + "\n" +
                  _("Update the ISBN number or delete the entry."),
              opts);
      return false;
    }
  }
  showMainPage(*this, "tb_Viewer");
  ui().setPage("nbk_Viewer", viewerpage::FrontMatter);
  showMainPage(*this, "tb_Cover");
  return false;
}

bool GtkViewModel::onCoverSelectImageClicked(const SignalCall&) {
  FileChooserRequest req;
  req.title = "Choose Image";
  req.filters = {FileFilter{"Images", {"*.png", "*.jpg", "*.pdf"}, {"application/image"}, true}};
  req.multiple = false;
  req.basedir = projectPath();
  req.preview = true;
  auto chosen = fileChooser(req);
  std::string path = chosen && !chosen->empty() ? chosen->front().string() : std::string();
  set("lb_coverImageFilename", path);
  set("btn_coverSelectImage", path, {.skipmissing = true});
  changed();
  return false;
}

}  // namespace vellumix
