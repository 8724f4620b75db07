// A model without a window or projects for the harnesses whose readers
// need one (the style model's): made once, with the font cache started
// and its messages kept out of the harness's output.
#pragma once

#include <memory>
#include <sstream>

#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"

namespace fuzzing {

inline vellumix::ViewModel& quietModel() {
  static std::ostringstream console;
  static vellumix::ViewModel* m = [] {
    vellumix::initFontCache(true);
    auto* vm = new vellumix::ViewModel(std::make_shared<vellumix::ProjectList>(),
                                       std::make_shared<vellumix::IniDocument>(), "/nonexistent");
    vm->setConsole(console);
    return vm;
  }();
  return *m;
}

}  // namespace fuzzing
