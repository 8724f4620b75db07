// The collation table, collation elements, sort keys and tailoring.
//
// Elements are kept as the source gives them (6 bytes each) so that an entry
// is a plain byte string; weights are read back with weightAt().
#include "vellumix/unicode/ducet.h"

#include <algorithm>
#include <charconv>

#include "markweft/datadir.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/unicode/ucd.h"

namespace vellumix::unicode {

namespace {

// Three 16-bit weights, primary, secondary and tertiary, at two bytes each.
constexpr std::size_t kElement = 6;  // bytes of one table element
// The first six bytes have the layout of a table element; bytes 6-7 and 8-9 are the fourth and
// fifth levels that getces() adds.
constexpr std::size_t kUnit = 10;    // bytes of one produced unit (five levels)

// Same value as the "first trailing" anchor. applyRule() uses it as a threshold: a last primary
// above it came from an earlier step into this region and can be raised, while a lower one gets a
// new weight appended.
constexpr std::uint16_t kFirstTrailing = 64706;
// Equals the tertiary weight of the "last secondary ignorable" anchor and plays the same threshold
// role for "<<<" relations.
constexpr std::uint16_t kLastSecondaryIgnorableTertiary = 31;

using Levels = std::array<std::vector<std::uint16_t>, 3>;

// Big-endian read; the caller must ensure that pos + 1 is inside `bytes`. Without the unsigned
// char casts, a byte of 0x80 or more could be sign-extended and spoil the combined weight.
std::uint16_t weightAt(std::string_view bytes, std::size_t pos) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[pos]) << 8) | static_cast<unsigned char>(bytes[pos + 1]));
}

// High byte first, so comparing keys byte by byte orders weights as numbers: 0x00FF (00 FF) comes
// before 0x0100 (01 00).
void appendWeight(std::string& out, std::uint16_t w) {
  out += static_cast<char>(w >> 8);
  out += static_cast<char>(w & 0xFF);
}

std::string element(std::uint16_t p, std::uint16_t s, std::uint16_t t) {
  std::string e;
  appendWeight(e, p);
  appendWeight(e, s);
  appendWeight(e, t);
  return e;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Reads hexadecimal digits at `pos` of `line`; advances `pos`.
std::optional<std::uint32_t> readHex(std::string_view line, std::size_t& pos) {
  std::uint32_t v = 0;
  // from_chars takes no blanks, sign or "0x" prefix, and reports a value over 32 bits as an error.
  // On failure `pos` stays where it was.
  auto [end, ec] = std::from_chars(line.data() + pos, line.data() + line.size(), v, 16);
  if (ec != std::errc() || end == line.data() + pos) return std::nullopt;
  pos = static_cast<std::size_t>(end - line.data());
  return v;
}

void skipBlanks(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
}

// The first three levels of a sequence of units: their non-zero weights.
Levels levelsOf(const std::vector<std::string>& ces) {
  Levels lv;
  // Takes the first six bytes of each ten-byte unit. Because zeros are dropped, the three lists
  // can differ in length, and the same index in two of them need not come from the same unit.
  for (const auto& keyUnits : ces)
    for (std::size_t u = 0; u + kUnit <= keyUnits.size(); u += kUnit)
      for (std::size_t l = 0; l < 3; ++l)
        if (std::uint16_t w = weightAt(keyUnits, u + 2 * l)) lv[l].push_back(w);
  return lv;
}

// Raises the last weight of `level`, or appends `start` when the last weight
// is not above `above` (or the level is empty, or the weight cannot grow).
void bump(std::vector<std::uint16_t>& level, std::uint16_t above, std::uint16_t start) {
  // With a threshold of 64706, {0x1C47} becomes {0x1C47, 64707}, and a second call gives {0x1C47,
  // 64708}. The original weight stays in front, so the results sort after it but before a greater
  // first weight. A weight of 0xFFFF is not raised, since it would wrap to 0.
  if (!level.empty() && level.back() > above && level.back() < 0xFFFF)
    ++level.back();
  else
    level.push_back(start);
}

}  // namespace

