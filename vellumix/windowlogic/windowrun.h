// What the window's main loop sets up, as plain data: how each viewer page
// is shown, the application menu, the application's identifier, and the text of an error that escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

// The identifier the window's application object gives the toolkit and the
// window system (also the program name it shows).
inline constexpr std::string_view ApplicationId = "invalid.vellumix.Window";

// One page of the viewer notebook.
struct ViewerPageSpec {
  std::string id;                // "tb_FrontMatter", ...
  bool adjList = false;          // the adjustment-list page, which has no text view
  bool editable = true;
  bool lineNumbers = true;
  std::string styleClass;        // of its text view, or empty
  std::string highlightAs;       // a file name whose kind picks the page's highlighting, or empty
};

// The viewer pages in page order (the page index is the same in every list
// of the window that is kept per page).
const std::vector<ViewerPageSpec>& viewerPageSpecs();

// An entry of the application menu: an item that calls the window
// operation `action`, or (with `submenu`) a submenu.
struct MenuEntry {
  std::string label;
  std::string action;
  std::vector<MenuEntry> submenu;
};

// The application menu, in order.
const std::vector<MenuEntry>& applicationMenu();

// What closing the window does with the open configuration: unchanged or
// locked (it cannot be saved) it closes; changed, it is saved without asking
// when the user chose to save automatically, else the user is asked.
enum class CloseStep { Close, Save, Ask };
CloseStep closingStep(bool changed, bool locked, bool autosave);

// The answers to the question before closing with unsaved changes.
enum class UnsavedAnswer { Save, Discard, Cancel };

// The error box's text for an exception that escaped a handler or the main
// loop: where it was caught, a line break, then its kind, ": " and its
// message.
std::string escapedErrorText(std::string_view where, std::string_view kind, std::string_view message);

}  // namespace vellumix
