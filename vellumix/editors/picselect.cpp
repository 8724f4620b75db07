/*
 * Unpacks image-set archives into the per-user data folder, reads installed sets back, and
 * filters, orders and describes their images. The JSON of a set is kept as parsed and looked up on
 * demand through member() and texts(), which turn a missing or mistyped node into null or an empty
 * list, so the ImageSet accessors need no checks of their own. Reference texts go through
 * firstRef(), whose TagableRef supplies the sort key: astag() in filterImages, bcv() in
 * ImageSelection::ordered. The chapter table behind the tags is the one piece of shared state; it
 * is built on first use and constant afterwards.
 */
#include "vellumix/editors/picselect.h"

#include <algorithm>
#include <mutex>

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "markweft/versification.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/utils_zip.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.picselect"); }

constexpr std::string_view SetDataFile = "illustrations.json";

// The name is lowered but the extensions are not, so callers must pass them in lower case and with
// the dot.
bool hasExtension(std::string_view name, std::initializer_list<std::string_view> exts) {
  std::string lname = markweft::lowerAscii(name);
  return std::any_of(exts.begin(), exts.end(), [&](std::string_view e) { return lname.ends_with(e); });
}

bool isImageFile(std::string_view name) {
  return hasExtension(name, {".bmp", ".gif", ".png", ".jpeg", ".tiff", ".jpg", ".tif"});
}

// A set id may name one folder and nothing else.
bool isPlainFolderName(std::string_view id) {
  // The id is appended to imageSetsDir() as a path component. A separator would make it several
  // levels deep, and joining an absolute path with operator/ would replace the base folder
  // altogether.
  return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\:") == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::optional<json> parseObject(std::string_view text, std::string_view what) {
  // The false argument turns parse exceptions off; bad text then yields a discarded value, which
  // the next test handles together with arrays and plain scalars.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    MW_WARNING(logger(), std::string(what) + " is no JSON object");
    return std::nullopt;
  }
  return doc;
}

std::optional<std::string> readText(const fs::path& file) {
  if (!markweft::isFile(file)) return std::nullopt;
  return markweft::decodeUtf8(markweft::readFileBytes(file.string()));
}

// Both overloads answer null for a null or non-object input, so calls can be nested without checks
// between them. The returned pointer refers into the document and is valid only while that
// document lives unchanged.
const json* member(const std::optional<json>& doc, std::string_view key) {
  if (!doc || !doc->is_object()) return nullptr;
  auto it = doc->find(key);
  return it == doc->end() ? nullptr : &*it;
}

const json* member(const json* obj, std::string_view key) {
  if (!obj || !obj->is_object()) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

std::vector<std::string> texts(const json* list) {
  std::vector<std::string> res;
  if (!list || !list->is_array()) return res;
  for (const auto& v : *list)
    if (v.is_string()) res.push_back(v.get<std::string>());
  return res;
}

}  // namespace

// ---- installing and listing ----

namespace {

// The outermost folder of `dir` and its parents that does not exist yet, or
// no value when `dir` exists.
std::optional<fs::path> firstMissing(const fs::path& dir) {
  std::optional<fs::path> missing;
  std::error_code ec;
  // Walks upward and remembers the last folder found missing. With only /u present,
  // /u/data/imagesets/x gives /u/data, so removing that one folder undoes the whole chain.
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing = p;
    // The parent of a root path is the root itself; without this break a missing root would loop
    // forever.
    if (p == p.parent_path()) break;
  }
  return missing;
}

}  // namespace

