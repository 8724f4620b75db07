/*
 * Checks the default marker tables, the cutting of marker names before lookup, the attribute
 * catalogue and the reading of extra markers from text. A test that changes a grammar builds its
 * own, because each grammar starts from copies of the shared defaults. Category lookups take two
 * steps: parsetag trims the name, then category searches for exactly that text.
 */
#include "markweft/grammar.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/testsupport.h"

using namespace markweft;

TEST(Grammar, DefaultTablesHoldEveryMarkerOnce) {
  std::size_t total = 0;
  // Summing the rows would count a marker twice if two categories listed it, while the inverse map
  // can hold it once, so 304 on both sides shows that none repeats.
  for (auto& [cat, mkrs] : Grammar::category_markers()) total += mkrs.size();
  EXPECT_EQ(total, 304u);
  EXPECT_EQ(Grammar::default_marker_categories().size(), 304u);  // none in two categories
  EXPECT_EQ(Grammar::category_markers().getptr("cell")->size(), 69u);
  EXPECT_EQ(Grammar::marker_tags().at("introduction"), "intro");
  EXPECT_EQ(Grammar::marker_tags().at("versepara"), "para");
  EXPECT_EQ(Grammar::nodeDepth("note"), 9);
  EXPECT_EQ(Grammar::nodeDepth("whatever"), 10);
}

TEST(Grammar, CategoriesAndParsetag) {
  Grammar g;
  // Only a cell marker is cut at a hyphen: "tc2-4" is looked up as "tc2", but "qt-s" must stay
  // whole to be found as a milestone.
  const struct { std::string_view marker, category; } cases[] = {
      {"tcr9", "cell"}, {"tcr10", ""}, {"thc12", "cell"}, {"xt", "crossreferencechar"},
      {"tc2-4", "cell"},  // a cell spanning columns 2 to 4
      {"q1^95", "versepara"}, {"p_x", "versepara"}, {"qt-s", "milestone"}, {"zz", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.marker);
    EXPECT_EQ(g.category(Grammar::parsetag(c.marker)), c.category);
  }
  EXPECT_EQ(Grammar::parsetag("tc2-4"), "tc2");
  EXPECT_EQ(Grammar::parsetag("tcr1_x"), "tcr1");
  EXPECT_EQ(Grammar::parsetag("qt-s"), "qt-s");
  EXPECT_EQ(Grammar::parsetag("q1^95"), "q1");
}

TEST(Grammar, DefaultAttributesAndCatalogue) {
  Grammar g;
  EXPECT_EQ(g.defaultAttribute("w"), "lemma");
  EXPECT_EQ(g.defaultAttribute("qt3-s"), "who");
  EXPECT_EQ(g.defaultAttribute("ts-e"), "eid");
  EXPECT_EQ(g.defaultAttribute("fig"), "_unknown_");
  // The default attribute is added as optional unless listed bare.
  EXPECT_EQ(g.attributes.at("w"), (std::vector<std::string>{"lemma?", "srcloc?", "strong?", "lemma?"}));
  EXPECT_EQ(g.attributes.at("tc3"), (std::vector<std::string>{"colspan?", "align?", "content?"}));
}

TEST(Grammar, MarkerFileExtendsOnlyItsGrammar) {
  Grammar g;
  std::istringstream in(
      "\\marker zz\n\\category Char   # a comment\n"
      "\\marker yy\n\\category sectionpara\n\\category Milestone\n\\defattrib who\n"
      "\\marker qq\n\\attributes a b\n"
      "\\marker w\n\\attributes b a\n");
  g.readmrkrs(Source::stream(in, "markers.ext"));
  EXPECT_EQ(g.category("zz"), "char");
  EXPECT_EQ(g.category("yy"), "milestone");  // the later category line wins
  EXPECT_EQ(g.defaultAttribute("yy"), "who");
  EXPECT_FALSE(g.attributes.contains("qq"));  // a new marker has no catalogue entry to extend
  // The catalogue entry for "w" held "lemma?" twice; the sorted union with "b a" leaves it once.
  EXPECT_EQ(g.attributes.at("w"), (std::vector<std::string>{"a", "b", "lemma?", "srcloc?", "strong?"}));

  Grammar fresh;
  EXPECT_EQ(fresh.category("zz"), "");
  EXPECT_EQ(Grammar::default_marker_categories().count("zz"), 0u);
  Grammar copied = g.copy();
  EXPECT_EQ(copied.category("zz"), "char");
  // Both setters act on the copy after it was taken, so "zz" must remain "char" in g.
  copied.setCategory("zz", "footnotechar");
  copied.setDefaultAttribute("zz", "gloss");
  EXPECT_EQ(g.category("zz"), "char");
  EXPECT_EQ(g.defaultAttribute("zz"), "_unknown_");
  EXPECT_EQ(copied.defaultAttribute("zz"), "gloss");
}
