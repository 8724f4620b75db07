// The upgrade steps, one small function per format version, and the table
// that orders them.  Each step reads the options of its era with the
// defaults that era implied and writes the options that replaced them.
#include "vellumix/model/configupgrade.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/config.h"
#include "vellumix/model/ini.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/version.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

markweft::Logger& logger() { return markweft::getLogger("vellumix.configupgrade"); }

// ---- reading and writing options by key ----

std::optional<std::string> text(const IniDocument& c, std::string_view key) {
  // No value stands for an absent option. Callers that use value_or therefore get their default
  // for absence only, while an option that is present but empty keeps its empty text.
  auto [section, option] = splitConfigKey(key);
  return c.get(section, option);
}

bool has(const IniDocument& c, std::string_view key) { return text(c, key).has_value(); }

// The option as a boolean; `dflt` when missing or no boolean.
bool flag(const IniDocument& c, std::string_view key, bool dflt = false) {
  auto [section, option] = splitConfigKey(key);
  return _config_bool(section, option, c, dflt);
}

// The option as a number; `dflt` when missing, empty, "None" or no number
// (the last with a warning in the log).
double number(const IniDocument& c, std::string_view key, double dflt) {
  auto t = text(c, key);
  if (!t || markweft::isBlank(*t) || *t == "None") return dflt;
  if (auto n = markweft::parseFloat(*t)) return *n;
  MW_WARNING(logger(), "Configuration upgrade: " + std::string(key) + " holds \"" + *t + "\", which is no number; " +
                           f2s(dflt) + " is taken instead");
  return dflt;
}

// Changes the document in memory only. A step that needs the file itself written back also sets
// outcome.rewrite.
void put(IniDocument& c, std::string_view key, const SettingValue& value) { _configset(c, key, value); }

// The name of a configuration folder (its last component).
std::string folderName(const fs::path& folder) {
  // A path such as "proj/Default/" keeps its trailing separator when normalised and then has an
  // empty file name, so the parent path is what yields "Default".
  fs::path p = folder.lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  return p.filename().string();
}

// Runs a step's work on the folder, when there is one; a failure of the file
// system is logged and the upgrade goes on.
template <class F>
void inFolder(UpgradeContext& ctx, std::string_view what, F&& work) {
  // Without a folder a step still makes its changes to the options; just the file work is skipped.
  if (!ctx.cfgpath) return;
  try {
    work(*ctx.cfgpath);
  } catch (const std::exception& e) {
    // Work done before the failure is not undone, so a folder can be left with part of its files
    // handled. The later steps and the final rewrites follow all the same.
    MW_WARNING(logger(),
               "Configuration upgrade: " + std::string(what) + " in " + ctx.cfgpath->string() + " failed: " + e.what());
  }
}

void writeText(const fs::path& file, std::string_view content) { markweft::writeFileAtomically(file, content); }

// ---- the steps ----

// Negative switches became positive ones.
void step0_9(UpgradeContext& ctx) {
  // The spelling "supress" belongs to the keys of the old files. Correcting it here would look up
  // options that those files do not have.
  const std::pair<std::string_view, std::string_view> renamed[] = {
      {"document/ifshowchapternums", "document/ifomitchapternum"},
      {"document/ifshowversenums", "document/ifomitallverses"},
      {"document/bookintro", "document/supressbookintro"},
      {"document/introoutline", "document/supressintrooutline"},
      {"document/firstparaindent", "document/supressindent"},
      {"document/sectionheads", "document/supresssectheads"},
      {"document/parallelrefs", "document/supressparallels"},
  };
  // A missing old switch reads as false, so its positive counterpart becomes true. For example,
  // ifomitallverses = true gives ifshowversenums = false, and without the old option
  // ifshowversenums is true.
  for (auto [now, old] : renamed) put(ctx.config, now, !flag(ctx.config, old));
}

void step1_2(UpgradeContext& ctx) {
  auto booklist = text(ctx.config, "project/booklist");
  // An empty book list counts like a missing one and gives "single".
  put(ctx.config, "project/bookscope", booklist && !booklist->empty() ? "multiple" : "single");
}

