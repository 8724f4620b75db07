// The viewer pages' decisions as plain data: where each page's file is, how
// a file's bytes become the page's text, which editor page a file opens on,
// and what saving a page does.  The window (gui/gtkview_viewer.cpp) applies
// them to its text views.  Stateless; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumix {

// The viewer pages by index (the order of viewerPageSpecs()).
namespace viewerpage {
inline constexpr int FrontMatter = 0, AdjList = 1, FinalSFM = 2, TeXfile = 3, XeTeXlog = 4, Settings1 = 5,
                     Settings2 = 6, Settings3 = 7, Count = 8;
}

// The index of the page `id` ("tb_FinalSFM", ...), -1 for no viewer page.
int viewerPageIndex(std::string_view id);
// The id of the label that names page `page` ("l_FinalSFM", ...).
std::string viewerLabelId(int page);
// Whether the user edits the page's text (front matter and editor pages).
bool isEditableViewerPage(int page);
// Whether the page shows a file the print makes (final text, TeX file, log):
// never written back.
bool isViewOnlyViewerPage(int page);

// The most characters the log page shows.
inline constexpr std::size_t LogShownChars = 60000;

// The texts a page shows in place of a file (translated).
std::string truncationNote();
std::string missingFileMessage();
std::string frontMatterInvitation();
std::string noSettingsFileText();
std::string newEditorFileText();
// The first lines of a new "vellumix-mods.tex" (`pre`: "vellumix-premods.tex").
std::string modsTexIntro(const std::string& prjid, const std::string& config, bool pre);

// The folders that location codes name; none where there is no project or
// configuration.
struct ViewerFolders {
  std::optional<std::filesystem::path> work;     // "wrk": the print folder
  std::optional<std::filesystem::path> project;  // "prj"
  std::optional<std::filesystem::path> config;   // "cfg"
};
// The full path of `file` for the location code `loc`: "wrk", "prj", "cfg",
// or a code holding "/" or "\" that is the folder itself; an absolute
// `file` is used unchanged.  None for another code or a missing folder.
std::optional<std::filesystem::path> locFile(const std::string& file, const std::string& loc,
                                             const ViewerFolders& folders);

// What the final-text path is made of.
struct FinalSfmInputs {
  std::filesystem::path printFolder;
  std::string bookFile;    // the book's file name in the project
  std::string configName;  // empty: "Default"
  bool diglot = false;
  bool moduleScope = false;
  std::filesystem::path moduleFile;  // in module scope
};
// The examined book as prepared into the print folder: the book's file with
// "-<configuration>" (and "-diglot" with a diglot) before its extension; in
// module scope "<module stem>-flat<module extension>".  A name without an
// extension stays as it is.
std::filesystem::path finalSfmPath(const FinalSfmInputs& in);

// A file's bytes as a page shows them.
struct PageText {
  std::string text;
  // Set when the bytes are not all UTF-8: the text shows them replaced, the
  // page is read-only (saving would lose them), and this names the line.
  std::optional<std::string> problem;
};
// The page text of a file's bytes; `log`: at most LogShownChars characters,
// followed by the truncation note only when the file held more.
PageText pageTextOf(std::string_view bytes, const std::string& fileName, bool log = false);

// Where `editFile` shows a file with switching: the editor page (0 to 2 for
// Settings1 to Settings3) that already shows `path` (its tooltip), else page
// 0 after the three move down one (`rotate`).
struct EditorTarget {
  int page = 0;
  bool rotate = false;
};
EditorTarget editorTarget(const std::array<std::string, 3>& tooltips, const std::string& path);

// What one editor page holds, for the rotation.
struct EditorPageState {
  std::string text, label, tooltip, unedited;
  bool readOnly = false;
  friend bool operator==(const EditorPageState&, const EditorPageState&) = default;
};
// Page 3 takes page 2's state, page 2 page 1's; page 1 keeps its own (the
// caller fills it with the new file).
void rotateEditorPages(std::array<EditorPageState, 3>& pages);

// What saving a page does.
enum class SaveStep {
  Nothing,    // no file, a view-only page, or a page read-only for its bytes
  AdjList,    // save the adjustment list shown in the table
  AskEmpty,   // the page is empty: ask before emptying the file
  Write,      // write the text over the file
};
SaveStep saveStep(int page, bool hasPath, bool readOnly, std::string_view text);

}  // namespace vellumix
