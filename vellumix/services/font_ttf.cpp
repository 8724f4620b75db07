// Reading the facts of a font file from its sfnt tables.
//
// Only the tables named below are read, each by seeking to it.  Every number
// is read through Bytes, which checks the offset against the table's length,
// and every table through Source::table, which checks the table against the
// file's size: a short or hostile file gives FontError, never a read outside
// the data.  All numbers in the file are big-endian.
#include <algorithm>
#include <fstream>
#include <system_error>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/xmlutils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.font"); }

// A bounds-checked view of one table (or header) of a font file.
class Bytes {
 public:
  // `path_` is kept as a reference, so the string passed in must outlive the view. Source hands on
  // its own `path`, itself a reference to the font's `filename`.
  Bytes(std::string data, std::string what, const std::string& path)
      : data_(std::move(data)), what_(std::move(what)), path_(path) {}
  std::size_t size() const { return data_.size(); }
  std::uint8_t u8(std::size_t off) const { return static_cast<std::uint8_t>(check(off, 1)[0]); }
  // Each byte goes through uint8_t first: where plain char is signed, a byte such as 0xFF would
  // otherwise sign-extend and overwrite the high half.
  std::uint16_t u16(std::size_t off) const {
    const char* p = check(off, 2);
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(p[0]) << 8) | static_cast<std::uint8_t>(p[1]));
  }
  // Reinterprets the 16 bits as two's complement: 0xFF38 gives -200.
  std::int16_t s16(std::size_t off) const { return static_cast<std::int16_t>(u16(off)); }
  std::uint32_t u32(std::size_t off) const {
    return (static_cast<std::uint32_t>(u16(off)) << 16) | u16(off + 2);
  }
  std::string str(std::size_t off, std::size_t len) const { return std::string(check(off, len), len); }
  // The subtraction runs only once `off` is known to be within the data, so it cannot wrap, as
  // `off + len` could. With 10 bytes, offset 8 and length 3, the test is 3 <= 2 and fails.
  bool fits(std::size_t off, std::size_t len) const { return off <= data_.size() && len <= data_.size() - off; }

 private:
  const char* check(std::size_t off, std::size_t len) const {
    if (!fits(off, len))
      throw FontError("Font file " + path_ + " is damaged: " + what_ + " is cut short");
    return data_.data() + off;
  }
  std::string data_;
  std::string what_;
  const std::string& path_;
};

// UTF-16 big-endian to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16be(const std::string& b) {
  std::string out;
  // An odd byte at the end has no partner and is dropped.
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t u = (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
      char32_t lo = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. The extra step of `i` below skips the low half just used.
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      } else {
        // `i` is not moved on here: the unit after the lone high surrogate is read again in the
        // next round as a character of its own.
        u = 0xFFFD;
      }
    } else if (u >= 0xD800 && u < 0xE000) {
      // Reached by a low surrogate with no high one before it, and by a high one that ends the
      // string.
      u = 0xFFFD;
    }
    markweft::appendUtf8(out, u);
  }
  return out;
}

std::string titleWords(const std::string& s) {
  std::vector<std::string> words;
  for (auto& w : markweft::split(s)) words.push_back(markweft::title(w));
  return markweft::join(words, " ");
}

// Guards instanceTable(). TTFont::get holds it only around lookups and insertions, never while a
// file is read.
std::mutex& tableLock() {
  static std::mutex m;
  return m;
}
// Keys are family and style joined by "|"; a plain regular face has an empty style and so a key
// ending in "|". One font can stand under two keys, its own names and the names asked for.
std::map<std::string, TTFont::Ptr>& instanceTable() {
  static std::map<std::string, TTFont::Ptr> t;
  return t;
}

}  // namespace


// The open font file.  Reads the header and table directory and hands out
// tables by tag.
struct TTFont::Source {
  std::ifstream in;
  std::uint64_t size = 0;
  const std::string& path;
  // table() looks tags up in this font's `dict`, so `dict` must be filled from directory() before
  // any table is asked for.
  TTFont& font;

