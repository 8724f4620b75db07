// The job settings dictionary: construction, the key map copy and the
// derived keys (update), and the module's shared tables.  Headers and
// footers are in texmodel_hdrftr.cpp, note rules, margins and the text block
// in texmodel_notes.cpp.
#include "vellumix/job/texmodel.h"

#include <cmath>
#include <filesystem>
#include <string>

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "vellumix/app/expertoptions.h"
#include "vellumix/app/polyglot.h"
#include "vellumix/app/view.h"
#include "vellumix/job/dimension.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/utils_paths.h"
#include "vellumix/services/version.h"
#include "vellumix/textprep/interlinear.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.texmodel"); }

std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace

// ---- tables ----------------------------------------------------------------

const std::array<std::string_view, 5> _tocleaders = {
    "", "\\hskip .5pt .\\hskip .5pt", "\\hskip 3pt .\\hskip 3pt", "\\hskip 6pt \\emdash\\hskip 3pt", "\\hrule"};

const std::array<SpecialChar, 6> _specialchars = {{
    {"*", "asterisk"},
    {"%", "percent"},
    {"#", "hash"},
    {"$", "dollar"},
    {"&", "ampersand"},
    {"^", "circumflex"},
}};

const std::vector<GlossaryMarkup>& _glossarymarkup() {
  auto style = [](std::string_view code, std::string_view st) {
    std::string s(st);
    return GlossaryMarkup{code, "\\" + s + " ", "\\" + s + "*"};
  };
  auto brackets = [](std::string_view code, std::string_view open, std::string_view close) {
    return GlossaryMarkup{code, "\\+zglm " + std::string(open) + "\\+zglm*", "\\+zglm " + std::string(close) + "\\+zglm*"};
  };
  static const std::vector<GlossaryMarkup> table = {
      {"ai", "", ""},
      {"no", "", ""},
      style("bd", "+bd"),
      style("it", "+it"),
      style("bi", "+bdit"),
      style("em", "+em"),
      style("ww", "+w"),
      brackets("fb", "\u2E24", "\u2E25"),
      brackets("fc", "\u230A", "\u230B"),
      brackets("cc", "\u231E", "\u231F"),
      {"sb", "*", ""},
      {"sa", "", "*"},
      {"cb", "^", ""},
      {"ca", "", "^"},
      {"gb", "\u2020", ""},
      {"ga", "", "\u2020"},
      {"db", "\u2021", ""},
      {"da", "", "\u2021"},
  };
  return table;
}

std::string glossaryMarkup(const std::optional<std::string>& code, std::string_view w) {
  if (code)
    for (const auto& g : _glossarymarkup())
      if (g.code == *code) return g.before + std::string(w) + g.after;
  return std::string(w);
}

const markweft::Regex& bcvref() {
  static const markweft::Regex re(R"(([A-Z]{3})\s*(\d+)[.:](\d+(?:-\d+)?))");
  return re;
}

const std::array<BorderRow, 7> Borders = {{
    {"c_inclPageBorder", "pageborder", "fancy/pageborderpdf", false, "A5 page border.pdf", "", ""},
    {"c_inclSectionHeader", "sectionheader", "fancy/sectionheaderpdf", false, "A5 section head border.pdf", "", ""},
    {"c_inclEndOfBook", "endofbook", "fancy/endofbookpdf", false, "decoration.pdf", "", ""},
    {"c_inclVerseDecorator", "versedecorator", "fancy/versedecoratorpdf", false, "Verse number star.pdf", "", ""},
    {"c_inclFrontMatter", "FrontPDFs", "project/frontincludes", true, "", "\\includepdf{", "}"},
    {"c_inclBackMatter", "BackPDFs", "project/backincludes", true, "", "\\includepdf{", "}"},
    {"c_applyWatermark", "watermarks", "paper/watermarkpdf", true, "", "\\def\\MergePDF{\"", "\"}"},
}};

// ---- change rules ----------------------------------------------------------

ChangeRulePtr makeChange(std::string_view pattern, ChangeRule::Replacement replacement, unsigned flags,
                         ChangeRule::Context context, std::source_location loc) {
  auto rule = std::make_shared<ChangeRule>();
  rule->context = std::move(context);
  rule->pattern = std::make_shared<const markweft::Regex>(pattern, flags);
  rule->replacement = std::move(replacement);
  rule->location = fs::path(loc.file_name()).filename().string() + " line " + std::to_string(loc.line());
  return rule;
}

