// XDV layout read here (DVI format with XeTeX's extensions, numbers
// big-endian): the file ends with post_post, a 4-byte pointer to the
// postamble, the identification byte and four to seven bytes 223.  The
// postamble is 29 bytes (post, pointer to the last bop, num, den, mag, l, u,
// s, t) followed by the font definitions; a bop is its opcode and ten 4-byte
// counts, \count0 first.
#include "vellumix/services/utils_xdvpdf.h"

#include <fstream>
#include <memory>
#include <string_view>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

constexpr unsigned char kPadding = 223;

// Reads byte ranges of a file; a range past the end yields fewer bytes.
class FileBytes {
 public:
  explicit FileBytes(const fs::path& p) : in_(p, std::ios::binary) {
    if (!markweft::isFile(p)) throw MissingFileError(markweft::messages::fileNotFound(p.string()));
    std::error_code ec;
    size_ = fs::file_size(p, ec);
    if (ec || !in_) throw FileAccessError(markweft::messages::cannotRead(p.string()));
  }
  std::uint64_t size() const { return size_; }
  std::string read(std::uint64_t pos, std::size_t n) {
    if (pos >= size_) return {};
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos));
    std::string out(n, '\0');
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(pos));
    in_.read(out.data(), static_cast<std::streamsize>(n));
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(in_.gcount(), 0)));
    return out;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// A big-endian number of `len` bytes at `off`; the caller has checked the
// length.
std::uint32_t be(const std::string& b, std::size_t off, std::size_t len) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < len; ++i) v = (v << 8) | static_cast<unsigned char>(b[off + i]);
  return v;
}

// The end of an XDV file: the postamble's position, or no value when the
// file is too short.
struct XdvEnd {
  std::uint64_t postamble;
};

std::optional<XdvEnd> readEnd(FileBytes& f) {
  if (f.size() < 12) return std::nullopt;
  std::string tail = f.read(f.size() - 12, 12);
  std::size_t len = tail.size();
  while (len > 0 && static_cast<unsigned char>(tail[len - 1]) == kPadding) --len;
  if (len < 5) return std::nullopt;
  return XdvEnd{be(tail, len - 5, 4)};
}

}  // namespace

std::uint32_t xdvigetpages(const fs::path& xdv) {
  FileBytes f(xdv);
  auto end = readEnd(f);
  if (!end) return 0;
  std::string post = f.read(end->postamble, 5);
  if (post.size() < 5) return 0;
  std::string bop = f.read(be(post, 1, 4), 5);
  if (bop.size() < 5) return 0;
  return be(bop, 1, 4);
}

std::uint32_t xdvibookpages(const fs::path& xdv) {
  // The tag the macro package puts on the cover spread it ships after the
  // book.  The book's pages are counted, not numbered: its front pages
  // have numbers of their own (\count0 below 0, printed i, ii, ...).
  static constexpr std::string_view coverTag = "/Insertion /cover >>";
  FileBytes f(xdv);
  auto end = readEnd(f);
  if (!end) return 0;
  std::string post = f.read(end->postamble, 5);
  if (post.size() < 5) return 0;
  std::uint64_t pageEnd = end->postamble;
  std::uint64_t bop = be(post, 1, 4);
  std::uint32_t pages = 0;
  // Each bop points back to the one before it (-1 for the first); walking
  // only backwards ends on any file.
  while (bop + 45 <= pageEnd) {
    std::string head = f.read(bop, 45);
    if (head.size() < 45 || static_cast<unsigned char>(head[0]) != 139) return 0;
    std::string page = f.read(bop + 45, static_cast<std::size_t>(pageEnd - bop - 45));
    if (page.find(coverTag) == std::string::npos) ++pages;
    pageEnd = bop;
    bop = be(head, 41, 4);
  }
  return pages;
}