  Source(const std::string& p, TTFont& f) : path(p), font(f) {
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) throw MissingFileError(markweft::messages::fileNotFound(p));
    in.open(p, std::ios::binary);
    size = std::filesystem::file_size(p, ec);
    if (!in || ec) throw FileAccessError(markweft::messages::cannotRead(p));
  }

  // The range is checked before the buffer is allocated, so a damaged length of some gigabytes in
  // a small file costs no memory. A read that fails after that check is reported as an access
  // error, not as damage.
  Bytes read(std::uint64_t off, std::uint64_t len, const std::string& what) {
    if (off > size || len > size - off)
      throw FontError("Font file " + path + " is damaged: " + what + " lies beyond the end of the file");
    std::string data(len, '\0');
    in.seekg(static_cast<std::streamoff>(off));
    in.read(data.data(), static_cast<std::streamsize>(len));
    if (!in) throw FileAccessError(markweft::messages::cannotRead(path));
    return Bytes(std::move(data), what, path);
  }

  // An absent table gives nullopt, which the readers take as "nothing to read"; a table that is
  // listed but reaches past the end of the file throws.
  std::optional<Bytes> table(const std::string& tag) {
    auto it = font.dict.find(tag);
    if (it == font.dict.end()) return std::nullopt;
    return read(it->second.first, it->second.second, "table '" + tag + "'");
  }

  // The table directory of the face whose header starts at `off`.
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> directory(std::uint32_t off) {
    Bytes head = read(off, 12, "the font header");
    std::uint16_t n = head.u16(4);
    // The 64-bit factor keeps the product in the width that read() checks.
    Bytes recs = read(off + 12, 16ull * n, "the table directory");
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> d;
    for (std::uint16_t i = 0; i < n; ++i) {
      std::string tag = recs.str(16u * i, 4);
      bool ascii = std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
      if (!ascii) continue;
      // Bytes 8 and 12 of a record hold the table's offset and length; the checksum at byte 4 is
      // not looked at. Offsets count from the start of the file, also within a collection. If a
      // tag occurs twice, the later record wins.
      d[tag] = {recs.u32(16u * i + 8), recs.u32(16u * i + 12)};
    }
    return d;
  }
};

TTFont::TTFont(std::string name, std::string style, std::optional<std::string> file)
    : family(std::move(name)), style(std::move(style)), filename(std::move(file)) {
  // get() later replaces `family` with the name found in the file; readfont() still needs the name
  // asked for to pick a face from a collection.
  requestedFamily_ = family;
}

// Only a request by name alone is answered from the instance table; one that gives a file reads
// that file anew. The lock is not held during reading, so two threads may read the same font at
// once: each returns its own object, and the first entered serves later requests.
TTFont::Ptr TTFont::get(const std::optional<std::string>& name, const std::string& style,
                        const std::optional<std::string>& file, std::optional<long> face) {
  if (name && !file) {
    std::lock_guard<std::mutex> g(tableLock());
    auto it = instanceTable().find(*name + "|" + style);
    if (it != instanceTable().end()) return it->second;
  }
  std::optional<std::string> path = file;
  bool core = false;
  if (!path && name) {
    // Waits for the cache's loading; no lock of ours is held meanwhile.
    TTFontCache& fc = getfontcache();
    path = fc.get(*name, style);
    core = fc.iscore(*name, style);
  }
  if (path && path->empty()) throw MissingFileError(markweft::messages::fileNotFound(*path));  // names no file
  // The file is opened again later by loadttfont(), so the path must not depend on the working
  // directory staying the same.
  if (path) path = std::filesystem::absolute(*path).lexically_normal().string();
  auto f = std::make_shared<TTFont>(name.value_or(""), style, path);
  f->iscore = core;
  // A face number counts only together with an explicit file. For a font found by name, the family
  // name picks the face.
  if (file) f->requestedFace_ = face;
  if (!path) return f;  // not kept: a font that appears later must be found
  f->readfont();
  if (auto n1 = f->names.find(1); n1 != f->names.end()) f->family = n1->second;
  if (auto n2 = f->names.find(2); n2 != f->names.end()) f->style = n2->second;
  // Brings the style to one spelling for the key: "bold italic" becomes "Bold Italic", and
  // "Regular" becomes empty.
  f->style = titleWords(f->style);
  if (markweft::lowerAscii(f->style) == "regular") f->style.clear();
  std::lock_guard<std::mutex> g(tableLock());
  // The first one entered stays.  Kept under the name asked for too, so a
  // family whose regular face is named otherwise ("Book") is read once.
  instanceTable().emplace(f->family + "|" + f->style, f);
  if (name && !file) instanceTable().emplace(*name + "|" + style, f);
  return f;
}

