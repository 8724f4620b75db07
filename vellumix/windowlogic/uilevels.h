// How much of the window shows and what of it can be used: the interface
// levels and their id lists, the tables of options that depend on another
// option (sensitivity), the page labels that turn blue when their feature
// is on, the marking and locking of settings that an override file fixes,
// the web links hidden when internet use is forbidden and the help links
// rewritten for a translated page.
//
// Decisions are plain functions over plain data; those that change widgets
// do it through a UiPort, so they run against MemoryUiPort in tests and
// against the window's port in the window.  GUI thread only where a port is
// passed.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/model/setting.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {

// ---- the level lists ----

// The widgets level 2 and above show (88 entries; one id twice).
std::span<const std::string_view> uiMinimal();
// The widgets level 4 and above show besides the minimal list (213).
std::span<const std::string_view> uiBasic();
// Ids that a level makes sensitive or insensitive instead of showing or
// hiding them.
std::span<const std::string_view> uiNoToggleVisible();
// Ids a level switch never shows.
std::span<const std::string_view> uiKeepHidden();
// Controls of a dialog's group that the level lists leave out, each with
// the control of its group the lists name: a level below 6 that shows the
// second shows the first.  A hidden "import everything" box would decide
// what an import takes, out of the user's sight; the other-settings boxes
// belong with their page.
std::span<const std::pair<std::string_view, std::string_view>> uiShownWith();
// The widgets that lead to web pages.
std::span<const std::string_view> webLinkWidgets();
// The OK and Cancel buttons of the small dialogs (24), always shown.
const std::vector<std::string>& smallDialogButtons();

// A setting and the widgets shown at level 6 when it is on.
struct ActiveFeature {
  std::string_view setting;
  std::vector<std::string_view> widgets;
};
const std::vector<ActiveFeature>& showActiveTabs();

// ---- levels ----

struct UiLevelChoice {
  int level = 4;
  std::optional<std::string> warning;  // "Unexpected ui value of <ui>"
};
// The level a value asks for: a number or its text, 1 to 6; text that is no
// whole number gives 4 with a warning, a number outside 1..6 gives 4.
UiLevelChoice parseUiLevel(const SettingValue& ui);

// What a level switch does: the ids hidden first (in this order), then the
// ids shown (in this order).
struct LevelSwitch {
  std::vector<std::string> hide;
  std::vector<std::string> show;
};
struct LevelSwitchInput {
  int level = 4;
  std::span<const std::string> controls{};  // the window's control list
  // Whether a setting is on (the active-feature table at level 6).
  std::function<bool(std::string_view)> settingOn{};
  // Always-hidden ids the user opened on purpose (the Printers page with
  // an odd -E): kept as they are.
  std::set<std::string, std::less<>> keepAsTheyAre{};
};
// Below level 6 every control is hidden, then the lists of the levels not
// above the chosen one are shown (and the level menu, at every level); at level 6 the pages of active features
// and every control are shown.  Always-hidden ids are never shown, and are
// hidden at level 6 too (the window's build shows every child first), the
// web links excepted: the internet rule decides about them.
LevelSwitch levelSwitch(const LevelSwitchInput& in);

// Shows or hides one widget; an id of uiNoToggleVisible() is made
// sensitive or insensitive instead and stays visible.
void toggleUIdetails(UiPort& ui, std::string_view id, bool state);
void applyLevelSwitch(UiPort& ui, const LevelSwitch& plan);

// ---- web links ----

// What the no-internet rule does to the window for `hideLinks` (the web
// links hidden), the level and whether internet use is allowed.
struct LinkRule {
  std::vector<std::pair<std::string, bool>> visible;    // id, shown
  std::vector<std::pair<std::string, bool>> sensitive;  // id, sensitive
};
LinkRule internetLinkRule(bool hideLinks, int level, bool internetAllowed);
void applyLinkRule(UiPort& ui, const LinkRule& rule);

// A web address as its scheme-and-host part (up to the first "/" after the
// scheme's "//") and its path without that "/" and without trailing "/".
std::pair<std::string, std::string> splitURL(std::string_view url);
// The language help pages are translated into: `lang` when English links
// are not asked for and it is one of the languages the translation service
// is used for; none otherwise.
std::optional<std::string> helpLinkLanguage(std::string_view lang, bool useEngLinks);
// The help link for `language` through the page-translation service at
// `serviceDomain`: unchanged without a language, for an address that holds
// "/tree/", and for one that already goes through the service.
std::string translatedHelpLink(std::string_view url, const std::optional<std::string>& language,
                               std::string_view serviceDomain);
