// The reader keeps a window of the file in `buf_` (1 MiB or the rest of the
// file when that is shorter, more when one field is longer) and every read goes through need(), which checks the
// length against the file's size before anything is read or allocated: that
// is what keeps a hostile length from reading past the end or allocating
// gigabytes.  The writer gathers its output in a string and writes it out in
// pieces of 1 MiB.
#include "vellumix/output/xdv.h"

#include <algorithm>
#include <cstring>

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "vellumix/output/xdv_tfm.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 1 << 20;

// Builds one table row. The size of a width is the operand's length in bytes and a minus sign
// marks it as signed, so {-4, -4} means two signed 4-byte operands.
OpcodeRow row(Family f, std::initializer_list<int> widths, Param p = Param::none, int number = 0) {
  OpcodeRow r;
  r.family = f;
  r.param = p;
  r.number = number;
  for (int w : widths) r.widths[r.noperands++] = static_cast<std::int8_t>(w);
  return r;
}

// Fills all 256 slots, so readRecord can index the table with any byte of the file. Operands
// listed here are the fixed ones; texts, names and glyph arrays follow them and are read by the
// family's own code.
std::array<OpcodeRow, 256> buildOpcodes() {
  std::array<OpcodeRow, 256> t{};
  using F = Family;
  using P = Param;
  for (int i = 0; i < 128; ++i) t[i] = row(F::setchar, {}, P::none, i);
  for (int i = 0; i < 3; ++i) t[128 + i] = row(F::parmop, {i + 1}, P::setcode);
  t[131] = row(F::parmop, {-4}, P::setcode);
  t[132] = row(F::multiparm, {-4, -4}, P::setrule);
  for (int i = 0; i < 3; ++i) t[133 + i] = row(F::parmop, {i + 1}, P::putcode);
  t[136] = row(F::parmop, {-4}, P::putcode);
  t[137] = row(F::multiparm, {-4, -4}, P::setrule);
  t[138] = row(F::simple, {}, P::nop);
  t[139] = row(F::bop, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, P::bop);
  t[140] = row(F::simple, {}, P::eop);
  t[141] = row(F::push, {}, P::push);
  t[142] = row(F::pop, {}, P::pop);
  for (int i = 0; i < 4; ++i) t[143 + i] = row(F::parmop, {-(i + 1)}, P::right);
  // The base opcode of each group has no operand and moves by the stored register; the next four
  // set the register first. So 147 repeats w, while 148 to 151 carry a new w of 1 to 4 signed
  // bytes.
  const std::pair<int, Param> regs[] = {{147, P::w}, {152, P::x}, {161, P::y}, {166, P::z}};
  for (auto [base, p] : regs) {
    t[base] = row(F::simple, {}, p);
    for (int i = 0; i < 4; ++i) t[base + 1 + i] = row(F::parmop, {-(i + 1)}, p);
  }
  for (int i = 0; i < 4; ++i) t[157 + i] = row(F::parmop, {-(i + 1)}, P::down);
  for (int i = 0; i < 64; ++i) t[171 + i] = row(F::font, {}, P::none, i);
  for (int i = 0; i < 4; ++i) t[235 + i] = row(F::font, {i + 1});
  for (int i = 0; i < 4; ++i) t[239 + i] = row(F::xxx, {i + 1});
  for (int i = 0; i < 4; ++i) t[243 + i] = row(F::fontdef, {i + 1, 4, 4, 4, 1, 1});
  t[247] = row(F::pre, {1, 4, 4, 4, 1});
  t[248] = row(F::multiparm, {4, 4, 4, 4, 4, 4, 2, 2}, P::post);
  t[249] = row(F::multiparm, {4, 1}, P::postpost);
  t[250] = row(F::simple, {}, P::reflect);
  t[251] = row(F::simple, {}, P::unreflect);
  t[252] = row(F::xfontdef, {4, 4, 2});
  // The number tells readGlyphs which form it has: 1 for glyphs alone, 0 for a run with its text
  // in front.
  t[253] = row(F::xglyphs, {}, P::none, 1);
  t[254] = row(F::xglyphs, {}, P::none, 0);
  t[255] = row(F::parmop, {1}, P::direction);
  return t;
}

// A high surrogate must be followed directly by a low one, and a low one may not stand alone: D83D
// DE00 passes, DE00 by itself fails.
bool validUtf16(const std::u16string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] >= 0xE000) return false;
      ++i;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return false;
    }
  }
  return true;
}