// ---- loading ----

DUCET::DUCET() : DUCET(markweft::dataPath("unicode/allkeys.txt")) {}

DUCET::DUCET(const std::filesystem::path& localfile) {
  // Must come before load(): noteAnchors() dereferences the anchors that this creates.
  initSettings();
  auto data = std::make_shared<Data>();
  // The data is filled completely before base_ takes it, so an exception from load() leaves no
  // half-read table in use. The file name goes along for error messages.
  load(ownErrors([&] { return markweft::readFileBytes(localfile.string()); }), localfile.filename().string(), *data);
  base_ = std::move(data);
}

DUCET::DUCET(Table basedict) {
  // No file is read here, so the anchors keep their starting values and there are no implicit
  // weight ranges; characters not in `basedict` get the computed weights of operator[].
  initSettings();
  auto data = std::make_shared<Data>();
  data->table = std::move(basedict);
  base_ = data;
}

void DUCET::initSettings() {
  // Anchors that noteAnchors() adjusts start at the far end of their search: "first regular" at
  // the maximum so that a smaller weight replaces it, the "last" ones at zero so that a greater
  // one does. The others are fixed positions that a rule can name in brackets.
  specials_ = {
      {"first tertiary ignorable", {0, 0, 0}},
      {"last tertiary ignorable", {0, 0, 0}},
      {"first secondary ignorable", {0, 0, 0}},
      {"last secondary ignorable", {0, 0, 31}},
      {"first primary ignorable", {0, 32, 0}},
      {"last primary ignorable", {0, 0, 0}},
      {"first variable", {512, 0, 0}},
      {"last variable", {0, 0, 0}},
      {"first regular", {65535, 0, 0}},
      {"last regular", {0, 0, 0}},
      {"last implicit", {64705, 0, 0}},
      {"first trailing", {64706, 0, 0}},
      {"last trailing", {65532, 0, 0}},
  };
  // These names also act as the list of settings a tailoring may change: applyRule() passes over
  // an option whose name is not here.
  parameters_ = {
      {"alternate", "non-ignorable"}, {"maxVariable", "punct"}, {"normalization", "off"},
      {"strength", "3"},              {"backwards", "0"},       {"caseLevel", "off"},
      {"caseFirst", "off"},           {"numericOrdering", "off"}, {"hiraganaQ", "off"},
      {"supressContractions", ""},    {"optimize", ""},         {"reorder", ""},
  };
}

