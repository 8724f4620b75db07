// The vellumix executable: hands the command line to the program's entry and
// ends with its exit code.  Everything else lives in vellumix/app/startup.h.
// SIGINT and SIGTERM are taken before anything else starts (stopsignals.h).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "vellumix/app/startup.h"
#include "vellumix/app/stopsignals.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/runjob.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/services/runner.h"
#ifdef VELLUMIX_HAVE_GUI
#include "vellumix/gui/frontend.h"
#endif

int main(int argc, char** argv) {
  vellumix::watchStopSignals();
  int code = vellumix::exitcode::Failure;
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    vellumix::MainHooks hooks;
    // The parts built so far replace their stand-ins.
    hooks.parts = [] { return vellumix::withPrintJob(vellumix::withOutput()); };
#ifdef VELLUMIX_HAVE_GUI
    hooks.window = vellumix::makeGtkFrontEnd();
#endif
    code = vellumix::main(args, hooks).code;
  } catch (const std::exception& e) {
    std::cerr << "vellumix: " << vellumix::userMessage(e) << "\n";
  }
  // A batch run has said it already; any other run says it here.
  if (int sig = vellumix::stopSignal(); sig && code != vellumix::signalExitCode(sig)) {
    std::cerr << "vellumix: " << vellumix::stoppedMessage(sig) << "\n";
    code = vellumix::signalExitCode(sig);
  }
  return code;
}
