// The publication archive: one zip with what rebuilds the open publication
// elsewhere.  Its configuration names the archived files by path variables or
// member names, never by paths of the machine that made it; the view model
// gets its own settings back once the archived configuration is written.
#include <algorithm>
#include <sstream>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

// Every file below the folder, sorted by path (listing order is not fixed).
std::vector<fs::path> filesBelowSorted(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

// The files directly in the folder, sorted by name.
std::vector<fs::path> filesInSorted(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string nameOf(const fs::path& p) { return p.filename().string(); }

// The paths a path field holds.
std::vector<fs::path> pathsOf(const PathValue& v) {
  std::vector<fs::path> out;
  if (const auto* one = std::get_if<Path>(&v); one && !one->empty()) out.push_back(one->path());
  if (const auto* list = std::get_if<std::vector<Path>>(&v))
    for (const auto& p : *list)
      if (!p.empty()) out.push_back(p.path());
  return out;
}

// A decoration or inclusion: its switch and the path field of its file(s).
struct ArchivedPdf {
  std::string_view switchId;
  std::string_view field;
};
constexpr ArchivedPdf archivedPdfs[] = {
    {"c_inclPageBorder", "pageborder"},   {"c_inclSectionHeader", "sectionheader"},
    {"c_inclEndOfBook", "endofbook"},     {"c_inclVerseDecorator", "versedecorator"},
    {"c_inclFrontMatter", "FrontPDFs"},   {"c_inclBackMatter", "BackPDFs"},
    {"c_applyWatermark", "watermarks"},
};

// Gives a model its settings and path fields back when it goes out of scope.
class SettingsRestore {
 public:
  explicit SettingsRestore(ViewModel& m) : m_(m) {}
  ~SettingsRestore() {
    for (auto it = settings_.rbegin(); it != settings_.rend(); ++it) m_.set(it->first, it->second, {.mod = false});
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) m_.setPathField(it->first, it->second);
  }
  SettingsRestore(const SettingsRestore&) = delete;
  SettingsRestore& operator=(const SettingsRestore&) = delete;
  void set(const std::string& id, SettingValue v) {
    settings_.emplace_back(id, m_.get(id));
    m_.set(id, std::move(v), {.mod = false});
  }
  void setField(const std::string& field, PathValue v) {
    fields_.emplace_back(field, m_.pathField(field));
    m_.setPathField(field, std::move(v));
  }

 private:
  ViewModel& m_;
  std::vector<std::pair<std::string, SettingValue>> settings_;
  std::vector<std::pair<std::string, PathValue>> fields_;
};

}  // namespace

std::string runtexShell(const std::string& cfg, const std::vector<std::string>& texfiles) {
  std::vector<std::string> lines = {"#!/bin/sh", "cd local/vellumix/" + cfg};
  for (const auto& t : texfiles)
    lines.push_back(
        "hyph_size=32749 stack_size=32768 FONTCONFIG_FILE=`pwd`/../../../fonts.conf TEXINPUTS=../../../src:. xetex " + t);
  return markweft::join(lines, "\n");
}

std::string runtexBatch(const std::string& cfg, const std::vector<std::string>& texfiles) {
  std::vector<std::string> lines = {
      "@echo off",
      "REM To run this batch script (in Windows) change the extension ",
      "REM from .txt to .bat and then type: runtex.bat <Enter>",
      "cd local\\\\vellumix\\\\" + cfg,
      "for %%i in (xetex.exe) do set truetex=%%~$PATH:i",
      "if \"%truetex%\" == \"\" set truetex=C:\\\\Program Files\\\\Vellumix\\\\vellumix\\\\xetex\\\\bin\\\\windows\\\\xetex.exe",
      "set FONTCONFIG_FILE=%cd%\\\\..\\\\..\\\\..\\\\fonts.conf",
      "set TEXINPUTS=.;%cd%\\\\..\\\\..\\\\..\\\\src\\\\;",
      "set hyph_size=32749",
      "set stack_size=32768"};
  for (const auto& t : texfiles) lines.push_back("if exist \"%truetex%\" \"%truetex%\" " + t);
  lines.push_back("cd ..\\..\\..");
  return markweft::join(lines, "\n");
}

bool ViewModel::_writearchive(ZipWriter& zf, const fs::path& ifile, const std::string& fname) {
  if (zf.contains(fname) || !markweft::isFile(ifile)) return false;
  return zf.addFile(fname, ifile);
}

