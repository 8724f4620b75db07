/*
 * Shows a typeset PDF in the preview window, draws guides and layout findings over its pages, and
 * turns clicks on them into edits of paragraph adjustments and pictures. loadnshow reads the
 * settings, the PDF and its outline, then loadModel builds the page model that drawing, page
 * numbering and hit testing share. show_pdf renders a page or spread and records which page stands
 * in which box; get_parloc uses that record to map a click back to a paragraph or figure. From
 * there a menu or a direct click action changes the content through ContentHost, redraws the hints
 * and asks the reprint scheduler for a new PDF. Page positions are kept as 1-based indexes into
 * the PDF, apart from the printed folios, and PageNumbers converts between the two. attach must
 * supply the content host before settings and edits have any effect; until then the defaults
 * apply.
 */
#include "vellumix/output/gui/pdfcontentviewer.h"

#include <gtk/gtk.h>
#include <poppler.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <exception>
#include <future>

#include "markweft/logging.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/output/gui/pdfoutline.h"
#include "vellumix/output/overlays.h"
#include "vellumix/output/refbroadcast.h"
#include "vellumix/output/spacing_oddities.h"
#include "vellumix/services/lazylib.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"
#include "vellumix/windowlogic/preview.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.preview"); }

// Reads the number at the start of the text, after trimming spaces and one plus sign that
// from_chars would refuse. Text after the number is ignored, so "12pt" gives 12, while empty text
// or "pt" gives nothing and lets callers use their own default.
std::optional<double> parseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return v;
}

// A colour setting: the first three numbers of its text, each 0 to 1.
overlays::Rgba parseColour(const std::optional<std::string>& text, overlays::Rgba dflt) {
  if (!text) return dflt;
  std::vector<double> n;
  const std::string& s = *text;
  // Collects runs of number characters and skips whatever lies between them, so "rgb(0.2,0.5,1)"
  // gives 0.2, 0.5 and 1. Values are clamped, so 255 counts as 1. The search resumes at the end of
  // the run even when the run is not a number, such as a lone "-", which keeps the loop moving
  // forward.
  for (std::size_t i = 0; i < s.size() && n.size() < 3;) {
    std::size_t j = s.find_first_of("0123456789.-", i);
    if (j == std::string::npos) break;
    std::size_t k = s.find_first_not_of("0123456789.-eE", j);
    if (k == std::string::npos) k = s.size();
    if (auto v = parseNumber(std::string_view(s).substr(j, k - j))) n.push_back(std::clamp(*v, 0.0, 1.0));
    i = k;
  }
  // Text with fewer than three numbers is not used in part: the whole default colour is returned.
  if (n.size() < 3) return dflt;
  return {n[0], n[1], n[2], 1};
}

// The reference is offered to the host editor only where it can be sent.
bool refBroadcastAvailable() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

// Reduces a reference to its book code: "gen 1.3" and "GENL 1.3" both give "GEN", so a column
// letter after the code does not matter. Shorter text is taken whole, and letters outside a to z
// stay as they are.
std::string upper3(const std::string& ref) {
  std::string out = ref.substr(0, std::min<std::size_t>(3, ref.size()));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// What a menu item carries to its activation.
struct MenuChoice {
  // A plain pointer, not owned: the viewer destroys its menu in its own destructor, so the items
  // do not outlive it there.
  PDFContentViewer* viewer;
  adjust::MenuEntry entry;
  // A copy whose shared entry stays alive even if a reload replaces the page model while the menu
  // is open.
  PDFContentViewer::Hit hit;
};

}  // namespace

