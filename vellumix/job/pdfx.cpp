// The PDF metadata fragment (pdfx.h).
#include "vellumix/job/pdfx.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "markweft/errors.h"
#include "markweft/ustring.h"
#include "vellumix/job/fillin.h"
#include "vellumix/job/texescape.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_paths.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// The address written as the output intent's registry name.
constexpr std::string_view iccRegistry = "http://www.color.org";

// The text of a key the fragment cannot do without.
std::string need(const TexModel& model, std::string_view key) {
  // Only an absent key throws; one that is present is passed on whatever its text.
  if (!model.contains(key)) throw FillInKeyError(markweft::messages::unknownKey(key));
  return model.text(key);
}

// The views point at string literals in extensionSchemas(), so they stay valid; text built at run
// time would need an owner elsewhere.
struct Schema {
  std::string_view ns, prefix, name;
  struct Property {
    std::string_view description, name, valueType;
  };
  std::vector<Property> properties;
};

// PDF/A wants properties outside its predefined schemas described in the file itself. xmpPacket()
// writes these rows unescaped, so their text must hold no XML or TeX specials.
const std::vector<Schema>& extensionSchemas() {
  static const std::vector<Schema> schemas = {
      {"http://ns.adobe.com/pdf/1.3/", "pdf", "Adobe PDF Schema", {{"Trapped property", "Trapped", "Boolean"}}},
      {"http://ns.adobe.com/xap/1.0/mm/",
       "xmpMM",
       "XMP Media Management Schema",
       {{"UUID based identifier for specific incarnation of a document", "InstanceID", "URI"}}},
      {"http://www.aiim.org/pdfa/ns/id/",
       "pdfaid",
       "PDF/A ID Schema",
       {{"Part of PDF/A standard", "part", "Integer"},
        {"Amendment of PDF/A standard", "amd", "Text"},
        {"Conformance level of PDF/A standard", "conformance", "Text"},
        {"PDF/X version", "GTS_PDFXVersion", "Text"}}},
  };
  return schemas;
}

// Writes exactly the given number of digits, highest first, so leading zeros are kept: 10 with two
// digits gives "0a".
void appendHex(std::string& out, unsigned v, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += hex[(v >> (4 * i)) & 0xF];
}

}  // namespace

// Formats not named here, "CMYK" among them, fall to the last line. The number closing each row is
// the channel count of its ICC profile and ends up as /N, so file and count must change together.
PdfOutputProfile pdfOutputProfile(std::string_view format) {
  if (format.empty() || format == "Screen" || format == "Digital") return {"PDF/X-4", false, "sRGB.icc", 3};
  if (format == "Transparent") return {"PDF/X-4", false, "default_cmyk.icc", 4};
  if (format == "Gray") return {"PDF/X-1a:2003", true, "default_gray.icc", 1};
  return {"PDF/X-1a:2003", true, "default_cmyk.icc", 4};
}

PdfOutputProfile pdfOutputProfile(const TexModel& model) {
  SettingValue fmt = model.get("snippets/pdfoutput");
  // No setting counts as the empty name, which gets the same profile as "Screen".
  return pdfOutputProfile(fmt.isNone() ? std::string() : settingText(fmt));
}

// Goes by the name alone and does not follow pdfOutputProfile(): "Transparent" uses the CMYK
// profile there yet gives false here.
bool isCmykOutput(std::string_view format) {
  return format == "CMYK" || format == "Spot" || format == "PDF/X-1A" || format == "PDF/A-1";
}

std::string newUuid() {
  std::random_device rd;
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t r = rd();
    for (std::size_t j = 0; j < 4; ++j) b[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
  }
  // Only the upper four bits are replaced: 0xAB becomes 0x4B, so the third group of digits starts
  // with 4.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before these bytes give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    appendHex(out, b[i], 2);
  }
  return out;
}

// Escapes for two readers at once: XML, and the TeX special with a PDF string in parentheses that
// pdfx1aOutputTex() wraps round the packet. Characters that mean something to TeX or could close
// that string become numeric references, so "(" turns into "&#40;".
std::string xmpText(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    // nextCodePoint moves i on; the loop has no step of its own.
    char32_t c = markweft::nextCodePoint(s, i);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case '\\': case '{': case '}': case '%': case '#': case '~': case '^': case '(': case ')': case '$':
        out += "&#" + std::to_string(static_cast<unsigned>(c)) + ";";
        break;
      default:
        if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029)
          out += ' ';
        else
          markweft::appendUtf8(out, c);
    }
  }
  return out;
}

