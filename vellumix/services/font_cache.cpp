// The private fontconfig file and the process-wide font cache.
//
// The cache's maps are kept consistent under lock_, which is held only for
// the map access itself: never while the loader is awaited, a program runs or
// a font file is read.  Faces of added folders always win over fc-list faces
// of the same family and style (folderFaces_ records them), and fccache_
// holds fc-list entries only.
#include <algorithm>
#include <cstdlib>

#include "markweft/datadir.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_paths.h"

namespace fs = std::filesystem;

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.font"); }

// Rank of a style name; Medium ranks with Regular.
std::optional<int> styleRank(const std::string& style) {
  // Medium shares rank 1 with Regular, so callers treat the two as equals. A name outside this
  // table gives nullopt, and each caller picks its own substitute rank: 0 or 10 in stylefilter, 5
  // in fill_cbstore.
  static const std::map<std::string, int> styles_order = {
      {"Regular", 1}, {"Bold", 2}, {"Italic", 3}, {"Bold Italic", 4}, {"Medium", 1}};
  auto it = styles_order.find(markweft::title(style));
  if (it == styles_order.end()) return std::nullopt;
  return it->second;
}

// Compares the lower-cased end of the path, so "A.TTF" matches ".ttf". The extensions passed in
// must be lower case themselves.
bool endsWithFontExt(const std::string& path, std::initializer_list<const char*> exts) {
  std::string low = markweft::lowerAscii(path);
  for (const char* e : exts) {
    std::string_view ext(e);
    // The size test has to come first: for a path shorter than the extension the unsigned
    // subtraction would wrap round.
    if (low.size() >= ext.size() && low.compare(low.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

// A face whose style names speak of its width (DejaVu's "Condensed Bold") is
// a variant of the normal face; it must not take the normal face's place.
bool isWidthVariant(const std::vector<std::string>& styles) {
  // One matching name is enough, and the match is by substring, so "SemiCondensed Bold" counts as
  // well.
  for (auto& s : styles) {
    std::string low = markweft::lowerAscii(s);
    for (const char* w : {"condensed", "narrow", "compressed", "expanded", "extended"})
      if (low.find(w) != std::string::npos) return true;
  }
  return false;
}

// Splits fontconfig's escaped value text at unescaped `sep` and removes the
// escaping backslashes.
std::vector<std::string> splitEscaped(const std::string& s, char sep) {
  // Starts with one empty element, so the result is never empty and callers may take [0] even for
  // an empty text. With ',' as separator, "A\,B,C" gives "A,B" and "C".
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as an ordinary character.
    if (s[i] == '\\' && i + 1 < s.size()) {
      out.back() += s[++i];
    } else if (s[i] == sep) {
      out.emplace_back();
    } else {
      out.back() += s[i];
    }
  }
  return out;
}


// A variable that is set but empty counts as unset and yields the default.
std::string envOr(const EnvLookup& env, const char* name, const std::string& dflt) {
  auto v = env(name);
  return v && !v->empty() ? *v : dflt;
}

// The disabled rule that would hide variable fonts (both templates keep it
// in a comment).
#define VARIABLE_RULE                              \
  "        <rejectfont>\n"                         \
  "            <pattern>\n"                        \
  "                <patelt name=\"variable\">\n"   \
  "                    <bool>true</bool>\n"        \
  "                </patelt>\n"                    \
  "            </pattern>\n"                       \
  "        </rejectfont>\n"

// Used for normal runs: besides the listed folders it pulls in the system's and the user's own
// fontconfig files, and hides .woff fonts.
const char* const fontconfig_template = R"(<?xml version="1.0"?>
<fontconfig>
    {fontsdirs}
    <dir prefix="xdg">fonts</dir>
    <cachedir prefix="xdg">fontconfig</cachedir>
    <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
    <include ignore_missing="yes" prefix="xdg">fontconfig/conf.d</include>
    <include ignore_missing="yes" prefix="xdg">fontconfig/fonts.conf</include>
    <selectfont>
        <rejectfont>
            <glob>*.woff</glob>
        </rejectfont>
        <!--
)" VARIABLE_RULE R"(        -->
    </selectfont>
</fontconfig>
)";

// Has no includes, so the fonts found depend on the listed folders alone and not on the machine's
// own configuration. Must keep the {fontsdirs} mark, which fontsconfText replaces without checking
// that it was found.
const char* const fontconfig_template_nofc = R"(<?xml version="1.0"?>
<fontconfig>
    {fontsdirs}
    <!--
    <selectfont>
)" VARIABLE_RULE R"(    </selectfont>
    -->
</fontconfig>
)";

}  // namespace