// Parses the text of an allkeys file into `data`.
void DUCET::load(std::string_view text, const std::string& name, Data& data) {
  data.table.reserve(40000);
  std::size_t lineNo = 0;
  // Builds the error without throwing it. lineNo is captured by reference, so the message carries
  // the number of the line being read, counted from 1.
  auto bad = [&](std::string_view what) {
    return CollationError(name + ":" + std::to_string(lineNo) + ": " + std::string(what));
  };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; `start` then lies past the end
    // and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    // Lines starting with "@" other than @version and @implicitweights go on to the key parser,
    // which rejects them as a bad key.
    if (line.empty() || line.starts_with("@version")) continue;
    std::size_t pos = 0;
    if (line.starts_with("@implicitweights")) {
      // Length of "@implicitweights". The rest has the form first..last; base, in hexadecimal.
      pos = 16;
      skipBlanks(line, pos);
      auto first = readHex(line, pos);
      if (!first || line.substr(pos, 2) != "..") throw bad("bad implicit weights range");
      pos += 2;
      auto last = readHex(line, pos);
      skipBlanks(line, pos);
      if (!last || pos >= line.size() || line[pos] != ';') throw bad("bad implicit weights range");
      ++pos;
      skipBlanks(line, pos);
      auto base = readHex(line, pos);
      // The base is stored as one 16-bit primary weight, so a greater value is refused rather than
      // cut.
      if (!base || *base > 0xFFFF || *last < *first) throw bad("bad implicit weights base");
      data.ranges.push_back({static_cast<char32_t>(*first), static_cast<char32_t>(*last), static_cast<std::uint16_t>(*base)});
      continue;
    }
    std::u32string key;
    while (true) {
      skipBlanks(line, pos);
      if (pos < line.size() && line[pos] == ';') break;
      // At the end of the line readHex() finds no digits, so a line without ";" ends in an error
      // and not in an endless loop.
      auto cp = readHex(line, pos);
      if (!cp || *cp > 0x10FFFF) throw bad("bad key");
      key += static_cast<char32_t>(*cp);
    }
    ++pos;
    CollationEntry entry;
    bool firstElement = true;
    while (true) {
      skipBlanks(line, pos);
      // An element such as [.1C47.0020.0002] is 17 characters long: two brackets, the marker,
      // twelve digits and two inner dots.
      if (pos >= line.size()) break;
      // "[" then "." or "*" then three groups of four hex digits.
      if (line.size() - pos < 17 || line[pos] != '[' || (line[pos + 1] != '.' && line[pos + 1] != '*') ||
          line[pos + 16] != ']')
        throw bad("bad collation element");
      Weights w{};
      for (std::size_t l = 0; l < 3; ++l) {
        // The digit groups start at offsets 2, 7 and 12, with the inner dots just before the
        // second and third. Checking four hex digits first guarantees that from_chars reads the
        // whole group and that it fits 16 bits.
        const std::size_t at = pos + 2 + 5 * l;
        if ((l > 0 && line[at - 1] != '.') || !std::all_of(line.begin() + at, line.begin() + at + 4, isHex))
          throw bad("bad collation element");
        std::from_chars(line.data() + at, line.data() + at + 4, w[l], 16);
      }
      // The first element decides for the whole entry: its marker sets the variable flag, and its
      // weights alone are considered for the anchors.
      if (firstElement) {
        entry.variable = line[pos + 1] == '*';
        noteAnchors(w, entry.variable);
        firstElement = false;
      }
      entry.ces += element(w[0], w[1], w[2]);
      pos += 17;
    }
    // Catches what the loops let through: a line with nothing before ";" or nothing after it.
    if (key.empty() || firstElement) throw bad("key without collation elements");
    // If a key occurs twice, the later line replaces the earlier one.
    data.table[key] = std::move(entry);
  }
}

// Keeps the anchors that the table's own weights define up to date.
void DUCET::noteAnchors(const Weights& w, bool variable) {
  auto& lastVariable = *specials_.getptr("last variable");
  auto& firstRegular = *specials_.getptr("first regular");
  auto& lastRegular = *specials_.getptr("last regular");
  auto& lastPrimaryIgnorable = *specials_.getptr("last primary ignorable");
  // Weights compare level by level: the primary decides, then the secondary, then the tertiary.
  if (variable && w > lastVariable) lastVariable = w;
  // Only elements with a primary weight are regular: an ignorable is not.
  if (!variable && w[0] != 0 && w < firstRegular) firstRegular = w;
  // Primaries from 65520 up are kept out, so they cannot become the "last regular" anchor.
  if (w[0] < 65520 && w > lastRegular) lastRegular = w;
  // Keeps the greatest secondary weight found with a zero primary. applyRule() uses it as the
  // threshold for "<<", so that threshold depends on the loaded table.
  if (w[0] == 0 && w[1] > lastPrimaryIgnorable[1]) lastPrimaryIgnorable = {0, w[1], 0};
}

// ---- look-up ----

const CollationEntry* DUCET::lookup(std::u32string_view key) const {
  // Tailored entries are asked first and so hide base entries with the same key. The returned
  // pointer refers to an entry held by the table, so use it before changing the tailoring.
  if (!own_.empty()) {
    if (auto it = own_.find(std::u32string(key)); it != own_.end()) return &it->second;
  }
  const auto& t = base_->table;
  if (auto it = t.find(std::u32string(key)); it != t.end()) return &it->second;
  return nullptr;
}

