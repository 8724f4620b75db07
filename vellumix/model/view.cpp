// The view model's class tables, construction, value store and variables.
// The user-interface operations, dates and actions are in view_ui.cpp.
#include "vellumix/model/view.h"

#include <iostream>
#include <stdexcept>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

std::string storeKey(std::string_view wid, int sub) {
  std::string key(wid);
  if (sub >= 0) {
    key += '[';
    key += std::to_string(sub);
    key += ']';
  }
  return key;
}

// The value an "s_" id stores: a number as its f2s text.
SettingValue numberSetting(std::string_view wid, SettingValue value) {
  std::optional<double> number;
  const auto& v = value.variant();
  if (auto i = std::get_if<long long>(&v)) number = static_cast<double>(*i);
  if (auto d = std::get_if<double>(&v)) number = *d;
  if (auto b = value.boolean()) number = *b ? 1.0 : 0.0;
  if (auto t = value.text()) number = markweft::parseFloat(*t);
  if (number) return f2s(*number);
  if (!value.isNone())
    MW_WARNING(logger(),
               "Setting " + std::string(wid) + ": \"" + settingText(value) + "\" is not a number; kept as it is");
  return value;
}

// The value a "c_" id stores: a boolean; no value for a text that is none of
// the boolean words (a misspelt "flase" is not taken as true).
std::optional<SettingValue> checkSetting(const SettingValue& value) {
  if (value.isNone() || value.boolean()) return value;
  if (auto t = value.text()) {
    std::string word = markweft::strip(*t);
    if (word.empty()) return SettingValue(false);
    if (auto b = iniBoolean(word)) return SettingValue(*b);
    return std::nullopt;
  }
  return SettingValue(truthy(value));
}

// The value a "bl_" id stores: a font.  A text is a font's configuration
// text ("name|style|..."), or a family name alone; an empty text is no font.
// FontError for a configuration text that does not read.
SettingValue fontSetting(SettingValue value) {
  const std::string* t = value.text();
  if (!t) return value;
  std::string text = markweft::strip(*t);
  if (text.empty()) return {};
  if (text.find('|') != std::string::npos) return FontRef::fromConfig(text);
  return FontRef(text);
}

}  // namespace

// ---- class tables ----

const std::array<ViewModel::PathAttribute, 16> ViewModel::_attributes = {{
    {"project/frontincludes", "FrontPDFs", true, "lb_inclFrontMatter", true},
    {"project/backincludes", "BackPDFs", true, "lb_inclBackMatter", true},
    {"project/selectscript", "customScript", false, "btn_selectScript", true},
    {"project/selectxrfile", "customXRfile", false, "btn_selectXrFile", true},
    {"project/modulefile", "moduleFile", false, "lb_bibleModule", true},
    {"paper/watermarkpdf", "watermarks", false, "lb_applyWatermark", true},
    {"fancy/pageborderpdf", "pageborder", false, "lb_inclPageBorder", true},
    {"fancy/sectionheaderpdf", "sectionheader", false, "lb_inclSectionHeader", true},
    {"fancy/endofbookpdf", "endofbook", false, "lb_inclEndOfBook", true},
    {"fancy/versedecoratorpdf", "versedecorator", false, "lb_inclVerseDecorator", true},
    // Differs in case from the key of the same name, which travels as the
    // plain text of btn_selectDiffPDF.
    {"document/diffPDF", "diffPDF", false, "lb_diffPDF", false},
    {"document/customfigfolder", "customFigFolder", false, "lb_selectFigureFolder", true},
    {"import/impsourcepdf", "impSourcePDF", false, "lb_impSource_pdf", true},
    {"import/imptgtfolder", "impTargetFolder", false, "lb_tgtFolder", true},
    {"covergen/imagefile", "coverImage", false, "lb_coverImageFilename", false},
    {"document/customoutputfolder", "customOutputFolder", false, std::nullopt, false},
}};

const std::array<ViewModel::HostSetting, 2> ViewModel::_settingmappings = {{
    {"notes/xrcallers", "crossrefs"},
    {"notes/fncallers", "footnotes"},
}};

const std::array<ViewModel::ActiveKey, 1> ViewModel::_activekeys = {{
    {"import/project", &ViewModel::updateimpProjectConfigList},
}};

const std::array<std::string_view, 8> ViewModel::_nonresetcontrols = {
    "r_book", "r_book_multiple", "ecb_book", "ecb_booklist", "t_chapfrom", "t_chapto", "btn_chooseBibleModule",
    "+uiChangeLevel"};

const std::array<ViewModel::PicFieldGroup, 3> ViewModel::_picFields = {{
    {"Captions", {"caption", "captionR", "ref"}},
    {"SizePosn", {"size", "pgpos", "scale", "mirror", "x-xetex"}},
    {"Copyright", {"copy"}},
}};

const std::array<std::string_view, 7> ViewModel::_includeexts = {".cfg", ".txt", ".adj", ".sfm",
                                                                  ".tex", ".sty", ".piclist"};

// ---- construction ----