PDFContentViewer::PDFContentViewer(PreviewHost& host, GtkWidget* box) : PDFFileViewer(host, box) {
  // The scheduler gets what it needs from outside: a clock in seconds (GLib counts microseconds,
  // so 2500000 becomes 2.5), a one-shot timer, a way to cancel it, and the reprint itself.
  reprint_ = std::make_unique<adjust::Reprint>(
      [] { return static_cast<double>(g_get_monotonic_time()) / 1e6; },
      [](unsigned ms, std::function<void()> f) -> unsigned {
        // The function moves to the heap because the timer fires after this call has returned.
        // GLib runs the destroy notify both when the source has fired and when g_source_remove
        // cancels it, so it is freed once on either path.
        auto* fn = new std::function<void()>(std::move(f));
        return g_timeout_add_full(
            G_PRIORITY_DEFAULT, ms,
            +[](gpointer p) -> gboolean {
              (*static_cast<std::function<void()>*>(p))();
              // Makes the timer fire once; another reprint needs a new timer.
              return G_SOURCE_REMOVE;
            },
            fn, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
      },
      [](unsigned id) { g_source_remove(id); },
      [this] {
        if (content_) content_->print();
        updatePageNavigation();
      });
}

PDFContentViewer::~PDFContentViewer() {
  // The scheduler's callbacks hold this viewer, so it goes first, while the members they use still
  // exist.
  reprint_.reset();
  if (menu_) gtk_widget_destroy(menu_);
  if (outline_) g_object_unref(outline_);
}

// The content host is replaced on each call, but the tree view is set up once: attaching the same
// view again would otherwise add a second title column and a second click handler.
void PDFContentViewer::attach(ContentHost* content, GtkTreeView* tv) {
  content_ = content;
  if (!tv || toctv_ == tv) return;
  toctv_ = tv;
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  GtkTreeViewColumn* col = gtk_tree_view_column_new_with_attributes(_("Title").c_str(), cell, "text", 0, nullptr);
  // Keeps the renderer reachable from the tree view, so that fillOutline can set its font later
  // without searching the columns.
  g_object_set_data(G_OBJECT(toctv_), "vellumix-title-cell", cell);
  gtk_tree_view_append_column(toctv_, col);
  // One click on an entry goes to its page.
  gtk_tree_view_set_activate_on_single_click(toctv_, TRUE);
  g_signal_connect(toctv_, "row-activated",
                   G_CALLBACK(+[](GtkTreeView* tv, GtkTreePath* path, GtkTreeViewColumn*, gpointer self) {
                     GtkTreeModel* model = gtk_tree_view_get_model(tv);
                     GtkTreeIter it;
                     if (!model || !gtk_tree_model_get_iter(model, &it, path)) return;
                     int page = 0;
                     // Column 1 of the outline store holds the page index that fillOutline put
                     // there; -1 ends the argument list. An entry whose page is below 1 leaves the
                     // view where it is.
                     gtk_tree_model_get(model, &it, 1, &page, -1);
                     if (page >= 1) static_cast<PDFContentViewer*>(self)->show_pdf(page);
                   }),
                   this);
}

// ---- settings ----

std::optional<std::string> PDFContentViewer::setting(std::string_view id) const {
  return content_ ? content_->setting(id) : std::nullopt;
}

// The default serves both for a setting that is absent and for one whose text does not start with
// a number.
double PDFContentViewer::number(std::string_view id, double dflt) const {
  std::optional<std::string> t = setting(id);
  if (!t) return dflt;
  return parseNumber(*t).value_or(dflt);
}

bool PDFContentViewer::flag(std::string_view id, bool dflt) const {
  std::optional<std::string> t = setting(id);
  if (!t) return dflt;
  if (*t == "true" || *t == "True" || *t == "1") return true;
  // Empty text counts as off, whereas an absent setting or an unknown word gives the default. The
  // two cases differ when the default is true.
  if (*t == "false" || *t == "False" || *t == "0" || t->empty()) return false;
  return dflt;
}

// Copies the numeric settings into members that the menus and the drawing read later. loadnshow
// calls it before the page model is loaded, because loadModel looks at spaceThreshold to choose
// its way of finding wide spaces. The four limits are cut to whole numbers, so 2.9 becomes 2.
void PDFContentViewer::settingsChanged() {
  limits.shrinkStep = static_cast<int>(number("s_shrinktextstep", 2));
  limits.expandStep = static_cast<int>(number("s_expandtextstep", 3));
  limits.lowest = static_cast<int>(number("s_shrinktextlimit", 90));
  limits.highest = static_cast<int>(number("s_expandtextlimit", 110));
  rivers.max_v_gap = number("s_rivergap", 0.4);
  rivers.min_h = number("s_riverminwidth", 0.5);
  rivers.min_overlap = number("s_riveroverlap", 0.4);
  rivers.minmax_h = number("s_riverminmaxwidth", 1);
  rivers.total_width = number("s_riverthreshold", 3);
  spaceThreshold = number("s_spaceEms", 3.0);
  charThreshold = number("s_charSpaceEms", 0);
}

void PDFContentViewer::loadUIExtensions(bool force) {
  if (!content_) return;
  fs::path folder = content_->configFolder();
  // The entries are read once for a configuration folder; a reload from the same folder keeps them
  // unless force is set.
  if (!force && customFrom_ && *customFrom_ == folder) return;
  // Noted before the read, so a file that gives warnings is not read and reported again on the
  // next load.
  customFrom_ = folder;
  UIExtensionsRead r = readUIExtensions(folder / "UIExtensions.json");
  for (const std::string& w : r.warnings) MW_WARNING(logger(), w);
  custom_ = std::move(r.entries);
}

// ---- loading ----

bool PDFContentViewer::loadnshow(const std::optional<fs::path>& fname, const LoadOptions& opts) {
  // Set before anything is drawn: the model load, the spread order and the box order all read the
  // direction.
  rtl_mode = opts.rtl;
  isdiglot = opts.isdiglot;
  // A load names its paragraph locations, or none (a PDF shown without
  // them); reloads of the same PDF use the path kept here.
  parlocfile_ = opts.parlocs;
  // A reload of the PDF on show (a reprint) stays on its page when no page
  // is asked for.
  const int shownIndex = doc_ && fname && *fname == fname_ ? currentIndex_.value_or(0) : 0;
  if (fname) fname_ = *fname;
  // A call without a name reloads the PDF held in fname_, which is empty until a first name has
  // been given.
  if (fname_.empty()) return false;
  settingsChanged();
  loadUIExtensions();
  if (!load_pdf(fname_)) return false;
  if (!doc_) return false;  // the file is missing: nothing shows
  fillOutline();
  currentIndex_.reset();
  load_parlocs(parlocfile_, rtl_mode);
  int start = opts.page.value_or(1);
  // The page asked for is a folio and is turned into an index once the model is there. If index 5
  // carries folio 1, asking for page 1 opens index 5. A folio that the model lacks opens index 1,
  // and without folios the number itself serves as the index.
  if (opts.page && !pageNumbers().empty()) start = pageNumbers().indexOf(*opts.page).value_or(1);
  if (!opts.page && shownIndex > 0) start = shownIndex;
  takeLoadZoom(opts);
  // The kept page may lie beyond the end after a reprint: page 40 of a PDF that now has 32 pages
  // becomes 32. The inner max keeps the range valid when there are no pages.
  show_pdf(std::clamp(start, 1, std::max(1, numpages_)));
  if (opts.window) window_ = opts.window;
  if (window_) {
    std::string title = f_("PDF Preview {version}", {{"version", VersionStr}}) + "   " + fname_.filename().string();
    struct stat st {};
    // If the file's time cannot be read, the title simply goes without it.
    if (::stat(fname_.c_str(), &st) == 0) {
      char when[64];
      std::tm tm{};
      localtime_r(&st.st_mtime, &tm);
      if (std::strftime(when, sizeof when, "%d-%b %H:%M", &tm)) title += std::string("   ") + when;
    }
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  }
  host_.previewPages(numpages_, _("Pages:"), minmaxnumpages());
  if (window_) gtk_widget_show_all(window_);
  settleLoadZoom(opts);
  updatePageNavigation();
  return true;
}

// Drops the model together with the lists drawn from it, so that no issue page of the old PDF can
// be sought. The outline is detached from the tree view here, while its store lives on until the
// next fillOutline or the destructor.
void PDFContentViewer::clear(GtkWidget* window) {
  parlocs_.reset();
  widest_.clear();
  spacepages_.clear();
  collisionpages_.clear();
  riverpages_.clear();
  allPages_.clear();
  if (outline_ && toctv_) gtk_tree_view_set_model(toctv_, nullptr);
  PDFFileViewer::clear(window);
}

namespace {

// What a load of the page model reads, taken from the settings on the GUI
// thread, and what it gives back.
struct ModelJob {
  fs::path parlocs, pdf;
  bool rtl = false, analyse = false;
  double padding = 0.5, fontsize = 10;
  bool precise = false;
  bool widest = false;  // the widest spaces choose the threshold
  double spaceEms = 4, charEms = 0;
};
// The model exists from the start, so a failed or skipped read still hands back an empty model and
// not a null pointer.
struct ModelResult {
  std::unique_ptr<Paragraphs> model = std::make_unique<Paragraphs>();
  std::vector<BadSpace> widest;
  std::optional<double> spaceEms;  // chosen by the widest spaces
  PageStats stats;
  std::vector<std::string> warnings;
  bool analysed = false;
};

// Reads the page model, the PDF's destinations and, when asked, the layout
// analysis with its issue pages.  Touches nothing but its own result, so
// it may run on a worker thread.
ModelResult buildModel(const ModelJob& j) {
  ModelResult r;
  // No paragraph file is a normal case, a PDF shown alone: the result is an empty model without a
  // warning.
  if (j.parlocs.empty()) return r;
  try {
    r.model->readParlocs(j.parlocs, j.rtl);
  } catch (const std::exception& e) {
    // A failure here does not end the job: the destinations are still read, and whatever was read
    // so far is kept. Warnings are gathered in the result, for the caller to log.
    r.warnings.push_back("Reading " + j.parlocs.string() + ": " + e.what());
  }
  if (!j.pdf.empty()) {
    try {
      r.model->load_dests(j.pdf);
    } catch (const std::exception& e) {
      r.warnings.push_back("Reading the destinations of " + j.pdf.string() + ": " + e.what());
    }
  }
  if (!j.analyse) return r;
  fs::path xdv = j.parlocs;
  xdv.replace_extension(".xdv");  // the extension only: folders may hold dots
  try {
    analyseLayout(xdv, *r.model, j.padding, j.fontsize, j.precise);
  } catch (const std::exception& e) {
    // Without the analysis there is nothing to count, so the job ends with analysed still false
    // and the issue lists empty.
    r.warnings.push_back("Layout analysis of " + xdv.string() + ": " + e.what());
    return r;
  }
  r.analysed = true;
  double threshold = j.spaceEms;
  if (j.widest) {
    r.widest = r.model->getnbadspaces();
    // The first entry of the list sets the threshold, and the assignment also records it for the
    // caller. If its width is 5.2 ems, the statistics below count pages against 5.2 in place of
    // the value from the settings. With an empty list the setting stands.
    if (!r.widest.empty()) threshold = *(r.spaceEms = r.widest.front().widthem);
  }
  r.stats = r.model->getstats(7, threshold, j.charEms);
  return r;
}

}  // namespace

// Analyses only while the analysis is switched on, which spares ordinary loads that cost.
// load_analysis asks for it regardless and reports whether it succeeded.
void PDFContentViewer::load_parlocs(const fs::path& fname, bool rtl) { loadModel(fname, rtl, showAnalysis); }

bool PDFContentViewer::load_analysis(const fs::path& fname) { return loadModel(fname, rtl_mode, true); }

bool PDFContentViewer::loadModel(const fs::path& fname, bool rtl, bool analyse) {
  // The wait below lets window events run, and one of them could start another load. Such a nested
  // call is turned away, leaving the model as it is.
  if (loading_) return false;
  // The settings are read into the job here, so the worker does not have to call the content host
  // from its own thread.
  ModelJob job;
  job.parlocs = fname;
  job.pdf = fname_;
  job.rtl = rtl;
  job.analyse = analyse && !fname.empty();
  job.padding = number("s_paddingwidth", 0.5);
  // The body size; 10 points when unset, so that small vertical offsets
  // (verse numbers, marks) stay on their line.
  job.fontsize = number("s_fontsize", 10);
  job.precise = flag("c_collisionPrecise", false);
  // A threshold of 0 is a mode, not a width: the widest spaces are found and the threshold is
  // taken from them.
  job.widest = spaceThreshold == 0;
  job.spaceEms = number("s_spaceEms", 4);
  // Zero stands for no check of letter spacing, whatever width is set.
  job.charEms = flag("c_letterSpacing", false) ? number("s_charSpaceEms", 4) : 0;
  ModelResult r;
  if (job.analyse) {
    MW_INFO(logger(), "Reading " + fs::path(fname).replace_extension(".xdv").string());
    // The analysis runs on a worker while the window goes on; the old model
    // stays shown meanwhile.
    loading_ = true;
    // The worker refers to the local job; that holds because this function does not return before
    // the worker has finished.
    auto done = std::async(std::launch::async, [&job] { return buildModel(job); });
    // Waits 5 ms at a time and then handles at most 50 pending events, so that a steady stream of
    // events cannot keep the loop from seeing that the worker is done.
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
      for (int i = 0; i < 50 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    r = done.get();
    loading_ = false;
  } else {
    r = buildModel(job);
  }
  for (const std::string& w : r.warnings) MW_WARNING(logger(), w);
  // From here on page numbers and hits come from the new model. The issue lists below belong to it
  // and are replaced in the same pass, with no events handled in between.
  parlocs_ = std::move(r.model);
  // The widest spaces are found once here, never while drawing.
  widest_ = std::move(r.widest);
  // Writes the chosen threshold back to the settings. to_chars uses a point for decimals in any
  // locale, which parseNumber can read back. spaceThreshold itself stays 0 until settingsChanged
  // runs, so drawing keeps to the list of widest spaces.
  if (r.spaceEms && content_) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *r.spaceEms);
    if (ec == std::errc()) content_->writeSetting("s_spaceEms", std::string(buf, end));
  }
  spacepages_ = r.stats.badspaces;
  collisionpages_ = r.stats.collisions;
  riverpages_ = r.stats.rivers;
  return r.analysed;
}

