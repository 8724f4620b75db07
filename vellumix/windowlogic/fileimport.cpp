/*
 * Holds the rules behind the file pickers and the import dialog: which pickers and file filters
 * there are, how picked files are shown, and when an import may start. The dialog part keeps no
 * state of its own; it reads the widgets through a UiPort, works out what is allowed and writes
 * the result back, so it has to run again after a change to one of those widgets. A separate
 * search picks the project folder out of an archive by the configuration files inside it.
 */
#include "vellumix/windowlogic/fileimport.h"

#include <algorithm>

#include "markweft/ustring.h"

namespace vellumix {

namespace {

// Compares case as well, so "A.PDF" does not count as ending in ".pdf".
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string text(const UiPort& ui, std::string_view id, int sub = -1) {
  return settingText(ui.get(id, std::string(), sub));
}

bool isOn(const UiPort& ui, std::string_view id) { return widgetBoolean(ui.get(id, false)); }

}  // namespace

// Only a path ending in ".pdf" is cut to its file name; others are shown whole. Both separators
// count, so "C:\art\border.pdf" and "/art/border.pdf" both give "border.pdf".
std::string pickedFileLabel(std::string_view path) {
  if (!endsWith(path, ".pdf")) return std::string(path);
  std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A dash joins project and configuration, but nothing stands before the fixed ending: "ABC" and
// "Draft" give "ABC-DraftVellumixArchive.zip", and without a configuration it is
// "ABCVellumixArchive.zip".
std::string archiveFileName(std::string_view prjid, std::string_view cfgid) {
  std::string out(prjid);
  if (!cfgid.empty()) {
    out += '-';
    out += cfgid;
  }
  out += "VellumixArchive.zip";
  return out;
}

// Built on the first call and kept for the whole run, so the pointers findPdfPicker returns into
// it stay valid.
const std::vector<PdfPicker>& pdfPickers() {
  using B = PdfPicker::Base;
  static const std::vector<PdfPicker> table = {
      {"onFrontPDFsClicked", "Select one or more PDF(s) for FRONT matter", true, B::Project, "inclFrontMatter",
       "FrontPDFs", true, "btn_selectFrontPDFs"},
      {"onBackPDFsClicked", "Select one or more PDF(s) for BACK matter", true, B::Project, "inclBackMatter",
       "BackPDFs", true, "btn_selectBackPDFs"},
      {"onWatermarkPDFclicked", "Select Watermark PDF file", false, B::Watermarks, "applyWatermark", "watermarks",
       true, "btn_selectWatermarkPDF"},
      {"onPageBorderPDFclicked", "Select Page Border PDF file", false, B::BorderArt, "inclPageBorder", "pageborder",
       true, "btn_selectPageBorderPDF"},
      {"onSectionHeaderPDFclicked", "Select Section Header PDF file", false, B::BorderArt, "inclSectionHeader",
       "sectionheader", true, "btn_selectSectionHeaderPDF"},
      {"onEndOfBookPDFclicked", "Select End of Book PDF file", false, B::BorderArt, "inclEndOfBook", "endofbook",
       true, "btn_selectEndOfBookPDF"},
      {"onVerseDecoratorPDFclicked", "Select Verse Decorator PDF file", false, B::BorderArt, "inclVerseDecorator",
       "versedecorator", true, "btn_selectVerseDecorator"},
      {"onSelectDiffPDFclicked", "Select a PDF file to compare with", false, B::PrintFolder, "diffPDF", "diffPDF",
       false, "btn_selectDiffPDF"},
  };
  return table;
}

// The handler name must match exactly; null means that no picker has it.
const PdfPicker* findPdfPicker(std::string_view handler) {
  for (const auto& p : pdfPickers())
    if (p.handler == handler) return &p;
  return nullptr;
}

// Tooltip and label list the files in the same order, the tooltip with full paths on separate
// lines, the label shortened and joined by commas. No paths give two empty texts.
PickedPdfs pickedPdfs(const std::vector<std::string>& paths) {
  PickedPdfs out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) {
      out.tooltip += "\n";
      out.label += ", ";
    }
    out.tooltip += paths[i];
    out.label += pickedFileLabel(paths[i]);
  }
  return out;
}

std::vector<FileFilter> scriptFilters() {
  return {{"Executable Scripts", {"*.bat", "*.exe", "*.py", "*.sh"}, {"application/bat"}, true},
          {"All Files", {"*"}, {}, false}};
}

std::vector<FileFilter> xrefFilters() {
  return {{"Lumora XRF Files", {"*.xrf"}, {"text/plain"}, true},
          {"Extended XRF files", {"*.xre"}, {}, false},
          {"XML Cross-Ref Files", {"*.xml"}, {}, false},
          {"All Files", {"*"}, {}, false}};
}

std::vector<FileFilter> moduleFilters() {
  return {{"Modules", {"*.sfm"}, {"text/plain"}, true}, {"All Files", {"*"}, {}, false}};
}

