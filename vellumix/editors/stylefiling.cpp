/*
 * Works out how a style marker is filed, shown, searched, edited and linked to help. For the tree,
 * categoryOfName() splits a Name with readName() and maps the resulting word through
 * topCategory(); triefit() then files markers into a level that may begin with seededGroups(), and
 * needs them in fileOrder() so that a prefix is there before the longer names. The panel lookups
 * read two tables, stylemap() and stylePairs(), and helpLink() builds on usfmDocsSection() and
 * noEndmarker(). The only lasting state is tables in function-level statics, built on first use
 * and constant afterwards, so the references and pointers handed out stay valid.
 */
#include "vellumix/editors/stylefiling.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "vellumix/editors/stylevalues.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/uilevels.h"

namespace vellumix {
namespace {

// A fixed ASCII set, so the result does not depend on the locale and a negative char is no
// problem, as it would be for std::isspace.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Narrows the range [a, b) from both ends. The a < b tests stop the two loops from crossing, so
// text of nothing but blanks gives an empty string.
std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && isBlank(s[a])) ++a;
  while (b > a && isBlank(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, hence the cast through unsigned
  // char. Folding goes byte by byte, so a letter stored as several bytes is not folded as one
  // character.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Compares by length first, then by bytes: "p", "q", "pi", "p10". Since a proper prefix is shorter
// than the name it begins, this order puts it first, which triefit() relies on.
bool shorterFirst(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// A number read from a value: numbers, booleans (1, 0) and texts that are
// whole numbers or decimals.
std::optional<double> numberOf(const SettingValue& v) {
  if (const bool* b = v.boolean()) return *b ? 1.0 : 0.0;
  if (v.isNumber()) {
    if (const auto* i = std::get_if<long long>(&v.variant())) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v.variant())) return *d;
    return std::nullopt;
  }
  if (const std::string* s = v.text()) {
    // std::from_chars does not skip leading blanks, and blanks at the end would fail the test that
    // the whole text was read, so both are cut first.
    std::string t = trim(*s);
    if (t.empty()) return std::nullopt;
    double d = 0;
    const char* first = t.data();
    // std::from_chars accepts a minus sign but no plus sign, so a leading "+" is stepped over by
    // hand.
    if (*first == '+') ++first;
    auto res = std::from_chars(first, t.data() + t.size(), d);
    // The number must reach the end of the text: "12" and "0.5" are read, while "12pt" stops at
    // "p" and counts as no number.
    if (res.ec == std::errc() && res.ptr == t.data() + t.size()) return d;
  }
  return std::nullopt;
}

}  // namespace

// ---- categories ----

const std::vector<std::string>& topLevelOrder() {
  // The spelling here must stay the same as in topCategory() and seededGroups(), which use these
  // names as plain strings. "Cross References", "Cover", "Diglot" and "Conditional text" have no
  // row in topCategory(), so a Name reaches them only when its category word is exactly that text.
  static const std::vector<std::string> order = {
      "Identification",     "Introduction",        "Chapters & Verses",     "Paragraphs",
      "Poetry",             "Titles & Headings",   "Tables",                "Lists",
      "Footnotes",          "Cross References",    "Special Text",          "Character Styling",
      "Cover",              "Diglot",              "Module",                "Peripheral Materials",
      "Peripheral References", "Extended Study Content", "Strong's Index", "Milestones",
      "Conditional text",   "Breaks",              "Other",                 "Obsolete & Deprecated"};
  return order;
}

std::string topCategory(std::string_view word) {
  // The rows are written by category for easy reading and turned round once into a map from word
  // to category. std::less<> lets find() take the string_view without building a string.
  static const std::map<std::string, std::string, std::less<>> mapping = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"Identification", {"File", "Identification"}},
        {"Introduction", {"Introduction"}},
        {"Chapters & Verses", {"Chapter", "Chapter Number", "Reference", "Verse Number"}},
        {"Paragraphs", {"Paragraph"}},
        {"Poetry", {"Poetry", "Poetry Text"}},
        {"Titles & Headings", {"Label", "Title", "Heading"}},
        {"Tables", {"Table"}},
        {"Lists",
         {"Embedded List Entry", "Embedded List Item", "List Entry", "List Footer", "List Header",
          "Structured List Entry"}},
        {"Footnotes", {"Footnote", "Footnote Paragraph Mark", "Endnote", "Cross Reference"}},
        {"Special Text", {"Special Text"}},
        {"Character Styling", {"Character", "Link text"}},
        {"Module",
         {"Module Import", "Module Include Options", "Module Text Replacement", "Module Verse Reference",
          "Module Verse Reference No Paragraphs", "Module Versification"}},
        {"Peripheral Materials", {"Auxiliary", "Periph", "Peripherals", "Concordance and Names Index"}},
        {"Peripheral References", {"Peripheral Ref"}},
        {"Extended Study Content", {"Study"}},
        {"Strong's Index", {"Strong's"}},
        {"Milestones", {"Quotation start/end milestone", "Translator's section start/end milestone", "Milestone"}},
        {"Breaks", {"Break"}},
        {"Other", {"Other"}},
        {"Obsolete & Deprecated", {"OBSOLETE", "DEPRECATED"}},
    };
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& [top, words] : rows)
      for (const auto& w : words) m[w] = top;
    return m;
  }();
  // The match is exact, letter case included. An unlisted word is returned as it came, so callers
  // can get a category that topLevelOrder() does not hold.
  auto it = mapping.find(word);
  return it == mapping.end() ? std::string(word) : it->second;
}

