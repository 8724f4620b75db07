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
// adjustment's, so the field shows it once built) and the radio buttons of
// a group all of whose members can wait (one of them is on: the first in
// the definition, or the last the definition turns on).  A widget with a handler
// of its own, or whose starting value the definition gives in a way not
// read here, is not kept: it is built when used, as before.  Nothing is
// emitted on a write, as no handler watches a kept widget.
//
// GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/setting.h"
#include "vellumix/windowlogic/uidef.h"

typedef struct _GObject GObject;

namespace vellumix {

class WidgetShelf {
 public:
  // A built object by id (null when there is none or it is not built).
  using BuiltLookup = std::function<GObject*(std::string_view)>;

  void clear() { slots_.clear(); }
  // Keeps those of `objects` (a definition's, in its order) that `wanted`
  // names and whose values can wait.
  void fill(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted,
            const BuiltLookup& built);
  bool holds(std::string_view id) const { return slots_.contains(id); }
  // The value the widget would give (`dflt` when it gives none).
  SettingValue get(std::string_view id, const SettingValue& dflt) const;
  // Takes the value as the widget would; InvalidValueError "Setting {id},
  // {reason}" where the widget refuses it.  False (and nothing changes)
  // for a write only the built widget can take: turning off the radio
  // button that is on (which turns on another of its group).
  bool set(std::string_view id, const SettingValue& value);
  // The widget `w` of `id` was just built: it takes the kept value, which
  // is forgotten.
  void handOver(std::string_view id, GObject* w);

 private:
  enum class Kind { Check, Entry, Colour, FileButton, Number, Radio };
  struct Slot {
    Kind kind = Kind::Entry;
    std::optional<SettingValue> value;  // none: the widget gives none
    GObject* adjustment = nullptr;      // a number field's (the builder's)
    std::string group;                  // a radio button's: the first member's id
  };
  // Keeps the widget of `o` when its value can wait; whether it does.
  // `shared`: adjustments more than one widget names (building one of
  // those could change another's value).
  bool add(const UiObject& o, const BuiltLookup& built, const std::set<std::string, std::less<>>& shared);
  void fillRadios(const std::vector<UiObject>& objects, const std::function<bool(const UiObject&)>& wanted);

  std::map<std::string, Slot, std::less<>> slots_;
};

}  // namespace vellumix
