/*
 * Checks the truth, text, conversion and equality rules of setting values. The first two tests run
 * tables of rows, whose entries also exercise the implicit constructors; the others assert
 * directly.
 */
#include "vellumix/model/setting.h"

#include <cmath>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/services/font.h"

namespace vellumix {
namespace {

TEST(Setting, TruthFollowsOneRule) {
  const struct {
    SettingValue v;
    bool want;
    const char* note;
  } cases[] = {
      {SettingValue(), false, "no value"},
      {false, false, "false"},
      {true, true, "true"},
      {0, false, "zero"},
      {-2, true, "whole number"},
      {0.0, false, "0.0"},
      {0.5, true, "0.5"},
      {std::nan(""), true, "NaN"},
      {"", false, "empty text"},
      {"0", true, "the text 0"},
      {"False", true, "the text False"},
      {SettingList{}, false, "empty list"},
      {SettingList{""}, true, "list of one"},
      {FontRef("DejaVu Serif"), true, "font"},
  };
  for (const auto& c : cases) {
    // Every row fails at the same source line, so the trace names the row at fault.
    SCOPED_TRACE(c.note);
    EXPECT_EQ(truthy(c.v), c.want);
  }
}

TEST(SettingText, WritesEachKind) {
  FontRef font("DejaVu Serif", "Bold");
  const struct {
    SettingValue v;
    std::string want;
  } cases[] = {
      {SettingValue(), "None"},
      {true, "True"},
      {false, "False"},
      {3, "3"},
      {-12LL, "-12"},
      {12.0, "12.0"},   // a number keeps its point
      {0.25, "0.25"},
      {1e-05, "1e-05"},
      {"x y", "x y"},
      {SettingList{"a", "b"}, "a\nb"},  // one item a line
      {font, font.asConfig()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(settingText(c.v), c.want);
  }
}

TEST(Setting, ExtendsTheSharedValue) {
  // One value of each shared kind, in the order of the alternatives.
  const markweft::Value shared[] = {std::monostate{}, true, 7LL, 2.5, std::string("t")};
  for (const auto& v : shared) {
    SettingValue s(v);
    // The kinds keep their positions: 7LL has index 2 on both sides.
    EXPECT_EQ(s.variant().index(), v.index());
    // An empty optional would not equal v, so this also checks that a value came back.
    EXPECT_EQ(s.toValue(), v);
  }
  EXPECT_EQ(SettingValue(FontRef("TeX Gyre Termes")).toValue(), std::nullopt);
  EXPECT_EQ(SettingValue(SettingList{"a"}).toValue(), std::nullopt);
}

TEST(Setting, ComparesKindAndContent) {
  EXPECT_EQ(SettingValue("1"), SettingValue(std::string("1")));
  // The whole number has index 2 and the decimal one index 3, so the comparison ends at the index
  // test without looking at the contents.
  EXPECT_NE(SettingValue(1), SettingValue(1.0));  // whole and decimal numbers differ
  EXPECT_NE(SettingValue(1), SettingValue(true));
  EXPECT_NE(SettingValue("1"), SettingValue(1));
  // Two separately allocated fonts: equality must come from their content and not from the
  // pointers.
  EXPECT_EQ(SettingValue(FontRef("TeX Gyre Termes", "Italic")), SettingValue(FontRef("TeX Gyre Termes", "Italic")));
  EXPECT_NE(SettingValue(FontRef("TeX Gyre Termes")), SettingValue(FontRef("DejaVu Serif")));
  EXPECT_TRUE(SettingValue(FontRefPtr()).isNone());
  // ASSERT ends the test on a null pointer, before the next line dereferences one.
  ASSERT_NE(SettingValue(FontRef("TeX Gyre Termes")).font(), nullptr);
  EXPECT_EQ(SettingValue(FontRef("TeX Gyre Termes")).font()->name, "TeX Gyre Termes");
}

}  // namespace
}  // namespace vellumix
