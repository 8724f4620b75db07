// vellumix-xdv: looks into and rewrites XDV files (XeTeX's extended DVI).
//   vellumix-xdv copy IN OUT     reads IN and writes it back as OUT
//   vellumix-xdv colour IN OUT   runs the diacritic-colouring filter
//   vellumix-xdv scan IN         the font and picture files IN uses, one a line
//   vellumix-xdv dump IN         every opcode, one a line: offset, name, values
// copy and colour replace OUT only with a complete file (OUT may be IN).
// Exit status: 0 on success, 1 when a file cannot be read or written or is no
// good XDV file (the message names the offset), 2 for a wrong command line.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "markweft/errors.h"
#include "markweft/utils.h"
#include "vellumix/output/colouring.h"
#include "vellumix/output/getfiles.h"
#include "vellumix/output/xdv.h"
#include "vellumix/services/version.h"

namespace {

const char* const usage =
    "usage: vellumix-xdv copy IN OUT | colour IN OUT | scan IN | dump IN\n"
    "  copy    read an XDV file and write it back\n"
    "  colour  colour the diacritic sets that its vlmx: specials define\n"
    "  scan    list the font files and picture files it uses, one a line\n"
    "  dump    list its opcodes, one a line\n"
    "  -h, --help     show this help\n"
    "  --version      show the program version\n";

std::string shown(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20) {
      out += "\\x";
      out += "0123456789abcdef"[c >> 4];
      out += "0123456789abcdef"[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Appends words to a line, each after a blank.
class Line {
 public:
  template <typename... T>
  Line& add(const T&... parts) {
    out_ += ' ';
    (put(parts), ...);
    return *this;
  }
  std::string str() const { return out_; }

 private:
  void put(std::string_view s) { out_ += s; }
  void put(const char* s) { out_ += s; }
  void put(const std::string& s) { out_ += s; }
  template <typename N>
  void put(N n) requires std::is_arithmetic_v<N> {
    out_ += std::to_string(n);
  }
  template <typename N>
  void put(const std::vector<N>& v) {
    out_ += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out_ += ' ';
      out_ += std::to_string(v[i]);
    }
    out_ += ']';
  }
  std::string out_;
};

std::string describe(const vellumix::Command& c) {
  using namespace vellumix;
  const OpcodeRow& row = opcodes[c.opcode];
  Line line;
  line.add(c.offset).add(int{c.opcode}).add(familyName(row.family));
  if (row.param != Param::none) line.add(paramName(row.param));
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, SetChar>) {
          line.add(int{r.code});
        } else if constexpr (std::is_same_v<T, ParmOp>) {
          line.add(r.value);
        } else if constexpr (std::is_same_v<T, MultiParm>) {
          line.add(std::vector<std::int64_t>(r.values.begin(), r.values.begin() + r.count));
        } else if constexpr (std::is_same_v<T, Bop>) {
          line.add(std::vector<std::int64_t>(r.values.begin(), r.values.end()));
        } else if constexpr (std::is_same_v<T, FontSel>) {
          line.add(r.number);
        } else if constexpr (std::is_same_v<T, Xxx>) {
          line.add(shown(r.text));
        } else if constexpr (std::is_same_v<T, FontDef>) {
          line.add(r.number).add(shown(r.name)).add("checksum=", r.checksum).add("scale=", r.scale);
          line.add("design=", r.design);
        } else if constexpr (std::is_same_v<T, Pre>) {
          line.add("id=", int{r.id}).add("num=", r.num).add("den=", r.den).add("mag=", r.mag).add(shown(r.comment));
        } else if constexpr (std::is_same_v<T, XFontDef>) {
          const Font& f = r.font;
          line.add(r.number).add(shown(f.name)).add("size=", f.rawsize).add("flags=", f.flags);
          line.add("index=", f.ident);
          if (f.color != kNoColour) line.add("color=", f.color);
          if (!f.variations.empty()) line.add("variations=", f.variations);
          if (f.ext) line.add("extend=", f.ext);
          if (f.slant) line.add("slant=", f.slant);
          if (f.embolden) line.add("embolden=", f.embolden);
        } else if constexpr (std::is_same_v<T, XGlyphs>) {
          line.add("width=", r.width).add("glyphs=", r.glyphs);
          std::vector<std::int32_t> at;
          for (const auto& p : r.positions) {
            at.push_back(p.x);
            at.push_back(p.y);
          }
          line.add("at=", at);
          if (!r.glyphsOnly) line.add("text=", shown(glyphText(r.text)));
        }
      },
      c.record);
  return line.str().substr(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << usage;
    return 2;
  }
  if (args[0] == "-h" || args[0] == "--help") {
    std::cout << usage;
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "vellumix-xdv " << vellumix::VersionStr << "\n";
    return 0;
  }
  const std::string& cmd = args[0];
  const std::size_t want = (cmd == "copy" || cmd == "colour") ? 3 : (cmd == "scan" || cmd == "dump") ? 2 : 0;
  if (want == 0 || args.size() != want) {
    std::cerr << (want == 0 ? "vellumix-xdv: unknown command '" + cmd + "'\n" : "vellumix-xdv: wrong arguments\n")
              << usage;
    return 2;
  }
  try {
    if (cmd == "copy" || cmd == "colour") {
      // OUT is replaced only by a complete file: a bad input leaves an
      // existing OUT as it was, and OUT may be IN.
      markweft::replaceFile(args[2], [&](const std::filesystem::path& tmp) {
        if (cmd == "copy")
          vellumix::copyXdv(args[1], tmp);
        else
          vellumix::procxdv(args[1], tmp);
      });
    } else if (cmd == "scan") {
      vellumix::XDVFileReader rdr(args[1]);
      rdr.scan();
      for (const auto& f : rdr.allfonts) std::cout << f << "\n";
      for (const auto& p : rdr.pics) std::cout << p << "\n";
    } else {
      vellumix::XDViReader rdr(args[1]);
      rdr.parse([](const vellumix::Command& c) { std::cout << describe(c) << "\n"; });
    }
  } catch (const vellumix::Error& e) {
    std::cout.flush();
    std::cerr << "vellumix-xdv: " << e.what() << "\n";
    return 1;
  } catch (const markweft::Error& e) {
    std::cerr << "vellumix-xdv: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "vellumix-xdv: " << e.what() << "\n";
    return 1;
  } catch (...) {
    std::cout.flush();
    std::cerr << "vellumix-xdv: failed for an unknown reason\n";
    return 1;
  }
  return 0;
}