std::optional<std::string> unpackImageset(const fs::path& zip, const fs::path& prjdir, const EnvLookup& env) {
  std::optional<fs::path> target;
  std::string result;
  {
    // The inner block ends this ZipFile before extractZip opens the archive by its path; only the
    // target and the result outlive it.
    ZipFile zf(zip);
    auto names = zf.namelist();
    // The match is on the full member name, so a data file inside a subfolder of the zip does not
    // make it an image set.
    if (std::find(names.begin(), names.end(), SetDataFile) != names.end()) {
      auto data = parseObject(zf.read(std::string(SetDataFile)), zip.string() + ": " + std::string(SetDataFile));
      if (!data) return std::nullopt;
      const json* id = member(data, "id");
      result = id && id->is_string() ? id->get<std::string>() : "Unknown";
      if (!isPlainFolderName(result)) {
        MW_WARNING(logger(), "Image set id '" + result + "' is no folder name: " + zip.string() + " not installed");
        return std::nullopt;
      }
      target = imageSetsDir(env) / result;
    } else if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return isImageFile(n); })) {
      // The result stays empty here, which tells the caller that pictures were unpacked and no set
      // was installed.
      target = prjdir / "local" / "figures";
    }
  }
  if (!target) return std::nullopt;
  // A refused or failed archive leaves nothing behind: the folders made for
  // it go again (an empty set folder would be listed as installed).
  std::optional<fs::path> made = firstMissing(*target);
  // The missing folder has to be determined before extractZip creates anything. When the target
  // already existed, made has no value and nothing is removed, so an earlier installation's folder
  // is kept.
  auto undo = [&] {
    std::error_code ec;
    if (made) fs::remove_all(*made, ec);
  };
  try {
    extractZip(zip, *target);
  } catch (const fs::filesystem_error& e) {
    undo();
    MW_WARNING(logger(), std::string(e.what()) + ": " + zip.string() + " not installed");
    return std::nullopt;
  } catch (...) {
    // Other errors, such as a rejected member, still reach the caller, but only after the new
    // folders are gone.
    undo();
    throw;
  }
  return result;
}

fs::path imageSetsDir(const EnvLookup& env) { return userDataDir(env) / "imagesets"; }

std::optional<std::vector<std::string>> getImageSets(const EnvLookup& env) {
  fs::path dir = imageSetsDir(env);
  if (!markweft::isDir(dir)) return std::nullopt;
  std::vector<std::string> res;
  std::error_code ec;
  // The error_code forms keep iteration from throwing; an error ends the loop and the names
  // gathered so far are returned.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) res.push_back(it->path().filename().string());
  std::sort(res.begin(), res.end());
  return res;
}

// ---- references with a sortable tag ----

namespace {

// Running chapter starts of the books with 1 to 998 chapters, in table order,
// and the start of the last of them.
struct ChapterStarts {
  std::map<std::string, int, std::less<>> start;
  int last = 0;
};

const ChapterStarts& chapterStarts() {
  // Each accepted book starts where the previous one ended: books of 50, 40 and 27 chapters start
  // at 0, 50 and 90. Books with no usable chapter count are skipped and take up no numbers, and a
  // repeated book keeps its first start.
  static const ChapterStarts table = [] {
    ChapterStarts t;
    int next = 0;
    for (const auto& bk : allbooks()) {
      auto c = chaps().getptr(bk);
      if (!c || t.start.contains(bk)) continue;
      auto n = markweft::parseAsciiInt(*c);
      if (!n || *n < 1 || *n > 998) continue;
      t.start[bk] = next;
      t.last = next;
      next += static_cast<int>(*n);
    }
    return t;
  }();
  return table;
}

// Exactly 64 characters, one per six-bit value, in ascending character order so that comparing
// tags as strings compares the numbers. Reordering them would break the sort in filterImages.
constexpr std::string_view TagAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz|~";
constexpr std::string_view SubverseMarks = "!@#$%^&*()";

}  // namespace

