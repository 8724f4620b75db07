/*
 * Checks the page counts and end-of-file tests for XDV files and PDFs, and the search for a
 * settings zip inside a PDF, on files written to a temporary folder. XDV input comes from a
 * builder that appends opcodes by hand: pages first, then one closing call that adds the postamble
 * and padding. PDF input is made with qpdf, so the embedded data can be a compressed stream, a
 * plain stream, a string or absent. Damaged input is made by cutting or changing the bytes of good
 * files, and the tests then look at the result or the error type.
 */
#include "vellumix/services/utils_xdvpdf.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Builds small XDV files byte by byte: pages, a postamble with native font
// definitions and the padded end.
class XdvBuilder {
 public:
  // The buffer starts with 10 bytes, so the first page begins at offset 10. No page can begin at
  // 0, which lets lastBop_ == 0 mean "no page yet".
  XdvBuilder() { out_ = "\xF7\x07" "preamble"; }

  // Appends one page whose back pointer leads to the page before, or is 0xFFFFFFFF on the first.
  // Without a special a page takes 46 bytes (1 + 40 + 4 + 1), so pages begin at 10, 56, 102 and so
  // on. The special's length is written as a single byte, so it may be at most 255.
  void page(std::int32_t count0, const std::string& special = {}) {
    std::size_t here = out_.size();
    out_ += '\x8B';  // bop
    be(static_cast<std::uint32_t>(count0), 4);
    for (int i = 1; i < 10; ++i) be(0, 4);
    be(lastBop_ == 0 ? 0xFFFFFFFF : static_cast<std::uint32_t>(lastBop_), 4);
    if (!special.empty()) {
      out_ += '\xEF';  // xxx1
      out_ += static_cast<char>(special.size());
      out_ += special;
    }
    out_ += '\x8C';  // eop
    lastBop_ = here;
  }

  struct Font {
    std::string name;
    std::uint16_t flags = 0;
    std::vector<std::uint32_t> variations;
  };

  // Closes the file and returns it; call it once, after the last page, because it appends to the
  // same buffer. The end is read backwards: padding, the id byte 7, then a 4-byte pointer to the
  // postamble's own offset, which is why that offset is saved before anything is added.
  std::string finish(const std::vector<Font>& fonts, int padding = 4) {
    std::size_t post = out_.size();
    out_ += '\xF8';  // post
    be(static_cast<std::uint32_t>(lastBop_), 4);
    for (int i = 0; i < 5; ++i) be(0, 4);  // num den mag l u
    be(0, 2);
    be(0, 2);
    for (const auto& f : fonts) {
      out_ += '\xFC';
      be(1, 4);
      be(655360, 4);
      be(f.flags, 2);
      out_ += static_cast<char>(f.name.size());
      out_ += f.name;
      be(0, 4);  // face index
      // The optional font fields follow in a fixed order, each present just when its flag is set.
      // A reader that skips one wrongly loses its place in the fonts after it.
      if (f.flags & 0x0200) be(0xFF0000FF, 4);
      if (f.flags & 0x0800) {
        be(static_cast<std::uint32_t>(f.variations.size()), 2);
        for (auto v : f.variations) be(v, 4);
      }
      for (std::uint16_t bit : {0x1000, 0x2000, 0x4000})
        if (f.flags & bit) be(65536, 4);
    }
    out_ += '\xF9';  // post_post
    be(static_cast<std::uint32_t>(post), 4);
    out_ += '\x07';
    out_.append(static_cast<std::size_t>(padding), static_cast<char>(223));
    return out_;
  }

