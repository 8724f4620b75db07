// The table of texts of a diglot or polyglot, without widgets.
//
// `PolyglotTable` holds the rows (polyglotlayout.h) and keeps the view
// model's column settings (`polyglots`) and secondary views (`diglotViews`)
// in step with them: every edit writes its row into the column setting of
// the row's code, the first row also into the main view's font size, line
// spacing, width share and background.  Refused edits leave the rows as
// they were and say why through the view's status line.  The window's
// table widget (gui/polyglotsetup.h) shows the rows and hands the user's
// edits to these operations; what it must redraw afterwards is the
// answered `TableChange`.
//
// Owned by the window's model; GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/windowlogic/polyglotlayout.h"

namespace vellumix {

class ViewModel;

// What an edit asks the widget to refresh.
struct TableChange {
  bool rows = false;         // the rows changed: show them again
  bool layout = false;       // regenerate the layout string
  bool forceLayout = false;  // ... replacing the user's text
  bool page = false;         // adapt the diglot page (merge modes, buttons)
  bool title = false;        // the window title
  bool refused = false;      // the edit was refused (the status line says why)
};

// The fields a typed number goes into.
enum class PolyNumber { FontSize, Baseline, Fraction, Weight };
// The fields chosen from a list.
enum class PolyChoice { Code, Side, Project, Config };

class PolyglotTable {
 public:
  // `noUpdate` answers whether the window is in its no-update mode (the
  // main font size handlers write the first row then).
  explicit PolyglotTable(ViewModel& view, std::function<bool()> noUpdate = {});

  const std::vector<PolyRow>& rows() const { return rows_; }
  std::size_t size() const { return rows_.size(); }
  // The configurations the row's project offers.
  std::vector<std::string> configsOf(std::size_t row) const;

  // Fills the rows from the view model's column settings; rows L and R are
  // always there.  A column whose project or configuration cannot be found
  // is dropped.
  TableChange load();
  TableChange clear();
  // The row of `code`, made (and with `save` written) when missing; none
  // when the table is full (the status line says so).
  std::optional<std::size_t> findOrCreateRow(std::string_view code, bool save = false);
  // Writes row `i` into its column setting and, for the first row, into the
  // main view.
  void updateRow(std::size_t i);

  TableChange editNumber(std::size_t row, PolyNumber field, std::string_view text);
  TableChange choose(std::size_t row, PolyChoice field, const std::string& value);
  TableChange toggleCaptions(std::size_t row);
  // A colour as "#rrggbb" or "rgb(r,g,b)"; refused when it is neither.
  TableChange setColour(std::size_t row, std::string_view colour);
  TableChange removeAllColours();
  TableChange addRow();
  TableChange moveRow(std::size_t row, int delta);
  TableChange copyFontSizeToAll(std::size_t row);
  TableChange copySpacingToAll(std::size_t row);
  TableChange distribute(std::size_t row);
  TableChange deleteRow(std::size_t row);

  // The primary text's width share, 0 to 1 (none without rows).
  std::optional<double> getFraction() const;
  // The primary text takes `f` of the width and "R" the rest.
  void setFraction(double f);
  // The first row's font size and spacing (the main font handlers).
  void setFontSize(double size);
  void setBaseline(double spacing);
  // The first row's configuration becomes `config`.
  void changeConfigName(const std::string& config);

  // The view a row's text lives in: the main view for "L", else the code's
  // secondary view (made when missing; null when it cannot be made).
  ViewModel* viewOf(std::string_view code);

 private:
  PrimaryText primary() const;
  void fillFromView(PolyRow& row, ViewModel& v) const;
  void refuse(const std::string& message) const;
  std::optional<std::vector<std::string>> projectConfigs(const std::string& prjid, std::string* guid = nullptr) const;

  ViewModel& view_;
  std::function<bool()> noUpdate_;
  std::vector<PolyRow> rows_;
};

}  // namespace vellumix