// Builds a new store for the PDF now open and gives up the viewer's hold on the old one; the tree
// view keeps its own reference until it gets the new model.
void PDFContentViewer::fillOutline() {
  if (outline_) g_object_unref(outline_);
  outline_ = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_INT);
  // A lambda cannot name itself, so it receives itself as an argument to descend into child rows.
  // A null parent places rows at the top level.
  auto add = [&](auto&& self, const std::vector<OutlineRow>& rows, GtkTreeIter* parent) -> void {
    for (const OutlineRow& r : rows) {
      GtkTreeIter row;
      gtk_tree_store_append(outline_, &row, parent);
      gtk_tree_store_set(outline_, &row, 0, r.title.c_str(), 1, r.page, -1);
      self(self, r.children, &row);
    }
  };
  add(add, outlineRows(doc_), nullptr);
  if (!toctv_) return;
  gtk_tree_view_set_model(toctv_, GTK_TREE_MODEL(outline_));
  if (auto* cell = static_cast<GtkCellRenderer*>(g_object_get_data(G_OBJECT(toctv_), "vellumix-title-cell"))) {
    std::string font = setting("bl_fontR").value_or("");
    // The font name is the part before the first "|"; "Name|x|y" gives "Name 12" for the renderer.
    // Text without a bar is used whole.
    font = font.substr(0, font.find('|'));
    if (!font.empty()) g_object_set(cell, "font", (font + " 12").c_str(), nullptr);
  }
  // A single top entry would hide the whole outline behind one arrow, so it is opened out.
  if (gtk_tree_model_iter_n_children(GTK_TREE_MODEL(outline_), nullptr) == 1)
    // The idle call holds the tree view: it may go before the call runs.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer tv) -> gboolean {
          gtk_tree_view_expand_all(GTK_TREE_VIEW(tv));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(toctv_), g_object_unref);
}

