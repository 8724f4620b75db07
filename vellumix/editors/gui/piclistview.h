// The picture list editor: one row per picture of the configuration's
// picture list in the tree view "tv_picListEdit", a form below it whose
// widgets edit the selected rows, an image preview that shows the found
// image file or a sketch of the picture's place on the page, and a filter
// of the rows by their picture checks.
//
// The rows live in a list store of the editor's own (columns in the order
// of picform::Column); the view shows them through a filter.  Form changes
// go into the selected rows at once; rows reach the picture list when the
// window saves (`updateinfo`), hidden rows too.  Selecting rows fills the
// form, and the form's change handling runs for every field whose shown
// value changes, so the preview, the picture checks and the media boxes
// follow the selection; that handling writes only into the rows now
// selected (the first of them while the form fills), never into the row
// being left.  GUI thread only; the editor lives as long as the window.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/editors/picform.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/model/setting.h"
#include "vellumix/model/view.h"

typedef struct _GObject GObject;
typedef struct _GtkTreeView GtkTreeView;
typedef struct _GtkListStore GtkListStore;
typedef struct _GtkTreeModel GtkTreeModel;
typedef struct _GdkPixbuf GdkPixbuf;

namespace vellumix {

class UiPort;

// What the editor needs of the window.
class PicListHost {
 public:
  virtual ~PicListHost() = default;
  virtual UiPort& ui() = 0;
  // The window's object of that id, or null.
  virtual GObject* object(std::string_view id) = 0;
  // A setting (the window's get).
  virtual SettingValue setting(std::string_view id, const SettingValue& dflt = {}) = 0;
  // The picture checks: whether image id `imageId` passes filter `level`;
  // store the checks shown; show the checks of file `src`.
  virtual bool picChecksFilter(const std::string& imageId, int level) = 0;
  virtual void savePicChecks() = 0;
  virtual void updatePicChecks(const std::string& src) = 0;
  // The media to use and allowed for a file; the rights data's media entry
  // of a series code.
  virtual PicMedia picMedia(const std::string& src) = 0;
  virtual picform::SeriesMedia seriesMedia(const std::string& code) = 0;
  virtual std::vector<std::string> autoCreditCodes() = 0;
  virtual void doError(const std::string& text, const std::string& secondary) = 0;
  // Whether the window is loading a configuration.
  virtual bool loadingConfig() = 0;
  // Switch the window's event logging off while the form is filled, and
  // on again after.
  virtual void pause_logging() {}
  virtual void unpause_logging() {}
};

// The field names of the form, in form order, with their widget ids.
const std::vector<std::pair<std::string, std::string>>& picFormStructure();

class PicList {
 public:
  // Wraps the editor round `view`, connecting the form's widgets.
  PicList(GtkTreeView* view, PicListHost& host);
  ~PicList();
  PicList(const PicList&) = delete;
  PicList& operator=(const PicList&) = delete;

  // Fills the rows from `list` (pictures sorted by their anchors; only the
  // books `bks` when not empty) and selects the first row.
  void load(Piclist* list, const std::vector<std::string>& bks = {});
  // Writes every row (shown or hidden) into the picture of its key.
  void updateinfo(Piclist& list);
  // Empties the rows and the preview, and forgets the list.
  void clear();
  // Detaches the rows from the view / attaches them again and refilters.
  void pause();
  void unpause();
  void setCheckFilter(bool invert, int level);
  // The caption columns' font (a Pango description text).
  void modify_font(const std::string& font);

  // A form value by field name or widget id; spin buttons give a number.
  SettingValue get(std::string_view fieldOrId, const SettingValue& dflt = {});
  // The position code the form's three position fields make.
  std::string get_pgpos();
  // Fills the form from the selection (with `update`, checking the row
  // being left first).
  void row_select(bool update = true);
  // Selects the row at `index` of the shown rows (clamped to the last).
  void select_row(int index);
  // The index of the first shown row with `anchor`, or none.
  std::optional<int> find_row(const std::string& anchor);
  // Sets named columns of shown row `index`; the form follows when it is
  // selected.
  void set_val(int index, const std::map<std::string, std::string>& fields);
  // The media boxes for shown row `index`.
  void mask_media(int index);
  // Stores a change of form field `field` in the selected rows.
  void item_changed(const std::string& field);
  // Search folders rebuilt and the preview searched again.
  void onRadioChanged();
  void onResized();
  // Adds a row for `pic` (none: a new picture from the form) and selects
  // it; deletes the selected rows and their pictures.
  void add_row(const std::optional<Picture>& pic = std::nullopt);
  void del_row();
  void setPreview(GdkPixbuf* image, const std::optional<std::string>& tooltip = std::nullopt);
  void clearPreview();
  void set_src(const std::string& name);
  void clearSrcPaths();
  // The file the picture search takes for a picture of file name `src`,
  // with the page's search options (as the print searches); none when it
  // finds none or no list is loaded.  `rebuild` first reads the search
  // folders again (after a file was put into one).
  std::optional<std::filesystem::path> findImage(const std::string& src, bool rebuild = false);

  // ---- for the window and tests ----
  Piclist* picinfo() const { return picinfo_; }
  // The rows in store order / the rows shown, and the shown indexes selected.
  std::vector<picform::PicRow> rows() const;
  std::vector<picform::PicRow> shownRows() const;
  std::vector<int> selectedIndexes() const;
  bool loading() const { return loading_; }
  // The key of the sketch last shown (empty when the image was shown).
  const std::string& previewKey() const { return previewKey_; }
  // Whether the preview shows an image now.
  bool hasPreview() const;

 private:
  struct Signals;
  void connectForm();
  void fillForm(const picform::PicRow& row, int selected);
  std::vector<std::string> selectedStorePaths() const;
  std::optional<picform::PicRow> currentRow() const;
  void showImageFor(const std::string& src, const std::string& anchor);
  void showLocation(const picform::PicRow& row);
  void appendRow(const picform::PicRow& row);
  std::string formValue(const std::string& field);
  int columns();

  GtkTreeView* view_;
  PicListHost& host_;
  GtkListStore* store_ = nullptr;
  GtkTreeModel* filter_ = nullptr;
  Piclist* picinfo_ = nullptr;
  std::vector<std::string> bks_;
  int level_ = 0;
  bool invert_ = false;
  bool loading_ = false;
  bool filling_ = false;
  bool selecting_ = false;
  bool paused_ = false;
  // The selected rows (store paths) and the current row's key.
  std::vector<std::string> currows_;
  std::string current_;
  std::string previewKey_;
  std::unique_ptr<Signals> signals_;
};

// The sketch of a location key cut from the program's sketch image (a new
// reference; null when the image cannot be read).
GdkPixbuf* dispLocPreview(std::string_view key);

}  // namespace vellumix