// memcpy allows any alignment, which matters because fields lie at odd offsets in the buffer. The
// byte swap presumes a little-endian host.
inline std::uint32_t be16(const char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return __builtin_bswap16(v);
}

inline std::uint32_t be32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// Reads big-endian bytes without a sign; signExtend adds it where an operand needs one. Three
// bytes 01 02 03 become (0x0102 << 8) | 03 = 0x010203.
inline std::int64_t be(const char* p, int size) {
  switch (size) {
    case 1: return static_cast<unsigned char>(p[0]);
    case 2: return be16(p);
    case 3: return (std::int64_t{be16(p)} << 8) | static_cast<unsigned char>(p[2]);
    case 4: return be32(p);
    default: {
      std::uint64_t v = 0;
      for (int i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
      return static_cast<std::int64_t>(v);
    }
  }
}

// The bytes of each opcode's fixed operands.
std::array<std::uint8_t, 256> buildOperandBytes(const std::array<OpcodeRow, 256>& rows) {
  // Signed operands have negative widths, hence the absolute values. A bop sums to 11 times 4 = 44
  // bytes, which readRecord can then check in one step.
  std::array<std::uint8_t, 256> n{};
  for (std::size_t op = 0; op < 256; ++op)
    for (int i = 0; i < rows[op].noperands; ++i) n[op] = static_cast<std::uint8_t>(n[op] + std::abs(rows[op].widths[i]));
  return n;
}

// Shifts the value's top bit up to bit 63 and back down arithmetically: 0xFF with size 1 moves by
// 56 bits and returns as -1. The size must be 1 to 8, since a shift by 64 is undefined.
std::int64_t signExtend(std::int64_t v, int size) {
  const int shift = 64 - 8 * size;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << shift) >> shift;
}

}  // namespace

const std::array<OpcodeRow, 256> opcodes = buildOpcodes();

namespace {
// Must stay below opcodes: objects of one source file are initialised in the order of their
// definitions, and this table is summed from that one.
const std::array<std::uint8_t, 256> operandBytes = buildOperandBytes(opcodes);
}

// Indexed by the enum's value, so the names must keep the order in which Param declares its
// members.
std::string_view paramName(Param p) {
  static constexpr std::string_view names[] = {"",      "setcode", "setrule", "putcode", "nop",      "bop",     "eop",
                                               "push",  "pop",     "right",   "w",       "x",        "down",    "y",
                                               "z",     "post",    "postpost", "reflect", "unreflect", "direction"};
  return names[static_cast<int>(p)];
}

// Tied to the order of Family in the same way.
std::string_view familyName(Family f) {
  static constexpr std::string_view names[] = {"setchar", "multiparm", "parmop",  "simple", "push",
                                               "pop",     "bop",       "font",    "xxx",    "fontdef",
                                               "pre",     "xfontdef",  "xglyphs"};
  return names[static_cast<int>(f)];
}

// Joins surrogate pairs before encoding: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
// The unit after a high surrogate is taken as its partner unchecked, so the text should have
// passed validUtf16, as readGlyphs ensures.
std::string glyphText(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    markweft::appendUtf8(out, c);
  }
  return out;
}

// ---- reader ----------------------------------------------------------------

XDViReader::XDViReader(fs::path fname_, bool diffable_) : fname(std::move(fname_)), diffable(diffable_) {
  if (!markweft::isFile(fname)) throw MissingFileError(markweft::messages::fileNotFound(fname.string()));
  in_.open(fname, std::ios::binary);
  std::error_code ec;
  // Taken once; refill measures every later length against this value.
  size_ = fs::file_size(fname, ec);
  if (ec || !in_) throw FileAccessError(markweft::messages::cannotRead(fname.string()));
}

// Reports where the current opcode began, not how far its operands were read, so the message leads
// to the faulty command.
void XDViReader::fail(const std::string& what) const {
  throw XdvError("Bad XDV file '" + fname.string() + "': " + what + " (opcode at byte " + std::to_string(opStart_) +
                 ")");
}

