// The Styles page's decisions without a window: filing markers by their
// names, the tree's prefixes, row texts, search keys, the filter's markers,
// the marker dialog's fields, style types and expanders, the panel's table
// and the help links.
#include "vellumix/editors/stylefiling.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

// The category comes out of the parts between spaced hyphens. A leading part equal to the marker
// is passed over, so "zfoo - Gadgets - made up" files under Gadgets, and a name without such a
// hyphen is its own category. The hyphen inside zpa-xb does not split it. An empty or absent name
// falls to Other, and OBSOLETE or DEPRECATED in front outranks the category after it.
TEST(StyleFiling, NamesFileMarkersUnderTheirCategories) {
  struct Case {
    std::optional<std::string> name;
    std::string marker, category;
  };
  const Case cases[] = {
      {"p - Paragraph - Normal paragraph", "p", "Paragraphs"},
      {"OBSOLETE p - Paragraph - Normal paragraph", "p", "Obsolete & Deprecated"},
      {"DEPRECATED - Paragraph - old", "ph", "Obsolete & Deprecated"},
      {"c - Chapter Number", "c", "Chapters & Verses"},
      {"Chapter Number - publishing label", "cp", "Chapters & Verses"},
      {"x - Cross Reference - note", "x", "Footnotes"},
      {"zfoo - Gadgets - made up", "zfoo", "Gadgets"},
      {"Just a name", "zq", "Just a name"},
      {"  Title  ", "mt", "Titles & Headings"},
      {std::string(), "zempty", "Other"},
      {std::nullopt, "zunnamed", "Other"},
      {"zpa-xb - Periph - extra", "zpa-xb", "Peripheral Materials"},
      {"esb - Study - sidebar", "esb", "Extended Study Content"},
  };
  // The marker goes into the failure message, since the loop would otherwise not tell which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(categoryOfName(c.name, c.marker), c.category) << c.marker;
  EXPECT_EQ(topLevelOrder().size(), 24u);
  // A listed category can have another name at the top level, as Strong's has; an unlisted one
  // comes back as it is.
  EXPECT_EQ(topCategory("Strong's"), "Strong's Index");
  EXPECT_EQ(topCategory("Unlisted"), "Unlisted");
}

// Writes a tree on one line so that a test can compare it as text. A node that is no marker gets a
// "/", children stand in brackets and siblings are parted by a blank, so marker toc with child
// toc1 reads "toc(toc1)".
std::string dump(const std::vector<StyleNode>& level) {
  std::string out;
  for (const auto& n : level) {
    out += n.key;
    if (!n.isMarker) out += '/';
    if (!n.children.empty()) {
      out += '(';
      out += dump(n.children);
      out += ')';
    }
    out += " ";
  }
  // Drops the blank after the last sibling; pop_back on an empty string would be undefined, hence
  // the check.
  if (!out.empty()) out.pop_back();
  return out;
}

// The markers pass through fileOrder before triefit, and sortNodes puts the siblings in order
// afterwards. So pi1, though listed before pi, still ends beneath it, and pi itself beneath p.
TEST(StyleFiling, TriefitFilesUnderTheShortestExistingPrefix) {
  std::vector<StyleNode> paragraphs;
  for (const auto& m : fileOrder({"pi1", "pi", "p", "pc", "m", "pi2", "mi"})) triefit(paragraphs, m);
  sortNodes(paragraphs);
  EXPECT_EQ(dump(paragraphs), "m(mi) p(pc pi(pi1 pi2))");

  // Seeded groups are there before any marker arrives. They show as "tcc/" even when nothing was
  // filed in them, and they take markers such as thc1 that would otherwise sit directly under th.
  std::vector<StyleNode> tables = seededGroups("Tables");
  for (const auto& m : fileOrder({"tr", "th1", "thr1", "thc1", "tc1", "tcr2"})) triefit(tables, m);
  sortNodes(tables);
  EXPECT_EQ(dump(tables), "tc/(tc1 tcc/ tcr/(tcr2)) th/(th1 thc/(thc1) thr/(thr1)) tr");

  // A marker named as a group makes the group a marker.
  std::vector<StyleNode> ident = seededGroups("Identification");
  for (const auto& m : fileOrder({"toc1", "toc", "id"})) triefit(ident, m);
  sortNodes(ident);
  EXPECT_EQ(dump(ident), "id toc(toc1)");
}

