// The view model's reading, applying, building and writing of configuration
// files, and its part of their upgrade (telling the user, bringing the styles
// forward).
//
// Values travel between the file and the value store by the prefix of their
// widget id, as the key map writes and reads them (ModelInfo::configText,
// configValue); path settings travel through the model's path fields
// (_attributes).  What a file holds and the store does not produce is kept
// when the file is written again (keepUnproduced).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <iterator>
#include <map>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/config.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/seqmatch.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

constexpr std::string_view varColour = "#FFDAB9";
constexpr std::array<std::string_view, 4> headerLabelKeys = {"header/hdrleft", "header/hdrcenter", "header/hdrright",
                                                             "footer/ftrcenter"};

// ---- value forms ----

// The key map's entry for a key of the view's key table, for its value forms
// (ModelInfo::configText, configValue), which follow the widget id's prefix.
// The strings it views are those of `k`.
ModelInfo modelInfo(const SettingKey& k) {
  ModelInfo info{k.key, std::nullopt, std::nullopt, {}};
  if (k.widget) info.widget = *k.widget;
  if (k.category) info.category = *k.category;
  return info;
}

// ---- path settings ----

std::string normalisedKey(std::string_view key) {
  auto [section, option] = splitConfigKey(key);
  return section + "/" + iniOptionName(option);
}

// The class tables by normalised key, made once: a configuration is read and
// written key by key, so each key is looked up, never compared with every row.
struct KeyTables {
  std::map<std::string, const ViewModel::PathAttribute*, std::less<>> paths;
  std::map<std::string, const ViewModel::ActiveKey*, std::less<>> active;
  std::map<std::string, const ViewModel::HostSetting*, std::less<>> hostSettings;
};

const KeyTables& keyTables() {
  static const KeyTables tables = [] {
    KeyTables t;
    for (const auto& a : ViewModel::_attributes)
      if (a.inConfig) t.paths.emplace(normalisedKey(a.key), &a);
    for (const auto& a : ViewModel::_activekeys) t.active.emplace(normalisedKey(a.key), &a);
    for (const auto& m : ViewModel::_settingmappings) t.hostSettings.emplace(normalisedKey(m.key), &m);
    return t;
  }();
  return tables;
}

template <typename Row>
const Row* rowOf(const std::map<std::string, const Row*, std::less<>>& table, const std::string& normalised) {
  auto it = table.find(normalised);
  return it == table.end() ? nullptr : it->second;
}

// The path setting of a configuration key, or null.
const ViewModel::PathAttribute* pathAttribute(std::string_view key) {
  return rowOf(keyTables().paths, normalisedKey(key));
}

// How a label shows a path: a PDF by its file name, anything else whole.
std::string pathLabel(const Path& p) {
  std::string name = p.path().filename().string();
  return name.ends_with(".pdf") ? name : p.str();
}

// ---- option names ----

// An option marked "*" at its start or end is an editable override.
bool isMarked(std::string_view option) { return option.starts_with('*') || option.ends_with('*'); }
std::string unmarked(std::string_view option) { return markweft::strip(option, "*"); }

bool isLegacyFontSection(std::string_view section) {
  if (section == "font") return true;
  return std::any_of(FontModelMap.begin(), FontModelMap.end(),
                     [&](const LegacyFontSection& f) { return f.section == section; });
}

// A name close enough to `name` to be what was meant: the most alike of
// `known`, when its likeness is at least 0.7 (no value when none is).
std::optional<std::string> nearestName(const std::string& name, const std::vector<std::string>& known) {
  std::optional<std::string> best;
  double bestRatio = 0.7;
  const std::string lower = markweft::lowerAscii(name);
  for (const auto& k : known) {
    auto m = SequenceMatcher::of(lower, markweft::lowerAscii(k));
    if (double r = m.ratio(); r > bestRatio || (r == bestRatio && !best)) {
      bestRatio = r;
      best = k;
    }
  }
  return best;
}

