// The view model's Strong's index and HTML report, both reached through the
// parts of later subsystems (viewparts.h).
#include "markweft/reference.h"
#include "markweft/utils.h"
#include "vellumix/model/view.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace fs = std::filesystem;
namespace {

// The first line of a Strong's index book.
std::string indexIdLine(const std::string& bkid) { return "\\id " + bkid + " Strong's based terms index"; }

std::optional<fs::path> fileIn(const fs::path& dir, std::string_view name) {
  fs::path p = dir / name;
  return markweft::isFile(p) ? std::optional<fs::path>(p) : std::nullopt;
}

}  // namespace

std::shared_ptr<StrongsData> ViewModel::getStrongs() {
  if (strongs) return strongs;
  StrongsSpec spec;
  spec.xrfile = pycodedir() / "xrefs" / "strongs.xml";
  spec.lmosettings = _getLmoSettings();
  std::string verseident = getvar("verseident");
  spec.env = getRefEnv({{"verseid", verseident.empty() ? std::string("v") : verseident}});
  spec.shownums = truthy(get("c_strongsShowNums"));
  spec.rtl = textOf("fcb_textDirection") == "rtl";
  spec.shortrefs = truthy(get("c_xoVerseOnly"));
  if (project) {
    spec.localfile = fileIn(project->path, "TermRenderings.xml");
    if (spec.lmosettings && spec.lmosettings->get("MatchBaseOnStems") == "T")
      spec.wanal = fileIn(project->path, "WordAnalyses.xml");
  }
  strongs = parts().strongsData(spec);
  return strongs;
}

void ViewModel::generateStrongs(const std::string& bkid, int cols) {
  if (!project) return;
  // An index of neither language would be a book with no entry: nothing
  // is written, and the user is told why.
  if (!truthy(get("c_strongsHeb")) && !truthy(get("c_strongsGrk"))) {
    doError(_("The Strong's index was not made"),
            _("Both of its sections, Hebrew and Greek, are turned off: turn one of them on."));
    return;
  }
  strongs.reset();
  auto data = getStrongs();
  bool onlylocal = textOf("fcb_xRefExtListSource") == "strongs_proj";
  std::optional<fs::path> outfile = getBookSrcPath(bkid);
  if (!outfile) {
    // The book has no file yet: it goes into the project folder under the
    // name the host would give it.
    auto fname = getBookFilename(bkid);
    if (!fname) return;
    outfile = fs::path(project->path) / *fname;
  } else {
    // Never overwrite another book's text unasked.
    std::string text = markweft::readFileBytes(outfile->string());
    if (!text.starts_with(indexIdLine(bkid)) &&
        !msgQuestion(_("Overwrite the book?"),
                     f_("The file {file} holds a book that is not a Strong's index. Replace it with the index?",
                        {{"file", outfile->string()}})))
      return;
  }
  data->generateStrongsIndex(bkid, cols, *outfile, onlylocal, *this);
}

std::optional<fs::path> ViewModel::runReport() {
  if (!project) return std::nullopt;
  report->run_view(*this);
  std::string name = fs::path(getPDFname()).filename().string();
  for (auto pos = name.find(".pdf"); pos != std::string::npos; pos = name.find(".pdf", pos + 5))
    name.replace(pos, 4, ".html");
  fs::path out = fs::path(project->printPath(std::nullopt)) / name;
  fs::create_directories(out.parent_path());
  report->generate_html(out, {{"project/id", project->prjid}, {"config/name", cfgid.value_or("")}});
  return out;
}

}  // namespace vellumix
