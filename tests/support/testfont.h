// Small font files built table by table for the font tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/testsupport.h"

namespace testfonts {

namespace fs = std::filesystem;


inline const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";

// Collects a font table's bytes with every number big-endian, as sfnt files need. The methods
// return the object itself so that fields can be chained in file order.
struct Be {
  std::string b;
  Be& u16(unsigned v) {
    b += static_cast<char>((v >> 8) & 0xFF);
    b += static_cast<char>(v & 0xFF);
    return *this;
  }
  // The high half goes first: 0x00010000 becomes the bytes 00 01 00 00.
  Be& u32(unsigned long v) { return u16((v >> 16) & 0xFFFF).u16(v & 0xFFFF); }
  Be& tag(std::string_view t) {
    b += t;
    return *this;
  }
  Be& raw(const std::string& s) {
    b += s;
    return *this;
  }
};

// Each input byte becomes one 16-bit unit, so only ASCII text comes out right: "Qq" gives 00 51 00
// 71.
inline std::string utf16(std::string_view ascii) {
  Be o;
  for (char c : ascii) o.u16(static_cast<unsigned char>(c));
  return o.b;
}

struct NameRec {
  unsigned platform, encoding, language, id;
  std::string text;
};

inline std::string nameTable(const std::vector<NameRec>& recs) {
  Be h, strings;
  // The third field is where the strings start: 6 header bytes and 12 per record, so 30 for two
  // records.
  h.u16(0).u16(static_cast<unsigned>(recs.size())).u16(static_cast<unsigned>(6 + 12 * recs.size()));
  for (auto& r : recs) {
    std::string s = utf16(r.text);
    h.u16(r.platform).u16(r.encoding).u16(r.language).u16(r.id).u16(static_cast<unsigned>(s.size()));
    // Offsets count from the start of the string storage, so this must be taken before the string
    // is appended.
    h.u16(static_cast<unsigned>(strings.b.size()));
    strings.raw(s);
  }
  return h.b + strings.b;
}

inline std::vector<NameRec> winNames(const std::string& family, const std::string& style,
                              std::vector<std::pair<unsigned, std::string>> extra = {}) {
  // Platform 3, encoding 1, language 1033 is Windows, Unicode BMP, US English; name ids 1 and 2
  // are family and style.
  std::vector<NameRec> v = {{3, 1, 1033, 1, family}, {3, 1, 1033, 2, style}};
  for (auto& [id, t] : extra) v.push_back({3, 1, 1033, id, t});
  return v;
}

// Assembles an sfnt file from its tables.
inline std::string sfnt(const std::map<std::string, std::string>& tables) {
  Be out;
  out.u32(0x00010000).u16(static_cast<unsigned>(tables.size())).u16(0).u16(0).u16(0);
  // Table data begins after the 12-byte header and one 16-byte directory entry per table: 44 for
  // two tables. The map hands the tags over in ascending order, as the directory requires.
  std::size_t off = 12 + 16 * tables.size();
  std::string data;
  for (auto& [tag, t] : tables) {
    // The checksum is written as 0. The length is the unpadded one, while the padding below keeps
    // the next offset a multiple of 4: a 10-byte table at 44 puts its successor at 56.
    out.tag(tag).u32(0).u32(off + data.size()).u32(t.size());
    data += t;
    while (data.size() % 4) data += '\0';
  }
  return out.b + data;
}

inline std::string hhea(int ascent, int descent, unsigned nhm) {
  Be h;
  // Masking keeps the two's complement of a negative descent: -500 is stored as 65036.
  h.u32(0x00010000).u16(static_cast<unsigned>(ascent) & 0xFFFF).u16(static_cast<unsigned>(descent) & 0xFFFF);
  while (h.b.size() < 34) h.u16(0);
  // The padding puts the count of horizontal metrics at byte 34, the last field of the 36-byte
  // table.
  h.u16(nhm);
  return h.b;
}

inline std::string head(unsigned upem, unsigned locfmt) {
  Be h;
  while (h.b.size() < 18) h.u16(0);
  // Units per em belong at byte 18 and the loca format at byte 50; the zero filling between them
  // keeps those positions.
  h.u16(upem);
  while (h.b.size() < 50) h.u16(0);
  h.u16(locfmt).u16(0);
  return h.b;
}

// Graphite features: feature 1 "Alt forms" with settings 0 "Normal", 1
// "Alternate"; feature "smcp" with no settings (never shown).
inline std::string featTable(int version) {
  Be t;
  t.u16(static_cast<unsigned>(version)).u16(0).u16(2).u16(0).u32(0);
  // Version 2 records hold a 32-bit id and a padding field, hence 16 bytes instead of 12. The
  // settings after two records therefore start at 44 or at 36.
  std::size_t recsize = version >= 2 ? 16 : 12;
  std::size_t settings = 12 + 2 * recsize;
  if (version >= 2) {
    t.u32(1).u16(2).u16(0).u32(settings).u16(0).u16(256);
    // The id is the tag "smcp" as a number. Its setting count is 0, so sharing the first feature's
    // settings offset has no effect.
    t.u32(0x736D6370).u16(0).u16(0).u32(settings).u16(0).u16(259);
  } else {
    t.u16(1).u16(2).u32(settings).u16(0).u16(256);
    t.u16(2).u16(0).u32(settings).u16(0).u16(259);
  }
  t.u16(0).u16(257).u16(1).u16(258);
  return t.b;
}

inline std::string sillTable() {
  Be t;
  t.u32(0x00010000).u16(1).u16(0).u16(0).u16(0);
  // The language's settings start at 20, after the 12-byte header and this 8-byte record; the one
  // below gives feature 1 the value 1.
  t.u32(0x64650000).u16(1).u16(20);  // "de"
  t.u32(1).u16(1).u16(0);
  return t.b;
}

// A GSUB with two scripts and the features liga, kern, smcp, cv01 (three
// parameters, the second without a name) and ss01.
inline std::string gsubTable(const std::vector<std::string>& langs) {
  Be scripts;
  // The script table follows the count and one 6-byte record, hence offset 8.
  scripts.u16(1).tag("latn").u16(8);
  scripts.u16(0).u16(static_cast<unsigned>(langs.size()));
  for (auto& l : langs) scripts.tag(l).u16(0);
  struct Feat {
    std::string tag;
    std::string params;
  };
  Be cv;
  // Three parameter names start at id 263 and run on to 265; testFont gives 263 and 265 a text but
  // not 264.
  cv.u16(0).u16(260).u16(261).u16(262).u16(3).u16(263);
  Be ss;
  ss.u16(0).u16(266);
  std::vector<Feat> feats = {{"liga", ""}, {"kern", ""}, {"smcp", ""}, {"cv01", cv.b}, {"ss01", ss.b}};
  Be list, tables;
  list.u16(static_cast<unsigned>(feats.size()));
  // Feature offsets count from the start of the list: with five features the first table is at 32,
  // cv01 at 44 and ss01, after 12 bytes of parameters, at 60.
  std::size_t base = 2 + 6 * feats.size();
  for (auto& f : feats) {
    list.tag(f.tag).u16(static_cast<unsigned>(base + tables.b.size()));
    // Parameters directly follow the 4-byte feature table, so their offset is 4; 0 means none.
    tables.u16(f.params.empty() ? 0 : 4).u16(0);
    tables.raw(f.params);
  }
  std::string flist = list.b + tables.b;
  Be t;
  t.u32(0x00010000).u16(10).u16(static_cast<unsigned>(10 + scripts.b.size())).u16(0);
  return t.b + scripts.b + flist;
}

// A format 12 character map (Windows, Unicode full repertoire) that maps
// every character of `chars` to glyph 1.
inline std::string cmapTable(std::u32string chars) {
  // Format 12 groups must ascend without overlapping, so the characters are sorted and repeats
  // removed first.
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  Be groups;
  for (char32_t c : chars) groups.u32(c).u32(c).u32(1);
  Be sub;
  // The length covers the 16-byte subtable header too: two characters make 16 + 24 = 40.
  sub.u16(12).u16(0).u32(16 + groups.b.size()).u32(0).u32(chars.size());
  Be t;
  t.u16(0).u16(1).u16(3).u16(10).u32(12);
  return t.b + sub.b + groups.b;
}

// A small font; with `chars`, a character map that holds them.
inline std::string testFont(const std::string& family, const std::string& style, bool graphite = true,
                            const std::u32string& chars = U"") {
  std::map<std::string, std::string> t;
  t["name"] = nameTable(
      winNames(family, style,
               {{256, "Alt forms"}, {257, "Normal"}, {258, "Alternate"}, {259, "Small caps"}, {260, "Tail shape"},
                {261, "Choose a tail"}, {262, "Qq"}, {263, "Short"}, {265, "Curly"}, {266, "Hooked forms"}}));
  if (graphite) {
    t["Feat"] = featTable(2);
    t["Sill"] = sillTable();
    t["Silf"] = std::string(8, '\0');
  }
  t["GSUB"] = gsubTable({"KUR ", "HO  ", "XYZ ", "ENG "});
  // The 3 must agree with the glyph count in maxp and the three advance and bearing pairs in hmtx.
  t["hhea"] = hhea(1900, -500, 3);
  t["head"] = head(2048, 0);
  Be maxp;
  maxp.u32(0x00005000).u16(3);
  t["maxp"] = maxp.b;
  Be hmtx;
  hmtx.u16(500).u16(0).u16(600).u16(0).u16(700).u16(0);
  t["hmtx"] = hmtx.b;
  // Glyph 0 empty, glyph 1 a box, glyph 2 empty.
  Be glyf;
  glyf.u16(1).u16(10).u16(static_cast<unsigned>(-20) & 0xFFFF).u16(300).u16(400);
  t["glyf"] = glyf.b;
  Be loca;
  // Format 0 in head means offsets stored halved: glyph 1 spans 0 to 5, the 10 bytes of glyf.
  // Equal neighbours mark glyphs 0 and 2 as empty.
  loca.u16(0).u16(0).u16(5).u16(5);
  t["loca"] = loca.b;
  if (!chars.empty()) t["cmap"] = cmapTable(chars);
  return sfnt(t);
}

// The file lives only as long as `dir`, which must outlast every use of the returned path.
inline fs::path writeFont(const testsupport::TempDir& dir, const std::string& file, const std::string& data) {
  testsupport::writeFile(dir / file, data);
  return dir / file;
}

}  // namespace testfonts