std::string TagableRef::astag() const {
  const auto& starts = chapterStarts();
  auto it = book ? starts.start.find(*book) : starts.start.end();
  // A missing or unnumbered book counts from 0, like the first book of the table.
  int bookstart = it == starts.start.end() ? 0 : it->second;
  int ch = std::max(chapter.value_or(0), 0);
  int vs = std::max(verse.value_or(0), 0);
  int c, v;
  // A verse has seven bits in the tag, too few for the 176 verses of this psalm. The rest moves to
  // another chapter number: verse 127 becomes 1 and verse 176 becomes 50.
  if (book == "PSA" && ch == 119 && vs > 126) {
    c = starts.last + 2;
    v = vs - 126;
  } else {
    c = bookstart + ch;
    // 127 is the largest seven-bit value; without the cap, verse 128 would wrap round to 0.
    v = std::min(vs, 127);
  }
  std::string res;
  if (subverse && subverse->size() == 1 && (*subverse)[0] >= 'a' && (*subverse)[0] <= 'j')
    res += SubverseMarks[(*subverse)[0] - 'a'];
  // Packs eleven bits of chapter and seven of verse into three six-bit digits; the middle one
  // holds the low five chapter bits and the top verse bit. For c = 51 and v = 70 the digits are 1,
  // 19 * 2 + 1 = 39 and 6, giving "1d6".
  res += TagAlphabet[(c >> 5) & 63];
  res += TagAlphabet[((v >> 6) & 1) + (c & 31) * 2];
  res += TagAlphabet[v & 63];
  return res;
}

int TagableRef::numverses() const {
  if (verse) return 1;
  auto vrs = effectiveVersification();
  if (!vrs || !book) return 0;
  auto it = vrs->vnums.find(*book);
  if (it == vrs->vnums.end() || it->second.empty()) return 0;
  // The counts are running totals with the start value at index 0. With 0, 31, 56, chapter 2 has
  // 56 - 31 = 25 verses and the whole book 56.
  const auto& counts = it->second;
  if (!chapter) return counts.back() - counts.front();
  int n = *chapter;
  // Keeps both n and n - 1 inside the list; chapter 0 and chapters past the end cover no verses.
  if (n < 1 || n >= static_cast<int>(counts.size())) return 0;
  return counts[n] - counts[n - 1];
}

markweft::ParseOptions tagableOptions() {
  markweft::ParseOptions opts;
  // The parser creates its references through this factory, which is what lets firstRef() downcast
  // them to TagableRef.
  opts.factory = [] { return std::make_shared<TagableRef>(); };
  return opts;
}

// ---- a set's data ----

std::vector<std::string> ImageSet::sets() const {
  auto res = texts(member(images, "sets"));
  std::sort(res.begin(), res.end());
  return res;
}

