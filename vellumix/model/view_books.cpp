// The view model's book scope and the names of its output files.
//
// getBooks is the one place that turns the book choice (r_book, ecb_book,
// t_chapfrom, t_chapto, ecb_booklist, the module file) into book codes; the
// reference list it works out is remembered in `bookrefs` until the window
// clears it after the choice changed.
#include <cmath>

#include "markweft/numtext.h"
#include "markweft/reference.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace fs = std::filesystem;
namespace {

// A chapter setting as a whole number: empty gives `dflt`, a number is
// rounded to the nearest whole one (a half to the even one).
int chapterOf(const std::string& text, int dflt) {
  std::string t = markweft::strip(text);
  if (t.empty()) return dflt;
  auto n = markweft::parseFloat(t);
  if (!n || !std::isfinite(*n)) throw InvalidSettingError("Not a chapter number: '" + text + "'");
  return static_cast<int>(std::nearbyint(*n));
}

markweft::RefPtr chapterVerse(const std::string& bk, int chapter, int verse) {
  return std::make_shared<markweft::Ref>(markweft::RefFields{.book = bk, .chapter = chapter, .verse = verse});
}

// The range of one book from chapter `from` (verse 0) to chapter `to` (verse
// 200); when `to` lies before `from`, the chapter `to` alone.
markweft::ItemPtr chapterRange(const std::string& bk, int from, int to) {
  try {
    return markweft::RefRange::make(chapterVerse(bk, from, 0), chapterVerse(bk, to, 200));
  } catch (const markweft::InvalidValueError&) {
    if (from <= to) throw;
    return markweft::RefRange::make(chapterVerse(bk, to, 0), chapterVerse(bk, to, 200));
  }
}

bool holdsPathChar(std::string_view s) { return s.find_first_of("./\\") != std::string_view::npos; }

// `fname` with `suffix` put before its extension (from the last "."), then
// `ext`; a name without "." (or with the "." first) takes both at its end.
std::string withSuffix(const std::string& fname, const std::string& suffix, std::string_view ext) {
  auto dot = fname.rfind('.');
  if (dot == std::string::npos || dot == 0) return fname + suffix + std::string(ext);
  return fname.substr(0, dot) + suffix + fname.substr(dot) + std::string(ext);
}

fs::file_time_type mtimeOr(const fs::path& p, fs::file_time_type dflt) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  return ec ? dflt : t;
}

}  // namespace

BookScope bookScopeOf(std::string_view value) {
  if (value == "single") return BookScope::Single;
  if (value == "multiple") return BookScope::Multiple;
  if (value == "module") return BookScope::Module;
  return BookScope::Other;
}

// ---- settings as plain values ----

double ViewModel::numberOf(std::string_view wid, double dflt) {
  auto v = get(wid).toValue();
  return v ? asfloat(*v, dflt) : dflt;
}

std::string ViewModel::textOf(std::string_view wid) {
  SettingValue v = get(wid);
  return v.isNone() ? std::string() : settingText(v);
}

// ---- book scope ----

std::optional<std::vector<std::string>> ViewModel::getBooks(const BookQuery& q) {
  if (!project) return std::nullopt;
  BookScope scope = q.scope.value_or(bookScopeOf(textOf("r_book")));
  if (scope == BookScope::Module) {
    const auto* module = std::get_if<Path>(&pathField("moduleFile"));
    if (!module || module->empty() || !q.files) return std::vector<std::string>{};
    return std::vector<std::string>{module->str()};
  }
  if (scope != BookScope::Single && !q.local && bookrefs) return _bookrefsBooks(bookrefs, q.local);

  // Kept in the order written: the order of the list is the order of printing.
  markweft::ParseOptions listOpts;
  listOpts.bookranges = true;
  listOpts.sep = " ";
  markweft::RefList written(markweft::strip(textOf("ecb_booklist")), listOpts);

  if (scope == BookScope::Single || written.empty()) {
    std::string bk = textOf("ecb_book");
    if (bk.empty() || !getBookSrcPath(bk)) return std::vector<std::string>{};
    int from = chapterOf(textOf("t_chapfrom"), 0);
    int to = chapterOf(textOf("t_chapto"), 200);
    auto one = std::make_shared<markweft::RefList>(chapterRange(bk, from, to));
    if (!q.local) bookrefs = one;
    return std::vector<std::string>{bk};
  }
  if (scope != BookScope::Multiple) return std::vector<std::string>{};

  if (!q.local) bookrefs.reset();
  // FRT (and INT with section introductions) are left out book by book,
  // and nothing is merged across books: merged with their neighbours in book
  // order ("FRT GEN EXO" is one range FRT-EXO) they would take those books
  // with them, and books merged around a left-out one bring it back.  A
  // range written across books is taken book by book for the same reason.
  auto chosen = std::make_shared<markweft::RefList>();
  bool sectIntros = truthy(get("c_useSectIntros"));
  for (const auto& item : written) {
    std::vector<markweft::ItemPtr> pieces{item};
    if (item->first().book != item->last().book) pieces = markweft::RefList::bookrange(item);
    for (const auto& piece : pieces) {
      const auto& book = piece->first().book;
      if (book == "FRT") {
        switchFRTsettings();
        continue;
      }
      if (book == "INT" && sectIntros) continue;
      chosen->append(piece);
    }
  }
  chosen->simplify({.sort = false});
  return _bookrefsBooks(chosen, q.local);
}

