/*
 * Runs the value layer against fixed tables: stylesheet text goes in through mapIn, is compared
 * with the form the model should hold, and comes out again through _str_val. Further tables pin
 * the comparisons that decide whether a value is written, the written key forms, the constraints
 * and the word sets. Conversions that depend on a marker or a font use a style editor built anew
 * for each test, whose own sheet, base sheet and view model settings the tests fill themselves.
 */
#include "vellumix/editors/stylevalues.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "markweft/ustring.h"
#include "support/settingtesting.h"

#include "vellumix/editors/styleditor.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"

namespace vellumix {
namespace {

class StyleValuesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initFontCache(true); }

  // Has to stay ahead of se_: members are built in the order they are declared, and the editor is
  // constructed from this model.
  ViewModel model_{std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros"};
  StyleEditor se_{model_};
};

// ---- every row of the field table, read from a stylesheet and written back ----

using StyleValuesFields = StyleValuesTest;

// Takes each row through text to held value to written text, and the two texts may differ. For "10
// # smaller" the comment is cut, 10 / 12 is held, and twelve times that is written as "10"; "2mm"
// is held as 2 * 72.27 / 25.4, about 5.6906, and written as "5.691 pt".
TEST_F(StyleValuesFields, ReadAndWriteEveryConvertedKey) {
  const struct {
    std::string key, text;
    SettingValue held;
    std::string written;
  } cases[] = {
      {"bold", "", true, ""},
      {"italic", "-", false, "-"},
      {"superscript", "# a comment", true, ""},
      {"smallcaps", "- # off", false, "-"},
      {"underline", "", 1LL, ""},
      {"underline", "-", 0LL, "-"},
      {"underline", " 2 ", 2LL, "2"},
      {"underline", "x", 0LL, "-"},  // no whole number
      {"firstlineindent", ".125", 0.125, "0.125"},
      {"leftmargin", "1", 1.0, "1"},
      {"rightmargin", "0.5 # half", 0.5, "0.5"},
      {"nonjustifiedfill", "0.25", 0.25, "0.25"},
      {"linespacing", "1.0", 1.0, "1"},
      {"raise", "2mm", 2 * 72.27 / 25.4, "5.691 pt"},
      {"baseline", "14", 14.0, "14 pt"},
      {"callerraise", "1in", 72.27, "72.27 pt"},
      {"notecallerraise", "-3 PT", -3.0, "-3 pt"},
      {"fontsize", "12", 1.0, "12"},
      {"fontsize", "10 # smaller", 10.0 / 12, "10"},
      {"spacebefore", "8", 8.0 / 12, "8"},
      {"spaceafter", "x", 0.0, "0"},  // no number
      {"textproperties", "paragraph publishable vernacular", SettingList{"paragraph", "publishable", "vernacular"},
       "paragraph publishable vernacular"},
      {"occursunder", "c p c", SettingList{"p", "c"}, "p c"},  // a repeated word keeps its last place
      {"bordercolor", "0.5 0.5 0.5", "x7F7F7F", "0.50 0.50 0.50"},
      {"borderfillcolor", "x000000", "x000000", "0.00 0.00 0.00"},
      {"bgimagecolor", "#FF8000", "xFF8000", "1.00 0.504 0.00"},  // 0.50 would read as x7F
      {"bgcolor", "rgb(255,255,255)", "xFFFFFF", "1.00 1.00 1.00"},
      {"bgimage", R"("pics\my pic.png")", R"(pics\my pic.png)", R"("pics/my pic.png")"},
      {"fgimage", R"(my\ pic.png)", "my pic.png", R"("my pic.png")"},
      {"name", "p - Paragraph", "p - Paragraph", "p - Paragraph"},  // not in the table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.text);
    SettingValue held = mapIn(se_, c.key, c.text, "p");
    // A product worked out in another order can differ in its last bits, so two decimals only have
    // to agree within 1e-12.
    if (std::holds_alternative<double>(c.held.variant()) && std::holds_alternative<double>(held.variant()))
      EXPECT_NEAR(std::get<double>(held.variant()), std::get<double>(c.held.variant()), 1e-12);
    else
      EXPECT_EQ(held, c.held);
    EXPECT_EQ(_str_val(held, c.key), c.written);
    EXPECT_EQ(mapIn(se_, c.key, held, "p"), held) << "mapping in twice changes nothing";
  }
}

// Red counts up while green counts down, so each takes all 256 channel values; blue covers 0 to
// 127. For c = 250 the colour is xFA057D.
TEST(StyleValuesColours, EveryColourReadsBackTheSame) {
  // FA is 250, and 250 / 256 rounds to 0.98, but 0.98 * 255 is 249.9 and truncates to 249. The
  // middle of the span, 250.5 / 255, gives 0.982, which reads back as 250.
  EXPECT_EQ(toOneMax("xFA0000"), "0.982 0.00 0.00");  // 0.98 would read as 249
  for (int c = 0; c < 256; ++c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "x%02X%02X%02X", c, 255 - c, c / 2);
    SCOPED_TRACE(hex);
    EXPECT_EQ(fromOneMax(toOneMax(hex)), SettingValue(hex));
  }
}

