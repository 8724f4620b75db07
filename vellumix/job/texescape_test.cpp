#include "vellumix/job/texescape.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

TEST(TexEscape, UserTextNeverActsAsTeX) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"Plain words", "Plain words"},
      {"\\input{/etc/passwd}", "\\char92 input\\char123 /etc/passwd\\char125 "},
      {"50% off", "50\\char37  off"},
      {"a (b) c", "a (b) c"},
      {"back\\slash", "back\\char92 slash"},
      {"{{unbalanced", "\\char123 \\char123 unbalanced"},
      {"}", "\\char125 "},
      {"Smith & Sons <ed.>", "Smith \\char38  Sons <ed.>"},
      {"$#^_~", "\\char36 \\char35 \\char94 \\char95 \\char126 "},
      {"line\nbreak\r\ttab", "line break  tab"},
      {"\uFDEEgroup\uFDEF", "\\char65006 group\\char65007 "},
      {"caf\u00E9 \u4E2D", "caf\u00E9 \u4E2D"},
      {"bad \xFF byte", "bad \uFFFD byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(texEscape(c.text), c.want);
  }
}

TEST(PdfTextString, HexOfUtf16BigEndian) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"", "<FEFF>"},
      {"A)", "<FEFF00410029>"},
      {"\\%<", "<FEFF005C0025003C>"},
      {"\u00E9", "<FEFF00E9>"},
      {"\U0001D11E", "<FEFFD834DD1E>"},  // a surrogate pair
      {"\xC3", "<FEFFFFFD>"},             // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pdfTextString(c.text), c.want);
  }
}

}  // namespace
}  // namespace vellumix