 private:
  // Appends the low `len` bytes of v, highest byte first: be(655360, 4) gives 00 0A 00 00.
  void be(std::uint32_t v, int len) {
    for (int i = len - 1; i >= 0; --i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::string out_;
  std::size_t lastBop_ = 0;
};

// Three pages numbered 1, 5 and 12, so the last number differs from the number of pages. The three
// fonts cover variations, the other optional fields together with a name that is not UTF-8, and a
// font with no optional fields.
std::string sampleXdv(int padding = 4) {
  XdvBuilder b;
  b.page(1);
  b.page(5);
  b.page(12);
  return b.finish({{"/usr/share/fonts/a.ttf", 0x0800, {1, 2}},
                   {"b\xFF.otf", 0x0200 | 0x1000 | 0x2000 | 0x4000, {}},
                   {"[c.ttf]", 0, {}}},
                  padding);
}

}  // namespace

TEST(UtilsXdvPdfXdv, LastPageNumber) {
  TempDir tmp;
  // With 7 padding bytes the id byte is no longer at a fixed distance from the end, so the reader
  // has to step back over the padding to find it.
  for (int padding : {4, 7}) {
    SCOPED_TRACE(padding);
    writeFile(tmp / "a.xdv", sampleXdv(padding));
    EXPECT_EQ(vellumix::xdvigetpages(tmp / "a.xdv"), 12u);  // \count0 of the last page, not the total
  }
  XdvBuilder roman;
  roman.page(-2);
  writeFile(tmp / "r.xdv", roman.finish({}));
  EXPECT_EQ(vellumix::xdvigetpages(tmp / "r.xdv"), 4294967294u);  // read unsigned
  EXPECT_THROW(vellumix::xdvigetpages(tmp / "none.xdv"), vellumix::MissingFileError);
}

// The cover spread is shipped after the book with the number the book's
// next page would have; the book's count leaves it out wherever it is, and
// counts the front pages, whose numbers (below 0) are their own.
TEST(UtilsXdvPdfXdv, BookPagesLeaveOutTheCoverSpread) {
  const std::string cover = "pdf:put @thispage << /PieceInfo << /vellumix << /Private << /Insertion /cover >> >> >> >>";
  const std::string other = "pdf:put @thispage << /PieceInfo << /vellumix << /Private << /Insertion /map >> >> >> >>";
  // `all` is the last page's \count0 and `book` is a real count. In "front pages", -1 to -4 with 1
  // and 2 make 6 book pages, while the cover, numbered 3, still sets `all` to 3.
  const struct {
    const char* note;
    std::vector<std::pair<int, std::string>> pages;
    std::uint32_t all, book;
  } cases[] = {
      {"no cover", {{1, ""}, {2, ""}, {3, ""}}, 3, 3},
      {"cover last", {{1, ""}, {2, ""}, {3, ""}, {4, cover}}, 4, 3},
      {"cover within", {{1, ""}, {2, cover}, {2, ""}, {3, ""}}, 3, 3},
      {"another insert page", {{1, ""}, {2, other}}, 2, 2},
      {"only the cover", {{1, cover}}, 1, 0},
      {"front pages", {{-1, ""}, {-2, ""}, {-3, ""}, {-4, ""}, {1, ""}, {2, ""}, {3, cover}}, 3, 6},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    XdvBuilder b;
    for (const auto& [n, special] : c.pages) b.page(n, special);
    writeFile(tmp / "c.xdv", b.finish({{"[c.ttf]", 0, {}}}));
    EXPECT_EQ(vellumix::xdvigetpages(tmp / "c.xdv"), c.all);
    EXPECT_EQ(vellumix::xdvibookpages(tmp / "c.xdv"), c.book);
  }
  EXPECT_THROW(vellumix::xdvibookpages(tmp / "none.xdv"), vellumix::MissingFileError);
}

TEST(UtilsXdvPdfXdv, ShortAndHostileFilesNeverCrash) {
  TempDir tmp;
  const struct { const char* note; std::string bytes; } shortOnes[] = {
      {"empty", ""},
      {"under 12 bytes", "\xF9\0\0\0\0\x07\xDF\xDF\xDF\xDF"},
      {"only padding", std::string(12, static_cast<char>(223))},
      {"pointer past the end", std::string("\xF9\xFF\xFF\xFF\xF0\x07") + std::string(6, static_cast<char>(223))},
  };
  for (const auto& c : shortOnes) {
    SCOPED_TRACE(c.note);
    writeFile(tmp / "s.xdv", c.bytes);
    // A file that exists but holds no usable ending counts as 0 pages; MissingFileError is kept
    // for a path with no file.
    EXPECT_EQ(vellumix::xdvigetpages(tmp / "s.xdv"), 0u);
    EXPECT_EQ(vellumix::xdvibookpages(tmp / "s.xdv"), 0u);
  }

  // Every truncation and many byte changes of a good file read without
  // crashing (this is what the sanitizer builds watch).
  const std::string good = sampleXdv();
  // The results are ignored on purpose, since a cut file has no one right count. The last round, n
  // == good.size(), reads the whole file.
  for (std::size_t n = 0; n <= good.size(); ++n) {
    writeFile(tmp / "t.xdv", good.substr(0, n));
    (void)vellumix::xdvigetpages(tmp / "t.xdv");
    (void)vellumix::xdvibookpages(tmp / "t.xdv");
  }
  // A fixed seed and unsigned arithmetic that wraps give the same damaged files on each run, so a
  // failure can be repeated. Each round changes up to three bytes, as two picks may hit the same
  // place.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    std::string bad = good;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1664525u + 1013904223u;
      bad[(seed >> 8) % bad.size()] = static_cast<char>(seed >> 24);
    }
    writeFile(tmp / "f.xdv", bad);
    (void)vellumix::xdvigetpages(tmp / "f.xdv");
    (void)vellumix::xdvibookpages(tmp / "f.xdv");
  }
}

