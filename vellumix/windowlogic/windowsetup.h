// What the main window's set-up reads and decides before it touches a
// widget: the window's choices kept in the user settings' [init] section,
// the pop-up menus' rows (which one is current, its label markup), the
// splash program's command line and the update-delay label.  Plain data;
// the window (gui/gtkview_setup.cpp) puts the results into its widgets.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

class IniDocument;

// The window's choices from [init]; a missing key or one that cannot be
// read gives the default.
struct InitChoices {
  int uilevel = 4;              // userinterface
  bool quickrun = false;        // quickrun
  bool updatepdf = true;        // updatepdf
  bool bkview = true;           // bkview
  // mruBooks split at line breaks; one empty entry when absent or empty.
  std::vector<std::string> mruBooks{""};
  // nointernet; none when the key is absent (the user never chose).
  std::optional<bool> noInt;
  std::string showPDFmode = "preview";  // showPDFmode
};
InitChoices readInitChoices(const IniDocument* userconfig);

// A row of a pop-up menu's store: the label shown and the value it chooses.
struct MenuRow {
  std::string label;
  std::string value;
};
// A menu item: the label's markup and whether it is the current choice.
struct MenuItem {
  std::string markup;
  std::string value;
  bool current = false;
};
// The interface-level menu: the row whose level is `uilevel` in bold,
// colour "#0000CD".
std::vector<MenuItem> levelMenu(const std::vector<MenuRow>& rows, int uilevel);
// The Show-PDF menu: the row of `mode` in bold, colour "medium blue".
std::vector<MenuItem> showPDFMenu(const std::vector<MenuRow>& rows, std::string_view mode);
// The language menu: each row whose code begins `lang` ("fr" for
// "fr_FR.UTF-8") in bold, colour "medium blue".
std::vector<MenuItem> languageMenu(const std::vector<MenuRow>& rows, std::string_view lang);

// The splash program's command line: `runsplash` beside the executable in
// `exeDir`, with the path of the splash definition as its one argument.
std::vector<std::string> splashCommand(const std::filesystem::path& exeDir, const std::filesystem::path& splashFile);

// The label beside the auto-update switch: "(<seconds>s delay)".
std::string updateDelayText(double seconds);

}  // namespace vellumix