// ---- drawing ----

pagenav::PageNumbers PDFContentViewer::pageNumbers() const {
  // Without a model the numbering is empty, and callers then fall back to plain indexes.
  return parlocs_ ? pagenav::PageNumbers(parlocs_->pnumorder) : pagenav::PageNumbers();
}

// Takes an index, not a folio. Without one it stays on the current page, and if nothing has been
// shown yet it looks for the page with folio 1, or else the first page.
void PDFContentViewer::show_pdf(std::optional<int> cpage, bool setpnum) {
  if (!doc_) {
    clear();
    return;
  }
  pagenav::PageNumbers pn = pageNumbers();
  int page = cpage ? *cpage : currentIndex_ ? *currentIndex_ : pn.indexOf(1).value_or(1);
  spread_mode = flag("c_bkView", false);
  const int folio = pn.folioOf(page);
  std::vector<int> shown;
  // A spread can name a page that the PDF does not have, for instance beside the last one; such
  // numbers are dropped and get no box.
  for (int p : spread_mode ? pagenav::get_spread(page, numpages_, rtl_mode) : std::vector<int>{page})
    if (p >= 1 && p <= numpages_) shown.push_back(p);
  std::vector<GtkWidget*> images;
  if (!shown.empty()) {
    makePageBoxes(shown.size());
    for (int p : shown) {
      // Poppler counts pages from 0, while the indexes here start at 1.
      PopplerPage* pg = VX_POPPLER(poppler_document_get_page)(doc_, p - 1);
      if (!pg) continue;
      // The size is stored before rendering because the overlays and the later mapping of clicks
      // both read it.
      VX_POPPLER(poppler_page_get_size)(pg, &psize_.first, &psize_.second);
      double z = preview::zoomWithinMemory(psize_.first, psize_.second, zoom_);
      if (z < zoom_) {
        // The reduced zoom is kept, not just used for this page, so that clicks are divided by the
        // zoom at which the page was drawn.
        zoom_ = z;
        host_.status(f_("Zoom limited to {pct}% to keep the page within memory",
                        {{"pct", std::to_string(int(z * 100))}}));
      }
      if (GtkWidget* img = render_page_image(pg, zoom_, p, overlaysFor(p))) images.push_back(img);
      g_object_unref(pg);
      if (parlocs_) parlocs_->load_page(p);
    }
    // Boxes packed from the row's end (right to left) take the pages the
    // other way round, so that the higher page stands on the left.
    if (rtl_mode) std::reverse(images.begin(), images.end());
  }
  boxPage_ = shown;
  // Turned round in the same way as the images, so that entry n still names the page shown in box
  // n.
  if (rtl_mode) std::reverse(boxPage_.begin(), boxPage_.end());
  // Both forms of the position are kept: the folio for the page field, the index for moving about.
  // With four front pages, index 5 may carry folio 1.
  currentPage_ = folio;
  currentIndex_ = page;
  // setpnum is false for redraws of the same page, which leaves the page field alone, perhaps with
  // a number half typed. An equal value is not written again.
  if (setpnum && host_.value("t_pgNum") != std::to_string(folio)) host_.setValue("t_pgNum", std::to_string(folio));
  putImages(std::move(images));
  updatePageNavigation();
}

std::vector<PageOverlay> PDFContentViewer::overlaysFor(int index) {
  return {[this, index](PopplerPage*, int, cairo_t* cr, double) { drawOverlays(index, cr); }};
}

