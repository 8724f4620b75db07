// The image-set picker's window side: the handlers it connects to the
// dialog's widgets, the tiles of the grid and their thumbnails.
#include "vellumix/editors/gui/thumbnaildialog.h"

#include <gtk/gtk.h>

#include <system_error>

#include "markweft/ustring.h"
#include "vellumix/model/setting.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {

namespace fs = std::filesystem;

// One picture's toggle button; the picker holds a reference, so a tile
// taken off the grid by a refresh lives on with its thumbnail.
struct ThumbnailDialog::Tile {
  ThumbnailDialog* owner = nullptr;
  std::string id;
  fs::path path;
  // The tile's own reference, taken when set_imageset creates the button and dropped when the set
  // changes or the picker goes. The grid holds another while the tile is shown.
  GtkWidget* button = nullptr;
  // Set once the picture has been tried, whether or not it loaded, so refresh reads each file at
  // most once.
  bool loaded = false;
};

namespace {

void tileToggled(GtkToggleButton* b, gpointer data) {
  auto* t = static_cast<ThumbnailDialog::Tile*>(data);
  t->owner->onTileToggled(t->id, gtk_toggle_button_get_active(b));
}

// Returns FALSE so that GTK carries on with its own handling of the pointer entering the button.
gboolean tileEntered(GtkWidget*, GdkEvent*, gpointer data) {
  auto* t = static_cast<ThumbnailDialog::Tile*>(data);
  t->owner->showInfo(t->id);
  return FALSE;
}

// The whole text of the entry: -1 means up to the end. GTK hands over a fresh copy, which has to
// be freed here.
std::string entryText(GtkEditable* e) {
  gchar* s = gtk_editable_get_chars(e, 0, -1);
  std::string text = s ? s : "";
  g_free(s);
  return text;
}

// The picture file of each image id in the set's "images" folder.
std::map<std::string, fs::path> imageFiles(const fs::path& folder) {
  std::map<std::string, fs::path> res;
  std::error_code ec;
  // With the error code nothing is thrown: a set without an "images" folder gives an empty map.
  for (fs::directory_iterator it(folder / "images", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string ext = markweft::lowerAscii(it->path().extension().string());
    // The extension is compared in lower case, so "CD00004.JPG" counts, while the id keeps the
    // case of the file's stem. Two files with the same stem share one entry, and the one read last
    // stays.
    if ((ext == ".jpg" || ext == ".tif") && it->is_regular_file(ec)) res[it->path().stem().string()] = it->path();
  }
  return res;
}

}  // namespace

// At least one column, because refresh divides by columns_. The body must go through host_, since
// the parameter has been moved from by then. The plus before each lambda turns it into a plain
// function pointer, which GTK can call with the picker as its last argument.
ThumbnailDialog::ThumbnailDialog(GtkWidget* dialog, ThumbnailHost host, GtkWidget* grid, int columns)
    : dialog_(dialog), host_(std::move(host)), grid_(grid), columns_(columns > 0 ? columns : 1) {
  if (grid_) g_object_ref(grid_);
  connect("t_artSearch", "changed", reinterpret_cast<void*>(+[](GtkEditable* e, gpointer self) {
            static_cast<ThumbnailDialog*>(self)->set_filter(entryText(e));
          }));
  connect("t_artRefRange", "changed", reinterpret_cast<void*>(+[](GtkEditable* e, gpointer self) {
            static_cast<ThumbnailDialog*>(self)->set_reflist(entryText(e));
          }));
  connect("btn_imgRefresh", "clicked", reinterpret_cast<void*>(+[](GtkButton*, gpointer self) {
            static_cast<ThumbnailDialog*>(self)->refresh();
          }));
  connect("btn_imgClearSelection", "clicked", reinterpret_cast<void*>(+[](GtkButton*, gpointer self) {
            static_cast<ThumbnailDialog*>(self)->clear();
          }));
  // A radio button emits "toggled" when it goes on and when it goes off, so this one handler
  // serves both sort orders.
  connect("r_imgSort_pop", "toggled", reinterpret_cast<void*>(+[](GtkToggleButton*, gpointer self) {
            static_cast<ThumbnailDialog*>(self)->refresh();
          }));
  connect("ecb_artPictureSet", "changed", reinterpret_cast<void*>(+[](GtkComboBox* c, gpointer self) {
            gchar* name = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(c));
            // The text is null or empty while no row is active, and the current set then stays.
            if (name && *name) static_cast<ThumbnailDialog*>(self)->set_imageset(name);
            g_free(name);
          }));
  connect("cr_imgArtistShown", "toggled", reinterpret_cast<void*>(+[](GtkCellRendererToggle*, gchar* path, gpointer self) {
            static_cast<ThumbnailDialog*>(self)->onArtistToggled(path ? path : "");
          }));
}

