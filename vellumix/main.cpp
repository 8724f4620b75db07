// The vellumix executable: hands the command line to the program's entry and
// ends with its exit code.  Everything else lives in vellumix/app/startup.h.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "vellumix/app/startup.h"
#include "vellumix/job/jobparts.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    vellumix::MainHooks hooks;
    // The parts built so far replace their stand-ins.
    hooks.parts = [] { return vellumix::withJob(); };
    return vellumix::main(args, hooks).code;
  } catch (const std::exception& e) {
    std::cerr << "vellumix: " << vellumix::userMessage(e) << "\n";
    return vellumix::exitcode::Failure;
  }
}
