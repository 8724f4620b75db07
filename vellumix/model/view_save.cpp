// Saving a configuration with its picture lists, picture checks, styles and
// adjustment lists; loading and generating the picture list.
//
// A locked configuration saves nothing of its own unless forced: neither its
// settings (writeConfig), nor its picture lists, styles or adjustment lists.
#include <sstream>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

constexpr std::string_view ConfigFile = "vellumix.cfg";

// A code whose view is null does not count as a secondary view.
bool hasSecondaryViews(const ViewModel& m) {
  for (const auto& [code, view] : m.diglotViews)
    if (view) return true;
  return false;
}

// The folder of the open configuration, made when missing.
fs::path configFolder(ViewModel& m) { return m.project->createConfigDir(*m.cfgid); }

}  // namespace

// The settings file is written even when nothing changed, and its old time is then put back. The
// adjustment lists go first because a list that was saved counts as a change too.
void ViewModel::saveConfig(bool force) {
  bool changedSince = isChanged;
  if (saveAdjlists(force)) changedSince = true;
  std::optional<fs::file_time_type> noted;
  if (project && cfgid) {
    std::string folder = project->srcPath(cfgid);
    std::error_code ec;
    if (!folder.empty()) {
      auto t = fs::last_write_time(fs::path(folder) / ConfigFile, ec);
      if (!ec) noted = t;
    }
  }
  // With no earlier file there is no time to restore. This also ensures that `noted` holds a value
  // wherever it is used below.
  if (!noted) changedSince = true;
  writeConfig(std::nullopt, force);
  if (!changedSince) {
    // The file keeps its time, so that a PDF made from it still counts as
    // newer than the configuration.
    std::error_code ec;
    fs::last_write_time(fs::path(project->srcPath(cfgid)) / ConfigFile, *noted, ec);
  }
  savePics(force);
  saveStyles(force);
  for (const auto& [code, view] : diglotViews) {
    // The caller's force is not handed on: a secondary view is saved with the default.
    if (!view || !view->isChanged) continue;
    view->saveConfig();
    view->changed(false);
  }
  changed(false);
}

// Answers whether a list was written. The loop does not stop at the first one, as the others have
// to be saved too.
bool ViewModel::saveAdjlists(bool force) {
  if (!force && configLocked()) return false;
  bool any = false;
  for (auto& [bk, list] : adjlists)
    if (list && list->save()) any = true;
  return any;
}

void ViewModel::saveStyles(bool force) {
  if (!project || !cfgid || !styleEditor) return;
  if (!force && configLocked()) return;
  fs::path folder = configFolder(*this);
  std::ostringstream text;
  styleEditor->output_ownfile(text);
  ownErrors([&] { writeFileIfChanged(folder / "vellumix.sty", text.str()); });
}

// False means refused: nothing is open, or the configuration is locked. True does not promise a
// list on disk.
bool ViewModel::savePics(bool force) {
  if (!project || !cfgid) return false;
  if (!force && configLocked()) return false;
  // A list that was never loaded is not written, since it would replace the saved one with
  // nothing.
  if (picinfos && picinfos->loaded()) {
    fs::path folder = configFolder(*this);
    // For example "WEBT-Default.piclist", and "WEBT-Default-diglot.piclist" when there are
    // secondary views.
    const std::string stem = project->prjid + "-" + *cfgid;
    picinfos->out(folder / (stem + ".piclist"));
    if (hasSecondaryViews(*this)) picinfos->out(folder / (stem + "-diglot.piclist"));
  }
  if (picChecksView) picChecksView->writeCfg(project->srcPath(), cfgid);
  return true;
}