namespace {

const ViewParts& checkedParts(const ViewParts& p) {
  if (!p.styleModel || !p.pictureChecks || !p.report || !p.pictureList || !p.adjustmentList || !p.bookCache ||
      !p.printJob || !p.expertOptions || !p.keys || !p.strongsData || !p.scriptClass ||
      !p.hyphenation || !p.mergeStyleText || !p.sanitisePdf)
    throw std::invalid_argument("ViewModel: a part of the view model has no factory");
  return p;
}

}  // namespace

ViewModel::ViewModel(std::shared_ptr<ProjectList> trees, std::shared_ptr<IniDocument> userSettings,
                     std::filesystem::path macroDir, std::shared_ptr<const CommandArgs> commandLine, ViewParts parts)
    : prjTree(std::move(trees)),
      userconfig(std::move(userSettings)),
      scriptsdir(std::move(macroDir)),
      args(std::move(commandLine)),
      parts_(checkedParts(parts)),
      console_(&std::cout) {
  for (const auto& a : _attributes) pathFields_.emplace_back(std::string(a.field), PathValue{});
  picChecksView = parts_.pictureChecks(*this);
  styleEditor = parts_.styleModel(*this, scriptsdir / "usfm_sb.sty");
  report = parts_.report();
  // The model starts as a fresh configuration does, as the window's controls
  // start at the same values.
  setInitialValues();
}

ViewModel::~ViewModel() = default;

const PathValue& ViewModel::pathField(std::string_view field) const {
  auto p = pathFields_.getptr(field);
  if (!p) throw UnknownNameError("No path field " + std::string(field));
  return *p;
}

void ViewModel::setPathField(std::string_view field, PathValue value) {
  auto p = pathFields_.getptr(field);
  if (!p) throw UnknownNameError("No path field " + std::string(field));
  for (const auto& a : _attributes) {
    if (a.field != field) continue;
    bool wrongKind = a.isList ? std::holds_alternative<Path>(value) : std::holds_alternative<std::vector<Path>>(value);
    if (wrongKind) throw std::invalid_argument("ViewModel: wrong kind of path for field " + std::string(field));
  }
  *p = std::move(value);
}

// ---- value store ----

SettingValue ViewModel::get(std::string_view wid, const SettingValue& dflt, const GetOptions& opts) {
  // A radio member is on when its group holds it, as its button would be.
  if (auto radio = radioMember(wid)) {
    auto group = dict_.find(storeKey(radio->groupId(), opts.sub));
    if (group != dict_.end() && group->second.text()) return *group->second.text() == radio->member;
  }
  auto it = dict_.find(storeKey(wid, opts.sub));
  return it == dict_.end() ? dflt : it->second;
}

void ViewModel::set(std::string_view wid, SettingValue value, const SetOptions& opts) {
  std::string id(wid);
  if (wid.starts_with("s_")) {
    value = numberSetting(wid, std::move(value));
  } else if (wid.starts_with("c_")) {
    auto checked = checkSetting(value);
    if (!checked) throw InvalidSettingError(settingName(wid) + ": Not a boolean: " + settingText(value));
    value = std::move(*checked);
  } else if (wid.starts_with("bl_") && wid.find('/') == std::string_view::npos) {
    try {
      value = fontSetting(std::move(value));
    } catch (const FontError& e) {
      throw InvalidSettingError(settingName(wid) + ": " + e.what());
    }
  } else if (auto radio = radioMember(wid); radio && truthy(value)) {
    id = radio->groupId();
    value = radio->member;
  }
  dict_[storeKey(id, opts.sub)] = std::move(value);
}

std::string ViewModel::settingName(std::string_view wid) const {
  std::string name(wid);
  // (Keys ending in "_" are worked out for the job, never held in a file.)
  for (const auto& k : keys().entries())
    if (k.widget && *k.widget == wid && !k.key.ends_with("_")) return name + " (" + k.key + ")";
  return name;
}

// ---- variables ----

namespace {

markweft::OrderedMap<std::string, std::string>& varsOf(ViewModel& m, VarSet dest) {
  return dest == VarSet::Strongs ? m.strongsvars : m.pubvars;
}

}  // namespace

std::string ViewModel::getvar(std::string_view k, const std::string& dflt, VarSet dest) {
  auto p = varsOf(*this, dest).getptr(k);
  return p ? *p : dflt;
}

void ViewModel::setvar(std::string_view k, std::string v, VarSet dest, const VarOptions&) {
  // A variable is kept as an option of the configuration file: a name that
  // would not read back (or would break the file) is refused.
  if (auto why = iniOptionNameProblem(k)) {
    doError(_("The variable is not set"),
            "The name \"" + std::string(k) + "\" " + _("cannot be kept in a configuration file: ") + *why + ".");
    return;
  }
  varsOf(*this, dest).set(std::string(k), std::move(v));
}

std::vector<std::string> ViewModel::allvars(VarSet dest) { return varsOf(*this, dest).keys(); }

void ViewModel::clearvars() { pubvars.clear(); }

// ---- PathVarView ----

std::optional<std::filesystem::path> ViewModel::projectPath() const {
  if (!project) return std::nullopt;
  return std::filesystem::path(project->path);
}

std::optional<std::filesystem::path> ViewModel::printPath() const {
  if (!project || !cfgid) return std::nullopt;
  return std::filesystem::path(project->printPath(cfgid));
}

}  // namespace vellumix