std::optional<CollationEntry> DUCET::rangeEntry(char32_t cp) const {
  // The first range that holds the character wins. With first 0x17000 and base 0xFB00, U+17005
  // gives primaries FB00 and 8005: the offset from the range start keeps code point order, and the
  // 0x8000 bit keeps the second weight non-zero for the first character too.
  for (const auto& r : base_->ranges)
    if (cp >= r.first && cp <= r.last)
      return CollationEntry{element(r.base, 0, 0) + element(static_cast<std::uint16_t>(0x8000 + (cp - r.first)), 0, 0),
                            false};
  return std::nullopt;
}

std::optional<CollationEntry> DUCET::find(std::u32string_view key) const {
  if (const auto* e = lookup(key)) return *e;
  // Ranges describe single characters, so a longer key must be listed in a table to be found.
  if (key.size() == 1) return rangeEntry(key[0]);
  return std::nullopt;
}

// Says whether a table or range covers the key. A single character may be absent here and still
// get weights from operator[]; matchKeys() needs this stricter answer to decide whether a key may
// grow.
bool DUCET::contains(std::u32string_view key) const {
  if (lookup(key)) return true;
  return key.size() == 1 && rangeEntry(key[0]).has_value();
}

CollationEntry DUCET::operator[](std::u32string_view key) const {
  if (auto e = find(key)) return *e;
  // Fails for an empty key or an unlisted sequence; a single character goes on to computed
  // weights.
  if (key.size() != 1) throw MissingKeyError(markweft::messages::unknownKey(markweft::toUtf8(key)));
  // Implicit weights: unified ideographs of the two core blocks first, then
  // the other unified ideographs, then everything else; within each, code
  // point order carried by the second element.
  const char32_t cp = key[0];
  // U+4E00 gives FB40 and CE00; U+20000, a unified ideograph outside the core blocks, gives FB84
  // and 8000. The bits above the low 15 are added to the base and the low 15 go into the second
  // primary, so the pair keeps code point order.
  std::uint16_t base = 0xFBC0;
  if (get_ucd(cp, "UIdeo") == "Y")
    base = ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF)) ? 0xFB40 : 0xFB80;
  return CollationEntry{element(static_cast<std::uint16_t>(base + (cp >> 15)), 0, 0) +
                            element(static_cast<std::uint16_t>((cp & 0x7FFF) | 0x8000), 0, 0),
                        false};
}

// ---- collation elements and sort keys ----

// The keys of an NFD text, longest match first from the left: a key grows
// while it followed by the next character is still a key of the table.
std::vector<std::u32string> DUCET::matchKeys(std::u32string_view s) const {
  std::vector<std::u32string> keys;
  for (std::size_t i = 0; i < s.size();) {
    // The first character is taken without a check, so the loop moves on even for unlisted
    // characters. Longer keys have passed contains(), which means operator[] can weigh each
    // returned key without throwing.
    std::u32string key(1, s[i]);
    std::size_t j = i + 1;
    for (; j < s.size(); ++j) {
      key += s[j];
      // Growth stops at the first failure, so a three-character key is reached only if its
      // two-character prefix is a key as well; addEntry() provides for that. With "ch" listed,
      // "chu" splits into "ch" and "u".
      if (!contains(key)) {
        key.pop_back();
        break;
      }
    }
    keys.push_back(std::move(key));
    i = j;
  }
  return keys;
}