namespace {

struct NameParts {
  std::string prefix;  // "OBSOLETE", "DEPRECATED" or empty
  std::string first, second;
};

// Reads a Name as "[OBSOLETE|DEPRECATED] first - second[-rest]"; none when
// it has no hyphen with blanks on both sides after its first part.
std::optional<NameParts> readName(std::string_view name) {
  NameParts p;
  std::string_view s = name;
  // Only a prefix at the very start counts, and it is cut off before the hyphen search. "OBSOLETE
  // - Poetry" leaves " - Poetry", which gives an empty first part and "Poetry" as the second.
  for (std::string_view pre : {"OBSOLETE", "DEPRECATED"})
    if (s.starts_with(pre)) {
      p.prefix = std::string(pre);
      s.remove_prefix(pre.size());
      break;
    }
  // The first hyphen with a blank on each side; the first part may be empty.
  std::size_t at = std::string_view::npos;
  // Starting at 1 and stopping one short of the end keeps both neighbours inside the text; writing
  // i + 1 < size() also avoids an unsigned wrap when the text is empty. In "zpa-xb - Peripherals"
  // the hyphen after "zpa" has no blanks around it, so the first part is "zpa-xb".
  for (std::size_t i = 1; i + 1 < s.size(); ++i)
    if (s[i] == '-' && isBlank(s[i - 1]) && isBlank(s[i + 1])) {
      at = i;
      break;
    }
  if (at == std::string_view::npos) return std::nullopt;
  p.first = trim(s.substr(0, at));
  std::string_view rest = s.substr(at + 1);
  // Any hyphen ends the second part here, with or without blanks. When there is none, hy is npos
  // and substr() takes all that is left.
  std::size_t hy = rest.find('-');
  p.second = trim(rest.substr(0, hy));
  return p;
}

}  // namespace

std::string categoryOfName(const std::optional<std::string>& name, std::string_view marker) {
  if (!name) return "Other";
  // The made-up name has the shape readName() expects, so its second part, "Other", becomes the
  // category word. This works even for an empty marker, because the blank before the hyphen is
  // still there.
  std::string n = name->empty() ? std::string(marker) + " - Other" : *name;
  std::string word;
  // "p - Paragraph - Normal" has the first part "p" without a blank, so the word is "Paragraph"
  // and the category "Paragraphs". "Cross Reference - Text" has a blank in its first part, so that
  // part is the word and the category is "Footnotes". With a prefix, the prefix itself is the word
  // and both parts are ignored.
  if (auto parts = readName(n)) {
    if (parts->prefix.empty() && parts->first.find(' ') != std::string::npos)
      word = parts->first;
    else
      word = !parts->prefix.empty() ? parts->prefix : parts->second;
  } else {
    word = trim(n);
  }
  return topCategory(word);
}

// ---- the marker tree ----

