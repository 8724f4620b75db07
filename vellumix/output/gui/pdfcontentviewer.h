// The content tab of the preview: the typeset PDF with its page model (the
// paragraph locations of the print), the layout analysis of its XDV file
// when asked, the PDF's outline in a tree beside it, single pages or
// two-page spreads, and the layers drawn over each page (output/overlays.h):
// grid, guides, adjustment hints, paragraph boxes, wide spaces, collisions
// and rivers.  Its page field speaks printed page numbers; the issue-seek
// buttons step through the pages with layout problems.  A click on a
// paragraph shrinks or expands it (output/adjactions.h) and a right click
// opens its menu; the change goes into the book's adjustment list, the page
// is redrawn and, with automatic update on, the print runs again after a
// quiet delay.
//
// The viewer reaches the window through PreviewHost and ContentHost.  It
// runs on the GUI thread; only the layout analysis runs on a worker thread
// while the viewer turns the main loop, so the window stays responsive.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/output/adjactions.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/output/pagenav.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/output/uiextensions.h"

typedef struct _GtkTreeView GtkTreeView;
typedef struct _GtkTreeStore GtkTreeStore;

namespace vellumix {

class AdjList;

// What the content viewer needs of the window beyond PreviewHost.
class ContentHost {
 public:
  virtual ~ContentHost() = default;
  // A setting's text; none when the window has no such setting.
  virtual std::optional<std::string> setting(std::string_view id) = 0;
  // Writes a setting without marking the configuration changed.
  virtual void writeSetting(std::string_view id, const std::string& text) = 0;
  // The book's adjustment list, or null.
  virtual AdjList* adjlist(const std::string& book) = 0;
  // The printed page numbers the last run's log called underfilled.
  virtual std::vector<int> underfilledPages() = 0;
  // The running header's position from the page top (mm) and its font size (points).
  virtual std::pair<double, double> header() = 0;
  // The configuration folder (where UIExtensions.json is read).
  virtual std::filesystem::path configFolder() = 0;
  virtual void setTooltip(std::string_view id, const std::string& markup) = 0;
  virtual std::string tooltip(std::string_view id) = 0;
  // The Print action.
  virtual void print() = 0;
  // Whether the stylesheet knows the marker; opening the style editor on
  // it, first switching to a diglot side's view when `switchTo` names one.
  virtual bool markerKnown(const std::string& marker) = 0;
  virtual void editStyle(const std::string& marker, const std::optional<std::string>& switchTo) = 0;
  // The slice-for-speed dialog for a paragraph reference, then the pause of
  // the layout-only mode.
  virtual void speedSlice(const std::string& ref) = 0;

  // The first picture anchored at `anchor` ("GEN 1.1").
  struct PicFields {
    std::string frame = "col", pgpos = "tl", mirror, scale = "1";
  };
  virtual bool hasPictureList() = 0;
  virtual std::optional<PicFields> picture(const std::string& anchor) = 0;
  virtual void setPictureField(const std::string& anchor, const std::string& field, const std::string& value) = 0;
  // The new-anchor dialog: the new anchor, or none when not confirmed.
  virtual std::optional<std::string> askAnchor(const std::string& anchor) = 0;
  virtual void showPictureDetails(const std::string& anchor) = 0;
};

class PDFContentViewer : public PDFFileViewer {
 public:
  PDFContentViewer(PreviewHost& host, GtkWidget* box);
  ~PDFContentViewer() override;

  // Connects the window: its services and the outline tree (either may be null).
  void attach(ContentHost* content, GtkTreeView* tv);

  bool loadnshow(const std::optional<std::filesystem::path>& fname, const LoadOptions& opts) override;
  void clear(GtkWidget* window = nullptr) override;
  void show_pdf(std::optional<int> cpage = std::nullopt, bool setpnum = true) override;
  bool setOption(std::string_view name, bool value) override;
  void setShowAdjOverlay(bool on) override;
  void setShowParaBoxes(bool on) override;
  void setShowAnalysis(bool on, double spaceEms) override;
  void settingsChanged() override;
  std::tuple<int, int, int> minmaxnumpages() const override;
  int getpnum(int n, int d) const override;
  int closestpnum(int pg) const override;
  int pageIndexFor(int pnum) const override;
  void seekUFpage(std::string_view direction) override;
  void updatePageNavigation() override;
  bool on_button_release(GdkEventButton* ev) override;
  std::filesystem::path parlocs() const override { return parlocfile_; }