std::vector<std::string> ViewModel::_bookrefsBooks(std::shared_ptr<markweft::RefList> bl, bool local) {
  std::vector<std::string> books;
  for (const auto& item : *bl) {
    std::string bk = item->first().book.value_or("");
    if (books.empty() || books.back() != bk) books.push_back(bk);
  }
  if (!local) bookrefs = std::move(bl);
  return books;
}

void ViewModel::switchFRTsettings() {
  auto frt = configFRT();
  if (frt && markweft::isFile(*frt) && !markweft::isBlank(markweft::readFileBytes(frt->string()))) return;
  // A front matter that could not be made is reported once, not on every
  // refresh of the title (which asks for the books each time).
  fs::path key = frt.value_or(fs::path());
  if (frtReported_ == key) return;
  doError(_("FRT must not be included in the list of books"),
          _("The 'Front Matter' option has now been enabled for you on the Peripherals page and the contents of "
            "Lumora's FRT book has been copied to the Vellumix settings location for this publication. It can be "
            "edited if needed on the View+Edit page."));
  bool made = generateFrontMatter(FrontMatterSource::Lumora);
  set("c_frontmatter", made);
  if (made)
    frtReported_.reset();
  else
    frtReported_ = key;
}

markweft::OrderedMap<std::string, fs::path> ViewModel::getAllBooks() {
  markweft::OrderedMap<std::string, fs::path> res;
  if (!project || project->prjid.empty()) return res;
  // Each book looked up as getBookSrcPath does, in one listing of each
  // folder.
  const std::string cfgdir = project->srcPath(cfgid);
  std::optional<markweft::FolderFiles> cfgFiles;
  if (!cfgdir.empty()) cfgFiles.emplace(cfgdir);
  const markweft::FolderFiles prjFiles(project->path);
  for (const auto& bk : allbooks()) {
    if (bk == "ZZZ") continue;
    const std::optional<std::string> fname = getBookFilename(bk);
    if (!fname) continue;
    if (cfgFiles && cfgFiles->isFile(*fname))
      res.set(bk, fs::path(cfgdir) / *fname);
    else if (prjFiles.isFile(*fname))
      res.set(bk, fs::path(project->path) / *fname);
  }
  const auto* module = std::get_if<Path>(&pathField("moduleFile"));
  if (module && !module->empty() && markweft::isFile(module->path())) res.set("MOD", module->path());
  return res;
}

std::set<std::string> ViewModel::getNewBooks() {
  std::set<std::string> res;
  if (!project) return res;
  fs::path printdir = project->printPath(cfgid);
  for (const auto& entry : getBooks().value_or(std::vector<std::string>{})) {
    fs::path src, copy;
    if (entry.find('.') != std::string::npos) {
      src = entry;
      copy = printdir / src.filename();
    } else {
      auto bksrc = getBookSrcPath(entry);
      auto draft = getDraftFilename(entry, "");
      if (!bksrc || !draft) continue;
      src = *bksrc;
      copy = printdir / *draft;
    }
    if (!markweft::isFile(src)) continue;
    if (mtimeOr(src, fs::file_time_type::min()) > mtimeOr(copy, fs::file_time_type::min())) res.insert(entry);
  }
  return res;
}

// ---- host settings and book files ----