// Joins fixed markup with escaped facts. The fixed text itself holds "#" and parentheses, so it
// relies on the catcode change in pdfx1aOutputTex(), and its parentheses must stay balanced to fit
// in the PDF string around it.
std::string xmpPacket(const XmpFacts& f) {
  std::string x;
  auto line = [&](std::string_view s) {
    x += s;
    x += '\n';
  };
  line(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">)");
  line(R"(  <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")");
  line(R"(      xmlns:xmp="http://ns.adobe.com/xap/1.0/")");
  line(R"(      xmlns:dc="http://purl.org/dc/elements/1.1/")");
  line(R"(      xmlns:pdf="http://ns.adobe.com/pdf/1.3/")");
  line(R"(      xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/")");
  line(R"(      xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/")");
  line(R"(      xmlns:pdfxid="http://www.npes.org/pdfx/ns/id/">)");
  line(R"(    <rdf:Description rdf:about="" xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/")");
  line(R"(        xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#")");
  line(R"(        xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">)");
  line("      <pdfaExtension:schemas>");
  line("        <rdf:Bag>");
  for (const Schema& s : extensionSchemas()) {
    line(R"(          <rdf:li rdf:parseType="Resource">)");
    x += "            <pdfaSchema:namespaceURI>" + std::string(s.ns) + "</pdfaSchema:namespaceURI>\n";
    x += "            <pdfaSchema:prefix>" + std::string(s.prefix) + "</pdfaSchema:prefix>\n";
    x += "            <pdfaSchema:schema>" + std::string(s.name) + "</pdfaSchema:schema>\n";
    line("            <pdfaSchema:property>");
    line("              <rdf:Seq>");
    for (const auto& p : s.properties) {
      line(R"(                <rdf:li rdf:parseType="Resource">)");
      line("                  <pdfaProperty:category>internal</pdfaProperty:category>");
      x += "                  <pdfaProperty:description>" + std::string(p.description) +
           "</pdfaProperty:description>\n";
      x += "                  <pdfaProperty:name>" + std::string(p.name) + "</pdfaProperty:name>\n";
      x += "                  <pdfaProperty:valueType>" + std::string(p.valueType) + "</pdfaProperty:valueType>\n";
      line("                </rdf:li>");
    }
    line("              </rdf:Seq>");
    line("            </pdfaSchema:property>");
    line("          </rdf:li>");
  }
  line("        </rdf:Bag>");
  line("      </pdfaExtension:schemas>");
  line("    </rdf:Description>");
  line(R"(    <rdf:Description rdf:about="">)");
  x += "      <dc:creator><rdf:Seq><rdf:li>" + xmpText(f.author) + "</rdf:li></rdf:Seq></dc:creator>\n";
  // One date serves for all three elements, so they always agree.
  for (auto el : {"xmp:CreateDate", "xmp:ModifyDate", "xmp:MetadataDate"})
    x += "      <" + std::string(el) + ">" + xmpText(f.date) + "</" + el + ">\n";
  x += "      <xmp:CreatorTool>Vellumix (" + xmpText(f.configName) + ")</xmp:CreatorTool>\n";
  x += "      <xmpMM:DocumentID>" + xmpText(f.documentId) + "</xmpMM:DocumentID>\n";
  line("      <xmpMM:RenditionClass>default</xmpMM:RenditionClass>");
  line("      <xmpMM:VersionID>1</xmpMM:VersionID>");
  x += "      <pdfxid:GTS_PDFXVersion>" + xmpText(f.pdfxVersion) + "</pdfxid:GTS_PDFXVersion>\n";
  x += R"(      <dc:title><rdf:Alt><rdf:li xml:lang="x-default">)" + xmpText(f.title) +
       "</rdf:li></rdf:Alt></dc:title>\n";
  x += R"(      <dc:description><rdf:Alt><rdf:li xml:lang="x-default">)" + xmpText(f.subject) +
       "</rdf:li></rdf:Alt></dc:description>\n";
  line("      <pdf:Producer>XeTeX</pdf:Producer>");
  line("      <pdf:Trapped>False</pdf:Trapped>");
  line("    </rdf:Description>");
  line("  </rdf:RDF>");
  line("</x:xmpmeta>");
  x += R"(<?xpacket end="w"?>)";
  return x;
}

// Settles the profile and its path, fetches the texts, then writes the specials for document info,
// profile, XMP packet and catalog. It also sets /iccfpath in the model, before the required keys
// are fetched, so that stays set even when a missing key throws.
std::string pdfx1aOutputTex(const SettingValue&, TexModel& model) {
  PdfOutputProfile prof = pdfOutputProfile(model);
  fs::path icc = pycodedir() / std::string(prof.iccFile);
  std::string printFolder = model.text("/lmoxdocpath");
  // The CMYK profile, or a run without a print folder, uses the path under pycodedir() as it is.
  // Other profiles use the path from the print folder, falling back to the first form when
  // physicalRelpath() gives none.
  std::string iccpath = prof.iccFile == "default_cmyk.icc" || printFolder.empty()
                            ? icc.generic_string()
                            : fs::path(physicalRelpath(icc.string(), printFolder).value_or(icc.string()))
                                  .generic_string();
  model.set("/iccfpath", iccpath);

  // The info dictionary and the XMP packet are both built from these variables, so they carry the
  // same title, subject and author.
  std::string title = need(model, "document/title");
  std::string subject = need(model, "document/subject");
  std::string author = need(model, "document/author");
  std::string config = need(model, "config/name");
  std::string pdfdate = need(model, "pdfdate_");
  std::string creator = "Vellumix " + need(model, "/vellumix_gitversion") + " (" + config + ")";

  // Inside the group # is an ordinary character, as the namespace addresses and numeric references
  // in the packet need; as a parameter character TeX would write each one doubled in a special.
  std::string t = "\n\\bgroup\n\\catcode`\\#=12 \n";
  t += "\\catcode`\\@=11 \\catcode`\\^^M=10 \\activ@tecustomch@rs\\deactiv@tecustomch@rs\n";
  t += "\\special{pdf:docinfo<<\n";
  // The % before the line end hides the break from TeX, so no space comes in between the entries.
  t += "/Title" + pdfTextString(title) + "%\n";
  t += "/Subject" + pdfTextString(subject) + "%\n";
  t += "/Author" + pdfTextString(author) + "%\n";
  t += "/Creator" + pdfTextString(creator) + "%\n";
  t += "/CreationDate(D:" + pdfdate + ")%\n";
  t += "/ModDate(D:" + pdfdate + ")%\n";
  t += "/Producer(XeTeX)%\n/Trapped /False\n";
  t += "/GTS_PDFXVersion(" + std::string(prof.pdfxVersion) + ")%\n";
  // Follows the same flag as \Actionsfalse near the end, so a PDF/X-1a fragment gets both and a
  // PDF/X-4 one neither.
  if (prof.pdfx1a) t += "/GTS_PDFXConformance(" + std::string(prof.pdfxVersion) + ")%\n";
  t += ">> }\n\\message{snippet 1}%\n";
  t += "\\special{pdf:fstream @OBJCVR (" + iccpath + ")}\n";
  t += "\\special{pdf:put @OBJCVR <</N " + std::to_string(prof.components) + ">>}\n";
  t += "%\\special{pdf:close @OBJCVR}\n";
  // The values go in by position and are all text, so a swapped pair would still compile. The
  // identifier is new on each call, which makes the output differ from run to run.
  XmpFacts facts{title, subject, author, config, need(model, "xmpdate_"), std::string(prof.pdfxVersion),
                 "uuid:" + newUuid()};
  t += "\\special{pdf:stream @OBJCMR (" + xmpPacket(facts) + ")}\n";
  t += "\\special{pdf:put @OBJCMR <</Type /Metadata /Subtype /XML>>}\n";
  // Ties the objects to the document: the names @OBJCMR here and @OBJCVR in the output intent must
  // match those defined above.
  t += "\\special{pdf:docview <<\n/Metadata @OBJCMR";
  if (model.text("cover/rtlbookbinding") == "true") t += " /ViewerPreferences <</Direction /R2L>>";
  t += "\n/OutputIntents [ <<\n/Type/OutputIntent\n/S/GTS_PDFX\n/OutputCondition (An Unknown print device)\n";
  t += "/OutputConditionIdentifier (Custom)\n/Info (Boilerplate null output intent)\n/DestOutputProfile @OBJCVR\n";
  t += "/RegistryName (" + std::string(iccRegistry) + ")\n>> ]\n>>}\n\\egroup\n";
  // Comes after the group has ended, so it holds for the TeX that follows: # is the parameter
  // character again and @ a letter.
  t += "\\catcode`\\#=6\\catcode`\\@=11 \\activ@tecustomch@rs\n";
  if (prof.pdfx1a) t += "\\Actionsfalse\n";
  if (model.asBool("document/printarchive")) t += "\\XeTeXgenerateactualtext=1\n";
  t += "\n";
  return t;
}

}  // namespace vellumix