// Picture and adjustment lists named "-draft" take the configuration's name.
void step1_201(UpgradeContext& ctx) {
  inFolder(ctx, "renaming draft lists", [](const fs::path& folder) {
    std::string replacement = "-" + folderName(folder);
    for (std::string_view sub : {"PicLists", "AdjLists"}) {
      fs::path dir = folder / sub;
      if (!fs::is_directory(dir)) continue;
      // The names are collected before the first rename, because changing a directory while
      // iterating over it may or may not show the renamed entries again.
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find("-draft") != std::string::npos) files.push_back(e.path());
      // Two drafts can end up with the same new name. Sorting decides which one gets it,
      // independent of the order in which the file system lists them.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        std::string name = f.filename().string();
        // The search goes on behind the inserted text. In a folder that is itself called "draft"
        // the replacement is "-draft" again, and searching from the same place would never end.
        for (auto at = name.find("-draft"); at != std::string::npos; at = name.find("-draft", at + replacement.size()))
          name.replace(at, 6, replacement);
        // An existing list under the new name wins and the draft keeps its old name; a plain
        // rename could replace that list.
        if (!fs::exists(dir / name)) fs::rename(f, dir / name);
      }
    }
  });
}

void step1_29(UpgradeContext& ctx) {
  inFolder(ctx, "moving vellumix-mods.sty", [](const fs::path& folder) {
    // An existing vellumix.sty is never replaced. This step also has to come before fixedRewrites,
    // which creates a blank vellumix.sty when there is none and would thereby block the move.
    if (fs::exists(folder / "vellumix.sty") || !fs::exists(folder / "vellumix-mods.sty")) return;
    fs::rename(folder / "vellumix-mods.sty", folder / "vellumix.sty");
    // The rename has already carried the old content away, so this leaves an empty file under the
    // former name. Writing first would lose the styles.
    writeText(folder / "vellumix-mods.sty", "");
  });
}

void step1_4(UpgradeContext& ctx) {
  // Just the value 2 is changed, whether written "2" or "2.0", and only with columns on, which a
  // missing paper/columns counts as. A missing or unreadable unit compares unequal and stays.
  auto unit = text(ctx.config, "document/indentunit");
  if (unit && markweft::parseFloat(*unit) == 2.0 && flag(ctx.config, "paper/columns", true))
    put(ctx.config, "document/indentunit", "1.000");
}

void step1_403(UpgradeContext& ctx) {
  // Removing a file that does not exist is no error for fs::remove, so no check is needed first.
  inFolder(ctx, "deleting NestedStyles.sty", [](const fs::path& folder) { fs::remove(folder / "NestedStyles.sty"); });
}

void step1_404(UpgradeContext& ctx) { put(ctx.config, "fancy/versedecoratorshift", "-5"); }

void step1_502(UpgradeContext& ctx) {
  // A value already set stays. Otherwise the old text is taken over as it is, and "false" is
  // written when neither option exists.
  if (!has(ctx.config, "document/includeimg"))
    put(ctx.config, "document/includeimg", text(ctx.config, "snippets/imgcredits").value_or("false"));
}

// Margins given as factors of one margin became measures.  A file without a
// margin has nothing to convert.
void step1_503(UpgradeContext& ctx) {
  IniDocument& c = ctx.config;
  auto margins = text(c, "paper/margins");
  auto parsed = margins ? markweft::parseFloat(*margins) : std::nullopt;
  if (!parsed) {
    MW_WARNING(logger(),
               "Configuration upgrade: paper/margins is missing or no number, so the margins and header "
               "positions stay as they are");
    return;
  }
  double m = *parsed;
  double top = number(c, "paper/topmarginfactor", 1.0) * m;
  double header = number(c, "header/headerposition", 1.0) * m;
  double fontsize = number(c, "paper/fontfactor", 12.0);
  put(c, "paper/topmargin", f2s(top));
  // The font size is in points and the margins in millimetres, hence 25.4 / 72.27. With a margin
  // of 12, a top factor of 1.15, a header factor of 0.5 and a 12 point font this is 13.8 - 6 -
  // 4.22, about 3.58.
  put(c, "paper/headerpos", f2s(top - header - fontsize * 25.4 / 72.27));
  put(c, "paper/bottommargin", f2s(number(c, "paper/bottommarginfactor", 1.0) * m));
  // step2_1 later subtracts this value from paper/bottommargin, so both must be in the same unit
  // and this step has to run before that one.
  put(c, "paper/footerpos", f2s(number(c, "header/footerposition", 1.0) * m));
  // Unlike the other positions, this one is no factor: it is taken over without being multiplied
  // by the margin.
  put(c, "paper/rulegap", f2s(number(c, "header/ruleposition", 0.0)));
}