// The widgets can outlive the picker, so every handler that carries a pointer to it or to a tile
// is disconnected before the memory goes. The tiles leave the grid while both are still
// referenced, and the references are dropped last.
ThumbnailDialog::~ThumbnailDialog() {
  for (auto [obj, id] : handlers_) {
    // A widget that has been destroyed in the meantime has already lost its handlers, and
    // disconnecting an unknown id would make GLib warn.
    if (g_signal_handler_is_connected(obj, id)) g_signal_handler_disconnect(obj, id);
    g_object_unref(obj);
  }
  for (auto& [pid, t] : tiles_) g_signal_handlers_disconnect_by_data(t->button, t.get());
  removeTiles();
  for (auto& [pid, t] : tiles_) g_object_unref(t->button);
  if (grid_) g_object_unref(grid_);
}

// An id the UI definition does not have is skipped, so the picker also works with only some of its
// widgets. The callback's real signature must fit the signal, as the void pointer hides it from
// the compiler.
void ThumbnailDialog::connect(std::string_view id, const char* signal, void* callback) {
  GObject* obj = host_.object ? host_.object(id) : nullptr;
  if (!obj) return;
  // Held until the picker lets go of it: the window may drop its widgets first.
  g_object_ref(obj);
  handlers_.emplace_back(obj, g_signal_connect(obj, signal, G_CALLBACK(callback), this));
}

std::optional<std::vector<SelectedImage>> ThumbnailDialog::run() {
  std::error_code ec;
  if (!fs::is_directory(imageSetsDir(), ec) && host_.installImageSet) host_.installImageSet();
  std::string name = host_.ui ? settingText(host_.ui->get("ecb_artPictureSet", std::string())) : std::string();
  if (name.empty()) {
    auto sets = getImageSets();
    if (!sets || sets->empty()) return std::nullopt;
    name = sets->front();
  } else if (host_.view && host_.ui) {
    // The range goes into its entry before the set is loaded, because the refresh at the end of
    // set_imageset reads the text stored by the entry's handler.
    host_.view->getBooks();
    if (host_.view->bookrefs) host_.ui->set("t_artRefRange", host_.view->bookrefs->str());
  }
  set_imageset(name);
  // Stays at cancel when there is neither a runDialog nor a dialog, so nothing is returned then.
  int response = GTK_RESPONSE_CANCEL;
  if (host_.runDialog)
    response = host_.runDialog(dialog_);
  else if (dialog_)
    response = gtk_dialog_run(GTK_DIALOG(dialog_));
  if (dialog_) gtk_widget_hide(dialog_);
  // Closing the window by its frame gives another response than OK and so counts as cancelling. OK
  // with nothing selected gives an empty list, not nullopt.
  if (response != GTK_RESPONSE_OK) return std::nullopt;
  return selection_.ordered();
}