// Makes at least n unread bytes available by sliding the unread rest to the front and filling up
// behind it. This moves or reallocates the buffer, so views handed out earlier by readbytes become
// invalid.
void XDViReader::refill(std::size_t n) {
  if (offset() + n > size_)
    fail("it ends at byte " + std::to_string(size_) + " where " + std::to_string(n) + " more bytes are due at byte " +
         std::to_string(offset()));
  const std::size_t keep = end_ - pos_;
  std::memmove(buf_.data(), buf_.data() + pos_, keep);
  // base_ is the file position of buf_[0], so it grows by exactly the bytes dropped and the
  // reading position stays the same.
  base_ += pos_;
  pos_ = 0;
  end_ = keep;
  // With 3 MiB left, a request for 10 bytes gives a 1 MiB window and one for 2 MiB gives 2 MiB;
  // with 500 bytes left the window is 500.
  const std::size_t window = std::max(n, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - base_)));
  if (buf_.size() < window) buf_.resize(window);
  const std::uint64_t left = size_ - (base_ + end_);
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size() - end_, left));
  in_.read(buf_.data() + end_, static_cast<std::streamsize>(want));
  end_ += static_cast<std::size_t>(std::max<std::streamsize>(in_.gcount(), 0));
  // The file's size promised these bytes, so a short read is reported as an access error and not
  // as a malformed file.
  if (end_ - pos_ < n) throw FileAccessError(markweft::messages::cannotRead(fname.string()));
}

// The view points into buf_ and lasts only until the next read that refills it; callers copy what
// they need before reading on.
std::string_view XDViReader::readbytes(std::size_t n) {
  need(n);
  std::string_view out(buf_.data() + pos_, n);
  pos_ += n;
  return out;
}

std::int64_t XDViReader::readval(int size, bool uint) {
  need(static_cast<std::size_t>(size));
  std::int64_t v = be(buf_.data() + pos_, size);
  pos_ += static_cast<std::size_t>(size);
  return uint ? v : signExtend(v, size);
}

// The record slot of type T, keeping the storage of glyph runs and specials
// from one opcode to the next of their kind.
template <typename T>
T& XDViReader::reuse() {
  // The old record is handed back with its contents, so the caller must set or clear whatever it
  // relies on, as readGlyphs does with the text.
  if (auto* p = std::get_if<T>(&cmd_.record)) return *p;
  // emplace destroys the present record, so its storage has to be moved out first.
  if (auto* g = std::get_if<XGlyphs>(&cmd_.record)) spareGlyphs_ = std::move(*g);
  if (auto* s = std::get_if<Xxx>(&cmd_.record)) spareText_ = std::move(s->text);
  if constexpr (std::is_same_v<T, XGlyphs>)
    return cmd_.record.emplace<XGlyphs>(std::move(spareGlyphs_));
  else if constexpr (std::is_same_v<T, Xxx>)
    return cmd_.record.emplace<Xxx>(Xxx{std::move(spareText_)});
  else
    return cmd_.record.emplace<T>();
}

// Reads one command into cmd_ and returns a pointer to it, which the next call overwrites. It
// returns null once post_post has been read, so the padding behind it is not looked at.
Command* XDViReader::next() {
  if (done_) return nullptr;
  opStart_ = offset();
  // An empty file has not started yet and gets its message from need(1) instead.
  if (opStart_ >= size_ && started_) fail("it ends before post_post");
  need(1);
  const auto op = static_cast<std::uint8_t>(buf_[pos_++]);
  if (!started_ && op != kPre) fail("it does not begin with the preamble (opcode 247)");
  started_ = true;
  cmd_.opcode = op;
  cmd_.offset = opStart_;
  readRecord(cmd_);
  // Runs after the whole record is read and before it is returned, so a positioned reader already
  // stands behind the command when the caller sees it.
  handled(cmd_);
  if (opcodes[op].param == Param::postpost) done_ = true;
  return &cmd_;
}