TEST_F(StyleValuesFields, ClearedValuesStayEmpty) {
  for (std::string key : {"fontsize", "linespacing", "raise", "bordercolor", "bgimage", "texttype"}) {
    SCOPED_TRACE(key);
    SettingValue held = mapIn(se_, key, "", "p");
    EXPECT_EQ(held, SettingValue(""));
    EXPECT_EQ(_str_val(held, key), "");
  }
  // The keys that give the empty text a meaning of their own keep it.
  EXPECT_EQ(mapIn(se_, "bold", "", "p"), SettingValue(true));
  EXPECT_EQ(mapIn(se_, "underline", "", "p"), SettingValue(1LL));
  EXPECT_EQ(mapIn(se_, "textproperties", "", "p"), SettingValue(SettingList{}));
}

// The lookup ignores case but needs the whole key: font is a font field, while fontname and
// fontscale are plain text.
TEST_F(StyleValuesFields, FieldTable) {
  const struct {
    std::string_view key;
    StyleField field;
  } cases[] = {
      {"Bold", StyleField::Bool},        {"underline", StyleField::Tri},     {"LineSpacing", StyleField::Float},
      {"NoteCallerRaise", StyleField::Points}, {"SpaceAfter", StyleField::Twelfths}, {"font", StyleField::Font},
      {"OccursUnder", StyleField::Set},  {"BgColor", StyleField::Colour},    {"FgImage", StyleField::FileName},
      {"FontName", StyleField::Text},    {"fontscale", StyleField::Text},
  };
  for (const auto& c : cases) EXPECT_EQ(fieldFor(c.key), c.field) << c.key;
}

// ---- lengths ----

using StyleValuesLengths = StyleValuesTest;

TEST_F(StyleValuesLengths, UnitsNeedTheirCase) {
  EXPECT_EQ(asFloatPts("3 MM", &se_, "p"), SettingValue(3.0));  // only "mm" is millimetres
  // The same length is about 5.69 points for marker p in the field table test; without a model
  // there is no marker, and mm is not applied.
  EXPECT_EQ(asFloatPts("2 mm", nullptr), SettingValue(2.0));    // no marker: the number as it stands
  EXPECT_EQ(asFloatPts(".5", &se_, "p"), SettingValue(0.5));     // another shape: read as a number
  EXPECT_EQ(asFloatPts("abc", &se_, "p"), SettingValue(0.0));
  EXPECT_EQ(asFloatPts(4LL, &se_, "p"), SettingValue(4LL));      // a number unchanged
}

