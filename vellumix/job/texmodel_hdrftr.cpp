// Running heads and feet of a job from the header choices.
#include "vellumix/job/texmodel.h"

#include "vellumix/app/view.h"

namespace vellumix {

const std::array<std::pair<std::string_view, std::string_view>, 2> _mirrorRL = {{
    {"\\firstref", "\\lastref"},
    {"\\lastref", "\\firstref"},
}};
const std::array<std::pair<std::string_view, std::string_view>, 3> _swapRL = {{
    {"left", "right"},
    {"center", "center"},
    {"right", "left"},
}};

std::string TexModel::_addLR(const std::string& text, bool) { return text; }
std::string TexModel::mirrorHeaders(const std::string& text, bool) { return text; }
std::string TexModel::headerChoiceTeX(std::string_view choice) const { return std::string(choice); }
void TexModel::processHdrFtr(ViewModel&) {}

}  // namespace vellumix
