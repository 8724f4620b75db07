/*
 * Keeps a border dialog's widgets, its paddings and its preview in step. run() fills the widgets,
 * refreshes once and waits for the response; meanwhile the change handlers call
 * onSettingsChanged() or paddingUniform(), which read the widgets again and redraw. Since these
 * also write to widgets, the shared flag updating_ turns the nested change signals into early
 * returns.
 */
#include "vellumix/editors/gui/borderdialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

// The order also fixes the preview input: index 0 of a padding array is the top, then bottom, left
// and right.
constexpr std::array<char, 4> sides = {'T', 'B', 'L', 'R'};

// Sets a flag for the life of a scope.
struct Busy {
  // The earlier value is put back instead of false, so an inner scope does not end the quiet
  // period of an outer one.
  explicit Busy(bool& f) : flag(f), old(f) { flag = true; }
  ~Busy() { flag = old; }
  bool& flag;
  bool old;
};

// GTK takes no negative sizes or margins: a negative length shows as none.
int px(double pt) { return std::max(0, static_cast<int>(std::lround(pt * BorderDialog::previewScale))); }

// The provider is added to the whole screen, so once per process is enough; further calls would
// stack up copies.
void installPreviewStyle() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  ".sbpreview-line { background-color: #202020; }\n"
                                  ".sbpreview-text { background-color: #f4f0e0; }\n",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

BorderDialog::BorderDialog(UiPort& ui, std::function<GtkWidget*(std::string_view)> widget, BorderStyle s)
    : style(std::move(s)), ui_(ui), widget_(std::move(widget)) {}

bool BorderDialog::run(const std::function<int()>& runDialog) {
  installPreviewStyle();
  {
    // Showing the style changes many widgets. The scope silences their handlers and must close
    // before the refresh below, which would otherwise return at once.
    Busy quiet(updating_);
    style.show(ui_);
  }
  onSettingsChanged();
  // Any response but OK leaves `style` as it was before the dialog.
  if (runDialog() != GTK_RESPONSE_OK) return false;
  style.readBack(ui_);
  return true;
}

void BorderDialog::copyTopPadding(std::string_view prefix) {
  SettingValue top = ui_.get("s_" + std::string(prefix) + "T");
  for (char side : {'B', 'L', 'R'}) ui_.set("s_" + std::string(prefix) + side, top);
}

void BorderDialog::onSettingsChanged() {
  if (updating_) return;
  // Copying a top padding sets three other widgets, whose signals would lead back here.
  Busy busy(updating_);
  std::string type = heldText(ui_.get("fcb_sbBorderStyle", std::string()));
  for (const auto& [id, on] : borderSensitivity(type)) ui_.setSensitive(id, on);
  BorderPreviewInput in;
  in.thickness = widgetNumber(ui_.get("s_sbBorderWidth"));
  for (auto [prefix, sym, values] : {std::tuple{"sbBoxPad", "c_boxPadSymmetrical", &in.box},
                                     std::tuple{"sbBdrPad", "c_bdrPadSymmetrical", &in.border}}) {
    // The copy comes before the values are read, so the preview gets the uniform numbers.
    if (widgetBoolean(ui_.get(sym, false))) copyTopPadding(prefix);
    for (std::size_t i = 0; i < sides.size(); ++i)
      (*values)[i] = widgetNumber(ui_.get("s_" + std::string(prefix) + sides[i]));
  }
  auto on = [&](std::string_view id) { return widgetBoolean(ui_.get(id, false)); };
  in.top = on("c_sbBorder_top");
  in.bottom = on("c_sbBorder_bot");
  in.left = on("c_sbBorder_lhs");
  in.right = on("c_sbBorder_rhs");
  in.inner = on("c_sbBorder_inn");
  in.outer = on("c_sbBorder_out");
  drawPreview(in);
}

void BorderDialog::paddingUniform(bool box) {
  std::string_view sym = box ? "c_boxPadSymmetrical" : "c_bdrPadSymmetrical";
  std::string_view prefix = box ? "sbBoxPad" : "sbBdrPad";
  bool uniform = widgetBoolean(ui_.get(sym, false));
  for (char side : {'B', 'L', 'R'}) ui_.setSensitive("s_" + std::string(prefix) + side, !uniform);
  if (uniform) {
    // The flag is released at the end of this block so that the refresh after it can run.
    Busy quiet(updating_);
    copyTopPadding(prefix);
  }
  onSettingsChanged();
}

void BorderDialog::drawPreview(const BorderPreviewInput& in) {
  for (const PreviewWidget& p : borderPreview(in)) {
    GtkWidget* w = widget_(p.id);
    if (!w) continue;
    gtk_widget_set_visible(w, p.visible);
    // A negative size stands for the widget's natural size, GTK's -1, and must not pass through
    // px(), which would make it 0. A width of 12.3 points becomes 24.6 and is rounded to 25
    // pixels.
    gtk_widget_set_size_request(w, p.width < 0 ? -1 : px(p.width), p.height < 0 ? -1 : px(p.height));
    // A margin that is not given keeps the value the widget already has.
    if (p.marginTop) gtk_widget_set_margin_top(w, px(*p.marginTop));
    if (p.marginBottom) gtk_widget_set_margin_bottom(w, px(*p.marginBottom));
    if (p.marginLeft) gtk_widget_set_margin_start(w, px(*p.marginLeft));
    if (p.marginRight) gtk_widget_set_margin_end(w, px(*p.marginRight));
  }
}

}  // namespace vellumix
