// The values of settings whose widgets are not built yet.  Dialogs are
// built when first used, but the window reads and writes every setting from
// the start (starting values, a configuration being read): a widget of a
// dialog not built yet keeps its value here, answering reads and taking
// writes as the widget would, and gives it to the widget when the dialog is
// built.
//
// Only widgets whose value is plain are kept: a check box, a one-line
// entry, a label without markup, a colour button, a file button (its path
// is its tooltip), a font button (the font it holds, none at first), a number
// field whose adjustment exists from the start (the value is the
// adjustment's, so the field shows it once built), the radio buttons of a
// group all of whose members can wait (one of them is on: the first in the
// definition, or the last the definition turns on) and a choice list
// (with an entry over its own items, or with a column the entry shows)
// whose rows are its own items or a store that exists from the start (the
// chosen row is followed as the store changes).  A widget whose starting
// value the definition gives in a way not read here is not kept: it is
// built when used, as before.  How a write reaches a kept widget's handlers
// (`fill`'s `watch`): a widget no handler watches takes it silently; one
// whose only handlers read values (the window's plain change handler) takes
// it, and a change is reported to `fill`'s `changed`, as the built widget's
// change signal would report it; one with other handlers is kept while its
// value does not change: a write that would change it is refused (set gives
// false), so that the caller builds the widget and its handlers see the
// change.
//
// Every widget not built yet also answers for its sensitivity, visibility,
// style classes, tooltip and list rows: what was set on it meanwhile (an
// interface level's switch included), else what the definition gives, and
// takes what was set when it is built.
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
    defined_.clear();
  }
  // How a widget's handlers take a write of its value: none runs, only the
  // window's plain change handler runs (reported to `fill`'s `changed`),
  // or others may run (a change is refused, see above).
  enum class Watch { Unwatched, Reported, Other };
  // Keeps those of `objects` (a definition's, in its order) that `wanted`
  // names and whose values can wait, and the look the definition gives
  // each of them.  `watch`: of each object (without it: Other for one with
  // handlers in the definition).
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
  // button that is on (which turns on another of its group), or changing
  // the value of a widget with handlers other than the plain change handler.
  bool set(std::string_view id, const SettingValue& value, int sub = -1);
  // Of a widget waiting to be built: its sensitivity, visibility and style
  // class `cls` (none: not waiting, or not known without building it: a
  // class neither set nor taken off, a visibility a level switch changes).
  // The setters are false for a widget not waiting.
  std::optional<bool> sensitive(std::string_view id) const;
  std::optional<bool> visible(std::string_view id) const;
  std::optional<bool> hasClass(std::string_view id, std::string_view cls) const;
  bool setSensitive(std::string_view id, bool on);
  bool setVisible(std::string_view id, bool on);
  bool setClass(std::string_view id, std::string_view cls, bool on);
  // A label's markup, kept as its look (a label whose text was kept is
  // kept no more: its text is now the markup's, read from the built label).
  bool setMarkup(std::string_view id, std::string_view markup);
  // The widget `w` of `id` was just built: it takes the kept value and
  // what is still kept of its look, which are forgotten.
  void handOver(std::string_view id, GObject* w);

  // What was set through the UiPort on a widget not built yet besides its
  // value, given to it when it is built (the last write of each kind
  // counts, as on the widget).
  struct Look {
    std::optional<bool> sensitive;
    std::optional<bool> visible;
    std::map<std::string, bool, std::less<>> classes;  // added (true) or removed
    std::optional<std::string> tooltip;
    std::optional<std::string> markup;  // a label's (one without a kept value)
    std::optional<std::vector<ComboRow>> rows;
  };
  // Names the widgets not built yet (besides those `fill` keeps): what is
  // set on them is kept.
  void setWaiting(std::function<bool(std::string_view)> waiting) { waiting_ = std::move(waiting); }
  bool waiting(std::string_view id) const { return (waiting_ && waiting_(id)) || defined_.contains(id); }
  Look& look(std::string_view id);
  const Look* lookOf(std::string_view id) const;
  // The look kept for `id`, forgotten here (none when nothing was kept).
  std::optional<Look> takeLook(std::string_view id);
  // Sets the look on the built widget `id` of `ui` (the rows: see setRows).
  static void applyLook(UiPort& ui, std::string_view id, const Look& look);
  // The tooltip text the definition gives a kept or waiting widget of
  // `fill` (empty: none); none when the definition gives it otherwise.
  std::optional<std::string> definedTooltip(std::string_view id) const;
  // Whether `id` is a file button whose tooltip is its value.
  bool keepsPath(std::string_view id) const;
  // The rows of a waiting widget now (those set on it, else a kept choice
  // list's); none when it does not know them.
  std::optional<std::vector<ComboRow>> rows(std::string_view id) const;
  // Gives a kept choice list `rows` as the widget would (no row is chosen
  // after), or keeps them for another waiting widget; false for a widget
  // not waiting.
  bool setRows(std::string_view id, const std::vector<ComboRow>& rows);

 private:
  enum class Kind { Check, Entry, Colour, FileButton, Number, Radio, Choice, Label, Font };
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
    // A list with an entry: the column the entry shows and the entry's text.
    int entryColumn = -1;
    std::optional<std::string> entryText;
    bool ownRows = false;   // rows of its own (not a store of the definition)
    bool notified = false;  // a change is reported
    bool watched = false;   // a change is refused (other handlers wait for it)
  };
  // What the definition gives a waiting widget.
  struct Defined {
    std::optional<bool> sensitive, visible;  // (none for an object that is no widget)
    std::optional<std::string> tooltip;      // (none: given otherwise than as plain text)
  };
  // `entryChild`: the object of its entry, when it has one.
  bool addChoice(const UiObject& o, const BuiltLookup& built, const UiObject* entryChild);
  // What a choice list shows after `value` is written: the row chosen and
  // the entry's text.
  std::pair<std::shared_ptr<GtkTreeRowReference>, std::optional<std::string>> choose(
      std::string_view id, const Slot& s, const SettingValue& value, int sub) const;
  // Keeps the widget of `o` when its value can wait; whether it does.
  // `shared`: adjustments more than one widget names (building one of
  // those could change another's value).
  bool add(const UiObject& o, const BuiltLookup& built, const std::set<std::string, std::less<>>& shared,
           Watch watch, const UiObject* entryChild);
  // Takes the value as the widget would (see `set`).
  bool write(Slot& s, std::string_view id, const SettingValue& value, int sub);
  // Whether writing `value` changes what the slot of `id` gives.
  bool changes(std::string_view id, const Slot& s, const SettingValue& value, int sub) const;
  void fillRadios(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted,
                  const std::function<Watch(const UiObject&)>& watch);
  const Defined* definedOf(std::string_view id) const;

  std::map<std::string, Slot, std::less<>> slots_;
  std::function<void(std::string_view)> changed_;
  std::function<bool(std::string_view)> waiting_;
  std::map<std::string, Look, std::less<>> looks_;      // set meanwhile
  std::map<std::string, Defined, std::less<>> defined_;  // of the definition
};

}  // namespace vellumix