// Loads the new set before touching the old one, so a name that cannot be loaded leaves the grid
// and the selection as they were. Choosing the current set again does nothing and keeps the
// selection.
void ThumbnailDialog::set_imageset(const std::string& name) {
  if (set_ && set_->name == name) return;
  auto loaded = loadImageSet(name, host_.lang);
  if (!loaded) return;
  // Needs the buttons in tiles_, so it runs before they are released and the map is cleared.
  removeTiles();
  for (auto& [pid, t] : tiles_) {
    g_signal_handlers_disconnect_by_data(t->button, t.get());
    g_object_unref(t->button);
  }
  tiles_.clear();
  shown_.clear();
  selection_.clear();
  set_ = std::move(loaded);
  // Runs after set_ is replaced, as the rows are made from it, and before refresh, as it also
  // empties the artist filter.
  fillArtists();
  for (auto& [id, path] : imageFiles(set_->folder)) {
    auto t = std::make_unique<Tile>();
    t->owner = this;
    t->id = id;
    t->path = path;
    t->button = gtk_toggle_button_new();
    // A new widget has a floating reference. Sinking it makes the reference the picker's own, so
    // taking the button off the grid does not destroy it.
    g_object_ref_sink(t->button);
    gtk_widget_set_tooltip_text(t->button, id.c_str());
    gtk_widget_set_name(t->button, id.c_str());
    // Found by "tile_<image id>" and read out by its title, like every
    // control of the window.
    if (AtkObject* acc = gtk_widget_get_accessible(t->button)) {
      atk_object_set_accessible_id(acc, ("tile_" + id).c_str());
      const std::string title = set_->title(id);
      atk_object_set_name(acc, (title.empty() ? id : title).c_str());
    }
    // The handlers get the Tile's address. It stays valid when the unique_ptr moves into the map,
    // since only the pointer moves.
    g_signal_connect(t->button, "toggled", G_CALLBACK(tileToggled), t.get());
    g_signal_connect(t->button, "enter-notify-event", G_CALLBACK(tileEntered), t.get());
    tiles_[id] = std::move(t);
  }
  if (host_.ui) host_.ui->set("l_artStatusLine", selection_.statusLine());
  refresh();
}

void ThumbnailDialog::fillArtists() {
  // The new rows all start unchecked, so the filter must start empty too; codes left from the
  // former set would narrow the grid with no check mark to show it.
  filter_.artists.clear();
  GObject* store = host_.object ? host_.object("ls_artists") : nullptr;
  if (!store || !GTK_IS_LIST_STORE(store)) return;
  GtkListStore* ls = GTK_LIST_STORE(store);
  gtk_list_store_clear(ls);
  static const nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& rights = host_.view ? host_.view->readCopyrights() : none;
  for (const ArtistRow& r : artistRows(*set_, rights)) {
    GtkTreeIter it;
    gtk_list_store_append(ls, &it);
    gtk_list_store_set(ls, &it, 0, FALSE, 1, r.code.c_str(), 2, r.artist.c_str(), -1);
  }
}

// The cell renderer only reports the click, so the check mark is flipped here in the list store.
// `path` is the row's place in the list, such as "1" for the second row.
void ThumbnailDialog::onArtistToggled(const std::string& path) {
  GObject* store = host_.object ? host_.object("ls_artists") : nullptr;
  if (!store || !GTK_IS_LIST_STORE(store)) return;
  GtkTreeModel* m = GTK_TREE_MODEL(store);
  GtkTreeIter it;
  if (!gtk_tree_model_get_iter_from_string(m, &it, path.c_str())) return;
  gboolean on = FALSE;
  gchar* code = nullptr;
  gtk_tree_model_get(m, &it, 0, &on, 1, &code, -1);
  std::string c = code ? code : "";
  g_free(code);
  gtk_list_store_set(GTK_LIST_STORE(store), &it, 0, !on, -1);
  // `on` is still the value from before the click: a row that was off has just been checked, and
  // its series joins the filter.
  if (!on)
    add_artist(c);
  else
    remove_artist(c);
}

void ThumbnailDialog::add_artist(const std::string& code) {
  // The list shows codes in upper case while the filter holds them in lower case, so adding and
  // removing must fold the case alike.
  filter_.artists.insert(markweft::lower(code));
  refresh();
}

void ThumbnailDialog::remove_artist(const std::string& code) {
  filter_.artists.erase(markweft::lower(code));
  refresh();
}

// Only stores the words and enables Refresh. Any other refresh, such as one from an artist's check
// mark, applies them as well.
void ThumbnailDialog::set_filter(std::string_view text) {
  filter_.keywords = keywordFilter(text);
  setRefreshable(true);
}

void ThumbnailDialog::set_reflist(std::string_view text) {
  refText_ = std::string(text);
  setRefreshable(true);
}

void ThumbnailDialog::setRefreshable(bool on) {
  if (host_.ui) host_.ui->setSensitive("btn_imgRefresh", on);
}

void ThumbnailDialog::removeTiles() {
  if (!grid_) return;
  // Tiles filtered out earlier have no parent, and GTK only lets a container remove its own
  // children.
  for (auto& [id, t] : tiles_)
    if (gtk_widget_get_parent(t->button) == grid_) gtk_container_remove(GTK_CONTAINER(grid_), t->button);
}

