// Glyph names, character maps and outlines through FreeType.  Each
// OutlineFont owns its own FT_Library, so fonts never share FreeType state;
// one mutex serialises the calls on a font.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <cstdio>
#include <mutex>

#include "vellumix/services/font.h"
#include "vellumix/services/lazylib.h"

namespace vellumix {

struct OutlineFont::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  mutable std::mutex lock;
};

namespace {

// Preference of Unicode character maps by (platform, encoding).
const std::pair<int, int> cmapOrder[] = {{3, 10}, {0, 6}, {0, 4}, {3, 1}, {0, 3}, {0, 2}, {0, 1}, {0, 0}};

// Gives uni0041 for U+0041 and u1F600 for U+1F600: four digits up to FFFF, five or more above it.
std::string uniName(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, c <= 0xFFFF ? "uni%04X" : "u%05X", static_cast<unsigned>(c));
  return buf;
}

struct PenBridge {
  GlyphPen& pen;
  bool open = false;
};

int moveTo(const FT_Vector* to, void* user) {
  auto* b = static_cast<PenBridge*>(user);
  // FreeType reports no end of contour, so the next start closes the one before; drawGlyph closes
  // the last.
  if (b->open) b->pen.closePath();
  b->pen.moveTo(to->x, to->y);
  b->open = true;
  return 0;
}
int lineTo(const FT_Vector* to, void* user) {
  static_cast<PenBridge*>(user)->pen.lineTo(to->x, to->y);
  return 0;
}
int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<PenBridge*>(user)->pen.qCurveTo(c->x, c->y, to->x, to->y);
  return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<PenBridge*>(user)->pen.curveTo(c1->x, c1->y, c2->x, c2->y, to->x, to->y);
  return 0;
}

}  // namespace

OutlineFont::OutlineFont(const std::string& path, long face) : impl_(std::make_unique<Impl>()) {
  if (VX_FREETYPE(FT_Init_FreeType)(&impl_->lib)) throw FontError("Cannot start the font library");
  if (VX_FREETYPE(FT_New_Face)(impl_->lib, path.c_str(), face, &impl_->face)) {
    // A constructor that throws gets no destructor call, so the library is released here by hand.
    VX_FREETYPE(FT_Done_FreeType)(impl_->lib);
    throw FontError(markweft::messages::cannotRead(path));
  }
  FT_Face f = impl_->face;

  // Character map: code point -> glyph id, by the preferred Unicode map.
  std::map<char32_t, unsigned> cmapIds;
  bool haveCmap = false;
  for (auto [platform, encoding] : cmapOrder) {
    // The outer loop walks the preferences and this one the font's own maps, so a (3, 10) map wins
    // over (3, 1) wherever it stands in the font.
    for (int i = 0; i < f->num_charmaps && !haveCmap; ++i) {
      FT_CharMap cm = f->charmaps[i];
      if (cm->platform_id != platform || cm->encoding_id != encoding) continue;
      if (VX_FREETYPE(FT_Set_Charmap)(f, cm)) continue;
      haveCmap = true;
      FT_UInt gid = 0;
      // A glyph id of 0 is FreeType's sign that the map has no further characters.
      for (FT_ULong c = VX_FREETYPE(FT_Get_First_Char)(f, &gid); gid != 0; c = VX_FREETYPE(FT_Get_Next_Char)(f, c, &gid))
        cmapIds.emplace(static_cast<char32_t>(c), gid);
    }
    if (haveCmap) break;
  }

  // Glyph order: the font's names, else names made from the character map.
  unsigned n = static_cast<unsigned>(f->num_glyphs);
  std::map<unsigned, char32_t> firstCode;
  // Codes come in rising order and emplace keeps the first, so a glyph reached from several codes
  // is named after the lowest.
  for (auto& [c, gid] : cmapIds) firstCode.emplace(gid, c);
  order_.resize(n);
  for (unsigned gid = 0; gid < n; ++gid) {
    std::string name;
    char buf[256];
    if (FT_HAS_GLYPH_NAMES(f) && VX_FREETYPE(FT_Get_Glyph_Name)(f, gid, buf, sizeof buf) == 0) name = buf;
    if (name.empty()) {
      if (gid == 0)
        name = ".notdef";
      else if (auto it = firstCode.find(gid); it != firstCode.end())
        name = uniName(it->second);
      else {
        std::snprintf(buf, sizeof buf, "glyph%05u", gid);
        name = buf;
      }
    }
    std::string unique = name;
    // Names must be unique to serve as keys of ids_. Three glyphs called a become a, a#1 and a#2.
    for (int k = 1; ids_.count(unique); ++k) unique = name + "#" + std::to_string(k);
    ids_.emplace(unique, gid);
    order_[gid] = unique;
  }
  if (haveCmap) {
    cmap_.emplace();
    // Entries whose glyph id is not below n are left out, as order_ has no name for them.
    for (auto& [c, gid] : cmapIds)
      if (gid < n) cmap_->emplace(c, order_[gid]);
  }
}

OutlineFont::~OutlineFont() {
  // The face goes first, because it belongs to the library and FT_Done_FreeType would discard it
  // too.
  if (impl_->face) VX_FREETYPE(FT_Done_Face)(impl_->face);
  if (impl_->lib) VX_FREETYPE(FT_Done_FreeType)(impl_->lib);
}

unsigned OutlineFont::numGlyphs() const { return static_cast<unsigned>(order_.size()); }

std::optional<unsigned> OutlineFont::glyphId(const std::string& name) const {
  auto it = ids_.find(name);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

// The pen is called while the lock is held, and one thread cannot take a std::mutex twice, so a
// pen must not draw from or measure the same font in its callbacks. A glyph that is out of range,
// fails to load or has no outline draws nothing.
void OutlineFont::drawGlyph(unsigned gid, GlyphPen& pen) const {
  if (gid >= order_.size()) return;
  std::lock_guard<std::mutex> g(impl_->lock);
  FT_Face f = impl_->face;
  // FT_LOAD_NO_SCALE gives coordinates in font design units, so no size has to be set first.
  if (VX_FREETYPE(FT_Load_Glyph)(f, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return;
  if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
  FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
  PenBridge bridge{pen};
  VX_FREETYPE(FT_Outline_Decompose)(&f->glyph->outline, &funcs, &bridge);
  if (bridge.open) pen.closePath();
}

// Gives xMin, yMin, xMax, yMax in design units, measured on the curve itself and not on its
// control points. A glyph without points, such as a space, has no box.
std::optional<std::array<int, 4>> OutlineFont::glyphBox(unsigned gid) const {
  if (gid >= order_.size()) return std::nullopt;
  std::lock_guard<std::mutex> g(impl_->lock);
  FT_Face f = impl_->face;
  if (VX_FREETYPE(FT_Load_Glyph)(f, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return std::nullopt;
  if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE || f->glyph->outline.n_points == 0) return std::nullopt;
  FT_BBox b;
  if (VX_FREETYPE(FT_Outline_Get_BBox)(&f->glyph->outline, &b)) return std::nullopt;
  return std::array<int, 4>{static_cast<int>(b.xMin), static_cast<int>(b.yMin), static_cast<int>(b.xMax),
                            static_cast<int>(b.yMax)};
}

void OutlineFont::drawGlyph(const std::string& name, GlyphPen& pen) const {
  if (auto id = glyphId(name)) drawGlyph(*id, pen);
}

}  // namespace vellumix
