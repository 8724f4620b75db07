/*
 * Checks the shared PDF helpers from the smallest formulas up to whole files written and read
 * back. Each test builds or loads its own documents, so no test depends on another. Where a rule
 * concerns the file, the document is written to memory or to a temporary folder and opened again,
 * so that the expectations meet what was stored and not just the objects in memory. Limits are
 * tested from both sides, and the last test feeds damaged files to the public operations to see
 * which kinds of exception come out.
 */
#include "vellumix/pdf/pdfdoc.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <qpdf/QPDFWriter.hh>

#include <functional>

#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/pdf/pdftesting.h"

using namespace vellumix;
using namespace pdftesting;

// The value is rounded to three decimals first and trimmed afterwards: 12.3456 becomes 12.346.
// Trimming touches decimals only, so 100 keeps its zeros.
TEST(PdfDoc, Simplefloat) {
  const struct {
    double x;
    std::string_view want;
  } cases[] = {{0.5, "0.5"}, {1, "1"}, {1.0 / 3, "0.333"}, {0, "0"}, {12.3456, "12.346"}, {-2.5, "-2.5"}, {100, "100"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(simplefloat(c.x), c.want);
  }
  // Unlike simplefloat, the trailing zero stays.
  EXPECT_EQ(fixedfloat(0.5, 2), "0.50");
}

TEST(PdfDoc, ColourFormulas) {
  auto k = rgb_to_cmyk(1, 0, 0);
  EXPECT_EQ(k, (std::array<double, 4>{0, 1, 1, 0}));
  EXPECT_EQ(rgb_to_cmyk(0, 0, 0), (std::array<double, 4>{0, 0, 0, 1}));
  EXPECT_EQ(cmyk_to_rgb(0, 1, 1, 0), (std::array<double, 3>{1, 0, 0}));
  // The three weights 0.30, 0.59 and 0.11 are not exact in binary, so their sum is compared with a
  // tolerance of a few units in the last place.
  EXPECT_DOUBLE_EQ(luma(1, 1, 1), 1.0);
  auto hsv = rgb_to_hsv(0, 0, 1);
  // Blue lies two thirds of a turn from red.
  EXPECT_NEAR(hsv[0], 2.0 / 3, 1e-12);
  // A grey has no hue of its own; hue and saturation must both come out as exactly 0, with no
  // division by the zero spread of its channels.
  EXPECT_EQ(rgb_to_hsv(0.5, 0.5, 0.5), (std::array<double, 3>{0, 0, 0.5}));
}

// The compressor kept for the thread makes what zlib's one-call compression
// makes, stream after stream, whatever came before.
TEST(PdfDoc, FlateCompressAsOneCallWould) {
  // compressBound gives the largest size the output can need. compress2 then lowers `size` to the
  // bytes really written, and the string is cut to that length before comparing.
  auto once = [](std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
  };
  std::string noise;
  // A fixed generator makes the same bytes on each run, so a failure can be repeated. Unsigned
  // overflow simply wraps, and the shift takes the upper bits, which vary better than the low
  // ones.
  for (unsigned x = 1; noise.size() < 300000; x = x * 1103515245u + 12345u) noise += static_cast<char>(x >> 16);
  // The short and the empty string return after the 300000 noisy bytes: anything a large stream
  // left behind in the compressor would show up there as different output.
  const std::string cases[] = {"", "q /P1 Do Q\n", std::string(100000, 'a'), noise, "q /P2 Do Q\n", ""};
  for (const std::string& c : cases) EXPECT_EQ(flateCompress(c), once(c)) << c.size();
}

// The plain data are 10 bytes, so the limit is 40. With 29 extra bytes the result has 39 and is
// kept; with 30 it has exactly 40 and is dropped, since the comparison is strict.
TEST(PdfDoc, CompressKeepsFlateWhenLessThanThirtyBytesLonger) {
  const struct {
    std::size_t extra;
    bool flate;
  } cases[] = {{20, true}, {29, true}, {30, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.extra);
    auto doc = PdfDocument::empty();
    auto s = stream(doc, "<< >>", "plain data");
    auto filtered = stream(doc, "<< /Filter /DCTDecode >>", "jpeg");
    auto emptyFilter = stream(doc, "<< /Filter [] >>", "metadata");
    doc.qpdf().getRoot().replaceKey("/X", Handle::parse("[]"));
    doc.qpdf().getRoot().getKey("/X").appendItem(s);
    compress(doc, [&](std::string_view d) { return std::string(d) + std::string(c.extra, 'x'); });
    EXPECT_EQ(s.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"), c.flate);
    EXPECT_EQ(filtered.getDict().getKey("/Filter").getName(), "/DCTDecode");
    // Only the empty array goes; the data stay plain. With 20 extra bytes they would have passed
    // the size rule (28 against a limit of 38), so the stream is not compressed in the same pass.
    EXPECT_FALSE(emptyFilter.getDict().hasKey("/Filter"));
    EXPECT_EQ(rawStreamData(emptyFilter), "metadata");
  }
}

TEST(PdfDoc, PushIccReplacesProfileOrKeepsItWhenTheFileIsMissing) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "cmyk.icc", "CMYK PROFILE");
  auto doc = PdfDocument::empty();
  EXPECT_FALSE(pushICC(doc, dir / "cmyk.icc", 4));  // no output intents
  auto profile = stream(doc, "<< /N 3 >>", "old");
  auto intent = Handle::parse("<< /S /GTS_PDFX >>");
  intent.replaceKey("/DestOutputProfile", profile);
  doc.qpdf().getRoot().replaceKey("/OutputIntents", Handle::newArray());
  doc.qpdf().getRoot().getKey("/OutputIntents").appendItem(intent);
  // The return value is the old profile, yet /N has moved from 3 to 4. `profile` is a handle to
  // the same stream object, so the change is visible through it.
  EXPECT_EQ(pushICC(doc, dir / "missing.icc", 4), "old");
  EXPECT_EQ(profile.getDict().getKey("/N").getIntValue(), 4);
  EXPECT_EQ(pushICC(doc, dir / "cmyk.icc", 4, true), "CMYK PROFILE");
  EXPECT_EQ(streamData(profile), "old");  // with copy the shared profile stays
}