void step1_504(UpgradeContext& ctx) {
  // Notes that were not set as one paragraph start on new lines; a missing old option counts as
  // not set, so the new one becomes true.
  put(ctx.config, "notes/fneachnewline", !flag(ctx.config, "notes/fnparagraphednotes"));
  put(ctx.config, "notes/xreachnewline", !flag(ctx.config, "notes/xrparagraphednotes"));
}

// The style part of this version is in ViewModel::updateStyles.
void step1_601(UpgradeContext&) {}

void step1_602(UpgradeContext& ctx) {
  put(ctx.config, "notes/belownoterulespace", "3.0");
  // The 3 given to the space below the rule is taken from the space above, so the sum stays: the
  // default 6 becomes 3 and 3. Each run would take off another 3, so the version check in
  // upgradeConfig has to keep this to one run.
  put(ctx.config, "notes/abovenotespace", f2s(number(ctx.config, "notes/abovenotespace", 6.0) - 3.0));
}

void step1_7(UpgradeContext& ctx) {
  if (flag(ctx.config, "document/pdfx1aoutput")) put(ctx.config, "document/pdfoutput", "PDF/X-1A");
}

void step1_9(UpgradeContext& ctx) {
  auto old = text(ctx.config, "scrmymr/syllables");
  // The new option is written in every case, and it is true only when the old one is present, not
  // empty and reads as true.
  put(ctx.config, "scripts/mymr/syllables", old && !old->empty() && flag(ctx.config, "scrmymr/syllables"));
}

void step1_93(UpgradeContext& ctx) { put(ctx.config, "notes/xrcolside", "3"); }

void step1_94(UpgradeContext& ctx) {
  IniDocument& c = ctx.config;
  put(c, "document/ifshow1chbooknum", !flag(c, "document/ifomitsinglechnum"));
  put(c, "header/ifshowchapter", !flag(c, "header/ifomitrhchapnum"));
  // This switch was positive already and is carried over as it is, while the two above are
  // negated.
  put(c, "header/ifshowverse", flag(c, "header/ifverses"));
  put(c, "header/ifshowbook", true);
}

void step1_95(UpgradeContext& ctx) { put(ctx.config, "texpert/bottomrag", "0"); }

// Interface levels; digit mappings moved into the fonts; note rules per kind.
void step1_96(UpgradeContext& ctx) {
  IniDocument& c = ctx.config;
  put(c, "project/uilevel", flag(c, "project/hideadvsettings", true) ? "4" : "6");
  std::string mapping = text(c, "document/digitmapping").value_or("Default");
  if (mapping != "Default") {
    for (std::string_view face : {"regular", "bold", "bolditalic", "italic"}) {
      std::string key = "document/font" + std::string(face);
      // The list is padded to at least three fields, so that the mapping never lands before the
      // fourth. With the mapping "Deva", "Abc|Bold" becomes
      // "Abc|Bold||mapping=mappings/devadigits".
      auto fields = markweft::split(text(c, key).value_or("||||"), "|");
      while (fields.size() < 3) fields.emplace_back();
      fields.push_back("mapping=mappings/" + markweft::lower(mapping) + "digits");
      put(c, key, markweft::join(fields, "|"));
    }
  }
  for (std::string_view kind : {"fn", "xr"}) {
    // The keys are put together from parts, so a text search for a full name such as
    // notes/fnruleposn or notes/xrpos does not find this place.
    std::string k = "notes/" + std::string(kind);
    put(c, k + "ruleposn", "1");
    put(c, k + "ruleindent", "0");
    put(c, k + "pos", "page");
    put(c, k + "rulelength", "100");
    put(c, k + "rulethick", "0.4");
  }
}