void triefit(std::vector<StyleNode>& level, const std::string& marker, std::size_t minlen) {
  // Lengths are tried from short to long and stop before the full name, so the shortest matching
  // node takes the marker. With "p" holding "pi", the marker "pi1" matches "p" at length 1, then
  // "pi" at length 2 inside it, and is added there. Nodes already present are never moved: filing
  // "pi1" before "pi" would leave the two side by side.
  for (std::size_t len = std::max<std::size_t>(minlen, 1); len < marker.size(); ++len) {
    std::string_view prefix(marker.data(), len);
    auto it = std::find_if(level.begin(), level.end(), [&](const StyleNode& n) { return n.key == prefix; });
    if (it != level.end()) {
      // Nodes inside this one have longer names than its key, so the search goes on with the next
      // length. The return that follows keeps the marker from being filed a second time at this
      // level.
      triefit(it->children, marker, len + 1);
      return;
    }
  }
  // The marker may already be here as a seeded group, or from an earlier call. Setting the flag
  // keeps its children and makes filing the same marker twice harmless.
  auto it = std::find_if(level.begin(), level.end(), [&](const StyleNode& n) { return n.key == marker; });
  if (it != level.end()) {
    it->isMarker = true;
    return;
  }
  level.push_back(StyleNode{marker, true, {}});
}

// These nodes begin with isMarker false and are there to gather markers by prefix: "tcr1" goes
// under "tcr" inside "tc", and "toc1" under "toc". triefit() turns a group into a marker if its
// own name is filed. They must be in the level before filing starts, because markers filed earlier
// would not be moved into them.
std::vector<StyleNode> seededGroups(std::string_view category) {
  if (category == "Tables")
    return {StyleNode{"th", false, {StyleNode{"thc", false, {}}, StyleNode{"thr", false, {}}}},
            StyleNode{"tc", false, {StyleNode{"tcc", false, {}}, StyleNode{"tcr", false, {}}}}};
  if (category == "Peripheral Materials") return {StyleNode{"zpa-", false, {}}};
  if (category == "Identification") return {StyleNode{"toc", false, {}}};
  return {};
}

// Children are sorted inside their own node, so a marker never leaves its group. This only sets
// the order of siblings and cannot make up for markers filed in the wrong order.
void sortNodes(std::vector<StyleNode>& level) {
  std::sort(level.begin(), level.end(), [](const StyleNode& a, const StyleNode& b) { return shorterFirst(a.key, b.key); });
  for (auto& n : level) sortNodes(n.children);
}

// Takes its own copy, so the caller's list keeps its order.
std::vector<std::string> fileOrder(std::vector<std::string> markers) {
  std::sort(markers.begin(), markers.end(), shorterFirst);
  return markers;
}

std::string displayName(std::string_view marker, const std::optional<std::string>& name) {
  // Only a missing Name gets the "Other" text. An empty one holds no hyphen and is returned empty
  // below.
  std::string n = name ? *name : std::string(marker) + " - Other";
  std::size_t hy = n.find('-');
  if (hy == std::string::npos) return n;
  std::string first = trim(std::string_view(n).substr(0, hy));
  if (first == marker && !first.starts_with("OBSOLETE") && !first.starts_with("DEPRECATED")) return n;
  // A marker with a hyphen of its own ("zpa-xb") keeps its whole name.
  if (n.starts_with(marker)) {
    // For the marker "zpa-xb" and the Name "zpa-xb - Names", the first hyphen lies inside the
    // marker, so first is "zpa" and the test above fails. What follows the marker is " - Names",
    // whose first character after blanks is a hyphen, so the Name stays whole. Without this check
    // the row would read "zpa-xb - xb - Names".
    std::string_view after = std::string_view(n).substr(marker.size());
    std::size_t i = 0;
    while (i < after.size() && isBlank(after[i])) ++i;
    if (i < after.size() && after[i] == '-') return n;
  }
  // Keeps all text after the first hyphen, later hyphens included, and drops the blanks in front
  // of it: marker "p" with "OBSOLETE - Old - Body" shows "p - Old - Body".
  std::size_t restAt = hy + 1;
  while (restAt < n.size() && isBlank(n[restAt])) ++restAt;
  return std::string(marker) + " - " + n.substr(restAt);
}

bool nonPublishable(const SettingValue& textproperties) {
  std::vector<std::string> words;
  if (const SettingList* l = textproperties.list()) {
    // List items are compared whole and are not split at blanks, unlike the text form.
    words = *l;
  } else {
    std::string t = settingText(textproperties.isNone() ? SettingValue(std::string()) : textproperties);
    std::string w;
    // The added blank closes the last word; without it a value of just "nonpublishable" would
    // never be pushed. The w.empty() test makes runs of blanks count as one separator.
    for (char c : t + " ")
      if (isBlank(c)) {
        if (!w.empty()) words.push_back(w);
        w.clear();
      } else {
        w += c;
      }
  }
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return lower(w) == "nonpublishable"; });
}

