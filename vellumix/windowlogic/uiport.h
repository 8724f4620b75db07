// The window's logic without widgets (vellumix/windowlogic/): what the handlers decide.
//
// The seam between window handlers and the widgets they touch.
//
// A handler's decisions live in plain functions; what it reads from and
// writes to the window goes through a UiPort: values by widget id (read and
// written by the id's prefix, as the window's get and set do), sensitivity,
// visibility, style classes, label markup, tooltips, the rows of a combo and
// the page of a notebook.  The window implements it over its builder
// (GtkUiPort in vellumix/gui/); MemoryUiPort keeps the same state in memory,
// so handler logic runs in tests without a display.
//
// Ids are those of the UI definition file.  An operation on an id the port
// does not hold does nothing; a read gives the caller's default.  A port
// belongs to the GUI thread (MemoryUiPort: to the thread using it).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/setting.h"

namespace vellumix {

// One row of a combo's list: its id (the id column, the value a "fcb_"
// combo answers) and the text it shows.
struct ComboRow {
  std::string id;
  std::string text;
  friend bool operator==(const ComboRow&, const ComboRow&) = default;
};

// The state a check box or radio button takes for `value`: a text is true
// exactly when it is "true" in any letter case; other values by their truth.
bool widgetBoolean(const SettingValue& value);
// The number a spin button takes for `value`: no value, "" and texts that
// are no number give 0.
double widgetNumber(const SettingValue& value);

class UiPort {
 public:
  virtual ~UiPort() = default;

  // Whether the window holds a widget (or store) with this id.
  virtual bool exists(std::string_view id) const = 0;

  // The widget's value, read by the id's prefix; `dflt` when there is no
  // widget or it yields no value.  `sub` 0 or more: that column of a combo's
  // active row.
  virtual SettingValue get(std::string_view id, const SettingValue& dflt = {}, int sub = -1) const = 0;
  // Writes the value by the id's prefix; `markup`: an "l_" label takes it as
  // markup.
  virtual void set(std::string_view id, const SettingValue& value, bool markup = false, int sub = -1) = 0;

  virtual void setSensitive(std::string_view id, bool on) = 0;
  virtual bool isSensitive(std::string_view id) const = 0;
  virtual void setVisible(std::string_view id, bool on) = 0;
  virtual bool isVisible(std::string_view id) const = 0;

  virtual void addClass(std::string_view id, std::string_view cls) = 0;
  virtual void removeClass(std::string_view id, std::string_view cls) = 0;
  virtual bool hasClass(std::string_view id, std::string_view cls) const = 0;

  // A label's text as markup.
  virtual void setMarkup(std::string_view id, std::string_view markup) = 0;
  virtual void setTooltip(std::string_view id, std::string_view text) = 0;
  // The tooltip text, empty when none.
  virtual std::string tooltip(std::string_view id) const = 0;

  // A combo's rows, replaced whole; the active row is lost.
  virtual void setRows(std::string_view id, const std::vector<ComboRow>& rows) = 0;
  virtual std::vector<ComboRow> rows(std::string_view id) const = 0;

  // A notebook's current page (from 0; -1 without pages or notebook).
  virtual int currentPage(std::string_view id) const = 0;
  virtual void setPage(std::string_view id, int page) = 0;
};

// A UiPort in memory.  A widget is made by `add` with its id; its kind is
// the id's prefix, as in the window:
//   "c_" and radio members hold a boolean (a text is true when it is "true"
//   in any case; other values by their truth); setting a radio member on
//   turns the other members of its group off;
//   "s_" holds a number and answers its f2s text;
//   "fcb_" answers the active row's id (a column: "[0]" the text, "[1]" the
//   id); setting an id no row has leaves no row active;
//   "ecb_" answers the active row's text, else the entry's text; a text no
//   row has goes into the entry;
//   "nbk_" holds its page number;
//   "bl_" holds a font (no value allowed);
//   every other prefix holds the value as text ("" for no value).
class MemoryUiPort : public UiPort {
 public:
  // Adds a visible, sensitive widget without value.
  void add(std::string_view id);
  // Adds a combo with these rows and none active.
  void addCombo(std::string_view id, std::vector<ComboRow> rows);

  bool exists(std::string_view id) const override;
  SettingValue get(std::string_view id, const SettingValue& dflt = {}, int sub = -1) const override;
  void set(std::string_view id, const SettingValue& value, bool markup = false, int sub = -1) override;
  void setSensitive(std::string_view id, bool on) override;
  bool isSensitive(std::string_view id) const override;
  void setVisible(std::string_view id, bool on) override;
  bool isVisible(std::string_view id) const override;
  void addClass(std::string_view id, std::string_view cls) override;
  void removeClass(std::string_view id, std::string_view cls) override;
  bool hasClass(std::string_view id, std::string_view cls) const override;
  void setMarkup(std::string_view id, std::string_view markup) override;
  void setTooltip(std::string_view id, std::string_view text) override;
  std::string tooltip(std::string_view id) const override;
  void setRows(std::string_view id, const std::vector<ComboRow>& rows) override;
  std::vector<ComboRow> rows(std::string_view id) const override;
  int currentPage(std::string_view id) const override;
  void setPage(std::string_view id, int page) override;

  // Whether the last text written to the widget was markup.
  bool isMarkup(std::string_view id) const;

 private:
  struct Widget {
    SettingValue value;
    bool sensitive = true;
    bool visible = true;
    bool markup = false;
    std::set<std::string, std::less<>> classes;
    std::string tooltip;
    std::vector<ComboRow> rows;
    int active = -1;  // combos: the active row
    std::string entry;  // "ecb_": the entry's text
  };
  Widget* find(std::string_view id);
  const Widget* find(std::string_view id) const;

  std::map<std::string, Widget, std::less<>> widgets_;
};

}  // namespace vellumix
