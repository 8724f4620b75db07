/*
 * Draws PDF pages with poppler and cairo and shows them in GTK widgets, one viewer to a notebook
 * tab. A load opens the document, takes over a zoom if one is given, and then renders a page into
 * an image that sits in an event box; page keys, the wheel and zoom changes lead back to the same
 * rendering step. The tabs share the host's page and zoom fields, so a load says whether its tab
 * is the current one, and the notebook writes the current tab's values again after loading and on
 * a tab switch. Printing draws from the open document and keeps the printer's settings for the
 * next time.
 */
#include "vellumix/output/gui/pdfviewer.h"

#include <gtk/gtk.h>
#include <poppler.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "vellumix/services/errors.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/lazylib.h"
#include "vellumix/windowlogic/preview.h"
#include "markweft/logging.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {
markweft::Logger& logger() { return markweft::getLogger("vellumix.preview"); }
}  // namespace

// ---- rendering ----

namespace {

// The page at `zoom` drawn onto `surface` (white first, then the page, then
// each overlay in order).
void drawPage(cairo_surface_t* surface, PopplerPage* page, double zoom, int pnum,
              const std::vector<PageOverlay>& overlays) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, zoom, zoom);
  VX_POPPLER(poppler_page_render)(page, cr);
  for (const PageOverlay& overlay : overlays) {
    // An overlay draws in the page's points, as the zoom's scale is still in force. Save and
    // restore keep a colour, clip or transform set by one overlay from reaching the next.
    cairo_save(cr);
    overlay(page, pnum, cr, zoom);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  // Finishes pending drawing, so that a caller reading the pixels straight from memory gets the
  // whole page.
  cairo_surface_flush(surface);
}

}  // namespace

// `buffer` belongs to the caller and must hold 4 * width * height bytes, rows without padding.
// Cairo draws straight into it, and the surface made here just wraps it: destroying the surface
// leaves the pixels in place.
void render_page(PopplerPage* page, double zoom, std::uint8_t* buffer, int width, int height, int pnum,
                 const std::vector<PageOverlay>& overlays) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(buffer, CAIRO_FORMAT_ARGB32, width, height, 4 * width);
  drawPage(surface, page, zoom, pnum, overlays);
  cairo_surface_destroy(surface);
}

namespace {

std::pair<int, int> pageSize(PopplerPage* page, double zoom) {
  double w = 0, h = 0;
  VX_POPPLER(poppler_page_get_size)(page, &w, &h);
  return preview::pagePixels(w, h, zoom);
}

// The rendered bytes as a pixbuf's red, green, blue, alpha.
void arrayImage(std::uint8_t* buffer, int width, int height) {
  // Cairo's ARGB32 is a 32-bit word in the machine's own byte order: in memory it reads blue,
  // green, red, alpha on a little-endian machine and alpha, red, green, blue on a big-endian one.
  // The last argument tells which.
  preview::argbToRgba(buffer, std::size_t(width) * height * 4, std::endian::native == std::endian::big);
}

}  // namespace

// The rows are packed without padding, so 100 x 50 pixels give 20000 bytes. `size` may be null;
// otherwise it gets the width and height needed to read the bytes.
std::vector<std::uint8_t> renderPageRgba(PopplerPage* page, double zoom, std::pair<int, int>* size) {
  auto [w, h] = pageSize(page, zoom);
  std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
  render_page(page, zoom, bytes.data(), w, h);
  arrayImage(bytes.data(), w, h);
  if (size) *size = {w, h};
  return bytes;
}

GtkWidget* render_page_image(PopplerPage* page, double zoom, int pnum, const std::vector<PageOverlay>& overlays) {
  auto [w, h] = pageSize(page, zoom);
  // The image shows the surface itself: a pixbuf would be copied into a
  // surface of the same size to be drawn, and both kept.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Cairo reports a failed allocation in the status and not by a null pointer, and the failed
  // surface is released like any other. On the null returned here show_pdf has no image to put up,
  // and the one on the screen stays.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  drawPage(surface, page, zoom, pnum, overlays);
  GtkWidget* image = gtk_image_new_from_surface(surface);
  // The image holds its own reference to the surface, so this gives up just the one from creating
  // it.
  cairo_surface_destroy(surface);
  return image;
}

// The surface returned is borrowed: g_object_get adds a reference that is dropped at once. It is
// valid while the image goes on showing it, so a caller that replaces the image's surface must be
// done with the old one.
cairo_surface_t* pageImageSurface(GtkWidget* image) {
  if (!image || !GTK_IS_IMAGE(image) || gtk_image_get_storage_type(GTK_IMAGE(image)) != GTK_IMAGE_SURFACE)
    return nullptr;
  cairo_surface_t* surface = nullptr;
  g_object_get(image, "surface", &surface, nullptr);
  if (surface) cairo_surface_destroy(surface);  // the image holds it
  return surface;
}

// ---- the file viewer ----

namespace {

struct PageBoxData {
  PDFFileViewer* viewer;
  GtkWidget* eventbox;
};

}  // namespace