// ---- search, filter, marker dialog ----

std::string searchKey(std::string_view text) {
  // Trimming comes first so that backslashes behind leading blanks are found: "  \\P " becomes
  // "p". A blank right after the backslashes is kept.
  std::string t = trim(text);
  std::size_t i = 0;
  while (i < t.size() && t[i] == '\\') ++i;
  return lower(std::string_view(t).substr(i));
}

bool rowMatches(std::string_view key, std::string_view display, std::string_view searchkey) {
  // An empty text is found in every string, so without this test an empty search would match all
  // rows. The search key must already be in lower case, as searchKey() returns it, since only the
  // row's side is folded here.
  if (searchkey.empty()) return false;
  return lower(key) == searchkey || lower(display).find(searchkey) != std::string::npos;
}

std::set<std::string> widenAliases(const std::set<std::string>& used) {
  // Additions go into a copy while the loop reads the original set, so a marker that was just
  // added is not widened in turn.
  std::set<std::string> out = used;
  for (const auto& m : used) {
    if (isAlias(m)) out.insert(m + "1");
    // The length test keeps a marker that is only "1" from being looked up as an empty name.
    if (m.size() > 1 && m.ends_with('1') && isAlias(std::string_view(m).substr(0, m.size() - 1)))
      out.insert(m.substr(0, m.size() - 1));
  }
  return out;
}

std::string cleanMarkerInput(std::string_view text) {
  std::string t = trim(text);
  // Just one backslash is removed, so "\q1\q2" becomes "q1|q2", while a second leading backslash
  // turns into "|". helpLink() treats a marker with "|" as a complex one and offers no page for
  // it.
  if (t.starts_with('\\')) t.erase(0, 1);
  for (char& c : t)
    if (c == '\\') c = '|';
  return t;
}

std::string nameWithMarker(std::string_view name, std::string_view marker) {
  std::size_t hy = name.find('-');
  if (hy == std::string_view::npos) return std::string(name);
  // No blank is added after the hyphen, because the part that is kept brings its own: "p - Body"
  // with the marker "q" gives "q - Body", and "p-Body" gives "q -Body".
  return std::string(marker) + " -" + std::string(name.substr(hy + 1));
}

std::string withoutBackslashes(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\\') out += c;
  return out;
}

// ---- style type and the panel's expanders ----

std::string styleTypeOf(std::string_view mrktype, std::string_view category, std::string_view styletype) {
  // A specific mrktype beats the grammar category, while "Paragraph" counts as a general value
  // that the category may refine. With no category known, "Paragraph" falls through to the next
  // line and is returned itself.
  if ((mrktype.empty() || mrktype == "Paragraph") && !category.empty()) return std::string(category);
  if (!mrktype.empty()) return std::string(mrktype);
  if (!styletype.empty()) return std::string(styletype);
  return "Standalone";
}

StyleExpanders expandersFor(std::string_view styletype, std::string_view marker) {
  StyleExpanders e;
  // Only the first four letters decide, in exact case, so "Paragraph" and "Para" act alike. "Stan"
  // covers the "Standalone" fallback of styleTypeOf() and opens nothing at this stage.
  std::string_view head = styletype.substr(0, std::min<std::size_t>(4, styletype.size()));
  if (head == "Para") {
    e.para = e.chr = true;
  } else if (head == "Char") {
    e.chr = true;
  } else if (head == "Note") {
    e.para = e.chr = e.note = true;
  } else if (head == "Stan") {
  } else {
    // An unrecognised style type, an empty one included, gets the same expanders as a paragraph.
    e.para = e.chr = true;
  }
  // The marker's name is looked at after the style type and adds to it: style type "Character"
  // with the marker "tc1" ends with chr, para, table and other open.
  if (marker.find("tc") != std::string_view::npos) e.table = e.para = true;
  // This has to come after the tests above because it closes what they opened. Only chr keeps its
  // state from the style type.
  if (marker == "textborder" || (marker.starts_with("cat:") && marker.ends_with("esb"))) {
    e.sb = true;
    e.para = e.table = e.note = false;
  }
  // Derived from the final flags, so it must stay the last step; any later change to note, table
  // or sb would leave it out of date.
  e.other = e.note || e.table || e.sb;
  return e;
}

