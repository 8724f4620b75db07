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
  // book; the spread keeps the \count0 the next page of the book would have.
  static constexpr std::string_view coverTag = "/Insertion /cover >>";
  FileBytes f(xdv);
  auto end = readEnd(f);
  if (!end) return 0;
  std::string post = f.read(end->postamble, 5);
  if (post.size() < 5) return 0;
  std::uint64_t pageEnd = end->postamble;
  std::uint64_t bop = be(post, 1, 4);
  // Each bop points back to the one before it (-1 for the first); walking
  // only backwards ends on any file.
  while (bop + 45 <= pageEnd) {
    std::string head = f.read(bop, 45);
    if (head.size() < 45 || static_cast<unsigned char>(head[0]) != 139) return 0;
    std::string page = f.read(bop + 45, static_cast<std::size_t>(pageEnd - bop - 45));
    if (page.find(coverTag) == std::string::npos) return be(head, 1, 4);
    pageEnd = bop;
    bop = be(head, 41, 4);
  }
  return 0;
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

}  // namespace vellumix