void XDViReader::readRecord(Command& c) {
  const OpcodeRow& r = opcodes[c.opcode];
  std::array<std::int64_t, 11> v;
  const std::size_t nbytes = operandBytes[c.opcode];
  // One check covers all fixed operands, which is why p can walk through them freely below. Parts
  // of variable length are checked by their own reads.
  need(nbytes);
  const char* p = buf_.data() + pos_;
  pos_ += nbytes;
  for (int i = 0; i < r.noperands; ++i) {
    const int w = std::abs(r.widths[i]);
    v[i] = be(p, w);
    if (r.widths[i] < 0) v[i] = signExtend(v[i], w);
    p += w;
  }
  switch (r.family) {
    case Family::setchar: reuse<SetChar>().code = c.opcode; break;
    case Family::parmop: reuse<ParmOp>() = {r.param, v[0]}; break;
    case Family::multiparm: {
      auto& m = reuse<MultiParm>();
      m.name = r.param;
      m.count = r.noperands;
      std::copy_n(v.begin(), r.noperands, m.values.begin());
      break;
    }
    case Family::simple:
    case Family::push:
    case Family::pop: reuse<Simple>().name = r.param; break;
    case Family::bop:
      reuse<Bop>().values = v;
      // Page numbers are read unsigned: a count of -1 in the file appears as 4294967295.
      pageno = static_cast<std::uint32_t>(v[0]);
      break;
    case Family::font:
      // The 64 short opcodes carry the font number in their table row, the four longer ones in an
      // operand.
      currfont = r.noperands ? static_cast<std::uint32_t>(v[0]) : static_cast<std::uint32_t>(r.number);
      reuse<FontSel>().number = currfont;
      break;
    case Family::xxx: {
      std::string_view bytes = readbytes(static_cast<std::size_t>(v[0]));
      if (!markweft::isValidUtf8(bytes)) fail("a special is not valid UTF-8");
      reuse<Xxx>().text.assign(bytes);
      break;
    }
    case Family::fontdef: readFontDef(v); break;
    case Family::pre: {
      auto& p = reuse<Pre>();
      p.id = static_cast<std::uint8_t>(v[0]);
      p.num = static_cast<std::uint32_t>(v[1]);
      p.den = static_cast<std::uint32_t>(v[2]);
      p.mag = static_cast<std::uint32_t>(v[3]);
      p.comment.assign(readbytes(static_cast<std::size_t>(v[4])));
      mag = p.mag;
      denom = p.den;
      break;
    }
    case Family::xfontdef: readNativeFont(v[0], v[1], static_cast<std::uint16_t>(v[2])); break;
    case Family::xglyphs: readGlyphs(r.number == 1); break;
  }
}

void XDViReader::readFontDef(const std::array<std::int64_t, 11>& v) {
  // Only the preamble sets mag, and the size below dereferences it.
  if (!mag) fail("a font definition comes before the preamble");
  auto& d = reuse<FontDef>();
  d.number = static_cast<std::uint32_t>(v[0]);
  d.checksum = static_cast<std::uint32_t>(v[1]);
  d.scale = static_cast<std::uint32_t>(v[2]);
  d.design = static_cast<std::uint32_t>(v[3]);
  d.arealen = static_cast<std::uint8_t>(v[4]);
  d.namelen = static_cast<std::uint8_t>(v[5]);
  // Area and name are stored joined; arealen tells where the name begins.
  d.name.assign(readbytes(std::size_t{d.arealen} + d.namelen));
  Font f;
  f.name = d.name;
  f.checksum = d.checksum;
  f.scale = d.scale;
  // The scale relative to the design size, with magnification: mag 1000 and scale equal to design
  // give 1.0, mag 2000 gives 2.0. A design size of 0 gives 0 instead of a division by zero.
  f.size = d.design == 0 ? 0.0 : double(*mag) * d.scale / 1000.0 / d.design;
  fonts[d.number] = std::move(f);
}

// Reads the name, the ident and then only those optional fields whose flag bit is set. Their order
// is fixed by the format and must match XDViWriter::xfontdef.
void XDViReader::readNativeFont(std::int64_t number, std::int64_t size, std::uint16_t flags) {
  auto& d = reuse<XFontDef>();
  d.number = static_cast<std::uint32_t>(number);
  Font& f = d.font;
  f = Font{};
  f.rawsize = size;
  // Still in DVI units here; XDViPositionedReader::handled replaces it by real points.
  f.points = static_cast<double>(size);
  f.flags = flags;
  std::string_view name = readbytes(static_cast<std::size_t>(readval(1, true)));
  if (!markweft::isValidUtf8(name)) fail("a font name is not valid UTF-8");
  f.name.assign(name);
  // Dropping the folder makes files compare equal when the same fonts lie in different places.
  if (diffable) f.name = fs::path(f.name).filename().string();
  f.ident = static_cast<std::int32_t>(readval(4, false));
  if (flags & kFlagColour) f.color = readval(4, false);
  if (flags & kFlagVariations) {
    const std::int64_t m = readval(2, false);
    for (std::int64_t i = 0; i < m; ++i) f.variations.push_back(static_cast<std::int32_t>(readval(4, false)));
  }
  if (flags & kFlagExtend) f.ext = static_cast<std::int32_t>(readval(4, false));
  if (flags & kFlagSlant) f.slant = static_cast<std::int32_t>(readval(4, false));
  if (flags & kFlagEmbolden) f.embolden = static_cast<std::int32_t>(readval(4, false));
  // A copy, because the record returned to the caller keeps its own font.
  fonts[d.number] = f;
}