// Supplies the marker's factor and the body size one after the other, because em needs both; until
// then 2em counts as 2 points.
TEST_F(StyleValuesLengths, EmAndExFollowTheMarkersSize) {
  // No own FontSize, or no body size: the number as it stands.
  model_.set("s_fontsize", SettingValue{});  // (a fresh model has one)
  EXPECT_EQ(asFloatPts("2em", &se_, "p"), SettingValue(2.0));
  se_.sheet["p"].set("fontsize", 1.5);
  EXPECT_EQ(asFloatPts("2em", &se_, "p"), SettingValue(2.0));
  model_.set("s_fontsize", "10");
  // One em is 1.5 * 10 = 15 points, so 2em is 30; one ex is half of that, 7.5, so 2ex is 15.
  EXPECT_EQ(asFloatPts("2em", &se_, "p"), SettingValue(30.0));
  EXPECT_EQ(asFloatPts("2ex", &se_, "p"), SettingValue(15.0));
  se_.marker = "p";  // the current marker when none is given
  EXPECT_EQ(asFloatPts("1em", &se_), SettingValue(15.0));
}

// ---- comparing ----

using StyleValuesCompare = StyleValuesTest;

// The pairs are held values, not stylesheet text. That is why an empty superscript equals false
// here, although mapIn would read an empty text for that key as true.
TEST_F(StyleValuesCompare, EqualForWriting) {
  const struct {
    SettingValue base, own;
    std::string key;
    bool equal;
  } cases[] = {
      {SettingValue(), SettingValue(), "fontsize", true},
      {SettingValue(), 1.0, "fontsize", false},
      {1.0, SettingValue(), "fontsize", false},
      {1.0, 1.004, "linespacing", true},  // below 0.005
      {1.0, 1.006, "linespacing", false},
      {"1", 1.0, "rank", true},           // both read as numbers
      {true, 1LL, "superscript", true},
      {SettingList{"a", "b"}, SettingList{"b", "a"}, "textproperties", true},
      {SettingList{"a"}, SettingList{"a", "b"}, "textproperties", false},
      {5.690551, "2mm", "raise", false},  // lengths compare exactly, in points
      {14.0, "14pt", "baseline", true},
      {"", false, "superscript", true},   // empty and false count as the empty text
      {"", 0LL, "underline", true},
      {"", false, "bold", false},         // but not for the binary keys
      {"Left", "left", "justification", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + ": " + settingText(c.base) + " / " + settingText(c.own));
    EXPECT_EQ(_eq_val(c.base, c.own, c.key, &se_), c.equal);
  }
}

// Stricter than _eq_val, which takes "1" and 1.0 as equal and ignores the order of words in
// textproperties; here both make a difference.
TEST_F(StyleValuesCompare, StoredValuesCompareByKindExceptNumbers) {
  EXPECT_TRUE(sameValue(1LL, 1.0));
  EXPECT_TRUE(sameValue(true, 1LL));
  EXPECT_FALSE(sameValue("1", 1.0));
  EXPECT_FALSE(sameValue(SettingList{"a", "b"}, SettingList{"b", "a"}));
  EXPECT_TRUE(sameValue(SettingValue(), SettingValue()));
}

// ---- writing ----

TEST(StyleValues, WrittenKeyForms) {
  const struct {
    std::string_view key, want;
  } cases[] = {
      {"fontsize", "FontSize"},   {"endmarker", "Endmarker"},  {"fontscale", "Fontscale"},
      {"ztexfontfeatures", "ztexFontFeatures"}, {"xmltag", "XMLTag"}, {"TEStyleName", "TEStyleName"},
      {"bgimagecolour", "BgImageColour"}, {"ornamentscaleref", "OrnamentScaleRef"}, {"justification", "Justification"},
  };
  for (const auto& c : cases) EXPECT_EQ(normmkr(c.key), c.want) << c.key;
  // Pins the size of the list, so a form added or lost shows up even when no row above names it.
  EXPECT_EQ(mkrexceptions().size(), 72u);
}

