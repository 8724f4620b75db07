/*
 * Rewrites an XDV command stream so that glyphs of active sets are drawn in their sets' colours.
 * Specials reach xxx, which hands ours to runCommand; that updates the set definitions, the active
 * list and the stack of paused lists. resolve turns a set into glyph ids for one font and caches
 * them, and xglyphs consults that cache through glyphColour to split a run by colour. _setColour
 * remembers the colour last written, so later runs know what is in force. procxdv joins reader,
 * filter and writer.
 */
#include "vellumix/output/colouring.h"

#include <algorithm>
#include <charconv>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "vellumix/services/font.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.colouring"); }

// Splits at every single blank: two blanks in a row give an empty word.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t b = s.find(' ', start);
    out.emplace_back(s.substr(start, b == std::string_view::npos ? std::string_view::npos : b - start));
    // The rest after the last blank is a word too, so the result has at least one element and
    // runCommand can read w[0].
    if (b == std::string_view::npos) return out;
    start = b + 1;
  }
}

// The prefix is optional, so U+0300-036F and U+0300-U+036F both read as a range. The upper limit,
// the last Unicode code point, also keeps the loop that fills a range finite, since its counter
// can step past the end.
std::optional<char32_t> hexCodePoint(std::string_view s) {
  if (s.size() >= 2 && (s[0] == 'u' || s[0] == 'U') && s[1] == '+') s.remove_prefix(2);
  unsigned long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(v);
}

// A number too large for unsigned gives no value, like any other text that is not all digits;
// runCommand then takes the item for a glyph name.
std::optional<unsigned> wholeNumber(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// What one "vlmx:diaglyphs" item adds.
struct GlyphItems {
  std::vector<std::pair<char32_t, char32_t>> ranges;
  std::optional<unsigned> gid;
  std::optional<std::string> gname;
};

}  // namespace

void VLMXxdviFilter::malformed(const std::string& text, const std::string& why) const {
  MW_WARNING(logger(), "Page " + std::to_string(rdr_.pageno) + ": the special \"" + text + "\" is skipped: " + why);
}

bool VLMXxdviFilter::xxx(std::uint8_t, Xxx& rec) {
  std::string text = markweft::strip(rec.text);
  if (text.size() < 5 || markweft::lowerAscii(text.substr(0, 5)) != "vlmx:") {
    rec.text = std::move(text);
    return true;
  }
  // malformed quotes the special through this pointer to a local, so it is set just for the call.
  special_ = &text;
  runCommand(words(text));
  special_ = nullptr;
  return false;
}

void VLMXxdviFilter::runCommand(const std::vector<std::string>& w) {
  const std::string cmd = markweft::lowerAscii(w[0]);
  if (cmd == "vlmx:diacolour") {
    if (w.size() < 3) return malformed(*special_, "it needs a set and a colour");
    DiaSet& set = diasets[w[1]];
    const std::string model = w[2];
    // Counts the model word with its numbers: "rgb 1 0 0" keeps four words. Another model gives 0
    // and leaves the set's colour as it was.
    const std::size_t n = model == "rgb" ? 4 : model == "cmyk" ? 5 : 0;
    if (n) set.colour = std::vector<std::string>(w.begin() + 2, w.begin() + std::min(w.size(), 2 + n));
  } else if (cmd == "vlmx:diaglyphs") {
    if (w.size() < 2) return malformed(*special_, "it needs a set");
    // Items are gathered before the set is touched, so a range with two dashes rejects the whole
    // special and changes nothing.
    std::vector<GlyphItems> items;
    for (std::size_t i = 2; i < w.size(); ++i) {
      const std::string& item = w[i];
      if (item.empty()) continue;
      GlyphItems it;
      if (item.size() >= 2 && (item[0] == 'u' || item[0] == 'U') && item[1] == '+') {
        auto ends = markweft::split(item.substr(2), "-");
        if (ends.size() > 2) return malformed(*special_, "the range " + item + " has more than one \"-\"");
        auto a = hexCodePoint(ends[0]);
        auto b = ends.size() == 2 ? hexCodePoint(ends[1]) : a;
        // An unreadable end drops this item alone, without a log line.
        if (a && b) it.ranges.emplace_back(*a, *b);
      } else if (auto gid = wholeNumber(item)) {
        it.gid = gid;
      } else {
        it.gname = markweft::lstrip(item, "/");
      }
      items.push_back(std::move(it));
    }
    DiaSet& set = diasets[w[1]];
    for (const auto& it : items) {
      for (auto [a, b] : it.ranges)
        for (char32_t c = a; c <= b; ++c) set.unicodes.insert(c);
      if (it.gid) set.gids.insert(*it.gid);
      if (it.gname) set.gnames.insert(*it.gname);
    }
    // Fonts resolve the set again when next used, with the new members.
    for (auto& [font, insts] : alldias) insts.erase(w[1]);
  } else if (cmd == "vlmx:diastart") {
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (w[i].empty()) continue;
      // A set started again keeps its place, which matters because earlier sets win in
      // glyphColour.
      if (std::find(currdias.begin(), currdias.end(), w[i]) == currdias.end()) currdias.push_back(w[i]);
      if (currfont) resolve(w[i], *currfont);
    }
  } else if (cmd == "vlmx:diastop") {
    for (std::size_t i = 1; i < w.size(); ++i) std::erase(currdias, w[i]);
  } else if (cmd == "vlmx:pause") {
    pauses.push_back(std::move(currdias));
    currdias.clear();
  } else if (cmd == "vlmx:unpause") {
    if (!pauses.empty()) {
      // Replaces the active list, so sets started since the pause are dropped.
      currdias = std::move(pauses.back());
      pauses.pop_back();
    }
  }
}