std::vector<std::string> DUCET::getces(std::string_view txt, Variable variable) const {
  std::vector<std::string> out;
  // Lives across keys, so marks that follow a variable character are blanked even though they are
  // separate keys.
  bool afterVariable = false;
  for (const std::u32string& key : matchKeys(markweft::toU32(ucd().nfd(txt)))) {
    const CollationEntry entry = (*this)[key];
    // Fills the last four bytes under NONIGNORE; a contraction is represented there by its first
    // character.
    const char32_t cp = key[0];
    std::string units;
    units.reserve(entry.ces.size() / kElement * kUnit);
    for (std::size_t e = 0; e + kElement <= entry.ces.size(); e += kElement) {
      const std::string_view el = std::string_view(entry.ces).substr(e, kElement);
      const std::uint16_t primary = weightAt(el, 0);
      // Six element bytes, 0x01 and three code point bytes make ten. For U+1F600 the tail is 01 01
      // F6 00, so characters with equal weights on the first three levels can still be told apart;
      // the leading 0x01 keeps the fourth weight from being zero.
      if (variable == NONIGNORE) {
        units += el;
        units += '\x01';
        units += static_cast<char>((cp >> 16) & 0xFF);
        units += static_cast<char>((cp >> 8) & 0xFF);
        units += static_cast<char>(cp & 0xFF);
        afterVariable = false;
      } else if (entry.variable) {
        afterVariable = true;
        // The first four levels are zero, which sortkey() leaves out. Unless the mode is BLANK,
        // the primary moves to the fifth level and counts only after the others.
        units.append(8, '\0');
        if (variable == BLANK) units.append(2, '\0');
        else appendWeight(units, primary);
      } else if (primary == 0 && afterVariable) {
        units.append(kUnit, '\0');  // completely ignorable after a variable
      } else {
        afterVariable = false;
        units += el;
        // Under SHIFT an ordinary element gets 0xFFFF on the fifth level, the greatest weight, so
        // a variable element's shifted primary compares lower there.
        if (variable == SHIFT) units += std::string("\0\0\xFF\xFF", 4);
        else units.append(4, '\0');
      }
    }
    out.push_back(std::move(units));
  }
  return out;
}

std::string DUCET::sortkey(std::string_view txt, int level, Variable variable) const {
  const auto ces = getces(txt, variable);
  if (ces.empty()) return {};
  // A level outside 1 to 5 means the full five.
  const int levels = (level <= 0 || level > 5) ? 5 : level;
  std::string key;
  for (int l = 0; l < levels; ++l) {
    // The two zero bytes between levels are lower than any weight kept below, so a text whose
    // primaries are a prefix of another's sorts first whatever its lower levels hold. An element
    // 1C47 0020 0002 cut at level 3 gives 1C47 0000 0020 0000 0002.
    if (l > 0) key.append(2, '\0');
    for (const auto& units : ces)
      for (std::size_t u = 0; u + kUnit <= units.size(); u += kUnit) {
        const std::size_t at = u + 2 * static_cast<std::size_t>(l);
        // Tests both bytes: a weight such as 0x0020 has a zero high byte and must stay, while a
        // zero weight would look like a level separator.
        if (units[at] != 0 || units[at + 1] != 0) key.append(units, at, 2);
      }
  }
  return key;
}

// ---- tailoring ----

DUCET DUCET::tailored(std::string_view tailoring) const {
  // Rules work on a copy, so this table stays as it was, and entries from earlier tailorings carry
  // over.
  DUCET t(*this);
  std::size_t start = 0;
  // "&a<b&c<d" is cut into "", "a<b" and "c<d"; applyRule() ignores the empty piece. The "<=" lets
  // an empty tailoring through once, and `start` passes the end after the last piece.
  while (start <= tailoring.size()) {
    std::size_t amp = tailoring.find('&', start);
    if (amp == std::string_view::npos) amp = tailoring.size();
    t.applyRule(tailoring.substr(start, amp - start));
    start = amp + 1;
  }
  return t;
}

// The raw elements of an NFD text by longest match (no variable weighting).
std::string DUCET::elementsOf(std::u32string_view s) const {
  std::string out;
  for (const std::u32string& key : matchKeys(s)) out += (*this)[key].ces;
  return out;
}

void DUCET::addEntry(const std::u32string& key, std::string ces) {
  // Prefixes of a contraction become keys, so the longest match can pass
  // through them on its way to the whole key.
  for (std::size_t n = 2; n < key.size(); ++n) {
    const std::u32string prefix = key.substr(0, n);
    if (contains(prefix)) continue;
    // The prefix gets the elements its parts already have, so making it a key adds no ordering of
    // its own. Going from short to long, each step can build on the prefix before it; a prefix
    // that is already a key keeps its weights.
    own_[prefix] = CollationEntry{elementsOf(prefix.substr(0, n - 1)) + elementsOf(prefix.substr(n - 1)), false};
  }
  // Replaces an earlier tailored entry, so the last rule for a key wins. `key` must be NFD,
  // because getces() looks up NFD text.
  own_[key] = CollationEntry{std::move(ces), false};
}

