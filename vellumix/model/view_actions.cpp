// The operations a batch run may call by name (-A): every operation of the
// model that can be called without arguments, each with one line of help
// (`vellumix -A help` prints the list).  Answers that are records (page
// size, margins) come as "name=value" lines; paths as text.
#include <map>

#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {

namespace {

using Action = ViewModel::Action;

// Adapts an operation that gives no answer to the Action signature, so it can sit in the same
// table as those that do. Whatever op returns is discarded, and the caller gets an empty
// SettingValue.
template <class Op>
Action none(Op op) {
  // The closure keeps its own copy of op, because the Action outlives this call: modelActions()
  // stores it in a static table. Capturing by reference would leave it dangling.
  return [op](ViewModel& m) {
    op(m);
    return SettingValue();
  };
}

// Turns a container into a list answer, keeping the container's own iteration order. An empty
// container gives an empty list, which is not the same as the empty value none() answers with.
template <class Items>
SettingValue list(const Items& items) {
  SettingList l;
  // The explicit std::string construction lets one template serve elements that are not
  // std::string themselves but can be built into one.
  for (const auto& i : items) l.push_back(std::string(i));
  return SettingValue(l);
}

// An absent path becomes an empty value rather than an empty string, so "there is no such path"
// stays distinct from a path that is present.
SettingValue pathText(const std::optional<std::filesystem::path>& p) {
  return p ? SettingValue(p->string()) : SettingValue();
}

// Formats a record as text, one entry per member in the order the caller writes them. The names
// are plain pointers read only during this call, so string literals are enough.
SettingValue fields(std::initializer_list<std::pair<const char*, double>> values) {
  SettingList l;
  // With {"side", g.side} the entry is "side=" followed by what f2s makes of the number; no unit
  // is added, so the help line has to tell it.
  for (const auto& [name, v] : values) l.push_back(std::string(name) + "=" + f2s(v));
  return SettingValue(l);
}

}  // namespace

// runAction() looks names up through this function and not in modelActions() directly, so the
// table returned here decides which names can be called.
const ViewModel::ActionTable& ViewModel::actions() const { return modelActions(); }

