// The preview pane: a notebook of PDF tabs (PDFViewer) whose tabs show one
// PDF each (PDFFileViewer), and the page renderer they share.
//
// Tab 0 shows the typeset PDF (PDFContentViewer, which keeps the paragraph
// locations and the overlay switches of the content view), tabs 1 to 3 the
// cover, difference and manual PDFs, further tabs the PDFs finishing made.
// The notebook answers what the window asks through one viewer interface,
// PdfViewerBase, whose defaults do nothing and read as empty: an operation
// the current tab's viewer lacks is harmless.
//
// The viewers reach the window only through PreviewHost.  Everything here
// runs on the GUI thread.  A viewer holds the bitmap of the one page it
// shows and no cache; a zoom whose page bitmap would pass the memory limit
// of windowlogic/preview.h is lowered to it, with a status message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkNotebook GtkNotebook;
typedef struct _GtkPrintOperation GtkPrintOperation;
typedef struct _GtkPrintSettings GtkPrintSettings;
typedef struct _GtkPrintContext GtkPrintContext;
typedef struct _GdkEventKey GdkEventKey;
typedef struct _GdkEventScroll GdkEventScroll;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _GdkEventMotion GdkEventMotion;
typedef struct _PopplerDocument PopplerDocument;
typedef struct _PopplerPage PopplerPage;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vellumix {

class IniDocument;

// What the preview needs of the window.
class PreviewHost {
 public:
  virtual ~PreviewHost() = default;
  virtual void status(const std::string& text) = 0;
  // A setting's text (`t_pgNum`, `s_pdfZoomLevel`), and writing it without
  // marking the configuration changed.
  virtual std::string value(std::string_view id) = 0;
  virtual void setValue(std::string_view id, const std::string& text) = 0;
  virtual void setSensitive(std::string_view id, bool on) = 0;
  // The page-count labels (set_preview_pages) for a viewer whose lowest and
  // highest page numbers and page count are `minmax`.
  virtual void previewPages(std::optional<int> npages, const std::string& units,
                            std::tuple<int, int, int> minmax) = 0;
  virtual std::string language() = 0;
  // The user settings ([printer]); null when there are none.
  virtual IniDocument* userSettings() = 0;
  // The window a dialog of the preview belongs to; null for none.
  virtual GtkWidget* dialogParent() = 0;
};

// Draws over a rendered page in page points, origin top left: (page, page
// number, context, zoom).
using PageOverlay = std::function<void(PopplerPage*, int, cairo_t*, double)>;

// Renders `page` at `zoom` into `buffer` (width × height × 4 bytes, a
// 32-bit ARGB image of that size): white first, then the page, then each
// overlay in order.
void render_page(PopplerPage* page, double zoom, std::uint8_t* buffer, int width, int height, int pnum = 0,
                 const std::vector<PageOverlay>& overlays = {});
// An image widget of the page at `zoom` (size: the page in points times the
// zoom, cut to whole pixels), showing a cairo image surface (ARGB32); null
// when there is no memory for it.
GtkWidget* render_page_image(PopplerPage* page, double zoom, int pnum = 0,
                             const std::vector<PageOverlay>& overlays = {});
// The surface such an image shows (the image holds it); null for another
// widget.
cairo_surface_t* pageImageSurface(GtkWidget* image);
// The page's bytes as red, green, blue, alpha (the rendered image as a
// pixbuf holds it); `size` gets the width and height.
std::vector<std::uint8_t> renderPageRgba(PopplerPage* page, double zoom, std::pair<int, int>* size = nullptr);

// What a load passes on to the tab's viewer.
struct LoadOptions {
  bool iscurrent = true;  // its tab is the notebook's current page
  bool rtl = false;       // the book is bound right to left
  GtkWidget* window = nullptr;  // the preview window (none: the one kept from the last load)
  std::optional<int> page;      // the page to show first
  std::filesystem::path parlocs;  // the paragraph-location file (content tab)
  bool isdiglot = false;
  // The zoom to show the PDF at (the preview opening at the zoom saved with
  // the settings); none: the page fitted to the window.
  std::optional<double> zoom;
};

// The one viewer interface the notebook forwards to.
class PdfViewerBase {
 public:
  virtual ~PdfViewerBase() = default;
  virtual bool loadnshow(const std::optional<std::filesystem::path>& /*fname*/, const LoadOptions& /*opts*/) {
    return false;
  }
  virtual void clear(GtkWidget* /*window*/ = nullptr) {}
  virtual void show_pdf(std::optional<int> /*cpage*/ = std::nullopt, bool /*setpnum*/ = true) {}
  virtual void set_page(std::string_view /*action*/) {}
  virtual void set_zoom(double /*level*/, bool /*scrolled*/ = false, bool /*setz*/ = true) {}
  virtual void set_zoom_fit_to_screen(bool /*iscurrent*/ = true) {}
  // (lowest page number, highest, page count); zeros without a document.
  virtual std::tuple<int, int, int> minmaxnumpages() const { return {0, 0, 0}; }
  virtual int getpnum(int n, int /*d*/) const { return n; }
  virtual int closestpnum(int pg) const { return pg; }
  virtual void seekUFpage(std::string_view /*direction*/) {}
  virtual void updatePageNavigation() {}
  virtual void print_document() {}
  virtual void settingsChanged() {}
  virtual void setShowAdjOverlay(bool /*on*/) {}
  virtual void setShowParaBoxes(bool /*on*/) {}
  virtual void setShowAnalysis(bool /*on*/, double /*spaceEms*/) {}
  // Sets a named option of this viewer; false when it has none of that name.
  virtual bool setOption(std::string_view /*name*/, bool /*value*/) { return false; }
  // The page index the page-number field's number maps to (the content
  // viewer maps printed numbers through its page model).
  virtual int pageIndexFor(int pnum) const { return pnum; }

  virtual bool hasDocument() const { return false; }
  virtual int numpages() const { return 0; }
  virtual std::filesystem::path fname() const { return {}; }
  virtual std::filesystem::path parlocs() const { return {}; }
  virtual std::optional<int> currentIndex() const { return std::nullopt; }
  virtual double zoomLevel() const { return 1.0; }
};

// One PDF in one tab.
class PDFFileViewer : public PdfViewerBase {
 public:
  // `box`: the tab's box (inside a viewport inside a scrolled window);
  // `alloc`: a size given to the viewport and the box (tabs made at run time).
  PDFFileViewer(PreviewHost& host, GtkWidget* box, std::optional<std::pair<int, int>> alloc = std::nullopt);
  ~PDFFileViewer() override;
  PDFFileViewer(const PDFFileViewer&) = delete;
  PDFFileViewer& operator=(const PDFFileViewer&) = delete;

  // Opens the PDF: false (with the status "Error opening PDF: …") when it
  // cannot be opened; a missing file hides the box and gives true.
  bool load_pdf(const std::filesystem::path& path);
  bool loadnshow(const std::optional<std::filesystem::path>& fname, const LoadOptions& opts) override;
  void clear(GtkWidget* window = nullptr) override;
  void show_pdf(std::optional<int> cpage = std::nullopt, bool setpnum = true) override;
  void set_page(std::string_view action) override;
  void set_zoom(double level, bool scrolled = false, bool setz = true) override;
  void set_zoom_fit_to_screen(bool iscurrent = true) override;
  std::tuple<int, int, int> minmaxnumpages() const override;
  void updatePageNavigation() override;
  void print_document() override;

  bool hasDocument() const override { return doc_ != nullptr; }
  int numpages() const override { return numpages_; }
  std::filesystem::path fname() const override { return fname_; }
  std::optional<int> currentIndex() const override { return currentIndex_; }
  double zoomLevel() const override { return zoom_; }

  // The zoom steps (keys and buttons) and a wheel step at a point of page
  // box `posn` (-1: elsewhere).
  void on_zoom_in();
  void on_zoom_out();
  void on_reset_zoom();
  void zoom_at_point(double x, double y, int posn, bool zoomIn);
  // The event handlers (public so that tests can send events).
  bool on_key_press_event(GdkEventKey* ev);
  bool on_scroll_event(GdkEventScroll* ev, int posn);
  bool on_scroll_parent_event(GdkEventScroll* ev);
  bool on_button_press(GdkEventButton* ev);
  bool on_mouse_motion(GdkEventMotion* ev);
  virtual bool on_button_release(GdkEventButton* ev);

  bool spread_mode = false;
  bool rtl_mode = false;
  GtkWidget* box() const { return box_; }
  // The image widgets of the shown pages.
  std::vector<GtkWidget*> images() const;
  // Whether a re-render after a wheel zoom is pending.
  bool rerenderPending() const { return timer_ != 0; }

 protected:
  PreviewHost& host_;
  PopplerDocument* doc_ = nullptr;
  int numpages_ = 0;
  std::filesystem::path fname_;
  std::optional<int> currentIndex_;
  int currentPage_ = 0;
  double zoom_ = 1.0;
  double oldZoom_ = 1.0;
  std::pair<double, double> psize_{0, 0};
  GtkWidget* window_ = nullptr;

  void makePageBoxes(std::size_t n);
  void putImages(std::vector<GtkWidget*> images);
  // The zoom a load starts at: the one asked for, else the viewer's own.
  void takeLoadZoom(const LoadOptions& opts);
  // After a load has shown its page: the page fitted to the window, or, at
  // a zoom asked for, that zoom shown in the zoom field.
  void settleLoadZoom(const LoadOptions& opts);
  GtkWidget* sw_ = nullptr;  // the viewport holding the box
  std::vector<GtkWidget*> pageBoxes_;

 private:
  void dropDocument();
  void cancelTimer();

  GtkWidget* box_ = nullptr;
  unsigned timer_ = 0;
  bool dragging_ = false;
  double dragX_ = 0, dragY_ = 0;
};

class PDFContentViewer;  // the content tab: output/gui/pdfcontentviewer.h

// The preview notebook.
class PDFViewer {
 public:
  // `boxes`: the boxes of the content, cover, difference and manual tabs.
  PDFViewer(PreviewHost& host, GtkNotebook* nbook, const std::vector<GtkWidget*>& boxes);
  ~PDFViewer();
  PDFViewer(const PDFViewer&) = delete;
  PDFViewer& operator=(const PDFViewer&) = delete;

  // Shows a run's PDF: without `tab`, `fname` in the content tab and its
  // "_cover" and "_diff" PDFs in theirs (hidden when missing; all three
  // hidden without a file name), then each extra PDF in a tab of its name;
  // with `tab`, `fname` in that tab, made current.
  void loadnshow(const std::optional<std::filesystem::path>& fname, const std::optional<std::string>& tab = std::nullopt,
                 const std::map<std::string, std::string>& extras = {}, const LoadOptions& opts = {});
  void hide_unused();
  // Without `view` empties every tab, else the named one (an unknown name
  // does nothing); `remove` hides the tab too.
  void clear(GtkWidget* window = nullptr, const std::optional<std::string>& view = std::nullopt, bool remove = false);
  void settingsChanged();
  // The option on the current tab's viewer when it has it, else on the
  // content viewer; InvalidValueError "No attribute <name> setting to
  // <value>" when neither has it.
  void set(std::string_view name, bool value);
  void onTabChange(int page);
  void selectTab(std::string_view name);
  void onPageChanged();
  void onmaximized();

  // The viewer of the current tab (the content viewer when none is).
  PdfViewerBase& current();
  PDFContentViewer& content() { return *content_; }
  PdfViewerBase* viewer(std::string_view tab);
  int lastpage = 0;
  // Tab name to page index, in order.
  const std::vector<std::pair<std::string, int>>& boxcodes() const { return boxcodes_; }
  bool tabVisible(std::string_view tab) const;
  GtkNotebook* notebook() const { return nbook_; }

 private:
  int indexOf(std::string_view tab) const;
  // The page field, zoom field and page count of the tab's viewer.
  void showFieldsOf(int index);
  void showTab(int index, bool on);
  int addExtraTab(const std::string& name);

  PreviewHost& host_;
  GtkNotebook* nbook_;
  PDFContentViewer* content_ = nullptr;
  std::vector<std::unique_ptr<PdfViewerBase>> viewers_;
  std::vector<std::pair<std::string, int>> boxcodes_;
  unsigned long pageSignal_ = 0;
};

// Copies the saved [printer] section into the operation's print settings
// (new settings when it has none, or its own when they are for the saved
// printer); nothing without a [printer] section.
void restorePrinterSettings(GtkPrintOperation* op, const IniDocument* settings);
// Writes every key of the print settings into [printer].
void savePrinterSettings(GtkPrintSettings* ps, IniDocument& settings);

}  // namespace vellumix

// PDFViewer::content() gives the content viewer: its callers see the whole class.
#include "vellumix/output/gui/pdfcontentviewer.h"  // IWYU pragma: export
