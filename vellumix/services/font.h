// Fonts: the facts read from one font file (TTFont), the process-wide map from
// family and style to font file (TTFontCache, filled from fc-list), the private
// fontconfig file that XeTeX and the fontconfig tools read, the OpenType
// feature and language tables, and one font choice with all its text forms
// (FontRef).
//
// Threads: TTFont instances and the font cache are shared by every thread;
// both guard their tables with a lock held only for the table access itself.
// A TTFont's fields are written while it is read and then only read, except
// through readfont(), which the caller must not run while others read it.
// The cache's loader is the one thread this module starts.
//
// The code is split by concern: font_otl.cpp (OpenType tables), font_ttf.cpp
// (reading font files), font_outline.cpp (glyph outlines through FreeType),
// font_cache.cpp (fonts.conf and the cache), font_ref.cpp (FontRef).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "markweft/orderedmap.h"
#include "markweft/value.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {

// A font file that is cut short, damaged or not a font.
class FontError : public Error {
 public:
  using Error::Error;
};

// ---------------------------------------------------------------------------
// OpenType feature and language tables

// Feature tag -> English display name, in the order shown to users.
const markweft::OrderedMap<std::string, std::string>& OTFeatNames();
// Feature tags that shaping applies by itself; never offered to the user.
const std::set<std::string>& OTInternalFeats();
// ISO 639 code (two or three letters, lower case) -> OpenType language-system
// tag without its padding blanks (except "HO " and "WA ", which keep one).
const std::map<std::string, std::string>& OTLangs();
// Language-system tag with trailing blanks removed -> the codes that OTLangs
// maps to it, in code order.
const std::map<std::string, std::vector<std::string>>& OTToLangs();
// The codes a font offers for one of its language-system tags (padded or
// not): the codes of OTToLangs, or "hbot-" and the tag when none maps to it.
std::vector<std::string> otLangCodes(const std::string& tag);

// A tag number as text: below 2^21 in decimal, else four bytes (most
// significant first) with zero bytes removed.
std::string num2tag(std::uint32_t n);

// ---------------------------------------------------------------------------
// Glyph outlines (the font-table library's font object)

// Receives a glyph outline in font units, y upwards.  qCurveTo is one
// quadratic segment (implied on-curve points are already split out); curveTo
// one cubic segment.  Composite glyphs arrive as the outlines of their
// components.
class GlyphPen {
 public:
  virtual ~GlyphPen() = default;
  virtual void moveTo(double x, double y) = 0;
  virtual void lineTo(double x, double y) = 0;
  virtual void qCurveTo(double cx, double cy, double x, double y) = 0;
  virtual void curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
  virtual void closePath() {}
  virtual void endPath() {}
};

// One face of a font file opened through FreeType: glyph order (a unique name
// per glyph id), the preferred Unicode character map, and outlines.  Safe to
// use from several threads (calls are serialised).
class OutlineFont {
 public:
  // `face` counts from 0 within a collection.  Throws FontError.
  OutlineFont(const std::string& path, long face = 0);
  ~OutlineFont();
  OutlineFont(const OutlineFont&) = delete;
  OutlineFont& operator=(const OutlineFont&) = delete;

  unsigned numGlyphs() const;
  // Glyph names by id: the font's own names (made unique with "#1", "#2"),
  // else ".notdef", "uniXXXX"/"uXXXXX" from the character map, "glyphNNNNN".
  const std::vector<std::string>& glyphOrder() const { return order_; }
  // The id of a glyph name, or no value when the font lacks it.
  std::optional<unsigned> glyphId(const std::string& name) const;
  // Code point -> glyph name by the preferred Unicode character map (Windows
  // full repertoire, Unicode full, Unicode BMP, Windows BMP, older Unicode
  // maps); no value when the font has none.
  const std::optional<std::map<char32_t, std::string>>& cmap() const { return cmap_; }
  // The glyph's exact ink box (xMin, yMin, xMax, yMax) in font units; no
  // value for an unknown id or a glyph without outline.
  std::optional<std::array<int, 4>> glyphBox(unsigned gid) const;
  // Draws the glyph in font units.  Unknown ids draw nothing.
  void drawGlyph(unsigned gid, GlyphPen& pen) const;
  void drawGlyph(const std::string& name, GlyphPen& pen) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> order_;
  std::map<std::string, unsigned> ids_;
  std::optional<std::map<char32_t, std::string>> cmap_;
};

