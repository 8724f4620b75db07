// The window's side of the layout handlers (windowlogic/layoutoptions.h): the host
// they work through, the margin diagram's images put into their widgets, the
// Control-click mark and the style editor's tab-label wiggle.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cairo.h>

#include <filesystem>

#include "markweft/logging.h"
#include "vellumix/editors/gui/piclistview.h"
#include "vellumix/editors/gui/styleeditorview.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/polyglotsetup.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/windowlogic/margindiagram.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// The page `pageId` of the main notebook comes forward.
void showMainPage(GtkViewModel& v, std::string_view pageId) {
  GtkWidget* nb = v.widgetOf("nbk_Main");
  GtkWidget* page = v.widgetOf(pageId);
  if (!nb || !page || !GTK_IS_NOTEBOOK(nb)) return;
  int n = gtk_notebook_page_num(GTK_NOTEBOOK(nb), page);
  if (n >= 0) gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), n);
}

}  // namespace

class GtkViewModel::LayoutPort : public LayoutHost {
 public:
  explicit LayoutPort(GtkViewModel& v) : v_(v) {}

  UiPort& ui() override { return v_.ui(); }
  SettingValue get(std::string_view id, const SettingValue& dflt) override { return v_.get(id, dflt); }
  void set(std::string_view id, const SettingValue& value, bool mod) override {
    v_.set(id, value, {.skipmissing = true, .mod = mod});
  }
  bool loading() const override { return v_.loadingConfig; }
  void status(const std::string& text) override { v_.doStatus(text); }
  void errorBox(const std::string& text) override { v_.doError(text); }
  void changed() override { v_.changed(); }
  StyleModel* styles() override { return v_.styleEditor.get(); }
  void sensiVisible(std::string_view id, bool focus) override { v_.sensiVisible(id, focus); }
  void simpleClicked(std::string_view id) override {
    std::string held(id);
    SignalCall call;
    call.emitterId = held;
    v_.onSimpleClicked(call);
  }
  void colorTabs() override { v_.colorTabs(); }
  void highlight(std::string_view id, bool on) override { v_.highlightwidget(id, on); }
  // (What a widget of a page not built yet shows besides its value, it
  // takes when the page is built.)
  void setExpanded(std::string_view id, bool on) override {
    v_.whenBuilt(id, [on](GObject* w) {
      if (GTK_IS_EXPANDER(w)) gtk_expander_set_expanded(GTK_EXPANDER(w), on);
    });
  }
  void setButtonLabel(std::string_view id, const std::string& label) override {
    v_.whenBuilt(id, [label](GObject* w) {
      if (GTK_IS_BUTTON(w)) gtk_button_set_label(GTK_BUTTON(w), label.c_str());
    });
  }
  void setRange(std::string_view id, double lower, double upper) override {
    if (GtkWidget* w = v_.widgetOf(id); w && GTK_IS_SPIN_BUTTON(w))
      gtk_spin_button_set_range(GTK_SPIN_BUTTON(w), lower, upper);
  }
  void setLabelAngle(std::string_view id, int degrees) override {
    v_.whenBuilt(id, [degrees](GObject* w) {
      if (GTK_IS_LABEL(w)) gtk_label_set_angle(GTK_LABEL(w), degrees);
    });
  }
  std::pair<double, double> bodyHeight() override {
    BodyHeight b = v_.calcBodyHeight();
    return {b.height, b.linespacing};
  }
  bool numTabsChanged() override { return v_.ViewModel::onNumTabsChanged(); }
  bool fontsListed() override { return v_.fontsListed(); }
  void whenFontsListed(const std::string& key, std::function<void()> action) override {
    v_.whenFontsListed("layout:" + key, std::move(action));
  }
  void updateThumbLines() override { v_.updateThumbLines(); }
  double& font2baselineRatio() override { return v_.font2baselineRatio; }
  std::string hostSetting(std::string_view key) override {
    return v_.lmosettings ? v_.lmosettings->get(key).value_or("") : std::string();
  }
  void dropStrongs() override { v_.strongs.reset(); }
  int layoutVersion() override { return _lmoxversion; }
  void makeLocalFrontMatter() override {
    std::optional<fs::path> frt = v_.configFRT();
    if (!frt) return;
    std::error_code ec;
    if (!fs::exists(*frt, ec) || fs::file_size(*frt, ec) == 0) v_.generateFrontMatter(FrontMatterSource::Basic);
    v_.loadViewerPage(0, true);
  }
  // The picture list's location preview follows the columns.
  void refreshPicturePositions() override {
    if (v_.picList_) v_.picList_->onRadioChanged();
  }
  void updateTitle() override { v_.updateWindowTitle(); }
  void showStyle(const std::string& marker) override {
    v_.editStyleMarker = marker;
    v_.showStyle(marker);
    showMainPage(v_, "tb_StyleEditor");
    if (v_.mainapp) gtk_window_present(GTK_WINDOW(v_.mainapp));
    v_.wiggleCurrentTabLabel();
  }
  void selectStyle(const std::string& marker) override {
    v_.editStyleMarker = marker;
    if (StyleEditorView* sev = v_.styleEditorView()) {
      if (!sev->selectMarker(marker)) {
        // A marker the tree does not show is still the one edited.
        sev->marker = marker;
        sev->editMarker();
      }
    } else if (auto* se = dynamic_cast<StyleEditor*>(v_.styleEditor.get())) {
      se->marker = marker;
    }
  }
  void hideDialog(std::string_view id) override {
    if (GtkWidget* w = v_.widgetOf(id)) gtk_widget_hide(w);
  }
  // The dialog edits the text border's record even when the stylesheets
  // do not hold it yet (the publishable flag is then left alone).
  void textBorderDialog() override {
    selectStyle(std::string(layout::borderStyleMarker(layout::BorderStyle::Text)));
    v_.sidebarBorderDialog();
  }
  void polyglotSizes(std::optional<double> fontsize, std::optional<double> baseline) override {
    if (!v_.gtkpolyglot) return;
    if (fontsize) v_.gtkpolyglot->setfontsize(*fontsize);
    if (baseline) v_.gtkpolyglot->setbaseline(*baseline);
  }
  void bodyFontSizeChanged() override {
    if (StyleEditorView* sev = v_.styleEditorView()) sev->refreshFontLabel();
  }