std::vector<std::string> ImageSet::imageIds() const {
  std::vector<std::string> res;
  std::error_code ec;
  // A missing "images" folder sets ec at once, so the result is empty rather than an exception.
  for (fs::directory_iterator it(folder / "images", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The id is the file name without its extension, so x.jpg and x.tif together list x twice.
    if (it->is_regular_file(ec) && hasExtension(name, {".jpg", ".tif"})) res.push_back(it->path().stem().string());
  }
  std::sort(res.begin(), res.end());
  return res;
}

std::vector<std::string> ImageSet::refs(std::string_view id) const {
  return texts(member(member(member(images, "images"), id), "refs"));
}

double ImageSet::pop(std::string_view id) const {
  const json* p = member(member(member(images, "images"), id), "pop");
  return p && p->is_number() ? p->get<double>() : 0.0;
}

std::string ImageSet::title(std::string_view id) const {
  const json* t = member(member(langdata, id), "title");
  return t && t->is_string() ? t->get<std::string>() : std::string();
}

std::vector<std::string> ImageSet::keywords(std::string_view id) const {
  return texts(member(member(langdata, id), "kwds"));
}

ImageSet readImageSet(std::string name, fs::path folder, const std::optional<std::string>& illustrations,
                      const std::optional<std::string>& langdata) {
  ImageSet set{.name = std::move(name), .folder = std::move(folder), .images = std::nullopt, .langdata = std::nullopt};
  // Uses set.name because the parameter of that name has already been moved from.
  if (illustrations) set.images = parseObject(*illustrations, set.name + ": " + std::string(SetDataFile));
  if (langdata) set.langdata = parseObject(*langdata, set.name + ": language data");
  return set;
}

std::optional<ImageSet> loadImageSet(const std::string& name, std::string_view lang, const EnvLookup& env) {
  if (!isPlainFolderName(name)) return std::nullopt;
  fs::path folder = imageSetsDir(env) / name;
  if (!markweft::isDir(folder)) return std::nullopt;
  auto langtext = readText(folder / ("lang_" + markweft::lower(lang) + ".json"));
  // The English file steps in only when the requested one is absent. A file that exists but holds
  // no JSON object leaves the set without language data.
  if (!langtext) langtext = readText(folder / "lang_en.json");
  return readImageSet(name, folder, readText(folder / SetDataFile), langtext);
}

// ---- narrowing and ordering ----

std::set<std::string> keywordFilter(std::string_view text) {
  std::set<std::string> res;
  for (const auto& w : markweft::split(text)) res.insert(markweft::lower(w));
  return res;
}

markweft::RefList parseRefRange(std::string_view text, ViewModel& view) {
  if (markweft::isBlank(text)) return {};
  try {
    return markweft::RefList(text, tagableOptions());
  } catch (const markweft::Error& e) {
    view.doError(_("References must only use 3 letter book codes, etc."), std::string(e.what()));
    // filterImages reads an empty list as no reference filter, so after the error message an
    // unreadable range narrows nothing.
    return {};
  }
}

namespace {

// The first reference of a reference text, or none when it cannot be read.
std::shared_ptr<const TagableRef> firstRef(const std::string& text) {
  // Unreadable text is answered with null instead of an error, so one bad entry in a set's data
  // does not stop filtering or ordering.
  try {
    markweft::RefList list(text, tagableOptions());
    if (list.empty()) return nullptr;
    auto first = list.first();
    if (auto tagged = std::dynamic_pointer_cast<const TagableRef>(first)) return tagged;
    return std::make_shared<TagableRef>(*first);
  } catch (const markweft::Error&) {
    return nullptr;
  }
}

bool passesKeywords(const ImageSet& set, const std::string& id, const std::set<std::string>& words) {
  // Without language data there is nothing to compare, so the filter lets every image through
  // instead of hiding them all.
  if (words.empty() || !set.langdata) return true;
  // Keywords are compared whole, the title word by word, and both need an exact match after
  // lowering: "boat" finds the title "The Boat" but not "Boats".
  for (const auto& k : set.keywords(id))
    if (words.contains(markweft::lower(k))) return true;
  for (const auto& w : markweft::split(set.title(id)))
    if (words.contains(markweft::lower(w))) return true;
  return false;
}

}  // namespace

std::vector<std::string> filterImages(const ImageSet& set, const std::vector<std::string>& ids,
                                      const ImageFilter& filter) {
  struct Kept {
    std::string id;
    double pop;
    std::string place;
  };
  std::vector<Kept> kept;
  for (const auto& id : ids) {
    if (!filter.artists.empty() && !filter.artists.contains(markweft::lower(markweft::cpSlice(id, 0, 2)))) continue;
    if (!passesKeywords(set, id, filter.keywords)) continue;
    std::shared_ptr<const TagableRef> place;
    if (!filter.refs.empty()) {
      for (const auto& text : set.refs(id)) {
        auto r = firstRef(text);
        if (!r) continue;
        bool inside = std::any_of(filter.refs.begin(), filter.refs.end(),
                                  [&](const markweft::ItemPtr& e) { return e && e->contains(*r); });
        // The first reference inside the range also becomes the sort place, so an image with
        // several references is ordered by the one that matched, not by the first one listed.
        if (inside) {
          place = r;
          break;
        }
      }
      if (!place) continue;
    }
    // With a reference filter every kept image has a tag, and without one none has, so tags and
    // "zzzz" keys do not meet in one sort. Without the filter the order is therefore by id.
    kept.push_back({id, filter.byPopularity ? set.pop(id) : 0.0, place ? place->astag() : "zzzz" + id});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    // Popularity sorts ascending, so a value of 2 comes before 5. When it was not asked for, all
    // values are 0.0 and the place alone decides.
    return a.pop != b.pop ? a.pop < b.pop : a.place < b.place;
  });
  std::vector<std::string> res;
  for (auto& k : kept) res.push_back(std::move(k.id));
  return res;
}

}  // namespace vellumix