PDFFileViewer::PDFFileViewer(PreviewHost& host, GtkWidget* box, std::optional<std::pair<int, int>> alloc)
    : host_(host), box_(box) {
  // The direct parent has to be a GtkScrollable, such as a viewport, because the scroll and drag
  // code asks it for its adjustments. The box must therefore be packed before the viewer is made;
  // without a parent that code is skipped.
  sw_ = gtk_widget_get_parent(box_);
  if (alloc) {
    if (sw_) gtk_widget_set_size_request(sw_, alloc->first, alloc->second);
  }
  if (sw_) {
    gtk_widget_add_events(sw_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                   GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(sw_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                       return static_cast<PDFFileViewer*>(self)->on_button_press(e);
                     }),
                     this);
    g_signal_connect(sw_, "button-release-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                       return static_cast<PDFFileViewer*>(self)->on_button_release(e);
                     }),
                     this);
    g_signal_connect(sw_, "motion-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventMotion* e, gpointer self) -> gboolean {
                       return static_cast<PDFFileViewer*>(self)->on_mouse_motion(e);
                     }),
                     this);
    g_signal_connect(sw_, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* e, gpointer self) -> gboolean {
                       return static_cast<PDFFileViewer*>(self)->on_scroll_parent_event(e);
                     }),
                     this);
  }
  // Key presses go to the widget with the focus, so the box must be able to take it; putImages
  // grabs it whenever it puts up a page.
  gtk_widget_set_can_focus(box_, TRUE);
  gtk_widget_add_events(box_, GDK_SCROLL_MASK | GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
  g_signal_connect(box_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                     return static_cast<PDFFileViewer*>(self)->on_key_press_event(e);
                   }),
                   this);
  // Here -1 stands for the box as a whole; a page's own event box passes its position instead.
  g_signal_connect(box_, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* e, gpointer self) -> gboolean {
                     return static_cast<PDFFileViewer*>(self)->on_scroll_event(e, -1);
                   }),
                   this);
}

PDFFileViewer::~PDFFileViewer() {
  // The timer's callback holds a plain pointer to this viewer, so the timer must be gone before
  // the viewer is.
  cancelTimer();
  dropDocument();
}

void PDFFileViewer::cancelTimer() {
  // 0 means that no redraw is waiting. The callback sets it back to 0 itself, so an id found here
  // belongs to a source that has not run yet.
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

void PDFFileViewer::dropDocument() {
  if (doc_) g_object_unref(doc_);
  doc_ = nullptr;
  numpages_ = 0;
}

bool PDFFileViewer::load_pdf(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    gtk_widget_hide(box_);
    return true;
  }
  GError* err = nullptr;
  // Poppler opens a URI, and g_filename_to_uri accepts absolute paths only. Both calls report
  // through `err`, and the second runs only if the first gave a URI, so `err` is set at most once.
  gchar* uri = g_filename_to_uri(fs::absolute(path).c_str(), nullptr, &err);
  PopplerDocument* doc = uri ? VX_POPPLER(poppler_document_new_from_file)(uri, nullptr, &err) : nullptr;
  g_free(uri);
  if (!doc) {
    // The text is copied out first, since the message is freed with the error.
    std::string why = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    host_.status(_("Error opening PDF: ") + why);
    clear();
    return false;
  }
  dropDocument();
  doc_ = doc;
  numpages_ = VX_POPPLER(poppler_document_get_n_pages)(doc_);
  gtk_widget_show(box_);
  return true;
}

// Without a name the last one given is read again. The order counts: the zoom is taken before
// show_pdf so that the page is drawn at it, and settled after the window is shown, because fitting
// needs a current page and the size given to the parent widget.
bool PDFFileViewer::loadnshow(const std::optional<fs::path>& fname, const LoadOptions& opts) {
  rtl_mode = opts.rtl;
  if (fname) fname_ = *fname;
  if (fname_.empty()) return false;
  if (!load_pdf(fname_)) return false;
  if (!doc_) return false;  // the file is missing: nothing shows
  currentIndex_.reset();
  takeLoadZoom(opts);
  show_pdf(opts.page.value_or(1));
  if (opts.window) window_ = opts.window;
  host_.previewPages(numpages_, _("Pages:"), minmaxnumpages());
  if (window_) gtk_widget_show_all(window_);
  settleLoadZoom(opts);
  updatePageNavigation();
  return true;
}

void PDFFileViewer::takeLoadZoom(const LoadOptions& opts) {
  // A missing, infinite, NaN, zero or negative zoom leaves zoom_ as it was. A good one is stored
  // directly and not through set_zoom, which would draw the page before show_pdf does.
  if (!opts.zoom || !std::isfinite(*opts.zoom) || *opts.zoom <= 0) return;
  oldZoom_ = zoom_;
  zoom_ = *opts.zoom;
}

void PDFFileViewer::settleLoadZoom(const LoadOptions& opts) {
  // Without a zoom in the options the page is fitted to the view. With one, just the field is
  // brought up to date, and that for the current tab alone, as the tabs share the field. The
  // percentage is cut, not rounded: 1.257 is written as 125.
  if (!opts.zoom) {
    set_zoom_fit_to_screen(opts.iscurrent);
    return;
  }
  // (show_pdf may have lowered the zoom to keep the page within memory.)
  const std::string pct = std::to_string(static_cast<int>(zoom_ * 100));
  if (opts.iscurrent && host_.value("s_pdfZoomLevel") != pct) host_.setValue("s_pdfZoomLevel", pct);
}

