// The publication archive: one zip with what rebuilds the open publication
// elsewhere.  Its configuration names the archived files by path variables or
// member names, never by paths of the machine that made it.
#include <algorithm>

#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/app/ini.h"
#include "vellumix/app/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no defined order, so the paths are sorted to give the archive a
// repeatable member order. A missing directory gives an empty list, and an error during the walk
// ends it with the files found so far, because increment takes an error code instead of throwing.
std::vector<fs::path> filesBelowSorted(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

// A missing source is skipped without a message, so callers can offer files that a project may not
// have.
void addIfFile(ZipWriter& zw, const std::string& name, const fs::path& src) {
  if (markweft::isFile(src)) zw.addFile(name, src);
}

}  // namespace

// The script expects to start in the unpacked project folder. It moves three levels down, which is
// why fonts.conf and src are reached through ../../.. on the xetex lines.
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

// Returns the path of the written zip, or nothing when no project or configuration is open or the
// zip cannot be created. A failed print job still yields a path, after a warning.
std::optional<fs::path> ViewModel::createArchive(const std::optional<fs::path>& filename) {
  if (!project || !cfgid) return std::nullopt;
  fs::path fpath = filename ? *filename : fs::path(project->printPath(cfgid)) / "vellumixArchive.zip";
  // The suffix is appended, not substituted: "out" becomes "out.zip" and "a.b" becomes "a.b.zip",
  // while "X.ZIP" stays as it is.
  if (markweft::lower(fpath.extension().string()) != ".zip") fpath += ".zip";
  std::unique_ptr<ZipWriter> zw;
  try {
    // Opening the zip comes before the print job, so a locked file is reported without waiting for
    // a print.
    zw = std::make_unique<ZipWriter>(fpath);
  } catch (const FileAccessError&) {
    doError("Error: Cannot create Archive!", "The ZIP file seems to be open in another program.");
    return std::nullopt;
  }
  // The job in archive mode prepares the books and the TeX file.
  tempFiles.clear();
  // The job appends the names of its files to tempFiles, which was emptied just before so that the
  // list holds this run's files alone.
  auto job = parts_.printJob(*this, {.scriptsdir = scriptsdir, .macrosdir = scriptsdir, .args = args, .inArchive = true});
  job->nothreads = true;
  int res = 0;
  JobOutcome outcome = job->doit({.noview = true, .noaction = true});
  // A job that did not reach Finished is not waited for and counts as failed.
  res = outcome.kind == JobOutcome::Kind::Finished ? job->wait() : 1;

  const std::string prj = project->prjid;
  const fs::path prjdir = project->path;
  const fs::path cfgdir = project->srcPath(cfgid);
  // Books and INT.
  auto books = getBooks().value_or(std::vector<std::string>{});
  books.push_back("INT");
  for (const auto& bk : books)
    if (auto src = getBookSrcPath(bk)) addIfFile(*zw, prj + "/" + src->filename().string(), *src);

  // The configuration as archived: its script by path variable, its
  // cross-reference list by member name.
  {
    // Puts both fields back when the block ends, also when an exception leaves it, so the member
    // names and moved paths set below last just long enough for createConfig to write them.
    struct Restore {
      ViewModel& m;
      SettingValue xr;
      PathValue script;
      ~Restore() {
        m.set("btn_selectXrFile", xr, {.mod = false});
        m.setPathField("customScript", script);
      }
    } restore{*this, get("btn_selectXrFile"), pathField("customScript")};
    if (std::string xr = settingText(restore.xr); !xr.empty() && markweft::isFile(xr)) {
      std::string member = prj + "/" + fs::path(xr).filename().string();
      addIfFile(*zw, member, xr);
      set("btn_selectXrFile", member, {.mod = false});
    }
    if (const auto* script = std::get_if<Path>(&pathField("customScript")); script && !script->empty()) {
      addIfFile(*zw, prj + "/" + script->path().filename().string(), script->path());
      // Placing the script directly under the project folder lets the configuration write it by
      // variable: a script at /x/fix.sh is archived as ${prjdir}/fix.sh.
      setPathField("customScript", Path((prjdir / script->path().filename()).generic_string()));
    }
    std::string cfgmember = prj + "/shared/vellumix/" + (cfgid->empty() ? "" : *cfgid + "/") + "vellumix.cfg";
    zw->add(cfgmember, createConfig().write());
  }
  // The configuration folder and the shared folder.
  for (const auto& f : filesBelowSorted(cfgdir)) {
    fs::path rel = f.lexically_relative(cfgdir);
    // The adapted vellumix.cfg is already in the zip, and copying the one on disk would add a
    // second member of that name. Files of that name in subfolders are still copied.
    if (rel == "vellumix.cfg") continue;
    zw->addFile(prj + "/shared/vellumix/" + *cfgid + "/" + rel.generic_string(), f);
  }
  std::error_code ec;
  // Not recursive: files lying directly in the shared folder are taken, and the folders of other
  // configurations stay out.
  for (const auto& e : fs::directory_iterator(prjdir / "shared/vellumix", ec))
    if (e.is_regular_file(ec)) zw->addFile(prj + "/shared/vellumix/" + e.path().filename().string(), e.path());
  for (const char* f : {"Settings.xml", "BookNames.xml", "lmoxSettings.xml", "picChecks.txt"})
    addIfFile(*zw, prj + "/" + f, prjdir / f);
  for (const auto& e : fs::directory_iterator(prjdir, ec))
    if (e.path().extension() == ".ldml") addIfFile(*zw, prj + "/" + e.path().filename().string(), e.path());

  // The job's files.
  std::vector<std::string> texfiles;
  std::vector<std::string> extra = tempFiles;
  extra.insert(extra.end(), job->picfiles.begin(), job->picfiles.end());
  for (const auto& t : extra) {
    // Relative names are taken from the print folder, but the member name is relative to the
    // project, so the unpacked tree has the same layout.
    fs::path p = fs::path(t).is_absolute() ? fs::path(t) : fs::path(project->printPath(cfgid)) / t;
    if (markweft::isFile(p))
      zw->addFile(prj + "/" + p.lexically_relative(prjdir).generic_string(), p);
    else
      console() << p.string() << "\n";
    // The bare file name is enough because both scripts first change to the configuration's folder
    // under local.
    if (t.ends_with(".tex")) texfiles.push_back(p.filename().string());
  }
  // The macro package.
  for (const auto& f : filesBelowSorted(scriptsdir)) {
    std::string ext = markweft::lower(f.extension().string());
    if ((ext == ".tex" || ext == ".sty" || ext == ".tec") && f.filename() != "usfm.sty")
      zw->addFile(prj + "/src/" + f.lexically_relative(scriptsdir).generic_string(), f);
  }
  // Mode 0755 carries the execute permission, so the script can be run directly after unpacking on
  // Unix.
  zw->add(prj + "/runtex.sh", runtexShell(*cfgid, texfiles), {.stored = true, .unixMode = 0755, .epochTime = true});
  zw->add(prj + "/runtex.txt", runtexBatch(*cfgid, texfiles));
  zw->close();
  // Reported after close, so the user is left with a complete zip file holding whatever could be
  // gathered.
  if (res != 0) doError("Warning: The print job failed, and so the archive is incomplete");
  finished();
  return fpath;
}

}  // namespace vellumix