void ViewModel::loadPics(const LoadPicsOptions& opts) {
  if (loadingConfig) return;
  // The list is made even when illustrations are off, so callers find an empty list and not a null
  // pointer.
  if (!picinfos)
    picinfos = parts_.pictureList(*this, hasSecondaryViews(*this));
  else if (opts.force)
    picinfos->clear(*this);
  if (!truthy(get("c_includeillustrations"))) return;
  // When this succeeds, neither the merging nor the window's request below takes place.
  if (picinfos->load_files(*this)) return;
  // The list was read from the books (and saved by the list itself).
  if (hasSecondaryViews(*this)) {
    for (const auto& [code, view] : diglotViews) {
      if (!view) continue;
      if (!view->picinfos) view->picinfos = view->parts().pictureList(*view, false);
      view->picinfos->load_files(*view);
      picinfos->merge(*view->picinfos, code, [this](const std::string& bk) { return mergeCaptions(bk); });
    }
  } else if (opts.mustLoad) {
    onGeneratePicListClicked();
  }
}

void ViewModel::generatePicList(const std::optional<std::vector<std::string>>& procbks) {
  auto allbooks = getAllBooks();
  // No list of books means all of them; an empty list means none.
  std::vector<std::string> bks = procbks ? *procbks : allbooks.keys();
  PictureList::ReadBooksOptions opts;
  opts.random = truthy(get("c_randomPicPosn"));
  opts.cols = truthy(get("c_doublecolumn")) ? 2 : 1;
  opts.sync = truthy(get("c_protectPicList", false));
  if (!picinfos) picinfos = parts_.pictureList(*this, hasSecondaryViews(*this));
  picinfos->read_books(bks, allbooks, opts);
  // Each view reads the same book ids from its own project. Its pictures are merged after the main
  // list has been read.
  for (const auto& [code, view] : diglotViews) {
    if (!view) continue;
    if (!view->picinfos) view->picinfos = view->parts().pictureList(*view, false);
    view->picinfos->read_books(bks, view->getAllBooks(), opts);
    picinfos->merge(*view->picinfos, code, [this](const std::string& bk) { return mergeCaptions(bk); });
  }
  updatePicList(procbks);
}

// Looks for the id inside the list's text: with "FRT BAK GLO", "GLO" is found and answers false,
// "MAT" is not and answers true.
bool ViewModel::mergeCaptions(const std::string& bk) {
  std::string serial = settingText(get("s_diglotSerialBooks", std::string("FRT BAK GLO")));
  return serial.find(bk) == std::string::npos;
}

// The result belongs to adjlists, so the pointer is good only while its entry stays. Null means
// that no file name could be made.
AdjustmentList* ViewModel::get_adjlist(const std::string& bk) {
  if (auto it = adjlists.find(bk); it != adjlists.end()) return it->second.get();
  if (!project || !cfgid) return nullptr;
  auto fname = getAdjListFilename(bk);
  auto tname = getLocalTriggerFilename(bk);
  if (!fname || !tname) return nullptr;
  std::string folder = project->srcPath(cfgid);
  // When srcPath gives nothing, the path is put together from the project's shared folder.
  fs::path cfgdir = folder.empty() ? fs::path(project->path) / project->shareddir / *cfgid : fs::path(folder);
  AdjListSpec spec;
  spec.centre = 100;
  // Five percent to either side of the centre: 95 and 105.
  spec.lowdiff = spec.centre * 0.95;
  spec.highdiff = spec.centre * 1.05;
  spec.file = cfgdir / "AdjLists" / *fname;
  spec.triggerFile = fs::path(project->printPath(cfgid)) / *tname;
  auto list = parts_.adjustmentList(spec);
  // A missing file is no error; the new list is kept without having read anything.
  if (markweft::isFile(*spec.file)) list->readAdjlist(*spec.file);
  MW_DEBUG(logger(), "Adjustment list for " + bk + ": " + spec.file->string());
  // Taken before the move, which leaves `list` empty.
  AdjustmentList* out = list.get();
  adjlists[bk] = std::move(list);
  return out;
}

// When the parts hand out nothing, the member stays empty and the next call tries again.
void ViewModel::loadHyphenation() {
  if (hyphenation) return;  // the parts hand out only lists that hold words
  if (!project || !truthy(get("c_hyphenate"))) return;
  hyphenation = parts_.hyphenation(project->prjid, project->path);
}

}  // namespace vellumix