namespace {

// The lengths are given because the second literal starts with a NUL, which would otherwise end
// the string at once. The zero and non-text bytes show whether a reader keeps binary data intact.
const std::string zipBytes = std::string("PK\x03\x04", 4) + "pretend settings zip " + std::string("\0\x01\x02\xFF", 4);

enum class PrivateKind { FlateStream, RawStream, String, None };

// Puts the zip under /PieceInfo, /vellumix, /Private in the document root. The two stream kinds
// build the same objects and differ just in whether the writer compresses them.
void writePdf(const fs::path& file, PrivateKind kind) {
  QPDF pdf;
  pdf.emptyPDF();
  if (kind != PrivateKind::None) {
    QPDFObjectHandle ours = QPDFObjectHandle::newDictionary();
    if (kind == PrivateKind::String)
      ours.replaceKey("/Private", QPDFObjectHandle::newString(zipBytes));
    else
      ours.replaceKey("/Private", QPDFObjectHandle::newStream(&pdf, zipBytes));
    QPDFObjectHandle piece = QPDFObjectHandle::newDictionary();
    piece.replaceKey("/vellumix", ours);
    pdf.getRoot().replaceKey("/PieceInfo", piece);
  }
  QPDFWriter w(pdf, file.c_str());
  w.setCompressStreams(kind == PrivateKind::FlateStream);
  w.write();
}

}  // namespace

TEST(UtilsXdvPdfConfig, FindsTheEmbeddedSettingsZip) {
  TempDir tmp;
  writePdf(tmp / "flate.pdf", PrivateKind::FlateStream);
  // Makes sure that the stream really was compressed; without this the next check could pass
  // without any decoding.
  ASSERT_NE(testsupport::readFile(tmp / "flate.pdf").find("/FlateDecode"), std::string::npos);
  EXPECT_EQ(vellumix::getPDFconfig(tmp / "flate.pdf"), zipBytes);
  writePdf(tmp / "raw.pdf", PrivateKind::RawStream);
  EXPECT_EQ(vellumix::getPDFconfig(tmp / "raw.pdf"), zipBytes);
  writePdf(tmp / "string.pdf", PrivateKind::String);
  EXPECT_EQ(vellumix::getPDFconfig(tmp / "string.pdf"), std::nullopt);
  writePdf(tmp / "plain.pdf", PrivateKind::None);
  EXPECT_EQ(vellumix::getPDFconfig(tmp / "plain.pdf"), std::nullopt);

  writeFile(tmp / "Settings.ZIP", zipBytes);
  // A zip file given directly comes back unchanged, here with its extension in capitals.
  EXPECT_EQ(vellumix::getPDFconfig(tmp / "Settings.ZIP"), zipBytes);
}

