// qpdf, linked in statically, reaches GnuTLS and libjpeg through the
// forwarders of lazyforward.cpp: the libraries are not mapped until qpdf
// first needs them, and then what qpdf does with them works as before.
#include <link.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vellumix/services/lazylib.h"

namespace {

// Whether a library whose file name starts with `prefix` is mapped into
// this process.
bool mapped(std::string_view prefix) {
  struct Search {
    std::string_view prefix;
    bool found = false;
  } search{prefix};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
        if (name.starts_with(s->prefix)) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

std::string written(QPDFWriter& w) {
  w.write();
  auto buf = w.getBufferSharedPointer();
  return {reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize()};
}

// Writes an empty document to memory; `setUp` chooses what is done.
template <typename SetUp>
std::string writeEmpty(SetUp setUp) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFWriter w(pdf);
  w.setOutputMemory();
  setUp(w);
  return written(w);
}

// A plain PDF of one empty page, with a correct cross-reference table.
std::string plainPdf() {
  const std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    std::string digits = std::to_string(offset);
    pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// One test, in this order: the first half needs a process where no crypto
// has been done yet.
TEST(LazyForward, QpdfLoadsGnuTlsOnlyForCryptoAndItsCryptoWorks) {
  ASSERT_FALSE(mapped("libgnutls")) << "GnuTLS is loaded at start";
  ASSERT_FALSE(mapped("libqpdf")) << "qpdf is not linked statically";

  // Reading a plain PDF needs no crypto (a print reads its PDFs so).
  const std::string plain = plainPdf();
  {
    QPDF pdf;
    pdf.processMemoryFile("plain", plain.data(), plain.size());
    EXPECT_FALSE(pdf.anyWarnings());
    ASSERT_EQ(pdf.getAllPages().size(), 1u);
    QPDFObjectHandle page = pdf.getAllPages()[0];
    EXPECT_EQ(page.getKey("/MediaBox").getArrayItem(3).getIntValue(), 300);
  }
  EXPECT_FALSE(vellumix::gnutlsLibrary().loaded());
  EXPECT_FALSE(mapped("libgnutls"));

  // Writing does: qpdf digests each object's number as it writes, and a
  // document ID made from the content is an MD5 digest.  The same content
  // gives the same ID, another than the fixed one.
  auto deterministic = [](QPDFWriter& w) { w.setDeterministicID(true); };
  const std::string once = writeEmpty(deterministic);
  EXPECT_TRUE(vellumix::gnutlsLibrary().loaded());
  EXPECT_TRUE(mapped("libgnutls"));
  EXPECT_EQ(writeEmpty(deterministic), once);
  const std::string fixed = writeEmpty([](QPDFWriter& w) { w.setStaticID(true); });
  ASSERT_NE(fixed.find("/ID"), std::string::npos);
  ASSERT_NE(once.find("/ID"), std::string::npos);
  EXPECT_NE(once.substr(once.find("/ID")), fixed.substr(fixed.find("/ID")));

  // AES-256 with an owner password (random salts and keys, SHA-2): the
  // document opens again without a password, and with the owner's.
  const std::string locked = writeEmpty([](QPDFWriter& w) {
    w.setR6EncryptionParameters("", "owner secret", true, false, false, false, false, false, qpdf_r3p_none, true);
  });
  for (const char* password : {"", "owner secret"}) {
    SCOPED_TRACE(std::string("password \"") + password + "\"");
    QPDF again;
    again.processMemoryFile("locked", locked.data(), locked.size(), password);
    EXPECT_TRUE(again.isEncrypted());
    EXPECT_EQ(again.getRoot().getKey("/Type").getName(), "/Catalog");
    EXPECT_EQ(again.ownerPasswordMatched(), std::string_view(password) == "owner secret");
  }
  QPDF wrong;
  EXPECT_THROW(wrong.processMemoryFile("locked", locked.data(), locked.size(), "not it"), std::exception);
}

TEST(LazyForward, QpdfCompressesAndDecompressesJpegThroughTheForwarders) {
  // A grey gradient of 16 x 8 pixels.
  const int width = 16, height = 8;
  std::string pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels += static_cast<char>(x * 16);
  ASSERT_FALSE(mapped("libjpeg")) << "libjpeg is loaded at start";
  Pl_Buffer jpeg("jpeg");
  Pl_DCT compress("compress", &jpeg, width, height, 1, JCS_GRAYSCALE);
  compress.write(reinterpret_cast<const unsigned char*>(pixels.data()), pixels.size());
  compress.finish();
  EXPECT_TRUE(vellumix::jpegLibrary().loaded());
  auto bytes = jpeg.getBufferSharedPointer();
  ASSERT_GT(bytes->getSize(), 2u);
  EXPECT_EQ(bytes->getBuffer()[0], 0xFF);  // a JPEG's start-of-image marker
  EXPECT_EQ(bytes->getBuffer()[1], 0xD8);

  Pl_Buffer back("back");
  Pl_DCT decompress("decompress", &back);
  decompress.write(bytes->getBuffer(), bytes->getSize());
  decompress.finish();
  auto decoded = back.getBufferSharedPointer();
  ASSERT_EQ(decoded->getSize(), pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i)  // lossy, but close
    EXPECT_NEAR(decoded->getBuffer()[i], static_cast<unsigned char>(pixels[i]), 8) << "pixel " << i;
}

}  // namespace