// Empties what is gathered from the directory, names, features and languages. Metrics such as
// `upem`, `numGlyphs`, `advances` and `glyphs` stay, and their readers skip work when these are
// already set.
void TTFont::clearFacts() {
  dict.clear();
  names.clear();
  feats.clear();
  featnames.clear();
  featvals.clear();
  featvalnames.clear();
  featdefaults.clear();
  grLangs.clear();
  langfeats.clear();
  otFeats.clear();
  otVals.clear();
  tipFeats.clear();
  otLangs.clear();
}

// Failures come as exceptions; the result is true even when there is no file and nothing is read.
// The order of the readers matters: the directory comes before all tables, names before the
// features that take their labels from them, and hhea before hmtx, which needs its metric count.
bool TTFont::readfont(bool withglyphs) {
  if (!filename) return true;
  clearFacts();
  Source f(*filename, *this);
  Bytes head = f.read(0, 12, "the font header");
  std::uint32_t faceOffset = 0;
  faceIndex_ = 0;
  if (head.str(0, 4) == "ttcf") {
    std::uint32_t count = head.u32(8);
    // A count too large for the file fails here, before any face is looked at.
    Bytes offsets = f.read(12, 4ull * count, "the collection header");
    std::optional<std::uint32_t> chosen;
    if (requestedFace_) {
      // Faces are numbered from 0: a collection of 3 accepts 0 to 2.
      if (*requestedFace_ < 0 || *requestedFace_ >= static_cast<long>(count))
        throw FontError("Font file " + *filename + " has no face " + std::to_string(*requestedFace_) + " (it holds " +
                        std::to_string(count) + ")");
      chosen = static_cast<std::uint32_t>(*requestedFace_);
    }
    // Skipped when a face number was given or no family is known. Each face tried overwrites
    // `dict` and `names`, so both are read again below for the face finally chosen.
    for (std::uint32_t i = 0; i < count && !chosen && !requestedFamily_.empty(); ++i) {
      dict = f.directory(offsets.u32(4 * i));
      // readNames() only adds or replaces entries; without this, names of the previous face would
      // remain and could match.
      names.clear();
      readNames(f);
      if (names.count(1) && names[1] == requestedFamily_) {
        chosen = i;
        break;
      }
    }
    // Without a family that matches, the first face is read.
    faceIndex_ = chosen.value_or(0);
    if (count == 0) throw FontError("Font file " + *filename + " is damaged: the collection holds no fonts");
    faceOffset = offsets.u32(4 * static_cast<std::size_t>(faceIndex_));
  }
  dict = f.directory(faceOffset);
  names.clear();
  readNames(f);
  readFeat(f);
  readSill(f);
  readOTFeats(f);
  readOTLangs(f);
  readhhea(f);
  readhead(f);
  if (withglyphs) {
    readhmtx(f);
    readglyf(f);
    // Comes last because it uses `advances` and `upem`, and fills `glyphs` only where readglyf()
    // left it empty.
    readOutlineFacts();
  }
  isGraphite = has("Silf");
  return true;
}

// If several accepted records carry the same name id, the last one in the table stays. A record
// whose text reaches beyond the table throws, unlike a missing record, which just ends the loop.
void TTFont::readNames(Source& f) {
  auto t = f.table("name");
  if (!t) return;
  std::uint16_t count = t->u16(2);
  std::uint16_t strings = t->u16(4);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::size_t r = 6 + 12u * i;
    if (!t->fits(r, 12)) break;  // records beyond the table's end are not read
    std::uint16_t platform = t->u16(r), encoding = t->u16(r + 2), language = t->u16(r + 4);
    std::uint16_t nameid = t->u16(r + 6), length = t->u16(r + 8), offset = t->u16(r + 10);
    // Accepts Unicode-platform records with language 0 and Windows ones in US English (1033). Both
    // store their text as UTF-16, which utf16be() relies on; other platforms use other encodings.
    bool take = (platform == 0 && language == 0) ||
                (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10) && language == 1033);
    if (!take) continue;
    names[nameid] = utf16be(t->str(static_cast<std::size_t>(strings) + offset, length));
  }
}