ChangeRulePtr makeChange(std::string_view pattern, std::string_view replacement, unsigned flags,
                         ChangeRule::Context context, std::source_location loc) {
  return makeChange(pattern, ChangeRule::Replacement(markweft::Template(replacement)), flags, std::move(context), loc);
}

// ---- the model -------------------------------------------------------------

TexModel::TexModel(ViewModel* printer_, std::shared_ptr<LumoraSettings> lmosettings_, std::optional<std::string> prjid_,
                   bool inArchive_, const TexModel* diglotbinfo, const PolyglotConfig* digcfg)
    : printer(printer_),
      lmosettings(std::move(lmosettings_)),
      prjid(std::move(prjid_)),
      VersionStr(::vellumix::VersionStr),
      GitVersionStr(::vellumix::GitVersionStr) {
  inArchive = inArchive_;
  std::string prjdir, docdir;
  if (printer && printer->project) {
    prjdir = printer->project->path;
    docdir = printer->project->printPath(printer->cfgid);
  }
  set("/lmoxpath", slashes(prjdir));
  set("/vellumixlibpath", slashes(pycodedir().string()));
  set("/iccfpath", slashes((pycodedir() / "default_cmyk.icc").string()));
  set("/quillset", printer ? slashes(printer->scriptsdir.string()) : std::string());
  set("/lmoxdocpath", slashes(docdir));
  if (prjid) set("project/id", *prjid);
  _hdrmappings = localhdrmappings();
  if (printer) update(diglotbinfo, digcfg);
}

TexModel::~TexModel() = default;

const SettingValue& TexModel::operator[](std::string_view key) const {
  auto v = dict.getptr(key);
  if (!v) throw MissingKeyError(markweft::messages::unknownKey(key));
  return *v;
}

SettingValue TexModel::get(std::string_view key, const SettingValue& dflt) const {
  auto v = dict.getptr(key);
  return v ? *v : dflt;
}

std::string TexModel::text(std::string_view key, std::string_view dflt) const {
  auto v = dict.getptr(key);
  return v ? settingText(*v) : std::string(dflt);
}

void TexModel::set(std::string_view key, SettingValue value) { dict.set(std::string(key), std::move(value)); }

bool TexModel::asBool(std::string_view key, const std::optional<SettingValue>& istrue,
                      const std::optional<SettingValue>& isfalse) const {
  auto v = dict.getptr(key);
  if (!v || v->isNone()) return false;
  if (istrue) return *v == *istrue;
  if (isfalse) return !(*v == *isfalse);
  if (auto b = v->boolean()) return *b;
  if (auto t = v->text()) return *t != "%" && *t != "false";
  return true;
}

std::pair<std::string, std::string> TexModel::docdir(const TexModel* base) const {
  const TexModel& m = base ? *base : *this;
  std::pair<std::string, std::string> res{m.text("/lmoxdocpath"), m.text("/lmoxpath")};
  MW_DEBUG(logger(), "docdir=" + res.first + ", basedir=" + res.second);
  return res;
}

const ExpertOptionTable* TexModel::expertTable() const {
  if (!printer) return nullptr;
  return dynamic_cast<const ExpertOptionTable*>(printer->parts().expertOptions.get());
}

std::vector<std::string> TexModel::prePrintChecks() const {
  std::vector<std::string> reasons;
  if (text("document/fontregular").empty()) {
    std::string msg = _("Missing font ({})");
    if (auto at = msg.find("{}"); at != std::string::npos) msg.replace(at, 2, "regular");
    reasons.push_back(std::move(msg));
  }
  return reasons;
}

void TexModel::updatefields() {
  std::vector<std::string> keys;
  keys.reserve(ModelMap::table().size());
  for (const auto& e : ModelMap::table()) keys.emplace_back(e.texname);
  updatefields(keys);
}

void TexModel::updatefields(const std::vector<std::string>&) {}

void TexModel::update(const TexModel*, const PolyglotConfig*) {}

}  // namespace vellumix
