/*
 * Turns page numbers, file names and raw bytes into answers the window can apply, without opening
 * files or touching widgets. Pages are known by their index, which ties the id table to the range
 * checks for editing, viewing and saving. For a file, `locFile` or `finalSfmPath` gives the path,
 * `pageTextOf` makes the text from its bytes, and `saveStep` later decides what a save does. The
 * functions keep no state between calls; only `rotateEditorPages` changes what it is given.
 */
#include "vellumix/windowlogic/viewerpages.h"

#include <algorithm>

#include "markweft/textdecode.h"
#include "markweft/ustring.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

// The position in this table is the page number, so the order must match the constants in
// `viewerpage`.
constexpr std::array<std::string_view, viewerpage::Count> PageIds = {
    "tb_FrontMatter", "tb_AdjList", "tb_FinalSFM", "tb_TeXfile",
    "tb_XeTeXlog",    "tb_Settings1", "tb_Settings2", "tb_Settings3"};

std::string blanks(std::size_t n) { return std::string(n, ' '); }

}  // namespace

int viewerPageIndex(std::string_view id) {
  auto it = std::find(PageIds.begin(), PageIds.end(), id);
  return it == PageIds.end() ? -1 : static_cast<int>(it - PageIds.begin());
}

std::string viewerLabelId(int page) {
  // Checked before the table is indexed, as the array's own operator does no range check.
  if (page < 0 || page >= viewerpage::Count) return {};
  std::string id(PageIds[page].substr(2));  // "_FinalSFM"
  id.insert(id.begin(), 'l');
  return id;
}

// The adjustment list is neither editable nor view-only by these two tests; `saveStep` treats it
// separately.
bool isEditableViewerPage(int page) { return page == viewerpage::FrontMatter || page >= viewerpage::Settings1; }

bool isViewOnlyViewerPage(int page) { return page >= viewerpage::FinalSFM && page <= viewerpage::XeTeXlog; }

std::string truncationNote() {
  return "\n\n" + std::string(37, '-') + blanks(48) + "\n" + _("[File has been truncated for display]") + blanks(48) +
         "\n" + _("Click on View/Edit... button to see more.");
}

std::string missingFileMessage() {
  return _("This file doesn't exist yet.") + "\n\n" + _("Try clicking...") + blanks(22) + "\n" +
         _("   * the 'Generate' button") + blanks(22) + "\n" + _("   * the 'Print' button to create the PDF first");
}

std::string frontMatterInvitation() {
  return _("\\rem Click the Generate button (above) to start the process of creating Front Matter...");
}

std::string noSettingsFileText() {
  return _("Use the 'Advanced' tab to select which settings you want to view or edit.");
}

std::string newEditorFileText() {
  return _("# This file doesn't exist yet!") + "\n" + _("# Edit here and Click 'Save' to create it.");
}

std::string modsTexIntro(const std::string& prjid, const std::string& config, bool pre) {
  std::string first = pre ? _("% This is the preprocessing .tex file specific for the {} project used by Vellumix.")
                          : _("% This is the .tex file specific for the {} project used by Vellumix.");
  std::string second = _("% Saved Configuration name: {}");
  // Replaces the first "{}" only and returns a translation without one unchanged. Filling each
  // line on its own keeps a "{}" inside the project id from taking the configuration name.
  auto fill = [](std::string t, const std::string& v) {
    std::size_t at = t.find("{}");
    if (at != std::string::npos) t.replace(at, 2, v);
    return t;
  };
  return fill(first, prjid) + "\n" + fill(second, config) + "\n";
}