// ---- the edit panel ----

const std::vector<PanelEntry>& stylemap() {
  // Keys starting with "_" are switches, not style keys: _fontsize and _linespacing choose between
  // the two style keys of a pair in stylePairs(), so the names must match there. Defaults mix
  // types, such as the text "0" for FirstLineIndent and the number 0 for LeftMargin;
  // panelDiffers() reads both as numbers. Where a check box carries its own caption, widget and
  // label hold the same id.
  static const std::vector<PanelEntry> table = {
      {"Marker", "l_styleTag", "", SettingValue(), PanelTransform::None},
      {"Description", "l_styDescription", "", SettingValue(), PanelTransform::None},
      {"mrktype", "fcb_styType", "l_styType", SettingValue("Paragraph"), PanelTransform::None},
      {"font", "bl_font_styFontName", "l_styFontName", SettingValue(), PanelTransform::None},
      {"Color", "col_styColor", "l_styColor", SettingValue("x000000"), PanelTransform::None},
      {"FontSize", "s_styFontSize", "l_styFontSize", SettingValue(1), PanelTransform::None},
      {"Bold", "c_styFaceBold", "c_styFaceBold", SettingValue(false), PanelTransform::None},
      {"Italic", "c_styFaceItalic", "c_styFaceItalic", SettingValue(false), PanelTransform::None},
      {"Smallcaps", "c_stySmallCap", "c_stySmallCap", SettingValue(false), PanelTransform::None},
      {"Superscript", "c_styFaceSuperscript", "c_styFaceSuperscript", SettingValue(false), PanelTransform::None},
      {"Raise", "s_styRaise", "l_styRaise", SettingValue(0), PanelTransform::None},
      {"Underline", "c_styFaceUnderline", "", SettingValue(false), PanelTransform::None},
      {"Justification", "fcb_styJustification", "l_styJustification", SettingValue("Justified"),
       PanelTransform::Justification},
      {"FirstLineIndent", "s_styFirstLineIndent", "l_styFirstLineIndent", SettingValue("0"), PanelTransform::None},
      {"LeftMargin", "s_styLeftMargin", "l_styLeftMargin", SettingValue(0), PanelTransform::None},
      {"RightMargin", "s_styRightMargin", "l_styRightMargin", SettingValue(0), PanelTransform::None},
      {"LineSpacing", "s_styLineSpacing", "l_styLineSpacing", SettingValue(1), PanelTransform::None},
      {"SpaceBefore", "s_stySpaceBefore", "l_stySpaceBefore", SettingValue(0), PanelTransform::None},
      {"SpaceAfter", "s_stySpaceAfter", "l_stySpaceAfter", SettingValue(0), PanelTransform::None},
      {"NonJustifiedFill", "s_styNonJustifiedFill", "l_styNonJustifiedFill", SettingValue(0.25), PanelTransform::None},
      {"CallerStyle", "t_styCallerStyle", "l_styCallerStyle", SettingValue(std::string()), PanelTransform::None},
      {"NoteCallerStyle", "t_styNoteCallerStyle", "l_styNoteCallerStyle", SettingValue(std::string()),
       PanelTransform::None},
      {"NoteBlendInto", "t_NoteBlendInto", "l_NoteBlendInto", SettingValue(std::string()), PanelTransform::None},
      {"CallerRaise", "s_styCallerRaise", "l_styCallerRaise", SettingValue(0), PanelTransform::None},
      {"NoteCallerRaise", "s_styNoteCallerRaise", "l_styNoteCallerRaise", SettingValue(0), PanelTransform::None},
      {"Position", "t_sbPgPos", "", SettingValue("t"), PanelTransform::None},
      {"Scale", "s_sbWidth", "l_sbWidth", SettingValue(1), PanelTransform::None},
      {"Alpha", "s_sbAlpha", "l_sbAlpha", SettingValue(0.5), PanelTransform::None},
      {"BgColor", "col_sb_backColor", "l_sb_backColor", SettingValue("0.8 0.8 0.8"), PanelTransform::None},
      {"VerticalAlign", "fcb_stytcVpos", "", SettingValue(), PanelTransform::None},
      {"_fontsize", "c_styFontScale", "c_styFontScale", SettingValue(false), PanelTransform::FontScale},
      {"_linespacing", "c_styAbsoluteLineSpacing", "c_styAbsoluteLineSpacing", SettingValue(false),
       PanelTransform::BaseLine},
      {"_publishable", "c_styTextProperties", "c_styTextProperties", SettingValue(false), PanelTransform::Publishable},
  };
  return table;
}