// Compatibility settings are switched off once; the user is told.
void step1_97(UpgradeContext& ctx) {
  // The second text of each pair is shown to the user through compatibilityWarning; the first is
  // the key that is switched off.
  const std::pair<std::string_view, std::string_view> compat[] = {
      {"paragraph/linespacebase", "Legacy 1/14 LineSpacing"},
      {"paragraph/useglyphmetrics", "Use glyph metrics"},
  };
  for (auto [key, name] : compat) {
    if (!flag(ctx.config, key)) continue;
    put(ctx.config, key, false);
    ctx.outcome.compatibilityOff.emplace_back(name);
    // The user is told that this will not happen again, which holds only if the changed settings
    // and the raised version reach the file.
    ctx.outcome.rewrite = true;
  }
}

void step2_06(UpgradeContext& ctx) {
  IniDocument& c = ctx.config;
  put(c, "document/diffcolayout", !flag(c, "document/clsinglecol"));
  // The standard list of books is used only when the option is missing; a list that was
  // deliberately empty stays empty.
  put(c, "document/diffcolayoutbooks", text(c, "document/clsinglecolbooks").value_or("FRT INT PSA PRO BAK GLO"));
}

void step2_07(UpgradeContext& ctx) {
  if (!flag(ctx.config, "project/usechangesfile")) return;
  inFolder(ctx, "creating changes.txt", [](const fs::path& folder) {
    // A file that exists is kept as it is. This step comes before step2_13, which adds its rule
    // only to a file that is there.
    if (!fs::exists(folder / "changes.txt")) writeText(folder / "changes.txt", chgsHeader);
  });
}

bool missingOrNone(const IniDocument& c, std::string_view key) {
  // An empty text counts as present here, and "None" has to be spelled exactly like this.
  auto t = text(c, key);
  return !t || *t == "None";
}

void step2_08(UpgradeContext& ctx) {
  if (missingOrNone(ctx.config, "snippets/pdfoutput")) put(ctx.config, "snippets/pdfoutput", "Screen");
}

void step2_09(UpgradeContext& ctx) {
  IniDocument& c = ctx.config;
  if (missingOrNone(c, "finishing/pgsperspread")) put(c, "finishing/pgsperspread", "1");
  if (missingOrNone(c, "paper/cropmarks")) put(c, "paper/cropmarks", flag(c, "paper/ifcropmarks"));
}

// The footer position became a distance in points below the text.
void step2_1(UpgradeContext& ctx) {
  IniDocument& c = ctx.config;
  // The difference of the two millimetre values is turned into points. A bottom margin of 12.7 and
  // a footer position of 10.16 leave 2.54, which is 7.227 points. A footer at or above the edge of
  // the margin gives "0" below.
  double pos = (number(c, "paper/bottommargin", 10) - number(c, "paper/footerpos", 10)) * 72.27 / 25.4;
  put(c, "paper/footerpos", pos > 0 ? markweft::floatRepr(pos) : "0");
  put(c, "document/marginalposn", "left");
  // The option keeps its name while its meaning is reversed, so a second run would turn it back.
  // Only the version tells whether this has been done.
  put(c, "footer/noinkinmargin", !flag(c, "footer/noinkinmargin"));
}

// One difference colour became two: the old one, and its channels reversed
// for the new text.
void step2_12(UpgradeContext& ctx) {
  auto colour = text(ctx.config, "document/diffcolor");
  // Without an old colour neither of the new options is written.
  if (!colour) return;
  put(ctx.config, "document/odiffcolor", *colour);
  auto rgb = coltoonemax(*colour);
  std::string out = "rgb(";
  // Counting down reverses the channels, and the cast cuts off the fraction. Channels 1, 0.5 and 0
  // become "rgb(0,127,255)".
  for (int i = 2; i >= 0; --i) {
    out += std::to_string(static_cast<long long>(rgb[static_cast<std::size_t>(i)] * 255));
    out += i > 0 ? "," : ")";
  }
  put(ctx.config, "document/ndiffcolor", out);
}

