// The plain decisions of the window's file pickers, the settings import
// dialog and the publication archive: what a picker shows for a chosen
// path, which picker asks what, when the import dialog's OK may be pressed,
// which folder of an archive holds the configuration to import, and the
// archive's proposed name.  The window (gui/gtkview_files.cpp) runs the
// choosers and applies these through its UiPort.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/services/utils_zip.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {

// One filter of a file chooser: shell patterns and MIME types; the
// default filter is selected when the chooser opens.
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
  std::vector<std::string> mimes;
  bool isDefault = false;
};

// What a file chooser is asked.
struct FileChooserRequest {
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = true;
  bool folder = false;
  bool save = false;
  std::optional<std::filesystem::path> basedir = std::nullopt;
  std::optional<std::string> defaultSaveName = std::nullopt;
  bool preview = false;
};

// The name a save chooser proposes when it is given none.
inline constexpr std::string_view DefaultArchiveSaveName = "XYZvelluMixArchive.zip";

// The text a picker shows for a chosen path: the part after the last "/" or
// "\" when the path ends in ".pdf", otherwise the whole path.
std::string pickedFileLabel(std::string_view path);

// The proposed archive name: the project id, then "-" and the configuration
// when there is one, then "VellumixArchive.zip".
std::string archiveFileName(std::string_view prjid, std::string_view cfgid);

// One of the window's PDF pickers.
struct PdfPicker {
  std::string_view handler;
  std::string_view title;
  bool several;
  enum class Base { Project, Watermarks, BorderArt, PrintFolder } base;
  std::string_view ident;  // "c_" + ident is its check box, "lb_" + ident its label
  std::string_view attr;   // the view model's path field
  bool checkbox;
  std::string_view button;  // the button that opens it; its tooltip shows the chosen paths
};
// The eight pickers, in the order of their handlers.
const std::vector<PdfPicker>& pdfPickers();
const PdfPicker* findPdfPicker(std::string_view handler);

// What a chosen set of PDFs shows: the tooltip (paths one per line) and the
// label (file names joined by ", ").
struct PickedPdfs {
  std::string tooltip;
  std::string label;
};
PickedPdfs pickedPdfs(const std::vector<std::string>& paths);

// The filters of the other pickers and of the import and archive choosers.
std::vector<FileFilter> scriptFilters();
std::vector<FileFilter> xrefFilters();
std::vector<FileFilter> moduleFilters();
std::vector<FileFilter> pdfOrZipFilters();
std::vector<FileFilter> zipFilters();

// ---- the settings import dialog ----

// The six category boxes of the import dialog, in order.
const std::vector<std::string>& importCategoryBoxes();

// Applies the import dialog's rules to its widgets and answers whether OK
// may be pressed: blocked while a source or target is missing or the source
// is the target itself; a target folder shown switches "Everything" on and
// locks the category boxes; the processing-script option is off and locked
// for a PDF source; OK needs one category.
bool setImportButtonOKsensitivity(UiPort& ui);

// The page of nbk_Import that a category box opens: the box's id without its
// first two characters, after "tb_" ("c_impLayout" gives "tb_impLayout").
std::string importSegmentPage(std::string_view checkId);

// The folder of an archive that holds the configuration to import: the
// members naming both "vellumix.cfg" and "shared" are the candidates; one
// candidate gives its folder; several give the folder of the last whose
// file has a line "ifdiglot ... true" (the primary side of a diglot); no
// value otherwise.  Members that cannot be read count as not diglot.
std::optional<std::string> findProjectInArchive(const ZipSource& zip);

// What unpacking a PDF's settings says.
inline constexpr std::string_view UnpackedMessage = "PDF settings unpacked. That was easy, wasn't it!";
inline constexpr std::string_view NotAVellumixPdfMessage =
    "Sorry, that PDF doesn't seem to be a valid Vellumix file with config settings included in it.";

}  // namespace vellumix
