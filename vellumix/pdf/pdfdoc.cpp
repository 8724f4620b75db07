#include "vellumix/pdf/pdfdoc.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/job/pdfxversion.h"

namespace vellumix {

namespace {

std::string readAll(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw MissingFileError(markweft::messages::fileNotFound(path.string()));
  try {
    return markweft::readFileBytes(path.string());
  } catch (const markweft::Error&) {
    throw FileAccessError(markweft::messages::cannotRead(path.string()));
  }
}

void writeAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw FileAccessError(markweft::messages::cannotWrite(path.string()));
}

constexpr std::string_view pagesFailed = "the PDF's pages cannot be read: ";
constexpr std::string_view writeFailed = "the PDF cannot be written: ";

std::optional<std::string> pushProfile(PdfDocument& doc, const std::filesystem::path& profile, int n, bool copy);

std::shared_ptr<QPDF> newQpdf() {
  auto q = std::make_shared<QPDF>();
  q->setSuppressWarnings(true);
  return q;
}

}  // namespace

PdfDocument::PdfDocument(std::shared_ptr<QPDF> q, std::shared_ptr<std::string> bytes)
    : bytes_(std::move(bytes)), qpdf_(std::move(q)) {}

PdfDocument PdfDocument::open(const std::filesystem::path& path) {
  return fromBytes(readAll(path), path.string());
}

PdfDocument PdfDocument::fromBytes(std::string bytes, const std::string& description) {
  auto held = std::make_shared<std::string>(std::move(bytes));
  auto q = newQpdf();
  try {
    q->processMemoryFile(description.c_str(), held->data(), held->size());
  } catch (const std::exception& e) {
    throw PdfError(description + ": not a readable PDF: " + e.what());
  }
  return PdfDocument(q, held);
}

PdfDocument PdfDocument::empty() {
  auto q = newQpdf();
  q->emptyPDF();
  return PdfDocument(q);
}

PdfDocument PdfDocument::derived(const PdfDocument& source) {
  PdfDocument doc = empty();
  doc.source_ = source.qpdf_;
  doc.bytes_ = source.bytes_;
  return doc;
}

int PdfDocument::pageCount() const {
  return ownPdfErrors(pagesFailed, [&] { return static_cast<int>(qpdf_->getAllPages().size()); });
}