// ---------------------------------------------------------------------------
// Font file facts

// The facts read from one TrueType or OpenType font file.  Instances are made
// once per family and style and kept for the life of the process (see get).
// Metrics are in font units.
class TTFont {
 public:
  using Ptr = std::shared_ptr<TTFont>;
  using Box = std::array<int, 4>;  // xMin, yMin, xMax, yMax

  // The instance for a family and style: the kept one when there is one,
  // else a new one read from the font cache's file and kept.  With a file
  // name and no family, a new instance is always read from that file: the
  // face `face` (from 0) of a collection, the first when none is given (an
  // index beyond the collection is a FontError).  A family and style for which the cache
  // knows no file give an instance with empty facts that is not kept, so a
  // font that appears later is found.  Throws MissingFileError
  // when the file is missing and FontError when it is damaged.
  static Ptr get(const std::optional<std::string>& name, const std::string& style = "",
                 const std::optional<std::string>& filename = std::nullopt, std::optional<long> face = std::nullopt);

  std::string family;
  std::string style;  // title case; "" for the regular face
  std::optional<std::string> filename;  // absolute
  bool iscore = false;
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> dict;  // tag -> (offset, length) in bytes
  std::map<int, std::string> names;

  // Graphite
  markweft::OrderedMap<std::string, std::string> feats;       // id -> name
  std::map<std::string, std::string> featnames;                // name -> id
  std::map<std::string, markweft::OrderedMap<int, std::string>> featvals;  // id -> value -> name
  std::map<std::string, std::map<std::string, int>> featvalnames;          // id -> name -> value
  std::map<std::string, int> featdefaults;
  std::map<std::string, std::string> grLangs;
  std::map<std::string, markweft::OrderedMap<std::string, int>> langfeats;

  // OpenType
  markweft::OrderedMap<std::string, std::string> otFeats;  // tag -> display name
  std::map<std::string, markweft::OrderedMap<int, std::string>> otVals;
  std::map<std::string, std::string> tipFeats;
  std::map<std::string, std::string> otLangs;

  bool isGraphite = false;
  double ascent = 0.0;
  double descent = 0.0;  // negative below the baseline
  int upem = 1;
  int numHMetrics = 0;
  int numGlyphs = 0;
  int indexToLocFormat = 0;
  std::vector<int> advances;
  std::optional<double> space_width;  // the advance of U+0020's glyph, in ems
  // Ink boxes by glyph id: from the glyf table, or for other outlines
  // (CFF) from the outlines themselves.
  std::vector<Box> glyphs;

  // Reads the file again; with `withglyphs` also the advances, the space
  // width (by the character map's glyph for U+0020) and the glyph boxes.
  // Returns true.
  bool readfont(bool withglyphs = false);
  // Pango markup for a feature's tooltip (see the dialog of font features).
  std::string make_tooltip(const std::string& tag, int labelid, int tipid, int sampleid, int count) const;
  bool has(const std::string& tag) const { return dict.count(tag) > 0; }
  std::string fname() const { return family; }
  // The face of a collection that was read (0 for a single font).
  long faceIndex() const { return faceIndex_; }
  // The outline font of this file (the face read), opened on first use.
  // Throws FontError when the instance has no file.
  const OutlineFont& loadttfont();
  // The characters of `chars` (above U+0020) that the character map lacks.
  std::string testcmap(const std::string& chars);
  // The given ids, the ids of the given names the font has, and the ids the
  // character map gives the code points.
  std::set<unsigned> getgids(const std::vector<char32_t>& unis, const std::set<std::string>& gnames,
                             const std::vector<unsigned>& gids);

  // Public so that tests can make an instance without the table; use get.
  TTFont(std::string name, std::string style, std::optional<std::string> filename);

