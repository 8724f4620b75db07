// The script of an open project's text, found without parsing its books
// where an earlier print or a scan of the text already knows it.  The view
// model asks for it through its parts (ViewParts::projectScript) when the
// configuration names no script.
#pragma once

#include <optional>
#include <string>

namespace vellumix {

class ViewModel;

std::optional<std::string> projectScript(ViewModel& view);

}  // namespace vellumix