void PDFContentViewer::drawOverlays(int index, cairo_t* cr) {
  using namespace overlays;
  const double W = psize_.first, H = psize_.second;
  if (showgrid || showguides) {
    // The margins are worked out from the folio and not from the index, because unnumbered front
    // pages may shift which side a page falls on.
    int folio = pageNumbers().folioOf(index);
    // Lengths in millimetres become points here. The gutter counts as 0 when its switch is off,
    // even if a width is set.
    SideMargins m = pageMargins(mmToPt(number("s_margins", 12)),
                                flag("c_pagegutter", false) ? mmToPt(number("s_pagegutter", 0)) : 0, folio, rtl_mode,
                                flag("c_outerGutter", false));
    PageGeometry g{W, H, flag("c_cropmarks", false), mmToPt(number("s_topmargin", 15)),
                   mmToPt(number("s_bottommargin", 10)), m.left, m.right};
    if (showgrid) {
      GridSettings gs;
      gs.page = g;
      gs.major = parseColour(setting("col_gridMajor"), {0.8, 0.8, 0.8, 1});
      gs.minor = parseColour(setting("col_gridMinor"), {0.9, 0.9, 0.9, 1});
      gs.majorThick = number("s_gridMajorThick", 0.4);
      gs.minorThick = number("s_gridMinorThick", 0.2);
      gs.divisions = static_cast<int>(number("s_gridMinorDivisions", 5));
      gs.inches = setting("fcb_gridUnits").value_or("") == "in";
      gs.offset = setting("fcb_gridOffset").value_or("page");
      drawGrid(cr, gs);
    }
    if (showguides) {
      GuideSettings s;
      s.page = g;
      auto [headerMm, headerSize] = content_ ? content_->header() : std::pair(0.0, 0.0);
      s.headerPos = mmToPt(headerMm);
      s.headerFontSize = texPtToPt(headerSize);
      s.lineSpacing = texPtToPt(number("s_linespacing", 12));
      s.footerPos = texPtToPt(number("s_footerposition", 0));
      s.fontSize = texPtToPt(number("s_fontsize", 10));
      s.doubleColumn = flag("c_doublecolumn", false);
      s.colGutter = mmToPt(number("s_colgutterfactor", 4));
      s.xrCentre = setting("r_xrpos").value_or("") == "centre";
      s.centreColWidth = texPtToPt(number("s_centreColWidth", 0));
      s.xrGutterWidth = texPtToPt(number("s_xrGutterWidth", 0));
      s.marginalVerses = flag("c_marginalverses", false);
      s.columnShift = texPtToPt(number("s_columnShift", 0));
      s.marginVrsPosn = setting("fcb_marginVrsPosn").value_or("");
      drawGuides(cr, s);
    }
  }
  if (!parlocs_) return;
  if (showAdjOverlay && content_) {
    std::string book;
    AdjList* list = nullptr;
    for (const auto& [par, rect] : parlocs_->getParas(index)) {
      // A paragraph without a reference keeps the book of the one before it, which avoids a
      // needless lookup; it gets no hint itself. The adjustment list is fetched only when the book
      // changes.
      std::string bk = par->ref.empty() ? book : upper3(par->ref);
      if (bk.empty()) continue;
      if (bk != book) {
        book = bk;
        list = content_->adjlist(book);
      }
      if (!list || par->ref.empty()) continue;
      std::optional<AdjInfo> info = list->getinfo(adjust::adjRef(par->ref, par->parnum.value_or(1)));
      if (!info) continue;
      // Paragraph positions count up from the foot of the page while cairo counts down from the
      // top, so each height is taken from H: on a page 800 high, ystart 700 becomes 100. A missing
      // baseline counts as 12.
      HintBox box{rect->xstart, H - rect->ystart, rect->xend, H - rect->yend, par->baseline > 0 ? par->baseline : 12};
      drawHints(cr, box, adjust::stretchLines(info->stretch), info->expand);
    }
  }
  if (showParaBoxes) {
    std::vector<RectPtr> rects;
    for (const auto& [par, rect] : parlocs_->getParas(index)) rects.push_back(rect);
    drawParaBoxes(cr, rects, H);
  }
  if (showAnalysis) {
    if (spaceThreshold == 0) {
      std::vector<BadSpace> mine;
      // The widest spaces were found for the whole document, so those of this page are picked out
      // here.
      for (const BadSpace& b : widest_)
        if (b.pnum == index) mine.push_back(b);
      drawSpaces(cr, mine);
    } else {
      drawSpaces(cr, parlocs_->getbadspaces(index, spaceThreshold, flag("c_letterSpacing", false) ? charThreshold : 0));
    }
    drawCollisions(cr, parlocs_->getcollisions(index));
    drawRivers(cr, parlocs_->getrivers(index, rivers));
  }
}

// ---- switches ----

bool PDFContentViewer::setOption(std::string_view name, bool value) {
  // Returns false for an unknown name, without redrawing, so the caller can try it elsewhere.
  if (name == "showguides")
    showguides = value;
  else if (name == "showgrid")
    showgrid = value;
  else
    return false;
  if (doc_) show_pdf(std::nullopt, false);
  return true;
}

void PDFContentViewer::setShowAdjOverlay(bool on) {
  showAdjOverlay = on;
  if (doc_) show_pdf(std::nullopt, false);
}

void PDFContentViewer::setShowParaBoxes(bool on) {
  showParaBoxes = on;
  if (doc_) show_pdf(std::nullopt, false);
}

// Switching on needs a fresh load, since the analysis may not have run for the current model.
// Switching off just redraws. A spaceEms of 0 selects the widest spaces, and it has to be set
// before the load, which reads it.
void PDFContentViewer::setShowAnalysis(bool on, double spaceEms) {
  showAnalysis = on;
  spaceThreshold = spaceEms;
  if (!doc_) return;
  if (on) {
    LoadOptions o;
    o.rtl = rtl_mode;
    o.isdiglot = isdiglot;
    o.iscurrent = true;
    // Taken before the load, because events handled during the analysis may move to another page.
    int keep = currentIndex_.value_or(1);
    load_parlocs(parlocfile_, rtl_mode);
    show_pdf(keep);
    return;
  }
  show_pdf(std::nullopt, false);
}

// ---- page numbers and navigation ----

std::tuple<int, int, int> PDFContentViewer::minmaxnumpages() const {
  pagenav::PageNumbers pn = pageNumbers();
  // Without folios the pages count from 1: none lie before page 1.
  if (pn.empty()) return doc_ ? std::tuple(1, numpages_, numpages_) : std::tuple(0, 0, 0);
  return pn.minmax(numpages_);
}

int PDFContentViewer::getpnum(int n, int d) const {
  if (!parlocs_) return n;
  return pageNumbers().indexOf(currentPage_).value_or(d);
}

int PDFContentViewer::closestpnum(int pg) const { return pageNumbers().closest(pg); }