// Works out the list anew from the filter, takes all tiles off and puts the matching ones back in
// order. Buttons are reused, so a selected picture that is filtered out stays selected.
void ThumbnailDialog::refresh() {
  if (host_.view) filter_.refs = parseRefRange(refText_, *host_.view);
  filter_.byPopularity = host_.ui && truthy(host_.ui->get("r_imgSort_pop", false));
  shown_.clear();
  if (set_) {
    std::vector<std::string> ids;
    for (const auto& [id, t] : tiles_) ids.push_back(id);
    shown_ = filterImages(*set_, ids, filter_);
  }
  removeTiles();
  int i = 0;
  for (const auto& id : shown_) {
    // at() relies on filterImages giving back only ids from the list passed in, which are the keys
    // of tiles_.
    Tile& t = *tiles_.at(id);
    if (!t.loaded) setTileImage(t);
    // Fills row by row: with 4 columns the sixth tile (i = 5) goes to column 1, row 1.
    if (grid_) gtk_grid_attach(GTK_GRID(grid_), t.button, i % columns_, i / columns_, 1, 1);
    gtk_widget_show_all(t.button);
    ++i;
  }
  setRefreshable(false);
}

void ThumbnailDialog::setTileImage(Tile& t) {
  // Set before loading, so a file that fails is not tried again at each refresh.
  t.loaded = true;
  GdkPixbuf* pix = gdk_pixbuf_new_from_file(t.path.string().c_str(), nullptr);
  if (!pix) {
    // A picture that does not load shows its id.
    gtk_button_set_label(GTK_BUTTON(t.button), t.id.c_str());
    gtk_widget_set_size_request(t.button, TileSize, TileSize);
    return;
  }
  const int w = gdk_pixbuf_get_width(pix), h = gdk_pixbuf_get_height(pix);
  // The longer side becomes TileSize and the other follows in proportion, rounded down: 120x80
  // gives 100x66. Smaller pictures are enlarged, 60x90 to 66x100.
  int tw = TileSize, th = TileSize;
  if (w > h)
    th = static_cast<int>(TileSize * static_cast<double>(h) / w);
  else
    tw = static_cast<int>(TileSize * static_cast<double>(w) / h);
  // A very narrow picture could round down to 0, which is no valid size: 1000x5 would give a
  // height of 0 and gets 1.
  GdkPixbuf* small = gdk_pixbuf_scale_simple(pix, std::max(tw, 1), std::max(th, 1), GDK_INTERP_BILINEAR);
  g_object_unref(pix);
  GtkWidget* image = gtk_image_new_from_pixbuf(small);
  // The image widget keeps its own reference to the pixbuf.
  g_object_unref(small);
  gtk_widget_set_hexpand(image, TRUE);
  gtk_widget_set_vexpand(image, TRUE);
  gtk_button_set_image(GTK_BUTTON(t.button), image);
  gtk_button_set_always_show_image(GTK_BUTTON(t.button), TRUE);
}

void ThumbnailDialog::onTileToggled(const std::string& id, bool on) {
  // While clear() switches the buttons off, each one still emits "toggled"; the selection is then
  // emptied in one go there.
  if (clearing_ || !set_) return;
  selection_.toggle(*set_, id, on);
  if (host_.ui) host_.ui->set("l_artStatusLine", selection_.statusLine());
}

void ThumbnailDialog::clear() {
  clearing_ = true;
  // Goes over all tiles, not just those shown, since a filtered-out picture can still be selected.
  for (auto& [id, t] : tiles_) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(t->button), FALSE);
  clearing_ = false;
  selection_.clear();
  if (host_.ui) host_.ui->set("l_artStatusLine", selection_.statusLine());  // "(0 images selected)"
}

void ThumbnailDialog::showInfo(const std::string& id) {
  if (!set_ || !host_.ui) return;
  static const nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& rights = host_.view ? host_.view->readCopyrights() : none;
  const ImageInfo info = imageInfo(*set_, id, rights);
  host_.ui->set("l_imgIDArtist", info.idArtist);
  host_.ui->set("l_imgDesc", info.desc);
  host_.ui->set("l_imgKeywords", info.keywords);
  host_.ui->set("l_imgRefs", info.refs);
}

GtkWidget* ThumbnailDialog::tile(const std::string& id) const {
  auto it = tiles_.find(id);
  return it == tiles_.end() ? nullptr : it->second->button;
}

}  // namespace vellumix