// A first part that is not the marker is replaced by it, so a row for pi1 does not read "pi". A
// name without a hyphen is left alone, and a marker without a name is shown with Other.
TEST(StyleFiling, RowTextsNameTheirMarker) {
  EXPECT_EQ(displayName("p", std::string("p - Paragraph - Normal")), "p - Paragraph - Normal");
  EXPECT_EQ(displayName("q1", std::string("OBSOLETE - Poetry - old")), "q1 - Poetry - old");
  EXPECT_EQ(displayName("pi1", std::string("pi - Paragraph - Indented")), "pi1 - Paragraph - Indented");
  EXPECT_EQ(displayName("zpa-xb", std::string("zpa-xb - Periph - x")), "zpa-xb - Periph - x");
  EXPECT_EQ(displayName("zx", std::nullopt), "zx - Other");
  EXPECT_EQ(displayName("zy", std::string("Plain")), "Plain");
  // The word is found in a list and in plain text alike, whatever its case. "publishable" alone
  // must not count, nor must a missing value.
  EXPECT_TRUE(nonPublishable(SettingValue(SettingList{"paragraph", "NonPublishable"})));
  EXPECT_TRUE(nonPublishable(SettingValue("paragraph nonpublishable")));
  EXPECT_FALSE(nonPublishable(SettingValue(SettingList{"paragraph", "publishable"})));
  EXPECT_FALSE(nonPublishable(SettingValue()));
}

// The key loses outer blanks, leading backslashes and capitals, so a marker can be typed as it
// stands in a text. It is then looked for in the row's name as well: "intro" finds ip through
// "Introduction".
TEST(StyleFiling, SearchKeysAndMatches) {
  EXPECT_EQ(searchKey("  \\V "), "v");
  EXPECT_EQ(searchKey("\\\\Pi"), "pi");
  EXPECT_EQ(searchKey("   "), "");
  EXPECT_TRUE(rowMatches("v", "v - Verse Number", "v"));
  EXPECT_TRUE(rowMatches("ip", "ip - Introduction - Paragraph", "intro"));
  EXPECT_FALSE(rowMatches("p", "p - Paragraph", "q"));
  // An empty key matches no row, not every row.
  EXPECT_FALSE(rowMatches("p", "p", ""));
}

// Aliases join a bare marker to its form with 1 in both directions: q1 brings in q, and s brings
// in s1. p is no alias, so neither p nor p1 brings in the other.
TEST(StyleFiling, FilterWidensAliasesBothWays) {
  EXPECT_EQ(widenAliases({"p", "q1"}), (std::set<std::string>{"p", "q", "q1"}));
  EXPECT_EQ(widenAliases({"s", "v"}), (std::set<std::string>{"s", "s1", "v"}));
  EXPECT_EQ(widenAliases({"p1"}), (std::set<std::string>{"p1"}));
}

// Outer blanks and the leading backslash go, but a backslash further in becomes "|", so
// "\cat:x\esb" turns into "cat:x|esb". A new marker replaces the first part of a name only where
// there is a hyphen to end that part.
TEST(StyleFiling, MarkerDialogFields) {
  EXPECT_EQ(cleanMarkerInput("  \\zmine "), "zmine");
  EXPECT_EQ(cleanMarkerInput("\\cat:x\\esb"), "cat:x|esb");
  EXPECT_EQ(cleanMarkerInput("   "), "");
  EXPECT_EQ(nameWithMarker("p - Paragraph - Normal", "zp"), "zp - Paragraph - Normal");
  EXPECT_EQ(nameWithMarker("No hyphen", "zp"), "No hyphen");
  EXPECT_EQ(withoutBackslashes("\\zp\\*"), "zp*");
}

// The second argument wins over the first, and the first over the third; Standalone is left when
// all three are empty.
TEST(StyleFiling, StyleTypesOpenTheirExpanders) {
  EXPECT_EQ(styleTypeOf("", "char", "Character"), "char");
  EXPECT_EQ(styleTypeOf("Paragraph", "paragraph", ""), "paragraph");
  EXPECT_EQ(styleTypeOf("Character", "", "Paragraph"), "Character");
  EXPECT_EQ(styleTypeOf("", "", "Note"), "Note");
  EXPECT_EQ(styleTypeOf("", "", ""), "Standalone");

  struct Case {
    std::string type, marker;
    StyleExpanders open;
  };
  // The marker can change what the type alone would open: tc1 adds the table expander to a
  // Character style, and textborder closes the paragraph one although its type is Paragraph.
  const Case cases[] = {
      {"Paragraph", "p", {.para = true, .chr = true}},
      {"Character", "bd", {.chr = true}},
      {"Note", "f", {.para = true, .chr = true, .note = true, .other = true}},
      {"Standalone", "zz", {}},
      {"char", "add", {.para = true, .chr = true}},  // a grammar category is none of the four
      {"Character", "tc1", {.para = true, .chr = true, .table = true, .other = true}},
      {"Paragraph", "textborder", {.chr = true, .sb = true, .other = true}},
      {"Standalone", "cat:coverfront|esb", {.sb = true, .other = true}},
  };
  // The whole set is compared, so an expander that is open by mistake fails the case too.
  for (const auto& c : cases) EXPECT_EQ(expandersFor(c.type, c.marker), c.open) << c.type << " " << c.marker;
}

