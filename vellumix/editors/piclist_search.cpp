// The image search: for each picture, the best image file in the project's
// figure folders, a chosen folder and the installed image sets, by
// extension rank and then by size; and the destinations the print job gives
// the found files.  Symbolic links are followed, each folder is entered at
// most once per walk (by its canonical path), so a link cycle ends.
#include <algorithm>
#include <map>
#include <system_error>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_files.h"

namespace fs = std::filesystem;

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.piclist"); }

// Rank for an extension missing from extensions_. Lower ranks win, so a listed type replaces a
// current file of an unlisted one.
constexpr int unranked = 10000;

std::string lowerExt(const fs::path& p) {
  // The text after the last dot counts: "a.b.TIF" gives "tif", a name without a dot gives "".
  std::string name = p.filename().string();
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : markweft::lowerAscii(name.substr(dot + 1));
}

// The canonical form of a folder, or no value when it cannot be resolved.
std::optional<fs::path> canonicalDir(const fs::path& dir) {
  std::error_code ec;
  fs::path c = fs::canonical(dir, ec);
  if (ec || !fs::is_directory(c, ec)) return std::nullopt;
  return c;
}

// Visits `root` and the folders below it top-down, following symbolic
// links; `fn` gets each folder and the files directly in it (sorted by
// name).  A folder reached twice (a link cycle, two links to one folder) is
// visited once.
void walkTree(const fs::path& root, const std::function<void(const fs::path&, const std::vector<fs::path>&)>& fn,
              bool recurse = true) {
  std::set<fs::path> visited;
  std::vector<fs::path> todo{root};
  while (!todo.empty()) {
    fs::path dir = todo.back();
    todo.pop_back();
    auto canon = canonicalDir(dir);
    if (!canon || !visited.insert(*canon).second) continue;
    std::vector<fs::path> files, dirs;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      // Each entry has its own error code: an entry that cannot be examined is skipped, while a
      // failed increment sets ec and ends the listing with the files gathered so far.
      std::error_code sec;
      if (it->is_directory(sec))
        dirs.push_back(it->path());
      else if (it->is_regular_file(sec))
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    fn(dir, files);
    // Pushed in reverse so that the folder first by name is popped first. The order of the walk
    // decides between files that rank and size leave equal.
    if (recurse)
      for (auto d = dirs.rbegin(); d != dirs.rend(); ++d) todo.push_back(*d);
  }
}

bool folderHasEntries(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  return !ec && it != fs::directory_iterator();
}

}  // namespace

void Piclist::build_searchlist(const std::optional<fs::path>& figFolder, bool exclusive, std::string_view imgorder,
                               bool lowres) {
  srchlist_.clear();
  std::set<fs::path> seen;
  auto add = [&](const fs::path& p) {
    auto canon = canonicalDir(p);
    if (canon && seen.insert(*canon).second) srchlist_.push_back(p);
  };
  // The chosen folder goes first and is listed even if it does not exist; getFigureSources then
  // skips it. Its canonical path enters seen so that a project folder leading to the same place is
  // not listed twice.
  if (figFolder) {
    srchlist_.push_back(*figFolder);
    if (auto canon = canonicalDir(*figFolder)) seen.insert(*canon);
  }
  if (!prjdir_.empty()) {
    for (const char* sub : {"local/figures", "local/Figures", "Local/figures", "Local/Figures", "figures", "Figures"}) {
      fs::path cand = prjdir_ / sub;
      if (!markweft::isDir(cand) || !folderHasEntries(cand)) continue;
      if (exclusive) {
        add(cand);
        continue;
      }
      walkTree(cand, [&](const fs::path& dir, const std::vector<fs::path>& files) {
        if (!files.empty()) add(dir);
      });
    }
  }
  // An imagesets_ that is set but holds no folder turns the image sets off; one that is not set
  // means the default folder in the user's data.
  fs::path sets = imagesets_ ? imagesets_->value_or(fs::path()) : userDataDir() / "imagesets";
  if (!sets.empty() && markweft::isDir(sets)) add(sets);

  extensions_.clear();
  static const markweft::Regex wordSep("[ ,;/<>]+");
  static const std::set<std::string> known = {"jpg", "jpeg", "png", "tif", "tiff", "bmp", "pdf"};
  int pos = 0;
  // The rank is the word's place in the order, unknown words counted: "gif tif png" gives tif 1
  // and png 2. A repeated word keeps its first rank. Types left out of the order are not searched,
  // and jpg does not bring in jpeg.
  for (const auto& w : wordSep.split(markweft::lowerAscii(imgorder))) {
    if (w.empty()) continue;
    if (known.count(w) && !extensions_.count(w)) extensions_[w] = pos;
    ++pos;
  }
  if (extensions_.empty()) {
    const char* const low[] = {"jpg", "jpeg", "png", "tif", "tiff", "bmp", "pdf"};
    const char* const high[] = {"tif", "tiff", "png", "jpg", "jpeg", "bmp", "pdf"};
    for (int i = 0; i < 7; ++i) extensions_[lowres ? low[i] : high[i]] = i;
  }
}

