// The settings zip (a configuration's settings without texts, pictures or
// fonts) and settings import by category from a zip, a folder or a PDF's
// embedded zip.  A source is outside input: it never switches on code to run
// (the processing script, TeX files) without the user's agreement.
#include <algorithm>
#include <sstream>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_xdvpdf.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Packs a configuration's settings into a zip, brings chosen parts of such a source into a target
// view, and unpacks one under a new project and configuration name. importConfig reads through
// ZipSource, the type openSettingsSource returns for a folder, a PDF or a zip file. It takes the
// user's ticks from this model but writes to tgt, which may be a second view. Its order matters:
// the source's configuration is loaded first because later steps ask it which files are in use,
// and the target is saved last.
markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

// Whether a file of the configuration folder belongs in a settings zip.
bool inSettingsZip(const fs::path& p) {
  std::string name = p.filename().string();
  // Names are refused before the extension is looked at, so an override file stays out whatever
  // its type.
  if (name.find("_override") != std::string::npos || name == "_runinfo.txt") return false;
  std::string ext = markweft::lower(p.extension().string());
  return std::find(ViewModel::_includeexts.begin(), ViewModel::_includeexts.end(), ext) !=
         ViewModel::_includeexts.end();
}

// The folder's entries sorted by name (listing order is not fixed).
std::vector<fs::path> sortedEntries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  // With the error code, a folder that is missing or cannot be opened gives an empty list instead
  // of an exception. unpackSettingsZip relies on this when there is no AdjLists folder.
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A member's text, or no value when the source lacks it.
std::optional<std::string> memberText(const ZipSource& fzip, const std::string& prefix, const std::string& name) {
  // Only a missing member becomes "no value"; any other error goes on to the caller.
  try {
    return zipopentext(fzip, name, prefix);
  } catch (const MissingFileError&) {
    return std::nullopt;
  }
}

// A missing option counts as false. Case and outer blanks do not matter, so " Yes " is true, while
// "2" is false.
bool iniTrue(const IniDocument& cfg, std::string_view section, std::string_view option) {
  auto v = cfg.get(section, option);
  if (!v) return false;
  std::string t = markweft::lower(markweft::strip(*v));
  return t == "true" || t == "yes" || t == "on" || t == "1";
}

std::string readText(const fs::path& p) { return markweft::decodeUtf8(markweft::readFileBytes(p.string())); }

// The settings that choose and run the processing script.
struct ScriptSettings {
  SettingValue process;
  SettingValue when;
  PathValue script;
};

}  // namespace

// ---- settings zip ----

std::unique_ptr<ZipWriter> ViewModel::createSettingsZip(const std::optional<fs::path>& outf) {
  auto zw = outf ? std::make_unique<ZipWriter>(*outf) : std::make_unique<ZipWriter>();
  // Without a project or configuration the caller gets a writer with no members, not a null
  // pointer.
  if (!project || !cfgid) return zw;
  fs::path cfgdir = project->srcPath(cfgid);
  if (cfgdir.empty()) return zw;
  // The empty name stands for the configuration folder itself. Only files directly in these three
  // folders are taken, and those from the last two keep their folder in the member name, as in
  // "AdjLists/x.adj".
  for (const std::string sub : {"", "AdjLists", "Triggers"}) {
    fs::path dir = sub.empty() ? cfgdir : cfgdir / sub;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& p : sortedEntries(dir)) {
      if (!inSettingsZip(p)) continue;
      // Links are resolved before the check for a regular file, while the member keeps the entry's
      // own name. An entry that cannot be resolved is skipped and does not stop the zip.
      fs::path real = fs::weakly_canonical(p, ec);
      if (ec || !fs::is_regular_file(real, ec)) continue;
      std::string name = p.filename().string();
      zw->addFile(sub.empty() ? name : sub + "/" + name, real);
    }
  }
  return zw;
}

// ---- settings import ----