// A run holds its text (if any), its width, a glyph count, then all positions and after them all
// glyph ids. The text length counts UTF-16 units, so twice as many bytes are read.
void XDViReader::readGlyphs(bool glyphsOnly) {
  auto& g = reuse<XGlyphs>();
  g.glyphsOnly = glyphsOnly;
  g.text.clear();
  if (!glyphsOnly) {
    std::int64_t t = readval(2, false);
    if (t < 0) fail("a glyph run has a negative text length");
    std::string_view bytes = readbytes(static_cast<std::size_t>(2 * t));
    g.text.resize(static_cast<std::size_t>(t));
    for (std::size_t i = 0; i < g.text.size(); ++i)
      g.text[i] = static_cast<char16_t>(be16(bytes.data() + 2 * i));
    if (!validUtf16(g.text)) fail("the text of a glyph run is not valid UTF-16");
  }
  g.width = static_cast<std::int32_t>(readval(4, false));
  const auto count = static_cast<std::size_t>(readval(2, true));
  std::string_view pos = readbytes(8 * count);
  g.positions.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    g.positions[i] = {static_cast<std::int32_t>(be32(pos.data() + 8 * i)),
                      static_cast<std::int32_t>(be32(pos.data() + 8 * i + 4))};
  // The positions must be decoded by now, since this read may refill the buffer under their view.
  std::string_view ids = readbytes(2 * count);
  g.glyphs.resize(count);
  for (std::size_t i = 0; i < count; ++i) g.glyphs[i] = static_cast<std::uint16_t>(be16(ids.data() + 2 * i));
}

// ---- positioned reader -----------------------------------------------------

XDViPositionedReader::XDViPositionedReader(fs::path fname_, bool diffable_)
    : XDViReader(std::move(fname_), diffable_), findTfm(vellumix::findTfm) {}

XDViPositionedReader::~XDViPositionedReader() = default;

// The width of a character of the current font in points; 0 for a native
// font, a font without metrics or a code the metrics lack.
double XDViPositionedReader::charWidth(std::int64_t code) {
  auto f = fonts.find(currfont);
  if (f == fonts.end() || f->second.scale == 0) return 0;
  // The slot is made before the metrics are looked for. A font that fails leaves a null there, so
  // it is searched for and warned about once per name.
  auto [it, fresh] = tfms_.try_emplace(f->second.name);
  if (fresh) {
    try {
      if (auto path = findTfm ? findTfm(f->second.name) : std::nullopt)
        it->second = std::make_shared<const TfmFont>(readTfmFile(*path));
      else
        MW_WARNING(markweft::getLogger("vellumix.output.xdv"),
                "No metrics for the TeX font " + f->second.name + ": its characters move nothing");
    } catch (const Error& e) {
      MW_WARNING(markweft::getLogger("vellumix.output.xdv"), e.what());
    }
  }
  if (!it->second) return 0;
  // The metrics give widths as a fraction of the font's scale, so the product is in DVI units
  // until topt converts it.
  return topt(it->second->width(code).value_or(0) * static_cast<double>(f->second.scale));
}