std::string fontsconfText(const std::vector<std::string>& dirs, bool nofc) {
  std::vector<std::string> elems;
  // With prefix "cwd" fontconfig resolves a relative folder against the working directory of the
  // program reading the file, not against the place of the file.
  for (auto& d : dirs) elems.push_back("<dir prefix=\"cwd\">" + markweft::usfmToUsxEscapes(d) + "</dir>");
  std::string text = nofc ? fontconfig_template_nofc : fontconfig_template;
  std::string::size_type at = text.find("{fontsdirs}");
  // 11 is the length of "{fontsdirs}". The join string repeats the template's indent of four
  // spaces for the second and later elements.
  return text.replace(at, 11, markweft::join(elems, "\n    "));
}

// Returns two different things: the path of the written fonts.conf, or, when archivedir is set,
// the configuration text itself. The order of dirs is the order of the elements in the text.
std::string writefontsconf(const FontsConfOptions& options) {
  const auto& [extras, archivedir, testsuite, confdir, env] = options;
#if defined(_WIN32)
  const bool windows = true;
#else
  const bool windows = false;
#endif
  std::vector<std::string> dirs;
  fs::path folder;
  // An archive gets both the Windows and the Unix folders, since this and the later non-Windows
  // branch both run for it. The folder chosen here is then overwritten, which does no harm because
  // an archive returns before folder is used.
  if (windows || archivedir) {
    dirs.push_back((fs::path(envOr(env, "LOCALAPPDATA", "/")) / "Microsoft" / "Windows" / "Fonts").string());
    dirs.push_back((fs::path(envOr(env, "WINDIR", "/")) / "Fonts").string());
    folder = fs::path(envOr(env, "LOCALAPPDATA", "/")) / "Korvane" / "vellumix";
  }
#if defined(__APPLE__)
  dirs.push_back("/System/Library/Fonts");
  dirs.push_back("/Library/Fonts");
  dirs.push_back("~/Library/Fonts");
#endif
  if (!windows || archivedir) {
    if (!testsuite) dirs.push_back("/usr/share/fonts");
    folder = fs::path(envOr(env, "HOME", "/")) / ".config" / "vellumix";
  }
  dirs.push_back("../../../shared/fonts");
  if (archivedir) dirs.push_back("fonts");
  if (!archivedir) {
    // The first existing candidate wins and goes to the front of the list. In a test run none is
    // looked for, so the "fonts" folder under the current directory is appended instead.
    std::optional<fs::path> own;
    if (!testsuite) {
      fs::path pkg = markweft::dataDir();
      for (const fs::path& c : {pkg.parent_path() / "fonts", pkg.parent_path().parent_path() / "fonts",
                                pkg.parent_path().parent_path().parent_path() / "fonts",
                                fs::path("/usr/share/quillset/fonts")}) {
        std::error_code ec;
        if (fs::exists(c, ec)) {
          own = fs::absolute(c).lexically_normal();
          break;
        }
      }
    }
    if (own)
      dirs.insert(dirs.begin(), own->string());
    else
      dirs.push_back((fs::current_path() / "fonts").string());
  }
  if (extras)
    for (auto& e : *extras) {
      std::error_code ec;
      // Folders that are empty names or do not exist are dropped silently. The rest are made
      // absolute, so they no longer depend on the reader's working directory.
      if (!e.empty() && fs::exists(e, ec)) dirs.push_back(fs::absolute(e).lexically_normal().string());
    }
  // An explicit confdir beats the per-user folder of either platform.
  if (confdir) folder = *confdir;
  std::string text = fontsconfText(dirs, testsuite);
  if (archivedir) return text;  // an archive's text: nothing is written
  fs::create_directories(folder);
  fs::path file = folder / "fonts.conf";
  // The same text as last time is not written again: a program reading the
  // file meanwhile (fc-list of another run) never finds it cut short.
  std::error_code ec;
  // The cheap size comparison comes first, so the old file is read only when it could be equal. A
  // missing file sets ec and falls through to the write.
  if (fs::file_size(file, ec) == text.size() && !ec) {
    try {
      if (markweft::readFileBytes(file.string()) == text) return file.string();
    } catch (const std::exception&) {
      // (unreadable) written again below, where a failure is reported
    }
  }
  ownErrors([&] { markweft::writeFileBytes(file, text); });
  return file.string();
}

