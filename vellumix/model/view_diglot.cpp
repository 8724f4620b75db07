// The secondary views of diglot and polyglot columns: always plain view
// models, also under the window's model, made with this model's parts.
#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/model/config.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

// The print-blocking reason of a column that cannot be opened.
constexpr int DiglotBlock = 2;

// Why a column blocks printing, naming the partner project and how to give
// it the configuration it lacks.
std::string noDiglotConfigMessage(const std::string& prjid, const std::string& cfg) {
  if (cfg.empty())
    return _("No Config found for diglot: ") +
           f_("none chosen (project {prj}). Choose a configuration of {prj} for the secondary text on the Diglot "
              "page, then print again.",
              {{"prj", prjid}});
  return _("No Config found for diglot: ") +
         f_("{cfg} (project {prj}). Open {prj}, save a configuration named {cfg} there, then print again.",
            {{"prj", prjid}, {"cfg", cfg}});
}

}  // namespace

std::shared_ptr<ViewModel> ViewModel::createView(const Project& prj, const std::string& cfgid) {
  auto view = std::make_shared<ViewModel>(prjTree, userconfig, scriptsdir, nullptr, parts_);
  view->readOnly = readOnly;  // a read-only model's views write nothing either
  view->setPrjid(prj.prjid, prj.guid);
  view->setConfigId(cfgid);
  return view;
}

std::shared_ptr<ViewModel> ViewModel::createDiglotView(const std::string& suffix, bool inserting) {
  setPrintBtnStatus(DiglotBlock);
  auto column = polyglots.get(suffix);
  if (!column || !*column) return nullptr;
  const PolyglotConfig& pc = **column;
  std::optional<Project> prj;
  if (prjTree) prj = prjTree->getProject(pc.prjguid.value_or(""), pc.prj);
  if (!prj || !pc.cfg) throw InvalidValueError("No Config found for Diglot [" + suffix + "]");

  auto view = std::make_shared<ViewModel>(prjTree, userconfig, scriptsdir, nullptr, parts_);
  view->isDiglot = true;
  view->readOnly = readOnly;  // a read-only model's columns write nothing either
  view->setPrjid(prj->prjid, prj->guid);
  if (pc.cfg->empty() || view->setConfigId(*pc.cfg) == SwitchOutcome::Failed) {
    // Offered once: a configuration made that still does not open blocks.
    if (!pc.cfg->empty() && !readOnly && !offeringConfig_) {
      offeringConfig_ = true;
      bool made = false;
      try {
        made = offerDiglotConfig(*prj, *pc.cfg);
      } catch (...) {
        offeringConfig_ = false;
        throw;
      }
      std::shared_ptr<ViewModel> opened = made ? createDiglotView(suffix, inserting) : nullptr;
      offeringConfig_ = false;
      if (made) return opened;
    }
    setPrintBtnStatus(DiglotBlock, noDiglotConfigMessage(prj->prjid, *pc.cfg));
    return nullptr;
  }
  MW_DEBUG(logger(), "Diglot view " + suffix + ": " + prj->prjid + ":" + *pc.cfg);
  view->digSuffix = suffix;
  digSuffix = suffix;
  diglotViews.set(suffix, view);
  if (inserting && picinfos) {
    if (!view->picinfos) {
      view->picinfos = parts_.pictureList(*view, false);
      view->picinfos->load_files(*view);
    }
    picinfos->merge(*view->picinfos, suffix, [this](const std::string& bk) { return mergeCaptions(bk); });
  }
  return view;
}

bool ViewModel::offerDiglotConfig(const Project&, const std::string&) { return false; }

bool ViewModel::makeProjectConfig(const Project& prj, const std::string& cfg) {
  if (readOnly || cfg.empty()) return false;
  auto maker = std::make_shared<ViewModel>(prjTree, userconfig, scriptsdir, nullptr, parts_);
  // Opening a project without configurations leaves the initial values
  // with what the project gives them.
  maker->setPrjid(prj.prjid, prj.guid);
  if (!maker->project) return false;
  maker->cfgid = cfg;  // the file names the configuration it is
  maker->writeConfig(cfg, true);
  const std::string folder = maker->project->srcPath(cfg);
  return !folder.empty() && markweft::isFile(std::filesystem::path(folder) / ConfigFileName);
}

void ViewModel::removeDiglotView(const std::string& suffix) {
  if (picinfos) picinfos->unmerge(suffix);
  diglotViews.erase(suffix);
  polyglots.erase(suffix);
}

void ViewModel::moveDiglot(const std::string& oldcode, const std::string& newcode) {
  if (oldcode == newcode) return;
  auto view = diglotViews.pop(oldcode);
  auto column = polyglots.pop(oldcode);
  if (column && *column) {
    (*column)->code = newcode;
    polyglots.set(newcode, *column);
  }
  if (!view) {
    if (picinfos) picinfos->unmerge(oldcode);
    return;
  }
  diglotViews.set(newcode, *view);
  if (*view) {
    (*view)->digSuffix = newcode;
    reloadDiglotPics(**view, oldcode, newcode);
  }
}

void ViewModel::reloadDiglotPics(ViewModel& digView, const std::string& oldcode, const std::string& newcode) {
  if (picinfos) picinfos->unmerge(oldcode);
  if (!digView.picinfos || digView.picinfos->empty()) {
    digView.picinfos = digView.parts().pictureList(digView, false);
    digView.picinfos->load_files(digView);
  }
  if (picinfos)
    picinfos->merge(*digView.picinfos, newcode, [this](const std::string& bk) { return mergeCaptions(bk); });
}

}  // namespace vellumix