// Follows the position (h, v) and the registers w, x, y, z through each command, in points. w and
// x move right, y and z move down.
void XDViPositionedReader::handled(Command& c) {
  const OpcodeRow& r = opcodes[c.opcode];
  auto reg = [&](Param p) -> double* {
    switch (p) {
      case Param::w: return &w;
      case Param::x: return &x;
      case Param::y: return &y;
      case Param::z: return &z;
      default: return nullptr;
    }
  };
  auto move = [&](Param p, double d) {
    if (p == Param::w || p == Param::x || p == Param::right) h += d;
    if (p == Param::y || p == Param::z || p == Param::down) v += d;
  };
  switch (r.family) {
    case Family::pre: {
      const auto& p = std::get<Pre>(c.record);
      // num / den is the DVI unit in 1e-7 m; the divisions turn it into millimetres and inches,
      // and 72 into points. TeX's usual 25400000 / 473628672 at mag 1000 gives about 0.0000152, so
      // 65536 units are about 0.996 points.
      dviratio = p.den == 0 ? 0.0 : double(p.mag) * p.num / p.den / 1000.0 / 10000.0 / 25.4 * 72.0;
      break;
    }
    case Family::setchar: h += charWidth(c.opcode); break;
    case Family::parmop: {
      const auto& p = std::get<ParmOp>(c.record);
      if (p.name == Param::setcode) {
        h += charWidth(p.value);
        break;
      }
      // A putcode also comes through here, but neither lambda knows it, so it leaves the position
      // alone.
      const double d = topt(static_cast<double>(p.value));
      if (double* rg = reg(p.name)) *rg = d;
      move(p.name, d);
      break;
    }
    case Family::simple:
      if (double* rg = reg(r.param)) move(r.param, *rg);
      break;
    case Family::multiparm:
      // set_rule moves right by the rule's width; put_rule does not.
      if (c.opcode == 132) h += topt(static_cast<double>(std::get<MultiParm>(c.record).values[1]));
      break;
    // The order of these six values must match the one in which pop unpacks them.
    case Family::push: stack_.push_back({h, v, w, x, y, z}); break;
    case Family::pop:
      // A pop without a push is ignored and the position stays.
      if (!stack_.empty()) {
        std::tie(h, v, w, x, y, z) = std::tuple(stack_.back()[0], stack_.back()[1], stack_.back()[2],
                                                stack_.back()[3], stack_.back()[4], stack_.back()[5]);
        stack_.pop_back();
      }
      break;
    case Family::bop:
      // DVI places its origin one inch, 72 points, from the left and top edges.
      h = v = 72;
      w = x = y = z = 0;
      break;
    case Family::xfontdef: {
      auto& d = std::get<XFontDef>(c.record);
      d.font.points = topt(static_cast<double>(d.font.rawsize));
      // The map holds a separate copy of the font, so both need the converted size.
      fonts[d.number].points = d.font.points;
      break;
    }
    // The run's stated width moves the position; the glyphs' own offsets play no part.
    case Family::xglyphs: h += topt(std::get<XGlyphs>(c.record).width); break;
    default: break;
  }
}

// ---- writer ----------------------------------------------------------------

XDViWriter::XDViWriter(fs::path fname_) : fname(std::move(fname_)) {
  // Empties an existing file at once, so a caller who wants to keep the old one until the new is
  // complete must write under another name.
  file_.open(fname, std::ios::binary | std::ios::trunc);
  if (!file_) throw FileAccessError(markweft::messages::cannotWrite(fname.string(), "cannot be created"));
  buf_ = std::make_unique_for_overwrite<char[]>(cap_);
}

XDViWriter::~XDViWriter() {
  // Without finish() the gathered bytes are still written, but no padding. An exception must not
  // leave a destructor, so a failed write goes unreported here.
  if (!finished_) {
    try {
      flush();
    } catch (...) {
    }
  }
}

void XDViWriter::flush() {
  file_.write(buf_.get(), static_cast<std::streamsize>(len_));
  if (!file_) throw FileAccessError(markweft::messages::cannotWrite(fname.string(), "write failed"));
  // Moving the count from len_ to written_ keeps the file position unchanged across a flush; bop
  // and post store such positions.
  written_ += len_;
  len_ = 0;
}

namespace {

// Writes `size` big-endian bytes of `value` at p and moves p past them.
inline void put(char*& p, std::int64_t value, int size) {
  // Only the low bytes are kept, so signed and unsigned values need no distinction: -2 in two
  // bytes is FF FE.
  const auto u = static_cast<std::uint64_t>(value);
  for (int i = size - 1; i >= 0; --i) *p++ = static_cast<char>((u >> (8 * i)) & 0xFF);
}

inline void put32(char*& p, std::int64_t value) {
  const std::uint32_t v = __builtin_bswap32(static_cast<std::uint32_t>(value));
  std::memcpy(p, &v, 4);
  p += 4;
}

inline void put16(char*& p, std::int64_t value) {
  const std::uint16_t v = __builtin_bswap16(static_cast<std::uint16_t>(value));
  std::memcpy(p, &v, 2);
  p += 2;
}

}  // namespace

void XDViWriter::makeRoom(std::size_t n) {
  // Must come before the buffer is replaced, as the old contents are not copied over.
  flush();
  if (n > cap_) {
    cap_ = n;
    buf_ = std::make_unique_for_overwrite<char[]>(cap_);
  }
}

void XDViWriter::outval(int size, std::int64_t value) {
  char* p = grow(static_cast<std::size_t>(size));
  put(p, value, size);
}

void XDViWriter::outbytes(std::string_view data) {
  std::memcpy(grow(data.size()), data.data(), data.size());
  if (len_ >= kChunk) flush();
}