// Markers written with "_" and a number take "^" instead.  The rule is added
// once: a file that holds it already is left alone.
void step2_13(UpgradeContext& ctx) {
  if (!flag(ctx.config, "project/usechangesfile")) return;
  inFolder(ctx, "adding a rule to changes.txt", [](const fs::path& folder) {
    fs::path file = folder / "changes.txt";
    if (!fs::exists(file)) return;
    std::string content = markweft::readFileBytes(file.string());
    bool wanted = false;
    // The loop does not stop at the first line that wants the rule, because the rule itself may
    // stand further down and then nothing may be added.
    for (const auto& line : markweft::split(content, "\n")) {
      std::string stripped = markweft::strip(line);
      if (stripped == underscoreMarkerRule) return;
      // Lines starting with "#" do not count, so an underscore in a comment does not bring in the
      // rule.
      wanted = wanted || (!line.starts_with("#") && line.find('_') != std::string::npos);
    }
    if (!wanted) return;
    // Without this line end the rule would be joined to an unfinished last line.
    if (!content.empty() && !content.ends_with("\n")) content += "\n";
    content += underscoreMarkerRule;
    content += "\n";
    writeText(file, content);
  });
}

// A password kept in clear becomes a digest, and the file is written back
// at once; ornaments left the plugin list.
void step2_15(UpgradeContext& ctx) {
  IniDocument& c = ctx.config;
  auto pwd = text(c, "config/pwd");
  if (pwd && !pwd->empty()) {
    // A file from before this version holds clear text, so whatever is there is digested without a
    // check. fixedRewrites looks at the option again afterwards and leaves alone what isLockDigest
    // recognises.
    put(c, "config/pwd", configLockDigest(*pwd));
    ctx.outcome.rewrite = true;
  }
  auto plugins = text(c, "project/plugins");
  if (plugins && plugins->find("ornaments") != std::string::npos) {
    put(c, "fancy/enableornaments", true);
    std::string rest = *plugins;
    // After an erase the search resumes at the same position, where the rest of the text has moved
    // up; 9 is the length of the word. The strip below then trims the edges, so "ornaments, b"
    // becomes "b".
    for (auto at = rest.find("ornaments"); at != std::string::npos; at = rest.find("ornaments", at)) rest.erase(at, 9);
    put(c, "project/plugins", markweft::strip(rest, " ,"));
  }
}

void step2_17(UpgradeContext& ctx) {
  IniDocument& c = ctx.config;
  // The old fancy/pageborder and the new fancy/pageborders differ by one letter. The new options
  // are written only when the old switch was on; otherwise they are left as they are.
  if (flag(c, "fancy/pageborder")) {
    put(c, "fancy/pageborders", true);
    put(c, "fancy/pagebordertype", "pdf");
  }
  if (flag(c, "fancy/enableborders")) put(c, "fancy/enableornaments", true);
  if (flag(c, "fancy/sectionheader")) put(c, "fancy/sectionborder", "legacy");
}

void step2_18(UpgradeContext& ctx) {
  if (flag(ctx.config, "project/ifstarthalfpage")) put(ctx.config, "texpert/bookstartpage", "multi");
}

// Six options of [document] and two of [paragraph] became expert options of
// the same names; their old values are not carried over.
void step2_19(UpgradeContext&) {}

void step2_2(UpgradeContext& ctx) {
  // A file old enough for step1_95 has just been given a texpert/bottomrag of 0, which this
  // replaces with the old paper option or 3. Unbalanced columns are allowed unless the text is
  // exactly "0".
  std::string rag = text(ctx.config, "paper/bottomrag").value_or("3");
  put(ctx.config, "texpert/bottomrag", rag);
  put(ctx.config, "paper/allowunbalanced", rag != "0");
}

void step2_21(UpgradeContext& ctx) {
  inFolder(ctx, "cleaning adjustment files", [](const fs::path& folder) { clean_adj_files(folder / "AdjLists"); });
}

void step2_22(UpgradeContext& ctx) {
  IniDocument& c = ctx.config;
  put(c, "texpert/showadjpoints", flag(c, "snippets/adjlabelling"));
  put(c, "texpert/showusfmcodes", flag(c, "snippets/paralabelling"));
  put(c, "texpert/showhboxerrorbars", flag(c, "document/ifhidehboxerrors"));
}

void step2_23(UpgradeContext& ctx) {
  // With the grid on, the two detail switches keep what they hold; with it off or missing, both
  // are switched off.
  if (flag(ctx.config, "paper/ifgrid")) return;
  put(ctx.config, "grid/gridgraph", false);
  put(ctx.config, "grid/gridlines", false);
}