ViewModel::ArchiveFiles ViewModel::_getArchiveFiles(std::vector<std::string> books, const std::optional<Project>& parent,
                                                    const std::optional<std::string>& parentcfg,
                                                    const std::optional<fs::path>& xdv) {
  ArchiveFiles af;
  if (!project || !cfgid) return af;
  const std::string prj = project->prjid;
  const fs::path prjdir = project->path;
  const fs::path printdir = project->printPath(cfgid);
  const std::string jobprj = parent ? parent->prjid : prj;
  const std::string jobcfg = parentcfg.value_or(*cfgid);
  auto list = [&](const fs::path& src, const std::string& member) { af.files.set(src.string(), member); };
  auto on = [&](std::string_view id) { return truthy(get(id, false)); };
  auto archiveSetting = [&](std::string id, SettingValue v) { af.settings.emplace_back(std::move(id), std::move(v)); };
  auto archiveField = [&](std::string field, PathValue v) { af.fields.emplace_back(std::move(field), std::move(v)); };
  // A file of this machine named by the project folder: ${prjdir}/<name>.
  auto inProject = [&](const fs::path& file) { return Path((prjdir / file.filename()).generic_string()); };

  // 1. The module and the books it refers to.
  if (bookScopeOf(textOf("r_book")) == BookScope::Module) {
    if (const auto* module = std::get_if<Path>(&pathField("moduleFile")); module && !module->empty()) {
      fs::path modfile = module->path();
      list(modfile, prj + "/" + nameOf(modfile));
      archiveSetting("btn_chooseBibleModule", "${prjdir}/" + nameOf(modfile));
      archiveField("moduleFile", inProject(modfile));
      archiveSetting("lb_bibleModule", nameOf(modfile));
      if (markweft::isFile(modfile)) {
        try {
          for (const auto& bk : get_usfms().moduleBookRefs(modfile)) books.push_back(bk);
        } catch (const Error& e) {
          MW_WARNING(logger(), std::string("The module's books are not archived: ") + e.what());
        }
      }
    }
  }
  // 2. The books, INT, and their interlinear glosses.
  books.push_back("INT");
  const bool interlinear = on("c_interlinear");
  const std::string lang = textOf("t_interlinearLang");
  std::set<std::string> archivedBooks;
  for (const auto& bk : books) {
    archivedBooks.insert(bk);
    if (auto src = getBookSrcPath(bk)) list(*src, prj + "/" + nameOf(*src));
    if (interlinear) {
      std::string rel = "Interlinear_" + lang + "/Interlinear_" + lang + "_" + bk + ".xml";
      list(prjdir / rel, prj + "/" + rel);
    }
  }
  // 3. The pictures of the archived books, found as the job finds them, go
  // to the job project's figures; the custom figure folder gives way to them.
  if (picinfos && picinfos->loaded() && !picinfos->empty()) {
    std::vector<std::string> bks(archivedBooks.begin(), archivedBooks.end());
    for (const auto& f : picinfos->figureFiles(bks, on("c_exclusiveFiguresFolder")))
      list(f, jobprj + "/local/figures/" + nameOf(f));
  }
  if (on("c_useCustomFolder")) {
    archiveSetting("btn_selectFigureFolder", "${prjdir}/figures");
    archiveField("customFigFolder", Path((prjdir / "figures").generic_string()));
    archiveSetting("c_useCustomFolder", false);
  }
  // 4. The cross-reference list, by its place in the archived project.
  if (const auto* xr = std::get_if<Path>(&pathField("customXRfile")); xr && !xr->empty()) {
    list(xr->path(), prj + "/" + nameOf(xr->path()));
    archiveSetting("btn_selectXrFile", "${prjdir}/" + nameOf(xr->path()));
    archiveField("customXRfile", inProject(xr->path()));
  }
  // 5. The fonts the typeset output used, and the pictures it placed (by
  // their place in the print folder, where XeTeX ran) not listed yet.
  std::set<std::string> fonts;
  if (xdv && markweft::isFile(*xdv)) {
    try {
      XdvFileNames used = parts_.xdvFiles(*xdv);
      fonts = std::move(used.fonts);
      for (const auto& pic : used.pics) {
        fs::path src = fs::path(pic).is_absolute() ? fs::path(pic) : xdv->parent_path() / pic;
        src = src.lexically_normal();
        if (!af.files.contains(src.string())) list(src, jobprj + "/local/figures/" + nameOf(src));
      }
    } catch (const Error& e) {
      MW_WARNING(logger(), std::string("No fonts or pictures from the XDV file: ") + e.what());
    }
  }
  // 6. Decorations and included PDFs.
  for (const auto& pdf : archivedPdfs) {
    if (!on(pdf.switchId)) continue;
    for (const auto& f : pathsOf(pathField(pdf.field))) list(f, prj + "/shared/vellumix/" + nameOf(f));
  }
  // 7. The fonts of the settings and styles, into the job's fonts folder.
  fonts.merge(getallfonts());
  if (xdv) archiveSetting("c_usesysfonts", false);
  for (const auto& f : fonts) list(f, jobprj + "/local/vellumix/" + jobcfg + "/fonts/" + nameOf(f));
  // 8. The project's font mappings.
  for (const auto& f : filesInSorted(prjdir / "shared/fonts/mappings"))
    if (nameOf(f) != ".uuid") list(f, prj + "/shared/fonts/mappings/" + nameOf(f));
  // 9. Style images move into the archive's figures folder, which the
  // archived stylesheet names from the print folder.
  {
    auto styles = styleEditor->clone();
    for (const auto& mkr : styles->allStyles()) {
      for (const char* key : {"bgimage", "fgimage"}) {
        SettingValue v = styles->getval(mkr, key);
        if (v.isNone()) continue;
        std::string file = markweft::strip(settingText(v));
        if (file.empty()) continue;
        fs::path src = fs::path(file).is_absolute() ? fs::path(file) : printdir / file;
        list(src, prj + "/figures/" + nameOf(src));
        styles->setval(mkr, key, "../../../figures/" + nameOf(src), false);
      }
    }
    std::ostringstream sty;
    styles->output_ownfile(sty);
    af.texts.emplace_back(prj + "/shared/vellumix/" + *cfgid + "/vellumix.sty", sty.str());
  }
  // 10. The configuration folder and the project's shared settings folder.
  const fs::path cfgdir = project->srcPath(cfgid);
  for (const auto& f : filesBelowSorted(cfgdir)) {
    fs::path rel = f.lexically_relative(cfgdir);
    if (rel == "vellumix.cfg" || rel == "vellumix.sty") continue;
    list(f, prj + "/shared/vellumix/" + *cfgid + "/" + rel.generic_string());
  }
  for (const auto& f : filesInSorted(prjdir / "shared/vellumix")) list(f, prj + "/shared/vellumix/" + nameOf(f));
  // 11. Project files that settings switch on.
  if (on("c_useCustomSty")) list(prjdir / "custom.sty", prj + "/custom.sty");
  if (on("c_useFolioproofChanges")) list(prjdir / "FolioproofChanges.txt", prj + "/FolioproofChanges.txt");
  if (on("c_strongsShowInText"))
    for (const char* f : {"TermRenderings.xml", "WordAnalyses.xml"}) list(prjdir / f, prj + "/" + f);
  list(prjdir / "picChecks.txt", prj + "/picChecks.txt");
  // 12. The lexicon, the processing script and the host settings.
  if (interlinear) list(prjdir / "Lexicon.xml", prj + "/Lexicon.xml");
  if (const auto* script = std::get_if<Path>(&pathField("customScript")); script && !script->empty()) {
    list(script->path(), prj + "/" + nameOf(script->path()));
    archiveSetting("btn_selectScript", (prjdir / nameOf(script->path())).generic_string());
    archiveField("customScript", inProject(script->path()));
  }
  if (auto settings = _getLmoSettings())
    for (const auto& [full, bare] : settings->getArchiveFiles()) list(full, prj + "/" + bare);
  return af;
}