// Each entry pairs a name with a function and its help line; some add a trailing true, which the
// others leave at its default. The flag is set entry by entry, not by section: switchFRTsettings
// has it among the books, while loadHyphenation goes without it among the writing operations.
const ViewModel::ActionTable& ViewModel::modelActions() {
  // Built once, on the first call, and shared by every ViewModel. That works because no entry
  // holds a model: each receives the one to act on as its argument, and a new entry must do the
  // same.
  static const ActionTable table = {
      // ---- values and variables ----
      {"allvars", {[](ViewModel& m) { return list(m.allvars()); }, "the names of the publication variables"}},
      {"clearvars", {none([](ViewModel& m) { m.clearvars(); }), "forgets the publication variables"}},
      {"changed", {none([](ViewModel& m) { m.changed(); }), "marks the configuration changed"}},
      {"setup_ini", {[](ViewModel& m) { return SettingValue(m.setup_ini()); }, "sets the dates and clears the report"}},
      {"setDate", {none([](ViewModel& m) { m.setDate(); }), "takes the date and time of now for the output"}},
      {"resetToInitValues",
       {none([](ViewModel& m) { m.resetToInitValues(); }), "puts the initial values back (text direction from the host)"}},
      // ---- what the window shows (nothing without one) ----
      {"updateSavedConfigList", {none([](ViewModel& m) { m.updateSavedConfigList(); }), "window only: nothing"}},
      {"updateimpProjectConfigList",
       {none([](ViewModel& m) { m.updateimpProjectConfigList(); }), "window only: nothing"}},
      {"updateBookList", {none([](ViewModel& m) { m.updateBookList(); }), "window only: nothing"}},
      {"updatePicList", {none([](ViewModel& m) { m.updatePicList(); }), "window only: nothing"}},
      {"onGeneratePicListClicked", {none([](ViewModel& m) { m.onGeneratePicListClicked(); }), "window only: nothing"}},
      {"finished", {none([](ViewModel& m) { m.finished(); }), "window only: nothing"}},
      {"incrementProgress", {none([](ViewModel& m) { m.incrementProgress(); }), "window only: nothing"}},
      {"isCoverTabOpen", {[](ViewModel& m) { return SettingValue(m.isCoverTabOpen()); }, "whether the cover page is open (false without a window)"}},
      // ---- books and output names ----
      {"getBooks",
       {[](ViewModel& m) {
          auto b = m.getBooks();
          // Two cases stay apart here: no book list at all gives an empty value, while a list
          // without books gives an empty list.
          return b ? list(*b) : SettingValue();
        },
        "the books to print, one a line"}},
      {"getAllBooks",
       {[](ViewModel& m) {
          SettingList l;
          // The elements are pairs, which list() cannot convert, so each line is joined by hand as
          // book, space, path. The path may contain spaces itself, so a reader should split at the
          // first one only.
          for (const auto& [bk, path] : m.getAllBooks()) l.push_back(bk + " " + path.string());
          return SettingValue(l);
        },
        "every book of the project with its file"}},
      {"getNewBooks", {[](ViewModel& m) { return list(m.getNewBooks()); }, "the books changed since their last print"}},
      {"switchFRTsettings", {none([](ViewModel& m) { m.switchFRTsettings(); }), "fills an empty front matter from the FRT book", true}},
      {"baseTeXPDFnames", {[](ViewModel& m) { return list(m.baseTeXPDFnames()); }, "the base name of the print's files"}},
      {"getPDFname", {[](ViewModel& m) { return SettingValue(m.getPDFname()); }, "the file name of the PDF"}},
      // ---- fonts and page ----
      {"getFont",
       {[](ViewModel& m) {
          auto f = m.getFont();
          // f is tested before use because there may be no body font; the answer is then an empty
          // value. Otherwise it is the font in its configuration form.
          return f ? SettingValue(f->asConfig()) : SettingValue();
        },
        "the body font"}},
      {"getallfonts", {[](ViewModel& m) { return list(m.getallfonts()); }, "the font files the configuration uses"}},
      {"onFontChanged", {none([](ViewModel& m) { m.onFontChanged(); }), "derives bold and italic from the body font"}},
      {"updateFont2BaselineRatio",
       {none([](ViewModel& m) { m.updateFont2BaselineRatio(); }), "recomputes the font size to line spacing ratio"}},
      {"onNumTabsChanged", {[](ViewModel& m) { return SettingValue(m.onNumTabsChanged()); }, "recomputes the header and footer labels"}},
      {"calcPageSize",
       {[](ViewModel& m) {
          PageSize p = m.calcPageSize();
          return fields({{"width", p.width}, {"height", p.height}});
        },
        "the page size in mm"}},
      {"calcBodyHeight",
       {[](ViewModel& m) {
          BodyHeight b = m.calcBodyHeight();
          return fields({{"height", b.height}, {"linespacing", b.linespacing}});
        },
        "the body height and line spacing in mm"}},
      {"getMargins",
       {[](ViewModel& m) {
          Margins g = m.getMargins();
          // These names are the text a caller sees before each "=", so renaming one changes the
          // output even though the Margins member stays as it is.
          return fields({{"side", g.side}, {"top", g.top}, {"bottom", g.bottom}, {"header", g.header},
                         {"footer", g.footer}, {"ruler", g.ruler}, {"headerLabel", g.headerLabel},
                         {"footerLabel", g.footerLabel}, {"headerFontSize", g.headerFontSize}});
        },
        "the margins and header and footer places in mm"}},
      {"updateThumbLines", {none([](ViewModel& m) { m.updateThumbLines(); }), "counts the thumb tabs that fit"}},
      {"onFindMissingCharsClicked",
       {[](ViewModel& m) { return list(m.onFindMissingCharsClicked()); }, "the characters the body font lacks"}},
      {"getExtOrder", {[](ViewModel& m) { return list(m.getExtOrder()); }, "picture file types in order of preference"}},
      // ---- texts ----
      {"analyse_script", {[](ViewModel& m) {
                            auto s = m.analyse_script();
                            // When no script could be determined the answer is an empty value, not
                            // an empty string.
                            return s ? SettingValue(*s) : SettingValue();
                          },
                          "the script code of the project's text"}},
      {"getDialogTitle", {[](ViewModel& m) { return SettingValue(m.getDialogTitle()); }, "the version, project, configuration and books"}},
      {"getPicRe", {[](ViewModel& m) { return SettingValue(m.getPicRe()); }, "the pattern of picture ids"}},
      {"configFRT", {[](ViewModel& m) { return pathText(m.configFRT()); }, "the configuration's front matter file"}},
      {"isPeriphInFrontMatter",
       {[](ViewModel& m) { return SettingValue(m.isPeriphInFrontMatter()); }, "whether the front matter holds sections"}},
      {"getStyleSheets",
       {[](ViewModel& m) {
          SettingList l;
          // The stylesheets keep the order getStyleSheets() gives, which the help line promises to
          // the user.
          for (const auto& p : m.getStyleSheets()) l.push_back(p.string());
          return SettingValue(l);
        },
        "the stylesheets of the configuration, earliest first"}},
      {"projectPath", {[](ViewModel& m) { return pathText(m.projectPath()); }, "the project folder"}},
      {"printPath", {[](ViewModel& m) { return pathText(m.printPath()); }, "the configuration's print folder"}},
      // ---- configuration ----
      {"configLocked", {[](ViewModel& m) { return SettingValue(m.configLocked()); }, "whether the configuration is locked"}},
      {"readConfig", {[](ViewModel& m) { return SettingValue(f2s(m.readConfig())); }, "reads vellumix.cfg again; its version before upgrading"}},
      {"createConfig",
       {[](ViewModel& m) {
          SettingList l;
          // Builds the configuration text in memory only; writing the file is left to writeConfig
          // and saveConfig.
          std::string text = m.createConfig().write();
          std::size_t start = 0;
          // Cuts the text at each newline and drops the newline itself. For "a\n\nb" the loop adds
          // "a" and then "", so blank lines survive, and stops with start at 3.
          for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            l.push_back(text.substr(start, nl - start));
          // Adds a last line that has no newline, the "b" of "a\n\nb". After "a\n" start equals
          // the size, so no empty extra line appears.
          if (start < text.size()) l.push_back(text.substr(start));
          return SettingValue(l);
        },
        "the configuration as it would be written"}},
      // ---- writing into the configuration (these change files) ----
      {"writeConfig", {[](ViewModel& m) { return SettingValue(m.writeConfig()); }, "writes vellumix.cfg (upgraded to this version)", true}},
      {"saveConfig", {none([](ViewModel& m) { m.saveConfig(); }), "saves the configuration with its lists and styles", true}},
      {"saveAdjlists", {[](ViewModel& m) { return SettingValue(m.saveAdjlists()); }, "saves the adjustment lists", true}},
      {"saveStyles", {none([](ViewModel& m) { m.saveStyles(); }), "writes vellumix.sty", true}},
      {"savePics", {[](ViewModel& m) { return SettingValue(m.savePics()); }, "writes the picture list", true}},
      {"loadPics", {none([](ViewModel& m) { m.loadPics(); }), "loads the picture list", true}},
      {"generatePicList", {none([](ViewModel& m) { m.generatePicList(); }), "reads the pictures of every book into the list"}},
      {"loadHyphenation", {none([](ViewModel& m) { m.loadHyphenation(); }), "loads the project's hyphenation list"}},
      {"generateFrontMatter",
       {[](ViewModel& m) { return SettingValue(m.generateFrontMatter()); }, "writes a starting front matter file", true}},
      {"updateFrontMatter", {none([](ViewModel& m) { m.updateFrontMatter(); }), "merges pending sections into the front matter", true}},
      {"generateStrongs",
       {none([](ViewModel& m) { m.generateStrongs(); }),
        "makes the Strong's index book XXA in the project (never over an existing book)", true}},
      {"runReport", {[](ViewModel& m) { return pathText(m.runReport()); }, "writes the HTML report into local/vellumix/; its path", true}},
      {"createArchive",
       {[](ViewModel& m) {
          auto zip = m.createArchive();
          // A missing archive is raised as an error here, unlike the other path answers, which
          // come back empty. createArchive() returns nothing without an open project and
          // configuration or when the zip cannot be created; after a failed print job it still
          // returns the path of the incomplete archive.
          if (!zip) throw Error("no archive was written");
          return pathText(zip);
        },
        "makes the publication archive; its path", true}},
  };
  return table;
}

// Runs one action by its exact name on this model. Exceptions thrown by the action pass through to
// the caller, as the one from createArchive does.
SettingValue ViewModel::runAction(std::string_view name) {
  const ActionTable& table = actions();
  auto it = table.find(name);
  // An unknown name must be caught before the iterator is used below. The exception has its own
  // type, so a caller can tell a wrong name from an action that failed.
  if (it == table.end())
    throw UnknownNameError("Unknown action: " + std::string(name) + " (vellumix -A help lists them)");
  // The action works on this very model, so what it changes is still there for the next one. The
  // entry's trailing flag is not consulted here; a caller that needs it reads it from the table.
  return it->second.run(*this);
}

}  // namespace vellumix