namespace vellumix {

// ---- what the picker shows ----

namespace {

std::optional<std::string> artistOf(const nlohmann::json& copyrights, std::string_view code) {
  const json* cr = member(&copyrights, "copyrights");
  const json* a = member(member(cr, code), "artist");
  if (a && a->is_string()) return a->get<std::string>();
  return std::nullopt;
}

std::string seriesOf(std::string_view id) { return markweft::lower(markweft::cpSlice(id, 0, 2)); }

}  // namespace

std::vector<ArtistRow> artistRows(const ImageSet& set, const nlohmann::json& copyrights) {
  std::vector<ArtistRow> rows;
  // The code is looked up in lower case but shown in upper case, whatever its spelling in the set
  // data.
  for (const auto& code : set.sets())
    rows.push_back({false, markweft::upper(code), artistOf(copyrights, markweft::lower(code)).value_or(_("Unknown"))});
  return rows;
}

ImageInfo imageInfo(const ImageSet& set, std::string_view id, const nlohmann::json& copyrights) {
  ImageInfo info;
  info.idArtist = std::string(id);
  if (auto artist = artistOf(copyrights, seriesOf(id))) info.idArtist += ", " + *artist;
  if (set.langdata) {
    info.desc = set.title(id);
    info.keywords = markweft::join(set.keywords(id), ", ");
  }
  if (set.images) {
    std::string refs = markweft::join(set.refs(id), "; ");
    // Every ":0" of the texts goes, in one pass (verse 0 stands for the chapter).
    for (std::size_t at = 0; (at = refs.find(":0", at)) != std::string::npos;) refs.erase(at, 2);
    info.refs = refs;
  }
  return info;
}

void ImageSelection::toggle(const ImageSet& set, const std::string& id, bool on) {
  // Removal is ignored as well, so the selection stays as it was when the set has no language
  // data.
  if (!set.langdata) return;
  if (!on) {
    items_.erase(id);
    return;
  }
  SelectedImage item{id, std::nullopt, set.title(id)};
  auto refs = set.refs(id);
  // The text is stored as it stands and parsed later by ordered(), which places an unreadable one
  // among the images without a reference.
  if (!refs.empty()) item.ref = refs.front();
  // Keyed by id, so selecting an image again replaces its entry instead of adding a second.
  items_[id] = std::move(item);
}

std::vector<SelectedImage> ImageSelection::ordered() const {
  struct Keyed {
    bool noref;
    long long place;
    std::string sub;
    const SelectedImage* item;
  };
  std::vector<Keyed> keyed;
  for (const auto& [id, item] : items_) {
    auto r = item.ref ? firstRef(*item.ref) : nullptr;
    keyed.push_back({!r, r ? r->bcv() : 0, r ? r->subverse.value_or("") : "", &item});
  }
  // False sorts before true, which puts images without a reference last; these share place 0 and
  // an empty subverse, so their ids decide. The item pointers refer into items_, which does not
  // change during the call.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.noref, a.place, a.sub, a.item->id) < std::tie(b.noref, b.place, b.sub, b.item->id);
  });
  std::vector<SelectedImage> res;
  for (const auto& k : keyed) res.push_back(*k.item);
  return res;
}

std::string ImageSelection::statusLine() const {
  std::vector<std::string> ids;
  for (const auto& item : ordered()) ids.push_back(item.id);
  std::string res = markweft::join(ids, ", ");
  // The space belongs to the id list: an empty selection reads "(0 images selected)", two images
  // read "ab1, ab2 (2 images selected)" when untranslated.
  if (!res.empty()) res += ' ';
  return res + "(" + std::to_string(items_.size()) + " " + _("images selected") + ")";
}

}  // namespace vellumix
