// The values of settings whose widgets are not built yet.  Dialogs are
// built when first used, but the window reads and writes every setting from
// the start (starting values, a configuration being read): a widget of a
// dialog not built yet keeps its value here, answering reads and taking
// writes as the widget would, and gives it to the widget when the dialog is
// built.
//
// Only widgets whose value is plain are kept: a check box, a one-line
// entry, a colour button, a file button (its path is its tooltip), a number
// field whose adjustment exists from the start (the value is the
// adjustment's, so the field shows it once built), the radio buttons of a
// group all of whose members can wait (one of them is on: the first in the
// definition, or the last the definition turns on) and a choice list
// (with an entry only for a text setting) whose rows are its own items or
// a store that exists from the start (the chosen row is followed as the
// store changes).  A widget with a handler
// of its own, or whose starting value the definition gives in a way not
// read here, is not kept: it is built when used, as before.  Nothing is
// emitted on a write, as no handler watches a kept widget, but for widgets
// whose only handler is the window's plain change handler (`fill`'s
// `watch`): a write that changes such a value is reported, as the built
// widget's change signal would report it.
//
// Every widget of a dialog not built yet also keeps its sensitivity,
// visibility and the style classes set on it, and a choice list the rows
// given to it, until it is built.
//
// GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/setting.h"
#include "vellumix/windowlogic/uidef.h"
#include "vellumix/windowlogic/uiport.h"

typedef struct _GObject GObject;
typedef struct _GtkTreeRowReference GtkTreeRowReference;

namespace vellumix {

class WidgetShelf {
 public:
  // A built object by id (null when there is none or it is not built).
  using BuiltLookup = std::function<GObject*(std::string_view)>;

  void clear() {
    slots_.clear();
    looks_.clear();
  }
  // Keeps those of `objects` (a definition's, in its order) that `wanted`
  // names and whose values can wait.
  // How a widget's handlers take a write of its value: none runs, only the
  // window's plain change handler runs (reported to `fill`'s `changed`),
  // or others may run (the widget is not kept).
  enum class Watch { Unwatched, Reported, Other };
  // `watch`: of each object (without it: Other for one with handlers).
  void fill(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted,
            const BuiltLookup& built, const std::function<Watch(const UiObject&)>& watch = {},
            std::function<void(std::string_view)> changed = {});
  bool holds(std::string_view id) const { return slots_.contains(id); }
  // The value the widget would give (`dflt` when it gives none); `sub` a
  // choice list's column.
  SettingValue get(std::string_view id, const SettingValue& dflt, int sub = -1) const;
  // Takes the value as the widget would; InvalidValueError "Setting {id},
  // {reason}" where the widget refuses it.  False (and nothing changes)
  // for a write only the built widget can take: turning off the radio
  // button that is on (which turns on another of its group).
  bool set(std::string_view id, const SettingValue& value, int sub = -1);
  // A kept choice list's rows (none: not a kept choice list).
  std::optional<std::vector<ComboRow>> rows(std::string_view id) const;
  // Gives a kept choice list `rows` as the built one would take them (no
  // row is chosen after); false when it is no kept choice list.
  bool setRows(std::string_view id, const std::vector<ComboRow>& rows);
  // Of a widget waiting in a dialog not built yet: its sensitivity,
  // visibility and style class `cls` (none: not waiting, or a class the
  // definition may give it).  The setters are false for a widget not waiting.
  std::optional<bool> sensitive(std::string_view id) const;
  std::optional<bool> visible(std::string_view id) const;
  std::optional<bool> hasClass(std::string_view id, std::string_view cls) const;
  bool setSensitive(std::string_view id, bool on);
  bool setVisible(std::string_view id, bool on);
  bool setClass(std::string_view id, std::string_view cls, bool on);
  // The widget `w` of `id` was just built: it takes the kept value, look
  // and rows, which are forgotten.
  void handOver(std::string_view id, GObject* w);

 private:
  enum class Kind { Check, Entry, Colour, FileButton, Number, Radio, Choice };
  struct Slot {
    Kind kind = Kind::Entry;
    std::optional<SettingValue> value;  // none: the widget gives none
    GObject* adjustment = nullptr;      // a number field's (the builder's)
    std::string group;                  // a radio button's: the first member's id
    // A choice list's rows, the row chosen (none: no row) and the column of
    // row ids (-1: none).
    std::shared_ptr<GObject> rows;
    std::shared_ptr<GtkTreeRowReference> chosen;
    int idColumn = -1;
    // A list with an entry: the column the entry shows (-1: none), and
    // the entry's text.
    int entryColumn = -1;
    std::string entryText;
    bool ownRows = false;  // rows of its own (not a store of the definition)
    bool notified = false;  // a change is reported
  };
  // What a waiting widget shows besides its value.
  struct Look {
    bool sensitive = true;
    bool visible = false;
    std::map<std::string, bool, std::less<>> classes;  // set or taken off meanwhile
  };
  bool addChoice(const UiObject& o, const BuiltLookup& built);
  // Keeps the widget of `o` when its value can wait; whether it does.
  // `shared`: adjustments more than one widget names (building one of
  // those could change another's value).
  bool add(const UiObject& o, const BuiltLookup& built, const std::set<std::string, std::less<>>& shared,
           Watch watch);
  // Takes the value as the widget would (see `set`).
  bool write(Slot& s, std::string_view id, const SettingValue& value, int sub);
  void fillRadios(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted,
                  const std::function<Watch(const UiObject&)>& watch);

  std::map<std::string, Slot, std::less<>> slots_;
  std::map<std::string, Look, std::less<>> looks_;
  std::function<void(std::string_view)> changed_;
};

}  // namespace vellumix