// The link buttons whose addresses are rewritten.
std::span<const std::string_view> translatedLinkButtons();

// ---- sensitivity ----

// One key of a sensitivity table: a check setting and its dependants, or a
// radio group ("r_<group>") and the dependants of each member.
struct SensitivityRule {
  std::string_view key;
  std::vector<std::string_view> dependants;
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> members;
  bool isRadio() const { return !members.empty(); }
};
// Widgets sensitive exactly when the key (member) is on.
const std::vector<SensitivityRule>& sensitivities();
// Widgets sensitive exactly when the key (member) is off.
const std::vector<SensitivityRule>& nonsensitivities();

// A setting's value as the window holds it (a radio member: whether it is
// the active one).
using SettingProbe = std::function<SettingValue(std::string_view)>;

struct SensiResult {
  SettingValue state;                // the key's state
  std::optional<std::string> focus;  // the widget to give the focus
};
// Whether the window has a widget now (a dialog made on first use has none
// before); none: the port's `exists`.
using WidgetPresent = std::function<bool(std::string_view)>;
struct SensiOptions {
  bool focus = false;                 // give the first dependant the focus
  std::optional<SettingValue> state{};  // the key's state; none: read it
  WidgetPresent present{};            // widgets left alone and keys without a say when absent
};
// Applies both tables for key `k`: each of its dependants becomes usable
// when every key that has a say over it lets it be (a control under two
// switches needs both; the few that either of two switches opens need
// one).  Under one key the non-sensitivity table decides over the
// sensitivity table for a widget both name.  Keys the window lacks have no
// say; dependants the port lacks and locked ids are left alone.
SensiResult sensiVisible(UiPort& ui, std::string_view k, const SettingProbe& get,
                         const std::set<std::string, std::less<>>& locked, const SensiOptions& opts = {});
// After a full configuration load: every dependant of both tables, radio
// groups' too, set as toggling its keys would set it (locked ids left
// alone).
void applyAllSensitivities(UiPort& ui, const SettingProbe& get, const std::set<std::string, std::less<>>& locked,
                           const WidgetPresent& present = {});
// The same for the dependants among `ids` only (the controls of a dialog
// just made); every key still has its say.
void applySensitivitiesOf(UiPort& ui, const std::set<std::string, std::less<>>& ids, const SettingProbe& get,
                          const std::set<std::string, std::less<>>& locked, const WidgetPresent& present = {});
// The key of the tables a changed widget stands for: a radio member's
// group, else the id itself.
std::string sensitivityKey(std::string_view wid);

// ---- tab label colours ----

// The label markup of the page labels: label id to markup, for labels
// `exists` knows.  `translate` gives a text's translation; `visible` tells
// whether a frame is shown (the tabs and borders page).
std::vector<std::pair<std::string, std::string>> tabLabels(
    const SettingProbe& get, const std::function<bool(std::string_view)>& exists,
    const std::function<bool(std::string_view)>& visible,
    const std::function<std::string(std::string_view)>& translate);
inline constexpr std::string_view activeTabColour = "#0000CD";
// A text as label markup: "&", "<" and ">" escaped.
std::string escapeMarkup(std::string_view text);

// ---- lock painting ----

// The widgets an override file marked (editable: class "highlighted") or
// locked (made insensitive).
struct LockState {
  std::set<std::string, std::less<>> painted;
  std::set<std::string, std::less<>> locked;
  // Locked while a switch had them greyed out already: they stay greyed
  // whatever the switch does, and are not made usable by undoing the locks.
  std::set<std::string, std::less<>> held;
  // Every widget the sensitivity tables must leave alone.
  std::set<std::string, std::less<>> fixed() const;
};
// Radio group name to the values of its members.
using RadioGroups = std::map<std::string, std::set<std::string>, std::less<>>;
// Marks or locks one setting's widget (every member of a radio group).
void paintLock(UiPort& ui, LockState& state, const RadioGroups& radios, std::string_view wid, bool lock,
               bool editableOverride);
// Undoes every mark and lock.
void unpaintUnlock(UiPort& ui, LockState& state);

}  // namespace vellumix