 private:
  GtkViewModel& v_;
};

LayoutOptions& GtkViewModel::layout() {
  if (!layout_) {
    layoutPort_ = std::make_shared<LayoutPort>(*this);
    layout_ = std::make_unique<LayoutOptions>(*layoutPort_);
  }
  if (builder_ && !marginImagesDrawn_) {
    marginImagesDrawn_ = true;
    drawMarginImages();
    connectYellowMarks();
  }
  return *layout_;
}

bool GtkViewModel::onNumTabsChanged() {
  if (!builder_) return ViewModel::onNumTabsChanged();
  if (loadingConfig) return false;
  layout().onNumTabsChanged();
  return true;
}

void GtkViewModel::refreshLayoutPages() {
  if (!builder_) return;
  LayoutOptions& l = layout();
  l.updateMarginGraphics();
  l.tabsHorizVert();
  l.onRotateTabsChanged();
  if (!project) return;
  l.onBodyHeightChanged();
  // The header and footer labels (and the thumb-tab count that follows
  // them) are shown, not changed.
  const bool was = isChanged;
  l.onNumTabsChanged();
  changed(was);
}

void GtkViewModel::refreshThumbSamples() {
  if (!builder_) return;
  const bool was = isChanged;
  layout().onThumbColorChange();
  changed(was);
}

void GtkViewModel::drawMarginImages() {
  // (An image of a page not built yet is drawn when the page is built.)
  for (const std::string& id : layout::marginImageIds())
    whenBuilt(id, [id](GObject* o) {
      if (GTK_IS_IMAGE(o)) drawMarginImage(GTK_WIDGET(o), id);
    });
}