 private:
  struct Source;
  void readNames(Source& f);
  void readFeat(Source& f);
  void readSill(Source& f);
  void readOTFeats(Source& f);
  void readOTLangs(Source& f);
  void readhhea(Source& f);
  void readhead(Source& f);
  void readmaxp(Source& f);
  void readhmtx(Source& f);
  void readglyf(Source& f);
  void readOutlineFacts();
  void clearFacts();

  std::string requestedFamily_;
  std::optional<long> requestedFace_;
  long faceIndex_ = 0;
  std::once_flag outlineOnce_;
  std::unique_ptr<OutlineFont> outline_;
};

// ---------------------------------------------------------------------------
// fontconfig file and font cache

// Family -> style -> font file.
using FontMap = std::map<std::string, std::map<std::string, std::string>>;

// The text of fonts.conf for the given folders (each a <dir prefix="cwd">,
// its path escaped for XML).  `nofc` gives the file that lists only them.
std::string fontsconfText(const std::vector<std::string>& dirs, bool nofc);

// What writefontsconf lists and where it writes.
struct FontsConfOptions {
  // Further font folders; those that do not exist are left out.
  std::optional<std::vector<std::string>> extras = std::nullopt;
  // For an archive: the text with the folders of every platform, not written.
  bool archivedir = false;
  // For the tests: neither the system's fonts nor the program's own.
  bool testsuite = false;
  // Replaces the folder that holds the file (~/.config/vellumix on Linux).
  std::optional<std::filesystem::path> confdir = std::nullopt;
  // Gives the home and Windows folders.
  EnvLookup env = processEnv();
};

// Writes the private fonts.conf and returns its path, or for an archive
// returns its text and writes nothing.
std::string writefontsconf(const FontsConfOptions& options = {});

// A list the cache can fill: the main window passes its list stores.
class RowList {
 public:
  virtual ~RowList() = default;
  virtual void clear() = 0;
  virtual void append(const std::vector<markweft::Value>& row) = 0;
};

// The map from family and style to font file.  Filled from fc-list on a
// background thread; folders of project fonts are added and removed while
// the program runs, and their faces take precedence over system faces of the
// same family and style.  Lookups that need the system fonts wait for the
// loading; iscore does not.
class TTFontCache {
 public:
  // Unless `nofclist`, starts the loader thread.  `env` is applied to the
  // fontconfig programs' environment (e.g. FONTCONFIG_FILE).
  // `listCache`, when given, is the file that keeps fc-list's answer across
  // runs (cachedFcList).
  explicit TTFontCache(bool nofclist = false, EnvOverrides env = {},
                       std::optional<std::filesystem::path> listCache = std::nullopt);
  // Waits for the loader.
  ~TTFontCache();
  TTFontCache(const TTFontCache&) = delete;
  TTFontCache& operator=(const TTFontCache&) = delete;

  // Waits for the loader when it runs; may be called any number of times
  // from any thread.
  void wait();
  // Lists the system fonts with fc-list into the map.  Runs on the loader
  // thread, or on the caller's thread from runFcCache.  The answer kept in
  // the list cache serves while nothing it depends on changed, unless
  // `fresh`.
  void loadFcList(bool fresh = false);
  // Enters one line of fc-list output; false when it names no usable face.
  bool addFcListLine(const std::string& line);
  // The style names of one face that are entered.
  static std::vector<std::string> stylefilter(const std::vector<std::string>& styles);

  std::optional<std::string> get(const std::string& name, const std::optional<std::string>& style = std::nullopt);
  bool iscore(const std::string& name, const std::optional<std::string>& style = std::nullopt) const;
  // Adds the fonts directly in `path` (".ttf" and ".ttc", taken in name
  // order).  A file that cannot be read is logged and skipped; the returned
  // texts describe each such file.
  std::vector<std::string> addFontDir(const std::string& path, bool noadd = false);
  void removeFontDir(const std::string& path);
  // Runs fc-cache, then lists the fonts again on the caller's thread and adds
  // the folders again.  fc-cache's failure reaches the caller.
  void runFcCache();

  void fill_liststore(RowList& ls);
  void fill_cbstore(const std::string& name, RowList& cbs);

