// XDV, the extended DVI that XeTeX writes (DVI with native font definitions,
// positioned glyph runs and a direction opcode): its opcode table, a reader,
// a reader that tracks positions in points, a writer, and the copy pipeline
// that filters hook into.
//
// Every integer in the file is big-endian, 1 to 4 bytes, signed or not as the
// opcode's row says (signed values are two's complement at every width).
// Offsets are byte positions from the start of a file.
//
// A reader and a writer each belong to one thread.  Reading is bounds-checked:
// a file that ends early or holds an impossible length fails with XdvError,
// whose message names the file and the offset of the opcode, never reads past
// the end.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellumix/services/errors.h"

namespace vellumix {

class TTFont;
struct TfmFont;

// A file that is no XDV, ends early or holds bytes its opcode cannot have.
class XdvError : public Error {
 public:
  using Error::Error;
};

// ---- the opcode table ------------------------------------------------------

// Which handler reads and writes an opcode.
enum class Family : std::uint8_t {
  setchar, multiparm, parmop, simple, push, pop, bop, font, xxx, fontdef, pre, xfontdef, xglyphs
};

// The handler parameter of a row: what the opcode does within its family.
enum class Param : std::uint8_t {
  none, setcode, setrule, putcode, nop, bop, eop, push, pop, right, w, x, down, y, z,
  post, postpost, reflect, unreflect, direction
};

std::string_view paramName(Param p);
std::string_view familyName(Family f);

// One row: family, fixed operands as widths in bytes (negative: signed) and
// the parameter.  For set_char_n and fnt_num_n `number` is n; for the glyph
// runs it is 1 (253, glyphs only) or 0 (254, with text).
struct OpcodeRow {
  Family family = Family::simple;
  std::uint8_t noperands = 0;
  std::array<std::int8_t, 11> widths{};
  Param param = Param::none;
  int number = 0;
};

// The 256 rows, indexed by opcode byte.
extern const std::array<OpcodeRow, 256> opcodes;

inline constexpr std::uint8_t kPre = 247, kPost = 248, kPostPost = 249, kNativeFont = 252;
inline constexpr std::uint8_t kGlyphsOnly = 253, kGlyphsText = 254, kPadding = 223;
inline constexpr std::uint32_t kNoColour = 4294967295u;
// The flags of a native font definition that say which optional fields follow.
inline constexpr std::uint16_t kFlagColour = 0x200, kFlagVariations = 0x800, kFlagExtend = 0x1000,
                               kFlagSlant = 0x2000, kFlagEmbolden = 0x4000;

// ---- records ---------------------------------------------------------------

// One font definition.  A fnt_def gives `size` (magnification x scale /
// 1000 / design size; 0 for design size 0) and `checksum`; a native
// definition gives the rest.  `color` is kNoColour when the definition has
// none, and -1 when it is present as 0xFFFFFFFF.
struct Font {
  std::string name;
  double size = 0;
  std::int64_t checksum = 0;
  std::int64_t scale = 0;    // fnt_def: the font's size, DVI units
  double points = 0;  // the size: DVI units, or points after a positioned reader
  std::int64_t rawsize = 0;  // the size as written, DVI units
  std::uint16_t flags = 0;   // every flag bit as read (vertical text and the like)
  std::int32_t ident = 0;    // face index
  std::int64_t color = kNoColour;
  std::vector<std::int32_t> variations;
  std::int32_t ext = 0;
  std::int32_t slant = 0;
  std::int32_t embolden = 0;
  std::shared_ptr<TTFont> ttfont;  // font-file facts, hung on by consumers
};

struct SetChar { std::uint8_t code = 0; };                      // set_char_n
struct ParmOp { Param name = Param::none; std::int64_t value = 0; };
struct MultiParm { Param name = Param::none; std::uint8_t count = 0; std::array<std::int64_t, 8> values{}; };
struct Simple { Param name = Param::none; };                    // simple, push, pop
struct Bop { std::array<std::int64_t, 11> values{}; };          // c0..c9, previous bop
struct FontSel { std::uint32_t number = 0; };
struct Xxx { std::string text; };                               // valid UTF-8
struct FontDef {
  std::uint32_t number = 0;
  std::uint32_t checksum = 0, scale = 0, design = 0;
  std::uint8_t arealen = 0, namelen = 0;
  std::string name;
};
struct Pre { std::uint8_t id = 0; std::uint32_t num = 0, den = 0, mag = 0; std::string comment; };
struct XFontDef { std::uint32_t number = 0; Font font; };
struct GlyphPos { std::int32_t x = 0, y = 0; };
struct XGlyphs {
  bool glyphsOnly = true;  // opcode 253; false for 254, which carries `text`
  std::int32_t width = 0;  // the advance of the whole run, DVI units
  std::vector<GlyphPos> positions;  // relative to the position at the run's start
  std::vector<std::uint16_t> glyphs;
  std::u16string text;  // UTF-16 code units (valid UTF-16)
};

using Record = std::variant<SetChar, ParmOp, MultiParm, Simple, Bop, FontSel, Xxx, FontDef, Pre, XFontDef, XGlyphs>;

// One opcode as read: the byte, its offset and its record.
struct Command {
  std::uint8_t opcode = 0;
  std::uint64_t offset = 0;
  Record record;
  Family family() const { return opcodes[opcode].family; }
};

// ---- reading ---------------------------------------------------------------

// Reads an XDV file opcode by opcode, from the preamble to post_post (the
// padding after it is never read).  The file is open for the reader's life.
class XDViReader {
 public:
  // Opens `fname`; with `diffable` native font names keep only their file
  // name.  MissingFileError or FileAccessError when it cannot be opened.
  explicit XDViReader(std::filesystem::path fname, bool diffable = false);
  virtual ~XDViReader() = default;
  XDViReader(const XDViReader&) = delete;
  XDViReader& operator=(const XDViReader&) = delete;