// Writes the opcode and as many operands as its table row has, ignoring surplus values. The buffer
// is claimed for the whole command at once, 45 bytes for a bop.
void XDViWriter::outop(std::uint8_t opcode, const std::int64_t* values, std::size_t n) {
  const OpcodeRow& r = opcodes[opcode];
  const std::size_t count = std::min<std::size_t>(n, r.noperands);
  std::size_t len = 1;
  for (std::size_t i = 0; i < count; ++i) len += static_cast<std::size_t>(std::abs(r.widths[i]));
  char* p = grow(len);
  *p++ = static_cast<char>(opcode);
  for (std::size_t i = 0; i < count; ++i) put(p, values[i], std::abs(r.widths[i]));
  if (len_ >= kChunk) flush();
}

// Picks the writer by the record's type. Font selections, specials and glyph runs choose their
// opcode anew, so font 5 read in the long form 235 leaves as 176. The output can therefore differ
// in length from the input, and the back pointers are computed afresh.
void XDViWriter::write(std::uint8_t opcode, const Record& rec) {
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, SetChar>) setchar(r.code);
        else if constexpr (std::is_same_v<T, ParmOp>) parmop(opcode, r.value);
        else if constexpr (std::is_same_v<T, MultiParm>) multiparm(opcode, r);
        else if constexpr (std::is_same_v<T, Simple>) simple(opcode);
        else if constexpr (std::is_same_v<T, Bop>) bop(r);
        else if constexpr (std::is_same_v<T, FontSel>) font(r.number);
        else if constexpr (std::is_same_v<T, Xxx>) xxx(r.text);
        else if constexpr (std::is_same_v<T, FontDef>) fontdef(opcode, r);
        else if constexpr (std::is_same_v<T, Pre>) pre(r);
        else if constexpr (std::is_same_v<T, XFontDef>) xfontdef(r.number, r.font);
        else xglyphs(r);
      },
      rec);
}

// Opcodes from 128 on mean other commands, so the code is held to 0 to 127.
void XDViWriter::setchar(std::uint8_t code) { outopcode(code & 0x7F); }

void XDViWriter::parmop(std::uint8_t opcode, std::int64_t value) { outop(opcode, &value, 1); }

// The first operand of post is the position of the last bop and that of post_post the position of
// post. The values read from the input are replaced because commands may have been dropped or
// changed in length. Rules pass unchanged.
void XDViWriter::multiparm(std::uint8_t opcode, const MultiParm& m) {
  std::array<std::int64_t, 8> v = m.values;
  if (opcodes[opcode].param == Param::post) {
    postpos = static_cast<std::uint32_t>(offset());
    v[0] = lastbop;
  } else if (opcodes[opcode].param == Param::postpost) {
    v[0] = postpos;
  }
  outop(opcode, v.data(), m.count);
}

void XDViWriter::simple(std::uint8_t opcode) { outopcode(opcode); }

void XDViWriter::bop(const Bop& b) {
  std::array<std::int64_t, 11> v = b.values;
  // The previous page's position has to be stored before lastbop is set to this page's.
  v[10] = lastbop;
  lastbop = static_cast<std::uint32_t>(offset());
  outop(139, v.data(), v.size());
}

void XDViWriter::font(std::uint32_t k) {
  if (k < 64) {
    outopcode(static_cast<std::uint8_t>(171 + k));
    return;
  }
  // Takes the shortest operand that fits: font 300 needs two bytes and leaves as opcode 236.
  const int size = k < 256 ? 1 : k < 65536 ? 2 : k < 16777216 ? 3 : 4;
  outopcode(static_cast<std::uint8_t>(234 + size));
  outval(size, k);
}

void XDViWriter::xxx(std::string_view text) {
  const std::size_t n = text.size();
  // The same choice for the length: a text of 300 bytes gets opcode 240 and a two-byte length.
  const int size = n < 256 ? 1 : n < 65536 ? 2 : n < 16777216 ? 3 : 4;
  outopcode(static_cast<std::uint8_t>(238 + size));
  outval(size, static_cast<std::int64_t>(n));
  outbytes(text);
}

// The opcode is kept as read, so the number must fit its operand width. arealen and namelen must
// add up to the length of the name, or a reader loses its place.
void XDViWriter::fontdef(std::uint8_t opcode, const FontDef& d) {
  const std::int64_t v[] = {d.number, d.checksum, d.scale, d.design, d.arealen, d.namelen};
  outop(opcode, v, 6);
  outbytes(d.name);
}

void XDViWriter::pre(const Pre& p) {
  // The comment's length has a single byte in the file, so it may have at most 255 bytes.
  const std::int64_t v[] = {p.id, p.num, p.den, p.mag, static_cast<std::int64_t>(p.comment.size())};
  outop(kPre, v, 5);
  outbytes(p.comment);
}