// The lists are built here only when one of them is empty; otherwise the folders and ranks of the
// last build stay in force, whatever opts says, so a caller who changes them rebuilds first. Each
// picture passed in is returned, found or not.
std::vector<Picture*> Piclist::getFigureSources(const FigureSearch& opts, std::vector<Picture*>* records) {
  std::vector<Picture*> recs = records ? *records : get_pics();
  if (srchlist_.empty() || extensions_.empty())
    build_searchlist(opts.figFolder, opts.exclusive, opts.imgorder, opts.lowres);
  auto filt = opts.filt ? opts.filt : [](std::string_view s) { return newBase(s); };
  std::map<std::string, std::vector<Picture*>> wanted;
  for (Picture* r : recs) {
    auto src = r->getOpt("src");
    if (!src || src->empty()) continue;
    if (opts.keys && !opts.keys->count(r->book())) continue;
    wanted[filt(*src)].push_back(r);
  }
  auto rankOf = [this](const std::string& ext) {
    auto it = extensions_.find(ext);
    return it == extensions_.end() ? unranked : it->second;
  };
  auto consider = [&](const fs::path& file) {
    std::string ext = lowerExt(file);
    if (!extensions_.count(ext)) return;
    // The same filter runs over both names, so by default a picture with vx00007b.jpg is met by
    // the file VX00007a.jpg: both give vx00007.
    auto it = wanted.find(filt(file.filename().string()));
    if (it == wanted.end()) return;
    int rank = rankOf(ext);
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    for (Picture* r : it->second) {
      auto current = r->getOpt(opts.key);
      // mode_ still holds the mode of the previous search, as it is set only after the walk. In
      // the same mode a picture with a destination keeps its file; in another the destination is
      // dropped and the file competes again.
      if (current && r->has("destfile")) {
        if (opts.mode == mode_) continue;
        r->erase("destfile");
      }
      bool take = !current;
      if (current) {
        int crank = rankOf(lowerExt(*current));
        std::error_code cec;
        auto csize = fs::file_size(*current, cec);
        if (cec) csize = 0;
        // At equal rank low resolution wants the smaller file and high the larger: of 5 and 16
        // bytes, 5 and 16. On equal sizes low resolution takes the later file and high keeps the
        // earlier one.
        take = rank < crank || (rank == crank && (opts.lowres ? size <= csize : size > csize));
      }
      if (take) r->set(opts.key, file.string());
    }
  };
  if (!wanted.empty())
    for (const auto& folder : srchlist_) {
      if (!markweft::isDir(folder)) continue;
      walkTree(
          folder, [&](const fs::path&, const std::vector<fs::path>& files) { std::for_each(files.begin(), files.end(), consider); },
          !opts.exclusive);
    }
  mode_ = opts.mode;
  return recs;
}

void Picture::set_destination(const DestCallback& fn, const std::optional<std::set<std::string>>& keys, bool cropme) {
  // A destination is kept while the crop setting stays the same; a changed setting asks fn again.
  if (flag(" crop") == cropme && has("destfile")) return;
  if (keys && !keys->count(book())) return;
  std::string id = newBase(get("src"));
  if (id.empty()) MW_WARNING(logger(), "src missing: " + str());
  auto srcpath = getOpt("srcpath");
  if (!srcpath) return;
  // The ending comes from the found file, not from src: X.JPG found as x.tif is proposed as x.tif.
  std::string ext = lowerExt(*srcpath);
  set("destfile", fn(*this, *srcpath, id + (ext.empty() ? "" : "." + ext)));
  set(" crop", cropme);
  // Media that is given but has no p disables the picture: "aw" does, absent or empty media does
  // not.
  auto media = getOpt("media");
  if (media && !media->empty() && media->find('p') == std::string::npos) set("disabled", true);
}

void Piclist::set_destinations(const Picture::DestCallback& fn, const std::optional<std::set<std::string>>& keys,
                               bool cropme) {
  for (auto* p : get_pics()) p->set_destination(fn, keys, cropme);
}

void Piclist::clear_destinations() {
  for (auto* p : get_pics()) p->erase("destfile");
}

void Piclist::clearSrcPaths() {
  build_searchlist();
  for (auto* p : get_pics()) {
    p->erase("srcpath");
    p->erase("destfile");
  }
}

std::vector<fs::path> Piclist::figureFiles(const std::vector<std::string>& bks, bool exclusive) {
  FigureSearch opts;
  if (!bks.empty()) opts.keys = std::set<std::string>(bks.begin(), bks.end());
  opts.exclusive = exclusive;
  build_searchlist(std::nullopt, exclusive);
  // A path from an earlier search would compete with the new finds and could survive, so it is
  // erased first for the chosen books.
  for (auto* p : get_pics())
    if (!opts.keys || opts.keys->count(p->book())) p->erase(opts.key);
  std::vector<fs::path> res;
  std::set<std::string> seen;
  // getFigureSources returns the pictures of other books too, hence the second test of keys. A
  // file shared by several pictures is listed once, in the order of the pictures.
  for (const Picture* p : getFigureSources(opts))
    if (opts.keys && !opts.keys->count(p->book())) continue;
    else if (auto path = p->getOpt("srcpath"); path && seen.insert(*path).second) res.emplace_back(*path);
  return res;
}

}  // namespace vellumix
