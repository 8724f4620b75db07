// The diglot and polyglot branch of the print job: the secondary sides'
// checks and settings, each side's conversion, the merge of each book's
// sides into one text of "\polyglotcolumn" blocks, and the hand-over to the
// shared last stage.
//
// What must hold: a side that cannot be opened, fails its checks or lacks a
// book of the job fails the whole job (non-zero result, lock released by
// doit) before anything is converted; a book whose sides cannot all be
// converted, or whose merge fails, fails the job too, and leaves no merged
// file behind.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "markweft/versification.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/job/runjob.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/model/view.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/hyphen.h"
#include "vellumix/textprep/usfmerge.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// The layout keys every secondary side takes from the primary, so that the
// columns share one page.
constexpr std::string_view sharedLayoutKeys[] = {
    "paper/pagesize",        "paper/height",          "paper/width",           "paper/margins",
    "paper/topmarginfactor", "paper/bottommarginfactor", "paper/headerposition", "paper/footerposition",
    "paper/ruleposition",    "document/ch1pagebreak", "document/bookintro",    "document/introoutline",
    "document/parallelrefs", "document/elipsizemptyvs", "notes/iffootnoterule", "notes/xrlocation",
    "notes/fneachnewline",   "notes/xreachnewline",   "document/filterglossary", "document/chapfrom",
    "document/chapto",       "document/ifcolorfonts", "document/ifshow1chbooknum",
};

std::string forwardSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// A copy of the file `from` at `to`, or no file at `to` when there is none
// at `from`.
void copyOrRemove(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::is_regular_file(from, ec))
    markweft::writeFileAtomically(to, markweft::readFileBytes(from.string()));
  else
    fs::remove(to, ec);
}

// TeX reads a side's stylesheets and hyphenation list from a folder of the
// print folder, "diglot_<code>", that holds copies of them: the side's
// project folder may be named with blanks in a row, quotes or characters
// that TeX gives a meaning, which its file names cannot hold.  The side's
// TeX keys name the copies.
void sideFilesForTeX(TexModel& side, const ViewModel& view, const fs::path& tmpdir, const std::string& code) {
  const std::string folder = "diglot_" + code;
  const fs::path dir = tmpdir / folder;
  const fs::path prj = view.project->path, cfgdir = view.project->srcPath(view.cfgid);
  const std::string hyphen = "shared/vellumix/" + Hyphenation::texName(side.text("project/id"));
  fs::create_directories(dir / "shared" / "vellumix");
  copyOrRemove(prj / "custom.sty", dir / "custom.sty");
  copyOrRemove(cfgdir / "vellumix-mods.sty", dir / "vellumix-mods.sty");
  copyOrRemove(cfgdir / "vellumix.sty", dir / "vellumix.sty");
  copyOrRemove(fs::path(view.project->srcPath()) / fs::path(hyphen).filename(), dir / hyphen);
  for (const char* key : {"/lmoxpath", "/cfgrpath", "/lmoxrpath"}) side.set(key, folder);
}

// Book codes separated by blanks or commas.
std::vector<std::string> codeList(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text + " ") {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// The side's style differences against the primary's, both taken as whole
// sheets; empty when either side has no style editor.
std::string sideStyles(ViewModel& primary, ViewModel& side) {
  auto* mine = dynamic_cast<StyleEditor*>(side.styleEditor.get());
  auto* base = dynamic_cast<StyleEditor*>(primary.styleEditor.get());
  if (!mine || !base) return {};
  std::ostringstream out;
  mine->output_diffile(out, mine->asStyle(), base->asStyle());
  return out.str();
}

}  // namespace

