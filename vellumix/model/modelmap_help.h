// What each setting of the key map does, for people: one line per key, its
// values where the widget id's prefix does not say them, and its default
// where leaving the setting out means more than "off" or "empty".  The page
// docs/settings.md is made from the key map and this table
// (`settingsPage`); a test keeps the committed page equal to it, so a key
// added to the map without a line here fails the build's tests.
//
// The table is built once and never changes; any thread may read it.
#pragma once

#include <string>
#include <string_view>

namespace vellumix {

struct ModelInfo;

// The help of one key.  Empty fields are filled in from the widget id's
// prefix (see settingsPage).
struct SettingHelp {
  std::string_view key;
  std::string_view what;    // one line: what the setting does
  std::string_view values;  // allowed values, when the kind does not say them
  std::string_view dflt;    // what an unset setting gives, when not "false" or "unset"
};

// The help of `key` (a key of the key map), or null.  A key that shares its
// widget id with an earlier key and has no line of its own is described by
// settingsPage as another form of that key.
const SettingHelp* settingHelp(std::string_view key);

// How the page names a setting's kind and allowed values, from its widget
// id's prefix ("c_": "true or false", "s_": "number", ...); `help` may
// add to it.
std::string settingKind(const ModelInfo& entry, const SettingHelp* help);

// The Markdown page docs/settings.md: where settings live and how to change
// them, the settings for press, what a proof leaves out, and every key of
// the key map by section with its option, -D id, kind and values, default
// and what it does.
std::string settingsPage();

}  // namespace vellumix