// The options of a section (own and inherited) as a map.
std::map<std::string, std::string> sectionMap(const IniDocument& config, std::string_view section) {
  std::map<std::string, std::string> out;
  if (!config.has_section(section)) return out;
  for (const auto& option : config.options(section)) out[option] = *config.get(section, option);
  return out;
}

// ---- unique.id ----

std::string padded(long n, int width) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  std::string s(buf, res.ptr);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// "vellumix-" and the local date and time: "2024-01-05 14:30:00.123456".
std::string uniqueIdText() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  return "vellumix-" + padded(local.tm_year + 1900L, 4) + "-" + padded(local.tm_mon + 1L, 2) + "-" +
         padded(local.tm_mday, 2) + " " + padded(local.tm_hour, 2) + ":" + padded(local.tm_min, 2) + ":" +
         padded(local.tm_sec, 2) + "." + padded(static_cast<long>(micros), 6);
}

// Sets the flag while a configuration loads, and puts its old value back
// however the load ends.
class LoadingFlag {
 public:
  explicit LoadingFlag(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~LoadingFlag() { flag_ = old_; }
  LoadingFlag(const LoadingFlag&) = delete;
  LoadingFlag& operator=(const LoadingFlag&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

// ---- reading ----

double ViewModel::readConfig(const std::optional<std::string>& cfgname, bool updatebklist) {
  configError.reset();
  commandSettingsRead = false;
  lastRead.reset();
  workedOutOnLoad.clear();
  std::string id = cfgname ? *cfgname : cfgid.value_or("");
  if (!project) return -1;
  std::string folderText = project->srcPath(id);
  if (folderText.empty()) return -1;
  fs::path folder(folderText);
  fs::path file = folder / ConfigFileName;
  // Only a name that is neither file nor link means no configuration; a
  // folder, a link that loops or leads nowhere, is refused with its reason.
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return -1;

  IniDocument config;
  try {
    const fs::file_status target = fs::status(file, ec);
    if (ec) throw FileAccessError(file.string() + ": " + ec.message());
    if (fs::is_directory(target)) throw FileAccessError(file.string() + ": " + _("a folder, not a file"));
    if (!fs::is_regular_file(target)) throw FileAccessError(file.string() + ": " + _("not a regular file"));
    config = IniDocument::read(file);
  } catch (const Error& e) {
    configError = e.what();
    doError(_("The configuration cannot be opened"), e.what());
    return -1;
  }
  // A model that only answers questions upgrades in memory: no file of the
  // folder is made, renamed or written.
  const std::optional<fs::path> upgradeFolder = readOnly ? std::nullopt : std::optional<fs::path>(folder);
  UpgradeOutcome upgrade = versionFwdConfig(config, upgradeFolder);
  for (const auto& [key, text] : commandSettings) {
    auto [section, option] = splitConfigKey(key);
    if (!config.has_section(section)) config.add_section(section);
    config.set(section, iniOptionName(option), text);
    commandSettingsRead = true;
  }
  {
    LoadingFlag loading(loadingConfig);
    localiseConfig(config);
    lastRead = std::make_shared<const IniDocument>(config);
    diglotViews.clear();
    polyglots.clear();
    loadConfig(config, {.updatebklist = updatebklist});
    reportUnknownSettings(config);
    for (const fs::path& overrides : {folder / OverrideFileName, folder.parent_path() / ProjectOverrideFileName}) {
      if (!markweft::isFile(overrides)) continue;
      try {
        IniDocument locked = IniDocument::read(overrides);
        versionFwdConfig(locked, upgradeFolder);
        localiseConfig(locked);
        loadConfig(locked, {.updatebklist = false, .lock = true, .clearvars = false});
        reportUnknownSettings(locked);
      } catch (const Error& e) {
        if (!configError) configError = e.what();
        doError(_("The locked settings of the configuration cannot be read"), e.what());
      }
    }
    if (truthy(get("c_diglot")) && !isDiglot) {
      // The columns of the configuration itself; the override files' column
      // sections take no part.
      for (const auto& section : config.sections()) {
        if (!section.starts_with("diglot_")) continue;
        auto column = std::make_shared<PolyglotConfig>();
        column->readConfig(config, section);
        polyglots.set(section.substr(7), std::move(column));
      }
      // The primary text's share of the width is its column's (a new
      // column's when it has none), as the window's table gives it.
      const std::shared_ptr<PolyglotConfig> primary = polyglots.get("L").value_or(nullptr);
      set("polyfraction_", f2s(primary && primary->fraction ? *primary->fraction : NewColumnWidth),
          {.skipmissing = true, .mod = false});
      for (const auto& code : polyglots.keys()) {
        if (code == "L") continue;
        try {
          createDiglotView(code);
        } catch (const InvalidValueError&) {
          // A column that names no project or configuration is passed over.
        }
      }
    } else {
      setPrintBtnStatus(2);
    }
  }
  applyProjectDefaults();
  if (upgrade.rewrite && !readOnly && !commandSettingsRead) writeConfig(id, true);
  return upgrade.oldversion;
}

std::vector<std::string> ViewModel::unknownSettings(const IniDocument& config) const {
  // The sections and options of the key map, for what a misspelt line meant.
  std::map<std::string, std::vector<std::string>, std::less<>> known;
  for (const auto& k : keys().entries()) {
    auto [section, option] = splitConfigKey(k.key);
    if (!option.empty()) known[section].push_back(markweft::lowerAscii(option));
  }
  std::vector<std::string> sections;
  for (const auto& [section, options] : known) sections.push_back(section);
  // (Where the expert options are not known, their section is not judged.)
  if (auto experts = parts_.expertOptions->idents(); !experts.empty()) known.emplace("texpert", std::move(experts));

  std::vector<std::string> notes;
  for (const auto& section : config.sections()) {
    if (section == "vars" || section == "strongsvars" || isLegacyFontSection(section) ||
        section.starts_with("diglot_") || (section == "texpert" && !known.contains("texpert")))
      continue;
    for (const auto& option : config.options(section)) {
      const std::string name = markweft::lowerAscii(unmarked(option));
      if (section == "texpert" ? parts_.expertOptions->hasOption(name) : keys().find(section + "/" + name) != nullptr)
        continue;
      if (!config.lineOf(section, option)) continue;  // a -D line, checked when it was given
      std::optional<std::string> meant;
      if (auto own = known.find(section); own != known.end()) {
        if (auto near = nearestName(name, own->second)) meant = *near;
      }
      if (!meant && section != "texpert") {
        // The option under another section (a misspelt section's name
        // first), or a misspelt section with a misspelt option.
        std::vector<std::string> holding;
        for (const auto& [other, options] : known)
          if (std::find(options.begin(), options.end(), name) != options.end()) holding.push_back(other);
        if (!holding.empty()) {
          meant = "[" + nearestName(section, holding).value_or(holding.front()) + "] " + name;
        } else if (auto near = nearestName(section, sections); near && !known.contains(section)) {
          if (auto opt = nearestName(name, known[*near])) meant = "[" + *near + "] " + *opt;
        }
      }
      std::string note = config.source() + ", line " + std::to_string(*config.lineOf(section, option)) + ": [" +
                         section + "] " + name + ": " + _("no such setting");
      if (meant) note += "; " + f_("did you mean {name}?", {{"name", *meant}});
      notes.push_back(std::move(note));
    }
  }
  return notes;
}

void ViewModel::reportUnknownSettings(const IniDocument& config) {
  // Each line once, as the file is opened; the line itself stays ignored.
  for (const auto& note : unknownSettings(config)) {
    MW_WARNING(logger(), note);
    doStatus(note);
  }
}

void ViewModel::applyProjectDefaults() {
  // A configuration that chooses no single book (a new or minimal one)
  // starts with the project's first book; the books it prints stay its own.
  if (textOf("ecb_book").empty()) {
    // Filling in the book is no choice of the user's: a scope of several
    // books stays as the configuration has it.
    const SettingValue scope = get("r_book");
    for (const auto& [bk, src] : getAllBooks()) {
      if (bk == "MOD") continue;
      set("ecb_book", bk);
      break;
    }
    if (!scope.isNone() && get("r_book") != scope) set("r_book", scope, {.mod = false});
  }
  if (get("bl_fontR").isNone())
    setDefaultRegularFont();
  else
    fillUnsetBodyFaces();
}

std::string ViewModel::hostDefaultFont() {
  std::string family = lmosettings ? markweft::strip(lmosettings->get("DefaultFont").value_or("")) : "";
  return family.empty() ? std::string(HostFallbackFont) : family;
}

void ViewModel::setDefaultRegularFont() {
  if (auto note = chooseDefaultRegularFont()) doStatus(*note);
}

std::optional<std::string> ViewModel::chooseDefaultRegularFont() {
  const std::string wanted = hostDefaultFont();
  const std::string family =
      installedDefaultFont(wanted, [](const std::string& f) { return getfontcache().get(f).has_value(); });
  set("bl_fontR", FontRef(family));
  try {
    onFontChanged("bl_fontR");
  } catch (const Error& e) {
    // A damaged font file: the other body fonts stay unset.
    MW_WARNING(logger(), "The fonts that follow " + family + " are not set: " + e.what());
  }
  if (family == wanted) return std::nullopt;
  return f_("The default font {wanted} is not installed: {family} is used instead.",
            {{"wanted", wanted}, {"family", family}});
}

void ViewModel::loadConfig(const IniDocument& config, const LoadConfigOptions& opts) {
  auto takes = [&](std::string_view category) { return !opts.categories || opts.categories->contains(category); };
  auto takesKey = [&](const SettingKey& k) { return !opts.categories || (k.category && takes(*k.category)); };
  if (opts.clearvars && takes("variables")) clearvars();
  std::optional<std::string> colour = opts.clearvars ? std::nullopt : std::optional<std::string>(varColour);

  // The settings whose text does not suit them, each said once at the end.
  std::vector<std::string> unreadable;
  auto setValue = [&](const std::string& wid, SettingValue v) {
    bool bookScope = std::find(_nonresetcontrols.begin(), _nonresetcontrols.end(), wid) != _nonresetcontrols.end();
    if (!opts.updatebklist && bookScope) return;
    set(wid, std::move(v), {.skipmissing = true});
  };

  // Where the file holds an option: "<file>, line <n>: ", as the reader's
  // own messages say it.
  auto placeOf = [&](const std::string& section, const std::string& option) {
    std::string place = config.source();
    if (auto line = config.lineOf(section, option))
      place += (place.empty() ? "line " : ", line ") + std::to_string(*line);
    return place.empty() ? place : place + ": ";
  };

  auto loadSetting = [&](const SettingKey& k, const std::string& raw, bool editable, const std::string& place) {
    if (!k.widget) return;
    SettingValue text = fromIniText(raw);
    if (const PathAttribute* attr = pathAttribute(k.key)) {
      auto makePath = [&](const std::string& t) {
        try {
          return Path(t, this);
        } catch (const UnknownNameError& e) {
          MW_WARNING(logger(), "Configuration key " + k.key + ": " + e.what() + "; the path is kept as written");
          return Path(t);
        }
      };
      std::vector<Path> paths;
      if (auto t = text.text())
        for (const auto& line : markweft::split(*t, "\n"))
          if (!markweft::isBlank(line)) paths.push_back(makePath(markweft::strip(line)));
      std::vector<std::string> labels;
      for (const auto& p : paths) labels.push_back(pathLabel(p));
      if (attr->isList) {
        setPathField(attr->field, paths);
        if (attr->label) set(*attr->label, markweft::join(labels, ", "));
      } else if (paths.empty()) {
        setPathField(attr->field, PathValue{});
      } else {
        setPathField(attr->field, paths.front());
        if (attr->label) set(*attr->label, labels.front());
      }
    } else {
      try {
        if (auto v = modelInfo(k).configValue(raw)) setValue(*k.widget, std::move(*v));
      } catch (const Error& e) {
        unreadable.push_back(place + k.key + " (" + *k.widget + "): " + e.what());
        return;
      }
    }
    if (!opts.clearvars) paintLock(*k.widget, opts.lock, editable);
  };

  for (const auto& section : config.sections()) {
    for (const auto& option : config.options(section)) {
      std::string text = *config.get(section, option);
      bool editable = isMarked(option);
      std::string name = unmarked(option);
      if (const SettingKey* k = keys().find(section + "/" + name)) {
        if (!takesKey(*k)) continue;
        loadSetting(*k, text, editable, placeOf(section, option));
        if (const ActiveKey* active = rowOf(keyTables().active, normalisedKey(k->key))) (this->*active->operation)();
      } else if (section == "vars" || section == "strongsvars") {
        if (!takes("variables")) continue;
        VarSet dest = section == "vars" ? VarSet::Publication : VarSet::Strongs;
        if (editable)
          setvar(name, text, dest, {.editable = true, .colour = colour});
        else
          setvar(name, text, dest, {.editable = !opts.lock, .colour = std::nullopt});
      } else if (isLegacyFontSection(section) && section != "font" && name == "name") {
        if (!takes("fontscript")) continue;
        for (const auto& f : FontModelMap)
          if (f.section == section)
            set(std::string(f.widget), FontRef::fromLegacy(sectionMap(config, section), sectionMap(config, "font")));
      }
    }
  }

  if (takes("texpert"))
    parts_.expertOptions->loadConfig(config, *this, opts.clearvars ? ExpertLoad::All : ExpertLoad::Named);

  for (const auto& mapping : _settingmappings) {
    const SettingKey* k = keys().find(mapping.key);
    if (!k || !k->widget || !takesKey(*k) || !opts.clearvars) continue;
    auto [section, option] = splitConfigKey(mapping.key);
    if (config.has_option(section, option)) continue;
    std::string host = lmosettings ? lmosettings->get(mapping.hostSetting).value_or("") : "";
    set(*k->widget, host);
  }

  // What follows from the values read: the thumb tabs that fit and the
  // ratio of font size to line spacing.
  if (truthy(get("c_thumbtabs")) && takes("thumbtabs")) {
    updateThumbLines();
    workedOutOnLoad.insert("s_thumbtabs");
  }
  updateFont2BaselineRatio();

  if (!unreadable.empty())
    doError(_("Settings whose values do not suit them were passed over and keep the values they had; the rest of "
              "the configuration is read"),
            markweft::join(unreadable, "\n"));
}

// ---- building and writing ----

std::optional<std::string> ViewModel::savedText(const SettingKey& k) {
  if (!k.widget) return std::nullopt;
  return modelInfo(k).configText(get(*k.widget, {}, {.asstr = true, .skipmissing = true}));
}

IniDocument ViewModel::createConfig() {
  // A lock set to a password rather than its digest is never written so.
  std::string lock = settingText(get("t_invisiblePassword", ""));
  if (!lock.empty() && !isLockDigest(lock)) set("t_invisiblePassword", configLockDigest(lock));
  if (get("_version").isNone()) set("_version", ConfigVersion);
  set("_gitversion", GitVersionStr);
  if (project) set("_prjid", project->prjid);
  if (cfgid) set("_cfgid", *cfgid);

  // Each key with its normalised form, worked out once.
  struct Entry {
    const SettingKey* key;
    std::string normalised;
  };
  const KeyTables& tables = keyTables();
  std::vector<Entry> order;
  std::vector<Entry> others;
  for (const auto& k : keys().entries()) {
    Entry e{&k, normalisedKey(k.key)};
    (tables.active.contains(e.normalised) ? order : others).push_back(std::move(e));
  }
  std::sort(others.begin(), others.end(), [](const Entry& a, const Entry& b) { return a.key->key < b.key->key; });
  std::move(others.begin(), others.end(), std::back_inserter(order));

  IniDocument config;
  for (const auto& [k, normalised] : order) {
    if (!modelInfo(*k).saved()) continue;
    std::optional<std::string> text;
    if (const PathAttribute* attr = rowOf(tables.paths, normalised)) {
      auto relto = projectPath();
      const PathValue& field = pathField(attr->field);
      if (auto one = std::get_if<Path>(&field)) text = one->withvars(*this, relto);
      if (auto list = std::get_if<std::vector<Path>>(&field)) {
        std::vector<std::string> lines;
        for (const auto& p : *list) lines.push_back(p.withvars(*this, relto));
        text = markweft::join(lines, "\n");
      }
    } else {
      text = savedText(*k);
    }
    if (!text) continue;
    if (const HostSetting* mapping = rowOf(tables.hostSettings, normalised)) {
      std::string host = lmosettings ? lmosettings->get(mapping->hostSetting).value_or("") : "";
      if (text->empty() || *text == host) text.reset();
    }
    if (text) _configset(config, k->key, *text, {.update = false});
  }
  for (const auto& [section, dest] :
       {std::pair{"vars", VarSet::Publication}, std::pair{"strongsvars", VarSet::Strongs}})
    for (const auto& name : allvars(dest)) {
      // (setvar refuses such names; one put into the maps directly is left out.)
      if (auto why = iniOptionNameProblem(name)) {
        MW_WARNING(logger(), "Variable \"" + name + "\" is not written: " + *why);
        continue;
      }
      _configset(config, std::string(section) + "/" + name, getvar(name, "", dest));
    }
  for (const auto& [code, column] : polyglots)
    if (column) column->writeConfig(config, "diglot_" + code);
  parts_.expertOptions->saveConfig(config, *this);
  return config;
}

namespace {

// Whether the value store produces the option, so that a file written anew
// must not keep the old file's text for it.
struct Produced {
  const ViewModel& model;
  bool columnsLoaded;

  bool operator()(const std::string& section, const std::string& option) const {
    if (section == "vars" || section == "strongsvars" || isLegacyFontSection(section)) return true;
    if (section == "texpert") return model.parts().expertOptions->hasOption(option);
    if (section.starts_with("diglot_")) return columnsLoaded;
    return model.keys().find(section + "/" + unmarked(option)) != nullptr;
  }
};

// Adds to `fresh` what `old` holds and the store does not produce: options
// at the end of their section, sections at the end of the file.
void keepUnproduced(IniDocument& fresh, const IniDocument& old, const Produced& produced) {
  for (const auto& section : old.sections()) {
    for (const auto& [option, value] : *old.section(section)) {
      if (produced(section, option)) continue;
      if (!fresh.has_section(section)) fresh.add_section(section);
      if (!fresh.section(section)->contains(option)) fresh.set(section, option, value);
    }
  }
}

}  // namespace

bool ViewModel::writeConfig(const std::optional<std::string>& cfgname, bool force) {
  if (!force && configLocked()) return false;
  if (!project) {
    MW_WARNING(logger(), "No project is open: the configuration is not written");
    return false;
  }
  std::string id = cfgname ? *cfgname : cfgid.value_or("");
  fs::path file = fs::path(project->createConfigDir(id)) / ConfigFileName;
  IniDocument config = createConfig();
  globaliseConfig(config);
  if (markweft::isFile(file)) {
    IniDocument old;
    try {
      old = IniDocument::read(file);
    } catch (const Error& e) {
      doError(_("The configuration was not saved"),
              std::string(e.what()) + "\n" +
                  _("Saving would lose what the file holds: mend it or remove it, then save again."));
      return false;
    }
    // What the old file holds is kept in its current form, as an upgrade
    // would have left it (without touching files or telling the user again).
    upgradeConfig(old, std::nullopt);
    keepUnproduced(config, old, Produced{*this, !polyglots.empty()});
  }
  config.writeFile(file);
  if (triggervcs) {
    markweft::writeFileAtomically(fs::path(project->path) / UniqueIdFileName, uniqueIdText());
    triggervcs = false;
  }
  return true;
}

bool ViewModel::configLocked() { return truthy(get("t_invisiblePassword")); }

void ViewModel::localiseConfig(IniDocument& config) {
  for (auto key : headerLabelKeys) {
    auto [section, option] = splitConfigKey(key);
    auto v = config.get(section, option);
    if (v && !v->empty()) config.set(section, option, global2localhdr(*v));
  }
}

void ViewModel::globaliseConfig(IniDocument& config) {
  for (auto key : headerLabelKeys) {
    auto [section, option] = splitConfigKey(key);
    auto v = config.get(section, option);
    if (v && !v->empty()) config.set(section, option, local2globalhdr(*v));
  }
}

// ---- upgrade ----

UpgradeOutcome ViewModel::versionFwdConfig(IniDocument& config, const std::optional<fs::path>& cfgpath) {
  UpgradeOutcome outcome = upgradeConfig(config, cfgpath);
  if (outcome.badVersion) {
    std::string where = cfgpath ? cfgpath->string() + ": " : "";
    doError(_("The configuration's version is not a number"),
            where + "[config] version \"" + *outcome.badVersion + "\" " +
                _("is not a number; the file was read as a file of the current version, without upgrading it."));
  }
  if (!outcome.compatibilityOff.empty())
    doError(std::string(compatibilityWarningTitle), compatibilityWarning(outcome.compatibilityOff));
  return outcome;
}

void ViewModel::updateStyles(double version) {
  if (version < 0) return;
  StyleModel& styles = *styleEditor;
  auto justification = [&](const std::string& m) { return settingText(styles.getval(m, "Justification")); };
  if (version < 1.601) {
    if (settingText(get("fcb_textDirection")) == "rtl") {
      for (const auto& m : styles.allStyles()) {
        std::string j = justification(m);
        if (j == "Right") styles.setval(m, "Justification", "Left");
        if (j == "Left") styles.setval(m, "Justification", "Right");
      }
    }
  } else if (version < 1.602) {
    for (char kind : {'f', 'x'}) {
      for (char c : std::string_view("klmopqrtvw")) {
        std::string marker{kind, c};
        SettingValue size = styles.getval(marker, "FontSize");
        if (size.isNone()) continue;
        styles.setval(marker, "FontSize", {}, false);
        styles.setval(marker, "FontScale", size, false);
      }
    }
  } else if (version < 2.11) {
    constexpr std::string_view credit = "x-credit:", box = "x-credit:box=";
    for (const auto& m : styles.allStyles()) {
      if (!m.starts_with(credit)) continue;
      std::string to = m;
      if (m.starts_with(box)) {
        to = m.substr(box.size());
        if (to.ends_with("|fig")) to.resize(to.size() - 4);
      }
      styles.moveMarker(m, to + "|x-credit");
    }
  } else if (version < 2.16) {
    for (const auto& m : styles.allStyles())
      if (justification(m) == "Left") styles.setval(m, "Justification", "LeftBal");
  }
  if (settingText(get("r_xrpos")) == "blend")
    styles.setval("x", "NoteBlendInto", "f");
  else
    styles.setval("x", "NoteBlendInto", {});
}

}  // namespace vellumix