void ViewModel::importConfig(const ZipSource& fzip, const std::optional<std::string>& prefixArg,
                             const Project& tgtPrj, const std::string& tgtCfg) {
  std::string prefix = prefixArg.value_or("");
  // Member names are formed by putting the prefix in front, so "a" becomes "a/"; an empty prefix
  // stays empty and means the top of the source.
  if (!prefix.empty() && prefix.back() != '/') prefix += "/";

  // 1. Target: this model, or a view of its own opened on the target.
  std::shared_ptr<ViewModel> other;
  ViewModel* tgt = this;
  // This model is the target only when both the project's GUID and the configuration match.
  // Otherwise other owns the view and tgt merely points to it, so other has to live until the end
  // of the import.
  if (!project || tgtPrj.guid != project->guid || !cfgid || tgtCfg != *cfgid) {
    other = createView(tgtPrj, tgtCfg);
    other->setConsole(console());
    // A view that opened on a different configuration is refused too, since everything below would
    // be loaded into and saved from the wrong one.
    if (!other->project || !other->cfgid || *other->cfgid != tgtCfg)
      throw MissingFileError("Cannot open the configuration " + tgtCfg + " of " + tgtPrj.prjid + " to import into");
    if (project && tgtPrj.guid == project->guid) project = *other->project;
    tgt = other.get();
  }
  fs::path tgtdir = tgt->project->srcPath(tgtCfg);
  fs::create_directories(tgtdir);

  // 2. Categories.
  auto on = [&](std::string_view id) { return truthy(get(id, false)); };
  bool everything = on("c_impEverything");
  std::optional<std::set<std::string, std::less<>>> categories;
  // No value means no limit, whereas an empty set means that no category was ticked. The two must
  // not be confused when passed to loadConfig.
  if (!everything) {
    categories.emplace();
    for (const auto& c : ImportCategories)
      if (on(c.checkbox) && (!std::string_view(c.checkbox).starts_with("c_oth_") || on("c_impOther")))
        categories->insert(std::string(c.category));
    if (on("c_impVariables")) categories->insert({"variables", "meta"});
  }
  // The boxes choose the files and sections below by themselves: the "other"
  // switch limits only the categories of settings loaded.
  bool variables = everything || on("c_impVariables");

  // 3. The source's configuration, loaded by category.  The script settings
  // are the target's own until the user agrees to take the source's.
  IniDocument srccfg;
  // A source without vellumix.cfg is no error: srccfg stays empty, every option asked of it below
  // reads as false, and the project and configuration names are empty.
  if (auto text = memberText(fzip, prefix, "vellumix.cfg")) srccfg = IniDocument::parse(*text, fzip.filename());
  versionFwdConfig(srccfg, std::nullopt);
  // Has to be read before loadConfig, which may overwrite these settings; they are put back right
  // after it.
  ScriptSettings kept{tgt->get("c_processScript", false), tgt->get("r_when2processScript"),
                      tgt->pathField("customScript")};
  // Step 8 needs the state before loading: it tells whether the target's own file was in use and
  // so must be kept, and what to return to when the user declines.
  std::map<std::string, bool, std::less<>> switchedOn;  // the target's file switches before loading
  for (const char* id : {"c_useFolioproofChanges", "c_useModsTex", "c_usePreModsTex"})
    switchedOn[id] = truthy(tgt->get(id, false));
  tgt->loadingConfig = true;
  tgt->localiseConfig(srccfg);
  tgt->loadConfig(srccfg, {.updatebklist = false, .categories = categories});
  tgt->set("c_processScript", kept.process);
  tgt->set("r_when2processScript", kept.when);
  tgt->setPathField("customScript", kept.script);
  // The picture list in the source is named after the source's project and configuration, not the
  // target's: "WEBT" and "Default" give "WEBT-Default.piclist".
  std::string srcprj = srccfg.get("project", "id").value_or("");
  std::string srccfgname = srccfg.get("config", "name").value_or("");

  // 4. Ornaments.
  if (iniTrue(srccfg, "fancy", "enableornaments")) tgt->set("c_useOrnaments", true);

  // 5. Style fields that a style import leaves alone.  The style model keeps
  // a style's font twice: its stylesheet fields and the font made from them
  // ("font"), which would bring the same font in.
  std::set<std::string> exclfields;
  // The set stays empty, and fonts come along, when everything or the fonts and script box is
  // ticked. The style merge, the mods sheet merge and the cover styles below all use it.
  if (!everything && !on("c_impFontsScript"))
    exclfields = {"fontname", "ztexfontfeatures", "ztexfontgrspace", "font"};

  // 6. Pictures: the whole list, or the ticked fields merged into the
  // target's list.
  if (everything || on("c_impPictures")) {
    if (auto text = memberText(fzip, prefix, srcprj + "-" + srccfgname + ".piclist")) {
      auto pics = parts_.pictureList(*tgt, false);
      pics->read_piclist_text(*text);
      if (everything || settingText(get("r_impPics")) == "entire") {
        tgt->picinfos = std::move(pics);
      } else {
        // The target's own list must be loaded before merging. The result is written over its file
        // below, so pictures not loaded here would be lost from it.
        if (!tgt->picinfos || !tgt->picinfos->loaded()) {
          tgt->picinfos = parts_.pictureList(*tgt, false);
          tgt->picinfos->load_files(*tgt);
        }
        std::vector<std::string> fields;
        for (const auto& group : _picFields)
          if (on("c_pic_" + std::string(group.category)))
            fields.insert(fields.end(), group.fields.begin(), group.fields.end());
        tgt->picinfos->merge_fields(*pics, fields, on("c_impPicsAddNew"), on("c_impPicsDelOld"));
      }
      // Written under the target's names, so the target finds it whatever the source called its
      // list.
      tgt->picinfos->out(tgtdir / (tgt->project->prjid + "-" + tgtCfg + ".piclist"));
    }
  }

  // 7. Styles, over the same base sheet as the target's.
  bool force = truthy(get("c_sty_OverrideAllStyles", false));
  std::unique_ptr<StyleModel> imported;
  // The cover box alone also reads the sheet, because step 9 takes the cover's styles from it; the
  // general merge still needs the styles box or everything.
  if (everything || on("c_impStyles") || on("c_oth_Cover")) {
    if (auto text = memberText(fzip, prefix, "vellumix.sty")) {
      imported = parts_.styleModel(*tgt, scriptsdir / "usfm_sb.sty");
      std::istringstream in(*text);
      imported->loadfh(in);
      if (everything || on("c_impStyles"))
        tgt->styleEditor->mergein(*imported, {.force = force, .exclfields = exclfields});
    }
  }

  // 8. Advanced files.
  if (everything || on("c_oth_Advanced")) {
    if (iniTrue(srccfg, "project", "ifusemodssty")) {
      if (auto text = memberText(fzip, prefix, "vellumix-mods.sty")) {
        fs::path target = tgtdir / "vellumix-mods.sty";
        std::string out = *text;
        if ((everything || truthy(get("c_useModsSty", false))) && markweft::isFile(target))
          out = parts_.mergeStyleText(readText(target), *text, everything || force,
                                      {exclfields.begin(), exclfields.end()});
        markweft::writeFileAtomically(target, out);
      }
    }
    // The comment field holds the sign that starts a comment in that kind of file, for the
    // "Imported from" line; tex marks the files that need the user's agreement.
    struct AdvancedFile {
      std::string_view name, option, widget, comment;
      bool tex;
    };
    const AdvancedFile files[] = {
        {"changes.txt", "usechangesfile", "c_useFolioproofChanges", "#", false},
        {"vellumix-mods.tex", "ifusemodstex", "c_useModsTex", "%", true},
        {"vellumix-premods.tex", "ifusepremodstex", "c_usePreModsTex", "%", true},
    };
    // No value means not asked yet. The question comes up only once a TeX file is actually found,
    // and one answer covers both files.
    std::optional<bool> texAgreed;
    bool named = dynamic_cast<const ZipBytes*>(&fzip) == nullptr;
    for (const auto& f : files) {
      // When everything is imported, the files are looked for even if the source has them switched
      // off.
      if (!everything && !iniTrue(srccfg, "project", f.option)) continue;
      auto text = memberText(fzip, prefix, std::string(f.name));
      if (!text) {
        console() << "Maybe KeyError; more likely just ignoring missing file: " << f.name << "\n";
        continue;
      }
      if (f.tex) {
        if (!texAgreed)
          texAgreed = msgQuestion("Import TeX code?",
                                  "The imported settings hold TeX files that XeTeX runs when printing "
                                  "(vellumix-mods.tex, vellumix-premods.tex). Import them only from a source "
                                  "you trust.",
                                  false);
        if (!*texAgreed) {
          // loadConfig may have taken over the source's switch, so declining has to restore the
          // earlier state as well as skip the file.
          tgt->set(f.widget, switchedOn.find(f.widget)->second);
          continue;
        }
      }
      fs::path target = tgtdir / std::string(f.name);
      std::string out;
      // The target's text goes first if it was in use before loading; otherwise it is replaced.
      // With "a" in use in changes.txt and "b" from settings.zip, the result is "a", "# Imported
      // from settings.zip" and "b", each on its own line.
      if (switchedOn.find(f.widget)->second && markweft::isFile(target)) out = readText(target);
      if (named) {
        out.append("\n").append(f.comment).append(" Imported from ");
        out.append(fs::path(fzip.filename()).filename().string()).append("\n");
      }
      out += *text;
      markweft::writeFileAtomically(target, out);
      tgt->set(f.widget, true);
    }
    if (iniTrue(srccfg, "project", "processscript")) {
      std::string name = srccfg.get("project", "selectscript").value_or("");
      // An empty name is not looked up at all and ends in the same warning as a missing script.
      auto script = name.empty() ? std::nullopt : memberText(fzip, prefix, name);
      if (!script) {
        MW_WARNING(logger(), "Missing script " + name);
      } else if (msgQuestion("Run the imported processing script?",
                             "The imported settings switch on the processing script " + name +
                                 ", which runs on this computer before or after every print. "
                                 "Switch it on only when it comes from a source you trust.",
                             false)) {
        // Only the last part of the name is used for the target: "scripts/fix.py" is read under
        // that name from the source but written as "fix.py" in the configuration folder.
        fs::path dest = tgtdir / fs::path(name).filename();
        markweft::writeFileAtomically(dest, *script);
        // The switch and the path are set only after the script has been written; without
        // agreement the values put back in step 3 stand.
        tgt->set("c_processScript", true);
        tgt->setPathField("customScript", Path(dest.generic_string()));
        tgt->set("btn_selectScript", dest.filename().string());
        tgt->set("r_when2processScript", srccfg.get("project", "when2processscript").value_or("after"));
      }
    }
  }

  // 9. and 10. Cover and front matter sections.
  bool cover = (everything || on("c_oth_Cover")) && iniTrue(srccfg, "cover", "makecoverpage");
  if (cover) {
    tgt->set("c_useOrnaments", true);
    // The cover's styles, as the source has them.
    if (imported) {
      auto known = tgt->styleEditor->allStyles();
      for (const auto& mkr : imported->allStyles()) {
        if (!mkr.starts_with("cat:cover")) continue;
        // A style unknown to the target is added before its values are set; for a known one the
        // source's values overwrite those of the same name and its other values stay.
        if (std::find(known.begin(), known.end(), mkr) == known.end())
          tgt->styleEditor->addMarker(mkr, settingText(imported->getval(mkr, "name")));
        for (const auto& k : imported->allValueKeys(mkr))
          if (!exclfields.contains(k)) tgt->styleEditor->setval(mkr, k, imported->getval(mkr, k), false);
      }
    }
  }
  if (cover || everything || on("c_oth_FrontMatter")) {
    if (auto text = memberText(fzip, prefix, "FRTlocal.sfm")) {
      bool takeCover = everything || on("c_oth_Cover");
      bool takeFront = everything || on("c_oth_FrontMatter");
      std::set<std::string> forced;
      std::optional<std::string> current;  // id of the section being captured
      markweft::OrderedMap<std::string, std::vector<std::string>> captured;
      for (const auto& line : markweft::split(*text, "\n")) {
        // Blanks are removed only to recognise a heading, so an indented one counts too; the id is
        // still read from the line as it stands.
        std::string squeezed = line;
        std::erase_if(squeezed, [](char c) { return c == ' ' || c == '\t'; });
        if (squeezed.starts_with("\\periph")) {
          // Any heading ends the section before it, even one that gives no id or is not wanted.
          // Its lines then belong to no section and are passed over.
          current.reset();
          auto id = periphHeadingId(line);
          if (!id) continue;
          bool isCover = id->starts_with("cover");
          // Ids starting with "cover" follow the cover box, all others the front matter box. With
          // only the cover box ticked, "coverfront" is captured and "title" is skipped with its
          // lines.
          if (isCover ? takeCover : takeFront) {
            current = *id;
            // Cover sections replace those of the target even when the overwrite box is off; other
            // sections are then only added where the target lacks them.
            if (isCover) forced.insert(*id);
            captured[*id].push_back(line);
          }
          continue;
        }
        if (current) captured[*current].push_back(line);
      }
      // The sections are handed over through the target's periphs, replacing a pending one with
      // the same id; updateFrontMatter then writes them to the file and empties periphs.
      for (const auto& [id, lines] : captured) tgt->periphs[id] = markweft::join(lines, "\n");
      tgt->updateFrontMatter({.fpath = std::nullopt, .force = everything || on("c_oth_OverwriteFrtMatter"),
                              .forcenames = forced});
    }
    if (variables)
      if (const auto* vars = srccfg.section("vars"); vars)
        for (const auto& opt : srccfg.options("vars")) tgt->setvar(opt, *srccfg.get("vars", opt));
  }

  // 11. Save the target.
  tgt->saveConfig(true);
}

