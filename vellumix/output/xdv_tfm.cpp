/*
 * Reads TeX font metric files into TfmFont and asks kpsewhich where the file of a named font lies.
 * readTfmFile loads the bytes and readTfm decodes them through Words, whose big-endian reads throw
 * TfmError as soon as a position lies past the end. The table lengths are checked against each
 * other and against the file's size before the tables themselves are read.
 */
#include "vellumix/output/xdv_tfm.h"

#include "markweft/errors.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/runner.h"

namespace vellumix {

namespace {

// Holds a view and a reference, so the bytes and the name must both outlive it. u32 counts in
// 32-bit words, u16 in half-words and byte in bytes: word 6 starts at byte 24.
class Words {
 public:
  Words(std::string_view b, const std::string& name) : b_(b), name_(name) {}
  std::uint32_t u32(std::size_t word) const { return (u16(2 * word) << 16) | u16(2 * word + 1); }
  std::uint32_t u16(std::size_t half) const {
    if (2 * half + 2 > b_.size()) fail("it ends early");
    return (byte(2 * half) << 8) | byte(2 * half + 1);
  }
  std::uint32_t byte(std::size_t at) const {
    if (at >= b_.size()) fail("it ends early");
    return static_cast<unsigned char>(b_[at]);
  }
  [[noreturn]] void fail(const std::string& why) const {
    throw TfmError("Bad TeX font metric file '" + name_ + "': " + why);
  }

 private:
  std::string_view b_;
  const std::string& name_;
};

// The cast to signed comes first so that negative values survive. 0x000C0000 is 786432, which over
// 2^20 gives 0.75.
double fixWord(std::uint32_t w) { return static_cast<double>(static_cast<std::int32_t>(w)) / (1 << 20); }

}  // namespace

TfmFont readTfm(std::string_view bytes, const std::string& name) {
  Words in(bytes, name);
  std::uint32_t len[12];
  for (int i = 0; i < 12; ++i) {
    len[i] = in.u16(static_cast<std::size_t>(i));
    if (len[i] >= 0x8000) in.fail("a table length is negative");
  }
  const auto [lf, lh, bc, ec, nw] = std::tuple(len[0], len[1], len[2], len[3], len[4]);
  // bc may equal ec + 1: that is a font without characters, such as bc 1 and ec 0.
  if (ec > 255 || bc > ec + 1) in.fail("its character codes run from " + std::to_string(bc) + " to " + std::to_string(ec));
  if (lh < 2) in.fail("its header is too short");
  // The twelve lengths themselves fill six words, hence the 6 here and in the offsets below.
  std::uint32_t sum = 6 + lh + (ec + 1 - bc);
  for (int i = 4; i < 12; ++i) sum += len[i];
  if (sum != lf) in.fail("its table lengths do not add up to its length");
  if (std::size_t{4} * lf > bytes.size()) in.fail("it ends early");
  TfmFont f;
  f.checksum = in.u32(6);
  f.designsize = fixWord(in.u32(7));
  f.bc = static_cast<int>(bc);
  f.ec = static_cast<int>(ec);
  const std::size_t info = 6 + lh, widths = info + (ec + 1 - bc);
  for (std::uint32_t c = bc; c <= ec && bc <= ec; ++c) {
    const std::uint32_t index = in.byte(4 * (info + c - bc));
    if (index == 0) {
      f.widths.emplace_back();  // no such character
      continue;
    }
    // An index of nw or more would read a number from the tables behind the widths.
    if (index >= nw) in.fail("character " + std::to_string(c) + " has no width");
    f.widths.emplace_back(fixWord(in.u32(widths + index)));
  }
  return f;
}

TfmFont readTfmFile(const std::filesystem::path& path) {
  if (!markweft::isFile(path)) throw MissingFileError(markweft::messages::fileNotFound(path.string()));
  std::string bytes = markweft::readFileBytes(path.string());
  return readTfm(bytes, path.string());
}

std::optional<std::filesystem::path> findTfm(const std::string& fontname) {
  // The name comes from the file read: it must not pass as an option or a path.
  if (fontname.empty() || fontname.front() == '-' || fontname.find_first_of("/\\") != std::string::npos)
    return std::nullopt;
  try {
    RunOptions o;
    o.out = Stream::Capture;
    o.err = Stream::Null;
    RunResult r = run({"kpsewhich", fontname + ".tfm"}, o);
    std::string path = markweft::strip(r.output);
    if (r.returncode != 0 || path.empty()) return std::nullopt;
    return std::filesystem::path(path);
  } catch (const Error&) {
    return std::nullopt;  // no TeX on this machine
  }
}

}  // namespace vellumix