// ---------------------------------------------------------------------------

TTFontCache::TTFontCache(bool nofclist, EnvOverrides env, std::optional<fs::path> listCache)
    : env_(std::move(env)), listCache_(std::move(listCache)) {
  // With nofclist no thread is started, and the maps stay empty until addFontDir or runFcCache
  // fills them.
  if (!nofclist) startLoader();
}

// The thread uses this object's maps, and destroying a std::thread that is still joinable would
// end the program, so it must be joined first.
TTFontCache::~TTFontCache() { wait(); }

void TTFontCache::startLoader() {
  // Set before the thread starts, so that a get() right after construction already sees it and
  // waits.
  busy_ = true;
  loader_ = std::thread([this] {
    // Nothing may escape a thread: a failure is kept and reported.
    try {
      loadFcList();
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> g(lock_);
      loadError_ = e.what();
      MW_ERROR(logger(), std::string("Listing the installed fonts failed: ") + e.what());
    }
  });
}

void TTFontCache::wait() {
  // joinLock_ lets several threads call wait() at once: one joins, the others block and then find
  // nothing joinable. A caller must not hold lock_, which the loader needs to finish. The id test
  // keeps the loader from joining itself.
  std::lock_guard<std::mutex> g(joinLock_);
  if (loader_.joinable() && loader_.get_id() != std::this_thread::get_id()) loader_.join();
}

// Keeps the names of the highest rank present, plus those without a rank, which count as 10.
// {"Regular", "Bold", "Fett"} has bar 2 and gives {"Bold", "Fett"}. If no name has a rank the list
// comes back unchanged.
std::vector<std::string> TTFontCache::stylefilter(const std::vector<std::string>& styles) {
  int bar = 0;
  for (auto& s : styles) bar = std::max(bar, styleRank(s).value_or(0));
  if (bar == 0) return styles;
  std::vector<std::string> out;
  for (auto& s : styles)
    if (styleRank(s).value_or(10) >= bar) out.push_back(s);
  return out;
}

// Takes one line such as "/f/a.ttf: DejaVu Sans:style=Bold" and enters path "/f/a.ttf" under
// family "DejaVu Sans", style "Bold". Returns false, with nothing entered, if no font path or no
// family can be found.
bool TTFontCache::addFcListLine(const std::string& raw) {
  std::string line = markweft::strip(raw);
  if (line.find(": ") == std::string::npos || line.ends_with(":")) return false;
  // The path is raw text and may itself hold ": "; it ends with the font's
  // extension.  The description after it is fontconfig's escaped text.
  std::size_t sep = std::string::npos;
  for (std::size_t p = line.find(": "); p != std::string::npos; p = line.find(": ", p + 1))
    if (endsWithFontExt(line.substr(0, p), {".ttf", ".otf", ".ttc"})) {
      sep = p;
      break;
    }
  if (sep == std::string::npos) return false;
  std::string path = line.substr(0, sep);
  std::string desc = line.substr(sep + 2);
  std::string famtext = desc, styletext;
  // Without a ":style=" part styletext stays empty and the face is entered under the style "",
  // which get() accepts for Regular.
  if (auto at = desc.rfind(":style="); at != std::string::npos) {
    famtext = desc.substr(0, at);
    styletext = desc.substr(at + 7);
  }
  // Only the first of several comma-separated family names is used as the key.
  std::string family = markweft::strip(splitEscaped(famtext, ',')[0]);
  if (family.empty()) return false;
  std::vector<std::string> styles;
  for (auto& s : splitEscaped(styletext, ',')) styles.push_back(markweft::strip(s));
  // Judged on all the names, before stylefilter can drop the one that speaks of the width.
  bool variant = isWidthVariant(styles);
  for (auto& s : stylefilter(styles)) enter(family, s, path, variant);
  return true;
}

