// The job settings dictionary: construction, the key map copy and the
// derived keys (update), and the module's shared tables.  Headers and
// footers are in texmodel_hdrftr.cpp, note rules, margins and the text block
// in texmodel_notes.cpp.
#include "vellumix/job/texmodel.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "markweft/errors.h"
#include "markweft/grammar.h"
#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "vellumix/job/convertcache.h"
#include "vellumix/job/dimension.h"
#include "vellumix/job/texescape.h"
#include "vellumix/model/expertoptions.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/utils_paths.h"
#include "vellumix/services/version.h"
#include "vellumix/textprep/hyphen.h"
#include "vellumix/textprep/interlinear.h"
#include "vellumix/windowlogic/periphtexts.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.texmodel"); }

std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// The texts a user, the host project or an imported configuration typed,
// as TeX that prints them as typed (texescape.h).
void escapeTypedTexts(TexModel& tm) {
  // Read inside the macro package's USFM mode (the copyright block) and in
  // plain TeX (a diglot side's definitions): escaped for both.
  for (const char* key : {"project/copyright", "project/license"})
    if (tm.contains(key)) tm.set(key, usfmTextEscape(tm.text(key)));
  for (const char* key : {"notes/fncallers", "notes/xrcallers", "chvssep_", "rangesep_", "chaprangesep_"})
    if (tm.contains(key)) tm.set(key, texEscape(tm.text(key)));
  // The word space the separator stands for when the host gives a blank.
  if (tm.text("bksep_") != "\\ ") tm.set("bksep_", texEscape(tm.text("bksep_")));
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

namespace {

// The job's rules are made again for every book of every print from a few
// dozen patterns: each pattern is compiled once per process and its compiled
// form shared (a compiled pattern never changes and may be used by any
// thread).  A long session that makes many different patterns starts the
// table afresh now and then.
std::shared_ptr<const markweft::Regex> compiledPattern(std::string_view pattern, unsigned flags) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, unsigned>, std::shared_ptr<const markweft::Regex>> compiled;
  constexpr std::size_t most = 2048;
  std::pair<std::string, unsigned> key{pattern, flags};
  {
    std::lock_guard lock(mutex);
    if (auto it = compiled.find(key); it != compiled.end()) return it->second;
  }
  auto re = std::make_shared<const markweft::Regex>(pattern, flags);
  std::lock_guard lock(mutex);
  if (compiled.size() >= most) compiled.clear();
  return compiled.emplace(std::move(key), std::move(re)).first->second;
}

}  // namespace

ChangeRulePtr makeChange(std::string_view pattern, ChangeRule::Replacement replacement, unsigned flags,
                         ChangeRule::Context context, SourceLocation loc) {
  auto rule = std::make_shared<ChangeRule>();
  rule->context = std::move(context);
  rule->pattern = compiledPattern(pattern, flags);
  rule->replacement = std::move(replacement);
  rule->location = fs::path(loc.file_name()).filename().string() + " line " + std::to_string(loc.line());
  return rule;
}

