// What the Styles page decides, free of the toolkit: where a marker is filed
// in the marker tree (its top-level category from its Name, then under the
// shortest marker or group whose name begins its own), the text a row shows,
// the search key and matches, the marker dialog's marker and name fields,
// the filter's markers, which expanders a style type opens, the edit panel's
// table of widgets, and the help link of a marker.
//
// Everything here is a pure function of its arguments; the page
// (editors/gui/styleeditorview.h) applies it to its widgets.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/setting.h"

namespace vellumix {

// ---- categories ----

// The 24 top-level categories in display order (untranslated).
const std::vector<std::string>& topLevelOrder();
// The top-level category of a category word (the 47 words of the table);
// a word not listed is a category of its own.
std::string topCategory(std::string_view word);
// The top-level category a marker's Name files it under: "Other" without a
// name; an empty name counts as "<marker> - Other".  The Name is read as an
// optional "OBSOLETE" or "DEPRECATED", a first part up to the first hyphen
// with blanks on both sides, a second part without hyphens and an optional
// rest after a hyphen: the category word is the first part when it holds a
// blank and there is no prefix, else the prefix, else the second part; a
// name of another shape is its own word (trimmed).
std::string categoryOfName(const std::optional<std::string>& name, std::string_view marker);

// ---- the marker tree ----

// A node of one category's subtree: a marker, or a group whose name is a
// prefix of the markers below it.
struct StyleNode {
  std::string key;
  bool isMarker = false;
  std::vector<StyleNode> children;
};

// Files `marker` into `level`: the shortest proper prefix of it (at least
// `minlen` characters) that is already a node there takes it, and filing
// goes on inside that node with longer prefixes; when none is, the marker
// becomes a node of this level (an existing node of that name becomes a
// marker).  Filing shorter names first puts "pi1" under "pi" under "p".
void triefit(std::vector<StyleNode>& level, const std::string& marker, std::size_t minlen = 1);
// The groups a category starts with: Tables holds th (thc, thr) and tc (tcc,
// tcr), Peripheral Materials zpa-, Identification toc.
std::vector<StyleNode> seededGroups(std::string_view category);
// Orders nodes (and their children) by name length, then name.
void sortNodes(std::vector<StyleNode>& level);
// Orders markers by name length, then name: the filing order.
std::vector<std::string> fileOrder(std::vector<std::string> markers);

// The text a marker's row shows: its Name ("<marker> - Other" without one),
// whose first part (up to the first hyphen) is replaced by the marker when
// it is not the marker or is an OBSOLETE or DEPRECATED prefix.
std::string displayName(std::string_view marker, const std::optional<std::string>& name);
// Whether TextProperties (a word list or text) hold "nonpublishable" in any
// letter case.
bool nonPublishable(const SettingValue& textproperties);

// ---- search, filter, marker dialog ----

// The search key of the search entry's text: trimmed, leading backslashes
// removed, lower case; empty when nothing is left.
std::string searchKey(std::string_view text);
// Whether a row matches the key: its key in lower case equals it, or its
// shown text in lower case contains it.
bool rowMatches(std::string_view key, std::string_view display, std::string_view searchkey);
// The markers a filter shows for the markers used in the books: an alias
// adds its "1" form, a "1" form of an alias adds the alias.
std::set<std::string> widenAliases(const std::set<std::string>& used);
// The marker typed in the marker dialog: trimmed, one leading backslash
// removed, every other backslash turned into "|".
std::string cleanMarkerInput(std::string_view text);
// The dialog's Name after its Marker changed: the text up to and including
// its first "-" becomes the marker, a blank and "-"; a name without "-" stays.
std::string nameWithMarker(std::string_view name, std::string_view marker);
// A field of the marker dialog with every backslash removed.
std::string withoutBackslashes(std::string_view text);

// ---- style type and the panel's expanders ----

// A marker's style type: its grammar category when "mrktype" is empty or
// "Paragraph" and the category is known, else the mrktype when set, else
// its StyleType, else "Standalone".
std::string styleTypeOf(std::string_view mrktype, std::string_view category, std::string_view styletype);

struct StyleExpanders {
  bool para = false, chr = false, note = false, table = false, sb = false, other = false;
  friend bool operator==(const StyleExpanders&, const StyleExpanders&) = default;
};
// Which of ex_styPara, ex_styChar, ex_styNote, ex_styTable, ex_stySB and
// ex_styOther are open for a marker of that style type.
StyleExpanders expandersFor(std::string_view styletype, std::string_view marker);

// ---- the edit panel ----

enum class PanelTransform { None, Justification, FontScale, BaseLine, Publishable };

// One row of the panel: the key it shows, its edit widget, the label marked
// "changed" (empty: never marked), its default and how a widget value is
// stored.
struct PanelEntry {
  std::string key;
  std::string widget;
  std::string label;
  SettingValue dflt;
  PanelTransform transform = PanelTransform::None;
};
// The 33 rows, in table order.
const std::vector<PanelEntry>& stylemap();
const PanelEntry* panelEntry(std::string_view key);
const PanelEntry* panelEntryByLabel(std::string_view labelId);
const PanelEntry* panelEntryByWidget(std::string_view widgetId);
// The keys of the marker dialog (Marker, EndMarker, Name, Description,
// mrktype), which the panel never writes from its widgets.
bool isDialogKey(std::string_view key);

// A switchable pair: the switch key, its plain and switched style keys, and
// the labels of the plain key's row.
struct StylePair {
  std::string switchKey;  // "_fontsize", "_linespacing"
  std::string plain;      // FontSize, LineSpacing
  std::string switched;   // FontScale, BaseLine
  std::string plainLabel;
  std::string switchedLabel;
};
const std::vector<StylePair>& stylePairs();
// The pair a key belongs to (switch, plain or switched key, any case).
const StylePair* pairOf(std::string_view key);
// The panel key that shows a style key: the switched keys show on their
// plain key's row; others as spelt in the table (any case in).
std::optional<std::string> panelKeyFor(std::string_view stylekey);

// Whether a shown value differs from its base: numbers (texts that read as
// numbers too) differ by more than `tolerance`, others by plain inequality.
bool panelDiffers(const SettingValue& base, const SettingValue& value, double tolerance = 0.0);
// The value shown in a widget for a mirrored store: the empty text for a
// value that is false, zero, empty or none.
SettingValue mirroredValue(const SettingValue& v);

// ---- the help link ----

// The documentation section of a standard marker (the last listed wins),
// empty when it has none.
std::string usfmDocsSection(std::string_view marker);
// Markers whose help name never includes the end marker.
bool noEndmarker(std::string_view marker);
struct HelpAddresses {
  std::string docs;               // the USFM documentation site, ending in "/"
  std::string macros;             // the macro package's help pages, ending in "/"
  std::string translationService;  // the page-translation service's domain; empty: never translated
};
struct HelpLink {
  bool sensitive = false;
  std::string uri;      // the address, or the no-information text
  std::string label;    // "More Info..." or "Complex style" (untranslated)
  std::string tooltip;  // the no-information text for an insensitive link
};
// The help link of a marker with its end marker (empty: none) for the
// interface language `lang`; `english` keeps documentation links untranslated.
HelpLink helpLink(std::string_view marker, std::string_view endmarker, std::string_view lang, bool english,
                  const HelpAddresses& where);

}  // namespace vellumix