std::vector<std::string> diglotCodes(ViewModel& printer) {
  std::vector<std::string> codes = printer.diglotViews.keys();
  if (!truthy(printer.get("c_diglot"))) return codes;
  for (const std::string& code : printer.polyglots.keys())
    if (code != "L" && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  return codes;
}

std::pair<std::string, std::string> diglotMergeMode(const std::string& setting) {
  std::string mode = setting, sync = "normal";
  // "None" is the text of no value.
  if (mode.empty() || mode == "True" || mode == "False" || mode == "None") mode = "doc";
  if (auto dash = mode.find('-'); dash != std::string::npos) {
    sync = mode.substr(dash + 1);
    mode = mode.substr(0, dash);
  }
  return {mode, sync};
}

std::string diglotMergedName(const std::string& primary) {
  fs::path p(primary);
  std::string name = p.filename().string();
  auto dot = name.rfind('.');
  name.insert(dot == std::string::npos ? name.size() : dot, "-diglot");
  return (p.parent_path() / name).string();
}

std::optional<DiglotSides> RunJob::diglotSides(const std::vector<JobEntry>& jobs) {
  DiglotSides sides;
  std::string captions;
  const std::vector<std::string> serial = codeList(info->text("document/diglotserialbooks"));
  for (const std::string& code : diglotCodes(printer)) {
    std::shared_ptr<ViewModel> view = printer.diglotViews.get(code).value_or(nullptr);
    auto column = printer.polyglots.get(code).value_or(nullptr);
    if (!view) {
      try {
        view = printer.createDiglotView(code);
      } catch (const InvalidValueError& e) {
        fail(std::string(e.what()) + " in diglot secondary");
        return std::nullopt;
      }
    }
    if (!view) {
      // A column with settings whose configuration cannot be opened fails
      // the job; one without settings is no column.
      if (!column) continue;
      fail("No Config found for diglot: " + column->cfg.value_or("") + " in diglot secondary");
      return std::nullopt;
    }
    view->loadHyphenation();
    if (column && column->captions.value_or(false)) captions += code;
    if (!view->lmosettings || !view->project) {
      fail("Illegal Project in diglot secondary " + code + ": its Settings.xml could not be read");
      return std::nullopt;
    }
    auto side = std::make_shared<TexModel>(view.get(), view->lmosettings, view->project->prjid, inArchive,
                                           info.get(), column.get());
    side->columnCode = code;
    if (std::vector<std::string> why = side->prePrintChecks(); !why.empty()) {
      std::string joined;
      for (const auto& w : why) joined += (joined.empty() ? "" : ", ") + w;
      fail(joined + " in diglot secondary");
      return std::nullopt;
    }
    auto available = view->getAllBooks();
    std::vector<std::string> bad;
    for (const JobEntry& j : jobs)
      if (j.isbook && !available.contains(j.book()) &&
          std::find(serial.begin(), serial.end(), j.book()) == serial.end())
        bad.push_back(j.book());
    if (!bad.empty()) {
      std::sort(bad.begin(), bad.end());
      bad.erase(std::unique(bad.begin(), bad.end()), bad.end());
      std::string codes;
      for (const auto& b : bad) codes += (codes.empty() ? "" : " ") + b;
      const std::string msg = "These books are not available in the secondary diglot project";
      if (!truthy(printer.get("c_quickRun"))) printer.doError(msg, codes);
      fail(msg + ": " + codes);
      return std::nullopt;
    }
    sides.set(code, side);
  }
  info->set("diglotcaptions_", captions);
  return sides;
}

std::vector<std::string> RunJob::digdojob(const std::vector<JobEntry>& jobs, DiglotSides& diginfos) {
  info->diglots = DiglotSides{};
  std::vector<std::string> made;
  SettingList bookids;
  for (const JobEntry& j : jobs) bookids.push_back(j.isbook ? j.book() : "MOD");
  const std::vector<std::string> serial = codeList(info->text("document/diglotserialbooks"));

  std::vector<std::string> bks;
  for (const JobEntry& j : jobs) bks.push_back(j.isbook ? j.book() : j.module);
  const std::string stem = jobFileStem(printer.baseTeXPDFnames(bks).front());

  std::map<std::string, std::vector<fs::path>> sheets{{"L", printer.getStyleSheets()}};
  std::vector<std::string> keys{"L"};
  for (auto& [code, side] : diginfos) {
    ViewModel& view = *side->printer;
    side->set("project/bookids", SettingValue(bookids));
    side->set("project/books", SettingValue(SettingList(jobs.size())));
    side->set("document/ifdiglot", "%");
    side->set("footer/ftrcenter", "-empty-");
    side->set("footer/ifftrtitlepagenum", "%");
    side->set("fancy/pageborder", "%");
    side->set("document/diffcolayout", false);
    side->set("snippets/diglot", false);
    for (std::string_view k : sharedLayoutKeys) side->set(k, info->get(k));
    fs::path sty = tmpdir / ("diglot_" + code + ".sty");
    markweft::writeFileAtomically(sty, sideStyles(printer, view));
    side->set("project/vellumixstyfile_", forwardSlashes(fs::absolute(sty).string()));
    sheets[code] = view.getStyleSheets();
    keys.push_back(code);
    fs::path cfgdir = view.project->srcPath(view.cfgid);
    side->set("cfgrpath_", forwardSlashes(fs::relative(cfgdir, tmpdir).string()));
    sideFilesForTeX(*side, view, tmpdir, code);
    // One introductions file for the secondary sides: the last side that has
    // introductions fills it.
    if (side->text("project/iffrontmatter") != "%" || side->asBool("project/sectintros"))
      if (auto intro = side->addInt(tmpdir / (stem + "_INTR.SFM"))) made.push_back(intro->string());
    info->diglots.set(code, side);
  }

  std::optional<ReversifyArgs> reversify;
  if (info->asBool("texpert/reversify")) {
    ReversifyArgs r;
    if (printer.lmosettings && printer.lmosettings->versification) {
      fs::path f = prjdir / *printer.lmosettings->versification;
      if (fs::exists(f)) r.target = std::make_shared<markweft::Versification>(markweft::Source::path(f.string()));
    }
    r.showvpvrse = info->asBool("texpert/showvpvrse");
    r.showvpchap = info->asBool("texpert/showvpchap");
    reversify = r;
  }

  // Notes from a cross-reference list are made for one-column prints only:
  // a diglot says that it leaves them out rather than printing none unsaid.
  if (info->chosen("notes/ifxrexternalist")) {
    const std::string note = _("Cross-references from a list are left out of a diglot print: it prints the texts' own "
                               "cross-references only");
    MW_WARNING(markweft::getLogger("vellumix.runjob"), note);
    printer.doStatus(note);
  }

  const auto [mode, sync] = diglotMergeMode(info->text("document/diglotmergemode"));
  std::vector<std::optional<std::string>> done, sideBooks;
  // The files XeTeX reads besides `done`: the sides of the books printed
  // one after the other.
  std::vector<std::optional<std::string>> serialSides;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const JobEntry& job = jobs[i];
    const std::string bk = job.book();
    say("Converting " + (job.isbook ? bk : fs::path(job.module).filename().string()) + " (" + std::to_string(i + 1) +
        " of " + std::to_string(jobs.size()) + ")");
    ConvertRequest req{bk, job.isbook ? &job.refs : nullptr, tmpdir, prjdir, job.isbook, 0, noaction, std::nullopt};
    std::optional<std::string> primary = converter(*info, req);
    done.push_back(primary);
    if (!primary) continue;
    made.push_back((tmpdir / *primary).string());
    // A module is the primary side's own: printed as it stands, not merged.
    if (!job.isbook) continue;
    std::vector<fs::path> inputs{tmpdir / *primary};
    std::vector<std::string> missing;
    std::vector<std::optional<std::string>> outs;  // this book's sides
    for (auto& [code, side] : diginfos) {
      ConvertRequest sreq = req;
      sreq.prjdir = side->printer->project->path;
      sreq.reversify = reversify;
      std::optional<std::string> out = converter(*side, sreq);
      if (!out) {
        missing.push_back(code);
        continue;
      }
      inputs.push_back(tmpdir / *out);
      made.push_back((tmpdir / *out).string());
      SettingList names = *side->get("project/books").list();
      names[i] = *out;
      side->set("project/books", SettingValue(names));
      sideBooks.push_back(*out);
      outs.push_back(*out);
    }
    const bool isSerial = std::find(serial.begin(), serial.end(), bk) != serial.end();
    if (isSerial) {
      serialSides.insert(serialSides.end(), outs.begin(), outs.end());
      continue;
    }
    std::string merged = diglotMergedName(*primary);
    if (!missing.empty()) {
      // No merged text of an earlier run stands in for this one.
      std::error_code ec;
      if (!noaction) fs::remove(tmpdir / merged, ec);
      std::string codes;
      for (const auto& c : missing) codes += (codes.empty() ? "" : " ") + c;
      throw MissingFileError("The diglot sides of " + bk + " cannot be merged: side " + codes +
                             " gave no converted text");
    }
    done.back() = merged;
    made.push_back((tmpdir / merged).string());
    if (noaction) continue;
    MergeOptions mo;
    mo.keys = keys;
    mo.outpath = tmpdir / merged;
    mo.stylesheets = sheets;
    mo.mode = mergeModeOf(mode);
    mo.synchronise = sync;
    mo.debug = markweft::getLogger("vellumix.runjob").isEnabledFor(5);
    if (const ChangeRules* rules = info->changes.getptr("merged")) mo.changes = rules;
    mo.book = bk;
    try {
      usfmerge2(inputs, mo);
    } catch (...) {
      // Nor does a partial one.
      std::error_code ec;
      fs::remove(tmpdir / merged, ec);
      throw;
    }
  }
  progress_.done();
  books.insert(books.end(), done.begin(), done.end());
  books.insert(books.end(), sideBooks.begin(), sideBooks.end());
  if (std::none_of(done.begin(), done.end(), [](const auto& b) { return b.has_value(); })) {
    fail("No book could be converted: check that the books' files exist in the project folder");
    return {};
  }
  std::vector<std::optional<std::string>> typeset = done;
  typeset.insert(typeset.end(), serialSides.begin(), serialSides.end());
  if (!adjListsPrint(typeset)) return {};
  SettingList names;
  for (const auto& b : done) names.push_back(b.value_or(""));
  info->set("project/bookids", SettingValue(bookids));
  info->set("project/books", SettingValue(names));
  ViewModel& last = *std::prev(diginfos.end())->second->printer;
  for (auto [key, widget] : {std::pair<const char*, const char*>{"_diglotcustomsty", "c_useCustomSty"},
                             {"_diglotmodsty", "c_useModsSty"},
                             {"_diglotincludefn", "c_includeFootnotes"},
                             {"_diglotincludexr", "c_includeXrefs"}})
    printer.set(key, last.get(widget));
  info->set("_isDiglot", true);
  std::vector<std::string> more = sharedjob(jobs, true);
  made.insert(made.end(), more.begin(), more.end());
  return made;
}

}  // namespace vellumix