namespace {

// Cuts an expression into items, each with the strength of the relation
// before it: a run of "<" (its length) or "=" (4); the first item has 0.
std::vector<std::pair<int, std::string>> relationItems(std::string_view expr) {
  // "a<b<<c=d" becomes (0, "a"), (1, "b"), (2, "c"), (4, "d").
  std::vector<std::pair<int, std::string>> items;
  int strength = 0;
  std::string item;
  for (std::size_t i = 0; i < expr.size();) {
    if (expr[i] == '<' || expr[i] == '=') {
      items.emplace_back(strength, std::move(item));
      // A moved-from string has unspecified contents, so it is cleared before the next item is
      // collected.
      item.clear();
      if (expr[i] == '=') {
        strength = 4;
        ++i;
      } else {
        strength = 0;
        while (i < expr.size() && expr[i] == '<') ++strength, ++i;
      }
    } else {
      item += expr[i++];
    }
  }
  items.emplace_back(strength, std::move(item));
  return items;
}

// The bracketed options of an item, in order, and where the text after the
// last of them starts.
std::vector<std::string> itemOptions(std::string_view text, std::size_t& textStart) {
  std::vector<std::string> opts;
  for (std::size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open)) {
    const std::size_t close = text.find(']', open + 1);
    // An unclosed bracket ends the scan and stays part of the text. If no option is complete,
    // `textStart` is not written, so the caller must set it beforehand.
    if (close == std::string_view::npos) break;
    opts.push_back(markweft::strip(text.substr(open + 1, close - open - 1)));
    textStart = close + 1;
    open = close + 1;
  }
  return opts;
}

// "before" and a level digit.
bool isBeforeOption(std::string_view opt) {
  if (!opt.starts_with("before")) return false;
  const std::string rest = markweft::strip(opt.substr(6));
  return !rest.empty() && markweft::isAsciiDigit(static_cast<unsigned char>(rest[0]));
}

}  // namespace