// Fills maps in both directions, id to label and label to id, for features and their values.
// Labels come from `names`, so readNames() must have run; one without a name becomes an empty
// string.
void TTFont::readFeat(Source& f) {
  auto t = f.table("Feat");
  if (!t) return;
  std::uint16_t major = t->u16(0);
  std::uint16_t count = t->u16(4);
  // From version 2 on, feature ids take four bytes instead of two, which shifts the later fields
  // and lengthens the record. The third record thus starts at 12 + 2 * 16 = 44, or at 36 in
  // version 1.
  std::size_t recsize = major >= 2 ? 16 : 12;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::size_t r = 12 + recsize * i;
    std::uint32_t id;
    std::uint16_t nsettings, labelid;
    std::uint32_t setoff;
    if (major >= 2) {
      id = t->u32(r);
      nsettings = t->u16(r + 4);
      setoff = t->u32(r + 8);
      labelid = t->u16(r + 14);
    } else {
      id = t->u16(r);
      nsettings = t->u16(r + 2);
      setoff = t->u32(r + 4);
      labelid = t->u16(r + 10);
    }
    if (nsettings == 0) continue;
    std::string fid = num2tag(id);
    std::string fname = names.count(labelid) ? names[labelid] : "";
    feats.set(fid, fname);
    // When two features share a label, the later one takes the entry.
    featnames[fname] = fid;
    auto& vals = featvals[fid];
    auto& valnames = featvalnames[fid];
    for (std::uint16_t j = 0; j < nsettings; ++j) {
      // The settings offset counts from the start of the table, not from the feature's record.
      std::size_t s = setoff + 4u * j;
      int value = t->u16(s);
      std::uint16_t sl = t->u16(s + 2);
      std::string sname = names.count(sl) ? names[sl] : "";
      vals.set(value, sname);
      valnames[sname] = value;
      // The first setting listed is the feature's default.
      if (j == 0) featdefaults[fid] = value;
    }
  }
}

// Collects, per language, the feature values that language asks for. A language without settings
// is still entered, with an empty set.
void TTFont::readSill(Source& f) {
  auto t = f.table("Sill");
  if (!t) return;
  std::uint16_t count = t->u16(4);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::size_t r = 12 + 8u * i;
    std::string lang = num2tag(t->u32(r));
    std::uint16_t nsettings = t->u16(r + 4);
    std::uint16_t off = t->u16(r + 6);
    grLangs[lang] = lang;
    auto& lf = langfeats[lang];
    for (std::uint16_t j = 0; j < nsettings; ++j) {
      // A setting takes 8 bytes, of which the feature id and its value are read; the offset counts
      // from the start of the table.
      std::size_t s = off + 8u * j;
      lf.set(num2tag(t->u32(s)), t->u16(s + 4));
    }
  }
}

std::string TTFont::make_tooltip(const std::string& tag, int /*labelid*/, int tipid, int sampleid, int count) const {
  if (tipid == 0 && sampleid == 0) return "";
  auto nameOf = [this](int id) {
    auto it = names.find(id);
    return it == names.end() ? std::string() : it->second;
  };
  // readOTFeats() calls this while the file is being read, before get() has put the file's own
  // family name into `family`; name 1 is therefore preferred.
  std::string fam = names.count(1) ? names.at(1) : family;
  std::string text = markweft::usfmToUsxEscapes(nameOf(tipid));
  std::string sample = nameOf(sampleid);
  if (!sample.empty()) {
    if (!text.empty()) text += "\n";
    std::vector<std::string> spans;
    // Runs through `count` itself, as value 0 is the feature switched off: a count of 2 shows the
    // sample with values 0, 1 and 2.
    for (int v = 0; v <= count; ++v)
      spans.push_back("<span font_family=\"" + markweft::usfmToUsxEscapes(fam) + "\" font_features=\"" + tag + "=" +
                      std::to_string(v) + "\">" + markweft::usfmToUsxEscapes(sample) + "</span>");
    text += markweft::join(spans, " -> ");
  }
  return text;
}