std::optional<std::string> getPDFconfig(const fs::path& fname) {
  std::string lowerName = markweft::lowerAscii(fname.filename().string());
  if (lowerName.size() >= 4 && lowerName.compare(lowerName.size() - 4, 4, ".zip") == 0)
    return ownErrors([&] { return markweft::readFileBytes(fname.string()); });
  if (!markweft::isFile(fname)) throw MissingFileError(markweft::messages::fileNotFound(fname.string()));
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(fname.c_str());
    QPDFObjectHandle piece = pdf.getRoot().getKey("/PieceInfo");
    if (!piece.isDictionary()) return std::nullopt;
    QPDFObjectHandle ours = piece.getKey("/vellumix");
    if (!ours.isDictionary()) return std::nullopt;
    QPDFObjectHandle priv = ours.getKey("/Private");
    if (!priv.isStream()) return std::nullopt;
    QPDFObjectHandle filter = priv.getDict().getKey("/Filter");
    bool flate = filter.isNameAndEquals("/FlateDecode") ||
                 (filter.isArray() && filter.getArrayNItems() == 1 &&
                  filter.getArrayItem(0).isNameAndEquals("/FlateDecode"));
    std::shared_ptr<Buffer> data = flate ? priv.getStreamData(qpdf_dl_generalized) : priv.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  } catch (const std::exception& e) {
    throw Error("Cannot read the settings in '" + fname.string() + "': " + e.what());
  }
}

bool xdvEndsWhole(const fs::path& xdv) {
  constexpr unsigned char kPost = 248, kPostPost = 249;
  try {
    FileBytes f(xdv);
    auto end = readEnd(f);
    if (!end || f.size() < 12) return false;
    // post_post, the pointer, the identification byte and up to seven
    // padding bytes
    const std::uint64_t from = f.size() > 16 ? f.size() - 16 : 0;
    const std::string tail = f.read(from, 16);
    std::size_t len = tail.size();
    while (len > 0 && static_cast<unsigned char>(tail[len - 1]) == kPadding) --len;
    if (tail.size() - len < 4 || len < 6 || static_cast<unsigned char>(tail[len - 6]) != kPostPost) return false;
    const std::string post = f.read(end->postamble, 1);
    return post.size() == 1 && static_cast<unsigned char>(post[0]) == kPost;
  } catch (const std::exception&) {
    return false;
  }
}

bool pdfEndsWhole(const fs::path& pdf) {
  try {
    FileBytes f(pdf);
    if (f.read(0, 5) != "%PDF-") return false;
    const std::uint64_t tailAt = f.size() > 1024 ? f.size() - 1024 : 0;
    const std::string tail = f.read(tailAt, 1024);
    const std::size_t eof = tail.rfind("%%EOF");
    if (eof == std::string::npos || !markweft::isBlank(tail.substr(eof + 5))) return false;
    const std::size_t sx = tail.rfind("startxref", eof);
    if (sx == std::string::npos) return false;
    std::size_t at = sx + 9;
    while (at < eof && markweft::isBlank(std::string_view(tail).substr(at, 1))) ++at;
    std::uint64_t offset = 0;
    const std::size_t digits = at;
    for (; at < eof && tail[at] >= '0' && tail[at] <= '9'; ++at) {
      offset = offset * 10 + static_cast<std::uint64_t>(tail[at] - '0');
      if (offset >= f.size()) return false;
    }
    if (at == digits) return false;
    const std::string head = f.read(offset, 32);
    if (head.compare(0, 4, "xref") == 0) return true;  // (this file is also built as C++17)
    // "<number> <number> obj", as an xref stream starts
    std::size_t p = 0;
    for (int n = 0; n < 2; ++n) {
      const std::size_t from = p;
      while (p < head.size() && head[p] >= '0' && head[p] <= '9') ++p;
      if (p == from) return false;
      const std::size_t gap = p;
      while (p < head.size() && (head[p] == ' ' || head[p] == '\r' || head[p] == '\n')) ++p;
      if (p == gap) return false;
    }
    return head.compare(p, 3, "obj") == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vellumix