// One compressor a thread, reset for each stream: made afresh, zlib takes
// and clears a quarter of a megabyte each time, which costs more than the
// small streams of a page (an imposed sheet's content) take to compress.
// The bytes are those compress2 makes.
std::string flateCompress(std::string_view data) {
  struct Deflater {
    z_stream z{};
    bool ok = deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK;
    ~Deflater() {
      if (ok) deflateEnd(&z);
    }
  };
  static thread_local Deflater d;
  if (!d.ok || deflateReset(&d.z) != Z_OK) throw PdfError("Flate compression failed");
  uLongf size = deflateBound(&d.z, static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  d.z.avail_in = static_cast<uInt>(data.size());
  d.z.next_out = reinterpret_cast<Bytef*>(out.data());
  d.z.avail_out = static_cast<uInt>(size);
  if (deflate(&d.z, Z_FINISH) != Z_STREAM_END) throw PdfError("Flate compression failed");
  out.resize(d.z.total_out);
  return out;
}

std::string streamData(QPDFObjectHandle stream) {
  try {
    auto buf = stream.getStreamData(qpdf_dl_generalized);
    return {reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize()};
  } catch (const std::exception& e) {
    throw PdfError(std::string("stream data cannot be decoded: ") + e.what());
  }
}

std::string rawStreamData(QPDFObjectHandle stream) {
  try {
    auto buf = stream.getRawStreamData();
    return {reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize()};
  } catch (const std::exception& e) {
    throw PdfError(std::string("stream data cannot be read: ") + e.what());
  }
}

void replaceStreamData(QPDFObjectHandle stream, std::string data) {
  stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

void compress(PdfDocument& doc, const Compressor& compressor) {
  ownPdfErrors(writeFailed, [&] {
    std::set<QPDFObjGen> done;
    for (auto& obj : doc.qpdf().getAllObjects()) {
      if (!obj.isStream() || !done.insert(obj.getObjGen()).second) continue;
      auto dict = obj.getDict();
      auto filter = dict.getKey("/Filter");
      if (filter.isArray() && filter.getArrayNItems() == 0) {
        dict.removeKey("/Filter");
        continue;
      }
      if (!filter.isNull()) continue;
      std::string plain = rawStreamData(obj);
      std::string packed = compressor(plain);
      if (packed.size() < plain.size() + 30)
        obj.replaceStreamData(packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    }
  });
}

void readyForOutput(PdfDocument& doc) {
  ownPdfErrors(writeFailed, [&] {
    auto meta = doc.qpdf().getRoot().getKey("/Metadata");
    if (meta.isStream() && meta.getDict().getKey("/Filter").isNull())
      meta.getDict().replaceKey("/Filter", QPDFObjectHandle::newArray());
    compress(doc);
  });
}

std::string pdfxClaim(PdfDocument& doc) {
  return ownPdfErrors(writeFailed, [&]() -> std::string {
    auto info = doc.qpdf().getTrailer().getKey("/Info");
    if (info.isDictionary()) {
      auto v = info.getKey("/GTS_PDFXVersion");
      if (v.isString()) return v.getUTF8Value();
    }
    auto meta = doc.qpdf().getRoot().getKey("/Metadata");
    if (!meta.isStream()) return {};
    std::string xmp;
    try {
      xmp = streamData(meta);
    } catch (const PdfError&) {
      return {};
    }
    // <pdfxid:GTS_PDFXVersion>PDF/X-4</...> or pdfxid:GTS_PDFXVersion="PDF/X-4"
    static constexpr std::string_view key = "GTS_PDFXVersion";
    for (auto at = xmp.find(key); at != std::string::npos; at = xmp.find(key, at + 1)) {
      std::size_t from = at + key.size();
      if (from < xmp.size() && xmp[from] == '>') {
        ++from;
      } else if (xmp.compare(from, 2, "=\"") == 0) {
        from += 2;
      } else {
        continue;
      }
      std::size_t end = xmp.find_first_of("<\"", from);
      if (end != std::string::npos) return xmp.substr(from, end - from);
    }
    return {};
  });
}

namespace {

// outpdf's writing: the document readied and written by a writer that
// `aim` points at its output first and `written` is given after; `where`
// names that output in the warning.
void writeOut(PdfDocument& doc, const std::function<void(QPDFWriter&)>& aim,
              const std::function<void(QPDFWriter&)>& written, const std::string& where) {
  readyForOutput(doc);
  const std::string version = pdfxHeaderVersion(pdfxClaim(doc), "1.4");
  const bool protectedPdf = doc.qpdf().isEncrypted();
  try {
    QPDFWriter w(doc.qpdf());
    aim(w);
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    w.setObjectStreamMode(qpdf_o_disable);
    // A PDF that opened without a password is protected by an owner password
    // at most; what is written is a new PDF, without that protection.
    w.setPreserveEncryption(false);
    w.forcePDFVersion(version);
    w.write();
    if (written) written(w);
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw PdfError(std::string("the PDF cannot be written: ") + e.what());
  }
  if (protectedPdf)
    MW_WARNING(markweft::getLogger("vellumix.pdf"), doc.qpdf().getFilename() +
                                                        " was protected by an owner password: " + where +
                                                        " is written without that protection");
}

}  // namespace

std::string outpdf(PdfDocument& doc, const std::optional<std::filesystem::path>& outfile) {
  std::string bytes;
  writeOut(
      doc, [](QPDFWriter& w) { w.setOutputMemory(); },
      [&](QPDFWriter& w) {
        auto buf = w.getBufferSharedPointer();
        bytes.assign(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
      },
      outfile ? outfile->string() : std::string("the PDF"));
  if (outfile) writeAll(*outfile, bytes);
  return bytes;
}

namespace {

// Adds the objects `update` gives to the file `path` as QPDFWriter wrote it
// (objects, then one cross-reference table and the trailer): the table and
// the trailer are cut, the objects written after the others and a whole
// new table and trailer after them.  A replaced object's old text stays in
// the file, no longer referenced.
void addObjects(const std::filesystem::path& path, QPDFWriter& w,
                const std::function<PdfUpdate(const std::function<int(int, int)>&, int)>& update) {
  const auto damaged = [] { return PdfError("the PDF written has no cross-reference table to extend"); };
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  const std::streamoff tailFrom = std::max<std::streamoff>(0, size - 1024);
  std::string tail(static_cast<std::size_t>(size - tailFrom), '\0');
  in.seekg(tailFrom);
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  const auto startAt = tail.rfind("startxref");
  if (!in || startAt == std::string::npos) throw damaged();
  long long xrefAt = 0;
  {
    std::size_t p = tail.find_first_of("0123456789", startAt);
    if (p == std::string::npos || std::from_chars(tail.data() + p, tail.data() + tail.size(), xrefAt).ec != std::errc())
      throw damaged();
  }
  if (xrefAt <= 0 || xrefAt >= size) throw damaged();
  // The table and the trailer: "xref", subsections of "first count" and
  // 20-byte entries, "trailer << ... >>".
  std::string table(static_cast<std::size_t>(size - xrefAt), '\0');
  in.seekg(xrefAt);
  in.read(table.data(), static_cast<std::streamsize>(table.size()));
  if (!in || table.rfind("xref", 0) != 0) throw damaged();
  std::map<int, std::string> entries;  // by object number, each 20 bytes
  std::size_t at = 4;
  auto skipSpace = [&] {
    while (at < table.size() && (table[at] == ' ' || table[at] == '\n' || table[at] == '\r')) ++at;
  };
  while (true) {
    skipSpace();
    if (table.compare(at, 7, "trailer") == 0) break;
    long long first = 0, count = 0;
    auto r = std::from_chars(table.data() + at, table.data() + table.size(), first);
    if (r.ec != std::errc()) throw damaged();
    at = static_cast<std::size_t>(r.ptr - table.data());
    skipSpace();
    r = std::from_chars(table.data() + at, table.data() + table.size(), count);
    if (r.ec != std::errc() || first < 0 || count < 0) throw damaged();
    at = static_cast<std::size_t>(r.ptr - table.data());
    skipSpace();
    if (at + 20 * static_cast<std::size_t>(count) > table.size()) throw damaged();
    for (long long k = 0; k < count; ++k, at += 20) entries[static_cast<int>(first + k)] = table.substr(at, 20);
  }
  const auto trailerEnd = table.find("startxref", at);
  if (trailerEnd == std::string::npos) throw damaged();
  std::string trailer = table.substr(at + 7, trailerEnd - at - 7);
  const auto sizeKey = trailer.find("/Size");
  const std::size_t digits = sizeKey == std::string::npos ? sizeKey : trailer.find_first_of("0123456789", sizeKey);
  const std::size_t digitsEnd = digits == std::string::npos ? digits : trailer.find_first_not_of("0123456789", digits);
  if (digitsEnd == std::string::npos) throw damaged();
  long long next = 0;
  std::from_chars(trailer.data() + digits, trailer.data() + digitsEnd, next);
  const PdfUpdate objects = update(
      [&](int obj, int gen) { return w.getRenumberedObjGen(QPDFObjGen(obj, gen)).getObj(); }, static_cast<int>(next));
  if (objects.empty()) return;
  std::string text;
  auto entry = [](long long offset) {
    std::string digits = std::to_string(offset);
    return std::string(10 - std::min<std::size_t>(10, digits.size()), '0') + digits + " 00000 n \n";
  };
  for (const auto& [number, body] : objects) {
    entries[number] = entry(xrefAt + static_cast<long long>(text.size()));
    text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const long long newXref = xrefAt + static_cast<long long>(text.size());
  const int total = entries.rbegin()->first + 1;
  text += "xref\n0 " + std::to_string(total) + "\n";
  for (int n = 0; n < total; ++n) {
    auto e = entries.find(n);
    text += e != entries.end() ? e->second : std::string("0000000000 65535 f \n");
  }
  trailer.replace(digits, digitsEnd - digits, std::to_string(total));
  text += "trailer" + trailer + "startxref\n" + std::to_string(newXref) + "\n%%EOF\n";
  in.close();
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(xrefAt));
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) throw FileAccessError(markweft::messages::cannotWrite(path.string()));
}

}  // namespace

void savepdf(PdfDocument& doc, const std::filesystem::path& outfile,
             const std::function<PdfUpdate(const std::function<int(int, int)>&, int)>& update) {
  markweft::replaceFile(outfile, [&](const std::filesystem::path& tmp) {
    writeOut(
        doc, [&](QPDFWriter& w) { w.setOutputFilename(tmp.c_str()); },
        [&](QPDFWriter& w) { addObjects(tmp, w, update); }, outfile.string());
  });
}

void savepdf(PdfDocument& doc, const std::filesystem::path& outfile) {
  markweft::replaceFile(outfile, [&](const std::filesystem::path& tmp) {
    writeOut(doc, [&](QPDFWriter& w) { w.setOutputFilename(tmp.c_str()); }, nullptr, outfile.string());
  });
}

std::string fixedfloat(double x, int decimals) {
  if (!std::isfinite(x)) x = 0;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return {buf, r.ptr};
}

std::string simplefloat(double x) {
  std::string s = fixedfloat(x, 3);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::array<double, 4> rgb_to_cmyk(double r, double g, double b) {
  double k = 1 - std::max({r, g, b});
  if (k >= 1) return {0, 0, 0, 1};
  return {(1 - r - k) / (1 - k), (1 - g - k) / (1 - k), (1 - b - k) / (1 - k), k};
}

std::array<double, 3> cmyk_to_rgb(double c, double m, double y, double k) {
  return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
}

double luma(double r, double g, double b) {
  return 0.30 * r + 0.59 * g + 0.11 * b;
}

std::array<double, 3> rgb_to_hsv(double r, double g, double b) {
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  if (mx == mn) return {0, 0, mx};
  double d = mx - mn;
  double h;
  if (mx == g)
    h = 2 + (b - r) / d;
  else if (mx == r)
    h = (g - b) / d;
  else
    h = 4 + (r - g) / d;
  h /= 6;
  h -= std::floor(h);
  return {h, d / mx, mx};
}

std::optional<std::string> pushICC(PdfDocument& doc, const std::filesystem::path& profile, int n, bool copy) {
  return ownPdfErrors("the output intent cannot be set: ", [&] { return pushProfile(doc, profile, n, copy); });
}

namespace {

std::optional<std::string> pushProfile(PdfDocument& doc, const std::filesystem::path& profile, int n, bool copy) {
  auto root = doc.qpdf().getRoot();
  auto intents = root.getKey("/OutputIntents");
  if (!intents.isArray() || intents.getArrayNItems() == 0) return std::nullopt;
  if (copy) {
    auto copied = QPDFObjectHandle::newArray();
    for (auto& item : intents.getArrayAsVector()) copied.appendItem(item.isDictionary() ? item.shallowCopy() : item);
    root.replaceKey("/OutputIntents", copied);
    intents = copied;
  }
  auto first = intents.getArrayItem(0);
  if (!first.isDictionary()) return std::nullopt;
  auto dest = first.getKey("/DestOutputProfile");
  if (!dest.isStream()) return std::nullopt;
  if (copy) {
    dest = dest.copyStream();
    first.replaceKey("/DestOutputProfile", doc.qpdf().makeIndirectObject(dest));
  }
  std::string data = streamData(dest);
  std::error_code ec;
  if (std::filesystem::is_regular_file(profile, ec)) data = readAll(profile);
  replaceStreamData(dest, data);
  if (n != 0) dest.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(n));
  return data;
}

}  // namespace

std::array<double, 4> pagebbox(const std::filesystem::path& path, int pagenum) {
  auto doc = PdfDocument::open(path);
  return ownPdfErrors(pagesFailed, [&]() -> std::array<double, 4> {
    auto pages = doc.qpdf().getAllPages();
    if (pages.empty()) throw PdfError(path.string() + ": the PDF has no pages");
    std::size_t i = pagenum <= 1 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(pagenum) - 1, pages.size() - 1);
    auto box = QPDFPageObjectHelper(pages[i]).getCropBox().getArrayAsRectangle();
    return {box.llx, box.lly, box.urx, box.ury};
  });
}

bool ensure_contents(PdfDocument& doc) {
  return ownPdfErrors(pagesFailed, [&] {
    bool changed = false;
    for (auto page : doc.qpdf().getAllPages()) {
      if (page.hasKey("/Contents")) continue;
      page.replaceKey("/Contents", doc.qpdf().makeIndirectObject(QPDFObjectHandle::newStream(&doc.qpdf(), "")));
      changed = true;
    }
    return changed;
  });
}

bool sanitise(PdfDocument& doc, const std::optional<std::filesystem::path>& opath, bool forced) {
  bool changed = ensure_contents(doc);
  if ((changed || forced) && opath) outpdf(doc, opath);
  return changed;
}

bool sanitise(const std::filesystem::path& path, const std::optional<std::filesystem::path>& opath, bool forced) {
  auto doc = PdfDocument::open(path);
  return sanitise(doc, opath, forced);
}

}  // namespace vellumix