void DUCET::applyRule(std::string_view expression) {
  const std::string expr = markweft::strip(expression);
  if (expr.empty()) return;
  // The weights that the next item is placed after. The first item, a bracketed position or plain
  // text, sets it; each later item adds an entry and then becomes the anchor itself.
  std::optional<Levels> anchor;
  for (auto& [itemStrength, raw] : relationItems(expr)) {
    std::string text;
    for (char c : raw)
      if (c != '\\') text += c;
    // Backslashes go after the cut into relations, and blanks around the item after that, before
    // options and text are told apart.
    text = markweft::strip(text);

    bool anchorSet = false;
    std::size_t textStart = 0;
    for (const std::string& opt : itemOptions(text, textStart)) {
      if (isBeforeOption(opt)) continue;  // placement before an anchor: read, not honoured
      // A bracketed position counts only while there is no anchor; later in the rule the same
      // words are treated as a setting.
      if (!anchor) {
        if (const Weights* w = specials_.getptr(opt)) {
          // One weight per level, zeros included, unlike levelsOf(), which drops them.
          anchor = Levels{std::vector<std::uint16_t>{(*w)[0]}, {(*w)[1]}, {(*w)[2]}};
          anchorSet = true;
          break;
        }
      }
      const auto parts = markweft::split(opt, 1);
      if (parts.size() == 2 && parameters_.contains(parts[0])) parameters_.set(parts[0], parts[1]);
    }
    // An item that names a position supplies the anchor and nothing else; the strings to place
    // come in the items after it.
    if (anchorSet) continue;

    std::string keyText = text.substr(textStart);
    std::optional<std::string> extension;
    // In "x/y" the key is x, and the weights of y are added to the end of its entry.
    if (auto slash = keyText.find('/'); slash != std::string::npos) {
      extension = keyText.substr(slash + 1);
      keyText.resize(slash);
    }
    if (keyText.empty()) continue;
    const std::string nfdKey = ucd().nfd(keyText);

    // The first text is a reference point: its present weights are read and no entry is added for
    // it.
    if (!anchor) {
      anchor = levelsOf(getces(nfdKey));
      continue;
    }
    Levels lv = *anchor;
    // Only the level of the relation changes. For "&a<b<c", with a's primaries {P} and P below
    // 64706, b gets {P, 64707} and c gets {P, 64708}, while the secondary and tertiary lists stay
    // those of a.
    switch (itemStrength) {
      case 1: bump(lv[0], kFirstTrailing, kFirstTrailing + 1); break;
      case 2: {
        const std::uint16_t lpi = (*specials_.getptr("last primary ignorable"))[1];
        bump(lv[1], lpi, static_cast<std::uint16_t>(lpi + 1));
        break;
      }
      case 3: bump(lv[2], kLastSecondaryIgnorableTertiary, kLastSecondaryIgnorableTertiary + 1); break;
      default: break;  // identical: sorts equal to the anchor
    }
    // The extension goes into a separate copy, so it affects this entry but not the anchor for the
    // next item.
    Levels withExtension = lv;
    if (extension) {
      const Levels ext = levelsOf(getces(*extension));
      for (std::size_t l = 0; l < 3; ++l) withExtension[l].insert(withExtension[l].end(), ext[l].begin(), ext[l].end());
    }
    // The lists may differ in length, so they are joined by index and padded with zeros: {P,
    // 64707}, {S}, {T} become the elements (P, S, T) and (64707, 0, 0). sortkey() drops the
    // padding again.
    const std::size_t n = std::max({withExtension[0].size(), withExtension[1].size(), withExtension[2].size()});
    std::string ces;
    for (std::size_t i = 0; i < n; ++i) {
      auto at = [&](std::size_t l) { return i < withExtension[l].size() ? withExtension[l][i] : std::uint16_t{0}; };
      ces += element(at(0), at(1), at(2));
    }
    addEntry(markweft::toU32(nfdKey), std::move(ces));
    // Moves the anchor on, so "a<b<c" places c after b and not directly after a.
    anchor = std::move(lv);
  }
}

// ---- the default table and module functions ----

const DUCET& defaultDucet() {
  // Loaded on the first call, which C++ makes thread-safe for a local static. If loading throws,
  // the next call tries again.
  static const DUCET table;
  return table;
}

DUCET tailored(std::string_view tailoring, const DUCET* ducet) {
  // A null `ducet` selects the default table, here and in the functions below.
  return (ducet ? *ducet : defaultDucet()).tailored(tailoring);
}

std::string get_sortkey(std::string_view s, int level, Variable variable, const DUCET* ducet) {
  return (ducet ? *ducet : defaultDucet()).sortkey(s, level, variable);
}

std::vector<std::string> get_ces(std::string_view s, Variable variable, const DUCET* ducet) {
  return (ducet ? *ducet : defaultDucet()).getces(s, variable);
}

std::string get_index_letter(std::string_view word, const DUCET* ducet) {
  const auto ces = get_ces(word, NONIGNORE, ducet);
  if (ces.empty()) return {};
  // Returns weight bytes, not a readable letter. A first unit starting 1C 47 00 20 gives 1C 47,
  // its primary, which words with the same first primary share.
  return ces.front().substr(0, ces.front().find('\0'));
}

std::string strkey(std::string_view key) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Writes weights as groups of four digits: the bytes 1C 47 00 20 become "1C47.0020". A lone last
  // byte is filled up with 00.
  for (std::size_t i = 0; i < key.size(); i += 2) {
    if (i) out += '.';
    const unsigned hi = static_cast<unsigned char>(key[i]);
    const unsigned lo = i + 1 < key.size() ? static_cast<unsigned char>(key[i + 1]) : 0;
    for (unsigned v : {hi >> 4, hi & 15u, lo >> 4, lo & 15u}) out += hex[v];
  }
  return out;
}

}  // namespace vellumix::unicode
