// The diglot page's table of texts: one row per text (code, page side,
// project, configuration, captions, font size, spacing, width share,
// merge weight; the code cell shows the row's background colour), a
// right-click menu, the layout string in `t_layout` and its preview in
// `bx_layoutPreview`.
//
// The rows and every rule live in PolyglotTable (windowlogic/polyglottable.h);
// this widget shows them in the window's tree view `tv_polyglot` (moved
// into a box of its own; its list store is `ls_treeview` and a row's
// configuration choice `ls_config`, both from the UI definition when it
// has them) and hands the user's edits over.  Made by the window model,
// which keeps it until the settings are put back to their starting values
// (`release`); GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vellumix/windowlogic/polyglottable.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkTreeView GtkTreeView;
typedef struct _GtkListStore GtkListStore;
typedef struct _GtkTreeViewColumn GtkTreeViewColumn;

namespace vellumix {

class GtkViewModel;

class PolyglotSetup {
 public:
  PolyglotSetup(GtkViewModel& view, GtkTreeView* treeview);
  ~PolyglotSetup();
  PolyglotSetup(const PolyglotSetup&) = delete;
  PolyglotSetup& operator=(const PolyglotSetup&) = delete;

  // The vertical box holding the table.
  GtkWidget* widget() const { return box_; }
  PolyglotTable& table() { return table_; }
  GtkListStore* store() const { return ls_treeview_; }
  std::size_t rowCount() const { return table_.size(); }

  // Lets the window's widgets go: the columns it added and its handlers
  // leave the tree view, which returns to its place in the page, empty.
  // The object stays usable as plain data until it is destroyed (an edit
  // being handed over may still be running).  The destructor calls it.
  void release();

  void load_polyglots_into_treeview();
  void clear_polyglot_treeview();
  void changeConfigName(const std::string& config);
  double get_fraction() const { return table_.getFraction().value_or(0.5); }
  void set_fraction(double f);
  void setfontsize(double size);
  void setbaseline(double spacing);
  void update_layout_string(bool force = false);
  void update_layout_preview();

  // The user's edits, as the cells and the menu hand them over (tests call
  // them directly).  `column` is the column title.
  void editCell(std::size_t row, std::string_view column, const std::string& text);
  // A menu item by its label, acting on row `row`.
  void menuAction(std::string_view item, std::size_t row);
  // Opens the colour picker for a row; tests answer it here (none:
  // cancelled), otherwise the user does.
  void on_color_clicked(std::size_t row);
  std::function<std::optional<std::string>(const std::optional<std::string>& current)> answerColour;

  // Applies what an edit asks to be shown again.
  void apply(const TableChange& change);

 private:
  void addColumns();
  void refill();
  void showMenu(unsigned button, unsigned time, std::optional<std::size_t> pointerRow);
  std::optional<std::size_t> selectedRow() const;

  GtkViewModel& view_;
  PolyglotTable table_;
  GtkTreeView* treeview_ = nullptr;
  GtkListStore* ls_treeview_ = nullptr;
  GtkListStore* ls_codes_ = nullptr;
  GtkListStore* ls_sides_ = nullptr;
  GtkListStore* ls_config_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* home_ = nullptr;                 // the tree view's place in the page
  std::vector<GtkTreeViewColumn*> columns_;  // the columns this table added
  GtkWidget* menu_ = nullptr;
  unsigned long pressHandler_ = 0;
  unsigned long tooltipHandler_ = 0;
  bool refilling_ = false;

  friend struct PolyglotCallbacks;
};

}  // namespace vellumix