void ViewModel::_archiveAdd(ZipWriter& zf, const std::vector<std::string>& books, const std::optional<Project>& parent,
                            const std::optional<std::string>& parentcfg, const std::optional<fs::path>& xdv) {
  if (!project || !cfgid) return;
  ArchiveFiles af = _getArchiveFiles(books, parent, parentcfg, xdv);
  for (const auto& [member, text] : af.texts)
    if (!zf.contains(member)) zf.add(member, text);
  for (const auto& [src, member] : af.files) _writearchive(zf, src, member);
  SettingsRestore restore(*this);
  for (const auto& [id, v] : af.settings) restore.set(id, v);
  for (const auto& [field, v] : af.fields) restore.setField(field, v);
  const std::string prj = project->prjid;
  std::string member = prj + "/shared/vellumix/" + (cfgid->empty() ? "" : *cfgid + "/") + "vellumix.cfg";
  if (!zf.contains(member)) zf.add(member, createConfig().write());
}

void ViewModel::_archiveSupportAdd(ZipWriter& zf, const std::vector<std::string>& texfiles) {
  const std::string prj = project->prjid;
  if (auto code = getfontcache().get("Source Code Pro", "Regular"))
    _writearchive(zf, *code, prj + "/shared/fonts/" + nameOf(*code));
  zf.add(prj + "/fonts.conf", writefontsconf({.archivedir = true}));
  zf.add(prj + "/runtex.sh", runtexShell(*cfgid, texfiles), {.stored = true, .unixMode = 0755, .epochTime = true});
  zf.add(prj + "/runtex.txt", runtexBatch(*cfgid, texfiles));
}