// The timer goes first, as its callback would draw again. The file name and the zoom stay, so a
// later loadnshow without a name can open the same file.
void PDFFileViewer::clear(GtkWidget* window) {
  cancelTimer();
  makePageBoxes(0);
  dropDocument();
  currentIndex_.reset();
  if (window) {
    std::string title = f_("PDF Preview {version}", {{"version", VersionStr}});
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  }
}

void PDFFileViewer::show_pdf(std::optional<int> cpage, bool setpnum) {
  if (!doc_) {
    clear();
    return;
  }
  // Without an argument the page last shown is drawn again, which is what the zoom code relies on.
  int page = cpage.value_or(currentIndex_.value_or(1));
  std::vector<GtkWidget*> images;
  if (page >= 1 && page <= numpages_) {
    makePageBoxes(1);
    // Pages count from 1 here and from 0 in poppler: page 1 is index 0.
    PopplerPage* pg = VX_POPPLER(poppler_document_get_page)(doc_, page - 1);
    if (pg) {
      // Kept in points for set_zoom, which works out the stretched size from it without asking for
      // the page again.
      VX_POPPLER(poppler_page_get_size)(pg, &psize_.first, &psize_.second);
      double z = preview::zoomWithinMemory(psize_.first, psize_.second, zoom_);
      if (z < zoom_) {
        // The lowered zoom replaces zoom_ itself, so the next zoom step starts from what is on the
        // screen: a zoom of 5 lowered to 3.5 leaves zoom_ at 3.5 and reports 350%.
        zoom_ = z;
        host_.status(f_("Zoom limited to {pct}% to keep the page within memory", {{"pct", std::to_string(int(z * 100))}}));
      }
      if (GtkWidget* img = render_page_image(pg, zoom_)) images.push_back(img);
      g_object_unref(pg);
    }
  }
  currentPage_ = page;
  currentIndex_ = page;
  // Written after currentIndex_ is set, and just when the text differs, so that a field which
  // reacts to the change finds the new page already in place.
  if (setpnum && host_.value("t_pgNum") != std::to_string(page)) host_.setValue("t_pgNum", std::to_string(page));
  putImages(std::move(images));
  updatePageNavigation();
}

// Adds or removes boxes at the end until there are `n`; the others stay with the images they hold.
// Turning a page thus keeps the box and swaps its image, while 0 destroys the boxes with their
// images.
void PDFFileViewer::makePageBoxes(std::size_t n) {
  while (pageBoxes_.size() > n) {
    gtk_widget_destroy(pageBoxes_.back());
    pageBoxes_.pop_back();
  }
  while (pageBoxes_.size() < n) {
    GtkWidget* eb = gtk_event_box_new();
    gtk_widget_add_events(eb, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_BUTTON_PRESS_MASK |
                                  GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    int posn = static_cast<int>(pageBoxes_.size());
    // The box's place in pageBoxes_, read back by the scroll handler so that zooming at the
    // pointer knows which page it is over.
    g_object_set_data(G_OBJECT(eb), "posn", GINT_TO_POINTER(posn));
    g_signal_connect(eb, "scroll-event", G_CALLBACK(+[](GtkWidget* w, GdkEventScroll* e, gpointer self) -> gboolean {
                       int p = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "posn"));
                       return static_cast<PDFFileViewer*>(self)->on_scroll_event(e, p);
                     }),
                     this);
    // A drag starts in the parent's press handler but may end over a page. The release is taken
    // here too, and returning true for the middle button stops it from going further up.
    g_signal_connect(eb, "button-release-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                       return static_cast<PDFFileViewer*>(self)->on_button_release(e);
                     }),
                     this);
    // Packing from the end puts the first page rightmost and the next to its left, in
    // right-to-left reading order. The side is settled when the box is made.
    if (rtl_mode)
      gtk_box_pack_end(GTK_BOX(box_), eb, FALSE, FALSE, 1);
    else
      gtk_box_pack_start(GTK_BOX(box_), eb, FALSE, FALSE, 1);
    pageBoxes_.push_back(eb);
  }
}

// Takes over the images: each goes into the box of the same index, and any beyond the last box is
// destroyed. An empty list changes nothing, so a page that could not be drawn leaves the old
// picture up.
void PDFFileViewer::putImages(std::vector<GtkWidget*> images) {
  if (images.empty()) return;
  gtk_widget_hide(box_);
  for (std::size_t i = 0; i < pageBoxes_.size() && i < images.size(); ++i) {
    // An event box holds a single child, so the old image has to go before the new one can be
    // added.
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(pageBoxes_[i]))) gtk_widget_destroy(old);
    gtk_container_add(GTK_CONTAINER(pageBoxes_[i]), images[i]);
  }
  for (std::size_t i = pageBoxes_.size(); i < images.size(); ++i) gtk_widget_destroy(images[i]);
  gtk_widget_show_all(box_);
  gtk_widget_grab_focus(box_);
}

// The widgets are borrowed from their boxes. Empty boxes are skipped, so an index here need not be
// the box's index.
std::vector<GtkWidget*> PDFFileViewer::images() const {
  std::vector<GtkWidget*> out;
  for (GtkWidget* eb : pageBoxes_)
    if (GtkWidget* img = gtk_bin_get_child(GTK_BIN(eb))) out.push_back(img);
  return out;
}