void GtkViewModel::drawMarginImage(GtkWidget* w, const std::string& id) {
  std::vector<std::uint32_t> px = layout::drawMarginImage(id);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, layout::marginImageWidth, layout::marginImageHeight);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < layout::marginImageHeight; ++y)
    std::copy_n(reinterpret_cast<const unsigned char*>(px.data() + static_cast<std::size_t>(y) * layout::marginImageWidth),
                layout::marginImageWidth * 4, data + static_cast<std::size_t>(y) * stride);
  cairo_surface_mark_dirty(surface);
  GdkPixbuf* pb = gdk_pixbuf_get_from_surface(surface, 0, 0, layout::marginImageWidth, layout::marginImageHeight);
  cairo_surface_destroy(surface);
  if (!pb) return;
  gtk_image_set_from_pixbuf(GTK_IMAGE(w), pb);
  g_object_unref(pb);
}

namespace {

struct MarkTarget {
  GtkViewModel* view;
  std::string id;
};

gboolean onControlRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* t = static_cast<MarkTarget*>(data);
  return t->view->button_release_callback(t->id, event ? event->state : 0);
}

}  // namespace

// The controls of the window itself (dialogs are built when first used and
// keep their clicks as they are).
void GtkViewModel::connectYellowMarks() {
  for (const std::string& id : allControls) {
    if (!(id.starts_with("c_") || id.starts_with("s_") || id.starts_with("t_") || id.starts_with("r_"))) continue;
    // (A control of a page not built yet is connected when it is built;
    // the expert options are left as they are.)
    if (expertWaiting(id)) continue;
    whenBuilt(id, [this, id](GObject* w) {
      auto* target = new MarkTarget{this, id};
      g_signal_connect_data(w, "button-release-event", G_CALLBACK(onControlRelease), target,
                            [](gpointer p, GClosure*) { delete static_cast<MarkTarget*>(p); }, GConnectFlags(0));
    });
  }
}

bool GtkViewModel::onEditStyleClicked(const SignalCall& call) {
  layout().onEditStyleClicked(call.emitterId);
  return true;
}

bool GtkViewModel::onOpenTextBorderDialog(const SignalCall& call) {
  layout().onOpenTextBorderDialog(call.emitterId);
  return true;
}

bool GtkViewModel::button_release_callback(std::string_view id, unsigned modifierState) {
  if (!(modifierState & GDK_CONTROL_MASK)) return false;
  if (ui().hasClass(id, "yellowlighted"))
    ui().removeClass(id, "yellowlighted");
  else
    ui().addClass(id, "yellowlighted");
  return true;
}

namespace {

// The wiggle's timer holds the window only weakly: a window that goes
// meanwhile ends the wiggle.
struct WiggleRun {
  std::weak_ptr<void> alive;
  GtkViewModel* view;
};

}  // namespace

void GtkViewModel::wiggleCurrentTabLabel() {
  GtkWidget* label = widgetOf("lb_StyleEditor");
  if (!label || !GTK_IS_LABEL(label)) return;
  if (wiggleTimer_ == 0) wiggleText_ = gtk_label_get_label(GTK_LABEL(label));
  wiggleStep_ = 8;
  if (wiggleTimer_ != 0) return;  // a running wiggle starts over
  auto* run = new WiggleRun{layoutPort_, this};
  auto step = [](gpointer data) -> gboolean {
    auto* r = static_cast<WiggleRun*>(data);
    if (r->alive.expired()) return G_SOURCE_REMOVE;
    GtkViewModel& v = *r->view;
    GtkWidget* lb = v.widgetOf("lb_StyleEditor");
    if (lb && GTK_IS_LABEL(lb))
      gtk_label_set_label(GTK_LABEL(lb), (std::string(static_cast<std::size_t>(v.wiggleStep_), ' ') + v.wiggleText_).c_str());
    if (v.wiggleStep_-- > 0) return G_SOURCE_CONTINUE;
    v.wiggleTimer_ = 0;
    return G_SOURCE_REMOVE;
  };
  wiggleTimer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, 80, step, run,
                                    [](gpointer p) { delete static_cast<WiggleRun*>(p); });
  step(run);
}

}  // namespace vellumix