  bool busy() const { return busy_; }
  FontMap cache() const;
  FontMap fccache() const;
  std::vector<std::string> fontpaths() const;
  // The error that ended the last loading, if any.
  std::optional<std::string> loadError() const;

 private:
  void startLoader();
  void enter(const std::string& family, const std::string& style, const std::string& path, bool widthVariant);

  EnvOverrides env_;
  std::optional<std::filesystem::path> listCache_;
  mutable std::mutex lock_;  // guards every field below
  FontMap cache_;
  FontMap fccache_;
  FontMap fcload_;  // the fc-list entries of the running load
  std::set<std::pair<std::string, std::string>> variants_;  // (family, style) entered from width variants
  std::set<std::pair<std::string, std::string>> folderFaces_;  // entered from added folders
  std::vector<std::string> fontpaths_;
  std::optional<std::string> loadError_;
  std::atomic<bool> busy_{false};
  std::thread loader_;
  std::mutex joinLock_;
};

// What fc-list's answer depends on, as text: the variables fontconfig
// heeds (`env` over those published for children over the process's own),
// the working folder `cwd`, the program, the bytes of each configuration
// file it reads (followed through its includes) and every folder below each
// font folder those name, with their modification times.  No value when there are too many folders to look at.
std::optional<std::string> fcListFingerprint(const EnvOverrides& env, const std::filesystem::path& cwd);

// fc-list's answer: the one kept in `cacheFile` when it was made under the
// same `fingerprint`, otherwise `list()`, which is then kept there (an empty
// answer is not).  Without a fingerprint `list()` is called and nothing is
// kept.  `list`'s errors reach the caller.
std::string cachedFcList(const std::filesystem::path& cacheFile, const std::optional<std::string>& fingerprint,
                         const std::function<std::string()>& list);

// The file in which the process-wide cache keeps fc-list's answer.
std::filesystem::path fcListCacheFile(const EnvLookup& env = processEnv());

// The process-wide cache, created on the first call (without fc-list when
// `nofclist`); later calls return it whatever they pass.  It keeps fc-list's
// answer in fcListCacheFile().
TTFontCache& initFontCache(bool nofclist = false, EnvOverrides env = {});
TTFontCache& getfontcache();
// Creates the cache if needed and adds the folder; returns its problems.
std::vector<std::string> cachepath(const std::string& path, bool nofclist = false);
// Removes the folder when a cache exists.
void cacheremovepath(const std::string& path);
// Runs runFcCache on the cache when one exists; returns it or nullptr.
TTFontCache* fccache();
// Waits for the process-wide cache's loader, when there is one.  The program
// calls it before it ends: the loader uses data that static destruction
// takes away.
void endFontCache();

// ---------------------------------------------------------------------------
// Font reference

// A stylesheet record as FontRef reads and writes it (one marker's keys).
class StyleRecord {
 public:
  virtual ~StyleRecord() = default;
  virtual std::optional<markweft::Value> get(const std::string& key) const = 0;
  virtual void set(const std::string& key, const markweft::Value& value) = 0;
  virtual void erase(const std::string& key) = 0;
  bool contains(const std::string& key) const { return get(key).has_value(); }
};

using FontFeats = markweft::OrderedMap<std::string, markweft::Value>;

// Option structs are filled by name ({.isGraphite = true}); every member has
// an initializer so that the fields left out need none.

// What a font choice carries besides its family and style.
struct FontUse {
  bool isGraphite = false;
  bool isCtxtSpace = false;
  FontFeats feats = {};
  std::optional<std::string> lang = std::nullopt;
};

// The font dialog's fields, as FontRef::fromDialog reads them.
struct FontDialogValues {
  std::string name = {};
  std::string style = {};
  bool isGraphite = false;
  bool isCtxtSpace = false;
  std::string featstring = {};
  // Embolden and slant texts ("0" for none), or no value.
  std::optional<std::pair<std::string, std::string>> bi = std::nullopt;
  std::string fontextend = "1";
  std::optional<std::string> fontdigits = std::nullopt;
};

