// The Styles page: the style model (StyleEditor) with its window.  The
// window puts one in the place of the view model's plain style model, so
// every style change the window makes passes through it and shows here.
//
// The page has the marker tree (tv_Styles over a filter of its tree store:
// top-level categories, then markers filed under the shortest marker or
// group whose name begins their own), the search entry t_styleSearch (one
// search 500 ms after typing stops), the filter of markers used in the
// books, the marker dialog dlg_styModsdialog (add and edit), deletion of the
// markers the configuration added, and the edit panel: one widget per style
// value of the current marker (stylemap() of editors/stylefiling.h), each
// with a label marked "changed" while the value differs from the base
// stylesheets, a reset of one value and a reset of the whole marker.
//
// Every edit widget remembers the marker it was filled for, and a change
// writes to that marker: a value still being typed when another row is
// chosen goes to the marker it was typed for.  Filling the panel writes
// nothing back (`isLoading`).
//
// Widgets are reached by id through the window's UiPort and `object`;
// what the page decides is in editors/stylefiling.h.  GUI thread only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/editors/styleditor.h"
#include "vellumix/editors/stylefiling.h"

typedef struct _GObject GObject;
typedef struct _GtkTreeStore GtkTreeStore;
typedef struct _GtkTreeModel GtkTreeModel;
typedef struct _GtkTreeIter GtkTreeIter;
typedef struct _GtkTreeView GtkTreeView;

namespace vellumix {

class UiPort;

// What the page needs of its window.
struct StylePageHost {
  UiPort* ui = nullptr;
  // The object of an id of the UI definition, or null.
  std::function<GObject*(std::string_view id)> object;
  // Runs a dialog of the UI definition modally, hides it and gives its
  // response.
  std::function<int(std::string_view dialog)> runDialog;
  // The interface language ("en" when none).
  std::function<std::string()> lang;
  // The help pages' addresses.
  HelpAddresses help;
  // Pauses the window's session recorder while the form is filled, giving
  // whether it was paused; `resumeRecorder` puts that state back.  Without
  // a recorder both are empty.
  std::function<bool()> pauseRecorder;
  std::function<void(bool wasPaused)> resumeRecorder;
  // Runs the action once the font list is filled (at once when it is), so
  // that no font is looked up while the list is still being made.  Without
  // it the action runs at once.
  std::function<void(const std::string& key, std::function<void()> action)> whenFontsListed;
};

class StyleEditorView : public StyleEditor {
 public:
  // Columns of the tree store.
  enum Column { ColKey = 0, ColText = 1, ColIsMarker = 2, ColStruck = 3 };

  // Empty layers; takes the page's widgets (the tree view's column, the
  // filter, the search entry, the panel's change signals).
  StyleEditorView(ViewModel& model, StylePageHost host);
  ~StyleEditorView() override;
  StyleEditorView(const StyleEditorView&) = delete;
  StyleEditorView& operator=(const StyleEditorView&) = delete;

  // ---- the style model, with the page ----

  // Stores as the style model does, then shows the value in the panel when
  // the marker is the one shown.  The view model's form maps values in by
  // default.
  void setval(std::string_view marker, std::string_view key, const SettingValue& value,
              const StyleSetOptions& opts) override;
  using StyleEditor::setval;
  // Loads the stylesheets, then builds the tree again and selects "p".
  void load(const std::vector<std::filesystem::path>& sheetfiles) override;
  // Adds the marker and files its row under the category of `name`.
  void addMarker(const std::string& marker, const std::string& name) override;

  // ---- the tree ----