TEST(PdfDoc, EnsureContentsSanitiseAndPagebbox) {
  testsupport::TempDir dir;
  auto doc = PdfDocument::empty();
  addPage(doc, "0 g");
  auto bare = addPage(doc, "");
  // Removing the key makes a page with no /Contents at all, which is a different case from an
  // empty stream.
  bare.removeKey("/Contents");
  bare.replaceKey("/CropBox", Handle::parse("[10 20 110 120]"));
  outpdf(doc, dir / "in.pdf");
  // Not forced, but one page needed mending, so the file is written all the same.
  EXPECT_TRUE(sanitise(dir / "in.pdf", dir / "out.pdf", false));
  auto fixed = PdfDocument::open(dir / "out.pdf");
  auto second = fixed.qpdf().getAllPages()[1];
  EXPECT_TRUE(second.getKey("/Contents").isStream());
  EXPECT_FALSE(ensure_contents(fixed));
  EXPECT_FALSE(sanitise(dir / "out.pdf", dir / "again.pdf", false));
  EXPECT_FALSE(std::filesystem::exists(dir / "again.pdf"));  // nothing to mend, not forced: no copy
  EXPECT_EQ(pagebbox(dir / "out.pdf", 2), (std::array<double, 4>{10, 20, 110, 120}));
  EXPECT_EQ(pagebbox(dir / "out.pdf", 9), (std::array<double, 4>{10, 20, 110, 120}));  // past the end: last
  // Number 0 counts as page 1, which has no /CropBox, so its /MediaBox is returned.
  EXPECT_EQ(pagebbox(dir / "out.pdf", 0), (std::array<double, 4>{0, 0, 200, 200}));
  EXPECT_THROW(PdfDocument::open(dir / "nothing.pdf"), MissingFileError);
  testsupport::writeFile(dir / "bad.pdf", "not a pdf");
  EXPECT_THROW(PdfDocument::open(dir / "bad.pdf"), PdfError);
}

