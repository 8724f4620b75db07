// The image-set picker: an installed image set shown as a grid of
// thumbnails, narrowed by artist series, keywords and a reference range,
// sorted by reference or popularity, from which the user selects pictures.
//
// The dialog and its widgets come from the UI definition (dlg_imagePicker:
// ecb_artPictureSet, r_imgSort_ref/_pop, t_artSearch, t_artRefRange,
// btn_imgRefresh, the artist list over ls_artists, the grid box_images, the
// information labels l_img*, l_artStatusLine and btn_imgClearSelection).  A
// picker connects its own handlers to them while it lives and lets go of
// them when it goes, so the window makes a new one each time the user asks.
// What to show and in which order is decided by editors/picselect.h; this
// class only puts it on the screen.  GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/editors/picselect.h"

typedef struct _GObject GObject;
typedef struct _GtkWidget GtkWidget;

namespace vellumix {

class UiPort;
class ViewModel;

// What the picker needs of the window.
struct ThumbnailHost {
  ViewModel* view = nullptr;  // the chosen books and their references, rights data, errors
  UiPort* ui = nullptr;       // the picker's widgets by id
  // The UI definition's objects by id (null when there is none).
  std::function<GObject*(std::string_view)> object;
  // Runs the image-set install dialog (no image set installed yet).
  std::function<void()> installImageSet;
  // Runs the dialog modally and answers its response (tests answer here).
  std::function<int(GtkWidget* dialog)> runDialog;
  std::string lang = "en";  // the interface language
};

class ThumbnailDialog {
 public:
  // The tile size, in pixels: a thumbnail's longer side.
  static constexpr int TileSize = 100;

  ThumbnailDialog(GtkWidget* dialog, ThumbnailHost host, GtkWidget* grid, int columns);
  ~ThumbnailDialog();
  ThumbnailDialog(const ThumbnailDialog&) = delete;
  ThumbnailDialog& operator=(const ThumbnailDialog&) = delete;

  // Shows the picker on the chosen image set (else the first installed one,
  // after offering to install one when none is); the selection on OK, none
  // when cancelled or when no image set is installed.
  std::optional<std::vector<SelectedImage>> run();

  // Loads the installed set `name`: its artist list and its tiles, then
  // refreshes.  Nothing for a set that is not installed.
  void set_imageset(const std::string& name);
  void add_artist(const std::string& code);
  void remove_artist(const std::string& code);
  // The keyword filter from the text's words; the range text.  Both wait
  // for Refresh.
  void set_filter(std::string_view text);
  void set_reflist(std::string_view text);
  // Reads the range and fills the grid with the pictures that pass.
  void refresh();
  // Unselects every picture.
  void clear();
  // The pointer on a picture: its id, artist, title, keywords and references.
  void showInfo(const std::string& id);

  // What the grid shows, in order.
  const std::vector<std::string>& shownIds() const { return shown_; }
  // The tile of picture `id` (a toggle button), null when the set has none.
  GtkWidget* tile(const std::string& id) const;
  const ImageSelection& selection() const { return selection_; }
  const std::optional<ImageSet>& imageSet() const { return set_; }

  // A tile's toggle (its signal handler calls it).
  struct Tile;
  void onTileToggled(const std::string& id, bool on);

 private:
  void connect(std::string_view id, const char* signal, void* callback);
  void fillArtists();
  void setTileImage(Tile& t);
  void onArtistToggled(const std::string& path);
  void removeTiles();
  void setRefreshable(bool on);

  GtkWidget* dialog_;
  ThumbnailHost host_;
  GtkWidget* grid_;
  int columns_;
  ImageFilter filter_;
  std::string refText_;
  std::optional<ImageSet> set_;
  std::map<std::string, std::unique_ptr<Tile>> tiles_;
  std::vector<std::string> shown_;
  ImageSelection selection_;
  std::vector<std::pair<GObject*, unsigned long>> handlers_;
  bool clearing_ = false;
};

}  // namespace vellumix