std::optional<fs::path> ViewModel::createArchive(const std::optional<fs::path>& filename) {
  if (!project || !cfgid) return std::nullopt;
  const fs::path printdir = project->printPath(cfgid);
  fs::path fpath = filename ? *filename : printdir / "vellumixArchive.zip";
  if (markweft::lower(fpath.extension().string()) != ".zip") fpath += ".zip";
  std::unique_ptr<ZipWriter> zf;
  try {
    // The default place is the print folder, which a configuration that
    // never printed does not have yet.
    if (!filename) fs::create_directories(printdir);
    zf = std::make_unique<ZipWriter>(fpath);
  } catch (const std::exception& e) {
    // Why the file cannot be made, as the system says it (a folder that
    // cannot be written, a full disk, a missing folder).
    doError("Error: Cannot create Archive!", e.what());
    return std::nullopt;
  }
  // 2. The job in archive mode prepares the books and the TeX file.
  tempFiles.clear();
  auto job = parts_.printJob(*this, {.scriptsdir = scriptsdir, .macrosdir = scriptsdir, .args = args, .inArchive = true});
  job->nothreads = true;
  JobOutcome outcome = job->doit({.noview = true, .noaction = true});
  int res = outcome.kind == JobOutcome::Kind::Finished ? job->wait() : 1;
  auto inPrintFolder = [&](const fs::path& p) { return p.is_absolute() ? p : printdir / p; };

  // 3. The XDV file, and the PDF and report made from it.
  std::optional<fs::path> xdv;
  std::vector<std::string> extra;
  for (const auto& t : tempFiles)
    if (t.ends_with(".xdv")) {
      xdv = inPrintFolder(t);
      break;
    }
  if (xdv) {
    for (const char* ext : {".pdf", ".html"}) {
      fs::path name = fs::path(xdv->filename()).replace_extension(ext);
      for (const fs::path& dir : {xdv->parent_path(), xdv->parent_path().parent_path()})
        if (markweft::isFile(dir / name)) {
          extra.push_back((dir / name).string());
          break;
        }
    }
  }

  // 4. This view, then 5. each secondary view.
  auto books = getBooks().value_or(std::vector<std::string>{});
  _archiveAdd(*zf, books, std::nullopt, std::nullopt, xdv);
  const std::string prj = project->prjid;
  for (const auto& code : polyglots.keys()) {
    std::shared_ptr<ViewModel> view = diglotViews.get(code).value_or(nullptr);
    if (!view) {
      try {
        view = createDiglotView(code);
      } catch (const Error& e) {
        MW_WARNING(logger(), "Column " + code + " is not archived: " + e.what());
      }
    }
    if (!view) continue;
    view->_archiveAdd(*zf, books, *project, *cfgid);
    _writearchive(*zf, printdir / ("diglot" + code + ".sty"), prj + "/diglot" + code + ".sty");
  }

  // 6. The job's files, by their place in the project.
  std::vector<std::string> texfiles;
  std::vector<std::string> jobfiles = tempFiles;
  jobfiles.insert(jobfiles.end(), job->picfiles.begin(), job->picfiles.end());
  jobfiles.insert(jobfiles.end(), extra.begin(), extra.end());
  for (const auto& t : jobfiles) {
    fs::path p = inPrintFolder(t);
    if (markweft::isFile(p))
      _writearchive(*zf, p, prj + "/" + p.lexically_relative(project->path).generic_string());
    else
      console() << p.string() << "\n";
  }
  for (const auto& t : tempFiles)
    if (t.ends_with(".tex")) texfiles.push_back(fs::path(t).filename().string());
  // 7. The macro package, then the support members.
  for (const auto& f : filesBelowSorted(scriptsdir)) {
    std::string ext = markweft::lower(f.extension().string());
    if ((ext == ".tex" || ext == ".sty" || ext == ".tec") && f.filename() != "usfm.sty")
      _writearchive(*zf, f, prj + "/src/" + f.lexically_relative(scriptsdir).generic_string());
  }
  _archiveSupportAdd(*zf, texfiles);
  zf->close();
  if (res != 0) doError("Warning: The print job failed, and so the archive is incomplete");
  finished();
  return fpath;
}

}  // namespace vellumix