TEST(UtilsXdvPdfConfig, BadInputIsAClearError) {
  TempDir tmp;
  EXPECT_THROW(vellumix::getPDFconfig(tmp / "none.pdf"), vellumix::MissingFileError);
  writeFile(tmp / "text.pdf", "this is no PDF");
  EXPECT_THROW(vellumix::getPDFconfig(tmp / "text.pdf"), vellumix::Error);
  writePdf(tmp / "flate.pdf", PrivateKind::FlateStream);
  std::string whole = testsupport::readFile(tmp / "flate.pdf");
  // A cut PDF may give the full zip, nothing, or a vellumix::Error. Partial bytes or another
  // exception type fail the test.
  for (std::size_t n : {std::size_t(0), whole.size() / 3, whole.size() / 2, whole.size() - 10}) {
    SCOPED_TRACE(n);
    writeFile(tmp / "cut.pdf", whole.substr(0, n));
    try {
      auto got = vellumix::getPDFconfig(tmp / "cut.pdf");
      if (got) {
        EXPECT_EQ(*got, zipBytes);  // qpdf may recover the objects
      }
    } catch (const vellumix::Error&) {
    }
  }
}

// A file cut short, as a full disk leaves it, is told from a whole one: at
// every length an XDV file or a PDF (with an xref table or an xref stream)
// may have been cut to.
TEST(UtilsXdvPdf, WholeFilesAreToldFromCutOnes) {
  TempDir tmp;
  for (int padding : {4, 7}) {
    writeFile(tmp / "w.xdv", sampleXdv(padding));
    EXPECT_TRUE(vellumix::xdvEndsWhole(tmp / "w.xdv")) << padding;
  }
  const std::string xdv = sampleXdv(4);
  // The builder's 4 padding bytes are the fewest used here, so losing even one byte must make the
  // file count as cut.
  for (std::size_t n = 0; n < xdv.size(); ++n) {
    writeFile(tmp / "t.xdv", xdv.substr(0, n));
    EXPECT_FALSE(vellumix::xdvEndsWhole(tmp / "t.xdv")) << n;
  }
  for (bool xrefStream : {false, true}) {
    SCOPED_TRACE(xrefStream ? "xref stream" : "xref table");
    QPDF pdf;
    pdf.emptyPDF();
    QPDFWriter w(pdf, (tmp / "w.pdf").c_str());
    // Object streams need an xref stream to be found, so generating them yields that form, and
    // disabling them yields a classic table.
    w.setObjectStreamMode(xrefStream ? qpdf_o_generate : qpdf_o_disable);
    w.write();
    EXPECT_TRUE(vellumix::pdfEndsWhole(tmp / "w.pdf"));
    const std::string bytes = testsupport::readFile(tmp / "w.pdf");
    ASSERT_TRUE(bytes.ends_with("%%EOF\n"));
    // Stops before size - 1: that cut loses just the final newline and still ends in %%EOF, so no
    // answer is demanded for it.
    for (std::size_t n = 0; n + 1 < bytes.size(); ++n) {
      writeFile(tmp / "t.pdf", bytes.substr(0, n));
      EXPECT_FALSE(vellumix::pdfEndsWhole(tmp / "t.pdf")) << n;
    }
  }
  // A missing file is simply not whole; these two checks return false where the page counters
  // throw.
  EXPECT_FALSE(vellumix::xdvEndsWhole(tmp / "none.xdv"));
  EXPECT_FALSE(vellumix::pdfEndsWhole(tmp / "none.pdf"));
}