ChangeRulePtr makeChange(std::string_view pattern, std::string_view replacement, unsigned flags,
                         ChangeRule::Context context, SourceLocation loc) {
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

std::string TexModel::givenText(std::string_view key, std::string_view dflt) const {
  std::string v = text(key);
  return v.empty() || v == "None" ? std::string(dflt) : v;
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

bool TexModel::chosen(std::string_view key) const {
  auto v = dict.getptr(key);
  if (!v || v->isNone()) return false;
  if (auto t = v->text(); t && (t->empty() || *t == "%")) {
    const ModelInfo* entry = ModelMap::table().find(key);
    const bool inverted = entry && entry->process.kind() == ConversionKind::Off;
    return t->empty() != inverted;
  }
  return asBool(key);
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
  if (!marginProblem_.empty()) reasons.push_back(marginProblem_);
  return reasons;
}

void TexModel::updatefields() {
  std::vector<std::string> keys;
  keys.reserve(ModelMap::table().size());
  for (const auto& e : ModelMap::table()) keys.emplace_back(e.texname);
  updatefields(keys);
}

namespace {

template <class E>
void rethrowIf(const std::exception& e, const std::string& msg) {
  if (dynamic_cast<const E*>(&e)) throw E(msg);
}

// Rethrows the exception being handled as the same kind, its message
// prefixed with the key.
[[noreturn]] void rethrowWithKey(const std::string& key) {
  try {
    throw;
  } catch (const std::exception& e) {
    std::string msg = "In TeXModel with key " + key + ", " + e.what();
    rethrowIf<DecodeError>(e, msg);
    rethrowIf<InvalidValueError>(e, msg);
    rethrowIf<InvalidSettingError>(e, msg);
    rethrowIf<MissingKeyError>(e, msg);
    rethrowIf<WrongTypeError>(e, msg);
    rethrowIf<UnknownNameError>(e, msg);
    rethrowIf<SyntaxError>(e, msg);
    rethrowIf<MissingFileError>(e, msg);
    rethrowIf<FileAccessError>(e, msg);
    rethrowIf<UnavailableError>(e, msg);
    if (dynamic_cast<const Error*>(&e)) throw Error(msg);
    throw std::runtime_error(msg);
  }
}

SettingValue fromDefault(const std::variant<bool, double, std::string>& d) {
  return std::visit([](const auto& x) { return SettingValue(x); }, d);
}

}  // namespace

namespace {

// Sets many keys of a dictionary as OrderedMap::set does (a present key
// keeps its place, a new one goes to the end), finding each key through an
// index of the dictionary's places instead of a scan.  The index is made
// afresh whenever the dictionary's size is not the one it knows, should a
// converter add keys between two calls (nothing takes keys out of the
// dictionary, so a place once known stays right).
class DictSetter {
 public:
  explicit DictSetter(markweft::OrderedMap<std::string, SettingValue>& dict) : dict_(dict) {}

  void operator()(std::string_view key, SettingValue value) {
    if (dict_.size() != known_) reindex();
    if (auto it = places_.find(key); it != places_.end()) {
      (dict_.begin() + static_cast<std::ptrdiff_t>(it->second))->second = std::move(value);
      return;
    }
    places_.emplace(std::string(key), dict_.size());
    dict_.emplace_back(std::string(key), std::move(value));
    known_ = dict_.size();
  }

 private:
  void reindex() {
    places_.clear();
    std::size_t i = 0;
    for (const auto& [k, v] : dict_) places_.emplace(k, i++);  // the first of a key, as a scan finds it
    known_ = dict_.size();
  }

  markweft::OrderedMap<std::string, SettingValue>& dict_;
  markweft::StringMap<std::size_t> places_;
  std::size_t known_ = static_cast<std::size_t>(-1);
};

}  // namespace

void TexModel::updatefields(const std::vector<std::string>& keys) {
  const ModelMap& map = ModelMap::table();
  ConversionContext ctx{printer, this};
  DictSetter set(dict);
  for (const std::string& key : keys) {
    const ModelInfo& info = map[key];
    SettingValue val;
    if (info.widget && printer) {
      GetOptions opts;
      opts.skipmissing = key.starts_with("scripts/");
      val = printer->jobValue(key, *info.widget, opts);
    }
    if (!info.process) {
      set(key, std::move(val));
      continue;
    }
    try {
      set(key, info.process(ctx, val));
    } catch (const std::exception&) {
      rethrowWithKey(key);
    }
  }
  if (const ExpertOptionTable* table = expertTable())
    for (const ExpertOption& opt : table->options()) {
      SettingValue v = printer->get(opt.widgetId(), fromDefault(opt.dflt));
      set("texpert/" + opt.ident, opt.valfn ? opt.valfn(v) : v);
    }
}

double TexModel::number(std::string_view key, double dflt) const {
  auto v = dict.getptr(key);
  if (!v) return dflt;
  auto mv = v->toValue();
  if (!mv) return dflt;
  if (auto t = markweft::asText(*mv); t && markweft::strip(*t).empty()) return dflt;
  return asfloat(*mv, dflt);
}

std::string TexModel::relpath(const std::string& path, const std::string& docdir) const {
  return slashes(physicalRelpath(slashes(path), docdir).value_or(""));
}

void TexModel::update(const TexModel* diglotbinfo, const PolyglotConfig* digcfg) {
  if (!printer) throw Error("TexModel::update needs a view model");
  ViewModel& view = *printer;
  view.setDate();
  updatefields();
  if (view.project) set("project/id", view.project->prjid);
  auto [docdir_, basedir] = docdir(diglotbinfo);
  const std::string D = docdir_;
  auto rel = [&](const std::string& p) { return relpath(p, D); };
  std::string cfgid = view.cfgid.value_or("");
  std::string C = view.project ? view.project->srcPath(view.cfgid) : std::string();
  std::string P = view.project ? view.project->printPath(view.cfgid) : std::string();

  set("document/directory", ".");
  set("project/adjlists", rel((fs::path(C) / "AdjLists").string()) + "/");
  set("project/triggers", rel((fs::path(C) / "triggers").string()) + "/");
  set("project/piclists", rel((fs::path(P) / "tmpPicLists").string()) + "/");
  set("config/name", cfgid);

  set("/lmoxrpath", rel(text("/lmoxpath")));
  set("/cfgrpath", rel(C));
  set("/vellumix_version", VersionStr);
  set("/vellumix_gitversion", GitVersionStr);

  processHdrFtr(view);

  fs::path figures = fs::path(basedir) / "Figures";
  set("project/picdir", rel((fs::is_directory(figures) ? figures : fs::path(basedir) / "figures").string()));

  set("/modspath", rel((fs::path(C) / "vellumix-mods.tex").string()));
  set("/premodspath", rel((fs::path(C) / "vellumix-premods.tex").string()));
  // The package keeps what it learnt of each book under the job file's sum;
  // the hook files can put text into a book, so their bytes go into it too.
  std::string hooks;
  for (const char* name : {"vellumix-premods.tex", "vellumix-mods.tex"})
    hooks += fileBytesIfReadable(fs::path(C) / name).value_or("-") + '\0';
  set("/hooksdigest", sha256Hex(hooks));

  if (digcfg) digcfg->updateTM(*this);
  if (!contains("document/diglotcfgrpath")) set("document/diglotcfgrpath", "");

  deriveSpacingAndFiles(view, C, D);
  if (inArchive) archiveBorders(view);
  deriveSwitches(view, D);
  calcRuleParameters();
  deriveCoverAndPlugins();
  deriveSeparators();
  // A configuration without a copyright text of its own prints the host
  // project's copyright statement, tidied as the window fills its copyright
  // box from there (none for a sensitive publication, which names no
  // author either).
  if (text("project/copyright").empty()) set("project/copyright", autoCorrectTidyUp(text("document/author")));
  escapeTypedTexts(*this);
}

void TexModel::deriveSpacingAndFiles(ViewModel& view, const std::string& C, const std::string& D) {
  // line spacing, hyphenation file, the mods stylesheet of old versions
  double base = number("texpert/linespacebase", 12);
  double factor = number("paragraph/linespacing", 0) / base / number("paper/fontfactor", 1);
  set("paragraph/linespacingfactor", f2s(factor, 8));
  // The project's hyphenation list, under a name TeX can take.
  const std::string hyphfile = Hyphenation::texName(text("project/id"));
  bool hyph = view.project && fs::exists(fs::path(view.project->srcPath()) / hyphfile);
  set("/hyphenfile", hyphfile);
  set("paragraph/ifhavehyphenate", hyph ? "" : "%");
  // the language whose hyphenation patterns the job takes: the host
  // project's language id without its region ("en-US" -> "en")
  std::string lang = view.lmosettings && view.lmosettings->langid ? *view.lmosettings->langid : "";
  set("document/hyphenlang_", lang == "unk" ? "" : markweft::lower(lang.substr(0, lang.find('-'))));
  if (contains("project/ifusemodssty") && text("project/ifusemodssty").empty() && !C.empty()) {
    fs::path mods = fs::path(C) / "vellumix-mods.sty";
    fs::path old = fs::path(D) / "Folioproof-mods.sty";
    std::error_code ec;
    if (!fs::exists(mods) && fs::exists(old)) {
      fs::copy_file(old, mods, ec);
      if (ec) MW_WARNING(logger(), "Cannot copy " + old.string() + " to " + mods.string() + ": " + ec.message());
    }
  }

  // the page width less the gutter; the interlinear glosser
  double width = Dimension(text("paper/width"), "mm").asunits("mm");
  if (text("paper/ifaddgutter") == "true") width -= number("paper/gutter", 0);
  set("paper/pagegutter", markweft::fixedRepr(width, 2) + "mm");
  if (text("project/interlinear") != "%" && !text("project/interlang").empty() && view.project)
    interlinear = std::make_shared<Interlinear>(text("project/interlang"), view.project->path);

  // contextual space and the margins, only with a regular font
  SettingValue regular = view.get("bl_fontR");
  if (const FontRef* font = regular.font()) {
    int count = 0;
    if (font->isCtxtSpace) {
      count = 2;
      set("document/ifletter", "%");
      set("document/letterspace", 0);
    }
    set("document/spacecntxtlztn", std::to_string(count));
    calculateMargins();
  }
}

void TexModel::archiveBorders(ViewModel& view) {
  const std::string prefix = "../shared/vellumix/";
  auto name = [](const Path& p) { return p.path().filename().string(); };
  for (const BorderRow& row : Borders) {
    if (text(row.key).empty()) continue;
    const PathValue& pv = view.pathField(row.attribute);
    std::vector<std::string> names;
    if (auto one = std::get_if<Path>(&pv))
      names.push_back(name(*one));
    else if (auto many = std::get_if<std::vector<Path>>(&pv))
      for (const Path& p : *many) names.push_back(name(p));
    else
      names.emplace_back(row.isList ? "." : std::string(row.dflt));
    if (!row.isList) {
      set(row.key, prefix + names.front());
      continue;
    }
    std::string forms;
    for (const std::string& n : names) {
      if (!forms.empty()) forms += "\n";
      forms += std::string(row.before) + prefix + n + std::string(row.after);
    }
    set(row.key, forms);
  }
}

void TexModel::deriveSwitches(ViewModel& view, const std::string& D) {
  // verse decorator
  bool decorator = text("fancy/versedecorator") != "%";
  std::string type = text("fancy/versedecoratortype");
  set("fancy/versedecoratorisfile", decorator && type == "file" ? "" : "%");
  set("fancy/versedecoratorisayah", decorator && type == "ayah" ? "" : "%");
  // space above the notes
  set("notes/abovenotetotal", f2s(number("notes/abovenotespace", 0) + number("notes/belownoterulespace", 0)));
  // grid offsets
  if (settingText(view.get("fcb_gridOffset")) == "margin") {
    set("grid/xoffset_", get("paper/margins"));
    set("grid/yoffset_", get("paper/topmargin"));
  } else {
    set("grid/xoffset_", "0.0");
    set("grid/yoffset_", "0.0");
  }
  // files other steps fill
  for (auto key : {"project/frontfile", "project/vellumixstyfile_", "diglot/vellumixstyfile_"})
    if (!contains(key)) set(key, "");
  if (std::string sty = text("diglot/vellumixstyfile_"); !sty.empty())
    set("diglot/vellumixstyfile_", relpath(sty, D));
  // crop marks
  set("paper/ifcropmarks", asBool("paper/cropmarks") && number("finishing/pgsperspread", 1) < 2 ? "true" : "false");
  // contents leaders
  if (get("document/tocleaders").isNone()) set("document/tocleaders", 0);
  double n = number("document/tocleaders", 0);
  if (!(n >= 0 && n < static_cast<double>(_tocleaders.size())) || n != std::floor(n))
    throw InvalidSettingError("In TeXModel with key document/tocleaders, not a leader style: " +
                              text("document/tocleaders"));
  auto style = static_cast<std::size_t>(n);
  set("document/iftocleaders", style > 0 ? "" : "%");
  set("document/tocleaderstyle", _tocleaders[style]);
  set("document/tocleaderrule", style == 4 ? "hrule" : "");
}

void TexModel::deriveCoverAndPlugins() {
  // spine width
  if (asBool("cover/includespine")) {
    std::string w = givenText("cover/spinewidth", "0mm");
    if (auto at = w.find("mm"); at != std::string::npos) w.erase(at, 2);
    set("cover/spinewidth_", markweft::strip(w));
  } else if (asBool("cover/covercropmarks")) {
    set("cover/spinewidth_", 0);
  } else {
    set("cover/spinewidth_", -0.1);
  }
  set("project/intfile", "");
  if (text("cover/makecoverpage") != "%") set("transparency_", "false");
  // the cover as the macro package reads it: on or off, the bleed in mm,
  // and the spine text's turn in whole degrees from 0 to 359
  set("cover/ifmakecover_", text("cover/makecoverpage") != "%" ? "true" : "false");
  double bleed = number("cover/coverbleed", 0);
  set("cover/bleed_", f2s(std::isfinite(bleed) && bleed > 0 ? bleed : 0));
  double turn = number("cover/rotatespine", 0);
  long degrees = std::isfinite(turn) ? std::lround(std::fmod(turn, 360.0)) : 0;
  set("cover/rotatespine_", std::to_string((degrees % 360 + 360) % 360));
  // crop marks, how far the art runs past the cut (mm, not below 0), and
  // how far the back's and the front's art run onto the spine (mm)
  set("cover/cropmarks_", asBool("cover/covercropmarks") ? "true" : "false");
  double artBleed = number("cover/coverartbleed", 0);
  set("cover/artbleed_", f2s(std::isfinite(artBleed) && artBleed > 0 ? artBleed : 0));
  for (std::string_view side : {"back", "front"}) {
    double overlap = number("cover/spineoverlap" + std::string(side), 0);
    set("cover/spineoverlap" + std::string(side) + "_", f2s(std::isfinite(overlap) ? overlap : 0));
  }
  // plug-ins named in a list rather than given as TeX
  plugins.clear();
  std::string named = markweft::strip(text("project/plugins"));
  if (!named.empty() && named.front() != '\\') {
    std::size_t i = 0;
    while (i < named.size()) {
      std::size_t end = named.find_first_of(" ,\t", i);
      if (end == std::string::npos) end = named.size();
      if (end > i) plugins.insert(named.substr(i, end - i));
      i = end + 1;
    }
    set("project/plugins", "");
  }
}

namespace {

// The text after the last "|".
std::string afterBar(const std::string& s) {
  auto bar = s.rfind('|');
  return bar == std::string::npos ? s : s.substr(bar + 1);
}

constexpr std::string_view EnDash = "\u2013";

}  // namespace


void TexModel::deriveSeparators() {
  auto host = [&](std::string_view name, std::string dflt) -> std::optional<std::string> {
    if (!lmosettings) return dflt;
    return lmosettings->get(name, dflt);
  };
  std::string chvs = text("header/chvseparator");
  set("chvssep_", chvs == ":" ? host("ChapterVerseSeparator", ":").value_or(":") : chvs);
  std::string range = afterBar(host("RangeIndicator", "-").value_or("-"));
  set("rangesep_", range == "-" ? std::string(EnDash) : range);
  std::string chrange = afterBar(host("ChapterRangeSeparator", "-").value_or("-"));
  if (chrange.empty()) chrange = range;
  set("chaprangesep_", chrange == "-" ? std::string(EnDash) : chrange);
  auto bk = lmosettings ? lmosettings->get("BookChapterSeparator") : std::nullopt;
  set("bksep_", !bk || *bk == " " ? std::string("\\ ") : *bk);
}

}  // namespace vellumix