// ---- unpacking a settings zip ----

void unpackSettingsZip(std::string_view zipdata, const std::string& prjid, const std::string& config,
                       const fs::path& configpath) {
  fs::create_directories(configpath);
  extractZipBytes(zipdata, configpath, "settings zip");
  fs::path cfgfile = configpath / "vellumix.cfg";
  // Without a configuration file the old names are unknown, so the files stay as unpacked.
  if (!markweft::isFile(cfgfile)) return;
  IniDocument cfg = IniDocument::parse(markweft::decodeUtf8(markweft::readFileBytes(cfgfile.string())));
  // A name missing from the file counts as the new one, so it causes no renaming by itself.
  std::string oldprj = cfg.get("project", "id").value_or(prjid);
  std::string oldcfg = cfg.get("config", "name").value_or(config);
  if (oldprj == prjid && oldcfg == config) return;
  cfg.set("project", "id", prjid);
  cfg.set("config", "name", config);
  markweft::writeFileAtomically(cfgfile, cfg.write());
  // Clears the way by deleting an existing target first. Nothing here throws: a failed deletion is
  // logged and the renaming is still tried, and a failed renaming is passed over.
  auto replace = [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(to, ec) && !fs::remove(to, ec))
      MW_DEBUG(logger(), "Unable to delete file: " + to.string() + " due to " + ec.message());
    fs::rename(from, to, ec);
  };
  // The stem is what ties files to a configuration: "WEBT-Default" becomes, say, "WEBL-Large".
  std::string oldstem = oldprj + "-" + oldcfg, newstem = prjid + "-" + config;
  if (markweft::isFile(configpath / (oldstem + ".piclist")))
    replace(configpath / (oldstem + ".piclist"), configpath / (newstem + ".piclist"));
  // The list is complete before the first renaming, so renamed files cannot turn up in it again.
  for (const auto& p : sortedEntries(configpath / "AdjLists")) {
    std::string name = p.filename().string();
    auto at = name.find(oldstem);
    if (at == std::string::npos) continue;
    // Only the first occurrence of the stem changes and the rest of the name stays:
    // "MATWEBT-Default.adj" becomes "MATWEBL-Large.adj".
    replace(p, p.parent_path() / (name.substr(0, at) + newstem + name.substr(at + oldstem.size())));
  }
}

std::unique_ptr<ZipSource> openSettingsSource(const fs::path& path) {
  std::error_code ec;
  // Tested before the extension, so a folder whose name ends in ".pdf" is still read as a folder.
  if (fs::is_directory(path, ec)) return std::make_unique<UnzipDir>(path);
  if (markweft::lower(path.extension().string()) == ".pdf") {
    auto data = getPDFconfig(path);
    // A PDF without embedded settings is reported as an error here, not passed on as an empty
    // source.
    if (!data) throw MissingFileError("No settings in the PDF '" + path.string() + "'");
    return std::make_unique<ZipBytes>(std::move(*data), path.filename().string());
  }
  // Whatever is neither a folder nor a PDF is opened as a zip, whatever its extension.
  return std::make_unique<ZipFile>(path);
}

}  // namespace vellumix