// Turns a folio into an index; a folio that the model does not know is passed back as it is.
int PDFContentViewer::pageIndexFor(int pnum) const { return pageNumbers().indexOf(pnum).value_or(pnum); }

void PDFContentViewer::seekUFpage(std::string_view direction) {
  if (!doc_ || allPages_.empty()) return;
  // In right-to-left use the buttons swap roles, so the direction is compared with what "next"
  // stands for there.
  bool forward = direction == preview::swap4rtl("next", rtl_mode, host_.language());
  if (std::optional<int> to = pagenav::seek(allPages_, currentIndex_.value_or(1), forward, ufCurrIndex_)) show_pdf(*to);
}

// Rebuilds the list of issue pages and the state of the buttons from the current settings, so it
// is called after loads, page changes and reprints alike. The list holds indexes, ready for
// show_pdf.
void PDFContentViewer::updatePageNavigation() {
  PDFFileViewer::updatePageNavigation();
  if (!content_) return;
  const std::string lang = host_.language();
  pagenav::PageNumbers pn = pageNumbers();
  pagenav::IssueSources src{content_->underfilledPages(), spacepages_, collisionpages_, riverpages_};
  pagenav::IssueSwitches on{flag("c_layoutAnalysis", false), flag("c_findUnbalanced", false),
                            flag("c_findCollisions", false), flag("c_findWhitespace", false),
                            flag("c_findRivers", false)};
  allPages_ = pagenav::issueIndexes(src, on, pn);
  // The list may have shrunk since the last call: position 6 in a list that now has four entries
  // becomes 3.
  if (!allPages_.empty()) ufCurrIndex_ = std::clamp(ufCurrIndex_, 0, static_cast<int>(allPages_.size()) - 1);
  host_.setSensitive("bx_seekPage", !allPages_.empty());

  for (const char* action : {"first", "previous", "next", "last"}) {
    std::string id = std::string("btn_page_") + action;
    auto base = std::find_if(baseTooltips_.begin(), baseTooltips_.end(), [&](const auto& p) { return p.first == id; });
    // The first text seen for a button is kept, and the mirrored tooltip is derived from it on
    // each call. Reading the button again would mirror text that was mirrored already.
    if (base == baseTooltips_.end()) base = baseTooltips_.insert(baseTooltips_.end(), {id, content_->tooltip(id)});
    content_->setTooltip(id, pagenav::mirroredTooltip(base->second, action, preview::swap4rtl(action, rtl_mode, lang)));
  }
  const int current = currentIndex_.value_or(1);
  auto [prevOn, nextOn] = pagenav::seekSensitivity(allPages_, current, numpages_, preview::mirrors(rtl_mode, lang));
  pagenav::TooltipData d;
  d.issues = &allPages_;
  d.spaces = {spacepages_.begin(), spacepages_.end()};
  d.collisions = {collisionpages_.begin(), collisionpages_.end()};
  d.rivers = {riverpages_.begin(), riverpages_.end()};
  d.current = current;
  d.reversed = rtl_mode || lang == "ar_SA";
  for (const char* action : {"previous", "next"}) {
    std::string id = std::string("btn_seekPage2fill_") + action;
    host_.setSensitive(id, std::string_view(action) == "previous" ? prevOn : nextOn);
    content_->setTooltip(id, pagenav::seekTooltip(preview::swap4rtl(action, rtl_mode, lang), d, pn));
  }
}

// ---- clicks ----

PDFContentViewer::Hit PDFContentViewer::get_parloc(int posn, double x, double y) const {
  Hit hit;
  // A posn of -1 means the click hit no page box. The zoom is checked because it divides the
  // coordinates below.
  if (posn < 0 || std::size_t(posn) >= boxPage_.size() || zoom_ <= 0) return hit;
  hit.pageIndex = boxPage_[posn];
  if (!parlocs_) return hit;
  // Undoes the zoom and turns the height round to count from the foot: at zoom 2 on a page 800
  // high, a click at (100, 300) is looked up at (50, 650).
  PosHit found = parlocs_->findPos(hit.pageIndex, x / zoom_, psize_.second - y / zoom_);
  hit.item = found.entry;
  hit.dest = found.dest;
  return hit;
}

std::string PDFContentViewer::bookOf(const std::string& ref) const { return upper3(ref); }

bool PDFContentViewer::on_button_release(GdkEventButton* ev) {
  GtkWidget* from = gtk_get_event_widget(reinterpret_cast<GdkEvent*>(ev));
  int posn = -1;
  // The event may come from a widget inside the box, such as the image, so ancestors count as
  // well.
  for (std::size_t i = 0; i < pageBoxes_.size(); ++i)
    if (from == pageBoxes_[i] || (from && gtk_widget_is_ancestor(from, pageBoxes_[i]))) posn = static_cast<int>(i);
  const bool ctrl = ev->state & GDK_CONTROL_MASK, shift = ev->state & GDK_SHIFT_MASK;
  adjust::ClickResult what = adjust::clickAction(ev->button, ctrl, shift);
  if (ev->button == 2) {
    // The base class must see the release in any case, or a pan begun with this button would not
    // end, even when the click also resets a paragraph.
    PDFFileViewer::on_button_release(ev);  // ends panning
    if (what.what == adjust::Click::ResetPara) {
      Hit hit = get_parloc(posn, ev->x, ev->y);
      if (hit.item && !hit.item->isFigure()) resetAdjustments("para", hit);
    }
    return true;
  }
  if (posn < 0) return false;
  Hit hit = get_parloc(posn, ev->x, ev->y);
  // Direct click actions come before the menu and need a paragraph whose book has an adjustment
  // list. If that fails, a right click still goes on to the menu.
  if (what.what == adjust::Click::Action && hit.item && !hit.item->isFigure() && content_ &&
      content_->adjlist(bookOf(hit.item->ref))) {
    paragraphAction(hit, what.action);
    return true;
  }
  if (ev->button != 3) return false;
  std::vector<adjust::MenuEntry> model = menuFor(hit);
  if (model.empty()) return false;
  showMenu(model, hit, ev);
  return true;
}

