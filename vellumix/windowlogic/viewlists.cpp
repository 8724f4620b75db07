/*
 * Builds the rows, ids and style data that the window shows, and applies the start-up style
 * classes. The disk is read in two places only: projectEntries() gathers the facts from which
 * projectLists() then decides order, colour and fallback, and mappingFiles() gathers the names
 * that digitRows() adds to the built-in ones. Both readers turn file errors into missing facts or
 * shorter lists, so the deciding functions need no error path. The fixed tables are function-local
 * statics, built on the first call and not changed afterwards, so references to them stay valid.
 * Only addObjectClasses() acts on widgets, through the UiPort it is given.
 */
#include "vellumix/windowlogic/viewlists.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <system_error>

#include "vellumix/windowlogic/uiport.h"

namespace vellumix {

namespace fs = std::filesystem;

// The views point at string literals, so they may be copied freely. Tests pin the number of ids
// and that none occurs twice.
const std::vector<std::string_view>& processingNeeded() {
  static const std::vector<std::string_view> ids = {
      "c_addColon", "c_autoTagHebGrk", "c_bookIntro", "c_ch1pagebreak", "c_chapterNumber", "c_decorator_endayah",
      "c_elipsizeMissingVerses", "c_extendedFnotes", "c_extendedXrefs", "c_filterGlossary", "c_fnOverride",
      "c_fnomitcaller", "c_frVerseOnly", "c_glossaryFootnotes", "c_glueredupwords", "c_hideEmptyVerses",
      "c_hyphenate", "c_inclEndOfBook", "c_inclVerseDecorator", "c_includeFootnotes", "c_includeXrefs",
      "c_includeillustrations", "c_interlinear", "c_introOutline", "c_keepBookWithRefs", "c_letterSpacing",
      "c_mainBodyText", "c_nonBreakingHyphens", "c_omitHyphen", "c_pagebreakAllChs", "c_parallelRefs",
      "c_prettyIntroOutline", "c_preventorphans", "c_preventwidows", "c_processScript", "c_sectionHeads",
      "c_show1chBookNum", "c_showNonScriptureChapters", "c_sidebars", "c_strongsShowAll", "c_strongsShowInText",
      "c_strongsShowNums", "c_kstQuestionsInclude", "c_kstQuestionsNumbered", "c_kstQuestionsOverview",
      "c_kstQuestionsRefs", "c_useChapterLabel", "c_useModsTex", "c_useOrnaments", "c_usePreModsTex",
      "c_useFolioproofChanges", "c_useXrefList", "c_xoVerseOnly", "c_xrOverride", "c_xrautocallers",
      "c_xromitcaller", "fcb_filterXrefs", "fcb_glossaryMarkupStyle", "fcb_script", "fcb_xRefExtListSource",
      "r_book_module", "r_book_multiple", "r_book_single", "r_decorator_ayah", "r_decorator_file",
      "r_when2processScript_after", "t_chapfrom", "t_chapto", "r_when2processScript_before", "s_letterShrink",
      "s_letterStretch", "s_maxSpace", "s_minSpace", "t_clBookList", "t_differentColBookList",
      "t_interlinearLang", "btn_chooseBibleModule",
  };
  return ids;
}

bool needsProcessing(std::string_view wid) {
  // The set is built from processingNeeded() itself on the first call, so an id added to that list
  // is found here without a second edit. The match is on the whole id: "r_book" is not found
  // although "r_book_single" is.
  static const std::set<std::string_view> ids(processingNeeded().begin(), processingNeeded().end());
  return ids.contains(wid);
}

std::optional<std::string_view> changeSignal(std::string_view kind) {
  static const std::map<std::string_view, std::string_view> signals = {
      {"GtkCheckButton", "toggled"}, {"GtkToggleButton", "toggled"},      {"GtkRadioButton", "toggled"},
      {"GtkComboBox", "changed"},    {"GtkComboBoxText", "changed"},      {"GtkEntry", "changed"},
      {"GtkSearchEntry", "changed"}, {"GtkSpinButton", "value-changed"}, {"GtkButton", "clicked"},
  };
  // The type name must match exactly; nothing is looked up through parent types. A GtkFontButton
  // therefore gives none, although GTK derives it from GtkButton.
  const auto it = signals.find(kind);
  if (it == signals.end()) return std::nullopt;
  return it->second;
}

// ---- project lists ----

bool isResourceProject(const ProjectDir& prj) { return prj.path.find("_Vellumix") != std::string::npos; }

// The division drops the remainder: 15 rows give 0 + 1 = 1 column, 16 to 31 give 2, and 32 give 3.
int dropDownColumns(std::size_t rows) { return rows > 14 ? static_cast<int>(rows / 16) + 1 : 1; }

// Works in two passes: the first ranks the projects by stamp to find the recent ones and the
// fallback, the second walks them in their given order to make the rows. The ranking must not leak
// into the row order.
ProjectLists projectLists(const std::vector<ProjectEntry>& projects) {
  ProjectLists out;
  // Newest "unique.id" first; equal times keep the list's order.
  std::vector<const ProjectEntry*> bytime;
  // Sorting pointers leaves `projects` untouched, and the address then serves as a project's
  // identity, so two entries with the same id are still told apart.
  bytime.reserve(projects.size());
  for (const auto& p : projects) bytime.push_back(&p);
  // Entries without a "unique.id" have stamp 0 and sink to the end. The sort must be stable, or
  // the fallback among equal stamps would be arbitrary.
  std::stable_sort(bytime.begin(), bytime.end(),
                   [](const ProjectEntry* a, const ProjectEntry* b) { return a->stamp > b->stamp; });

  std::set<const ProjectEntry*> recent;
  if (projects.size() > 10) {
    // Whole tenths, capped: 25 projects give 2 places, 11 give 1, and 150 give 10 rather than 15.
    // The places are an upper limit, since an entry with stamp 0 that falls within them is not
    // marked.
    const std::size_t n = std::min<std::size_t>(projects.size() / 10, 10);
    for (std::size_t i = 0; i < n && i < bytime.size(); ++i)
      if (bytime[i]->stamp > 0) recent.insert(bytime[i]);
  }
  // This does not depend on the ten-project threshold. When no project has a stamp all are equal
  // at 0, and the stable order puts the first of the list in front.
  if (!bytime.empty()) out.fallback = bytime.front()->dir;

  // The loop variable must stay a reference to the element: with a copy, `&p` would match nothing
  // in `recent`.
  for (const auto& p : projects) {
    const bool isRecent = recent.contains(&p);
    // Purple for a resource project wins over the recent colour, but the weight is decided
    // separately, so a recent resource project is purple and bold.
    const char* colour = isResourceProject(p.dir) ? "#800080" : isRecent ? "#00008B" : "#000000";
    out.projects.push_back({p.dir.prjid, p.dir.guid, isRecent ? kWeightBold : kWeightNormal, colour});
    // These rows carry the id and GUID only; the path is left empty on purpose by the third
    // initializer.
    out.digprojects.push_back({p.dir.prjid, p.dir.guid, {}});
    if (p.termRenderings) out.strongs.push_back({p.dir.prjid, p.dir.guid, {}});
  }
  // The import row is added after the loop, so it is last and is there even when there are no
  // projects.
  out.projects.push_back({std::string(kImportRowId), std::string(kImportRowGuid), kWeightNormal, "#0000CD"});
  // Counted after the import row went in: 15 projects make 16 rows and so 2 columns.
  out.columns = dropDownColumns(out.projects.size());
  return out;
}

// Gives one entry for each project, in the same order. A project whose files cannot be read keeps
// the default stamp 0 or a false flag instead of being dropped.
std::vector<ProjectEntry> projectEntries(const std::vector<ProjectDir>& projects) {
  std::vector<ProjectEntry> out;
  out.reserve(projects.size());
  for (const auto& prj : projects) {
    ProjectEntry e{prj};
    std::error_code ec;
    const fs::path dir(prj.path);
    // The overload with an error code is needed because a missing "unique.id" is an ordinary case,
    // and the other overload would throw.
    const auto t = fs::last_write_time(dir / "unique.id", ec);
    if (!ec) {
      // The file clock may count from another epoch than the system clock. After the conversion
      // the value is nanoseconds since 1970, so comparing with 0 has a fixed meaning.
      const auto sys = std::chrono::file_clock::to_sys(t);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
      e.stamp = std::max<std::int64_t>(ns, 1);  // a file dated before 1970 still counts as there
    }
    // Must be a regular file: a folder of that name gives false, and so does an error. `ec` is
    // overwritten here, so the check of the time has to come before.
    e.termRenderings = fs::is_regular_file(dir / "TermRenderings.xml", ec);
    out.push_back(std::move(e));
  }
  return out;
}

// ---- digit mappings ----

const std::vector<std::string_view>& allDigits() {
  // digitRows() gives its rows in this order. The names are not strictly sorted ("Fullwidth" comes
  // before "FixHyphens-Non"), so they cannot be searched by halving.
  static const std::vector<std::string_view> names = {
      "Default", "Adlam", "Ahom", "Arabic-Indic", "Balinese", "Bengali", "Bhaiksuki", "Brahmi", "Chakma", "Cham",
      "Devanagari", "Ethiopic", "Extended-Arabic", "Fullwidth", "FixHyphens-Non", "Gujarati", "Gunjala-Gondi",
      "Gurmukhi", "Hanifi-Rohingya", "Hebrew", "Javanese", "Kannada", "Kayah-Li", "Khmer", "Khudawadi", "Lao",
      "Lepcha", "Limbu", "Malayalam", "Masaram-Gondi", "Meetei-Mayek", "Modi", "Mongolian", "Mro", "Myanmar",
      "Myanmar-Shan", "Myanmar-Tai-Laing", "New-Tai-Lue", "Newa", "Nko", "Nyiakeng-Puachue-Hmong", "Ol-Chiki",
      "Oriya", "Osmanya", "Pahawh-Hmong", "Rumi", "Saurashtra", "Sharada", "Sinhala-Lith", "Sora-Sompeng",
      "Sundanese", "Tai-Tham-Hora", "Tai-Tham-Tham", "Takri", "Tamil", "Telugu", "Thai", "Tibetan", "Tirhuta", "Vai",
      "Wancho", "Warang-Citi", "Western-Cham",
  };
  return names;
}

namespace {
// Changes A to Z only and does not depend on the locale; hyphens and bytes above 127 pass through.
// "Arabic-Indic" becomes "arabic-indic".
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

std::vector<DigitRow> digitRows(const std::vector<DigitRow>& current, const std::vector<std::string>& mappingFiles) {
  // std::less<> lets find() take a string_view without building a string. For a name given twice
  // in `current`, emplace keeps the first value.
  std::map<std::string, std::string, std::less<>> remembered;
  for (const auto& [name, value] : current) remembered.emplace(name, value);
  std::vector<DigitRow> out;
  out.reserve(allDigits().size() + mappingFiles.size());
  // Walking the built-in names, not `current`, drops remembered names that are not built in.
  for (std::string_view name : allDigits()) {
    const auto it = remembered.find(name);
    out.emplace_back(std::string(name), it != remembered.end() ? it->second : asciiLower(name));
  }
  std::set<std::string, std::less<>> added;
  for (const auto& file : mappingFiles) {
    // Cuts at the last dot, so "my.font.tec" gives "my.font" and ".tec" gives an empty name.
    const auto dot = file.rfind('.');
    std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    // insert() tests and records in one step, so "Abc.map" followed by "Abc.tec" yields one row at
    // the place of the first. The set holds names from files only.
    if (name.empty() || !added.insert(name).second) continue;
    out.emplace_back(name, name);
  }
  return out;
}

std::vector<std::string> mappingFiles(const fs::path& projectDir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder is normal for a project without mappings; the error code turns it into an
  // empty list instead of an exception.
  fs::directory_iterator it(projectDir / "shared" / "fonts" / "mappings", ec);
  if (ec) return out;
  // increment(ec) is used because ++ would throw. If the walk fails part way, the names found so
  // far are still returned.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // A separate error code, so that an entry whose type cannot be read is merely left out and
    // `ec` speaks only of the walk.
    std::error_code fec;
    if (it->is_regular_file(fec)) out.push_back(it->path().filename().string());
  }
  return out;
}

// ---- pop-up menus ----

std::string menuLabelMarkup(std::string_view label, bool current, std::string_view colour) {
  if (!current) return std::string(label);
  // The label goes in unescaped because it may hold markup of its own, such as <i>; a caller with
  // plain text must escape "&" and "<" first.
  std::string out = "<span foreground=\"";
  out += colour;
  out += "\"><b>";
  out += label;
  out += "</b></span>";
  return out;
}

// ---- style classes and rules ----

const std::vector<ObjectClass>& objectClasses() {
  // A widget may stand in more than one group: "btn_refreshFonts" and "btn_refreshCaptions" are in
  // both "printbutton" and "stybutton" and get both classes.
  static const std::vector<ObjectClass> classes = {
      {"printbutton",
       {"b_print", "btn_refreshFonts", "btn_createZipArchiveXtra", "btn_Generate", "b_reprint", "btn_refreshCaptions",
        "btn_adjust_diglot"}},
      {"sbimgbutton", {"btn_sbFGIDia", "btn_sbBGIDia"}},
      {"smallbutton",
       {"btn_dismissStatusLine", "btn_imgClearSelection", "btn_requestPermission", "btn_requestIllustrations",
        "c_noupdate", "c_quickRun", "btn_addMaps2", "btn_editMaps2"}},
      {"tinybutton", {"col_noteLines"}},
      {"fontbutton", {"bl_fontR", "bl_fontB", "bl_fontI", "bl_fontBI"}},
      {"mainnb", {"nbk_Main"}},
      {"viewernb", {"nbk_Viewer", "nbk_PicList"}},
      {"scale-slider", {"s_viewEditFontSize", "s_coverShadingAlpha", "s_coverImageAlpha"}},
      {"thumbtabs", {"l_thumbVerticalL", "l_thumbVerticalR", "l_thumbHorizontalL", "l_thumbHorizontalR"}},
      {"stylinks",
       {"lb_style_c", "lb_style__v", "lb_style_s", "lb_style_r", "lb_style_v", "lb_style_f", "lb_style_x",
        "lb_style_fig", "lb_style_rb", "lb_style_gloss|rb", "lb_style_toc3", "lb_style_x-credit", "lb_omitPics",
        "lb_style_cat:coverfront|esb", "lb_style_cat:coverback|esb", "lb_style_cat:coverspine|esb",
        "lb_style_cat:coverwhole|esb"}},
      {"stybutton",
       {"btn_resetCopyright", "btn_rescanFRTvars", "btn_resetColophon", "btn_resetFNcallers", "btn_resetXRcallers",
        "btn_styAdd", "btn_styEdit", "btn_styDel", "btn_styReset", "btn_refreshFonts", "btn_plAdd", "btn_plDel",
        "btn_plGenerate", "btn_resetTabGroups", "btn_adjust_spacing", "btn_adjust_top", "btn_adjust_bottom",
        "btn_resetGrid", "btn_refreshCaptions", "btn_sb_rescanCats"}},
  };
  return classes;
}

void addObjectClasses(UiPort& ui, const std::function<bool(std::string_view, std::string_view)>& later) {
  for (const auto& oc : objectClasses())
    for (std::string_view wid : oc.widgets) {
      // Asked before exists(), so that a widget not built yet can still be claimed. The default
      // empty function tests false and claims nothing. A widget listed in two groups is asked
      // about once for each class.
      if (later && later(wid, oc.cls)) continue;
      if (ui.exists(wid)) ui.addClass(wid, oc.cls);
    }
}

std::string_view windowCss() {
  // The custom delimiter lets the sheet contain a closing bracket followed by a quote without
  // ending the literal. Tests count the braces, so a rule added or removed here changes the
  // expected number.
  static constexpr std::string_view css = R"css(.printbutton:active { background-color: chartreuse; background-image: none; }
.sbimgbutton:active { background-color: lightskyblue; font-weight: bold; }
.smallbutton { font-size: 10px; min-height: 0pt; min-width: 10px; padding: 1px; }
.tinybutton { font-size: 3pt; border: none; min-height: 0pt; min-width: 10px; padding: 0pt; }
.fontbutton { font-size: 12px; }
.scale-slider trough { min-height: 5px; }
tooltip { color: rgb(255,255,255); background-color: rgb(64,64,64); }
.stylinks { font-weight: bold; text-decoration: none; padding: 1px 1px; }
.stybutton { font-size: 12px; padding: 4px 6px; }
progress, trough { min-height: 24px; }
.mainnb tab { min-height: 0pt; margin: 0pt; padding-bottom: 6pt; }
.mainnb tab:checked { background-color: lightsteelblue; }
.mainnb tab:checked label { font-weight: bold; }
.viewernb { background-color: #d3d3d3; }
.graybox { background-color: #ecebea; }
.viewernb tab { min-height: 0pt; margin: 0pt; padding-bottom: 3pt; }
.smradio { font-size: 11px; padding: 1px 1px; }
.changed { font-weight: bold; }
.blue-label { color: blue; font-weight: bold; }
.red-label { color: red; }
.backsettingsfrt text { background-color: #fffff0; }
.backsettingsadj text { background-color: #fff0ff; }
.backsettings1 text { background-color: #f0f0ff; }
.backsettings2 text { background-color: #fff0f0; }
.backsettings3 text { background-color: #f0fff0; }
.update-blue { color: #3498db; }
.update-orange { color: #f39c12; }
.update-red { color: #e74c3c; }
button { transition: color 0.3s ease-in-out; }
.highlighted { background-color: peachpuff; background: peachpuff; }
.yellowlighted { background-color: rgb(255,255,102); background: rgb(255,255,102); }
.attention { background-color: lightblue; background: lightblue; }
.warning { background: lightpink; font-weight: bold; color: darkred; }
entry.progress, entry.trough { min-height: 24px; }
combobox.highlighted { border: 3px solid peachpuff; border-radius: 4px; }
)css";
  return css;
}

}  // namespace vellumix