// `scrolled` is for wheel steps, which come quickly: the shown image is stretched at once and
// drawn properly later. Other changes draw right away. `setz` false leaves the shared zoom field
// alone, as for a tab that is not the current one.
void PDFFileViewer::set_zoom(double level, bool scrolled, bool setz) {
  if (!preview::zoomChanges(zoom_, level)) return;
  std::string pct = std::to_string(static_cast<int>(level * 100));
  oldZoom_ = zoom_;
  // Must come before the field is written: the handler's call back into this method would
  // otherwise find the old zoom and carry on.
  zoom_ = level;
  // The field's change handler comes back here and ends above.
  if (setz && host_.value("s_pdfZoomLevel") != pct) host_.setValue("s_pdfZoomLevel", pct);
  auto [w, h] = preview::pagePixels(psize_.first, psize_.second, level);
  // With no box there is no image to stretch, so the page is drawn in the ordinary way.
  if (pageBoxes_.empty()) {
    show_pdf();
    return;
  }
  if (scrolled) {
    // The shown pages stretched at once; drawn anew when the zooming stops.
    for (GtkWidget* img : images()) {
      cairo_surface_t* shown = pageImageSurface(img);
      if (!shown || w <= 0 || h <= 0) continue;
      cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* cr = cairo_create(scaled);
      // The factors come from the surface shown now, which may itself be a stretched one, and not
      // from the change in zoom: going from 600 to 660 pixels wide scales by 1.1.
      cairo_scale(cr, double(w) / cairo_image_surface_get_width(shown), double(h) / cairo_image_surface_get_height(shown));
      cairo_set_source_surface(cr, shown, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);  // no faded edge
      cairo_paint(cr);
      cairo_destroy(cr);
      // If the larger surface could not be made, the image keeps the one it has until the redraw.
      if (cairo_surface_status(scaled) == CAIRO_STATUS_SUCCESS) gtk_image_set_from_surface(GTK_IMAGE(img), scaled);
      cairo_surface_destroy(scaled);
    }
  }
  // Each wheel step starts the 300 ms wait anew, so a run of steps ends in one drawing. A change
  // without `scrolled` draws now and needs no later one.
  cancelTimer();
  if (scrolled) {
    timer_ = g_timeout_add(300, +[](gpointer self) -> gboolean {
      auto* v = static_cast<PDFFileViewer*>(self);
      // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; show_pdf can get
      // to cancelTimer through clear, which would then remove a source that is already running
      // out.
      v->timer_ = 0;
      v->show_pdf();
      return G_SOURCE_REMOVE;
    }, this);
  } else {
    show_pdf();
  }
}

// Fits the current page to the size GTK gave the parent, so it has an effect once there is a page
// and the widget has been laid out. `iscurrent` is passed on as set_zoom's `setz`. If fitZoom
// gives no value, the zoom stays.
void PDFFileViewer::set_zoom_fit_to_screen(bool iscurrent) {
  if (!doc_ || !currentIndex_) return;
  PopplerPage* pg = VX_POPPLER(poppler_document_get_page)(doc_, *currentIndex_ - 1);
  if (!pg) return;
  double pw = 0, ph = 0;
  VX_POPPLER(poppler_page_get_size)(pg, &pw, &ph);
  g_object_unref(pg);
  if (!sw_) return;
  GtkAllocation a;
  gtk_widget_get_allocation(sw_, &a);
  if (std::optional<double> z = preview::fitZoom(a.width, a.height, pw, ph, spread_mode)) set_zoom(*z, false, iscurrent);
}

std::tuple<int, int, int> PDFFileViewer::minmaxnumpages() const {
  // A plain PDF's pages are numbered from 1: no pages come before page 1.
  if (!doc_) return {0, 0, 0};
  return {1, numpages_, numpages_};
}

void PDFFileViewer::set_page(std::string_view action) {
  if (!currentIndex_) return;
  std::optional<int> to =
      preview::pageAfter(action, *currentIndex_, numpages_, spread_mode, currentPage_, rtl_mode, host_.language());
  // pageAfter gives nothing for an action it doesn't know; that is logged and the page stays.
  if (!to) {
    MW_ERROR(logger(), "Unknown action: " + std::string(action));
    return;
  }
  show_pdf(*to);
}

void PDFFileViewer::updatePageNavigation() {
  preview::NavButtons b = preview::navButtons(currentIndex_, numpages_, rtl_mode, host_.language());
  host_.setSensitive("btn_page_first", b.first);
  host_.setSensitive("btn_page_previous", b.previous);
  host_.setSensitive("btn_page_next", b.next);
  host_.setSensitive("btn_page_last", b.last);
  // Both are switched off at each call, so code that wants them on has to set them after this has
  // run.
  host_.setSensitive("btn_seekPage2fill_previous", false);
  host_.setSensitive("btn_seekPage2fill_next", false);
}

void PDFFileViewer::on_zoom_in() { set_zoom(preview::zoomIn(zoom_)); }
void PDFFileViewer::on_zoom_out() { set_zoom(preview::zoomOut(zoom_)); }
void PDFFileViewer::on_reset_zoom() { set_zoom(1.0); }

