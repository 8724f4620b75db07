// The PDF metadata fragment that every job file receives: the document
// information, an ICC output profile, an XMP metadata packet and the output
// intent, written as xdvipdfmx specials.  The output format
// (`snippets/pdfoutput`) chooses the PDF/X level and the profile.
//
// Every text a user or the host project typed reaches the PDF in a form
// that can break neither TeX nor the PDF syntax: the document information as
// hexadecimal UTF-16 strings, the XMP packet with every character that TeX
// or a PDF string would read specially written as an XML character
// reference.  The packet claims what the output is (the PDF/X level of the
// document information) and never PDF/A; its document id is a fresh random
// UUID.
//
// Functions act on the model they are given, on the thread that prepares
// the job; newUuid may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "vellumix/model/setting.h"

namespace vellumix {

class TexModel;

// What an output format asks of the PDF.
struct PdfOutputProfile {
  std::string_view pdfxVersion;  // "PDF/X-4" or "PDF/X-1a:2003"
  bool pdfx1a = false;           // also names its conformance; actions off
  std::string_view iccFile;      // "sRGB.icc", "default_gray.icc", "default_cmyk.icc"
  int components = 0;            // of the profile: 3, 1 or 4
};

// The profile of an output format ("Screen" when empty): "Screen" and
// "Digital" are PDF/X-4 with sRGB, "Transparent" PDF/X-4 with the CMYK
// profile, "Gray" PDF/X-1a:2003 with the grey profile, "CMYK", "Spot" and
// any other value PDF/X-1a:2003 with the CMYK profile.
PdfOutputProfile pdfOutputProfile(std::string_view format);

// The profile of the job's output format (`snippets/pdfoutput`; no value
// reads as "Screen"): what its PDF metadata claim and what xdvipdfmx writes
// agree on.
PdfOutputProfile pdfOutputProfile(const TexModel& model);

// Whether the output format makes CMYK output: "CMYK" and "Spot" (a spot
// colour prints through a CMYK separation), and the legacy names "PDF/X-1A"
// and "PDF/A-1".
bool isCmykOutput(std::string_view format);

// The fragment (the PDFx1aOutput snippet's generator); stores `/iccfpath`
// in the model for the formats whose profile is not the CMYK one.
std::string pdfx1aOutputTex(const SettingValue& value, TexModel& model);

// The XMP packet of the fragment, from its opening x:xmpmeta element to the
// closing `<?xpacket end="w"?>`.
struct XmpFacts {
  std::string title, subject, author;  // as typed
  std::string configName;
  std::string date;         // ISO 8601 with zone
  std::string pdfxVersion;  // "PDF/X-4", "PDF/X-1a:2003"
  std::string documentId;   // "uuid:..."
};
std::string xmpPacket(const XmpFacts& facts);

// A fresh random (version 4) UUID in its 36-character lower-case form.
std::string newUuid();

// `s` for XML text inside a TeX special that holds a PDF string: the five
// XML characters as entities and \ { } % # ~ ^ ( ) $ & as character
// references, line ends and other control characters as blanks.
std::string xmpText(std::string_view s);

}  // namespace vellumix