  // Reads the page model (and the analysis when it is on); a missing file
  // gives an empty model.
  void load_parlocs(const std::filesystem::path& fname, bool rtl);
  // Reads the page model again with the layout analysis of the XDV beside
  // the `.parlocs` file, on a worker thread, turning the main loop until it
  // ends; false when the analysis failed.
  bool load_analysis(const std::filesystem::path& fname);
  // Reads UIExtensions.json again when the configuration folder changed or
  // `force`.
  void loadUIExtensions(bool force = false);

  // The page index and item under a point of the page box at `posn` (-1:
  // outside the boxes), the point in window pixels of that box.
  struct Hit {
    EntryPtr item;
    int pageIndex = 0;
    std::optional<std::string> dest;
  };
  Hit get_parloc(int posn, double x, double y) const;
  // The model of the menu a right click at the hit would open.
  std::vector<adjust::MenuEntry> menuFor(const Hit& hit);
  // Does what a menu entry says for the hit.
  void activate(const adjust::MenuEntry& entry, const Hit& hit);
  // A paragraph action on the hit's paragraph: writes its adjustment list,
  // redraws and starts the delayed print.
  void paragraphAction(const Hit& hit, adjust::ParaAction a);
  void resetAdjustments(const std::string& scope, const Hit& hit);

  const Paragraphs* model() const { return parlocs_.get(); }
  Paragraphs* model() { return parlocs_.get(); }
  const std::vector<UIExtension>& customEntries() const { return custom_; }
  const std::vector<int>& issuePages() const { return allPages_; }
  adjust::Reprint& reprint() { return *reprint_; }
  GtkTreeStore* outline() const { return outline_; }
  // The context menu last shown, or null.
  GtkWidget* menu() const { return menu_; }
  // Page boxes in child order.
  const std::vector<GtkWidget*>& pageBoxes() const { return pageBoxes_; }

  // Overlay switches (guides and grid come through setOption).
  bool showguides = false, showgrid = false;
  bool showAdjOverlay = true, showParaBoxes = false, showAnalysis = false;
  double spaceThreshold = 0;  // wide-space threshold in ems; 0: the document's widest spaces choose it
  double charThreshold = 0;
  RiverParams rivers;
  adjust::Limits limits;
  bool isdiglot = false;

 private:
  bool loadModel(const std::filesystem::path& fname, bool rtl, bool analyse);
  std::vector<PageOverlay> overlaysFor(int index);
  void drawOverlays(int index, cairo_t* cr);
  void fillOutline();
  pagenav::PageNumbers pageNumbers() const;
  std::optional<std::string> setting(std::string_view id) const;
  double number(std::string_view id, double dflt) const;
  bool flag(std::string_view id, bool dflt) const;
  void showMenu(const std::vector<adjust::MenuEntry>& model, const Hit& hit, GdkEventButton* ev);
  void changed();
  std::string bookOf(const std::string& ref) const;

  ContentHost* content_ = nullptr;
  GtkTreeView* toctv_ = nullptr;
  GtkTreeStore* outline_ = nullptr;
  std::filesystem::path parlocfile_;
  std::unique_ptr<Paragraphs> parlocs_;
  std::vector<BadSpace> widest_;  // the document's widest spaces, found once per analysis
  std::vector<int> spacepages_, collisionpages_, riverpages_;
  std::vector<int> allPages_;
  std::vector<int> boxPage_;  // the page index each page box shows
  int ufCurrIndex_ = 0;
  std::vector<UIExtension> custom_;
  std::optional<std::filesystem::path> customFrom_;
  std::optional<std::string> currpref_;  // the diglot side last edited
  std::unique_ptr<adjust::Reprint> reprint_;
  std::vector<std::pair<std::string, std::string>> baseTooltips_;
  GtkWidget* menu_ = nullptr;
  bool loading_ = false;  // a page model is being read on a worker
};

}  // namespace vellumix