void XDViWriter::xfontdef(std::uint32_t k, const Font& f) {
  // The optional fields' bits follow the record; every other bit (vertical
  // text, ...) is carried as read.
  constexpr std::uint16_t fieldBits = kFlagColour | kFlagVariations | kFlagExtend | kFlagSlant | kFlagEmbolden;
  std::uint16_t flags = f.flags & ~fieldBits;
  if (f.color != kNoColour) flags |= kFlagColour;
  if (!f.variations.empty()) flags |= kFlagVariations;
  if (f.ext) flags |= kFlagExtend;
  if (f.slant) flags |= kFlagSlant;
  if (f.embolden) flags |= kFlagEmbolden;
  const std::int64_t v[] = {k, f.rawsize, flags};
  outop(kNativeFont, v, 3);
  outval(1, static_cast<std::int64_t>(f.name.size() & 0xFF));
  outbytes(std::string_view(f.name).substr(0, 255));
  outval(4, f.ident);
  // These tests use the recomputed flags, so each field is written exactly when its bit is set.
  if (flags & kFlagColour) outval(4, f.color);
  if (flags & kFlagVariations) {
    outval(2, static_cast<std::int64_t>(f.variations.size()));
    for (auto val : f.variations) outval(4, val);
  }
  if (flags & kFlagExtend) outval(4, f.ext);
  if (flags & kFlagSlant) outval(4, f.slant);
  if (flags & kFlagEmbolden) outval(4, f.embolden);
}

void XDViWriter::xglyphs(const XGlyphs& g) {
  const std::size_t n = g.glyphs.size();
  // The 6 bytes are width and glyph count, the 10 are one position (8) and one id (2). Three
  // glyphs without text take 1 + 6 + 30 = 37 bytes. Everything below writes through p unchecked,
  // so this sum must match it.
  char* p = grow(1 + (g.glyphsOnly ? 0 : 2 + 2 * g.text.size()) + 6 + 10 * n);
  *p++ = static_cast<char>(g.glyphsOnly ? kGlyphsOnly : kGlyphsText);
  if (!g.glyphsOnly) {
    put(p, static_cast<std::int64_t>(g.text.size()), 2);
    for (char16_t c : g.text) put(p, c, 2);
  }
  put(p, g.width, 4);
  put(p, static_cast<std::int64_t>(n), 2);
  for (std::size_t i = 0; i < n; ++i) {
    // Glyphs beyond the end of the positions get a default one, so both arrays have the length
    // that the count states.
    const GlyphPos pos = i < g.positions.size() ? g.positions[i] : GlyphPos{};
    put32(p, pos.x);
    put32(p, pos.y);
  }
  for (auto id : g.glyphs) put16(p, id);
  if (len_ >= kChunk) flush();
}

void XDViWriter::finish() {
  const std::uint64_t len = offset();
  // Adds 4 to 7 bytes so that the file's length becomes a multiple of four: 10 bytes get 6 more,
  // 12 get 4.
  const std::size_t pad = len % 4 == 0 ? 4 : 8 - len % 4;
  std::memset(grow(pad), static_cast<char>(kPadding), pad);
  flush();
  file_.close();
  // Closing can still write buffered data, so the state is tested again afterwards and finished_
  // is set only on success.
  if (!file_) throw FileAccessError(markweft::messages::cannotWrite(fname.string(), "close failed"));
  finished_ = true;
}

// ---- pipeline --------------------------------------------------------------

void XDViFilter::process() {
  // A handler that returns false drops its command; families without a handler are copied. Writing
  // comes after the handler and uses the same record.
  while (Command* c = rdr_.next()) {
    bool keep = true;
    switch (c->family()) {
      case Family::xxx: keep = xxx(c->opcode, std::get<Xxx>(c->record)); break;
      case Family::font: keep = font(c->opcode, std::get<FontSel>(c->record)); break;
      case Family::xglyphs: keep = xglyphs(c->opcode, std::get<XGlyphs>(c->record)); break;
      default: break;
    }
    if (keep) wrtr_.write(c->opcode, c->record);
  }
}

// The two paths must name different files, because opening the writer empties its file before the
// reader has read anything. An exception skips finish() and leaves an incomplete output behind.
void copyXdv(const fs::path& in, const fs::path& out) {
  XDViReader rdr(in);
  XDViWriter wrtr(out);
  XDViFilter(rdr, wrtr).process();
  wrtr.finish();
}

}  // namespace vellumix