  // Reads the next opcode; null after post_post.  The command stays valid
  // until the next call, and a caller may change it (a filter does).
  Command* next();
  // Calls `f(Command&)` for every opcode up to post_post.
  template <typename F>
  void parse(F&& f) {
    while (Command* c = next()) f(*c);
  }

  // Raw reads at the current offset.
  std::string_view readbytes(std::size_t n);
  std::int64_t readval(int size, bool uint);
  std::uint64_t offset() const { return base_ + pos_; }

  std::filesystem::path fname;
  bool diffable = false;
  std::map<std::uint32_t, Font> fonts;
  std::uint32_t pageno = 0;   // c0 of the last bop
  std::uint32_t currfont = 0;
  std::optional<std::uint32_t> mag, denom;

 protected:
  // Called after each opcode is read, before it is handed out.
  virtual void handled(Command&) {}

 private:
  [[noreturn]] void fail(const std::string& what) const;
  // Makes n bytes readable at pos_ (refill: the slow way, from the file).
  void need(std::size_t n) {
    if (end_ - pos_ < n) refill(n);
  }
  void refill(std::size_t n);
  template <typename T>
  T& reuse();
  void readRecord(Command& c);
  void readFontDef(const std::array<std::int64_t, 11>& v);
  void readNativeFont(std::int64_t number, std::int64_t size, std::uint16_t flags);
  void readGlyphs(bool glyphsOnly);

  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::string buf_;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t base_ = 0;  // file offset of buf_[0]
  std::uint64_t opStart_ = 0;
  Command cmd_;
  XGlyphs spareGlyphs_;
  std::string spareText_;
  bool done_ = false;
  bool started_ = false;
};

// A reader that also tracks the DVI registers in PostScript points (1/72
// inch): h grows rightwards, v downwards, and a page starts at (72, 72).
// Glyph runs, set_rule and set_char move right as DVI says; the width of a
// set_char comes from the TeX font metric file of its font (found on first
// use through `findTfm`; a font without one moves nothing and is logged).
class XDViPositionedReader : public XDViReader {
 public:
  explicit XDViPositionedReader(std::filesystem::path fname, bool diffable = false);
  ~XDViPositionedReader() override;

