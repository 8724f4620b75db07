// The window's generated lists and its style sheet, put into the widgets.
//
// The decisions are plain functions (windowlogic/viewlists.h); these only write
// the window's stores, drop-down lists and the screen's style providers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/windowlogic/viewlists.h"

namespace vellumix {

class GtkViewModel;

// What GTK's style parser reports for `css`: one line per fault ("<line>:
// <message>"), none when the sheet is clean.
std::vector<std::string> styleSheetErrors(std::string_view css);
// Installs the window's style rules for the default screen at the priority
// of application style; once per process, later calls do nothing.
void installWindowStyle();

// Refills `ls_projects`, `ls_digprojects` and `ls_strongsfallbackprojects`,
// gives the project chooser its weights and colours and sets the columns of
// the project drop-down lists.  A store the window lacks is skipped.
void fillProjectStores(GtkViewModel& view, const ProjectLists& lists);
// Refills the project stores from the view's project trees; the project to
// open when none was named (none without projects).
std::optional<ProjectDir> resetProjectsList(GtkViewModel& view);
// Refills `ls_digits`: the built-in mappings with the values they had, then
// the open project's own mapping files.
void setupDigits(GtkViewModel& view);
// The rows of `ls_digits`, and the store refilled with `rows`.
std::vector<DigitRow> digitStoreRows(GtkViewModel& view);
void fillDigitStore(GtkViewModel& view, const std::vector<DigitRow>& rows);

}  // namespace vellumix