// Records a face in fcload_, the listing in progress, and in cache_ unless a folder face holds
// that place. A normal face replaces a variant whichever comes first; between two of the same kind
// the later line wins.
void TTFontCache::enter(const std::string& family, const std::string& style, const std::string& path,
                        bool widthVariant) {
  std::lock_guard<std::mutex> g(lock_);
  auto key = std::make_pair(family, style);
  auto& slot = fcload_[family];
  if (slot.count(style) && widthVariant && !variants_.count(key)) return;  // the normal width stays
  slot[style] = path;
  if (widthVariant)
    variants_.insert(key);
  else
    variants_.erase(key);
  if (!folderFaces_.count(key)) cache_[family][style] = path;
}

// Fills fcload_ line by line and publishes it as fccache_ only at the end, so iscore() never sees
// a half-read listing. cache_ is filled as the lines arrive, which is why get() waits on busy_.
void TTFontCache::loadFcList(bool fresh) {
  {
    std::lock_guard<std::mutex> g(lock_);
    fcload_.clear();
    variants_.clear();
  }
  auto list = [this] {
    RunOptions opts;
    opts.env = env_;
    return checkoutput({"fc-list", ":file"}, "xetex", opts);
  };
  std::string out;
  if (listCache_) {
    std::error_code ec;
    std::optional<std::string> fingerprint = fcListFingerprint(env_, fs::current_path(ec));
    // A refresh asks fc-list again and keeps its new answer.
    if (fresh) fs::remove(*listCache_, ec);
    out = cachedFcList(*listCache_, fingerprint, list);
  } else {
    out = list();
  }
  for (auto& line : markweft::split(out, "\n")) {
    MW_LOG(logger(), 8, line);
    if (!addFcListLine(line) && !markweft::isBlank(line)) MW_DEBUG(logger(), "fc-list line not used: " + line);
  }
  std::lock_guard<std::mutex> g(lock_);
  // Tests cache_, not fcload_: faces already added from a folder are enough to avoid the error.
  if (cache_.empty()) {
    // An empty list is no failure of fc-list's, but nothing can print.
    std::string why = "fc-list listed no fonts";
    if (!markweft::isBlank(out)) why += ": " + markweft::strip(out);
    loadError_ = why;
    MW_INFO(logger(), "FClist failed: " + *loadError_);
  }
  fccache_ = fcload_;
  busy_ = false;
}

// Waits for a running listing, then tries the style as given, then in lower case. A missing or
// empty style means "Regular", which also accepts "" and "Book".
std::optional<std::string> TTFontCache::get(const std::string& name, const std::optional<std::string>& style) {
  if (busy_) wait();
  std::lock_guard<std::mutex> g(lock_);
  auto fam = cache_.find(name);
  if (fam == cache_.end()) return std::nullopt;
  const auto& styles = fam->second;
  std::string st = style && !style->empty() ? *style : "Regular";
  std::vector<std::string> tries = {st, markweft::lowerAscii(st)};
  // DejaVu and others name their regular face "Book".
  if (st == "Regular") tries.insert(tries.end(), {"", "Book", "book"});
  for (auto& t : tries)
    if (auto it = styles.find(t); it != styles.end()) return it->second;
  if (auto at = st.find("Oblique"); at != std::string::npos) {
    std::string it = st;
    it.replace(at, 7, "Italic");
    if (auto f = styles.find(markweft::lowerAscii(it)); f != styles.end()) return f->second;
  }
  return std::nullopt;
}

