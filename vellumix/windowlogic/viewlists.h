// The window's generated lists and its look, as plain data and decisions.
//
// The project chooser's rows (recent projects in bold, resource projects in
// purple, the "Import..." row, the number of drop-down columns), the project
// opened when none was named, the digit-mapping list, the style classes the
// window's widgets get at start, the window's style rules and the widgets
// whose change means the book texts must be prepared again.  Nothing here
// touches GTK: the window fills its stores from these results, and tests
// check them against plain data or a MemoryUiPort.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/services/project.h"

namespace vellumix {

class UiPort;

// ---- widgets whose change needs the texts prepared again ----

// The 77 ids, in connection order.
const std::vector<std::string_view>& processingNeeded();
bool needsProcessing(std::string_view wid);
// The signal by which a widget of the GTK type `kind` ("GtkCheckButton",
// "GtkSpinButton", ...) tells of a change: "toggled", "changed",
// "value-changed" or "clicked"; none for a kind that is not watched.
std::optional<std::string_view> changeSignal(std::string_view kind);

// ---- project lists ----

// Font weights of the project rows (Pango's numbers).
inline constexpr int kWeightNormal = 400;
inline constexpr int kWeightBold = 700;
inline constexpr std::string_view kImportRowId = "Import...";
inline constexpr std::string_view kImportRowGuid = "__IMPORT_PROJECT__";

// One project as the lists see it.
struct ProjectEntry {
  ProjectDir dir;
  // When its "unique.id" was last written (any increasing measure); 0 when
  // the folder has none.
  std::int64_t stamp = 0;
  // Whether its folder holds "TermRenderings.xml".
  bool termRenderings = false;
};

// A row of `ls_projects`.
struct ProjectRow {
  std::string prjid;
  std::string guid;
  int weight = kWeightNormal;
  std::string colour;
  friend bool operator==(const ProjectRow&, const ProjectRow&) = default;
};

struct ProjectLists {
  std::vector<ProjectRow> projects;      // ls_projects, the import row last
  std::vector<ProjectDir> digprojects;   // ls_digprojects (id and GUID)
  std::vector<ProjectDir> strongs;       // ls_strongsfallbackprojects
  std::optional<ProjectDir> fallback;    // none without projects
  int columns = 1;                       // of the project drop-down lists
};

// Whether the project sits in a tree of downloaded resources.
bool isResourceProject(const ProjectDir& prj);
// The number of columns of a drop-down list of `rows` rows: rows/16 + 1
// above 14 rows, else 1.
int dropDownColumns(std::size_t rows);
// The lists for `projects`, given in the project list's order (by id
// without letter case).  With more than ten projects the newest tenth (at
// most ten) of those with a "unique.id" are recent; the fallback is the
// project with the newest "unique.id", else the first.
ProjectLists projectLists(const std::vector<ProjectEntry>& projects);
// Reads each project folder's "unique.id" time and "TermRenderings.xml".
std::vector<ProjectEntry> projectEntries(const std::vector<ProjectDir>& projects);

// ---- digit mappings ----

// The 63 mapping names offered before a project's own, in order.
const std::vector<std::string_view>& allDigits();
using DigitRow = std::pair<std::string, std::string>;  // name, value
// The rows of `ls_digits`: each built-in name with its value among `current`
// (else the name in lower case), then each mapping file's name up to its
// last "." (the whole name when it has none), once, as name and value; a
// name that comes out empty (".tec") is left out.
std::vector<DigitRow> digitRows(const std::vector<DigitRow>& current, const std::vector<std::string>& mappingFiles);
// The file names in <project>/shared/fonts/mappings in the folder's order;
// none when there is no such folder.
std::vector<std::string> mappingFiles(const std::filesystem::path& projectDir);

// ---- pop-up menus of the interface level and the Show-PDF mode ----

inline constexpr std::string_view kLevelMenuColour = "#0000CD";
inline constexpr std::string_view kShowPDFMenuColour = "medium blue";
// A menu item's label (itself markup): the current choice in bold and
// `colour`, the others as they are.
std::string menuLabelMarkup(std::string_view label, bool current, std::string_view colour);

// ---- style classes and rules ----

struct ObjectClass {
  std::string_view cls;
  std::vector<std::string_view> widgets;
};
// The style classes the window's widgets get at start.
const std::vector<ObjectClass>& objectClasses();
// Gives every widget of objectClasses() its class; an id the window's UI
// definition does not hold (a style link it does not offer) is passed over.
// A widget for which `later(id, class)` answers true is left to it (a
// widget not built yet takes its class when it is).
void addObjectClasses(UiPort& ui, const std::function<bool(std::string_view, std::string_view)>& later = {});
// The window's style rules as a style sheet (35 rules).
std::string_view windowCss();

}  // namespace vellumix