// The old diglot settings became the two column sections.
void step2_24(UpgradeContext& ctx) {
  IniDocument& c = ctx.config;
  if (!flag(c, "snippets/diglot")) return;
  const std::pair<std::string_view, std::string_view> secondary[] = {
      {"diglot_R/projectid", "document/diglotsecprj"},
      {"diglot_R/projectguid", "document/diglotsecprjguid"},
      {"diglot_R/config", "document/diglotsecconfig"},
      {"diglot_R/backcolor", "document/diglotcolour"},
  };
  // Only options that exist are carried over, so a missing one does not turn up in the new section
  // as an empty value.
  for (auto [now, old] : secondary)
    if (auto t = text(c, old)) put(c, now, *t);
  for (std::string_view side : {"diglot_L", "diglot_R"}) {
    put(c, std::string(side) + "/page", "1");
    put(c, std::string(side) + "/weight", "50");
  }
  std::string fraction = text(c, "document/diglotprifraction").value_or("50");
  put(c, "poly/fraction", fraction);
  put(c, "diglot_L/fraction", fraction);
  // The right column gets the remainder: a primary fraction of 60 gives 60 on the left and 40 on
  // the right, and a missing one gives 50 each.
  put(c, "diglot_R/fraction", f2s(100 - number(c, "document/diglotprifraction", 50)));
  std::string sources = text(c, "document/diglotpicsources").value_or("pri");
  // The old single choice becomes one switch per side: "pri" turns on the left, "sec" the right
  // and "bth" both. A missing option counts as "pri".
  put(c, "diglot_L/captions", sources == "pri" || sources == "bth");
  put(c, "diglot_R/captions", sources == "sec" || sources == "bth");
  put(c, "diglot_L/projectid", text(c, "project/id").value_or("None"));
  put(c, "diglot_L/config", text(c, "config/name").value_or("None"));
  put(c, "document/diglotlayout", text(c, "document/diglotswapside") == "True" ? "RL" : "LR");
  put(c, "diglot_L/fontsize", text(c, "paper/fontfactor").value_or("12"));
  put(c, "diglot_L/baseline", text(c, "paragraph/linespacing").value_or("15"));
}

void step2_25(UpgradeContext& ctx) {
  // This can only switch the cover page off; with front matter in use the option is left alone.
  if (!flag(ctx.config, "project/iffrontmatter")) put(ctx.config, "cover/makecoverpage", false);
}

void step3_01(UpgradeContext& ctx) {
  if (flag(ctx.config, "texpert/vhyphen"))
    put(ctx.config, "texpert/vhyphenmode", flag(ctx.config, "texpert/vhyphenup") ? "top" : "bottom");
}

// ---- after the steps ----

void fixedRewrites(UpgradeContext& ctx, double current) {
  // Unlike the steps, this runs at every call whatever the version, so each rewrite has to give
  // the same result when it is repeated.
  IniDocument& c = ctx.config;
  // A lock password written in clear by hand is turned into a digest too.
  auto pwd = text(c, "config/pwd");
  if (pwd && !pwd->empty() && !isLockDigest(*pwd)) {
    put(c, "config/pwd", configLockDigest(*pwd));
    ctx.outcome.rewrite = true;
  }
  // Both comparisons use the value read here and need the exact spelling; a missing separator
  // matches neither and stays missing.
  auto separator = text(c, "header/chvseparator");
  if (separator == "False") put(c, "header/chvseparator", "period");
  if (separator == "True") put(c, "header/chvseparator", "colon");
  if (auto colophon = text(c, "project/colophontext")) {
    // Only the capitals change, for example "zImageCopyrights" to "zimagecopyrights". A
    // replacement no longer matches its search text, so a repeated run changes nothing more.
    std::string t = *colophon;
    const std::pair<std::string_view, std::string_view> macros[] = {
        {"zCopyright", "zcopyright"}, {"zImageCopyrights", "zimagecopyrights"}, {"zLicense", "zlicense"}};
    for (auto [from, to] : macros)
      for (auto at = t.find(from); at != std::string::npos; at = t.find(from, at + to.size()))
        t.replace(at, from.size(), to);
    put(c, "project/colophontext", t);
  }
  // A file of a newer format keeps its version, so that the newer program
  // does not upgrade it a second time.
  if (ctx.outcome.oldversion <= current) put(c, "config/version", ConfigVersion);
  inFolder(ctx, "creating vellumix.sty", [](const fs::path& folder) {
    if (!fs::exists(folder / "vellumix.sty")) writeText(folder / "vellumix.sty", blankStylesheet);
  });
}