// Gathers the state of the entry under the pointer and lets the adjust functions build the menu
// from it. An empty result means no menu, and the click is then left unhandled.
std::vector<adjust::MenuEntry> PDFContentViewer::menuFor(const Hit& hit) {
  if (!hit.item || !content_) return {};
  reprint_->touch();
  if (hit.item->isFigure()) {
    adjust::PicMenuInput in;
    in.ref = adjust::pictureRef(hit.item->ref);
    in.listLoaded = content_->hasPictureList();
    if (std::optional<ContentHost::PicFields> f = in.listLoaded ? content_->picture(in.ref) : std::nullopt) {
      in.found = true;
      in.frame = f->frame;
      in.pgpos = f->pgpos;
      in.mirror = f->mirror;
    }
    in.broadcast = refBroadcastAvailable();
    in.autoUpdate = flag("c_updatePDF", false);
    return adjust::pictureMenu(in);
  }
  auto par = std::dynamic_pointer_cast<ParInfo>(hit.item);
  AdjList* list = par ? content_->adjlist(bookOf(par->ref)) : nullptr;
  // A reference without "." or ":" names no verse, so there is no place in the adjustment list to
  // work on.
  if (!list || par->ref.find_first_of(".:") == std::string::npos) return {};
  const std::string adjref = adjust::adjRef(par->ref, par->parnum.value_or(1));
  std::optional<AdjInfo> info = list->getinfo(adjref, true);
  if (!info) return {};
  adjust::ParaMenuInput in;
  in.ref = par->ref;
  in.parnum = par->parnum.value_or(1);
  in.marker = par->mrk;
  in.stretch = info->stretch;
  in.percent = info->expand;
  in.lines = par->lines;
  in.limits = limits;
  in.custom = custom_;
  in.triggers = list->getTriggers(adjref);
  in.doubleColumn = flag("c_doublecolumn", true);
  // Only the number of pages matters here, so the reading direction is given as false. A page
  // standing alone offers no reset for the spread.
  in.spreadReset = spread_mode && pagenav::get_spread(hit.pageIndex, numpages_, false).size() == 2;
  in.diglot = flag("c_diglot", false);
  in.markerKnown = content_->markerKnown(par->mrk);
  in.broadcast = refBroadcastAvailable();
  in.autoUpdate = flag("c_updatePDF", false);
  return adjust::paragraphMenu(in);
}

namespace {

// Builds one level of the menu and calls itself for submenus. Items without an action or children,
// such as headings, get no handler.
GtkWidget* buildMenu(const std::vector<adjust::MenuEntry>& model, PDFContentViewer* viewer,
                     const PDFContentViewer::Hit& hit) {
  GtkWidget* menu = gtk_menu_new();
  for (const adjust::MenuEntry& e : model) {
    GtkWidget* mi = nullptr;
    switch (e.kind) {
      case adjust::MenuEntry::Kind::Separator:
        mi = gtk_separator_menu_item_new();
        break;
      case adjust::MenuEntry::Kind::Check:
        mi = gtk_check_menu_item_new();
        // Set before the handler is connected below: GTK emits "activate" when the state changes,
        // which would otherwise run the action while the menu is being built.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), e.checked);
        break;
      default:
        mi = gtk_menu_item_new();
        break;
    }
    if (e.kind != adjust::MenuEntry::Kind::Separator) {
      GtkWidget* label = gtk_label_new(nullptr);
      // The label is read as Pango markup, so a plain "&" or "<" must already be escaped in the
      // menu entry.
      gtk_label_set_markup(GTK_LABEL(label), e.label.c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_container_add(GTK_CONTAINER(mi), label);
      gtk_widget_set_sensitive(mi, e.sensitive);
      if (!e.tooltip.empty()) gtk_widget_set_tooltip_text(mi, e.tooltip.c_str());
    }
    if (e.kind == adjust::MenuEntry::Kind::Submenu) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(mi), buildMenu(e.children, viewer, hit));
    } else if (!e.action.empty()) {
      auto* choice = new MenuChoice{viewer, e, hit};
      // The item owns the choice, which is freed along with the menu.
      g_object_set_data_full(G_OBJECT(mi), "vellumix-choice", choice,
                             +[](gpointer p) { delete static_cast<MenuChoice*>(p); });
      g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer) {
                         auto* c = static_cast<MenuChoice*>(g_object_get_data(G_OBJECT(item), "vellumix-choice"));
                         // The menu may go while the action runs: take a copy.
                         MenuChoice copy = *c;
                         copy.viewer->activate(copy.entry, copy.hit);
                       }),
                       nullptr);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
  }
  return menu;
}

}  // namespace

void PDFContentViewer::showMenu(const std::vector<adjust::MenuEntry>& model, const Hit& hit, GdkEventButton* ev) {
  // The last menu is kept after use, as its items are still needed while an action runs; it goes
  // when the next one opens or the viewer ends.
  if (menu_) gtk_widget_destroy(menu_);
  menu_ = buildMenu(model, this, hit);
  gtk_widget_show_all(menu_);
  gtk_menu_popup_at_pointer(GTK_MENU(menu_), reinterpret_cast<GdkEvent*>(ev));
}

// Redraws at once so that the hints show the new adjustment, although the PDF itself changes only
// with the reprint requested after it.
void PDFContentViewer::changed() {
  if (doc_) show_pdf(std::nullopt, false);
  reprint_->hit(number("s_autoupdatedelay", 3.0), flag("c_updatePDF", false));
}

void PDFContentViewer::paragraphAction(const Hit& hit, adjust::ParaAction a) {
  // A figure or an empty hit casts to null, and the action then ends without a change.
  auto par = std::dynamic_pointer_cast<ParInfo>(hit.item);
  AdjList* list = par && content_ ? content_->adjlist(bookOf(par->ref)) : nullptr;
  if (!list) return;
  adjust::applyParaAction(*list, adjust::adjRef(par->ref, par->parnum.value_or(1)), par->mrk, a, limits);
  changed();
}