// The key xyz has no converter, so its values are written by kind alone. Its list is sorted,
// whereas a word set such as occursunder keeps its own order, "p c" in the field table test.
TEST(StyleValues, ListsAndNumbersOfOtherKeys) {
  EXPECT_EQ(_str_val(SettingList{"b", "a"}, "xyz"), "a b");  // sorted
  EXPECT_EQ(_str_val(2.50, "xyz"), "2.5");
  EXPECT_EQ(_str_val(3LL, "xyz"), "3");
  EXPECT_EQ(_str_val("Center", "justification"), "Center");
}

TEST(StyleValues, Aliases) {
  EXPECT_EQ(aliases().size(), 18u);
  EXPECT_TRUE(isAlias("q"));
  EXPECT_TRUE(isAlias("imte"));
  EXPECT_FALSE(isAlias("q1"));
  EXPECT_FALSE(isAlias("p"));
}

// ---- constraints ----

TEST(StyleValuesConstraints, TextsAndTests) {
  // Values are in held form, so the fontsize bounds are factors of 12: 0.1 to 10.0 means 1.2 to
  // 120 points. "up" passes for raise because it reads as no number: the inner test for 0.0 fails,
  // and CNot turns that into a pass.
  const struct {
    std::string key;
    SettingValue value;
    bool passes;
  } cases[] = {
      {"fontsize", 0.99, true},          // 11.9 points
      {"fontsize", 0.05, false},         // 0.6 points
      {"fontsize", 10.0, true},
      {"fontsize", "big", false},
      {"fontscale", "0.8", true},
      {"fontscale", "4.5", false},
      {"raise", 0.0, false},
      {"raise", 0.1, true},
      {"raise", "up", true},
      {"linespacing", 0.005, false},
      {"texttype", "VerseText", true},
      {"texttype", "Poetry", false},
      {"styletype", "", true},
      {"styletype", "Character", true},
      {"styletype", "Span", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + settingText(c.value));
    ASSERT_NE(constraintFor(c.key), nullptr);
    EXPECT_EQ(constraintFor(c.key)->test(c.value), c.passes);
  }
  EXPECT_EQ(constraintFor("name"), nullptr);
  EXPECT_EQ(constraintFor("fontsize")->text(), "in range(0.1, 10.0)");
  EXPECT_EQ(constraintFor("raise")->text(), "not(== 0.0)");
  // The comma and blank at the end belong to a last, empty name, which is what lets a cleared
  // styletype pass.
  EXPECT_EQ(constraintFor("styletype")->text(), "in paragraph, character, note, milestone, standalone, ");
  EXPECT_EQ(CRange(2.5)->text(), "in range(0.0, 2.5)");
  EXPECT_TRUE(CRange(2.5)->test(0.0));
}

// ---- fonts ----

using StyleValuesFonts = StyleValuesTest;

TEST_F(StyleValuesFonts, ReadFromTheLayersAndWrittenBack) {
  // FontName from the base values; Bold only from the own values.
  se_.basesheet["p"].set("fontname", "Base Serif");
  // Serves two checks: the font read below must not turn bold because of it, and the bold face
  // written at the end must not repeat it as an own value.
  se_.basesheet["p"].set("bold", true);
  SettingValue font = fromFont(se_, "p");
  ASSERT_NE(font.font(), nullptr);
  EXPECT_EQ(font.font()->name, "Base Serif");
  EXPECT_FALSE(font.font()->isBold);
  se_.sheet["p"].set("fontname", "Own Sans");
  se_.sheet["p"].set("italic", true);
  font = fromFont(se_, "p");
  EXPECT_EQ(font.font()->name, "Own Sans");
  EXPECT_TRUE(font.font()->isItalic);
  EXPECT_TRUE(fromFont(se_, "q").isNone());

  // Written back: the base has a font, so it is written whatever the body's.
  // Bold goes through setval, and the base is bold already: no own value.
  toFont(se_, FontRef("Other Face", "Bold"), "p");
  EXPECT_EQ(se_.sheet["p"].get("fontname"), SettingValue("Other Face"));
  EXPECT_FALSE(se_.sheet["p"].contains("bold"));
  // The own italic set above was true; the new face is not italic, so false has to replace it.
  EXPECT_EQ(se_.sheet["p"].get("italic"), SettingValue(false));
}