void PDFFileViewer::zoom_at_point(double x, double y, int posn, bool zoomIn) {
  double old = zoom_;
  double now = preview::wheelZoom(old, zoomIn);
  // The scroll position grows by the same ratio as the page: a step from 1.0 to 1.25 gives 1.25.
  double factor = now / old;
  set_zoom(now, true);
  if (!sw_) return;
  GtkAdjustment* ha = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(sw_));
  GtkAdjustment* va = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(sw_));
  if (!ha || !va) return;
  // In spread mode two pages share the box, so a box 1200 pixels wide counts as 600 a page.
  double pagew = gtk_widget_get_allocated_width(box_) / (spread_mode ? 2.0 : 1.0);
  preview::ScrollAfterZoom s =
      preview::zoomAtPoint(factor, x, y, posn, pagew, gtk_adjustment_get_value(ha), gtk_adjustment_get_value(va),
                           gtk_adjustment_get_upper(ha), gtk_adjustment_get_upper(va));
  // The limits go before the values: an adjustment holds its value at or below the upper limit
  // less the page size, and GTK lays out the stretched image, with its new limits, only later. Set
  // first, a value for the larger page would be cut back.
  gtk_adjustment_set_upper(ha, s.upperx);
  gtk_adjustment_set_upper(va, s.uppery);
  gtk_adjustment_set_value(ha, s.x);
  gtk_adjustment_set_value(va, s.y);
}

// True means that the key was used. Home and End need Ctrl and are passed on without it, whereas
// the arrow and Page keys turn pages either way.
bool PDFFileViewer::on_key_press_event(GdkEventKey* ev) {
  bool ctrl = ev->state & GDK_CONTROL_MASK;
  const std::string lang = host_.language();
  auto page = [&](const char* action) { set_page(preview::swap4rtl(action, rtl_mode, lang)); };
  switch (ev->keyval) {
    case GDK_KEY_Home:
      if (!ctrl) return false;
      page("first");
      return true;
    case GDK_KEY_End:
      if (!ctrl) return false;
      page("last");
      return true;
    case GDK_KEY_Page_Down:
    case GDK_KEY_Right:
      page("next");
      return true;
    case GDK_KEY_Page_Up:
    case GDK_KEY_Left:
      page("previous");
      return true;
    default:
      break;
  }
  if (!ctrl) return false;
  switch (ev->keyval) {
    // On many keyboards plus is Shift with the equals key, and underscore Shift with minus, so
    // both forms are taken and Shift makes no difference.
    case GDK_KEY_equal:
    case GDK_KEY_plus:
      on_zoom_in();
      return true;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
      on_zoom_out();
      return true;
    case GDK_KEY_0:
    case GDK_KEY_1:
      on_reset_zoom();
      return true;
    case GDK_KEY_F:
    case GDK_KEY_f:
      set_zoom_fit_to_screen(true);
      // set_zoom draws nothing when the fitted zoom is the one in use, so the page is drawn here
      // in any case.
      show_pdf();
      return true;
    default:
      return false;
  }
}

bool PDFFileViewer::on_scroll_event(GdkEventScroll* ev, int posn) {
  const std::string lang = host_.language();
  if (ev->state & GDK_CONTROL_MASK) {
    if (ev->direction == GDK_SCROLL_UP || ev->direction == GDK_SCROLL_DOWN)
      zoom_at_point(ev->x, ev->y, posn, ev->direction == GDK_SCROLL_UP);
    return true;
  }
  if (sw_) {
    GtkAdjustment* va = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(sw_));
    // The page is taller than the view, say 900 against 600, so false leaves the event to GTK,
    // which scrolls. The wheel turns pages just when the whole height is in view.
    if (va && gtk_adjustment_get_upper(va) - gtk_adjustment_get_lower(va) > gtk_adjustment_get_page_size(va))
      return false;
  }
  if (ev->direction == GDK_SCROLL_UP)
    set_page(preview::swap4rtl("previous", rtl_mode, lang));
  else if (ev->direction == GDK_SCROLL_DOWN)
    set_page(preview::swap4rtl("next", rtl_mode, lang));
  return true;
}

bool PDFFileViewer::on_scroll_parent_event(GdkEventScroll* ev) {
  if (ev->state & GDK_CONTROL_MASK) return false;
  const std::string lang = host_.language();
  if (ev->direction == GDK_SCROLL_SMOOTH) {
    double dx = 0, dy = 0;
    gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(ev), &dx, &dy);
    // A smooth event has amounts in place of a direction: below 0 is up and above 0 is down. A
    // purely sideways movement has dy 0 and turns no page.
    if (dy < 0)
      set_page(preview::swap4rtl("previous", rtl_mode, lang));
    else if (dy > 0)
      set_page(preview::swap4rtl("next", rtl_mode, lang));
    return true;
  }
  return on_scroll_event(ev, -1);
}

bool PDFFileViewer::on_button_press(GdkEventButton* ev) {
  if (ev->button != 2) return false;
  dragging_ = true;
  // Positions on the screen and not in the widget, so that they stay comparable while the contents
  // move under the pointer.
  dragX_ = ev->x_root;
  dragY_ = ev->y_root;
  return true;
}

