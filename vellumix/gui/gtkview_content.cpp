// The content preview's view of the window (ContentHost): settings, the
// books' adjustment lists, the underfilled pages of the last run's log, the
// picture list, the style editor, the anchor and slice dialogs and the
// Print action; and what the preview gives the window's reports
// (PreviewFindings).  The viewer itself is output/gui/pdfcontentviewer.h.
#include <gtk/gtk.h>

#include <system_error>

#include "vellumix/editors/adjlist.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/texlog.h"
#include "vellumix/model/setting.h"
#include "vellumix/output/gui/pdfcontentviewer.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/output/previewfindings.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::string out;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

class GtkViewModel::ContentPort : public ContentHost, public PreviewFindings {
 public:
  explicit ContentPort(GtkViewModel& view) : v_(view) {}
  ~ContentPort() override { registerPreviewFindings(v_, nullptr); }

  // The preview the port serves, once made.
  PDFViewer* viewer = nullptr;
  Paragraphs* previewModel() override { return viewer ? viewer->content().model() : nullptr; }
  std::vector<int> ufPages() override { return underfilledPages(); }

  std::optional<std::string> setting(std::string_view id) override {
    SettingValue val = v_.get(id, {}, {.skipmissing = true});
    if (val.isNone()) return std::nullopt;
    return settingText(val);
  }
  void writeSetting(std::string_view id, const std::string& text) override {
    v_.set(id, text, {.skipmissing = true, .mod = false});
  }
  AdjList* adjlist(const std::string& book) override { return dynamic_cast<AdjList*>(v_.get_adjlist(book)); }

  std::vector<int> underfilledPages() override {
    // The last run's log, read again only when it changed.
    std::optional<fs::path> pp = v_.printPath();
    std::vector<std::string> names = v_.baseTeXPDFnames();
    if (!pp || names.empty() || names[0].empty()) return {};
    fs::path log = *pp / (jobFileStem(names[0]) + ".log");
    std::error_code ec;
    auto when = fs::last_write_time(log, ec);
    if (ec) return {};
    if (log != logFile_ || when != logTime_) {
      logFile_ = log;
      logTime_ = when;
      uf_ = summarizeTexLog(readAll(log)).underfilled;
    }
    return uf_;
  }

  std::pair<double, double> header() override {
    Margins m = v_.getMargins();
    return {m.header, m.headerFontSize};
  }
  fs::path configFolder() override {
    if (!v_.project) return {};
    return v_.project->srcPath(v_.cfgid);
  }
  void setTooltip(std::string_view id, const std::string& markup) override {
    if (GtkWidget* w = v_.widgetOf(id)) gtk_widget_set_tooltip_markup(w, markup.c_str());
  }
  std::string tooltip(std::string_view id) override { return v_.ui().tooltip(id); }
  void print() override { v_.onOK(); }

  bool markerKnown(const std::string& marker) override {
    if (!v_.styleEditor || marker.empty()) return false;
    for (const std::string& m : v_.styleEditor->allStyles())
      if (m == marker) return true;
    return false;
  }
  void editStyle(const std::string& marker, const std::optional<std::string>& switchTo) override {
    // A diglot side's style is edited in that side's configuration.
    if (switchTo) v_.switchToDiglot(*switchTo);
    v_.editStyleMarker = marker;
    v_.showStyle(marker);
    if (v_.mainapp) gtk_window_present(GTK_WINDOW(v_.mainapp));
  }
  void speedSlice(const std::string& ref) override {
    std::string shown = ref.substr(0, std::min<std::size_t>(3, ref.size())) + " " +
                        (ref.size() > 3 ? ref.substr(ref.find_first_not_of(' ', 3) == std::string::npos
                                                         ? ref.size()
                                                         : ref.find_first_not_of(' ', 3))
                                        : "");
    for (char& c : shown)
      if (c == '.') c = ':';
    if (settingText(v_.get("t_sliceRef", std::string(), {.skipmissing = true})) != shown)
      v_.set("t_sliceWord", std::string(), {.skipmissing = true, .mod = false});
    v_.set("t_sliceRef", shown, {.skipmissing = true, .mod = false});
    GObject* dlg = v_.object("dlg_slice4speed");
    int response = GTK_RESPONSE_CANCEL;
    if (dlg && GTK_IS_DIALOG(dlg)) {
      response = gtk_dialog_run(GTK_DIALOG(dlg));
      gtk_widget_hide(GTK_WIDGET(dlg));
    }
    if (response != GTK_RESPONSE_OK) v_.set("t_sliceRef", std::string(), {.skipmissing = true, .mod = false});
    v_.pauseNoUpdate();
  }

  bool hasPictureList() override { return pictures() != nullptr; }
  std::optional<PicFields> picture(const std::string& anchor) override {
    Picture* p = find(anchor);
    if (!p) return std::nullopt;
    return PicFields{p->get("size", "col"), p->get("pgpos", "tl"), p->get("mirror", ""), p->get("scale", "1")};
  }
  void setPictureField(const std::string& anchor, const std::string& field, const std::string& value) override {
    // Through the editor's row when it shows the picture, so saving keeps it.
    v_.setPictureField(anchor, field, value);
  }
  std::optional<std::string> askAnchor(const std::string& anchor) override {
    GObject* dlg = v_.object("dlg_newAnchor");
    if (!dlg || !GTK_IS_DIALOG(dlg)) return std::nullopt;
    v_.set("t_newAnchor", anchor, {.skipmissing = true, .mod = false});
    int response = gtk_dialog_run(GTK_DIALOG(dlg));
    gtk_widget_hide(GTK_WIDGET(dlg));
    if (response != GTK_RESPONSE_OK) return std::nullopt;
    std::string text = settingText(v_.get("t_newAnchor", std::string(), {.skipmissing = true}));
    if (text.empty()) return std::nullopt;
    return text;
  }
  void showPictureDetails(const std::string& anchor) override {
    v_.picDetailsAnchor = anchor;
    if (GtkWidget* nb = v_.widgetOf("nbk_Main"); nb && GTK_IS_NOTEBOOK(nb))
      if (GtkWidget* page = v_.widgetOf("tb_Pictures")) {
        int n = gtk_notebook_page_num(GTK_NOTEBOOK(nb), page);
        if (n >= 0) gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), n);
      }
    if (GtkWidget* nb = v_.widgetOf("nbk_PicList"); nb && GTK_IS_NOTEBOOK(nb))
      gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), 1);
    v_.selectPictureRow(anchor);
    if (v_.mainapp) gtk_window_present(GTK_WINDOW(v_.mainapp));
  }

 private:
  Piclist* pictures() { return dynamic_cast<Piclist*>(v_.picinfos.get()); }
  Picture* find(const std::string& anchor) {
    Piclist* list = pictures();
    if (!list) return nullptr;
    std::vector<Picture*> found = list->find({{"anchor", anchor}});
    return found.empty() ? nullptr : found.front();
  }

  GtkViewModel& v_;
  fs::path logFile_;
  fs::file_time_type logTime_{};
  std::vector<int> uf_;
};

void GtkViewModel::attachContentViewer(PDFViewer& pv) {
  if (!contentPort_) contentPort_ = std::make_shared<ContentPort>(*this);
  contentPort_->viewer = &pv;
  registerPreviewFindings(*this, contentPort_.get());
  GObject* tv = object("tv_pdfContents");
  pv.content().attach(contentPort_.get(), tv && GTK_IS_TREE_VIEW(tv) ? GTK_TREE_VIEW(tv) : nullptr);
}

}  // namespace vellumix