// Labels come from the name table where the feature has parameters that point there, otherwise
// from OTFeatNames(), and failing that the tag itself is shown. Needs readNames() first.
void TTFont::readOTFeats(Source& f) {
  for (const char* tname : {"GSUB", "GPOS"}) {
    auto t = f.table(tname);
    if (!t) continue;
    std::size_t list = t->u16(6);
    std::uint16_t count = t->u16(list);
    for (std::uint16_t i = 0; i < count; ++i) {
      std::size_t r = list + 2 + 6u * i;
      std::string tag = t->str(r, 4);
      if (OTInternalFeats().count(tag)) continue;
      // Offsets nest: the feature table's counts from the feature list, and the parameters' from
      // the feature table. A parameter offset of 0 means there are none.
      std::size_t ftable = list + t->u16(r + 4);
      std::size_t params = t->u16(ftable);
      auto nameOr = [&](int id) { return names.count(id) ? names[id] : tag; };
      if (params != 0 && tag.rfind("cv", 0) == 0) {
        std::size_t p = ftable + params;
        int labelid = t->u16(p + 2), tipid = t->u16(p + 4), sampleid = t->u16(p + 6);
        int nparams = t->u16(p + 8), first = t->u16(p + 10);
        // Each value picks an alternate glyph, whose id takes two bytes of
        // this table: a count beyond that is no real one.
        nparams = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(nparams), t->size() / 2));
        otFeats.set(tag, nameOr(labelid));
        tipFeats[tag] = make_tooltip(tag, labelid, tipid, sampleid, nparams);
        markweft::OrderedMap<int, std::string> vals;
        vals.reserve(static_cast<std::size_t>(nparams) + 1);
        vals.emplace_back(0, "Off");
        // Names of the values have consecutive ids: with `first` 300 and two parameters, value 1
        // is named by id 300 and value 2 by id 301, after "Off" for 0.
        for (int k = 0; k < nparams; ++k) {
          auto n = names.find(first + k);
          // A parameter without a name is shown by its own value.  The values
          // are new keys in rising order: appended without a search.
          vals.emplace_back(k + 1, n != names.end() ? n->second : std::to_string(k + 1));
        }
        otVals[tag] = std::move(vals);
      } else if (params != 0 && tag.rfind("ss", 0) == 0) {
        std::size_t p = ftable + params;
        otFeats.set(tag, nameOr(t->u16(p + 2)));
        tipFeats[tag] = "";
      } else {
        // Also takes cv and ss features that have no parameters.
        auto n = OTFeatNames().get(tag);
        otFeats.set(tag, n ? *n : tag);
      }
    }
  }
}

void TTFont::readOTLangs(Source& f) {
  for (const char* tname : {"GSUB", "GPOS"}) {
    auto t = f.table(tname);
    if (!t) continue;
    std::size_t list = t->u16(4);
    std::uint16_t count = t->u16(list);
    for (std::uint16_t i = 0; i < count; ++i) {
      // A script record is a 4-byte tag followed by an offset from the script list, hence the
      // extra 4.
      std::size_t script = list + t->u16(list + 2 + 6u * i + 4);
      // Bytes 0 and 1 of the script table point to its default language system, which has no tag
      // and adds no language.
      std::uint16_t nlang = t->u16(script + 2);
      for (std::uint16_t j = 0; j < nlang; ++j)
        for (auto& code : otLangCodes(t->str(script + 4 + 6u * j, 4))) otLangs[code] = code;
    }
  }
}

void TTFont::readhhea(Source& f) {
  auto t = f.table("hhea");
  if (!t) return;
  // The ascender is a signed number like the descender.
  ascent = t->s16(4);
  descent = t->s16(6);
  numHMetrics = t->u16(34);
}

void TTFont::readhead(Source& f) {
  // An `upem` of 1 stands for "not read yet", so the second call, from readglyf(), does nothing
  // once a real value is in.
  if (upem != 1) return;
  auto t = f.table("head");
  if (!t) return;
  upem = t->u16(18);
  indexToLocFormat = t->u16(50);
  if (upem == 0) throw FontError("Font file " + *filename + " is damaged: it gives 0 units per em");
}

void TTFont::readmaxp(Source& f) {
  if (numGlyphs) return;
  if (auto t = f.table("maxp")) numGlyphs = t->u16(4);
}

void TTFont::readhmtx(Source& f) {
  if (!advances.empty()) return;
  auto t = f.table("hmtx");
  if (!t) return;
  // Each entry is four bytes, the advance and then a side bearing that is not read. Glyphs from
  // `numHMetrics` on have no entry and share the last advance.
  for (int i = 0; i < numHMetrics; ++i) advances.push_back(t->u16(4u * i));
}

