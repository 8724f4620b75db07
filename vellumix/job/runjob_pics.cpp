// The print job's picture gathering: every picture of the configuration's
// list anchored in the job's books is found, copied or converted into
// "tmpPics" in the print folder, and listed in "<job stem>.piclist" for
// XeTeX.  A picture is listed only when its file is in "tmpPics".
#include <set>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/job/jobpics.h"
#include "vellumix/job/runjob.h"
#include "vellumix/job/settingchecks.h"
#include "vellumix/job/texescape.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_search.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() {
  static markweft::Logger& l = markweft::getLogger("vellumix.runjob");
  return l;
}

}  // namespace

std::vector<std::string> RunJob::gatherIllustrations(const std::vector<JobEntry>& jobs) {
  std::vector<std::string> files;
  printer.incrementProgress(true, JobStage::GatheringPics);
  holdForTests("pictures");
  if (!printer.picinfos) printer.loadPics({.mustLoad = true});
  auto* pics = dynamic_cast<Piclist*>(printer.picinfos.get());
  if (!pics) {
    MW_WARNING(logger(), "No picture list to gather pictures from");
    return files;
  }
  const PageRatios ratios = usablePageRatios(*info);
  const fs::path picdir = tmpdir / "tmpPics";
  std::error_code ec;
  if (!fs::is_directory(picdir, ec)) {
    pics->clear_destinations();
    fs::create_directories(picdir);
  }
  // A destination kept from an earlier job whose file has gone is made again.
  for (Picture* p : pics->get_pics())
    if (auto dest = p->getOpt("destfile"); dest && !fs::is_regular_file(picdir / *dest, ec)) p->erase("destfile");

  const bool crop = info->asBool("document/iffigcrop");
  const bool custom = truthy(printer.get("c_useCustomFolder"));
  std::optional<fs::path> figfolder;
  if (custom) figfolder = fs::path(settingText(printer.get("lb_selectFigureFolder")));
  const bool exclusive = truthy(printer.get("c_exclusiveFiguresFolder"));
  const std::string typeorder = settingText(printer.get("t_imageTypeOrder"));
  const bool lowres = settingText(printer.get("r_pictureRes")) == "Low";
  pics->build_searchlist(figfolder, exclusive, typeorder, lowres);

  std::vector<std::string> bks;
  for (const JobEntry& j : jobs) bks.push_back(j.isbook ? j.book() : "MOD");
  bks.insert(bks.end(), {"FRT", "COV"});
  const ColourModel colour = pictureColourModel(*info);
  std::set<std::string> failed;  // picture keys whose file could not be made
  Picture::DestCallback copy = [&](Picture& pic, const fs::path& src, const std::string& dest) {
    throwIfStopped();
    std::string problem;
    auto made = carefulCopy(pictureRatio(pic, ratios), src, picdir, dest, crop, colour, problem);
    if (made) return *made;
    printer.console() << problem << "\n";
    MW_WARNING(logger(), problem);
    failed.insert(pic.key());
    return dest;
  };
  for (const std::string& bk : bks) {
    std::set<std::string> keys{bk};
    pics->getFigureSources({.keys = keys, .exclusive = exclusive, .mode = ispdfxa, .figFolder = figfolder,
                            .imgorder = typeorder, .lowres = lowres});
    pics->set_destinations(copy, keys, crop);
  }
  for (Picture* p : pics->get_pics())
    if (failed.count(p->key())) p->erase("destfile");

  std::vector<std::string> missing;
  std::set<std::string> said;
  const std::set<std::string> bkset(bks.begin(), bks.end());
  for (const Picture* p : pics->get_pics()) {
    if (!bkset.count(p->book()) || p->get("src").empty() || p->has("destfile")) continue;
    std::string src = p->get("src");
    // A file that was found but could not be made was named above.
    const std::string problem = "Picture " + src + " (" + p->get("anchor") + ") is left out: its file is not found";
    // (The log's warnings reach the error output and the log file.)
    if (!failed.count(p->key()) && said.insert(problem).second) MW_WARNING(logger(), problem);
    if (std::find(missing.begin(), missing.end(), src) == missing.end()) missing.push_back(src);
  }

  // The job's list: only pictures for print whose file is in tmpPics (a
  // missing or failed picture is left out, never listed without a file).
  std::unique_ptr<Piclist> list = pics->copy();
  for (Picture* p : list->get_pics()) {
    std::string media = p->get("media");
    auto dest = p->getOpt("destfile");
    bool present = dest && fs::is_regular_file(picdir / *dest, ec);
    if ((!media.empty() && media.find('p') == std::string::npos) || !present)
      list->erase(p->key());
  }
  // References hidden: a picture keeps the chapter and verse reference the
  // book or the list gives it, but the job's list leaves it out (as the
  // peripheral books' rules take it off their figures).
  if (info->asBool("document/iffighiderefs"))
    for (Picture* p : list->get_pics()) dropVerseRefs(*p);
  // A caption is USFM text: its character markup stays, and nothing else
  // in it acts as TeX.
  const MarkerFilter charStyle = [this](std::string_view marker) {
    return printer.styleEditor &&
           markweft::lowerAscii(settingText(printer.styleEditor->getval(marker, "StyleType"))) == "character";
  };
  // A scale that cannot be printed stops the job here, named, not in XeTeX.
  std::vector<std::string> badScales;
  const double pageWidth = convert2mm(info->text("paper/width")) * 72.27 / 25.4;
  const std::string listName = info->text("project/id") + "-" + info->text("config/name") + ".piclist";
  for (const Picture* p : list->get_pics())
    if (auto why = pictureScaleProblem(p->get("scale"), pageWidth))
      badScales.push_back(listName + ", the picture at " + p->get("anchor") + ": " + *why);
  if (!badScales.empty()) throw InvalidSettingError(markweft::join(badScales, "\n"));
  for (Picture* p : list->get_pics())
    for (auto& [name, value] : p->fields)
      if (name.starts_with("caption")) value = usfmMarkupEscape(p->get(name), charStyle);
  PicOutOptions opts{.bks = bks, .skipkey = "disabled", .usedest = true, .media = 'p'};
  if (printer.picChecksView)
    opts.checks = [checks = printer.picChecksView.get()](const std::string& id) -> std::optional<PicCredit> {
      CreditInfo c = checks->getCreditInfo(id);
      if (!c.text) return std::nullopt;
      return PicCredit{*c.text, c.box};
    };
  std::string text;
  for (const std::string& line : list->outLines(opts)) text += line + "\n";
  if (const ChangeRules* rules = info->changes.getptr("piclist"))
    text = runChanges(*rules, std::string("PIC"), text).value_or(text);
  const std::string stem = outfname.substr(0, outfname.size() - 4);
  const std::string name = stem + ".piclist";
  markweft::writeFileAtomically(tmpdir / name, text);
  for (const Picture* p : list->get_pics())
    if (auto dest = p->getOpt("destfile"); dest && bkset.count(p->book())) files.push_back("tmpPics/" + *dest);
  files.push_back(name);
  info->set("document/piclistfile", name);

  printer.missingPictures = missing;  // the raw list, for the report
  if (!missing.empty()) {
    std::string count = "(";  // (one string grown in place: gcc 12 warns falsely on "(" + a temporary)
    count += std::to_string(missing.size());
    count += " Missing)";
    printer.set("l_missingPictureCount", count);
    printer.set("l_missingPictureString", "Missing Pictures: " + markweft::join(missing, ", "));
  } else {
    printer.set("l_missingPictureCount", "(0 Missing)");
    printer.set("l_missingPictureString", "");
  }
  printer.incrementProgress(true, JobStage::LayingOut);
  return files;
}

}  // namespace vellumix