std::vector<FileFilter> pdfOrZipFilters() { return {{"PDF/ZIP files", {"*.pdf", "*.zip"}, {"application/pdf"}, true}}; }

std::vector<FileFilter> zipFilters() { return {{"ZIP files", {"*.zip"}, {"application/zip"}, true}}; }

// Used both to lock the boxes and to see whether something is chosen. "c_impEverything" is in the
// list, so ticking it alone is enough for an import.
const std::vector<std::string>& importCategoryBoxes() {
  static const std::vector<std::string> boxes = {"c_impPictures", "c_impLayout", "c_impFontsScript",
                                                 "c_impStyles",   "c_impOther",  "c_impEverything"};
  return boxes;
}

bool setImportButtonOKsensitivity(UiPort& ui) {
  const bool fromPdf = isOn(ui, "r_impSource_pdf");
  const bool toFolder = isOn(ui, "r_impTarget_folder");
  const std::string pdfLabel = text(ui, "lb_impSource_pdf");
  const std::string folderLabel = text(ui, "lb_tgtFolder");
  const std::string impPrj = text(ui, "fcb_impProject", 0);
  const std::string impCfg = text(ui, "ecb_impConfig");
  const std::string tgtPrj = text(ui, "ecb_targetProject");
  const std::string tgtCfg = text(ui, "ecb_targetConfig");

  bool blocked = false;
  if (fromPdf && pdfLabel.empty()) blocked = true;
  if (toFolder && folderLabel.empty()) blocked = true;
  // A configuration cannot be imported onto itself: ABC/Draft into ABC/Draft is blocked, ABC/Draft
  // into ABC/Final is not.
  if (!fromPdf && (impPrj.empty() || impCfg.empty() || (impPrj == tgtPrj && impCfg == tgtCfg))) blocked = true;
  if (!toFolder && (tgtPrj.empty() || tgtCfg.empty())) blocked = true;

  // A target folder takes everything; otherwise the categories are there
  // to choose from unless everything is ticked.
  const bool lockCategories = toFolder && !folderLabel.empty();
  // Has to come before the box is read below, so that the locking and the check for a chosen
  // category both see the new tick.
  if (lockCategories) ui.set("c_impEverything", true);
  const bool everything = isOn(ui, "c_impEverything");
  for (const auto& id : importCategoryBoxes())
    ui.setSensitive(id, !lockCategories && (id == "c_impEverything" || !everything));

  bool chosen = false;
  // Ticks count even on locked boxes.
  for (const auto& id : importCategoryBoxes()) chosen = chosen || isOn(ui, id);

  if (fromPdf && endsWith(pdfLabel, ".pdf")) {
    // Cleared as well as locked, so no tick stays behind on a box the user cannot reach. The other
    // branch unlocks the box but does not bring the tick back.
    ui.set("c_oth_customScript", false);
    ui.setSensitive("c_oth_customScript", false);
  } else {
    ui.setSensitive("c_oth_customScript", true);
  }

  const bool ok = !blocked && chosen;
  ui.setSensitive("btn_importSettingsOK", ok);
  return ok;
}

// Swaps the two-character prefix for "tb_": "c_impLayout" gives "tb_impLayout". An id of two
// characters or fewer gives just "tb_".
std::string importSegmentPage(std::string_view checkId) {
  return "tb_" + std::string(checkId.size() > 2 ? checkId.substr(2) : std::string_view());
}

// A single configuration file under a shared path decides at once, without being read. Among
// several, one that sets ifdiglot to true is wanted; when none does, or there are no candidates,
// the result is empty.
std::optional<std::string> findProjectInArchive(const ZipSource& zip) {
  std::vector<std::string> candidates;
  for (const auto& name : zip.namelist())
    if (name.find("vellumix.cfg") != std::string::npos && name.find("shared") != std::string::npos)
      candidates.push_back(name);
  auto folderOf = [](const std::string& name) {
    std::size_t cut = name.rfind('/');
    return cut == std::string::npos ? std::string() : name.substr(0, cut);
  };
  if (candidates.size() == 1) return folderOf(candidates.front());
  std::optional<std::string> found;
  for (const auto& name : candidates) {
    std::string data;
    try {
      data = zip.read(name);
    } catch (const std::exception&) {
      // An entry that cannot be read is passed over, and the others still get their chance.
      continue;
    }
    std::size_t pos = 0;
    // The last line needs no break: `end` is then the data's size and `pos` goes one past it,
    // which ends the loop.
    while (pos <= data.size()) {
      std::size_t end = data.find('\n', pos);
      if (end == std::string::npos) end = data.size();
      std::string line = data.substr(pos, end - pos);
      pos = end + 1;
      // The key must match in case, the value need not: "  ifdiglot = True" counts.
      if (markweft::lstrip(line).starts_with("ifdiglot") &&
          markweft::lowerAscii(markweft::rstrip(line)).ends_with("true")) {
        found = folderOf(name);
        // Leaves only the loop over the lines. Later candidates are still read, so the last match
        // in the archive's order wins.
        break;
      }
    }
  }
  return found;
}

}  // namespace vellumix