bool PDFFileViewer::on_mouse_motion(GdkEventMotion* ev) {
  if (!dragging_ || !sw_) return false;
  GtkAdjustment* ha = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(sw_));
  GtkAdjustment* va = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(sw_));
  // The view moves against the pointer, so the page follows it: 10 pixels to the right lower the
  // value by 10. The adjustment stops by itself at either end.
  if (ha) gtk_adjustment_set_value(ha, gtk_adjustment_get_value(ha) - (ev->x_root - dragX_));
  if (va) gtk_adjustment_set_value(va, gtk_adjustment_get_value(va) - (ev->y_root - dragY_));
  // Each event moves by the distance since the one before, not since the press, so the position is
  // stored anew.
  dragX_ = ev->x_root;
  dragY_ = ev->y_root;
  return true;
}

bool PDFFileViewer::on_button_release(GdkEventButton* ev) {
  if (ev->button != 2) return false;
  dragging_ = false;
  return true;
}

// ---- printing ----

void restorePrinterSettings(GtkPrintOperation* op, const IniDocument* settings) {
  // Without a settings document or a "printer" section the operation is left as it is.
  const IniDocument::Section* saved = settings ? settings->section("printer") : nullptr;
  if (!saved) return;
  GtkPrintSettings* ps = gtk_print_operation_get_print_settings(op);
  if (ps) {
    const char* printer = gtk_print_settings_get_printer(ps);
    auto want = saved->find("printer");
    // Settings already in the operation are overlaid only if the saved ones name the same printer;
    // one printer's trays and paper need not suit another.
    if (!printer || want == saved->end() || want->second != printer) return;
    // The operation's settings are borrowed while new ones are owned. The extra reference makes
    // the two cases alike, so that the one unref at the end is right for both.
    g_object_ref(ps);
  } else {
    // A new operation holds no settings yet: start from the saved ones.
    ps = gtk_print_settings_new();
  }
  for (const auto& [key, value] : *saved) gtk_print_settings_set(ps, key.c_str(), value.c_str());
  gtk_print_operation_set_print_settings(op, ps);
  g_object_unref(ps);
}

// Adds or replaces the keys found in `ps`; a key from an earlier save that `ps` lacks stays in the
// section. A null value is stored as empty text.
void savePrinterSettings(GtkPrintSettings* ps, IniDocument& settings) {
  if (!settings.has_section("printer")) settings.add_section("printer");
  gtk_print_settings_foreach(
      ps, +[](const gchar* key, const gchar* value, gpointer doc) {
        static_cast<IniDocument*>(doc)->set("printer", key, value ? value : "");
      },
      &settings);
}

namespace {

// One page printed at its actual size, centred on the printable area.
void drawPrintedPage(GtkPrintOperation*, GtkPrintContext* ctx, gint n, gpointer docp) {
  // GTK's page number starts at 0 like poppler's, so nothing is taken off here.
  PopplerPage* pg = VX_POPPLER(poppler_document_get_page)(static_cast<PopplerDocument*>(docp), n);
  if (!pg) return;
  cairo_t* cr = gtk_print_context_get_cairo_context(ctx);
  double aw = gtk_print_context_get_width(ctx), ah = gtk_print_context_get_height(ctx);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, aw, ah);
  cairo_fill(cr);
  double pw = 0, ph = 0;
  VX_POPPLER(poppler_page_get_size)(pg, &pw, &ph);
  // A PDF point is 1/72 inch, so at 600 dpi a point is about 8.33 units. Taking the smaller of the
  // two resolutions keeps the page's proportions.
  double scale = std::min(gtk_print_context_get_dpi_x(ctx) / 72, gtk_print_context_get_dpi_y(ctx) / 72);
  // Moved before scaling, because the margins are in the context's units: a width of 595 with a
  // page of 400 at scale 1 leaves 97.5 on each side. A page larger than the area gets a negative
  // offset and loses the same amount at both edges.
  cairo_translate(cr, (aw - pw * scale) / 2, (ah - ph * scale) / 2);
  cairo_scale(cr, scale, scale);
  VX_POPPLER(poppler_page_render_for_printing)(pg, cr);
  g_object_unref(pg);
}

}  // namespace

void PDFFileViewer::print_document() {
  if (!doc_) return;
  GtkPrintOperation* op = gtk_print_operation_new();
  // Has to be done before the run, as the dialog opens with the settings that the operation holds.
  restorePrinterSettings(op, host_.userSettings());
  gtk_print_operation_set_n_pages(op, numpages_);
  g_signal_connect(op, "draw-page", G_CALLBACK(drawPrintedPage), doc_);
  GError* err = nullptr;
  GtkWidget* parent = host_.dialogParent();
  GtkPrintOperationResult r = gtk_print_operation_run(op, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG,
                                                      parent ? GTK_WINDOW(parent) : nullptr, &err);
  if (r == GTK_PRINT_OPERATION_RESULT_ERROR) {
    host_.status(_("An error occurred while printing: ") + std::string(err ? err->message : ""));
    if (err) g_error_free(err);
  } else if (r == GTK_PRINT_OPERATION_RESULT_APPLY) {
    host_.status(_("Print job sent to printer."));
    // The settings are stored only for a job that was sent, so a cancelled dialog leaves the saved
    // ones alone. The user's document may be null.
    if (IniDocument* uc = host_.userSettings())
      if (GtkPrintSettings* ps = gtk_print_operation_get_print_settings(op)) savePrinterSettings(ps, *uc);
  } else {
    host_.status(_("Print job canceled or failed."));
  }
  g_object_unref(op);
}