// A version text as a number; no value for a text that is no finite number.
std::optional<double> versionNumber(std::string_view text) {
  auto n = markweft::parseFloat(text);
  // NaN has to be refused here: it compares false with everything, so no step would run and the
  // version would not be raised either.
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// Dereferenced without a check, so ConfigVersion must always be the text of a finite number.
double currentVersion() { return *versionNumber(ConfigVersion); }

}  // namespace

double configVersion(const IniDocument& config) {
  auto t = config.get("config", "version");
  // A missing version, like an unreadable one below, is taken as the current format and not as the
  // oldest, so such a file does not go through the whole chain of old steps.
  if (!t) return currentVersion();
  return versionNumber(*t).value_or(currentVersion());
}

const std::vector<UpgradeStep>& upgradeSteps() {
  // The order matters, as later steps read what earlier ones wrote, so a new step goes in by its
  // number. Versions are decimal numbers, not dotted parts: 1.201 lies between 1.2 and 1.29, and
  // 2.1 comes after 2.09.
  static const std::vector<UpgradeStep> steps = {
      {0.9, step0_9},     {1.2, step1_2},     {1.201, step1_201}, {1.29, step1_29},   {1.4, step1_4},
      {1.403, step1_403}, {1.404, step1_404}, {1.502, step1_502}, {1.503, step1_503}, {1.504, step1_504},
      {1.601, step1_601}, {1.602, step1_602}, {1.7, step1_7},     {1.9, step1_9},     {1.93, step1_93},
      {1.94, step1_94},   {1.95, step1_95},   {1.96, step1_96},   {1.97, step1_97},   {2.06, step2_06},
      {2.07, step2_07},   {2.08, step2_08},   {2.09, step2_09},   {2.1, step2_1},     {2.12, step2_12},
      {2.13, step2_13},   {2.15, step2_15},   {2.17, step2_17},   {2.18, step2_18},   {2.19, step2_19},
      {2.2, step2_2},     {2.21, step2_21},   {2.22, step2_22},   {2.23, step2_23},   {2.24, step2_24},
      {2.25, step2_25},   {3.01, step3_01},
  };
  return steps;
}

const UpgradeStep& upgradeStep(double below) {
  // The bound is compared exactly, so the caller has to pass the same literal as the table; a
  // computed value may miss it and end in the exception.
  for (const auto& s : upgradeSteps())
    if (s.below == below) return s;
  throw std::out_of_range("No upgrade step below " + markweft::floatRepr(below));
}

UpgradeOutcome upgradeConfig(IniDocument& config, const std::optional<fs::path>& cfgpath) {
  UpgradeOutcome outcome;
  double current = currentVersion();
  auto version = config.get("config", "version");
  // Only a text that is present and no number is reported; a missing or blank version is treated
  // as current without notice.
  if (version && !markweft::isBlank(*version) && !versionNumber(*version)) outcome.badVersion = *version;
  outcome.oldversion = configVersion(config);
  UpgradeContext ctx{config, cfgpath, outcome};
  // A step applies to files strictly below its bound: version 2.1 skips step2_1 and starts with
  // the one for 2.12. The steps leave oldversion alone, so all of them are judged by the version
  // the file came with.
  for (const auto& step : upgradeSteps())
    if (outcome.oldversion < step.below) step.apply(ctx);
  // This comes last because it raises the version and relies on the files and options the steps
  // have already moved.
  fixedRewrites(ctx, current);
  return outcome;
}

std::string compatibilityWarning(const std::vector<std::string>& names) {
  // An empty list would still give the full message with nothing named in it, so the caller should
  // ask only when compatibilityOff has entries.
  std::string out = "We noticed the following setting(s) were turned ON:\n";
  for (const auto& n : names) out += "   * " + n + "\n";
  out +=
      "We have turned these settings OFF on the Advanced page due to the confusion it caused people. Note that "
      "compatibility settings will change your layout. If you need to keep the layout as it is then turn the "
      "compatibility setting(s) back ON. We will not do this again.\n\n"
      "(Ignore this minor warning if you don't understand it)";
  return out;
}

}  // namespace vellumix