// Tells whether the fc-list listing has the face, ignoring added folders. Unlike get() it does not
// wait, so it answers from the last completed listing.
bool TTFontCache::iscore(const std::string& name, const std::optional<std::string>& style) const {
  std::lock_guard<std::mutex> g(lock_);
  auto fam = fccache_.find(name);
  if (fam == fccache_.end()) return false;
  std::string st = style && !style->empty() ? *style : "Regular";
  if (fam->second.count(st)) return true;
  if (st == "Regular" && fam->second.count("Book")) return true;
  if (auto at = st.find("Oblique"); at != std::string::npos) {
    st.replace(at, 7, "Italic");
    return fam->second.count(st) > 0;
  }
  return false;
}

// With noadd the folder is scanned but not recorded in fontpaths_; runFcCache uses this to replay
// folders already there. Problems are returned as texts and also logged.
std::vector<std::string> TTFontCache::addFontDir(const std::string& path, bool noadd) {
  if (!noadd) {
    std::lock_guard<std::mutex> g(lock_);
    fontpaths_.push_back(path);
  }
  std::vector<std::string> problems;
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(path, ec))
    if (endsWithFontExt(e.path().filename().string(), {".ttf", ".otf", ".ttc"})) files.push_back(e.path());
  if (ec) {
    problems.push_back("Cannot list the font folder " + path + ": " + ec.message());
    MW_WARNING(logger(), problems.back());
    return problems;
  }
  // Directory order is unspecified. Sorting makes the result repeatable: of two files with the
  // same family and style, the later name wins.
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    // Built from path as the caller gave it, so that removeFontDir, called with the same path, can
    // recognise the file as lying directly in it.
    std::string file = (fs::path(path) / f.filename()).string();
    TTFont::Ptr font;
    try {
      font = TTFont::get(std::nullopt, "", file);
    } catch (const std::exception& e) {
      // One bad file must not keep the others (or the project) from opening.
      problems.push_back("Cannot read font file " + file + ": " + e.what());
      MW_WARNING(logger(), problems.back());
      continue;
    }
    std::lock_guard<std::mutex> g(lock_);
    cache_[font->family][font->style] = file;
    // Marks the place as taken, so an fc-list line arriving later from the loader cannot overwrite
    // it.
    folderFaces_.insert({font->family, font->style});
  }
  return problems;
}

void TTFontCache::removeFontDir(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  // Removes one entry only; a folder added twice stays listed once.
  if (auto it = std::find(fontpaths_.begin(), fontpaths_.end(), path); it != fontpaths_.end()) fontpaths_.erase(it);
  for (auto fam = cache_.begin(); fam != cache_.end();) {
    for (auto st = fam->second.begin(); st != fam->second.end();) {
      std::string rel = saferelpath(st->second, path).value_or(st->second);
      std::replace(rel.begin(), rel.end(), '\\', '/');
      // A slash left in the relative path means the file is not directly in this folder, so the
      // face stays. When no relative path exists the full path is tested instead.
      if (rel.find('/') != std::string::npos) {
        ++st;
        continue;
      }
      folderFaces_.erase({fam->first, st->first});
      auto sys = fccache_.find(fam->first);
      // The folder face may have hidden an installed one. That one comes back from fccache_; only
      // a face without such a fallback is erased.
      if (sys != fccache_.end() && sys->second.count(st->first)) {
        st->second = sys->second.at(st->first);
        ++st;
      } else {
        st = fam->second.erase(st);
      }
    }
    fam = fam->second.empty() ? cache_.erase(fam) : std::next(fam);
  }
}

// Rebuilds everything in order: font caches on disk, a fresh listing, then the recorded folders on
// top.
void TTFontCache::runFcCache() {
  // The first loader must be done, or it would fill the same maps while they are cleared and
  // reloaded here.
  wait();
  RunOptions opts;
  opts.env = env_;
  checkoutput({"fc-cache"}, "xetex", opts);
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> g(lock_);
    cache_.clear();
    // Must be cleared together with cache_, or enter() would keep holding back installed faces for
    // folder files that are gone.
    folderFaces_.clear();
    folders = fontpaths_;
  }
  loadFcList(true);
  for (auto& f : folders) addFontDir(f, true);
}

