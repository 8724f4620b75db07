// The PDF metadata fragment: output formats, the XMP packet and the safe
// forms of typed texts.
#include "vellumix/job/pdfx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "markweft/regex.h"
#include "markweft/xmlutils.h"
#include "support/testsupport.h"
#include "vellumix/job/pdfxversion.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/utils_files.h"

namespace {

using namespace vellumix;
namespace fs = std::filesystem;

// Fills in the texts and the two dates under fixed values, so that the tests can compare whole
// strings. It gives back the same model, which lets a caller chain a `set` for the key its case is
// about.
TexModel& keys(TexModel& m, const std::string& title = "Test Bible") {
  for (auto [k, v] : {std::pair{"document/subject", "JON RUT"}, {"document/author", "Public domain"},
                      {"config/name", "Default"}, {"pdfdate_", "20260101120000+01'00'"},
                      {"xmpdate_", "2026-01-01T12:00:00+01:00"}, {"/vellumix_gitversion", "abc123"},
                      {"/lmoxdocpath", "/p/local/vellumix/Default"}})
    m.set(k, v);
  m.set("document/title", title);
  return m;
}

// Can change the model as well as read it: `/iccfpath` may be stored on the way, so a test reads
// that key only after this call.
std::string fragment(TexModel& m) { return pdfx1aOutputTex(true, m); }

// The XMP packet of a fragment, as XML.
std::string packetOf(const std::string& frag) {
  // The packet is cut out between the special that opens its stream and the one that follows it.
  // `open` is then moved past its marker, so the result begins with the XML itself. A fragment
  // without either marker gives an empty string.
  auto open = frag.find("\\special{pdf:stream @OBJCMR (");
  auto close = frag.find(")}\n\\special{pdf:put @OBJCMR");
  if (open == std::string::npos || close == std::string::npos) return {};
  open += std::string("\\special{pdf:stream @OBJCMR (").size();
  return frag.substr(open, close - open);
}

std::string textOf(const markweft::ElementPtr& root, std::string_view tag) {
  auto found = root->iter(tag);
  return found.empty() ? std::string("<none>") : found.front()->text.value_or("");
}

// Checks the form of a version 4 UUID: the third group starts with 4, the fourth with 8, 9, a or
// b. Upper-case digits or text round it fail, because the whole string must match.
bool isUuid(const std::string& s) {
  static const markweft::Regex re("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return re.fullmatch(s).has_value();
}

TEST(Pdfx, OutputFormats) {
  const struct {
    const char* format;
    const char* level;
    bool x1a;
    const char* icc;
    int n;
  } cases[] = {
      {"", "PDF/X-4", false, "sRGB.icc", 3},
      {"Screen", "PDF/X-4", false, "sRGB.icc", 3},
      {"Digital", "PDF/X-4", false, "sRGB.icc", 3},
      {"Transparent", "PDF/X-4", false, "default_cmyk.icc", 4},
      {"Gray", "PDF/X-1a:2003", true, "default_gray.icc", 1},
      {"CMYK", "PDF/X-1a:2003", true, "default_cmyk.icc", 4},
      {"Spot", "PDF/X-1a:2003", true, "default_cmyk.icc", 4},
      {"Anything else", "PDF/X-1a:2003", true, "default_cmyk.icc", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Each case needs its own model: the fragment leaves `/iccfpath` alone for the CMYK profile,
    // so a path stored for "Screen" would still be there when "Transparent" is checked.
    TexModel m(nullptr, nullptr);
    keys(m).set("snippets/pdfoutput", c.format);
    std::string frag = fragment(m);
    std::string level = c.level;
    EXPECT_NE(frag.find("/Trapped /False\n/GTS_PDFXVersion(" + level + ")%\n"), std::string::npos) << frag;
    // Comparing the search result with `x1a` tests both directions: the PDF/X-1a formats must have
    // the entry, the PDF/X-4 ones must not.
    EXPECT_EQ(frag.find("/GTS_PDFXConformance(" + level + ")%\n>> }") != std::string::npos, c.x1a);
    EXPECT_EQ(frag.find("\\Actionsfalse") != std::string::npos, c.x1a);
    EXPECT_NE(frag.find("<</N " + std::to_string(c.n) + ">>"), std::string::npos);
    std::string icc = m.text("/iccfpath");
    EXPECT_TRUE(icc.ends_with(c.icc)) << icc;
    EXPECT_NE(frag.find("\\special{pdf:fstream @OBJCVR (" + icc + ")}"), std::string::npos);
    // The profile is relative to the print folder, except the CMYK one.
    EXPECT_EQ(fs::path(icc).is_absolute(), std::string(c.icc) == "default_cmyk.icc");
    // The XMP packet names the same level as the document information.
    auto xml = markweft::parseXmlText(packetOf(frag));
    EXPECT_EQ(textOf(xml, "pdfxid:GTS_PDFXVersion"), level);
    // No conformance is claimed that the output does not meet.
    EXPECT_TRUE(xml->iter("pdfaid:part").empty());
    // The packet was searched above; this looks through the whole fragment for the output intent
    // type that PDF/A uses.
    EXPECT_EQ(frag.find("GTS_PDFA1"), std::string::npos);
  }
  TexModel none(nullptr, nullptr);
  // The key holds a value without content here, unlike the empty text in the table.
  keys(none).set("snippets/pdfoutput", SettingValue());
  EXPECT_NE(fragment(none).find("/GTS_PDFXVersion(PDF/X-4)%"), std::string::npos);
  EXPECT_TRUE(isCmykOutput("Spot"));
  EXPECT_TRUE(isCmykOutput("CMYK"));
  // Neither the profile nor the level decides this: "Transparent" has the CMYK profile and "Gray"
  // is PDF/X-1a, yet both are no CMYK output.
  EXPECT_FALSE(isCmykOutput("Transparent"));
  EXPECT_FALSE(isCmykOutput("Gray"));
}

TEST(Pdfx, ProfilesHaveTheirComponents) {
  const struct {
    const char* file;
    const char* space;
  } cases[] = {{"sRGB.icc", "RGB "}, {"default_gray.icc", "GRAY"}, {"default_cmyk.icc", "CMYK"}};
  for (const auto& c : cases) {
    std::string bytes = testsupport::readFile(testsupport::sourceDir() / "data" / c.file);
    // An ICC header is 128 bytes long. The check must stop the test, since `substr` throws when
    // its start lies past the end of the string.
    ASSERT_GT(bytes.size(), 128u) << c.file;
    // The header names the colour space in four bytes at offset 16, padded with a blank as in "RGB
    // ". It has to agree with the component count the fragment writes: 3, 1 or 4.
    EXPECT_EQ(bytes.substr(16, 4), c.space) << c.file;
    EXPECT_EQ(bytes.substr(36, 4), "acsp") << c.file;
  }
}

TEST(Pdfx, XmpPacketIsWellFormedWithAFreshUuid) {
  TexModel m(nullptr, nullptr);
  keys(m);
  std::set<std::string> ids;
  // The same model is used three times, so a document id kept in it would show up as a repeat in
  // `ids`.
  for (int i = 0; i < 3; ++i) {
    auto xml = markweft::parseXmlText(packetOf(fragment(m)));
    EXPECT_EQ(xml->tag, "x:xmpmeta");
    std::string id = textOf(xml, "xmpMM:DocumentID");
    ASSERT_TRUE(id.starts_with("uuid:")) << id;
    EXPECT_TRUE(isUuid(id.substr(5))) << id;
    ids.insert(id);
    EXPECT_EQ(textOf(xml, "xmp:CreateDate"), "2026-01-01T12:00:00+01:00");
    EXPECT_EQ(textOf(xml, "xmp:CreatorTool"), "Vellumix (Default)");
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_TRUE(isUuid(newUuid()));
}

// Typed texts reach the packet as typed and can break neither XML, the PDF
// string the packet stands in, nor TeX.
TEST(Pdfx, TypedTextsAreSafeEverywhere) {
  // Holds XML's special characters, the parentheses and backslash of PDF strings, TeX's special
  // characters, both quotes and a letter outside ASCII.
  std::string title = "A&B<C> (x \\ y) 50% {z} #1 ~ ^ $ 'q' \"Ü\"";
  TexModel m(nullptr, nullptr);
  keys(m, title);
  m.set("config/name", "Cfg & (1)");
  std::string frag = fragment(m);
  auto xml = markweft::parseXmlText(packetOf(frag));
  auto titles = xml->iter("rdf:li");
  bool found = false;
  // The parser has turned the character references back, so equality with the typed title shows
  // that nothing was lost. Every list item is tried because the title need not be the first.
  for (const auto& li : titles) found = found || li->text == title;
  EXPECT_TRUE(found) << packetOf(frag);
  EXPECT_EQ(textOf(xml, "xmp:CreatorTool"), "Vellumix (Cfg & (1))");
  std::string packet = packetOf(frag);
  // Searches the raw packet from the title's start tag: the first hit must lie behind the end tag,
  // and no hit counts as behind because `npos` is the largest value. "&" is left out since the
  // references themselves begin with it.
  for (char c : std::string("\\{}%~^$()"))  // "#" is an ordinary character in the fragment
    EXPECT_EQ(packet.find(c, packet.find("<dc:title>")) > packet.find("</dc:title>"), true) << c;
  // The document information holds the texts as UTF-16 hexadecimal strings.
  EXPECT_NE(frag.find("/Title<FEFF0041002600420"), std::string::npos) << frag;
  // FEFF is the byte order mark, then come four digits a character: "JON RUT" gives 004A 004F 004E
  // 0020 0052 0055 0054.
  EXPECT_NE(frag.find("/Subject<FEFF004A004F004E0020005200550054>%"), std::string::npos);
}

TEST(Pdfx, BindingAndArchive) {
  TexModel m(nullptr, nullptr);
  keys(m).set("snippets/pdfoutput", "CMYK");
  m.set("cover/rtlbookbinding", "true");
  m.set("document/printarchive", true);
  std::string frag = fragment(m);
  EXPECT_NE(frag.find("\n/Metadata @OBJCMR /ViewerPreferences <</Direction /R2L>>\n"), std::string::npos);
  EXPECT_TRUE(frag.ends_with("\\Actionsfalse\n\\XeTeXgenerateactualtext=1\n\n")) << frag;
  // "#" loses its TeX meaning inside a group, so the character references can stand in the
  // specials and the change ends with the group.
  EXPECT_TRUE(frag.starts_with("\n\\bgroup\n\\catcode`\\#=12 \n"));
}

}  // namespace

TEST(Pdfx, TheClaimFixesTheFilesVersion) {
  // A 2001 claim matches only the "PDF/X-1" prefix and needs 1.3, so 1.2 is raised to 1.3. The
  // 2003 text is matched whole and needs 1.4.
  const struct {
    std::string_view claim, asked, want;
  } cases[] = {
      {"PDF/X-4", "1.4", "1.6"},  // the screen and digital formats
      {"PDF/X-4", "1.7", "1.7"},  // a newer version asked for stays
      {"PDF/X-1a:2003", "1.4", "1.4"},  // CMYK, grey
      {"PDF/X-1a:2003", "1.3", "1.4"},
      {"PDF/X-1a:2001", "1.2", "1.3"},
      {"", "1.5", "1.5"},  // no claim: as asked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.claim) + " " + std::string(c.asked));
    EXPECT_EQ(vellumix::pdfxHeaderVersion(c.claim, c.asked), c.want);
  }
  // Every output format's claim.
  for (std::string_view format : {"Screen", "Digital", "Transparent"})
    EXPECT_EQ(vellumix::pdfxHeaderVersion(vellumix::pdfOutputProfile(format).pdfxVersion, "1.4"), "1.6") << format;
  // These formats already get what they need from 1.4, so it comes back unchanged, where the
  // PDF/X-4 formats above raise the same request to 1.6.
  for (std::string_view format : {"CMYK", "Gray", "Spot"})
    EXPECT_EQ(vellumix::pdfxHeaderVersion(vellumix::pdfOutputProfile(format).pdfxVersion, "1.4"), "1.4") << format;
}