// ---- the notebook ----


PDFViewer::PDFViewer(PreviewHost& host, GtkNotebook* nbook, const std::vector<GtkWidget*>& boxes)
    : host_(host), nbook_(nbook) {
  // A name's index is at once its notebook page and its place in viewers_. A tab without a box
  // gets a null entry to keep the two in step, so viewers_ is checked for null wherever it is
  // used.
  static const char* const names[] = {"content", "cover", "diff", "manual"};
  for (std::size_t i = 0; i < 4; ++i) {
    boxcodes_.emplace_back(names[i], static_cast<int>(i));
    GtkWidget* box = i < boxes.size() ? boxes[i] : nullptr;
    if (!box) {
      viewers_.push_back(nullptr);
      continue;
    }
    if (i == 0) {
      auto c = std::make_unique<PDFContentViewer>(host_, box);
      // A borrowed pointer to the viewer that viewers_ owns.
      content_ = c.get();
      viewers_.push_back(std::move(c));
    } else {
      viewers_.push_back(std::make_unique<PDFFileViewer>(host_, box));
    }
  }
  // current() and showFieldsOf fall back on the content viewer, so there is no going on without
  // it. The check comes before the signal is connected: a throw here leaves no handler pointing to
  // an unfinished object.
  if (!content_) throw InvalidValueError("The preview has no content box");
  pageSignal_ = g_signal_connect(nbook_, "switch-page", G_CALLBACK(+[](GtkNotebook*, GtkWidget*, guint n, gpointer self) {
                                   auto* v = static_cast<PDFViewer*>(self);
                                   // This handler runs before the notebook changes its current
                                   // page, so the new number has to come from the signal; asking
                                   // the notebook would give the tab being left.
                                   v->lastpage = static_cast<int>(n);
                                   v->onPageChanged();
                                 }),
                                 this);
  hide_unused();
}

PDFViewer::~PDFViewer() {
  if (pageSignal_ && GTK_IS_NOTEBOOK(nbook_)) g_signal_handler_disconnect(nbook_, pageSignal_);
}

int PDFViewer::indexOf(std::string_view tab) const {
  for (const auto& [name, i] : boxcodes_)
    if (name == tab) return i;
  return -1;
}

PdfViewerBase* PDFViewer::viewer(std::string_view tab) {
  int i = indexOf(tab);
  return i >= 0 && std::size_t(i) < viewers_.size() ? viewers_[i].get() : nullptr;
}

void PDFViewer::showTab(int index, bool on) {
  GtkWidget* page = gtk_notebook_get_nth_page(nbook_, index);
  if (!page) return;
  if (on)
    gtk_widget_show(page);
  else
    gtk_widget_hide(page);
}

bool PDFViewer::tabVisible(std::string_view tab) const {
  int i = indexOf(tab);
  GtkWidget* page = i >= 0 ? gtk_notebook_get_nth_page(nbook_, i) : nullptr;
  return page && gtk_widget_get_visible(page);
}

// A tab without a viewer, or no tab at all, gives the content viewer, so the reference is good in
// either case.
PdfViewerBase& PDFViewer::current() {
  int i = gtk_notebook_get_current_page(nbook_);
  if (i >= 0 && std::size_t(i) < viewers_.size() && viewers_[i]) return *viewers_[i];
  return *content_;
}

void PDFViewer::hide_unused() {
  // Starts at 1, so the content tab is not hidden here even when it has no document. Nothing is
  // shown here either; that is left to loadnshow.
  for (std::size_t i = 1; i < viewers_.size(); ++i)
    if (!viewers_[i] || !viewers_[i]->hasDocument()) showTab(static_cast<int>(i), false);
}

int PDFViewer::addExtraTab(const std::string& name) {
  int index = static_cast<int>(boxcodes_.size());
  boxcodes_.emplace_back(name, index);
  while (viewers_.size() < std::size_t(index)) viewers_.push_back(nullptr);
  // The notebook already has a page at this index that was not built here. The name is entered
  // without a viewer, and loadnshow passes over it.
  if (gtk_notebook_get_nth_page(nbook_, index)) {
    viewers_.push_back(nullptr);
    return index;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(box, TRUE);
  gtk_widget_set_vexpand(box, TRUE);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(scrolled), "graybox");
  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  // The box must be in the viewport before the viewer is made below, because the viewer takes the
  // box's parent as the widget to scroll.
  gtk_container_add(GTK_CONTAINER(viewport), box);
  gtk_container_add(GTK_CONTAINER(scrolled), viewport);
  gtk_widget_set_name(box, ("bx_preview" + name).c_str());
  GtkWidget* label = gtk_label_new(name.c_str());
  gtk_label_set_angle(GTK_LABEL(label), 270);
  GtkAllocation a{0, 0, 0, 0};
  if (GtkWidget* first = gtk_notebook_get_nth_page(nbook_, 0)) gtk_widget_get_allocation(first, &a);
  // A widget that has not been laid out yet has a width of 1, so just a larger one is a real size
  // to copy from the first tab.
  auto v = std::make_unique<PDFFileViewer>(host_, box, a.width > 1 ? std::optional(std::pair(a.width, a.height)) : std::nullopt);
  gtk_widget_show_all(scrolled);
  gtk_notebook_append_page(nbook_, scrolled, label);
  viewers_.push_back(std::move(v));
  return index;
}