std::optional<fs::path> locFile(const std::string& file, const std::string& loc, const ViewerFolders& folders) {
  fs::path name(file);
  // Comes before the location code is looked at, so an absolute name works even with an unknown
  // code.
  if (name.is_absolute()) return name;
  std::optional<fs::path> folder;
  // A folder given directly needs a separator to be recognised: "out/" is used as a folder, while
  // "out" gives no path.
  if (loc == "wrk")
    folder = folders.work;
  else if (loc == "prj")
    folder = folders.project;
  else if (loc == "cfg")
    folder = folders.config;
  else if (loc.find_first_of("/\\") != std::string::npos)
    folder = fs::path(loc);
  if (!folder) return std::nullopt;
  return *folder / name;
}

fs::path finalSfmPath(const FinalSfmInputs& in) {
  fs::path joined = in.printFolder / in.bookFile;
  std::string full = joined.string();
  std::size_t dot = full.rfind('.');
  // Only a name with a "." after its first character has an extension to
  // insert before.
  std::string tail = in.bookFile;
  // Passing this test also means that the search for the last dot found one, so the cuts at `dot`
  // below are in range.
  if (tail.size() < 2 || tail.find('.', 1) == std::string::npos) return joined;
  // The configuration name and the diglot flag play no part here: module "intro.sfm" gives
  // "intro-flat.sfm".
  if (in.moduleScope) {
    fs::path module(in.moduleFile);
    return in.printFolder / (module.stem().string() + "-flat" + module.extension().string());
  }
  // For "GEN.sfm" with no configuration name and a diglot, the result is "GEN-Default-diglot.sfm".
  std::string cfg = in.configName.empty() ? "Default" : in.configName;
  std::string insert = "-" + cfg + (in.diglot ? "-diglot" : "");
  return fs::path(full.substr(0, dot) + insert + full.substr(dot));
}

PageText pageTextOf(std::string_view bytes, const std::string& fileName, bool log) {
  PageText out;
  std::string text;
  // The whole input is checked before any cut, so a log is reported even if its bad bytes lie
  // beyond the part shown.
  if (std::optional<std::size_t> bad = markweft::firstBadUtf8(bytes)) {
    markweft::TextPlace place = markweft::placeOfByte(bytes, *bad);
    out.problem = f_("{file}: line {line} holds bytes that are not UTF-8; the page is read-only so that saving "
                     "cannot lose them.",
                     {{"file", fileName}, {"line", std::to_string(place.line)}});
    text = markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Replace);
  } else {
    text = std::string(bytes);
  }
  if (log) {
    // Count characters, not bytes; the note only when something was cut.
    std::size_t i = 0, chars = 0;
    // `i` moves by whole characters, so cutting there cannot split a multi-byte one. A text of
    // exactly LogShownChars characters ends with `i` at its size and gets no note.
    while (i < text.size() && chars < LogShownChars) {
      markweft::nextCodePoint(text, i);
      ++chars;
    }
    if (i < text.size()) {
      text.resize(i);
      text += truncationNote();
    }
  }
  out.text = std::move(text);
  return out;
}

EditorTarget editorTarget(const std::array<std::string, 3>& tooltips, const std::string& path) {
  // An empty path must not match, or it would pick an editor page whose tooltip is empty.
  for (int i = 0; i < 3; ++i)
    if (!path.empty() && tooltips[i] == path) return {i, false};
  return {0, true};
}

void rotateEditorPages(std::array<EditorPageState, 3>& pages) {
  // The last page is filled first; the other order would copy page 1 into both. States A, B, C
  // become A, A, B, and C is dropped.
  pages[2] = pages[1];
  pages[1] = pages[0];
}

SaveStep saveStep(int page, bool hasPath, bool readOnly, std::string_view text) {
  // Decided before the path and read-only checks, so the adjustment list is saved whatever those
  // say.
  if (page == viewerpage::AdjList) return SaveStep::AdjList;
  if (page < 0 || page >= viewerpage::Count || isViewOnlyViewerPage(page) || !hasPath || readOnly)
    return SaveStep::Nothing;
  // Only a text of length zero asks first; a single line break is written straight away.
  return text.empty() ? SaveStep::AskEmpty : SaveStep::Write;
}

}  // namespace vellumix