TEST(PdfDoc, OutpdfWritesPdf14WithMetadataUncompressed) {
  auto doc = PdfDocument::empty();
  // The run of 200 spaces makes the content compress well enough for Flate to win. The 300 letters
  // in the metadata would compress as well, so finding them verbatim shows they were left out on
  // purpose.
  addPage(doc, std::string(200, ' ') + "0 g");
  auto meta = stream(doc, "<< /Type /Metadata /Subtype /XML >>", std::string(300, 'm'));
  doc.qpdf().getRoot().replaceKey("/Metadata", meta);
  std::string bytes = outpdf(doc);
  EXPECT_EQ(bytes.substr(0, 8), "%PDF-1.4");
  EXPECT_NE(bytes.find(std::string(300, 'm')), std::string::npos);
  auto again = PdfDocument::fromBytes(bytes);
  auto page = again.qpdf().getAllPages()[0];
  EXPECT_TRUE(page.getKey("/Contents").getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
}

// Written straight into a file, the PDF is the one outpdf gives (but for
// the file identifier the writer makes anew each time); a file that cannot
// be written is an error.
TEST(PdfDoc, SavepdfWritesWhatOutpdfGives) {
  testsupport::TempDir tmp;
  // Writing changes the document it is given, so each call gets a fresh one built the same way.
  auto make = [] {
    auto doc = PdfDocument::empty();
    addPage(doc, std::string(200, ' ') + "0 g");
    return doc;
  };
  auto withoutId = [](std::string pdf) {
    const std::size_t at = pdf.find("/ID [");
    // The identifier holds hex strings, so the first closing bracket after it ends the array. A
    // file without one is compared unchanged.
    if (at != std::string::npos) pdf.erase(at, pdf.find(']', at) - at);
    return pdf;
  };
  auto a = make(), b = make();
  const std::filesystem::path out = tmp.path() / "out.pdf";
  savepdf(a, out);
  EXPECT_EQ(withoutId(testsupport::readFile(out)), withoutId(outpdf(b)));
  auto c = make();
  EXPECT_ANY_THROW(savepdf(c, tmp.path() / "missing" / "out.pdf"));
}

TEST(PdfDoc, OutpdfWritesTheVersionThePdfxClaimNeeds) {
  const struct {
    const char* name;
    std::string info;  // /GTS_PDFXVersion in /Info, none when empty
    std::string xmp;   // the XMP packet, none when empty
    std::string_view header;
  } cases[] = {
      {"no claim", "", "", "%PDF-1.4"},
      {"PDF/X-4 in the document information", "PDF/X-4", "", "%PDF-1.6"},
      {"PDF/X-1a:2003", "PDF/X-1a:2003", "", "%PDF-1.4"},
      {"PDF/X-4 in the XMP packet", "", "<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>", "%PDF-1.6"},
      {"PDF/X-4 as an XMP attribute", "", "<rdf:Description pdfxid:GTS_PDFXVersion=\"PDF/X-4\"/>", "%PDF-1.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = PdfDocument::empty();
    addPage(doc, "0 g");
    if (!c.info.empty()) {
      auto info = doc.qpdf().makeIndirectObject(Handle::newDictionary());
      info.replaceKey("/GTS_PDFXVersion", Handle::newString(c.info));
      doc.qpdf().getTrailer().replaceKey("/Info", info);
    }
    if (!c.xmp.empty())
      doc.qpdf().getRoot().replaceKey("/Metadata", stream(doc, "<< /Type /Metadata /Subtype /XML >>", c.xmp));
    const std::string bytes = outpdf(doc);
    EXPECT_EQ(bytes.substr(0, 8), c.header);
    auto again = PdfDocument::fromBytes(bytes);
    // The claim must survive the round trip: empty when neither source is set, PDF/X-4 when only
    // the XMP packet names it, otherwise the text put into /Info.
    EXPECT_EQ(pdfxClaim(again), c.info.empty() && c.xmp.empty() ? "" : c.info.empty() ? "PDF/X-4" : c.info);
  }
}

TEST(PdfDoc, AnOwnerPasswordRemovedOnWritingIsReported) {
  testsupport::TempDir dir;
  auto plain = PdfDocument::empty();
  addPage(plain, "0 g");
  QPDFWriter w(plain.qpdf());
  w.setOutputMemory();
  // The user password is empty, so the file opens without one although it is encrypted; that is
  // the case in which outpdf drops the protection.
  w.setR6EncryptionParameters("", "owner secret", true, false, false, false, false, false, qpdf_r3p_none, true);
  w.write();
  auto buf = w.getBufferSharedPointer();
  testsupport::writeFile(dir / "locked.pdf", std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize()));

  auto locked = PdfDocument::open(dir / "locked.pdf");
  ASSERT_TRUE(locked.qpdf().isEncrypted());
  // Capturing starts after the file is opened, so only messages from writing are counted.
  testsupport::LogCapture log;
  outpdf(locked, dir / "out.pdf");
  EXPECT_EQ(log.messages(), std::vector<std::string>{(dir / "locked.pdf").string() +
                                                     " was protected by an owner password: " +
                                                     (dir / "out.pdf").string() + " is written without that protection"});
  EXPECT_FALSE(PdfDocument::open(dir / "out.pdf").qpdf().isEncrypted());
  // An unprotected PDF says nothing.
  testsupport::LogCapture quiet;
  outpdf(plain);
  EXPECT_TRUE(quiet.messages().empty());
}

TEST(PdfDoc, DamagedFilesGiveTheProgramsOwnErrors) {
  // No /Root, a page tree that loops, kids that are no pages: whatever the
  // passes do with them, only PdfError (or another error of the program's)
  // may come out, never qpdf's own exceptions.
  const std::filesystem::path dir = testsupport::sourceDir() / "fuzz/regressions/pdffinish";
  for (const char* name : {"no_root.pdf", "pages_loop.pdf", "broken_kid.pdf"}) {
    SCOPED_TRACE(name);
    const std::string bytes = testsupport::readFile(dir / name);
    // The document is parsed anew for each step, so a repair made by one step cannot hide a
    // failure in the next. Parsing sits inside the try block because a damaged file may already
    // fail there. A step that succeeds passes too.
    auto only = [&](const char* step, const std::function<void(PdfDocument&)>& f) {
      SCOPED_TRACE(step);
      try {
        auto doc = PdfDocument::fromBytes(bytes, name);
        f(doc);
      } catch (const vellumix::Error&) {
      } catch (const std::exception& e) {
        ADD_FAILURE() << "escaped: " << e.what();
      }
    };
    only("pages", [](PdfDocument& d) { (void)d.pageCount(); });
    only("ensure_contents", [](PdfDocument& d) { (void)ensure_contents(d); });
    only("sanitise", [](PdfDocument& d) { (void)sanitise(d, std::nullopt, true); });
    only("outpdf", [](PdfDocument& d) { (void)outpdf(d); });
    only("compress", [](PdfDocument& d) { compress(d); });
    only("pushICC", [](PdfDocument& d) { (void)pushICC(d, "none.icc", 4); });
  }
}
