// XDV files for tests: built byte by byte (XdvBytes), or written by XeTeX
// from a small plain TeX text (xetexXdv).  Header only; include it in
// executables that link vellumix_core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "vellumix/services/runner.h"

namespace xdvtesting {

namespace fs = std::filesystem;

// Appends opcodes and operands; every number big-endian in the width given.
class XdvBytes {
 public:
  XdvBytes& u(std::int64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) s += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
    return *this;
  }
  XdvBytes& op(int opcode) { return u(opcode, 1); }
  XdvBytes& raw(std::string_view b) {
    s += b;
    return *this;
  }
  // XeTeX's preamble: id 7, num 25400000, den 473628672, mag 1000.
  XdvBytes& pre(std::string_view comment = "") {
    op(247).u(7, 1).u(25400000, 4).u(473628672, 4).u(1000, 4).u(static_cast<int>(comment.size()), 1);
    return raw(comment);
  }
  XdvBytes& bop(std::int64_t c0, std::int64_t prev = -1) {
    op(139).u(c0, 4);
    for (int i = 1; i < 10; ++i) u(0, 4);
    return u(prev, 4);
  }
  XdvBytes& special(std::string_view text) { return op(239).u(static_cast<int>(text.size()), 1).raw(text); }
  // A native font definition without optional fields.
  XdvBytes& nativeFont(std::uint32_t k, std::string_view file, std::uint32_t size = 655360, std::uint16_t flags = 0) {
    op(252).u(k, 4).u(size, 4).u(flags, 2).u(static_cast<int>(file.size()), 1).raw(file);
    return u(0, 4);
  }
  XdvBytes& glyphs(std::int32_t width, const std::vector<std::pair<std::int32_t, std::int32_t>>& at,
                   const std::vector<std::uint16_t>& ids, const std::u16string* text = nullptr) {
    op(text ? 254 : 253);
    if (text) {
      u(static_cast<std::int64_t>(text->size()), 2);
      for (char16_t c : *text) u(c, 2);
    }
    u(width, 4).u(static_cast<std::int64_t>(ids.size()), 2);
    for (auto [x, y] : at) u(x, 4).u(y, 4);
    for (auto id : ids) u(id, 2);
    return *this;
  }
  // post (pointer to the last bop and values of XeTeX's kind), post_post
  // (pointer to post) and four bytes 223 of padding.
  XdvBytes& end(std::int64_t lastbop = -1) {
    std::int64_t post = static_cast<std::int64_t>(s.size());
    op(248).u(lastbop, 4).u(25400000, 4).u(473628672, 4).u(1000, 4).u(0, 4).u(0, 4).u(1, 2).u(1, 2);
    op(249).u(post, 4).u(7, 1);
    s.append(4, static_cast<char>(223));
    return *this;
  }
  std::string s;
};

// Hex digits separated by blanks, for comparing bytes.
inline std::string hex(std::string_view b) {
  std::string out;
  for (unsigned char c : b) {
    if (!out.empty()) out += ' ';
    out += "0123456789ABCDEF"[c >> 4];
    out += "0123456789ABCDEF"[c & 15];
  }
  return out;
}

inline const char* const dejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const dejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Runs "xetex -no-pdf" over `body` as "<stem>.tex" in `dir` and gives the
// path of the XDV file; throws when XeTeX fails.
inline fs::path xetexXdv(const fs::path& dir, const std::string& stem, const std::string& body) {
  testsupport::writeFile(dir / (stem + ".tex"), body);
  vellumix::RunOptions o;
  o.cwd = dir.string();
  o.out = vellumix::Stream::Null;
  o.err = vellumix::Stream::Null;
  int rc = vellumix::call({"xetex", "-halt-on-error", "-interaction=nonstopmode", "-no-pdf", stem + ".tex"}, o);
  if (rc != 0) throw std::runtime_error("xetex failed on " + stem + ".tex");
  return dir / (stem + ".xdv");
}

// A small plain TeX page in DejaVu Sans and Serif: text with accents, a
// coloured font, a rule, glyph runs with their text, a picture special.
inline std::string sampleTex() {
  return std::string("\\XeTeXgenerateactualtext=1\n") + "\\font\\x=\"[" + dejaVuSans + "]\" at 12pt\n" +
         "\\font\\y=\"[" + dejaVuSerif + "]:color=FF0000\" at 10pt\n" +
         "\\x Hello w\xC3\xB3rld \\y red text \\hrule\n\\x Caf\\char\"0301 e\n" +
         "\\special{pdf:image width 2in (fig/a.jpg)}\n\\vfill\\eject \\x Page two\n\\bye\n";
}

}  // namespace xdvtesting