// Works on a copy, so lock_ is not held while the rows are built. A family gets 700 only if it has
// all four basic styles under exactly these names.
void TTFontCache::fill_liststore(RowList& ls) {
  FontMap snapshot = cache();
  ls.clear();
  for (auto& [family, styles] : snapshot) {
    bool complete = styles.count("Regular") && styles.count("Bold") && styles.count("Italic") &&
                    styles.count("Bold Italic");
    ls.append({family, static_cast<long long>(complete ? 700 : 400)});
  }
}

void TTFontCache::fill_cbstore(const std::string& name, RowList& cbs) {
  FontMap snapshot = cache();
  cbs.clear();
  auto fam = snapshot.find(name);
  if (fam == snapshot.end()) return;
  std::vector<std::string> styles;
  for (auto& kv : fam->second) styles.push_back(kv.first);
  // Orders by rank, then by name; styles without a rank count as 5 and come last. {"Book", "Bold",
  // "Regular", "Medium"} becomes Medium, Regular, Bold, Book.
  std::stable_sort(styles.begin(), styles.end(), [](const std::string& a, const std::string& b) {
    int ra = styleRank(a).value_or(5), rb = styleRank(b).value_or(5);
    return ra != rb ? ra < rb : a < b;
  });
  for (auto& s : styles) cbs.append({s.empty() ? std::string("Regular") : s});
}

FontMap TTFontCache::cache() const {
  std::lock_guard<std::mutex> g(lock_);
  return cache_;
}
FontMap TTFontCache::fccache() const {
  std::lock_guard<std::mutex> g(lock_);
  return fccache_;
}
std::vector<std::string> TTFontCache::fontpaths() const {
  std::lock_guard<std::mutex> g(lock_);
  return fontpaths_;
}
// Does not wait for the loader, so an empty result is final only after wait().
std::optional<std::string> TTFontCache::loadError() const {
  std::lock_guard<std::mutex> g(lock_);
  return loadError_;
}

// ---------------------------------------------------------------------------

namespace {
std::mutex& instanceLock() {
  static std::mutex m;
  return m;
}
// Function-local static, created on first use. The pointer may be read or set only while
// instanceLock() is held.
std::unique_ptr<TTFontCache>& instance() {
  static std::unique_ptr<TTFontCache> c;
  return c;
}
}  // namespace

fs::path fcListCacheFile(const EnvLookup& env) { return userCacheDir(env) / "vellumix" / "fc-list.txt"; }

// Creates the cache on the first call; later calls return the same object and ignore both
// arguments.
TTFontCache& initFontCache(bool nofclist, EnvOverrides env) {
  std::lock_guard<std::mutex> g(instanceLock());
  if (!instance()) instance() = std::make_unique<TTFontCache>(nofclist, std::move(env), fcListCacheFile());
  return *instance();
}

TTFontCache& getfontcache() { return initFontCache(); }

// The nofclist argument matters only if this call is the one that creates the cache.
std::vector<std::string> cachepath(const std::string& path, bool nofclist) {
  return initFontCache(nofclist).addFontDir(path);
}

// Does not create a cache just to remove something from it. The instance lock is released before
// the work starts, so other callers are not held up.
void cacheremovepath(const std::string& path) {
  TTFontCache* c;
  {
    std::lock_guard<std::mutex> g(instanceLock());
    c = instance().get();
  }
  if (c) c->removeFontDir(path);
}

// Refreshes the existing cache and returns it, or returns null, with nothing run, if none was
// created yet.
TTFontCache* fccache() {
  TTFontCache* c;
  {
    std::lock_guard<std::mutex> g(instanceLock());
    c = instance().get();
  }
  if (c) c->runFcCache();
  return c;
}

// Only waits for the loader thread; the cache itself stays usable afterwards.
void endFontCache() {
  TTFontCache* c;
  {
    std::lock_guard<std::mutex> g(instanceLock());
    c = instance().get();
  }
  if (c) c->wait();
}

std::string installedDefaultFont(const std::string& hostFont,
                                 const std::function<bool(const std::string&)>& installed) {
  if (installed(hostFont)) return hostFont;
  for (std::string_view standIn : DefaultFontStandIns)
    if (installed(std::string(standIn))) return std::string(standIn);
  return hostFont;
}

}  // namespace vellumix
