// The adjustment list editor: one book's paragraph adjustment list as a
// table in the window, every cell editable in place, selected rows deleted
// through a pop-up menu or the Delete key.
//
// The table shows the bound list's own row store: a list made by the window
// keeps its rows in a GTK list store (GtkAdjRowStore), so the table, the
// preview's adjustments and the list's files all see the same rows.  Edits
// and deletions go straight into that store; they reach the files at the
// list's next save.  GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/editors/adjlist.h"

typedef struct _GtkListStore GtkListStore;
typedef struct _GtkWidget GtkWidget;

namespace vellumix {

// An adjustment list's rows in a GTK list store: columns book, c.v, para
// (int), stretch, marker, expand (int), comment, then the row's handle.
class GtkAdjRowStore : public AdjRowStore {
 public:
  GtkAdjRowStore();
  ~GtkAdjRowStore() override;
  GtkAdjRowStore(const GtkAdjRowStore&) = delete;
  GtkAdjRowStore& operator=(const GtkAdjRowStore&) = delete;

  GtkListStore* store() const { return store_; }

  std::size_t size() const override;
  AdjRow row(std::size_t pos) const override;
  void setRow(std::size_t pos, const AdjRow& row) override;
  AdjRowHandle insert(std::size_t pos, AdjRow row) override;
  AdjRowHandle append(AdjRow row) override { return insert(size(), std::move(row)); }
  void erase(std::size_t pos) override;
  void clear() override;
  void reorder(const std::vector<std::size_t>& order) override;
  AdjRowHandle handle(std::size_t pos) const override;
  std::optional<std::size_t> position(AdjRowHandle h) const override;

 private:
  GtkListStore* store_;
  std::uint64_t next_ = 1;
};

// The view model's parts with adjustment lists kept in GTK list stores.
ViewParts withGtkAdjLists(ViewParts parts);

class AdjListView {
 public:
  // The column titles, in cell order (not translated).
  static const std::vector<std::string>& headers();

  AdjListView();
  ~AdjListView();
  AdjListView(const AdjListView&) = delete;
  AdjListView& operator=(const AdjListView&) = delete;

  // The tree view (id "tv_adjList"), to be put into a page.
  GtkWidget* widget() const { return view_; }
  AdjList* adjlist() const { return adjlist_; }

  // Binds `list` (none: an empty table), saving the list bound before when
  // `save`; the new list counts as changed.  A list whose rows are not in a
  // GTK list store shows as an empty table.
  void set_model(AdjList* list, bool save = true);
  // Forgets the bound list without saving it (its owner dropped it).
  void unbind();
  // Stores `text` in cell `column` (0 to 6) of row `path` ("3"); the Para
  // and Expand columns take whole numbers only (other text is not stored).
  void edit(std::string_view path, std::string_view text, int column);
  // A press of button `button` at (x, y) of the view: the right button adds
  // the row under the pointer to the selection and opens the menu there;
  // whether the press was handled.
  bool on_right_click(int button, double x, double y, const void* event = nullptr);
  void delete_selected_rows();
  bool on_key_press(unsigned keyval);
  // The menu's item, "Delete Row(s)", and whether the menu is open.
  GtkWidget* menuItem() const { return item_; }
  bool menuShown() const;

 private:
  GtkWidget* view_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* item_ = nullptr;
  AdjList* adjlist_ = nullptr;
  // Shown while no list is bound: an empty table with the same columns.
  GtkAdjRowStore noRows_;
};

}  // namespace vellumix