// Without `tab`, `fname` leads to the files of the first three tabs, and one whose file does not
// exist is hidden. With `tab`, `fname` goes to that tab alone, which is brought to the front. The
// extras are loaded in both cases, with a tab made for a name not seen before.
void PDFViewer::loadnshow(const std::optional<fs::path>& fname, const std::optional<std::string>& tab,
                          const std::map<std::string, std::string>& extras, const LoadOptions& opts) {
  auto exists = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
  };
  if (!tab) {
    std::vector<fs::path> files = fname ? preview::mainTabFiles(*fname) : std::vector<fs::path>{};
    // Read before the loop, which switches to tab 0 as it goes; `iscurrent` must refer to the tab
    // that was open when the load began.
    int currentTab = gtk_notebook_get_current_page(nbook_);
    for (int i = 0; i < 3; ++i) {
      PdfViewerBase* v = viewers_[i].get();
      if (fname && v && exists(files[i])) {
        LoadOptions o = opts;
        o.iscurrent = currentTab == i;
        if (i > 0) o.parlocs.clear();
        v->loadnshow(files[i], o);
        showTab(i, true);
        gtk_notebook_set_current_page(nbook_, 0);
      } else {
        // The content viewer keeps its document when its tab is hidden; the cover and diff viewers
        // give theirs up.
        if (v && i > 0) v->clear();
        showTab(i, false);
      }
    }
  }
  for (const auto& [name, path] : preview::extraTabs(extras)) {
    int index = indexOf(name);
    if (index < 0) index = addExtraTab(name);
    if (std::size_t(index) < viewers_.size() && viewers_[index]) {
      LoadOptions o = opts;
      // An extra tab loads in the background, so it must not write its zoom to the shared field.
      o.iscurrent = false;
      o.parlocs.clear();
      viewers_[index]->loadnshow(path, o);
      showTab(index, true);
    }
  }
  if (tab && fname && exists(*fname)) {
    int index = indexOf(*tab);
    if (index >= 0 && std::size_t(index) < viewers_.size() && viewers_[index]) {
      LoadOptions o = opts;
      o.iscurrent = true;
      viewers_[index]->loadnshow(*fname, o);
      // GTK refuses to switch to a page that is hidden, so the tab is shown first.
      showTab(index, true);
      gtk_notebook_set_current_page(nbook_, index);
    }
  }
  hide_unused();
  // Each tab's load wrote its own page count: the current tab's stays.
  showFieldsOf(gtk_notebook_get_current_page(nbook_));
}

void PDFViewer::clear(GtkWidget* window, const std::optional<std::string>& view, bool remove) {
  for (std::size_t i = 0; i < viewers_.size(); ++i) {
    // An unknown name has index -1, which equals no `i`, so nothing is cleared then.
    if (view && indexOf(*view) != static_cast<int>(i)) continue;
    if (viewers_[i]) viewers_[i]->clear(window);
    if (remove) showTab(static_cast<int>(i), false);
  }
}

void PDFViewer::settingsChanged() { content_->settingsChanged(); }

void PDFViewer::set(std::string_view name, bool value) {
  // setOption tells whether the viewer took the option. One that the current tab does not take is
  // offered to the content viewer, and a name that neither takes is an error.
  if (current().setOption(name, value)) return;
  if (content_->setOption(name, value)) return;
  throw InvalidValueError("No attribute " + std::string(name) + " setting to " + (value ? "True" : "False"));
}

void PDFViewer::onTabChange(int page) { lastpage = page; }

void PDFViewer::selectTab(std::string_view name) {
  int i = indexOf(name);
  if (i >= 0 && std::size_t(i) < viewers_.size() && viewers_[i]) gtk_notebook_set_current_page(nbook_, i);
}

void PDFViewer::onPageChanged() { showFieldsOf(lastpage); }

void PDFViewer::showFieldsOf(int i) {
  PdfViewerBase& v = i >= 0 && std::size_t(i) < viewers_.size() && viewers_[i] ? *viewers_[i] : *content_;
  // Before a first page is shown there is no number to write, and the field keeps its text.
  if (v.currentIndex()) host_.setValue("t_pgNum", std::to_string(*v.currentIndex()));
  host_.setValue("s_pdfZoomLevel", std::to_string(static_cast<int>(v.zoomLevel() * 100)));
  host_.previewPages(v.numpages(), _("Pages:"), v.minmaxnumpages());
}

void PDFViewer::onmaximized() {
  int cur = gtk_notebook_get_current_page(nbook_);
  // The other tabs are fitted too, but the zoom field is written for the current one alone.
  for (std::size_t i = 0; i < viewers_.size(); ++i)
    if (viewers_[i]) viewers_[i]->set_zoom_fit_to_screen(static_cast<int>(i) == cur);
}

}  // namespace vellumix