  // Empties and fills the tree from both layers.
  void rebuildTree();
  // Selects the marker's row (expanding the tree to it and scrolling it into
  // view), which shows it in the panel; false when the tree (or, with the
  // filter on, its visible part) has no such row.
  bool selectMarker(const std::string& marker);
  // With `state`, shows only the category rows and the rows of `markers`
  // (and expands each category one level); without, everything (collapsed).
  void add_filter(bool state, const std::set<std::string>& markers);
  bool filterState() const { return filterState_; }
  // The search entry changed: a pending search is dropped, and one is run
  // 500 ms later; a blank entry clears the marks.
  void on_search_changed();
  // Searches the entry's text now: marks every matching row, opens the
  // categories that hold one and selects the first.
  void do_search();
  bool searchPending() const { return searchTimer_ != 0; }
  // The tree paths (of the filtered view, "0:2:1") the last search marked.
  const std::set<std::string>& searchMatches() const { return searchMatches_; }
  // The keys of the tree's rows, depth first, each indented by two blanks
  // per level (for tests and the log).
  std::string treeOutline(bool visibleOnly = false) const;
  // The key and shown text of the selected row; none without one.
  std::optional<std::pair<std::string, std::string>> selectedRow() const;
  // Whether the row of `marker` is shown struck through.
  bool struckThrough(const std::string& marker) const;

  // ---- marker dialog, deletion, style type ----

  // Runs the marker dialog to add a marker (`newkey`) or edit the current
  // one; OK stores it and selects it.
  void mkrDialog(bool newkey = false);
  // Deletes a marker the configuration added (the current one by default),
  // and its row; other markers stay.
  void delKey(const std::optional<std::string>& marker = std::nullopt);
  // The marker's style type (styleTypeOf with its grammar category).
  std::string getStyleType(const std::string& marker) const;
  // A marker's category in the markup grammar, "" when it has none.
  std::string grammarCategory(const std::string& marker) const;

  // ---- the edit panel ----

  // Fills the panel for the current marker.
  void editMarker();
  // Writes the value of the panel widget `widgetId` (row `key`) back into
  // the marker the widget was filled for.
  void item_changed(const std::string& widgetId, const std::string& key);
  // Puts the row whose label is `labelId` back to its base value.
  void resetParam(const std::string& labelId);
  // Drops the current marker's changes except its marker, end marker, name,
  // description and type.
  void refreshKey();
  // The font labels for that font at that size in points.
  void setFontLabel(const SettingValue& font, double size);
  void showFontLabel(const SettingValue& font, double size);
  // The font labels of the current marker again, at the size it prints at
  // now (after the body font size changed).
  void refreshFontLabel();

  bool isLoading = false;
  // The marker the panel widget was last filled for.
  std::optional<std::string> widgetMarker(const std::string& widgetId) const;

 private:
  struct Signals;
  void wire();
  void onSelected();
  void _setFieldVal(const PanelEntry& entry, const SettingValue& base, const SettingValue& value);
  void fillPair(const StylePair& pair, const PanelEntry& entry);
  void mirror(const std::string& marker, std::string_view key, const SettingValue& value);
  void setHelpLink();
  void setExpander(std::string_view id, bool open);
  void markLabel(const PanelEntry& entry, bool changed);
  void fileRow(const std::string& marker, const std::string& category);
  bool findRow(GtkTreeModel* model, GtkTreeIter* parent, std::string_view key, GtkTreeIter* found) const;
  void setSelectedStruck(bool struck);
  bool publishableBase(const std::string& marker);
  double bodyFontSize();
  StyleValues* ownRecord(std::string_view marker);
  StyleValues* baseRecord(std::string_view marker);

  StylePageHost host_;
  GtkTreeStore* treestore_ = nullptr;
  GtkTreeModel* filter_ = nullptr;
  GtkTreeView* treeview_ = nullptr;
  bool filterState_ = false;
  std::set<std::string> mrkrlist_;
  std::set<std::string> searchMatches_;
  unsigned searchTimer_ = 0;
  std::map<std::string, std::string, std::less<>> widgetMarkers_;
  // Connections, each forgotten when its object goes first (a deque keeps
  // the slots the weak pointers point at).
  std::deque<std::pair<GObject*, unsigned long>> connections_;
  // A start milestone to its derived end milestone.
  std::map<std::string, std::string, std::less<>> endMilestones_;
  bool selecting_ = false;
};

}  // namespace vellumix