// How FontRef::updateTeXStyle writes a marker's font.
struct TeXStyleOptions {
  bool inArchive = false;
  std::string rootpath = {};
  // Write the font even when it equals the regular one.
  bool force = false;
  // Leave the marker's Bold and Italic keys alone (and the /B and /I flags off).
  bool noStyles = false;
};

// Which variant FontRef::fromStyle asks for.
struct FontStyleFlags {
  bool bold = false;
  bool italic = false;
};

// One font choice: family, extra style words, bold and italic flags,
// Graphite use, features and language.  A value type, owned by its setting.
class FontRef {
 public:
  // `style` is split at blanks: Bold and Italic become flags, Regular is
  // dropped, the other words are the style.
  FontRef(std::string name, const std::optional<std::string>& style = std::string(), FontUse use = {});

  std::string name;
  std::optional<std::string> style;  // no value for a fake variant
  bool isBold = false;
  bool isItalic = false;
  bool isGraphite = false;
  bool isCtxtSpace = false;
  FontFeats feats;
  std::optional<std::string> lang;

  // Configuration value: name|style|graphite|ctxtspace|feat=val|...[|language=xx]
  static FontRef fromConfig(const std::string& s);
  std::string asConfig() const;
  // Legacy [fontregular]-style section: `name`, `style`, `fakeit`, `embolden`,
  // `slant` options, and the [font] section's `features` and `usegraphite`.
  static FontRef fromLegacy(const std::map<std::string, std::string>& section,
                            const std::map<std::string, std::string>& fontSection);

  static FontRef fromDialog(const FontDialogValues& values);
  static std::optional<FontRef> fromTeXStyle(const StyleRecord& sty);
  void updateTeXStyle(StyleRecord& sty, const std::optional<FontRef>& regular = std::nullopt,
                      const TeXStyleOptions& options = {});
  void updateTeXFeats(const std::string& s, bool keep = false);
  // TeX font text.  Clears the Graphite flag when the font file is found and
  // has no Graphite tables.
  std::string asTeXFont(bool inarchive = false);
  std::string asFeatStr() const;
  void updateFeats(const std::string& s, bool keep = false);
  std::optional<std::string> getFake(const std::string& key) const;
  std::string getMapping() const;
  std::string asPango(const std::vector<std::string>& fallbacks, const std::optional<std::string>& size = std::nullopt) const;
  std::optional<FontRef> fromStyle(FontStyleFlags wanted = {}) const;
  TTFont::Ptr getTtfont() const;
  FontRef copy() const;

  bool _iseq(const FontRef& other, bool ignorestyle = false) const;
  friend bool operator==(const FontRef& a, const FontRef& b) { return a._iseq(b); }
  // The configuration value.
  std::string str() const { return asConfig(); }
  // "FontRef" and the configuration value.
  std::string repr() const { return "FontRef" + asConfig(); }

 private:
  // TeX name, flags and features; `styleFlags` adds /B and /I.
  struct TeXParts {
    std::string name, flags, feats;
  };
  TeXParts texComponents(bool styleFlags, bool withStyleWords);
  std::string styleText() const;  // the configuration's style field
};

// Reads a feature entry: (language, defaults overlaid by the parsed features).
std::pair<std::optional<std::string>, FontFeats> parseFeatString(
    const std::optional<std::string>& s, const FontFeats& defaults = {},
    const std::map<std::string, FontFeats>& langfeats = {});

// A feature value as text ("2", "0.15", "2.0", or the text itself).
std::string featValueText(const markweft::Value& v);

// The regular font a project gets when none is set is the host's default
// font, this one when the host names none.
inline constexpr std::string_view HostFallbackFont = "Arial";
// The families that stand in, in this order, for a default font that is not
// installed, so that a new project prints at once.
inline constexpr std::string_view DefaultFontStandIns[] = {"Noto Serif", "DejaVu Serif", "TeX Gyre Termes"};
// The family a project without a regular font gets: `hostFont` when
// `installed` says so, else the first stand-in that is installed, else
// `hostFont` still (nothing better is known).
std::string installedDefaultFont(const std::string& hostFont,
                                 const std::function<bool(const std::string&)>& installed);

}  // namespace vellumix
