// What the window's main loop sets up, as plain data.
#include "vellumix/windowlogic/windowrun.h"

namespace vellumix {

const std::vector<ViewerPageSpec>& viewerPageSpecs() {
  // Highlighting by the kind of file each page shows: the front matter and
  // the final text are books, the TeX file is TeX; the log and the settings
  // pages get theirs when a file is loaded into them.
  static const std::vector<ViewerPageSpec> pages = {
      {"tb_FrontMatter", false, true, false, "backsettingsfrt", "FRTlocal.sfm"},
      {"tb_AdjList", true, false, true, "", ""},
      {"tb_FinalSFM", false, false, true, "", "final.usfm"},
      {"tb_TeXfile", false, false, true, "", "job.tex"},
      {"tb_XeTeXlog", false, false, true, "", ""},
      {"tb_Settings1", false, true, true, "backsettings1", ""},
      {"tb_Settings2", false, true, true, "backsettings2", ""},
      {"tb_Settings3", false, true, true, "backsettings3", ""},
  };
  return pages;
}

const std::vector<MenuEntry>& applicationMenu() {
  static const std::vector<MenuEntry> menu = {{"Vellumix", "", {{"Quit", "onMainAppWinDeleted", {}}}}};
  return menu;
}

CloseStep closingStep(bool changed, bool locked, bool autosave) {
  if (!changed || locked) return CloseStep::Close;
  return autosave ? CloseStep::Save : CloseStep::Ask;
}

std::string escapedErrorText(std::string_view where, std::string_view kind, std::string_view message) {
  std::string text(where);
  text += '\n';
  text += kind;
  text += ": ";
  text += message;
  return text;
}

}  // namespace vellumix