TTFont* VLMXxdviFilter::_getfont(std::uint32_t fontnum) {
  auto it = rdr_.fonts.find(fontnum);
  if (it == rdr_.fonts.end() || nofacts_.count(fontnum)) return nullptr;
  Font& f = it->second;
  if (!f.ttfont) {
    try {
      f.ttfont = TTFont::get(std::nullopt, "", f.name, f.ident);
    } catch (const Error& e) {
      // Remembered so that a font that cannot be read is tried and logged once, not at each run.
      nofacts_.insert(fontnum);
      MW_DEBUG(logger(), "No colouring in the font " + f.name + ": " + e.what());
      return nullptr;
    }
  }
  return f.ttfont.get();
}

// An undefined set is not cached as empty, so a later call picks it up once its special has come.
void VLMXxdviFilter::resolve(const std::string& setid, std::uint32_t fontnum) {
  auto& insts = alldias[fontnum];
  if (insts.count(setid)) return;
  auto set = diasets.find(setid);
  if (set == diasets.end()) return;
  TTFont* facts = _getfont(fontnum);
  if (!facts) return;
  std::vector<char32_t> unis(set->second.unicodes.begin(), set->second.unicodes.end());
  std::vector<unsigned> gids(set->second.gids.begin(), set->second.gids.end());
  insts[setid] = DiaInstance{fontnum, facts->getgids(unis, set->second.gnames, gids)};
}

bool VLMXxdviFilter::font(std::uint8_t, FontSel& rec) {
  currfont = rec.number;
  for (const auto& id : currdias) resolve(id, rec.number);
  return true;
}

void VLMXxdviFilter::_setColour(const Colour& colour) {
  if (colour == currcolour) return;
  // Popping before pushing keeps at most one colour of this filter on the stack: red to blue is a
  // pop and a push, red to none just a pop.
  if (currcolour) wrtr_.xxx("color pop");
  if (colour) wrtr_.xxx("color push " + markweft::join(*colour, " "));
  currcolour = colour;
}

// The colour of the first active set, in the order started, that holds the
// glyph in the current font; null for none.
const Colour* VLMXxdviFilter::glyphColour(unsigned gid) {
  // Static, because callers keep the returned pointer and dereference it without a null check.
  static const Colour none;
  if (!currfont) return &none;
  auto& insts = alldias[*currfont];
  for (const auto& id : currdias) {
    auto inst = insts.find(id);
    if (inst == insts.end() || !inst->second.gids.count(gid)) continue;
    auto set = diasets.find(id);
    // The first set holding the glyph decides even when it has no colour; later sets are not
    // asked.
    return set == diasets.end() ? &none : &set->second.colour;
  }
  return &none;
}

bool VLMXxdviFilter::xglyphs(std::uint8_t, XGlyphs& rec) {
  // With no active set a pushed colour may still be in force, and then the run must go on to have
  // it popped.
  if (currdias.empty() && !currcolour) return true;
  // A diaglyphs special may have dropped cached instances since the font was selected.
  if (currfont)
    for (const auto& id : currdias) resolve(id, *currfont);
  const std::size_t n = rec.glyphs.size();
  std::vector<const Colour*> colours(n);
  std::vector<const Colour*> groups;  // colours that differ from currcolour, in order of first use
  for (std::size_t i = 0; i < n; ++i) {
    colours[i] = glyphColour(rec.glyphs[i]);
    // Colours are compared by value, so two sets of the same colour share one part.
    if (*colours[i] != currcolour &&
        std::none_of(groups.begin(), groups.end(), [&](const Colour* c) { return *c == *colours[i]; }))
      groups.push_back(colours[i]);
  }
  if (groups.empty()) return true;
  // A copy, because _setColour changes currcolour while the parts are written.
  const Colour current = currcolour;
  const bool hasCurrent = std::any_of(colours.begin(), colours.end(), [&](const Colour* c) { return *c == current; });
  std::vector<Colour> order;
  for (const Colour* c : groups) order.push_back(*c);
  // Glyphs already in the current colour go last, so the run ends in the colour it began with.
  if (hasCurrent) order.push_back(current);
  for (std::size_t g = 0; g < order.size(); ++g) {
    const bool last = g + 1 == order.size();
    part_.positions.clear();
    part_.glyphs.clear();
    for (std::size_t i = 0; i < n; ++i)
      if (*colours[i] == order[g]) {
        part_.positions.push_back(rec.positions[i]);
        part_.glyphs.push_back(rec.glyphs[i]);
      }
    // Earlier parts have width 0, which leaves the starting point alone, so the original positions
    // hold for each part. The last one carries the full width and the text, so both count once.
    part_.glyphsOnly = last ? rec.glyphsOnly : true;
    part_.width = last ? rec.width : 0;
    part_.text = last ? rec.text : std::u16string();
    _setColour(order[g]);
    wrtr_.xglyphs(part_);
  }
  return false;
}

void procxdv(const fs::path& inxdv, const fs::path& outxdv) {
  XDViReader rdr(inxdv);
  try {
    // Declared inside the try block, so the writer is destroyed before the handler removes its
    // file.
    XDViWriter wrtr(outxdv);
    VLMXxdviFilter(rdr, wrtr).process();
    wrtr.finish();
  } catch (...) {
    std::error_code ec;
    fs::remove(outxdv, ec);
    throw;
  }
}

}  // namespace vellumix
