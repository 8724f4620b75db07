#include "vellumix/windowlogic/fontfeatures.h"

#include <gtest/gtest.h>

#include <set>

#include "vellumix/services/font.h"

namespace vellumix {
namespace {

// A Graphite font: "smcp" off by default, "cv01" with three named values,
// "dotl" on by default but off for language "xyz".
FeatureTables graphiteTables() {
  FeatureTables t;
  t.feats = {{"smcp", "Small caps"}, {"cv01", "Alternate a"}, {"dotl", "Dotless i"}};
  t.values["smcp"] = {{0, "False"}, {1, "True"}};
  t.values["cv01"] = {{0, "Plain"}, {1, "Hooked"}, {2, "Tailed"}};
  t.values["dotl"] = {{0, "False"}, {1, "True"}};
  t.langs = {{"xyz", "xyz"}, {"abc", "abc"}};
  t.defaults = {{"smcp", 0}, {"cv01", 0}, {"dotl", 1}};
  t.langDefaults["xyz"] = {{"smcp", 0}, {"cv01", 0}, {"dotl", 0}};
  return t;
}

// An OpenType font: a character variant with three named alternates, a
// plain feature and "aalt".
FeatureTables openTypeTables() {
  FeatureTables t;
  t.feats = {{"cv02", "Variant g"}, {"onum", "Old-style figures"}, {"aalt", "Access all alternates"}};
  t.values["cv02"] = {{0, "Off"}, {1, "Single"}, {2, "Double"}, {3, "Open"}};
  t.langs = {{"de", "de"}};
  t.tooltips["onum"] = "<b>onum</b>";
  return t;
}

std::map<std::string, int> shownOf(const std::vector<FeatureRow>& rows) {
  std::map<std::string, int> out;
  for (const auto& r : rows) out[r.id] = r.shown;
  return out;
}

TEST(FontFeatures, ControlPerFeature) {
  auto rows = featureRows(openTypeTables(), {});
  ASSERT_EQ(rows.size(), 3u);
  // id order
  EXPECT_EQ(rows[0].id, "aalt");
  EXPECT_EQ(rows[0].control, FeatureControl::Spin);
  EXPECT_EQ(rows[0].shown, 0);
  EXPECT_EQ(rows[1].id, "cv02");
  EXPECT_EQ(rows[1].control, FeatureControl::List);
  EXPECT_EQ(rows[1].label, "Variant g:");
  ASSERT_EQ(rows[1].entries.size(), 4u);
  EXPECT_EQ(rows[1].entries[0].second, "Off");
  EXPECT_EQ(rows[1].entries[3].second, "Open");
  EXPECT_EQ(rows[1].shown, 0);  // no value: the first entry
  EXPECT_EQ(rows[2].control, FeatureControl::Check);
  EXPECT_EQ(rows[2].shown, 0);  // named nowhere: off
  EXPECT_EQ(rows[2].tooltip, "<b>onum</b>");

  auto gr = featureRows(graphiteTables(), readFeatureText("", graphiteTables()).values);
  EXPECT_EQ(gr[0].id, "cv01");
  EXPECT_EQ(gr[0].control, FeatureControl::List);
  EXPECT_EQ(gr[1].id, "dotl");
  EXPECT_EQ(gr[1].shown, 1);  // on by default
  EXPECT_EQ(gr[2].checkTooltip, "True");
}

TEST(FontFeatures, RoundTrips) {
  const struct {
    bool graphite;
    std::string text;
    std::map<std::string, int> change;  // controls changed before OK
    std::optional<std::string> lang;
    std::string want;
  } cases[] = {
      {true, "", {{"smcp", 1}}, std::nullopt, "smcp=1"},              // default 0 switched on
      {true, "", {}, std::nullopt, ""},                               // left at defaults
      {true, "smcp=1", {}, std::nullopt, "smcp=1"},                   // reopened unchanged
      {true, "smcp=1", {{"smcp", 0}}, std::nullopt, ""},              // switched off again
      {true, "", {{"dotl", 0}}, std::nullopt, ""},                    // a box off never writes 0
      {true, "", {{"dotl", 0}}, std::string("xyz"), "language=xyz"},  // language first; its default kept
      {true, "", {{"dotl", 1}}, std::string("xyz"), "language=xyz, dotl=1"},  // against the language's defaults
      {true, "cv01=2, language=xyz", {}, std::string("xyz"), "language=xyz, cv01=2"},
      {false, "", {{"cv02", 2}}, std::nullopt, "cv02=2"},             // second alternate
      {false, "cv02=2", {{"cv02", 0}}, std::nullopt, ""},             // "Off" writes nothing
      {false, "", {{"onum", 1}, {"aalt", 3}}, std::nullopt, "aalt=3, onum=1"},
      {false, "aalt=0", {}, std::nullopt, ""},
      {false, "cv02==2, onum=1, aalt=1=2", {}, std::nullopt, "onum=1"},  // items with two "=" refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " -> " + c.want);
    FeatureTables t = c.graphite ? graphiteTables() : openTypeTables();
    FeatureSelection sel = readFeatureText(c.text, t);
    auto rows = featureRows(t, sel.values);
    auto shown = shownOf(rows);
    for (const auto& [k, v] : c.change) shown[k] = v;
    EXPECT_EQ(rebuildFeatureText(t, rows, shown, c.lang, t.defaults), c.want);
  }
}

TEST(FontFeatures, ReopenShowsTextAndLanguage) {
  FeatureTables t = graphiteTables();
  FeatureSelection sel = readFeatureText("smcp=1, language=xyz", t);
  EXPECT_EQ(sel.lang, "xyz");
  auto rows = featureRows(t, sel.values);
  auto shown = shownOf(rows);
  EXPECT_EQ(shown["smcp"], 1);
  EXPECT_EQ(shown["dotl"], 0);  // the language's default
}

TEST(FontFeatures, LanguageMovesOnlyControlsAtTheirDefault) {
  FeatureTables t = graphiteTables();
  auto rows = featureRows(t, readFeatureText("", t).values);
  auto shown = shownOf(rows);
  std::map<std::string, int> defaults = t.defaults;
  auto changes = switchLanguage(t, rows, shown, "xyz", defaults);
  EXPECT_EQ(changes, (std::map<std::string, int>{{"dotl", 0}}));
  EXPECT_EQ(defaults.at("dotl"), 0);

  // A box the user changed stays as it is.
  shown["dotl"] = 0;
  defaults = t.defaults;
  shown["dotl"] = 1;
  std::map<std::string, int> user = shown;
  user["dotl"] = 0;  // user turned it off before choosing the language
  changes = switchLanguage(t, rows, user, "xyz", defaults);
  EXPECT_TRUE(changes.empty());

  // A language without settings keeps the current defaults.
  defaults = t.defaults;
  changes = switchLanguage(t, rows, shown, "abc", defaults);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(defaults, t.defaults);
}

TEST(FontFeatures, EscapeCodes) {
  const struct {
    std::vector<std::string> chars;
    std::string want;
  } cases[] = {
      {{"\u00E9", "\u0E01"}, "\\xe9 \\u0e01"},
      {{"a", "\U0001F600"}, "a \\U0001f600"},
      {{"\u0100", "\u00FF", "~"}, "\\u0100 \\xff ~"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeCodes(c.chars), c.want);
}

TEST(FontFeatures, TablesFromFontFacts) {
  TTFont tt("Made Up Sans", "", std::nullopt);
  tt.feats.set("smcp", "Small caps");
  tt.featdefaults["smcp"] = 0;
  tt.grLangs["xyz"] = "xyz";
  tt.otFeats.set("onum", "Old-style figures");
  tt.tipFeats["onum"] = "tip";
  FeatureTables gr = featureTables(tt, true);
  EXPECT_EQ(gr.feats.size(), 1u);
  EXPECT_EQ(gr.feats.begin()->first, "smcp");
  EXPECT_EQ(gr.langs.at("xyz"), "xyz");
  EXPECT_TRUE(gr.tooltips.empty());
  FeatureTables ot = featureTables(tt, false);
  EXPECT_EQ(ot.feats.begin()->first, "onum");
  EXPECT_TRUE(ot.defaults.empty());
  EXPECT_EQ(ot.tooltips.at("onum"), "tip");
}

// The chooser's OK: what FontRef::fromDialog keeps of the dialog's fields.
TEST(FontFeatures, DialogValuesToFont) {
  FontRef plain = FontRef::fromDialog({.name = "DejaVu Serif", .style = "", .featstring = "", .bi = std::pair<std::string, std::string>{"0", "0.2"}, .fontextend = "1", .fontdigits = "Default"});
  EXPECT_EQ(plain.asConfig(), FontRef::fromDialog({.name = "DejaVu Serif", .featstring = "slant=0.2"}).asConfig());
  EXPECT_FALSE(plain.feats.get("embolden"));
  EXPECT_FALSE(plain.feats.get("extend"));
  FontRef bi = FontRef::fromDialog({.name = "DejaVu Serif", .style = "Bold Italic"});
  EXPECT_TRUE(bi.isBold);
  EXPECT_TRUE(bi.isItalic);
  FontRef digits = FontRef::fromDialog({.name = "DejaVu Serif", .fontdigits = "Arabic-Indic"});
  EXPECT_EQ(featValueText(*digits.feats.get("mapping")), "mappings/arabic-indicdigits");
  FontRef own = FontRef::fromDialog({.name = "DejaVu Serif", .fontdigits = "myDigits"});
  EXPECT_EQ(featValueText(*own.feats.get("mapping")), "mappings/myDigits");
}

// A project's default font when the host's is not installed: the first
// stand-in that is; the host's own wherever it is installed.
TEST(FontFeatures, InstalledDefaultFont) {
  const struct {
    std::string host;
    std::set<std::string> installed;
    std::string want;
  } cases[] = {
      {"Arial", {"Arial", "Noto Serif"}, "Arial"},
      {"Arial", {"DejaVu Serif", "Noto Serif"}, "Noto Serif"},
      {"Arial", {"DejaVu Serif", "TeX Gyre Termes"}, "DejaVu Serif"},
      {"Made Up Serif", {"TeX Gyre Termes"}, "TeX Gyre Termes"},
      {"Arial", {}, "Arial"},  // nothing better known
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " among " + std::to_string(c.installed.size()));
    EXPECT_EQ(installedDefaultFont(c.host, [&](const std::string& f) { return c.installed.contains(f); }), c.want);
  }
}

}  // namespace
}  // namespace vellumix