std::shared_ptr<LumoraSettings> ViewModel::_getLmoSettings(const std::optional<std::string>& otherPrjid) {
  if (!otherPrjid || (project && *otherPrjid == project->prjid)) {
    if (!lmosettings && project) lmosettings = std::make_shared<LumoraSettings>(project->path);
    return lmosettings;
  }
  if (prjTree)
    if (auto other = prjTree->findProject(otherPrjid)) return std::make_shared<LumoraSettings>(other->path);
  return _getLmoSettings(std::nullopt);
}

std::optional<std::string> ViewModel::getBookFilename(const std::string& bk,
                                                      const std::optional<std::string>& otherPrjid) {
  if (bk.empty() || holdsPathChar(bk)) return std::nullopt;
  auto settings = _getLmoSettings(otherPrjid);
  if (!settings) return std::nullopt;
  std::string fname = settings->getBookFilename(bk);
  if (fname.empty()) return std::nullopt;
  return fname;
}

std::optional<fs::path> ViewModel::getBookSrcPath(const std::string& bk, const std::optional<std::string>& otherPrjid,
                                                  const Project* prj) {
  if (!prj && project) prj = &*project;
  if (!prj) return std::nullopt;
  auto fname = getBookFilename(bk, otherPrjid);
  if (!fname) return std::nullopt;
  // A copy of the book in the configuration's folder wins.
  std::string cfgdir = prj->srcPath(cfgid);
  if (!cfgdir.empty() && markweft::isFile(fs::path(cfgdir) / *fname)) return fs::path(cfgdir) / *fname;
  if (markweft::isFile(fs::path(prj->path) / *fname)) return fs::path(prj->path) / *fname;
  return std::nullopt;
}

std::shared_ptr<const markweft::Environment> ViewModel::getRefEnv(const markweft::EnvSettings& settings) {
  std::shared_ptr<const markweft::Environment> env;
  if (auto host = _getLmoSettings()) env = host->getRefEnvironment();
  if (!env) env = getScriptSnippet()->getrefenv(*this);
  if (!settings.empty()) return env->copy(settings);
  return env;
}

std::shared_ptr<const ScriptClass> ViewModel::getScriptSnippet() {
  if (auto cls = parts_.scriptClass(markweft::lower(textOf("fcb_script")))) return cls;
  static const auto generic = std::make_shared<const GenericScriptClass>();
  return generic;
}

// ---- output names ----

std::vector<std::string> ViewModel::baseTeXPDFnames(const std::optional<std::vector<std::string>>& bks, bool diff) {
  std::vector<std::string> books = bks ? *bks : getBooks({.files = true}).value_or(std::vector<std::string>{});
  if (books.empty()) return {""};
  std::string part;
  if (books.size() > 1)
    part = books.front() + "-" + books.back();
  else if (books.front().find('.') != std::string::npos)
    part = fs::path(books.front()).stem().string();  // a module file
  else
    part = books.front();
  std::string base = project ? project->prjid : std::string();
  if (cfgid) base += "_" + *cfgid;
  base += "_" + part + "_vlmx";
  if (diff) return {base, base + "_diff"};
  return {base};
}

std::string ViewModel::getPDFname(const std::optional<std::vector<std::string>>& bks, bool noext) {
  auto names = baseTeXPDFnames(bks);
  if (names.empty()) return "";
  std::string suffix;
  std::string format = textOf("fcb_outputFormat");
  for (const auto& [name, sfx] : _outputPDFtypes)
    if (name == format) suffix = sfx;
  std::string res = names.front();
  if (!noext && !suffix.empty()) res += "_" + suffix;
  return res + ".pdf";
}

std::optional<std::string> ViewModel::getDraftFilename(const std::string& bk, std::string_view ext) {
  auto fname = getBookFilename(bk);
  if (!fname) return std::nullopt;
  return withSuffix(*fname, "-" + cfgid.value_or("Default"), ext);
}

std::optional<std::string> ViewModel::getAdjListFilename(const std::string& bk, std::string_view ext) {
  auto fname = getBookFilename(bk);
  if (!fname) return std::nullopt;
  std::string suffix = "-" + cfgid.value_or("Default");
  if (truthy(get("c_diglot"))) suffix += "-diglot";
  return withSuffix(*fname, suffix, ext);
}

std::optional<std::string> ViewModel::getLocalTriggerFilename(const std::string& bk, std::string_view ext) {
  auto res = getDraftFilename(bk, ext);
  if (!res || diglotViews.empty()) return res;
  auto dot = res->find('.');
  if (dot != std::string::npos) res->insert(dot, "-diglot");
  return res;
}

}  // namespace vellumix
