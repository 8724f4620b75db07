// The diacritic-colouring filter: copies an XDV file, carrying out and
// removing the "vlmx:" specials that the macro package writes, and splits
// every glyph run that holds glyphs of an active diacritic set into runs
// wrapped in xdvipdfmx colour specials ("color push <words>", "color pop").
//
// The specials (words split at single blanks; the command in any case):
//   vlmx:diacolour <set> rgb r g b | cmyk c m y k   the set's colour
//   vlmx:diaglyphs <set> <items...>   U+hhhh, U+hhhh-hhhh, glyph ids, names
//   vlmx:diastart <sets...> / vlmx:diastop <sets...>
//   vlmx:pause / vlmx:unpause         save and restore the active sets
// A malformed one (too few words, a range with two "-") is logged with its
// page and skipped.  A set's colour is looked up when a run is split, so a
// colour changed after a font was selected applies to later text.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vellumix/output/xdv.h"

namespace vellumix {

// Colour words after the set id ("rgb" and three numbers, or "cmyk" and
// four), as written.  No value means no colour.
using Colour = std::optional<std::vector<std::string>>;

// One named set of characters and glyphs with its colour.
struct DiaSet {
  Colour colour;
  std::set<char32_t> unicodes;
  std::set<unsigned> gids;
  std::set<std::string> gnames;
};

// A set resolved for one font: the glyph ids of that font.
struct DiaInstance {
  std::uint32_t font = 0;
  std::set<unsigned> gids;
};

class VLMXxdviFilter : public XDViFilter {
 public:
  using XDViFilter::XDViFilter;

  std::map<std::string, DiaSet> diasets;
  std::map<std::uint32_t, std::map<std::string, DiaInstance>> alldias;  // font -> set id -> instance
  std::vector<std::string> currdias;  // active set ids, in the order they were started
  std::optional<std::uint32_t> currfont;
  Colour currcolour;
  std::vector<std::vector<std::string>> pauses;

 protected:
  bool xxx(std::uint8_t opcode, Xxx& rec) override;
  bool font(std::uint8_t opcode, FontSel& rec) override;
  bool xglyphs(std::uint8_t opcode, XGlyphs& rec) override;

 private:
  void runCommand(const std::vector<std::string>& words);
  void malformed(const std::string& text, const std::string& why) const;
  void resolve(const std::string& setid, std::uint32_t fontnum);
  TTFont* _getfont(std::uint32_t fontnum);
  void _setColour(const Colour& colour);
  const Colour* glyphColour(unsigned gid);

  std::set<std::uint32_t> nofacts_;  // fonts whose file could not be read
  XGlyphs part_;                     // scratch run for the split groups
  const std::string* special_ = nullptr;
};

// Colours the XDV file `inxdv` into `outxdv` (the print job's "<job>.xdv"
// into "<job>_proc.xdv").  A truncated or corrupt input is an XdvError, and
// then no output file is left behind.
void procxdv(const std::filesystem::path& inxdv, const std::filesystem::path& outxdv);

}  // namespace vellumix
