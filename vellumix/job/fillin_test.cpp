/*
 * Checks filling from two sides: a shared set of job settings feeds the first two tests, which pin
 * the replaced text and then the error type and full message, and the last test passes its own
 * lookup instead. The settings are built afresh for each fill, so no case can affect another.
 */
#include "vellumix/job/fillin.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/model/modelmap.h"

namespace vellumix {
namespace {

JobSettings settings() {
  JobSettings s;
  s.dict.set("paper/width", "148mm");
  s.dict.set("document/letterstretch", 0.05);
  // Held as text on purpose: the ".4f" case must read it as a number.
  s.dict.set("document/lettershrink", "0.25");
  s.dict.set("snippets/diglot", true);
  s.dict.set("cover/spinewidth_", -0.1);
  s.dict.set("none_", SettingValue());
  s.dict.set("project/books", SettingList{"GEN", "EXO"});
  return s;
}

TEST(FillIn, ReplacesFields) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"\\PaperWidth={paper/width}", "\\PaperWidth=148mm"},
      {"\\def\\x{{{paper/width}}}", "\\def\\x{148mm}"},  // doubled braces around a field
      {"{{}}", "{}"},
      {"{document/letterstretch:.4f}", "0.0500"},
      {"{document/lettershrink:.4f}", "0.2500"},  // number held as text
      {"{document/letterstretch}", "0.05"},
      {"{snippets/diglot}", "True"},
      {"{cover/spinewidth_}", "-0.1"},
      {"{none_}", "None"},
      {"{project/books[1]}", "EXO"},
      {"no fields", "no fields"},
      {"", ""},
  };
  // The trace names the failing text, since the cases share one line of code.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fillIn(c.text, settings()), c.want);
  }
}

TEST(FillIn, FailsWithTypedErrors) {
  EXPECT_THROW_MSG(fillIn("{paper/height}", settings()), FillInKeyError, "Unknown key: paper/height");
  // The list has two items counted from 0, so 2 is the first index past its end.
  EXPECT_THROW_MSG(fillIn("{project/books[2]}", settings()), FillInKeyError, "Unknown key: project/books[2]");
  EXPECT_THROW_MSG(fillIn("a { b", settings()), FillInSyntaxError, "Field left open at offset 2 of the fill-in text");
  EXPECT_THROW_MSG(fillIn("a } b", settings()), FillInSyntaxError, "Lone '}' at offset 2 of the fill-in text");
  // The offset reported is that of the outer brace at 0, not of the second one at 2 that reveals
  // the mistake.
  EXPECT_THROW_MSG(fillIn("{a{b}", settings()), FillInSyntaxError, "Lone '{' at offset 0 of the fill-in text");
  EXPECT_THROW_MSG(fillIn("{}", settings()), FillInSyntaxError, "Field without a name at offset 0 of the fill-in text");
  EXPECT_THROW_MSG(fillIn("{paper/width:.4f}", settings()), FillInFormatError,
                   "Cannot format paper/width with '.4f': not a number: 148mm");
  EXPECT_THROW_MSG(fillIn("{paper/width:>10}", settings()), FillInFormatError,
                   "Cannot format paper/width with '>10': unknown format");
}

TEST(FillIn, LookupDecidesWhatAnIndexMeans) {
  FillInLookup lookup = [](const FillInField& f) -> std::optional<SettingValue> {
    // The index here is a key rather than a number, which shows that the fill hands it over
    // unread.
    if (f.name == "diglot" && f.index) return SettingValue("R:" + std::string(*f.index));
    if (f.name == "s_") return SettingValue("R");
    return std::nullopt;
  };
  // The text falls into "{s_}" giving R, "{{" giving a brace, the diglot field, and "}}" giving
  // the closing brace.
  EXPECT_EQ(fillIn("\\def\\x{s_}{{{diglot[paper/width]}}}", lookup), "\\def\\xR{R:paper/width}");
}

}  // namespace
}  // namespace vellumix