// Compares the exact spelling; panelKeyFor() turns a key in any letter case into the table's form.
// The pointer leads into the static table, so callers do not own it, and it is null for an unknown
// key.
const PanelEntry* panelEntry(std::string_view key) {
  for (const auto& e : stylemap())
    if (e.key == key) return &e;
  return nullptr;
}

const PanelEntry* panelEntryByLabel(std::string_view labelId) {
  // Several rows have an empty label, so without this test an empty id would find the first of
  // them, "Marker".
  if (labelId.empty()) return nullptr;
  for (const auto& e : stylemap())
    if (e.label == labelId) return &e;
  return nullptr;
}

const PanelEntry* panelEntryByWidget(std::string_view widgetId) {
  for (const auto& e : stylemap())
    if (e.widget == widgetId) return &e;
  return nullptr;
}

bool isDialogKey(std::string_view key) {
  // Entries must be written in lower case, since the key is folded before the lookup.
  static const std::set<std::string, std::less<>> keys = {"marker", "endmarker", "name", "description", "mrktype"};
  return keys.contains(lower(key));
}

const std::vector<StylePair>& stylePairs() {
  static const std::vector<StylePair> pairs = {
      {"_fontsize", "FontSize", "FontScale", "Font Size\nFactor:", "Font Scale:"},
      {"_linespacing", "LineSpacing", "BaseLine", "Line Spacing\nFactor:", "Baseline:"},
  };
  return pairs;
}

// The switch key is compared without folding, so it must be in lower case in the table. The two
// style keys are folded on both sides.
const StylePair* pairOf(std::string_view key) {
  std::string k = lower(key);
  for (const auto& p : stylePairs())
    if (k == p.switchKey || k == lower(p.plain) || k == lower(p.switched)) return &p;
  return nullptr;
}

std::optional<std::string> panelKeyFor(std::string_view stylekey) {
  std::string k = lower(stylekey);
  // The switched keys have no row of their own in stylemap(), so without this step they would give
  // no result: "fontscale" returns "FontSize" and "baseline" returns "LineSpacing".
  for (const auto& p : stylePairs())
    if (k == lower(p.switched)) return p.plain;
  for (const auto& e : stylemap())
    if (lower(e.key) == k) return e.key;
  return std::nullopt;
}

bool panelDiffers(const SettingValue& base, const SettingValue& value, double tolerance) {
  // Numbers are compared only if both sides read as one, so 1, "1.0" and true count as equal. If
  // just one side does, the stored values are compared as they are and the tolerance plays no
  // part.
  auto a = numberOf(base), b = numberOf(value);
  // The test is strict: a gap exactly as large as the tolerance is not a difference.
  if (a && b) return std::fabs(*a - *b) > tolerance;
  return !(base == value);
}

SettingValue mirroredValue(const SettingValue& v) {
  if (!truthy(v)) return SettingValue(std::string());
  return v;
}

// ---- the help link ----