void TTFont::readglyf(Source& f) {
  if (!glyphs.empty() || !has("loca") || !has("glyf")) return;
  readhead(f);
  readmaxp(f);
  Bytes loca = *f.table("loca");
  Bytes glyf = *f.table("glyf");
  auto location = [&](int i) -> std::size_t {
    // The short format stores half the offset: an entry of 50 means byte 100.
    return indexToLocFormat == 0 ? 2u * loca.u16(2u * i) : loca.u32(4u * i);
  };
  // Built aside and moved in at the end, so a damaged table that throws midway leaves `glyphs`
  // empty rather than partly filled.
  std::vector<Box> boxes;
  boxes.reserve(numGlyphs);
  std::size_t start = location(0);
  for (int i = 0; i < numGlyphs; ++i) {
    // loca holds one entry more than there are glyphs, so the last glyph has an end too.
    std::size_t end = location(i + 1);
    // A glyph's header is 10 bytes, a contour count and four box numbers. A glyph without outline,
    // such as a space, has no bytes; it gets a zero box so that `glyphs` stays indexed by glyph
    // id.
    if (end >= start + 10)
      boxes.push_back({glyf.s16(start + 2), glyf.s16(start + 4), glyf.s16(start + 6), glyf.s16(start + 8)});
    else
      boxes.push_back({0, 0, 0, 0});
    start = end;
  }
  glyphs = std::move(boxes);
}

// The space width by the character map's glyph for U+0020 (glyph ids
// beyond the metrics take the last advance, as in hmtx), and the ink boxes
// of fonts without a glyf table.  A face the outline library cannot open
// leaves both unknown.
void TTFont::readOutlineFacts() {
  space_width.reset();
  const OutlineFont* of = nullptr;
  try {
    of = &loadttfont();
  } catch (const FontError& e) {
    MW_LOG(logger(), markweft::loglevel::DEBUG, e.what());
    return;
  }
  // Non-empty `advances` keeps `size() - 1` below from wrapping, and `upem` is the divisor. An
  // advance of 512 at 2048 units per em gives 0.25; with 3 advances, glyph 7 takes the third.
  if (of->cmap() && !advances.empty() && upem > 0) {
    auto it = of->cmap()->find(U' ');
    if (it != of->cmap()->end())
      if (auto gid = of->glyphId(it->second))
        space_width = static_cast<double>(advances[std::min<std::size_t>(*gid, advances.size() - 1)]) / upem;
  }
  if (glyphs.empty() && !has("glyf")) {
    glyphs.reserve(of->numGlyphs());
    for (unsigned gid = 0; gid < of->numGlyphs(); ++gid) glyphs.push_back(of->glyphBox(gid).value_or(Box{0, 0, 0, 0}));
  }
}

// Opens the outline once, with the `faceIndex_` of that moment, so readfont() must have chosen the
// face before. If opening throws, the once flag stays unset and the next call tries again. The
// reference lives as long as this font.
const OutlineFont& TTFont::loadttfont() {
  if (!filename) throw FontError("No font file for " + family + (style.empty() ? "" : " " + style));
  std::call_once(outlineOnce_, [this] { outline_ = std::make_unique<OutlineFont>(*filename, faceIndex_); });
  return *outline_;
}

// Gives the characters the font lacks, in their order in the text and with repeats. Codes up to 32
// are never reported; without a file or a character map, all others are.
std::string TTFont::testcmap(const std::string& chars) {
  const std::map<char32_t, std::string>* cmap = nullptr;
  if (filename && loadttfont().cmap()) cmap = &*loadttfont().cmap();
  std::string missing;
  for (char32_t c : markweft::toU32(chars))
    if (c > 32 && (!cmap || !cmap->count(c))) markweft::appendUtf8(missing, c);
  return missing;
}

// Unites three sources into one sorted set without duplicates. Ids passed in are taken over as
// they are; glyph names and characters the font does not know are left out silently.
std::set<unsigned> TTFont::getgids(const std::vector<char32_t>& unis, const std::set<std::string>& gnames,
                                   const std::vector<unsigned>& gids) {
  std::set<unsigned> out(gids.begin(), gids.end());
  const OutlineFont& of = loadttfont();
  for (auto& n : gnames)
    if (auto id = of.glyphId(n)) out.insert(*id);
  if (of.cmap())
    for (char32_t u : unis) {
      auto it = of.cmap()->find(u);
      if (it == of.cmap()->end()) continue;
      if (auto id = of.glyphId(it->second)) out.insert(*id);
    }
  MW_LOG(logger(), markweft::loglevel::TRACE7, "gids for " + family + ": " + std::to_string(out.size()));
  return out;
}

}  // namespace vellumix