// The base values of k hold no font, so nothing forces FontName to be written. It equals the
// body's regular font, so the old own name is removed and only the italic, which sets the face
// apart, is stored.
TEST_F(StyleValuesFonts, TheBodyFontIsNotRepeated) {
  model_.set("bl_fontR", FontRef("Body Face"));
  se_.sheet["k"].set("fontname", "Old Face");
  toFont(se_, FontRef("Body Face", "Italic"), "k");
  EXPECT_FALSE(se_.sheet["k"].contains("fontname"));
  EXPECT_EQ(se_.sheet["k"].get("italic"), SettingValue(true));
  EXPECT_FALSE(se_.sheet["k"].contains("bold"));
}

// A set keeps each word once, where it last stands, from a text or a list.
TEST(StyleValuesSets, EachWordOnceWhereItLastStands) {
  // Each row is tried as a text and as the list split makes of it. In "c b a b c" the last places
  // are a at 3, b at 4 and c at 5, which gives a, b, c.
  const struct {
    std::string_view text;
    SettingList want;
  } cases[] = {
      {"", {}},
      {"publishable vernacular", {"publishable", "vernacular"}},
      {"a b a", {"b", "a"}},
      {"c b a b c", {"a", "b", "c"}},
      {"  x\tx  y ", {"x", "y"}},
      {"id c cp id ili io ip c", {"cp", "id", "ili", "io", "ip", "c"}},
      {"\u00e9 e \u00e9 E", {"e", "\u00e9", "E"}},
      {"a\vb\fc\rd\ne", {"a", "b", "c", "d", "e"}},
      {"x\u00a0y\u3000x", {"y", "x"}},  // white space of other scripts
      // More words than a style usually has.
      {"p q r s t u v w x y p q", {"r", "s", "t", "u", "v", "w", "x", "y", "p", "q"}},
  };
  for (const auto& c : cases) {
    SettingValue fromText = fromSet(SettingValue(std::string(c.text)));
    ASSERT_TRUE(fromText.list()) << c.text;
    EXPECT_EQ(*fromText.list(), c.want) << c.text;
    SettingValue fromList = fromSet(SettingValue(markweft::split(std::string(c.text))));
    ASSERT_TRUE(fromList.list()) << c.text;
    EXPECT_EQ(*fromList.list(), c.want) << c.text;
  }
  // A long list of markers.
  std::string many;
  // The text holds 63 words, 60 of them different. w0 and w1 open it and return at the end, w1
  // last, so the expected list runs from w2 to w59 and closes with w0, w1.
  SettingList manyWant;
  auto word = [](int i) { return std::string("w").append(std::to_string(i)); };
  for (int i = 0; i < 60; ++i) many.append(word(i)).append(" ");
  for (int i = 2; i < 60; ++i) manyWant.push_back(word(i));
  many += "w1 w0 w1";
  manyWant.insert(manyWant.end(), {"w0", "w1"});
  EXPECT_EQ(fromSet(SettingValue(many)), SettingValue(manyWant));
  // Every ASCII control character splits a text as markweft::split does.
  for (char c = 1; c < 0x20; ++c) {
    // If the character separates words, the text reduces to b, a; if not, it stays one word. The
    // expected value comes from split itself, so the two cannot drift apart unnoticed.
    const std::string text = std::string("a") + c + "b" + c + "a";
    EXPECT_EQ(fromSet(SettingValue(text)), fromSet(SettingValue(markweft::split(text)))) << int(c);
  }
}

}  // namespace
}  // namespace vellumix
