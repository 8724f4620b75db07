// What start-up asks of the window toolkit before the window exists: the
// projects-folder prompt and the widgets' text direction for the interface
// language.  GUI thread, after GTK is initialised.
#pragma once

#include <optional>
#include <string>

namespace vellumix {

// Asks for a base folder of scripture projects: a message box (OK and
// Cancel), then a folder chooser "Base Projects Directory".  The chosen
// folder followed by "/", or no value when the user cancelled either.
std::optional<std::string> getLMODir();

// Sets the default direction of every widget to the text direction of the
// current locale's language (right to left mirrors the window).
void reset_gtk_direction();

}  // namespace vellumix