  double topt(double dviunits) const { return dviunits * dviratio; }

  double h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
  double dviratio = 0;  // points per DVI unit, from the preamble
  // Where the TFM file of a TeX font name lies (kpsewhich by default).
  std::function<std::optional<std::filesystem::path>(const std::string&)> findTfm;

 protected:
  void handled(Command& c) override;

 private:
  double charWidth(std::int64_t code);
  std::vector<std::array<double, 6>> stack_;
  std::map<std::string, std::shared_ptr<const TfmFont>> tfms_;  // by font name; null: none found
};

// ---- writing ---------------------------------------------------------------

// Writes an XDV file opcode by opcode, recomputing the back pointers of bop,
// post and post_post.  Call finish() to pad and close it; a writer dropped
// unfinished leaves a file without padding.
class XDViWriter {
 public:
  // FileAccessError when the file cannot be made.
  explicit XDViWriter(std::filesystem::path fname);
  ~XDViWriter();
  XDViWriter(const XDViWriter&) = delete;
  XDViWriter& operator=(const XDViWriter&) = delete;

  // Writes one record for `opcode` (the reader's opcode; font selections,
  // specials and glyph runs choose their own).
  void write(std::uint8_t opcode, const Record& rec);

  void setchar(std::uint8_t code);
  void parmop(std::uint8_t opcode, std::int64_t value);
  void multiparm(std::uint8_t opcode, const MultiParm& m);
  void simple(std::uint8_t opcode);
  void bop(const Bop& b);
  void font(std::uint32_t k);
  void xxx(std::string_view text);
  void fontdef(std::uint8_t opcode, const FontDef& d);
  void pre(const Pre& p);
  void xfontdef(std::uint32_t k, const Font& f);
  void xglyphs(const XGlyphs& g);
  // Pads with 4 to 7 bytes 223 to a multiple of 4 and closes the file.
  void finish();

  void outval(int size, std::int64_t value);
  void outbytes(std::string_view data);
  void outopcode(std::uint8_t opcode) { *grow(1) = static_cast<char>(opcode); }
  // Every glyph run is written with one position pair per glyph id.
  std::uint64_t offset() const { return written_ + len_; }

  std::filesystem::path fname;
  std::uint32_t lastbop = kNoColour;  // 4294967295 before the first bop
  std::uint32_t postpos = 0;

 private:
  void flush();
  // n more bytes at the end of the output, to be filled by the caller.
  char* grow(std::size_t n) {
    if (len_ + n > cap_) makeRoom(n);
    char* p = buf_.get() + len_;
    len_ += n;
    return p;
  }
  void makeRoom(std::size_t n);
  void outop(std::uint8_t opcode, const std::int64_t* values, std::size_t n);

  std::ofstream file_;
  std::unique_ptr<char[]> buf_;  // output not yet written: len_ bytes of cap_
  std::size_t len_ = 0, cap_ = 2 << 20;
  std::uint64_t written_ = 0;
  bool finished_ = false;
};

// ---- the copy pipeline -----------------------------------------------------

// Copies what the reader reads to the writer.  Each opcode first passes the
// hook of its family; a hook may change the record (the writer then writes
// the changed one), write to the writer itself, or answer false to drop the
// opcode.  On its own the filter copies.
class XDViFilter {
 public:
  XDViFilter(XDViReader& rdr, XDViWriter& wrtr) : rdr_(rdr), wrtr_(wrtr) {}
  virtual ~XDViFilter() = default;
  void process();

 protected:
  virtual bool xxx(std::uint8_t, Xxx&) { return true; }
  virtual bool font(std::uint8_t, FontSel&) { return true; }
  virtual bool xglyphs(std::uint8_t, XGlyphs&) { return true; }

  XDViReader& rdr_;
  XDViWriter& wrtr_;
};

// Copies an XDV file through a filter without hooks and finishes it.
void copyXdv(const std::filesystem::path& in, const std::filesystem::path& out);

// UTF-16 code units to UTF-8 (the text of a glyph run).
std::string glyphText(const std::u16string& text);

}  // namespace vellumix