void PDFContentViewer::resetAdjustments(const std::string& scope, const Hit& hit) {
  auto par = std::dynamic_pointer_cast<ParInfo>(hit.item);
  AdjList* list = par && content_ ? content_->adjlist(bookOf(par->ref)) : nullptr;
  if (!list || !parlocs_) return;
  // The spread serves to choose pages, not to lay them out, so its order does not matter and the
  // direction is given as false.
  std::vector<int> spread = pagenav::get_spread(hit.pageIndex, numpages_, false);
  adjust::removeRows(*list, adjust::resetPairs(*parlocs_, scope, hit.pageIndex, spread, par));
  changed();
}

// Entries are matched by action name. The first group works without an entry under the pointer;
// the rest need both the content host and a hit, and then part into paragraphs and pictures.
void PDFContentViewer::activate(const adjust::MenuEntry& e, const Hit& hit) {
  using adjust::ParaAction;
  static const std::pair<std::string_view, ParaAction> paraActions[] = {
      {"shrink_paragraph", ParaAction::ShrinkLine}, {"expand_paragraph", ParaAction::ExpandLine},
      {"shrink_text", ParaAction::ShrinkText},      {"expand_text", ParaAction::ExpandText},
      {"shrink_both", ParaAction::ShrinkBoth},      {"expand_both", ParaAction::ExpandBoth},
  };
  for (const auto& [name, a] : paraActions)
    if (e.action == name) return paragraphAction(hit, a);
  if (e.action == "reset") return resetAdjustments(e.arg, hit);
  if (e.action == "fit") {
    set_zoom_fit_to_screen(true);
    show_pdf(std::nullopt, false);
    return;
  }
  if (e.action == "update_pdf") {
    if (content_) content_->print();
    updatePageNavigation();
    return;
  }
  if (e.action == "broadcast") return on_broadcast_ref(e.arg);
  if (!content_ || !hit.item) return;
  if (e.action == "extension") {
    host_.status(f_("Custom action selected: {0}", {{"0", e.arg}}));
    return;
  }
  auto par = std::dynamic_pointer_cast<ParInfo>(hit.item);
  if (par) {
    if (e.action == "trigger") {
      AdjList* list = content_->adjlist(bookOf(par->ref));
      // The extension is looked up again by its id, and the choice is dropped if it is no longer
      // in the list.
      auto entry = std::find_if(custom_.begin(), custom_.end(), [&](const UIExtension& x) { return x.id == e.arg; });
      if (!list || entry == custom_.end()) return;
      // The menu shows the state before the click, so the opposite of checked is what is wanted
      // now.
      list->addTrigger(adjust::adjRef(par->ref, par->parnum.value_or(1)), entry->content, !e.checked);
      changed();
    } else if (e.action == "speed_slice") {
      content_->speedSlice(par->ref);
      reprint_->hit(number("s_autoupdatedelay", 3.0), flag("c_updatePDF", false));
    } else if (e.action == "edit_style") {
      adjust::RefParts parts = adjust::splitRef(par->ref);
      // Column "L" counts as the main side and is held as no side at all, so that it compares
      // equal to a currpref_ that was not set.
      std::optional<std::string> side = parts.column == "L" ? std::nullopt : std::optional(parts.column);
      std::optional<std::string> switchTo;
      if (side != currpref_) {
        if (currpref_) content_->print();
        switchTo = side;
        currpref_ = side;
      }
      content_->editStyle(e.arg, switchTo);
    }
    return;
  }
  // Pictures.
  const std::string anchor = adjust::pictureRef(hit.item->ref);
  std::optional<ContentHost::PicFields> pic = content_->picture(anchor);
  if (!pic) return;
  const double delay = number("s_autoupdatedelay", 3.0);
  const bool autoUpdate = flag("c_updatePDF", false);
  if (e.action == "edit_anchor") {
    if (std::optional<std::string> now = content_->askAnchor(anchor)) {
      content_->setPictureField(anchor, "anchor", *now);
      std::string bare = *now;
      bare.erase(std::remove(bare.begin(), bare.end(), ' '), bare.end());
      // The entry is shared with the page model, so a later click finds the new anchor before any
      // reprint: "JHN 3.16" becomes "JHN3.16-preverse".
      hit.item->ref = bare + "-preverse";
      reprint_->hit(delay, autoUpdate);
    }
  } else if (e.action == "frame") {
    content_->setPictureField(anchor, "size", e.arg);
    content_->setPictureField(anchor, "pgpos", adjust::framePosition(e.arg));
    if (e.arg == "col") reprint_->hit(delay, autoUpdate);
  } else if (e.action == "vpos" || e.action == "hpos") {
    std::string code = e.action == "vpos" ? adjust::withVpos(pic->frame, pic->pgpos, e.arg)
                                          : adjust::withHpos(pic->frame, pic->pgpos, e.arg);
    content_->setPictureField(anchor, "pgpos", code);
    reprint_->hit(delay, autoUpdate);
  } else if (e.action == "mirror") {
    content_->setPictureField(anchor, "mirror", e.arg);
    reprint_->hit(delay, autoUpdate);
  } else if (e.action == "shrink_pic" || e.action == "grow_pic") {
    auto fig = std::dynamic_pointer_cast<FigInfo>(hit.item);
    // The picture grows or shrinks by one line of text, so the step follows the line spacing,
    // turned from TeX points into PDF points.
    double points = overlays::texPtToPt(number("s_linespacing", 12)) * (e.action == "grow_pic" ? 1 : -1);
    double scale = parseNumber(pic->scale).value_or(1);
    // No new scale, or an entry that is not a figure, leaves the picture alone and asks for no
    // reprint. A scale that cannot be read counts as 1.
    if (auto next = fig ? adjust::grownScale(scale, fig->size.second, points) : std::nullopt) {
      content_->setPictureField(anchor, "scale", next->first);
      reprint_->hit(delay, autoUpdate);
    }
  } else if (e.action == "details") {
    content_->showPictureDetails(anchor);
  } else if (e.action == "edit_fig_style") {
    content_->editStyle("fig", std::nullopt);
  }
}

}  // namespace vellumix