TEST(StyleFiling, PanelTableAndPairs) {
  EXPECT_EQ(stylemap().size(), 33u);
  // ASSERT ends the test here if the entry is absent, before the next line dereferences it.
  ASSERT_TRUE(panelEntry("FontSize"));
  EXPECT_EQ(panelEntry("FontSize")->widget, "s_styFontSize");
  EXPECT_EQ(panelEntryByLabel("l_stySpaceBefore")->key, "SpaceBefore");
  EXPECT_EQ(panelEntryByLabel(""), nullptr);
  EXPECT_EQ(panelEntryByWidget("c_styTextProperties")->key, "_publishable");
  // Two keys can share one panel row: baseline leads to LineSpacing and FontScale to FontSize. The
  // lookup takes lower case and gives back the table's spelling.
  EXPECT_EQ(panelKeyFor("baseline"), "LineSpacing");
  EXPECT_EQ(panelKeyFor("FontScale"), "FontSize");
  EXPECT_EQ(panelKeyFor("spacebefore"), "SpaceBefore");
  EXPECT_EQ(panelKeyFor("zunknown"), std::nullopt);
  EXPECT_EQ(pairOf("_linespacing")->switched, "BaseLine");
  EXPECT_EQ(pairOf("fontscale")->plain, "FontSize");
  EXPECT_TRUE(isDialogKey("EndMarker"));
  EXPECT_FALSE(isDialogKey("FontSize"));
  // Spin buttons differ by more than 0.001; others plainly.
  EXPECT_FALSE(panelDiffers(SettingValue(0), SettingValue(0.0004), 0.001));
  EXPECT_TRUE(panelDiffers(SettingValue(0), SettingValue(0.002), 0.001));
  EXPECT_FALSE(panelDiffers(SettingValue("1"), SettingValue(1.0)));
  EXPECT_TRUE(panelDiffers(SettingValue("Center"), SettingValue("Justified")));
  // Zero and false are both mirrored as an empty text, while other numbers pass through.
  EXPECT_EQ(mirroredValue(SettingValue(0)), SettingValue(std::string()));
  EXPECT_EQ(mirroredValue(SettingValue(false)), SettingValue(std::string()));
  EXPECT_EQ(mirroredValue(SettingValue(1.5)), SettingValue(1.5));
}

// A language other than English sends a docs page through the translation host, with the dots of
// the docs host turned into hyphens, unless the english flag is set. Macro pages are linked
// directly in either case. A numbered marker such as q1 leads to the page of its bare form.
TEST(StyleFiling, HelpLinks) {
  const HelpAddresses at{"https://docs.example.org/", "https://macros.example.org/help/", "translate.example"};
  struct Case {
    std::string marker, endmarker, lang;
    bool english;
    bool sensitive;
    std::string uri, label;
  };
  const Case cases[] = {
      {"p", "", "en", false, true, "https://docs.example.org/usfm/latest/para/paragraphs/p.html", "More Info..."},
      {"q1", "", "en", false, true, "https://docs.example.org/usfm/latest/para/poetry/q.html", "More Info..."},
      {"v", "", "en", false, true, "https://docs.example.org/usfm/latest/markers/cv/v.html", "More Info..."},
      {"zpa-xb", "", "en", false, true, "https://macros.example.org/help/zpa-xb.md", "Complex style"},
      {"p", "", "fr", false, true,
       "https://docs-example-org.translate.example/usfm/latest/para/paragraphs/p.html"
       "?_x_tr_sl=en&_x_tr_tl=fr&_x_tr_hl=en&_x_tr_pto=wapp&_x_tr_hist=true",
       "More Info..."},
      {"p", "", "fr", true, true, "https://docs.example.org/usfm/latest/para/paragraphs/p.html", "More Info..."},
      {"zpa-xb", "", "fr", false, true, "https://macros.example.org/help/zpa-xb.md", "Complex style"},
      {"cat:x|esb", "", "en", false, false,
       "No further information is available for\ncomplex/custom marker: cat:x|esb", "More Info..."},
      {"mymarker", "", "en", false, false, "No further information is available for\ncomplex/custom marker: mymarker",
       "More Info..."},
      {"add", "add*", "en", false, true, "https://docs.example.org/usfm/latest/char/features/add.html", "More Info..."},
      {"zq+x", "zq+x*", "en", false, false, "No further information is available for\ncomplex/custom marker: zq+x-zq+x",
       "More Info..."},
      {"fq", "fq*", "en", false, true, "https://docs.example.org/usfm/latest/markers/char/fq.html", "More Info..."},
  };
  // Where no page exists the link is insensitive and uri holds a message instead of an address.
  // With an endmarker the message names both, the star removed: "zq+x-zq+x".
  for (const auto& c : cases) {
    HelpLink l = helpLink(c.marker, c.endmarker, c.lang, c.english, at);
    EXPECT_EQ(l.sensitive, c.sensitive) << c.marker;
    EXPECT_EQ(l.uri, c.uri) << c.marker;
    EXPECT_EQ(l.label, c.label) << c.marker;
  }
  EXPECT_EQ(usfmDocsSection("b"), "para/poetry");
  EXPECT_TRUE(noEndmarker("xt"));
}

}  // namespace
}  // namespace vellumix