std::string usfmDocsSection(std::string_view marker) {
  static const std::map<std::string, std::string, std::less<>> sections = [] {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"markers/char",
         "add addpn allchars bd bdit bk dc em fdc fk fl fm fp fqa fq fr ft fv fw ior iqt it k lik litl liv nd no ord "
         "pn png pro qac qs qt rb sc sig sls sup tc tcr th thr tl wa w wg wh wj xdc xk xnt xo xop xot xq xta xt"},
        {"markers/para",
         "b cd cl cls d h ib id ide ie iex ili im imi imq imt imte io iot ip ipi ipq ipr iq is lf lh li lim m mi mr "
         "ms mt mte nb p pb pc ph pi pm pmc pmo pmr po pr qa q qc qd qm qr r rem s sd sp sr sts toca toc tr usfm"},
        {"char/breaks", "pb"},
        {"char/features", "add addpn bk dc k nd ord pn png pro qt rb sig sls tl wa w wg wh wj"},
        {"char/format", "bd bdit em it no sc sup"},
        {"char/introductions", "ior iqt"},
        {"char/lists", "lik litl liv"},
        {"char/poetry", "qac qs"},
        {"char/tables", "tc tcr th thr"},
        {"markers/cv", "ca c cp va v vp"},
        {"markers/fig", "fig"},
        {"markers/ms", "qt ts"},
        {"markers/note", "ef f fe x"},
        {"markers/periph", "periph"},
        {"markers/sbar", "esb"},
        {"note/crossref", "ex x"},
        {"note/footnote", "ef f fe"},
        {"para/identification", "books h id ide rem sts toca toc usfm"},
        {"para/introductions", "ib ie iex ili im imi imq imt imte io iot ip ipi ipq ipr iq is"},
        {"para/lists", "lf lh li lim"},
        {"para/paragraphs", "b cls m mi nb p pc ph pi pm pmc pmo pmr po pr"},
        {"para/poetry", "b qa q qc qd qm qr"},
        {"para/tables", "tr"},
        {"para/titles-sections", "cd cl d mr ms mt mte r s sd sp sr"},
    };
    std::map<std::string, std::string, std::less<>> m;
    // Later rows overwrite earlier ones, so their order matters: the broad "markers/" rows for
    // characters and paragraphs come first and the finer sections replace them. "p" starts as
    // "markers/para" and ends as "para/paragraphs", while "xt" is in no later row and keeps
    // "markers/char".
    for (const auto& [section, markers] : rows) {
      std::size_t pos = 0;
      while (pos < markers.size()) {
        std::size_t sp = markers.find(' ', pos);
        // The last marker of a row has no blank after it, so the end of the text closes it. pos
        // then becomes size() + 1, which ends the loop.
        if (sp == std::string::npos) sp = markers.size();
        m[markers.substr(pos, sp - pos)] = section;
        pos = sp + 1;
      }
    }
    return m;
  }();
  auto it = sections.find(marker);
  return it == sections.end() ? std::string() : it->second;
}

bool noEndmarker(std::string_view marker) {
  static const std::set<std::string, std::less<>> markers = {"fr", "fq", "fqa", "fk", "fl", "fw", "fp",
                                                             "ft", "xo", "xk", "xq", "xt", "xta"};
  return markers.contains(marker);
}

HelpLink helpLink(std::string_view marker, std::string_view endmarker, std::string_view lang, bool english,
                  const HelpAddresses& where) {
  HelpLink link;
  link.sensitive = true;
  link.label = "More Info...";
  std::string helpname(marker);
  if (!endmarker.empty() && !noEndmarker(marker)) {
    // Strips the backslash and star from both ends, so the marker "f" with the end marker "\f*"
    // gives the help name "f-f".
    std::string_view e = endmarker;
    while (!e.empty() && (e.front() == '\\' || e.front() == '*')) e.remove_prefix(1);
    while (!e.empty() && (e.back() == '\\' || e.back() == '*')) e.remove_suffix(1);
    helpname += "-" + std::string(e);
  }
  // The help name loses every digit and is used for the message and the complex-marker test. The
  // separate look below loses only the digits 1 to 9 at its ends and is used for the section and
  // the address.
  std::erase_if(helpname, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  std::string_view look = marker;
  while (!look.empty() && look.front() >= '1' && look.front() <= '9') look.remove_prefix(1);
  while (!look.empty() && look.back() >= '1' && look.back() <= '9') look.remove_suffix(1);
  std::string section = usfmDocsSection(look);
  // A "+" or "|" rules out a link even for markers starting with "z", and it may come from the end
  // marker too. Other "z" markers need no section, because their pages are in the macro help. An
  // empty marker has no section and ends here as well.
  if (helpname.find_first_of("+|") != std::string::npos || (!look.starts_with('z') && section.empty())) {
    std::string text = _("No further information is available for\ncomplex/custom marker: {}");
    // A translated message might lack the placeholder, so it is replaced only when found.
    if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, helpname);
    link.sensitive = false;
    link.uri = text;
    link.tooltip = text;
    return link;
  }
  if (look.starts_with('z')) {
    link.uri = where.macros + std::string(look) + ".md";
    link.label = "Complex style";
    return link;
  }
  // For the marker "q1", look is "q" and the section "para/poetry", so the address ends in
  // "usfm/latest/para/poetry/q.html".
  link.uri = where.docs + "usfm/latest/" + section + "/" + std::string(look) + ".html";
  // Only documentation links get this far, since the macro pages returned above and are never sent
  // through the translation service.
  if (!where.translationService.empty())
    link.uri = translatedHelpLink(link.uri, helpLinkLanguage(lang, english), where.translationService);
  return link;
}

}  // namespace vellumix
